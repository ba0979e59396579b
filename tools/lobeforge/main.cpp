#include "LobeForge.h"

#include <iostream>

// lobeforge RAW_DATA_PREFIX NUMBER_OF_DIRECTIONS NUMBER_OF_OUTPUT_DIRS OUTPUT_FILE_PREFIX [OPTION]...
int main(int argc, char** argv)
{
  return LobeForge::Main(argc, argv, std::cout, std::cerr);
}
