#include "LobeForge.h"

// lobeforge RAW_DATA_PREFIX NUMBER_OF_DIRECTIONS NUMBER_OF_OUTPUT_DIRS OUTPUT_FILE_PREFIX [OPTION]...
int main(int argc, char** argv)
{
  LobeForge tool;
  return tool.Run(argc, argv);
}
