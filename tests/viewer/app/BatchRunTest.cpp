// Command-line capture runs of the built viewer on a platform without OpenGL: they end by themselves
// with exit code 1 and one message each.

#include "TempDir.h"
#include "TrackFixtures.h"
#include "ViewerProcess.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace
{
QString Q(const std::string& s)
{
  return QString::fromStdString(s);
}

TEST(BatchRun, FailedLoadIsReportedOnce)
{
  ASSERT_TRUE(QFileInfo(ViewerProgram()).isExecutable()) << "build the velumine target first";
  TempDir dir, home;
  const ProcessResult run = RunViewer({"-new", Q(dir.File("missing.trk")), "-sc", Q(dir.File("shot.png"))},
                                      Q(home.Path()), "offscreen");
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
  EXPECT_EQ(run.err.count("Can not open file"), 1) << "said once: " << qPrintable(run.err);
  EXPECT_FALSE(FileExists(dir.File("shot.png")));
}
} // namespace
