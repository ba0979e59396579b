#include "PathWeave.h"

#include <iostream>

// pathweave RECON_DATA_PREFIX OUTPUT_FILE [OPTION]...
int main(int argc, char** argv)
{
  return PathWeave::Main(argc, argv, std::cout, std::cerr);
}
