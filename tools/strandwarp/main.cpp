#include "StrandWarp.h"

#include <iostream>

int main(int argc, char** argv)
{
  StrandWarp::Options options;
  const int code = StrandWarp::ParseCommandLine(argc, argv, options, std::cout, std::cerr);
  if (code != StrandWarp::kProceed)
    return code;
  return StrandWarp::Run(options, std::cout, std::cerr);
}
