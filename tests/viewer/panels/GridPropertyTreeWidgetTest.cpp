// The grid panel in a test window under a real main window whose data set came with a grid file: rows
// of the current group, slice rows sorted by plane, edits reaching the group and its filters, the length
// editors per unit, and the context menu built without being shown.

#include "GridFilterByROI.h"
#include "GridFilterBySlice.h"
#include "GridFixtures.h"
#include "GridGroup.h"
#include "GridPropertyTreeWidget.h"
#include "PanelTestSupport.h"
#include "ROI.h"
#include "TrackDoc.h"
#include "widgets/MainWindowTreeTest.h"

#include <QMenu>
#include <QSignalSpy>

namespace
{
// Checks both directions of a property panel: its rows must mirror the current group, and signals
// emitted by hand from those rows must change the group and its filters. The fixture builds the
// panel before any data set is open, so the panel has to pick up the group when loading makes one.
// Tests then find rows by label path, take the filter pointer stored in a row, and compare the
// object's state with the cell. Menu tests go by position instead, which is why the panel is sized
// and shown.
class GridPanel : public MainWindowTreeTest
{
protected:
  void SetUp() override
  {
    MainWindowTreeTest::SetUp();
    tree = new GridPropertyTreeWidget(holder);
    // Menus are asked for by the position of a row, so the tree needs a real size and must be
    // shown for its items to have usable rectangles.
    holder->resize(400, 600);
    tree->resize(400, 600);
    holder->show();
  }

  // Three crossing lines on a 20^3 grid of 2 x 1.5 x 2.5 mm voxels, with a companion grid file of two
  // elements, opened through the main window.
  bool LoadGridTracks()
  {
    // Ten points one unit apart along one axis, stored as flat x, y, z triples. For axis 0, x runs
    // from 15.5 to 24.5 while y and z stay put; the point at i = 5 is the centre, which all three
    // lines share.
    auto line = [](int axis)
    {
      FixtureTrack t;
      for (int i = 0; i < 10; ++i)
      {
        float p[3] = {20.5f, 15.5f, 25.5f};
        p[axis] += float(i) - 5.0f;
        t.points.insert(t.points.end(), p, p + 3);
      }
      return t;
    };
    GridRecordSpec r;
    r.centre[0] = 20.5f;
    r.centre[1] = 15.5f;
    r.centre[2] = 25.5f;
    r.boundary[0] = 0;
    r.boundary[1] = 1;
    // Copied after the centre and boundary are set, so the second record shares them and differs
    // only in its first list.
    GridRecordSpec r2 = r;
    r2.lists[0] = {2};
    EXPECT_TRUE(WriteTrackFile(dir.File("tracks.trk"), MakeTrackHeader(20, 20, 20, 2.0f, 1.5f, 2.5f),
                               {line(0), line(1), line(2)}));
    // Only the .trk path is handed to the window, so the grid file must carry the same base name
    // and be on disk before the load starts.
    EXPECT_TRUE(WriteWholeFile(dir.File("tracks.grid"), GridFileBytes(GridFileSpec{}, {r, r2})));
    window->LoadTrackFile(QString::fromStdString(dir.File("tracks.trk")));
    // Loading finishes through the event loop. The result is false if no document is there after
    // 30 seconds, so callers assert on it before touching the view's groups.
    return QTest::qWaitFor([this] { return !window->IsLoading() && window->GetDocument(); }, 30000);
  }

  // The name identifies the ROI later, both as the text of its menu action and as the label of its
  // filter row.
  ROI* AddSphere(const QString& name)
  {
    ROI* roi = view->InitializeNewROI();
    roi->SetROIBall(5, 5, 5, 2);
    roi->SetName(name);
    view->AddROI(roi, false);
    return roi;
  }

  TreeWidgetItem* Row(const QString& path) const { return RowAt(tree, path); }
  // The centre of the row in viewport coordinates. A row under a collapsed parent has no visible
  // rectangle, so expand the parent before asking for a child's position.
  QPoint PosOf(QTreeWidgetItem* item) const { return tree->visualItemRect(item).center(); }

  GridPropertyTreeWidget* tree = nullptr;
};

// The cast is unchecked: pass only rows directly under the slice filters row, whose stored pointer
// is a slice filter.
GridFilterBySlice* SliceFilter(TreeWidgetItem* row)
{
  return static_cast<GridFilterBySlice*>(row->userData(0));
}
} // namespace

