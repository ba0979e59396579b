/*
 * Hands the command line to StrandJoin::Main and returns its exit status.
 */
#include "StrandJoin.h"

#include <iostream>

int main(int argc, char** argv)
{
  return StrandJoin::Main(argc, argv, std::cout, std::cerr);
}
