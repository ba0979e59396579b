// The statistics window on screen shows its histogram's bars; the grabbed window is kept in
// <build>/tests/artifacts/.

#include "PlotWidget.h"
#include "StatsDialog.h"
#include "../view/TrackViewFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>

namespace
{
std::vector<FixtureTrack> Tracks()
{
  std::vector<FixtureTrack> tracks;
  for (int i = 0; i < 12; ++i)
    tracks.push_back(LineX(float(2 + i % 6), 5, 1, float(4 + i), 1));
  return tracks;
}
} // namespace

class StatsDialogGuiTest : public AttachedViewTest
{
protected:
  StatsDialogGuiTest() : AttachedViewTest(20, 20, 20, 1, 1, 1, Tracks(), 1, 0) {}
};

TEST_F(StatsDialogGuiTest, WindowShowsTheLengthHistogram)
{
  AddGroup("Track 1");
  StatsDialog dialog(view.get());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* plot = dialog.findChild<PlotWidget*>("plotHistogram");
  ASSERT_NE(nullptr, plot);
  EXPECT_EQ(QString("scalar0"), plot->GetXLabel()); // the first quantity without properties
  auto* scalar = dialog.findChild<QComboBox*>("comboScalar");
  scalar->setCurrentIndex(scalar->count() - 1);
  ASSERT_EQ(QString("Length"), plot->GetXLabel());
  ASSERT_EQ(50, plot->GetCount());

  const QImage window = dialog.grab().toImage();
  QDir dir(QCoreApplication::applicationDirPath() + "/../tests/artifacts");
  dir.mkpath(".");
  window.save(dir.filePath("stats_window.png"));

  const QImage image = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect area = plot->GetPlotRect();
  ASSERT_TRUE(area.isValid());
  int grey = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      grey += image.pixel(x, y) == qRgb(128, 128, 128) ? 1 : 0;
  EXPECT_GT(grey, 100);
}