TEST_F(GridPanel, RowsShowTheFirstGroupOfAGridDataSet)
{
  ASSERT_TRUE(LoadGridTracks());
  GridGroup* gg = view->GetCurrentGridGroup();
  ASSERT_NE(gg, nullptr);
  EXPECT_EQ(tree->GetGridGroup(), gg);
  EXPECT_EQ(tree->headerItem()->text(0), "Property");
  EXPECT_EQ(Row("Name")->text(1), "Grid 1");
  EXPECT_EQ(Row("Visibility")->text(1), "On");

  TreeWidgetItem* slices = tree->SliceFiltersRow();
  ASSERT_EQ(slices->childCount(), 3);
  const char* planes[3] = {"X", "Y", "Z"};
  for (int k = 0; k < 3; ++k)
  {
    SCOPED_TRACE(planes[k]);
    auto* row = TreeWidgetItem::FromItem(slices->child(k));
    GridFilterBySlice* filter = SliceFilter(row);
    EXPECT_EQ(row->text(0), planes[k]);
    EXPECT_EQ(row->userDataType(0), TreeItemDataTypeSliceFilter);
    EXPECT_EQ(row->editorType(0), EditorTypeCheckBox);
    // Column 0 holds the on/off state and column 1 the slice. Filters count slices from 0 and the
    // panel from 1, so slice 9 reads 10 and 20 voxels give the range 1 to 20.
    EXPECT_EQ(row->data(0, TreeItemRoleValue).toBool(), filter->IsEnabled());
    EXPECT_EQ(row->data(1, TreeItemRoleValue).toInt(), filter->GetSlice() + 1);
    EXPECT_EQ(row->editorData(1)["Range"].toList(), (QVariantList{1, 20}));
    EXPECT_EQ(row->isEnabled(1), filter->IsEnabled());
    // Asserted because the next lines index the three children directly.
    ASSERT_EQ(row->childCount(), 3);
    EXPECT_EQ(row->child(0)->text(0), "Thickness");
    EXPECT_EQ(row->child(1)->text(1), "Any Part");
    EXPECT_EQ(row->child(2)->text(1), "On");
    EXPECT_EQ(TreeWidgetItem::FromItem(row->child(1))->isEnabled(1), filter->IsEnabled());
  }
  // Only the coronal slab is on in a first grid group.
  EXPECT_TRUE(SliceFilter(TreeWidgetItem::FromItem(slices->child(1)))->IsEnabled());
  EXPECT_FALSE(SliceFilter(TreeWidgetItem::FromItem(slices->child(0)))->IsEnabled());
  EXPECT_EQ(tree->ROIFiltersRow()->childCount(), 0);
}

TEST_F(GridPanel, SliceRowsAreSortedByPlaneInFilterOrder)
{
  ASSERT_TRUE(LoadGridTracks());
  GridGroup* gg = view->InitializeNewGridGroup();
  ASSERT_NE(gg, nullptr);
  GridFilter* filters[4];
  // Added in the order Z, X, Y, X, the filters must appear as X, X, Y, Z, that is as indices 1, 3,
  // 2, 0.
  const int planes[4] = {2, 0, 1, 0};
  for (int i = 0; i < 4; ++i)
    filters[i] = gg->AddFilter(std::make_unique<GridFilterBySlice>(planes[i], i, 1));
  // The filters are in place before the group is added, so the panel meets a complete group when
  // it switches to it.
  view->AddGridGroup(gg);
  ASSERT_EQ(tree->GetGridGroup(), gg);
  EXPECT_EQ(Row("Name")->text(1), "Grid 2");
  TreeWidgetItem* slices = tree->SliceFiltersRow();
  ASSERT_EQ(slices->childCount(), 4);
  const QStringList texts{"X", "X", "Y", "Z"};
  GridFilter* expected[4] = {filters[1], filters[3], filters[2], filters[0]};
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_EQ(slices->child(i)->text(0), texts[i]) << i;
    // Both X rows carry the same label, so only the pointers show that filters of one plane keep
    // the order in which they were added.
    EXPECT_EQ(SliceFilter(TreeWidgetItem::FromItem(slices->child(i))), expected[i]) << i;
  }
}

