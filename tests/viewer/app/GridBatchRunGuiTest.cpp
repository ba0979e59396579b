// A command-line capture of a track file with a companion grid file: the run ends with 0 and its picture
// shows the grid elements (tinted by their normal, here blue) where the tracks alone would show none.

#include "GridFixtures.h"
#include "TempDir.h"
#include "TrackFixtures.h"
#include "ViewerProcess.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace
{
QString Q(const std::string& s)
{
  return QString::fromStdString(s);
}

// Pixels whose blue clearly leads, outside the orientation marker's corner.
int64_t BluePixels(const QImage& image)
{
  int64_t blue = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
    {
      if (x >= 0.9 * image.width() && y >= 0.9 * image.height())
        continue;
      const QColor c = image.pixelColor(x, y);
      blue += c.blue() > 60 && c.blue() > 2 * std::max(c.red(), c.green());
    }
  return blue;
}
} // namespace

TEST(GridBatchRunGui, CaptureOfAGridDataSetShowsItsElements)
{
  ASSERT_TRUE(QFileInfo(ViewerProgram()).isExecutable()) << "build the velumine target first";
  TempDir dir;
  const StackedGridDataSet data = MakeStackedGridDataSet();
  const std::vector<FixtureTrack>& tracks = data.tracks;
  const std::vector<GridRecordSpec>& records = data.records;
  ASSERT_TRUE(QDir().mkpath(Q(dir.File("g"))));
  ASSERT_TRUE(WriteTrackFile(dir.File("g/grid.trk"), MakeTrackHeader(40, 40, 40, 1, 1, 1), tracks));
  const std::string gridBytes = GridFileBytes(GridFileSpec{}, records);

  struct Case
  {
    const char* name;
    bool withGrid;
  };
  for (const Case& c : {Case{"with its grid file", true}, Case{"tracks alone", false}})
  {
    SCOPED_TRACE(c.name);
    if (c.withGrid)
      ASSERT_TRUE(WriteWholeFile(dir.File("g/grid.grid"), gridBytes));
    else
      ASSERT_TRUE(QFile::remove(Q(dir.File("g/grid.grid"))));
    TempDir home;
    const QString png = Q(dir.File(std::string("grid_") + (c.withGrid ? "on" : "off") + ".png"));
    const ProcessResult run =
        RunViewer(QStringList{"-new", Q(dir.File("g/grid.trk")), "-sc", png}, Q(home.Path()), "xcb");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    if (c.withGrid)
      EXPECT_GE(BluePixels(image), 200);
    else
      EXPECT_LT(BluePixels(image), 20);
  }
}
