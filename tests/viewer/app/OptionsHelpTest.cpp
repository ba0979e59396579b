#include "TempDir.h"
#include "ViewerProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace
{
// Runs the viewer where no display can be opened: anything that builds the application object fails.
ProcessResult RunViewer(const QStringList& arguments, const QString& home)
{
  return RunViewer(arguments, home, "no-such-platform");
}

const char* const kUsage =
    "\n"
    "Usage: velumine [TRACK_DATA_FILE/SCENE_FILE] [OPTION(s)]...\n"
    "\n"
    "  -new, --new_instance\n"
    "           force openning a new velumine instance without checking if one exists\n"
    "  -sc, --screen_capture <filename>\n"
    "           capture the render window to a graphics file and quit the program\n"
    "  -h, --help\n"
    "           display this help\n"
    "\n";

TEST(ViewerProgram, HelpPrintsUsageAndExitsWithoutDisplay)
{
  ASSERT_TRUE(QFileInfo(ViewerProgram()).isExecutable()) << "build the velumine target first";
  const QStringList lines[] = {
      {"-h"}, {"--help"}, {"/d/a.trk", "-new", "-h"}, {"-os", "/o/x.scene", "--help"}};
  for (const QStringList& arguments : lines)
  {
    TempDir home;
    const ProcessResult run = RunViewer(arguments, QString::fromStdString(home.Path()));
    EXPECT_EQ(run.exitCode, 0) << qPrintable(arguments.join(' ')) << ": " << qPrintable(run.err);
    EXPECT_EQ(run.out, QString(kUsage)) << qPrintable(arguments.join(' '));
    // Nothing of the application was built: not even its home folder.
    EXPECT_FALSE(FileExists(home.File(".velumine")));
  }
}

TEST(ViewerProgram, RefusedCommandLinesEndWithOneAndAMessage)
{
  ASSERT_TRUE(QFileInfo(ViewerProgram()).isExecutable()) << "build the velumine target first";
  struct Case
  {
    QStringList arguments;
    const char* mentions;
  };
  const Case cases[] = {
      // A batch run with nothing to load would wait for ever.
      {{"-new", "-sc", "shot.png"}, "track or scene file"},
      {{"-op", "/o"}, "track or scene file"},
      {{"-os", "/o/x.scene"}, "track or scene file"},
  };
  for (const Case& c : cases)
  {
    TempDir home;
    const ProcessResult run = RunViewer(c.arguments, QString::fromStdString(home.Path()));
    EXPECT_EQ(run.exitCode, 1) << qPrintable(c.arguments.join(' '));
    EXPECT_TRUE(run.err.contains(c.mentions)) << qPrintable(run.err);
    EXPECT_TRUE(run.out.isEmpty()) << qPrintable(run.out);
  }
}

// "velumine tracks.trk -sc" would open a window that nobody closes: the missing value is a usage
// error, told before anything of the application (window, autosave) exists.
TEST(ViewerProgram, BatchOptionWithoutItsValueEndsWithTheUsageLineAndNoWindow)
{
  ASSERT_TRUE(QFileInfo(ViewerProgram()).isExecutable()) << "build the velumine target first";
  const char* const options[] = {"-sc", "--screen_capture", "-op", "--output_path", "-os", "--output_scene"};
  for (const char* option : options)
  {
    SCOPED_TRACE(option);
    TempDir home;
    const ProcessResult run = RunViewer({QString::fromStdString(home.File("tracks.trk")), option},
                                        QString::fromStdString(home.Path()));
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(QString("option %1 needs a value").arg(option))) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("Usage: velumine [TRACK_DATA_FILE/SCENE_FILE] [OPTION(s)]...\n"))
        << qPrintable(run.err);
    EXPECT_TRUE(run.out.isEmpty()) << qPrintable(run.out);
    EXPECT_FALSE(FileExists(home.File(".velumine")));
  }
}
} // namespace
