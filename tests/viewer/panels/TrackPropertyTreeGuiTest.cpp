#include "TrackPanelTestSupport.h"

#include <QSignalSpy>

// A real click on an ROI-filter row, on a real display: with the pages tiled the ROI becomes current
// and the view announces it.
TEST_F(TrackPanelTest, ASingleClickOnAnROIRowTriggersItWhileTiled)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  ROI* sphere = AddROI("sphere", ROITypeSphere);
  ROI* other = AddROI("other", ROITypeSphere);
  view->ToggleROIFilter(tg, sphere);
  view->SetCurrentROI(other);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(holder));
  TreeWidgetItem* row = Child(tree->ROIFiltersRow(), 0);
  ASSERT_NE(row, nullptr);
  tree->ROIFiltersRow()->setExpanded(true);
  tree->scrollToItem(row);
  QRect cell = tree->visualItemRect(row);
  cell.setRight(tree->columnWidth(0) - 1);

  qRegisterMetaType<ROI*>("ROI*");
  QSignalSpy triggered(view, SIGNAL(ROITriggered(ROI*)));
  // Away from the check box at the left of the label.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(cell.right() - 10, cell.center().y()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return triggered.count() == 1; }, 5000));
  EXPECT_EQ(triggered.first().at(0).value<ROI*>(), sphere);
  EXPECT_EQ(view->GetCurrentROI(), sphere);
  EXPECT_TRUE(tg->HasROI(sphere)) << "the click did not toggle the filter";
}
