#include "TrackPanelTestSupport.h"

#include "PropertyPanel.h"

#include <QAction>
#include <QSignalSpy>
#include <QTabWidget>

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
  window->GetPropertyPanel()->SetTabbed(false);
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

namespace
{
QAction* MenuAction(MainWindow* window, const QString& text)
{
  for (QAction* action : window->findChildren<QAction*>())
    if (action->text() == text)
      return action;
  return nullptr;
}
} // namespace

// The main window's own "Track" page, first of the property panel, follows File > Open and Add.
TEST_F(TrackPanelTest, ThePageFollowsFileOpenAndAdd)
{
  PropertyPanel* panel = window->GetPropertyPanel();
  ASSERT_NE(panel, nullptr);
  auto* page = qobject_cast<TrackPropertyTreeWidget*>(panel->GetTrackPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(panel->GetUpperTabWidget()->indexOf(page), 0);
  EXPECT_EQ(panel->GetUpperTabWidget()->tabText(0), "Track");
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  ASSERT_TRUE(WriteTracks("tracks.trk"));
  ASSERT_TRUE(WriteTracks("more.trk"));
  QAction* open = MenuAction(window, "&Open Track or Scene...");
  QAction* add = MenuAction(window, "&Add Track...");
  ASSERT_NE(open, nullptr);
  ASSERT_NE(add, nullptr);
  prompt.fileAnswers << QString::fromStdString(dir.File("tracks.trk"));
  open->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !window->IsLoading() && window->GetDocument(); }, 30000));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(page->GetCurrentTrackGroup(), view->GetCurrentTrackGroup());
  EXPECT_EQ(page->NameRow()->text(1), "Track 1");
  EXPECT_EQ(page->PropertyRows().size(), 3);
  EXPECT_TRUE(page->FileIdsRow()->isHidden());
  EXPECT_FALSE(page->isColumnHidden(0)) << "a current group shows the page";

  prompt.fileAnswers << QString::fromStdString(dir.File("more.trk"));
  add->trigger();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return !window->IsLoading() && window->GetDocument()->m_listTrackFiles.size() == 2; }, 30000));
  ASSERT_TRUE(Drain());
  EXPECT_FALSE(page->FileIdsRow()->isHidden());
  EXPECT_EQ(page->FileIdsRow()->childCount(), 2);
  EXPECT_EQ(page->StatsRow()->child(0)->text(1),
            QString::number(view->GetCurrentTrackGroup()->m_nNumberOfShownTracks));
}
