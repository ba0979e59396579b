// Command-line capture runs of the built viewer on the test display: the zoom enlarges the whole
// track set, and a failure of the batch work ends the run with a message and exit code 1.

#include "CutWrite.h"
#include "TempDir.h"
#include "TrackFixtures.h"
#include "ViewerProcess.h"
#include "VolumeFixtures.h"
#include "VolumeReadBack.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QSettings>

#include <cstdlib>
#include <memory>
#include <numeric>

namespace
{
QString Q(const std::string& s)
{
  return QString::fromStdString(s);
}

struct Drawn
{
  int64_t pixels = 0;
  QRect box;
};

// Pixels that differ from the corner's background, outside the orientation marker's corner.
Drawn DrawnPixels(const QImage& image)
{
  Drawn drawn;
  const QColor background = image.pixelColor(0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
    {
      if (x >= 0.9 * image.width() && y >= 0.9 * image.height())
        continue;
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
              std::abs(c.blue() - background.blue()) <=
          24)
        continue;
      ++drawn.pixels;
      drawn.box |= QRect(x, y, 1, 1);
    }
  return drawn;
}

class BatchRunGui : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(QFileInfo(ViewerProgram()).isExecutable()) << "build the velumine target first";
    // A small bundle in the middle of a larger grid, seen whole at zoom 1.
    const TRACK_HEADER h = MakeTrackHeader(40, 40, 40, 1, 1, 1);
    std::vector<FixtureTrack> tracks;
    for (int i = 0; i < 30; ++i)
    {
      FixtureTrack t;
      const float z = 14.0f + 0.4f * float(i);
      for (int k = 0; k <= 10; ++k)
        t.points.insert(t.points.end(), {10.0f + 2.0f * float(k), 20.0f + float(i % 3), z});
      tracks.push_back(t);
    }
    ASSERT_TRUE(WriteTrackFile(dir.File("tracks.trk"), h, tracks));
  }

  ProcessResult Run(const QStringList& extra)
  {
    TempDir home;
    return RunViewer(QStringList{"-new", Q(dir.File("tracks.trk"))} + extra, Q(home.Path()), "xcb");
  }

  TempDir dir;
};

TEST_F(BatchRunGui, ZoomedCaptureShowsTheWholeTrackSetLarger)
{
  struct Case
  {
    const char* zoom;
    const char* viewPoint;
  };
  const Case cases[] = {{"2", "front"}, {"3", "left"}, {"2", "superior"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.zoom) + " " + c.viewPoint);
    const std::string plain = dir.File("plain.png"), zoomed = dir.File("zoomed.png");
    ASSERT_EQ(Run({"-viewpoint", c.viewPoint, "-sc", Q(plain)}).exitCode, 0);
    const ProcessResult run = Run({"-viewpoint", c.viewPoint, "-zoom", c.zoom, "-sc", Q(zoomed)});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
    const Drawn before = DrawnPixels(QImage(Q(plain)));
    const Drawn after = DrawnPixels(QImage(Q(zoomed)));
    ASSERT_GT(before.pixels, 0);
    // The whole set stays in view: its outline grows with the zoom (a clipped set loses most of it).
    const double factor = std::atof(c.zoom);
    EXPECT_GT(after.box.width() * after.box.height(),
              0.6 * factor * factor * before.box.width() * before.box.height())
        << before.box.width() << "x" << before.box.height() << " -> " << after.box.width() << "x"
        << after.box.height();
    EXPECT_GT(after.pixels, 0.7 * factor * before.pixels);
  }
}

TEST_F(BatchRunGui, FailedSaveOfTheTrackGroupsEndsTheRunWithOneAndNoBox)
{
  // A folder inside a file cannot be made or written, whoever runs the test.
  const ProcessResult run =
      Run({"-sc", Q(dir.File("shot.png")), "-op", Q(dir.File("tracks.trk") + "/groups")});
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
  EXPECT_TRUE(run.err.contains("Error occured during saving")) << qPrintable(run.err);
}