TEST_F(GridPanel, EditsReachTheGroupAndItsFilters)
{
  ASSERT_TRUE(LoadGridTracks());
  GridGroup* gg = view->GetCurrentGridGroup();
  ASSERT_NE(gg, nullptr);
  auto* xRow = TreeWidgetItem::FromItem(tree->SliceFiltersRow()->child(0));
  GridFilterBySlice* x = SliceFilter(xRow);

  // The row's 1 is the first slice, stored as 0.
  emit xRow->valueChanged(1);
  EXPECT_EQ(x->GetSlice(), 0);
  emit xRow->toggled(true);
  EXPECT_TRUE(x->IsEnabled());
  // The filter's Modified refreshes its row: ungreyed, children enabled.
  EXPECT_TRUE(TreeWidgetItem::FromItem(xRow->child(0))->isEnabled(1));
  EXPECT_TRUE(xRow->data(0, TreeItemRoleValue).toBool());
  emit TreeWidgetItem::FromItem(xRow->child(0))->valueChanged(4);
  EXPECT_EQ(x->GetThickness(), 4);
  emit TreeWidgetItem::FromItem(xRow->child(1))->selectionChanged(2);
  EXPECT_EQ(x->GetTestMode(), 2);
  emit TreeWidgetItem::FromItem(xRow->child(2))->selectionChanged(0);
  EXPECT_EQ(x->GetFrameVisibility(), 0);
  emit xRow->toggled(false);
  EXPECT_FALSE(TreeWidgetItem::FromItem(xRow->child(0))->isEnabled(1));

  // Exactly one signal is expected, so refreshing the cell after the rename must not rename the
  // group again.
  QSignalSpy renamed(gg, &SceneObjectData::NameChanged);
  emit Row("Name")->textChanged("Bundles");
  EXPECT_EQ(gg->GetName(), "Bundles");
  EXPECT_EQ(renamed.size(), 1);
  EXPECT_EQ(Row("Name")->text(1), "Bundles");
  emit Row("Visibility")->selectionChanged(0);
  EXPECT_FALSE(gg->IsVisible());

  // Length editors per unit: millimetres step by the smallest voxel size with a suffix.
  view->SetLengthUnit(1);
  // The unit is set on the view, and the panel is then refreshed by hand before its editors are
  // read. The step of 1.5 is the smallest of 2, 1.5 and 2.5.
  tree->UpdateGridGroup(gg, true);
  EXPECT_EQ(Row("Length Threshold/Low")->editorData(1)["SingleStep"].toDouble(), 1.5);
  EXPECT_EQ(Row("Length Threshold/Low")->editorData(1)["Suffix"].toString(), " mm");
  gg->SetLengthThreshold(0, 120.5, true);
  tree->UpdateLengthThreshold();
  EXPECT_EQ(Row("Length Threshold")->text(1), "[0 mm,  120.5 mm]");
  // Editing High must leave Low at 0.
  emit Row("Length Threshold/High")->valueChanged(30.0);
  double th[2];
  gg->GetLengthThreshold(th);
  EXPECT_EQ(th[0], 0.0);
  EXPECT_EQ(th[1], 30.0);
  view->SetLengthUnit(0);
  tree->UpdateGridGroup(gg, true);
  EXPECT_EQ(Row("Length Threshold/Low")->editorData(1)["SingleStep"].toDouble(), 1.0);
  EXPECT_EQ(Row("Length Threshold/Low")->editorData(1)["Suffix"].toString(), "");
  // The range ends at the longest element + 1, or further out at the group's own High, so that the
  // editor opens at the value the cell shows.
  const double longest = window->GetDocument()->m_fMaxGridLengthInVoxel;
  // Without this precondition the next check could not tell the two rules for the range's end
  // apart: High, at 30, has to lie beyond the longest element + 1.
  ASSERT_GT(th[1], longest + 1);
  EXPECT_EQ(Row("Length Threshold/Low")->editorData(1)["Range"].toList()[1].toDouble(), th[1]);
  // A High of 1 no longer reaches past the longest element + 1, so the range falls back to that
  // end.
  gg->SetLengthThreshold(0, 1, false);
  tree->UpdateGridGroup(gg, true);
  EXPECT_EQ(Row("Length Threshold/Low")->editorData(1)["Range"].toList()[1].toDouble(), longest + 1);
}

