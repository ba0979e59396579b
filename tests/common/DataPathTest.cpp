/*
 * Checks which data folder is chosen: the one in DSI_PATH if it is set and not empty, otherwise
 * the default folder. ScopedDsiPath changes the variable for the length of a scope.
 */
#include "DataPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

// Sets or clears DSI_PATH for one test and restores the previous value.
class ScopedDsiPath
{
public:
  explicit ScopedDsiPath(const char* value)
  {
    const char* old = std::getenv("DSI_PATH");
    // Kept apart from the text so that an unset variable is not restored as an empty one.
    m_bHadOld = old != nullptr;
    if (old)
      m_strOld = old;
    if (value)
      setenv("DSI_PATH", value, 1);
    else
      unsetenv("DSI_PATH");
  }
  ~ScopedDsiPath()
  {
    if (m_bHadOld)
      setenv("DSI_PATH", m_strOld.c_str(), 1);
    else
      unsetenv("DSI_PATH");
  }

private:
  bool m_bHadOld = false;
  std::string m_strOld;
};

} // namespace

TEST(DataPath, EnvironmentFolderWinsAndGetsAFinalSlash)
{
  ScopedDsiPath env("/opt/dsi");
  EXPECT_EQ(DataPath::FindDataDir(), "/opt/dsi/");
  // Destroyed before env, so it puts back env's value first and env then restores the original.
  ScopedDsiPath env2("/opt/dsi/");
  EXPECT_EQ(DataPath::FindDataDir(), "/opt/dsi/");
}

TEST(DataPath, UnsetOrEmptyEnvironmentGivesTheFolderBesideTheExecutables)
{
  const std::string expected = std::string(VELUMINE_DATA_DIR) + "/";
  EXPECT_EQ(DataPath::ExecutableDir(), std::string(VELUMINE_BIN_DIR) + "/");
  EXPECT_EQ(DataPath::DefaultDataDir(), expected);
  for (const char* value : {static_cast<const char*>(nullptr), ""})
  {
    ScopedDsiPath env(value);
    EXPECT_EQ(DataPath::FindDataDir(), expected);
  }
}
