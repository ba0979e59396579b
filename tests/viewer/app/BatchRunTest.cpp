// Command-line capture runs of the built viewer on a platform without OpenGL: they end by themselves
// with exit code 1 and one message each, and never crash.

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

TEST(BatchRun, CaptureOnAPlatformWithoutOpenGLFailsWithAMessageInsteadOfCrashing)
{
  ASSERT_TRUE(QFileInfo(ViewerProgram()).isExecutable()) << "build the velumine target first";
  TempDir dir;
  const TRACK_HEADER h = MakeTrackHeader(20, 20, 20, 1, 1, 1);
  ASSERT_TRUE(WriteTrackFile(dir.File("tracks.trk"), h, MakeSyntheticTracks(h, 50, 5, 20)));
  struct Case
  {
    const char* name;
    QStringList arguments;
    QString message; // the run's one message
  };
  const Case cases[] = {
      {"capture",
       {"-new", Q(dir.File("tracks.trk")), "-sc", Q(dir.File("shot.png"))},
       "Can not save screen capture"},
      {"zoomed capture",
       {"-new", Q(dir.File("tracks.trk")), "-zoom", "2", "-sc", Q(dir.File("shot.png"))},
       "Can not save screen capture"},
      {"failed load",
       {"-new", Q(dir.File("missing.trk")), "-sc", Q(dir.File("shot.png"))},
       "Can not open file"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TempDir home;
    const ProcessResult run = RunViewer(c.arguments, Q(home.Path()), "offscreen");
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
    EXPECT_EQ(run.err.count(c.message), 1) << "said once: " << qPrintable(run.err);
    EXPECT_FALSE(FileExists(dir.File("shot.png")));
  }
}
} // namespace