TEST_F(GridPanel, ContextMenuTogglesAddsAndRemovesROIFilters)
{
  ASSERT_TRUE(LoadGridTracks());
  GridGroup* gg = view->GetCurrentGridGroup();
  ASSERT_NE(gg, nullptr);
  ROI* a = AddSphere("a");
  ROI* b = AddSphere("b");
  // Only b gets a filter, which gives the submenu one checked and one unchecked entry to test.
  gg->ToggleROIFilter(b);
  ASSERT_TRUE(gg->HasROI(b));
  ASSERT_EQ(tree->ROIFiltersRow()->childCount(), 1);
  auto* filterRow = TreeWidgetItem::FromItem(tree->ROIFiltersRow()->child(0));
  EXPECT_EQ(filterRow->text(0), "b");
  EXPECT_EQ(filterRow->text(1), "Any Part");
  EXPECT_EQ(filterRow->userDataType(0), TreeItemDataTypeROIFilter);
  emit filterRow->selectionChanged(1);
  EXPECT_EQ(static_cast<GridFilterByROI*>(gg->GetROIFilter(b))->GetTestMode(), 1);

  tree->ROIFiltersRow()->setExpanded(true);
  std::unique_ptr<QMenu> menu = tree->CreateContextMenu(PosOf(tree->ROIFiltersRow()));
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  for (QAction* act : menu->actions())
    texts << act->text();
  // The empty text is the separator. It takes up index 1, so the sphere action triggered further
  // down is at index 2.
  EXPECT_EQ(texts, (QStringList{"Toggle Existing ROI", "", "Add New ROI Sphere", "Add New ROI Disk"}));
  QMenu* sub = menu->actions()[0]->menu();
  ASSERT_NE(sub, nullptr);
  ASSERT_GE(sub->actions().size(), 2);
  QAction* actA = nullptr;
  QAction* actB = nullptr;
  for (QAction* act : sub->actions())
  {
    if (act->text() == "a")
      actA = act;
    if (act->text() == "b")
      actB = act;
  }
  ASSERT_TRUE(actA && actB);
  EXPECT_FALSE(actA->isChecked());
  EXPECT_TRUE(actB->isChecked());
  // Toggling flips the check mark and the filter with it: b was checked and loses its filter, then
  // a was unchecked and gains one.
  actB->toggle();
  EXPECT_FALSE(gg->HasROI(b));
  EXPECT_EQ(tree->ROIFiltersRow()->childCount(), 0);
  actA->toggle();
  EXPECT_TRUE(gg->HasROI(a));
  EXPECT_EQ(tree->ROIFiltersRow()->childCount(), 1);

  // A new sphere gets a filter, and the group re-filters on the next turn of the event loop.
  const int rois = view->GetROIs().size();
  menu->actions()[2]->trigger();
  EXPECT_EQ(view->GetROIs().size(), rois + 1);
  EXPECT_TRUE(gg->HasROI(view->GetROIs().last()));
  EXPECT_EQ(tree->ROIFiltersRow()->childCount(), 2);
  EXPECT_TRUE(QTest::qWaitFor([gg] { return !gg->AreFiltersChanged(); }, 10000));

  // The child row needs a visible rectangle before its position can be used.
  tree->ROIFiltersRow()->setExpanded(true);
  std::unique_ptr<QMenu> rowMenu = tree->CreateContextMenu(PosOf(tree->ROIFiltersRow()->child(0)));
  ASSERT_EQ(rowMenu->actions().size(), 1);
  EXPECT_EQ(rowMenu->actions()[0]->text(), "Remove");
  rowMenu->actions()[0]->trigger();
  // Two filters were left, from a and the new sphere; removing one must show in the panel's rows
  // and in the group's own list.
  EXPECT_EQ(tree->ROIFiltersRow()->childCount(), 1);
  EXPECT_EQ(gg->GetROIFilters().size(), 1);

  std::unique_ptr<QMenu> plain = tree->CreateContextMenu(PosOf(Row("Name")));
  ASSERT_EQ(plain->actions().size(), 1);
  EXPECT_EQ(plain->actions()[0]->text(), "Show Editable Hint");

  view->DeleteAllGridGroups();
  EXPECT_EQ(tree->GetGridGroup(), nullptr);
  // With no group left, even the row that offered the ROI actions before yields no menu.
  EXPECT_EQ(tree->CreateContextMenu(PosOf(tree->ROIFiltersRow())), nullptr);
}

TEST_F(GridPanel, ATrackDataSetWithoutGridFileStartsWithATrackGroup)
{
  ASSERT_TRUE(LoadSmallTracks());
  EXPECT_EQ(view->GetGridGroups().size(), 0);
  EXPECT_EQ(view->GetTrackGroups().size(), 1);
  // The panel handles grid groups only, so a current track group leaves it empty.
  EXPECT_EQ(tree->GetGridGroup(), nullptr);
}