TEST_F(BatchRunGui, SaveRunWithoutCaptureEndsByItselfWithItsResult)
{
  // -op alone is a run of its own: it saves, closes and reports through its exit code, never a box.
  const QString folder = Q(dir.File("groups"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const ProcessResult saved = Run({"-op", folder});
  EXPECT_EQ(saved.exitCode, 0) << qPrintable(saved.err);
  EXPECT_TRUE(QFileInfo::exists(folder + "/Track 1.nii"));

  const ProcessResult failed = Run({"-op", Q(dir.File("tracks.trk") + "/groups")});
  EXPECT_EQ(failed.exitCode, 1) << qPrintable(failed.err);
  EXPECT_TRUE(failed.err.contains("Error occured during saving")) << qPrintable(failed.err);
}

TEST_F(BatchRunGui, AnOutputFolderRunCutPartWayKeepsTheVolumesItWouldReplace)
{
  // The group's volume takes 128 KB; the disk takes 50 KB of it.
  struct Case
  {
    const char* name;
    bool killed; // the limit's signal ends the program instead of failing the write
  };
  for (const Case& c : {Case{"failed write", false}, Case{"stopped program", true}})
  {
    SCOPED_TRACE(c.name);
    const std::string folder = dir.File(std::string("groups ") + c.name);
    ASSERT_TRUE(QDir().mkpath(Q(folder)));
    const OldFiles old(folder, {"Track 1.nii"});
    ProcessResult run;
    {
      const FileSizeLimit limit(50000, c.killed);
      ASSERT_TRUE(limit.IsSet());
      run = Run({"-op", Q(folder)});
    }
    if (c.killed)
    {
      EXPECT_EQ(run.exitCode, -2) << qPrintable(run.err);
      EXPECT_EQ("", old.Changes(true));
    }
    else
    {
      EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
      EXPECT_TRUE(run.err.contains("Error occured during saving")) << qPrintable(run.err);
      EXPECT_EQ("", old.Changes());
    }
  }
}

TEST_F(BatchRunGui, ACaptureCutPartWayEndsTheRunWithOneAndKeepsTheImageItWouldReplace)
{
  // Every format a capture takes, over an old file of its name, on a disk that takes a little of it.
  for (const char* name : {"shot.png", "shot.jpg", "shot.tif", "shot.bmp", "shot.ps", "shot.wrl"})
  {
    SCOPED_TRACE(name);
    TempDir folder;
    const OldFiles old(folder.Path(), {name});
    ASSERT_TRUE(old.AreWritten());
    ProcessResult run;
    {
      const FileSizeLimit limit(256);
      ASSERT_TRUE(limit.IsSet());
      run = Run({"-sc", Q(folder.File(name))});
    }
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains("Can not save screen capture to " + Q(folder.File(name))))
        << qPrintable(run.err);
    EXPECT_EQ("", old.Changes());
  }
}

TEST_F(BatchRunGui, APostScriptCaptureIsTitledWithTheFileSaved)
{
  const std::string path = dir.File("shot.ps");
  const ProcessResult run = Run({"-sc", Q(path)});
  ASSERT_EQ(run.exitCode, 0) << qPrintable(run.err);
  QFile file(Q(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("\n%%Title: " + QFile::encodeName(Q(path)) + "\n")) << text.left(200).constData();
}

// The <Tracks> section of a scene file: the groups and their filters.
QString TracksSection(const QString& path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  const QString text = QString::fromUtf8(file.readAll());
  const int begin = text.indexOf("<Tracks>");
  const int end = text.indexOf("</Tracks>");
  return begin >= 0 && end > begin ? text.mid(begin, end - begin) : QString();
}

TEST_F(BatchRunGui, SceneSavedFromTheCommandLineReadsBackIntoTheSameScene)
{
  const QString a = Q(dir.File("a.scene")), b = Q(dir.File("b.scene"));
  const ProcessResult first = Run({"-os", a, "-sc", Q(dir.File("a.png"))});
  ASSERT_EQ(first.exitCode, 0) << qPrintable(first.err);
  ASSERT_TRUE(TracksSection(a).contains("Track 1"));

  // A scene as the file argument, saved again: the same groups.
  TempDir home;
  const ProcessResult second =
      RunViewer({"-new", a, "-os", b, "-sc", Q(dir.File("b.png"))}, Q(home.Path()), "xcb");
  ASSERT_EQ(second.exitCode, 0) << qPrintable(second.err);
  EXPECT_TRUE(QFileInfo(Q(dir.File("b.png"))).size() > 0);
  EXPECT_EQ(TracksSection(b), TracksSection(a))
      << qPrintable(TracksSection(a)) << qPrintable(TracksSection(b));
  // A command-line run leaves no autosave behind and asks nothing.
  EXPECT_FALSE(QFileInfo::exists(Q(home.Path()) + "/.velumine/velumine_tmp_autosave.scene"));

  // A scene on another grid: the note is said on standard error and does not fail the run.
  QString text;
  {
    QFile file(a);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    text = QString::fromUtf8(file.readAll());
  }
  ASSERT_TRUE(text.contains("<Dimension x=\"40\""));
  text.replace("<Dimension x=\"40\"", "<Dimension x=\"30\"");
  ASSERT_TRUE(WriteWholeFile(dir.File("other.scene"), text.toStdString()));
  TempDir home2;
  const ProcessResult remapped =
      RunViewer({"-new", Q(dir.File("other.scene")), "-sc", Q(dir.File("o.png"))}, Q(home2.Path()), "xcb");
  EXPECT_EQ(remapped.exitCode, 0) << qPrintable(remapped.err);
  EXPECT_TRUE(remapped.err.contains("Dimensions do not match. Track data will be remapped to fit the scene."))
      << qPrintable(remapped.err);

  // -os alone is a run of its own: it saves, closes and reports through its exit code.
  const ProcessResult alone = Run({"-os", Q(dir.File("c.scene"))});
  EXPECT_EQ(alone.exitCode, 0) << qPrintable(alone.err);
  EXPECT_TRUE(TracksSection(Q(dir.File("c.scene"))).contains("<Track name=\"Track 1\""));
}

// With lengths in voxel steps, a scene opened over tracks on a coarser grid is remapped onto its own
// grid and selects there what it selects over the same tracks on that grid: -op saves the same densities.
TEST_F(BatchRunGui, ARemappedSceneWithLengthsInVoxelsSavesTheDensitiesOfItsOwnGrid)
{
  // Lines along x of 8 to 36 mm in a 40 mm cube: 20 voxels of 2 mm in the scene, 16 of 2.5 mm in the
  // track file opened under it later, where the longest line takes fewer steps.
  std::vector<FixtureTrack> tracks;
  for (int i = 0; i < 8; ++i)
  {
    FixtureTrack t;
    const float y = 3.0f + 4.5f * float(i);
    for (int k = 0; k <= 8 + 4 * i; ++k)
      t.points.insert(t.points.end(), {2.1f + float(k), y, 20.0f});
    tracks.push_back(t);
  }
  const std::string trackFile = dir.File("lines.trk");
  ASSERT_TRUE(WriteTrackFile(trackFile, MakeTrackHeader(20, 20, 20, 2, 2, 2), tracks));
  // Each run its own home, set to lengths in voxel steps.
  std::vector<std::unique_ptr<TempDir>> homes;
  auto run = [&](const QStringList& arguments)
  {
    homes.push_back(std::make_unique<TempDir>());
    const QString home = Q(homes.back()->Path());
    QSettings(home + "/.config/Corvanel/Velumine.conf", QSettings::IniFormat)
        .setValue("RenderWindow/LengthUnit", 0);
    return RunViewer(arguments, home, "xcb");
  };
  const QString scene = Q(dir.File("voxels.scene"));
  const ProcessResult saved = run({"-new", Q(trackFile), "-os", scene});
  ASSERT_EQ(saved.exitCode, 0) << qPrintable(saved.err);
  QFile file(scene);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  ASSERT_TRUE(QString::fromUtf8(file.readAll()).contains("<LengthUnit value=\"0\""));

  auto densities = [&](const char* folder)
  {
    const QString path = Q(dir.File(folder));
    EXPECT_TRUE(QDir().mkpath(path));
    const ProcessResult op = run({"-new", scene, "-op", path});
    EXPECT_EQ(op.exitCode, 0) << qPrintable(op.err);
    return ReadShorts((path + "/Track 1.nii").toStdString());
  };
  const std::vector<short> own = densities("own");
  ASSERT_EQ(own.size(), 20u * 20u * 20u);
  ASSERT_TRUE(WriteTrackFile(trackFile, MakeTrackHeader(16, 16, 16, 2.5f, 2.5f, 2.5f), tracks));
  const std::vector<short> remapped = densities("remapped");
  auto total = [](const std::vector<short>& counts)
  { return std::accumulate(counts.begin(), counts.end(), 0); };
  // Every 2 mm voxel of every line once: 5, 7, ..., 19 voxels.
  EXPECT_EQ(total(own), 96);
  EXPECT_EQ(total(remapped), total(own));
  EXPECT_EQ(remapped, own);
}

TEST_F(BatchRunGui, SceneRunsThatFailEndWithOneAndAMessage)
{
  struct Case
  {
    const char* name;
    QStringList arguments;
    const char* message;
  };
  const QString unwritable = Q(dir.File("tracks.trk")) + "/x.scene";
  ASSERT_TRUE(WriteWholeFile(dir.File("broken.scene"), "<Scene version=\"2.2\"><Dimension x=\"0\"/>"));
  const Case cases[] = {
      {"save with capture",
       {"-new", Q(dir.File("tracks.trk")), "-os", unwritable, "-sc", Q(dir.File("s.png"))},
       "Can not write to file "},
      {"save alone", {"-new", Q(dir.File("tracks.trk")), "-os", unwritable}, "Can not write to file "},
      {"unreadable scene",
       {"-new", Q(dir.File("broken.scene")), "-sc", Q(dir.File("s.png"))},
       "Can not read or parse scene file "},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TempDir home;
    const ProcessResult run = RunViewer(c.arguments, Q(home.Path()), "xcb");
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
    EXPECT_TRUE(run.err.contains(c.message)) << qPrintable(run.err);
    EXPECT_FALSE(QFileInfo::exists(Q(dir.File("s.png"))));
  }
}
// A scene whose hand-drawn ROI holds edits not yet saved, saved from the command line on a disk with room
// for the scene but not for the mask (256 KB): the run fails as a whole, says why and writes no scene.
TEST_F(BatchRunGui, ASceneSaveWhoseDrawingCannotBeWrittenEndsWithOneAndWritesNoScene)
{
  const QString base = Q(dir.File("base.scene"));
  const ProcessResult prepared = Run({"-os", base});
  ASSERT_EQ(prepared.exitCode, 0) << qPrintable(prepared.err);
  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  spec.dims = {40, 40, 40};
  std::vector<double> values(40 * 40 * 40, 0);
  values[20 + 40 * (20 + 40 * 20)] = 1;
  const QString mask = Q(WriteVolumeFixture(dir.File("drawn"), VolumeForm::Nii, spec, values));
  const std::string keptMask = ReadWholeFile(mask.toStdString());
  QString text = QString::fromStdString(ReadWholeFile(base.toStdString()));
  ASSERT_TRUE(text.contains("\t<Tracks>"));
  text.replace("\t<Tracks>", "\t<ROIs>\n\t\t<ROI name=\"drawn\" type=\"HandDraw\" id=\"1\">\n"
                             "\t\t\t<ImageFile path=\"" +
                                 mask +
                                 "\" low=\"0.5\" high=\"1\"/>\n\t\t\t<Edited value=\"1\" />\n"
                                 "\t\t</ROI>\n\t</ROIs>\n\t<Tracks>");
  const QString edited = Q(dir.File("edited.scene"));
  ASSERT_TRUE(WriteWholeFile(edited.toStdString(), text.toStdString()));

  const QString out = Q(dir.File("out.scene"));
  ProcessResult run;
  {
    const FileSizeLimit limit(50000);
    ASSERT_TRUE(limit.IsSet());
    TempDir home;
    run = RunViewer({"-new", edited, "-os", out}, Q(home.Path()), "xcb");
  }
  EXPECT_EQ(run.exitCode, 1) << qPrintable(run.err);
  EXPECT_TRUE(run.err.contains("Can not save ROI to file.")) << qPrintable(run.err);
  EXPECT_TRUE(run.err.contains("Can not write to file " + out)) << qPrintable(run.err);
  EXPECT_FALSE(QFileInfo::exists(out));
  EXPECT_EQ(ReadWholeFile(mask.toStdString()), keptMask);

  // With room for the mask the same run saves the drawing and the scene.
  TempDir home;
  const ProcessResult saved = RunViewer({"-new", edited, "-os", out}, Q(home.Path()), "xcb");
  EXPECT_EQ(saved.exitCode, 0) << qPrintable(saved.err);
  EXPECT_TRUE(QString::fromStdString(ReadWholeFile(out.toStdString())).contains("path=\"" + mask + "\""));
}

} // namespace
