#include "TensorForge.h"

#include <iostream>

// tensorforge RAW_DATA_FILE_NAME OUTPUT_FILE_PREFIX [OPTION]...
int main(int argc, char** argv)
{
  return TensorForge::Main(argc, argv, std::cout, std::cerr);
}
