/*
 * Drives one connectivity map computation from start to finish through the main window and its
 * dialog, then closes the window during a second one. The first half loads tracks and labels,
 * computes, and reads the result back from the segmentation and the dialog's table model. The
 * second half relies on guarded pointers to see that the window and the map are gone. The progress
 * bar's visibility and value are what the test waits on to follow the worker.
 */
#include "ConnectivityMapData.h"
#include "ConnectivityMapModel.h"
#include "DialogConnectivityMap.h"
#include "LabelTrackFixtures.h"
#include "MainWindow.h"
#include "ScriptedPrompt.h"
#include "Segmentation.h"
#include "TempDir.h"
#include "TrackWindow.h"
#include "widgets/WidgetTestSupport.h"

#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// The map as the user reaches it: the main window's "View..." slot, the dialog's Compute button, its
// worker thread; and the window closed while a run goes on.
TEST(MainWindowConnectivityMap, ComputeFillsTheMapAndClosingTheWindowStopsARun)
{
  UseWidgetTestSettings();
  TempDir dir;
  ScriptedPrompt prompt;
  LabelTrackPaths paths;
  ASSERT_TRUE(WriteRandomLabelTrackFixture(dir.File("random"), 24, 24, 16, 40, 3000, 30, 3, false, &paths));
  // Made on the heap because closing the window deletes it; the QPointer then turns null by
  // itself.
  QPointer<MainWindow> window = new MainWindow();
  window->LoadTrackFile(QString::fromStdString(paths.tracks));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsLoading() && window->GetDocument(); }, 30000));
  ASSERT_TRUE(window->LoadSegmentationFile(QString::fromStdString(paths.labels),
                                           QString::fromStdString(paths.table)));
  Segmentation* seg = window->GetTrackWindow()->GetCurrentSegmentation();
  ASSERT_NE(seg, nullptr);

  DialogConnectivityMap* dialog = window->GetConnectivityMapDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->isVisible());
  window->ViewConnectivityMap();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->GetModel()->rowCount(), 1) << "one black cell before the first computation";

  auto* compute = dialog->findChild<QPushButton*>("pushButtonCompute");
  auto* bar = dialog->findChild<QProgressBar*>("progressBar");
  compute->click();
  EXPECT_TRUE(bar->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, 60000));
  QPointer<ConnectivityMapData> map = seg->GetConnectivityMapData();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(dialog->GetModel()->rowCount(), seg->GetLabelCount());
  EXPECT_GT(map->GetMaximum(), 1.0);

  dialog->findChild<QSpinBox*>("spinBoxLevel")->setValue(3);
  compute->click();
  // Waits for progress above zero, because a close ahead of the run would not exercise stopping
  // it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 60000));
  window->close(); // deletes the window: the run stops before the labels and tracks go
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull() && map.isNull(); }, 30000));
}
} // namespace
