/*
 * Hands the command line and standard streams to the smoother, returning its exit code.
 */
#include "StrandSmooth.h"

#include <iostream>

int main(int argc, char** argv)
{
  return StrandSmooth::Main(argc, argv, std::cout, std::cerr);
}
