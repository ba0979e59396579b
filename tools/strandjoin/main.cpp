#include "StrandJoin.h"

#include <iostream>

int main(int argc, char** argv)
{
  StrandJoin::Options options;
  const int code = StrandJoin::ParseCommandLine(argc, argv, options, std::cout, std::cerr);
  if (code != StrandJoin::kProceed)
    return code;
  return StrandJoin::Run(options, std::cout, std::cerr);
}
