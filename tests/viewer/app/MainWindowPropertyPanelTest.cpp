#include "ShellTestSupport.h"

#include "GridFilterBySlice.h"
#include "GridGroup.h"
#include "GridPropertyTreeWidget.h"
#include "PropertyPanel.h"
#include "ROI.h"
#include "DoubleSpinBoxSlider.h"
#include "SpinBoxSlider.h"
#include "TrackWindow.h"
#include "TreeWidget.h"
#include "TreeWidgetItem.h"
#include "panels/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QTabWidget>

#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>

namespace
{
class MainWindowPropertyPanel : public ShellTest
{
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    w = new MainWindow();
    panel = w->GetPropertyPanel();
    view = w->GetTrackWindow();
  }

  static QStringList Tabs(const QTabWidget* tabs)
  {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
      out << tabs->tabText(i);
    return out;
  }

  // The colour in the middle of the ROI page's tab icon, wherever the page is.
  QColor ROITabColor() const
  {
    for (QTabWidget* tabs : {panel->GetUpperTabWidget(), panel->GetLowerTabWidget()})
    {
      const int index = tabs->indexOf(panel->GetROIPage());
      if (index >= 0)
      {
        const QIcon icon = tabs->tabIcon(index);
        return icon.isNull() ? QColor() : icon.pixmap(10, 10).toImage().pixelColor(5, 5);
      }
    }
    return QColor();
  }

  // The lines the group's actors draw.
  static vtkIdType DrawnLines(const GridGroup* gg)
  {
    vtkIdType lines = 0;
    for (const vtkSmartPointer<vtkActor>& actor : gg->GetActors())
      if (auto* poly = vtkPolyData::SafeDownCast(actor->GetMapper() ? actor->GetMapper()->GetInput() : nullptr))
        lines += poly->GetNumberOfLines();
    return lines;
  }

  ROI* NewSphere()
  {
    ROI* roi = view->ROINewBall();
    QCoreApplication::processEvents();
    return roi;
  }

  MainWindow* w = nullptr;
  PropertyPanel* panel = nullptr;
  TrackWindow* view = nullptr;
};
} // namespace

TEST_F(MainWindowPropertyPanel, TiledKeepsTheROIPageBelowAndTabbedPutsItLast)
{
  QTabWidget* upper = panel->GetUpperTabWidget();
  QTabWidget* lower = panel->GetLowerTabWidget();
  ASSERT_NE(panel->GetROIPage(), nullptr);
  const QStringList pages = Tabs(upper);
  ASSERT_TRUE(pages.contains("ROI"));
  ASSERT_TRUE(pages.contains("Segmentation"));
  EXPECT_LT(pages.indexOf("ROI"), pages.indexOf("Segmentation")) << "pages in their fixed order";
  EXPECT_TRUE(lower->isHidden());

  panel->SetTiled(true);
  EXPECT_EQ(Tabs(lower), QStringList({"ROI"}));
  EXPECT_FALSE(Tabs(upper).contains("ROI"));
  EXPECT_FALSE(lower->isHidden());

  // Tiled, the ROI page is always in view: bringing it up leaves the upper page alone.
  upper->setCurrentIndex(0);
  panel->BringUpROIPage();
  EXPECT_EQ(upper->currentIndex(), 0);

  panel->SetTabbed(true);
  EXPECT_EQ(Tabs(upper).last(), "ROI");
  EXPECT_EQ(lower->count(), 0);
  EXPECT_TRUE(lower->isHidden());
  panel->BringUpROIPage();
  EXPECT_EQ(upper->currentWidget(), static_cast<QWidget*>(panel->GetROIPage()));
}

// The icon follows the current ROI wherever its page is, also after tiled and back (its tab index then
// differs from where it started).
TEST_F(MainWindowPropertyPanel, TheROITabShowsTheCurrentROIsColour)
{
  ASSERT_TRUE(Load(w, TrackFile()));
  panel->SetTiled(true);
  panel->SetTabbed(true);
  ROI* roi = NewSphere();
  ASSERT_EQ(view->GetCurrentROI(), roi);
  const QColor shown = ROITabColor();
  const QColor color = roi->GetColor();
  EXPECT_NEAR(shown.red(), color.red(), 1);
  EXPECT_NEAR(shown.green(), color.green(), 1);
  EXPECT_NEAR(shown.blue(), color.blue(), 1);

  roi->m_dColor[0] = 0.0;
  roi->m_dColor[1] = 1.0;
  roi->m_dColor[2] = 0.0;
  roi->SetName("renamed");
  QCoreApplication::processEvents();
  EXPECT_EQ(ROITabColor(), QColor(0, 255, 0));

  panel->SetTiled(true);
  roi->m_dColor[0] = 1.0;
  roi->m_dColor[1] = 0.0;
  roi->SetName("again");
  QCoreApplication::processEvents();
  EXPECT_EQ(ROITabColor(), QColor(255, 0, 0));
}

