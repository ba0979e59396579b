#include "StrandSmooth.h"

#include <iostream>

int main(int argc, char** argv)
{
  StrandSmooth::Options options;
  const int code = StrandSmooth::ParseCommandLine(argc, argv, options, std::cout, std::cerr);
  if (code != StrandSmooth::kProceed)
    return code;
  return StrandSmooth::Run(options, std::cout, std::cerr);
}
