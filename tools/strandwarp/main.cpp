/*
 * Hands the command line and standard streams to the track transform, returning its exit code.
 */
#include "StrandWarp.h"

#include <iostream>

int main(int argc, char** argv)
{
  return StrandWarp::Main(argc, argv, std::cout, std::cerr);
}
