// Writes the 181-direction tables (vectors, neighbour pairs, sphere mesh) into a folder at build time.
#include "DirectionTable.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "Usage: gen_dsi_tables OUTPUT_FOLDER\n");
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(argv[1], ec);
  if (ec)
  {
    std::fprintf(stderr, "Can not create folder %s\n", argv[1]);
    return 1;
  }
  std::string failed;
  int result = DirectionTable::WriteAll(argv[1], &failed);
  if (result != DirectionTable::ResultOk)
  {
    std::fprintf(stderr, "%s: %s\n", DirectionTable::ResultMessage(result), failed.c_str());
    return 1;
  }
  return 0;
}