TEST_F(MainWindowPropertyPanel, OnlyTheCurrentROIAndOnlyALiveOneReachTheIcon)
{
  ASSERT_TRUE(Load(w, TrackFile()));
  ROI* first = NewSphere();
  ROI* second = NewSphere();
  ASSERT_EQ(view->GetCurrentROI(), second);
  const QColor shown = ROITabColor();

  // A rename of an ROI that is not current changes nothing.
  first->m_dColor[0] = shown.redF() > 0.5 ? 0.0 : 1.0;
  first->SetName("other");
  QCoreApplication::processEvents();
  EXPECT_EQ(ROITabColor(), shown);

  // A queued rename whose ROI is deleted before it arrives is dropped.
  second->SetName("gone");
  view->DeleteROI(second);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_NE(view->GetCurrentROI(), nullptr);
}

// A data set that comes with its grid file: the "Grid" page shows the first grid group, and a slice moved
// in its editor re-filters what the view draws.
TEST_F(MainWindowPropertyPanel, TheGridPageShowsTheCurrentGridGroupAndItsEditsReachTheView)
{
  ASSERT_TRUE(Load(w, GridTrackFile()));
  GridGroup* gg = view->GetCurrentGridGroup();
  ASSERT_NE(gg, nullptr);
  QTabWidget* upper = panel->GetUpperTabWidget();
  auto* tree = qobject_cast<GridPropertyTreeWidget*>(panel->GetGridPage());
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(upper->indexOf(tree), 1);
  EXPECT_EQ(upper->tabText(1), "Grid");
  for (int column : {0, 1})
    EXPECT_FALSE(tree->isColumnHidden(column)) << "column " << column;
  EXPECT_EQ(tree->GetGridGroup(), gg);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "Name");
  EXPECT_EQ(tree->topLevelItem(0)->text(1), "Grid 1");
  ASSERT_EQ(tree->SliceFiltersRow()->childCount(), 3);

  // Only the coronal slab filters at first, and every element lies on it: two lines each.
  ASSERT_TRUE(QTest::qWaitFor([gg] { return DrawnLines(gg) == 24; }, 10000)) << DrawnLines(gg);
  auto* coronal = TreeWidgetItem::FromItem(tree->SliceFiltersRow()->child(1));
  ASSERT_EQ(coronal->text(0), "Y");
  auto* filter = static_cast<GridFilterBySlice*>(coronal->userData(0));
  ASSERT_TRUE(filter->IsEnabled());
  upper->setCurrentWidget(tree);
  tree->openPersistentEditor(coronal, 1);
  auto* slice = qobject_cast<SpinBoxSlider*>(tree->itemWidget(coronal, 1));
  ASSERT_NE(slice, nullptr);
  slice->setValue(5);
  tree->closePersistentEditor(coronal, 1);
  EXPECT_EQ(filter->GetSlice(), 4);
  EXPECT_TRUE(QTest::qWaitFor([gg] { return DrawnLines(gg) == 0; }, 10000)) << DrawnLines(gg);

  // Closing the data set leaves no group current: the page goes blank again.
  w->FileClose();
  EXPECT_TRUE(QTest::qWaitFor([tree] { return tree->isColumnHidden(0) && tree->isColumnHidden(1); }, 10000));
}

// The Grid page's length rows: each editor opens at the value its cell shows (a new group's High lies
// past the longest element), and the value set in it reaches the summary row.
TEST_F(MainWindowPropertyPanel, TheGridPagesLengthEditorsOpenAtTheirCellsAndTheSummaryFollows)
{
  ASSERT_TRUE(Load(w, GridTrackFile()));
  GridGroup* gg = view->GetCurrentGridGroup();
  ASSERT_NE(gg, nullptr);
  auto* tree = qobject_cast<GridPropertyTreeWidget*>(panel->GetGridPage());
  ASSERT_NE(tree, nullptr);
  panel->GetUpperTabWidget()->setCurrentWidget(tree);
  TreeWidgetItem* length = RowAt(tree, "Length Threshold");
  ASSERT_NE(length, nullptr);
  length->setExpanded(true);
  const QString mm = view->GetLengthUnit() == 1 ? " mm" : "";
  EXPECT_EQ(length->text(1).toStdString(), QString("[0%1,  41%1]").arg(mm).toStdString())
      << "the longest element is 40 mm";

  struct Case
  {
    const char* row;
    double value;
    const char* summary; // %1 the unit
  };
  const Case cases[] = {{"High", 10, "[0%1,  10%1]"}, {"Low", 5, "[5%1,  10%1]"}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.row);
    TreeWidgetItem* row = RowAt(tree, QString("Length Threshold/") + c.row);
    ASSERT_NE(row, nullptr);
    tree->openPersistentEditor(row, 1);
    auto* editor = qobject_cast<DoubleSpinBoxSlider*>(tree->itemWidget(row, 1));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->m_spinBox->value(), row->data(1, TreeItemRoleValue).toDouble())
        << "the cell shows " << row->text(1).toStdString();
    editor->setValue(c.value);
    tree->closePersistentEditor(row, 1);
    EXPECT_EQ(row->text(1).toStdString(), (QString::number(c.value) + mm).toStdString());
    EXPECT_EQ(length->text(1).toStdString(), QString(c.summary).arg(mm).toStdString());
  }
  double th[2] = {0, 0};
  gg->GetLengthThreshold(th);
  EXPECT_EQ(th[0], 5.0);
  EXPECT_EQ(th[1], 10.0);
}
