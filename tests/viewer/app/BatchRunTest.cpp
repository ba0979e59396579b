// Command-line runs of the built viewer on a platform without OpenGL: captures end by themselves with
// exit code 1 and one message each, and never crash; scenes and track groups are saved without one.

#include "TempDir.h"
#include "TrackFixtures.h"
#include "ViewerProcess.h"
#include "VolumeReadBack.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <numeric>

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

// The "low" and "high" of the length window of the named group in a saved scene; empty when absent.
QStringList LengthWindow(const QString& scene, const QString& group)
{
  QFile file(scene);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QRegularExpression length("<Track name=\"" + QRegularExpression::escape(group) +
                                      "\"[^>]*>.*?<Length low=\"([^\"]*)\" high=\"([^\"]*)\"",
                                  QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = length.match(QString::fromUtf8(file.readAll()));
  return m.hasMatch() ? QStringList{m.captured(1), m.captured(2)} : QStringList();
}

// Groups of a scene without a length window of their own, one of the scene's and one made from an ROI
// pair: each takes every track it selects (all of them, those through both spheres), whatever their
// length; saved and opened again, they still do.
TEST(BatchRun, GroupsWithoutALengthWindowKeepTheLongTracksThroughSaveAndReopen)
{
  ASSERT_TRUE(QFileInfo(ViewerProgram()).isExecutable()) << "build the velumine target first";
  TempDir dir;
  // 2 mm voxels: three tracks of 120 mm, 60 voxel steps, along x through both spheres.
  const TRACK_HEADER h = MakeTrackHeader(80, 80, 80, 2, 2, 2);
  std::vector<FixtureTrack> tracks;
  for (float y : {80.5f, 81.0f, 81.5f})
  {
    FixtureTrack t;
    for (int k = 0; k <= 60; ++k)
      t.points.insert(t.points.end(), {20.0f + 2.0f * float(k), y, 81.0f});
    tracks.push_back(t);
  }
  ASSERT_TRUE(WriteTrackFile(dir.File("tracks.trk"), h, tracks));
  const std::string scene =
      "<Scene version=\"2.2\">\n"
      "<Dimension x=\"80\" y=\"80\" z=\"80\" />\n<VoxelSize x=\"2\" y=\"2\" z=\"2\" />\n"
      "<LengthUnit value=\"1\" />\n"
      "<TrackFile path=\"" +
      dir.File("tracks.trk") +
      "\" rpath=\"tracks.trk\" />\n"
      "<ROIs>\n"
      "<ROI name=\"S\" type=\"Sphere\" id=\"1\"><Center x=\"15\" y=\"40\" z=\"40\" /><Radius value=\"3\" "
      "/></ROI>\n"
      "<ROI name=\"H\" type=\"Sphere\" id=\"2\"><Center x=\"60\" y=\"40\" z=\"40\" /><Radius value=\"3\" "
      "/></ROI>\n"
      "</ROIs>\n"
      "<Tracks><Track name=\"whole\" id=\"5\"><Visibility value=\"1\" /></Track></Tracks>\n"
      "<ROIPairs><ROIPair roi1=\"S\" roi2=\"H\" /></ROIPairs>\n"
      "</Scene>\n";
  ASSERT_TRUE(WriteWholeFile(dir.File("pair.scene"), scene));

  // Opened and saved, then the saved scene opened and saved again.
  QString opened = Q(dir.File("pair.scene"));
  for (const char* run : {"first", "second"})
  {
    SCOPED_TRACE(run);
    const QString saved = Q(dir.File(std::string(run) + ".scene"));
    const QString groups = Q(dir.File(std::string(run) + "_groups"));
    ASSERT_TRUE(QDir().mkpath(groups));
    TempDir home;
    const ProcessResult result =
        RunViewer({"-new", opened, "-os", saved, "-op", groups}, Q(home.Path()), "offscreen");
    ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);

    for (const QString group : {"whole", "S-H"})
    {
      SCOPED_TRACE(qPrintable(group));
      const QStringList window = LengthWindow(saved, group);
      ASSERT_EQ(window.size(), 2) << "no length window in " << qPrintable(saved);
      EXPECT_LE(window[0].toDouble(), 120.0 - 1e-3);
      EXPECT_GE(window[1].toDouble(), 120.0 - 1e-3);
      // Its density map counts the 61 voxels of each of the three tracks.
      const std::vector<short> density = ReadShorts((groups + "/" + group + ".nii").toStdString());
      ASSERT_FALSE(density.empty());
      EXPECT_EQ(std::accumulate(density.begin(), density.end(), 0LL), 3 * 61);
    }
    opened = saved;
  }
}

// The sum of a saved group's density map: the voxels its tracks pass through, counted per track.
long long DensitySum(const QString& folder, const QString& group)
{
  const std::vector<short> density = ReadShorts((folder + "/" + group + ".nii").toStdString());
  return std::accumulate(density.begin(), density.end(), 0LL);
}

// A new group's property range runs from the file's smallest to its largest value, here values that six
// digits do not hold: saved and opened again, and again, the group keeps the tracks at both ends.
TEST(BatchRun, AGroupKeepsTheTracksAtTheEndsOfItsPropertyRangeThroughSaveAndReopen)
{
  ASSERT_TRUE(QFileInfo(ViewerProgram()).isExecutable()) << "build the velumine target first";
  TempDir dir;
  // Three tracks along x over 11 voxels each, one property: the smallest, a middle and the largest value.
  const TRACK_HEADER h = MakeTrackHeader(20, 20, 20, 1, 1, 1, 0, 1);
  std::vector<FixtureTrack> tracks;
  const float values[3] = {0.12345678f, 0.5f, 0.97500002f};
  for (int i = 0; i < 3; ++i)
  {
    FixtureTrack t;
    for (int k = 0; k <= 10; ++k)
      t.points.insert(t.points.end(), {4.5f + float(k), 6.5f + 4.0f * float(i), 10.5f});
    t.properties = {values[i]};
    tracks.push_back(t);
  }
  ASSERT_TRUE(WriteTrackFile(dir.File("tracks.trk"), h, tracks));

  QString opened = Q(dir.File("tracks.trk"));
  for (const char* run : {"first", "second", "third"})
  {
    SCOPED_TRACE(run);
    const QString saved = Q(dir.File(std::string(run) + ".scene"));
    const QString groups = Q(dir.File(std::string(run) + "_groups"));
    ASSERT_TRUE(QDir().mkpath(groups));
    TempDir home;
    const ProcessResult result =
        RunViewer({"-new", opened, "-os", saved, "-op", groups}, Q(home.Path()), "offscreen");
    ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
    const QStringList maps = QDir(groups).entryList({"*.nii"});
    ASSERT_EQ(maps.size(), 1) << qPrintable(maps.join(' '));
    EXPECT_EQ(DensitySum(groups, QFileInfo(maps[0]).completeBaseName()), 3 * 11);
    opened = saved;
  }
}
} // namespace
