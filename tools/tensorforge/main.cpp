#include "TensorForge.h"

// tensorforge RAW_DATA_FILE_NAME OUTPUT_FILE_PREFIX [OPTION]...
int main(int argc, char** argv)
{
  TensorForge tool;
  return tool.Run(argc, argv);
}
