/*
 * Drives an OverviewTreeWidget that sits under a real main window and checks that its rows, texts,
 * highlight and context menus match the track view's objects. Tests change groups, ROIs,
 * segmentations and grid groups through the view or the objects themselves, then usually call
 * Drain, because many of the changes reach the tree as queued calls. Rows are found again by the
 * object address stored in them, so a row can be looked for even after its object is deleted.
 * Several tests leave Drain out on purpose, to use a row or menu entry while the tree still lags
 * behind the view.
 */
#include "AddressReuse.h"
#include "GridGroup.h"
#include "MainWindow.h"
#include "OverviewTreeWidget.h"
#include "ROI.h"
#include "ScriptedPrompt.h"
#include "Segmentation.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"
#include "VolumeFixtures.h"
#include "MainWindowTreeTest.h"
#include "WidgetTestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The tree in a plain test window whose parent is a real main window, as the overview dock will hold it.
class OverviewTree : public MainWindowTreeTest
{
protected:
  void SetUp() override
  {
    // The base SetUp has to come first: it makes the window, holder and view, and the tree finds
    // its view by walking up from the holder to the main window.
    MainWindowTreeTest::SetUp();
    holder->resize(400, 900);
    tree = new OverviewTreeWidget(holder);
    tree->resize(400, 900);
    // The tree is shown at a fixed, tall size because MenuOf and the mouse clicks address rows by
    // their position in the viewport, which needs a laid-out widget with room for the rows.
    holder->show();
  }

  // The load finishes before the queue is drained, so the rows announced during the load exist
  // when this returns true. It is false if either wait runs out.
  bool Load() { return LoadSmallTracks() && Drain(); }

  // Everything queued so far has been delivered: a call posted now runs after it.
  bool Drain()
  {
    bool done = false;
    // The receiver is the tree itself, so this marker is posted behind the calls already queued
    // for the tree. Calls that those handlers post in turn land behind the marker and are not
    // guaranteed to have run.
    QMetaObject::invokeMethod(
        tree, [&done] { done = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&done] { return done; }, 10000);
  }

  // The view has the group when this returns, but the tree may not: call Drain before looking for
  // its row with GroupRow.
  TrackGroup* AddGroup(const QString& name)
  {
    TrackGroup* tg = view->InitializeNewTrackGroup();
    tg->SetName(name);
    view->AddTrackGroup(tg);
    return tg;
  }

  // As with AddGroup, the ROI is in the view at once and its row needs a Drain. It starts as no
  // group's filter; a test links it with ToggleROIFilter.
  ROI* AddSphere(const QString& name)
  {
    ROI* roi = view->InitializeNewROI();
    roi->SetROIBall(5, 5, 5, 2);
    roi->SetName(name);
    view->AddROI(roi, false);
    return roi;
  }

  // Only a disk gets disk geometry. The other types are built as a ball and then given their type,
  // so a "hand-drawn", "image" or "grid" ROI here carries the type alone, which is what the menu
  // tests look at.
  ROI* AddROI(const QString& name, int type)
  {
    ROI* roi = view->InitializeNewROI();
    if (type == ROITypeDisk)
    {
      const double normal[3] = {0, 0, 1};
      roi->SetROIDisk(5, 5, 5, 2, normal, 0, 90);
    }
    else
      roi->SetROIBall(5, 5, 5, 2);
    // The type is set after the geometry so that it is the last word: the ball call above also
    // serves ROIs that are to count as something other than a sphere.
    roi->SetType(type, false);
    roi->SetName(name);
    view->AddROI(roi, false);
    return roi;
  }

  // A label volume loaded as the view's last segmentation.
  Segmentation* LoadSegmentation()
  {
    VolumeFixtureSpec spec;
    spec.datatype = DT_INT16;
    spec.dims = {10, 10, 10};
    std::vector<double> labels(1000, 0);
    // The 1000 values are the 10 x 10 x 10 voxels. Index 555 is 5 + 5 * 10 + 5 * 100, voxel (5, 5,
    // 5), the one voxel with a label other than 0.
    labels[555] = 3;
    const std::string file = WriteVolumeFixture(dir.File("labels"), VolumeForm::Nii, spec, labels);
    if (!view->LoadSegmentation(file.c_str()))
      return nullptr;
    // last() must not be called on an empty list, so a load that reports success but adds nothing
    // also ends as nullptr, which the callers assert on.
    return view->GetSegmentations().isEmpty() ? nullptr : view->GetSegmentations().last();
  }

  // Looks through the direct children for the one that stores the object's address. The object is
  // compared as a number and not dereferenced, so the address of a deleted object may be passed. A
  // null parent gives nullptr, which lets calls be nested, as in RowOf(GroupRow(group), roi), when
  // the group has no row.
  static TreeWidgetItem* RowOf(QTreeWidgetItem* parent, const void* object)
  {
    for (int i = 0; parent && i < parent->childCount(); ++i)
      if (parent->child(i)->data(0, TreeItemRoleUserData).toULongLong() == reinterpret_cast<quintptr>(object))
        return TreeWidgetItem::FromItem(parent->child(i));
    return nullptr;
  }
  TreeWidgetItem* GroupRow(TrackGroup* tg) const { return RowOf(tree->TrackGroupsRow(), tg); }

  // value() is the brightest of the colour's red, green and blue, from 0 to 255, so light gray
  // (192, 192, 192) gives 192. A row without a foreground of its own yields the default black
  // brush, value 0, and counts as not gray.
  static bool IsGray(QTreeWidgetItem* row) { return row->foreground(0).color().value() == 192; }

  // The texts come in row order, so a comparison checks order, missing rows and extra rows at
  // once. The parent must not be null here, unlike in RowOf.
  QStringList Texts(QTreeWidgetItem* parent) const
  {
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i)
      texts << parent->child(i)->text(0);
    return texts;
  }

  // The menu of a row, built as a right click on it would build it, not shown.
  std::unique_ptr<QMenu> MenuOf(QTreeWidgetItem* row)
  {
    // The row is scrolled into view first, since the menu is chosen by position. visualItemRect
    // and itemAt both work in viewport coordinates, and the check that the point hits the row
    // keeps a wrong position from quietly testing another row's menu. Building the menu also makes
    // the row's group or ROI current in the view. The caller owns the menu and, with it, the
    // entries made for it.
    tree->scrollToItem(row);
    const QPoint pos = tree->visualItemRect(row).center();
    EXPECT_EQ(tree->itemAt(pos), row);
    return tree->CreateContextMenu(tree->viewport()->mapToGlobal(pos), pos);
  }

  // A separator shows as "-".
  static QStringList EntryTexts(QMenu* menu)
  {
    QStringList texts;
    for (QAction* a : menu->actions())
      texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
  }
  // The text must match exactly, mnemonic ampersand included: "&Delete" is found and "Delete" is
  // not. The first match wins, and nullptr means that the menu does not offer the entry, which
  // several tests expect.
  static QAction* Entry(QMenu* menu, const QString& text)
  {
    for (QAction* a : menu->actions())
      if (a->text() == text)
        return a;
    return nullptr;
  }

  // The loaded data with two spheres and two groups more: "b" filters by "sphere", "free" is no group's.
  bool LoadTwoGroupsOneFiltered()
  {
    // Afterwards the view holds three groups, the loaded one, "a" and "b", and two ROIs, and the
    // tree has been told of them all.
    if (!Load())
      return false;
    m_roi = AddSphere("sphere");
    m_free = AddSphere("free");
    m_a = AddGroup("a");
    m_b = AddGroup("b");
    view->ToggleROIFilter(m_b, m_roi);
    return Drain();
  }
  // These four are set by LoadTwoGroupsOneFiltered and are null in tests that do not call it. Once
  // a test deletes a group through the view, the pointer is good only as an address to look for.
  ROI* m_roi = nullptr;
  ROI* m_free = nullptr;
  TrackGroup* m_a = nullptr;
  TrackGroup* m_b = nullptr;

  // The holder is the parent and deletes the tree, so no test does.
  OverviewTreeWidget* tree = nullptr;
};
} // namespace

// Checks the tree before a load, after it, and after groups and the ODF row are added by hand.
TEST_F(OverviewTree, ALoadShowsItsGroupAndTheCounts)
{
  EXPECT_EQ(tree->GetTrackWindow(), view);
  EXPECT_TRUE(tree->header()->isSectionHidden(1));
  // Grid groups and ODF have nothing to show yet, so their categories exist but are hidden, while
  // the others are listed even with a count of 0.
  EXPECT_TRUE(tree->GridGroupsRow()->isHidden());
  EXPECT_TRUE(tree->OdfRow()->isHidden());
  EXPECT_EQ(tree->OdfRow()->text(0), "ODF");

  ASSERT_TRUE(Load());
  EXPECT_EQ(tree->TrackGroupsRow()->text(0), "Track Groups (1 shown, 0 hidden)");
  EXPECT_EQ(tree->ROIsRow()->text(0), "ROIs (0 shown, 0 hidden)");
  EXPECT_EQ(tree->SegmentationsRow()->text(0), "Segmentations (0 shown, 0 hidden)");
  ASSERT_EQ(view->GetTrackGroups().size(), 1);
  TreeWidgetItem* row = GroupRow(view->GetTrackGroups()[0]);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(0), view->GetTrackGroups()[0]->GetName());
  EXPECT_EQ(row->userDataType(0), TreeItemDataTypeTrackGroup);
  EXPECT_TRUE(tree->TrackGroupsRow()->isExpanded());
  EXPECT_EQ(tree->TrackGroupsRow()->childCount(), 1);

  // Rows at each level stay ordered by their text; the visible categories come as ROIs, segmentations,
  // track groups.
  QStringList shown;
  // Only the first word is kept, so "Track Groups (1 shown, 0 hidden)" becomes "Track" and the
  // counts play no part in the comparison.
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (!tree->topLevelItem(i)->isHidden())
      shown << tree->topLevelItem(i)->text(0).section(' ', 0, 0);
  EXPECT_EQ(shown, (QStringList{"ROIs", "Segmentations", "Track"}));
  AddGroup("b");
  AddGroup("a");
  ASSERT_TRUE(Drain());
  // "b" was added before "a", so rows kept in the order of arrival would differ from this sorted
  // copy.
  QStringList sorted = Texts(tree->TrackGroupsRow());
  sorted.sort();
  EXPECT_EQ(Texts(tree->TrackGroupsRow()), sorted) << "\"b\" came first";

  // Nothing announces an ODF object yet; called, the slot shows its row with one axis choice.
  tree->OnOdfObjectAvailable(nullptr);
  // Called a second time to show that a repeated announcement leaves the single axis row alone
  // instead of adding another.
  tree->OnOdfObjectAvailable(nullptr);
  EXPECT_FALSE(tree->OdfRow()->isHidden());
  ASSERT_EQ(tree->OdfRow()->childCount(), 1);
  auto* axis = TreeWidgetItem::FromItem(tree->OdfRow()->child(0));
  EXPECT_EQ(axis->editorType(0), EditorTypeComboBox);
  EXPECT_EQ(axis->text(0), "Y");
  // The choice is readable as "Y" in the first column, while its number, 1, is held in the value
  // role and in the second column, which is hidden.
  EXPECT_EQ(axis->data(0, TreeItemRoleValue).toInt(), 1);
  EXPECT_EQ(axis->text(1), "1");

  // Adding a listed group again selects its row and adds none.
  tree->AddTrackGroup(view->GetTrackGroups()[0]);
  // Three are the loaded group, "b" and "a"; a fourth would be a duplicate of the loaded one.
  EXPECT_EQ(tree->TrackGroupsRow()->childCount(), 3);
  EXPECT_TRUE(GroupRow(view->GetTrackGroups()[0])->isSelected());
}

// A burst in one handler: one group added and filtered, another added and deleted. The queued adds
// arrive after the second group is gone and after the first already has its filter.
TEST_F(OverviewTree, ABurstOfAddsFiltersAndDeletesEndsInTheViewsState)
{
  ASSERT_TRUE(Load());
  TrackGroup* filtered = AddGroup("filtered");
  view->AddROIFilterBall(filtered);
  TrackGroup* gone = AddGroup("gone");
  // The address is kept as a number because the pointer dangles after the deletion. It serves only
  // to look for a leftover row.
  const quintptr goneAddress = reinterpret_cast<quintptr>(gone);
  view->DeleteTrackGroup(gone);
  ASSERT_TRUE(Drain());

  ASSERT_EQ(filtered->GetROIs().size(), 1);
  TreeWidgetItem* row = GroupRow(filtered);
  ASSERT_NE(row, nullptr);
  // The filter is already in place when the group's queued add arrives, so the child could be made
  // once with the group's row and again for the filter's own announcement. One filter must still
  // give one row.
  ASSERT_EQ(row->childCount(), 1) << "one child for one filter";
  EXPECT_EQ(row->child(0)->text(0), view->GetROIs().last()->GetName());
  // The loaded group and "filtered" remain; "gone" was added and deleted before the tree heard of
  // either.
  EXPECT_EQ(tree->TrackGroupsRow()->childCount(), 2);
  EXPECT_EQ(RowOf(tree->TrackGroupsRow(), reinterpret_cast<void*>(goneAddress)), nullptr);
  EXPECT_EQ(tree->TrackGroupsRow()->text(0), "Track Groups (2 shown, 0 hidden)");

  // A repeated announcement does not take the child away again.
  tree->UpdateTrackGroupROIFilter(filtered, view->GetROIs().last());
  EXPECT_EQ(row->childCount(), 1);
}

// Where the second scene's group is made: anywhere, or at the address of the first scene's group that
// had its row.
enum class LaterGroupAt
{
  Anywhere,
  ShownGroup,
};

// Adds the parameter to the fixture, so the scene test runs once with a group made anywhere and
// once with one made at the dropped group's address.
class OverviewTreeSceneSwap : public OverviewTree, public ::testing::WithParamInterface<LaterGroupAt>
{
};

// Two scenes applied in one handler: the first one's objects are dropped without a signal each, the group
// that had its row and those whose adds are still queued. Neither a queued add nor the row kept for a
// dropped group is taken for a later object, even one made where that group was: the second scene's
// objects get rows of their own, and only they.
TEST_P(OverviewTreeSceneSwap, OnlyTheSecondScenesObjectsGetRows)
{
  ASSERT_TRUE(Load());
  // Taken before CleanUp drops the group, since the list is the only way to it.
  const quintptr shown = reinterpret_cast<quintptr>(view->GetTrackGroups()[0]);
  // There is deliberately no Drain after these two adds: they have to be still queued when CleanUp
  // drops their objects.
  AddGroup("first scene");
  AddSphere("first sphere");
  view->CleanUp();
  auto make = [&] { return view->InitializeNewTrackGroup(); };
  TrackGroup* kept = nullptr;
  if (GetParam() == LaterGroupAt::Anywhere)
    kept = make();
  else
  {
    // Which address a new group gets is up to the allocator, so this can come back null. The test
    // is then skipped, because the case it wants could not be set up and nothing was learned about
    // the tree.
    kept = MakeAtAddress(shown, make, [](TrackGroup* tg) { delete tg; });
    if (!kept)
      GTEST_SKIP() << kAddressNotReused;
  }
  kept->SetName("second scene");
  view->AddTrackGroup(kept);
  ROI* sphere = AddSphere("second sphere");
  ASSERT_TRUE(Drain());
  // The whole list is compared, so a leftover row of the first scene fails as surely as a missing
  // row of the second.
  EXPECT_EQ(Texts(tree->TrackGroupsRow()), QStringList{"second scene"});
  EXPECT_EQ(Texts(tree->ROIsRow()), QStringList{"second sphere"});
  EXPECT_NE(GroupRow(kept), nullptr);
  EXPECT_NE(RowOf(tree->ROIsRow(), sphere), nullptr);
  EXPECT_EQ(tree->TrackGroupsRow()->text(0), "Track Groups (1 shown, 0 hidden)");
}

INSTANTIATE_TEST_SUITE_P(LaterGroup, OverviewTreeSceneSwap,
                         ::testing::Values(LaterGroupAt::Anywhere, LaterGroupAt::ShownGroup),
                         [](const ::testing::TestParamInfo<LaterGroupAt>& info) {
                           // The returned text ends the test's name, where GoogleTest allows no
                           // spaces or punctuation such as dashes.
                           return info.param == LaterGroupAt::ShownGroup ? "WhereAShownGroupWas" : "Anywhere";
                         });

// The row and a menu entry of a deleted group, used before the tree heard of the deletion, act on nothing,
// though a later group sits at the deleted one's address.
TEST_F(OverviewTree, ARowOrEntryOfADeletedGroupDoesNotReachALaterGroupAtItsAddress)
{
  ASSERT_TRUE(Load());
  TrackGroup* gone = AddGroup("gone");
  TrackGroup* current = AddGroup("current");
  ASSERT_TRUE(Drain());
  // The row and the menu are taken while the group still lives, and are used again after it is
  // gone.
  QTreeWidgetItem* stale = GroupRow(gone);
  std::unique_ptr<QMenu> menu = MenuOf(stale);
  QAction* sphere = Entry(menu.get(), "Add New ROI Sphere");
  QAction* toggle = Entry(menu.get(), "Toggle Existing ROI");
  ASSERT_NE(sphere, nullptr);
  // The view has no ROI at this point, so there is nothing to toggle and the entry is left out.
  EXPECT_EQ(toggle, nullptr) << "no ROI yet";

  const quintptr address = reinterpret_cast<quintptr>(gone);
  // From here to the next Drain the event queue is not run by the test, so the tree still shows
  // the deleted group's row while the later group takes over its address.
  view->DeleteTrackGroup(gone, false);
  TrackGroup* later = MakeAtAddress(
      address, [&] { return view->InitializeNewTrackGroup(); }, [](TrackGroup* tg) { delete tg; });
  if (!later)
    GTEST_SKIP() << kAddressNotReused;
  later->SetName("later");
  view->AddTrackGroup(later);
  // Building the menu made the doomed group current. Another group is made current now, so that a
  // stale row reaching the later group would show as a change.
  view->SetCurrentTrackGroup(current);

  QSignalSpy triggered(tree, &OverviewTreeWidget::TrackGroupTriggered);
  tree->setCurrentItem(stale);
  // Emitting the signal runs the tree's click handler directly, without needing the row's position
  // on the screen.
  emit tree->itemClicked(stale, 0);
  EXPECT_EQ(view->GetCurrentTrackGroup(), current);
  EXPECT_EQ(triggered.count(), 0);
  const int rois = view->GetROIs().size();
  // The menu entry was built for the deleted group. Neither the view's ROI count nor the later
  // group's filters may change, though the address it was built for is in use again.
  sphere->trigger();
  EXPECT_EQ(view->GetROIs().size(), rois);
  EXPECT_TRUE(later->GetROIs().isEmpty());

  ASSERT_TRUE(Drain());
  ASSERT_NE(GroupRow(later), nullptr);
  EXPECT_EQ(GroupRow(later)->text(0), "later");
  // The loaded group, "current" and "later": the stale row is gone and the later group has a row
  // of its own.
  EXPECT_EQ(tree->TrackGroupsRow()->childCount(), 3);
}

TEST_F(OverviewTree, ClosingTheDataEmptiesTheCategories)
{
  ASSERT_TRUE(Load());
  AddSphere("sphere");
  ASSERT_TRUE(Drain());
  // Makes sure that there is a row to remove, or the empty category below would prove nothing.
  ASSERT_EQ(tree->ROIsRow()->childCount(), 1);
  window->FileClose();
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->TrackGroupsRow()->childCount(), 0);
  EXPECT_EQ(tree->ROIsRow()->childCount(), 0);
  EXPECT_EQ(tree->TrackGroupsRow()->text(0), "Track Groups (0 shown, 0 hidden)");
  EXPECT_EQ(tree->ROIsRow()->text(0), "ROIs (0 shown, 0 hidden)");
  // No grid group was ever added here. Once one has been, the category stays visible even when
  // empty, as the grid group test shows.
  EXPECT_TRUE(tree->GridGroupsRow()->isHidden());
}

// The ROI's row and its child under every group that filters by it follow its name, colour and visibility.
TEST_F(OverviewTree, ROIChangesReachEveryRowOfTheROI)
{
  ASSERT_TRUE(Load());
  ROI* roi = AddSphere("shared");
  ROI* other = AddSphere("other");
  TrackGroup* a = AddGroup("a");
  TrackGroup* b = AddGroup("b");
  view->ToggleROIFilter(a, roi);
  view->ToggleROIFilter(b, roi);
  view->ToggleROIFilter(b, other);
  ASSERT_TRUE(Drain());
  // The rows are looked up afresh on each call: the ROI's own row, its child under "a" and its
  // child under "b". A missing one comes back null and is caught in the loop.
  auto rows = [&](ROI* r) {
    return QList<QTreeWidgetItem*>{RowOf(tree->ROIsRow(), r), RowOf(GroupRow(a), r), RowOf(GroupRow(b), r)};
  };
  ASSERT_EQ(GroupRow(a)->childCount(), 1);
  ASSERT_EQ(GroupRow(b)->childCount(), 2);

  struct Case
  {
    const char* what;
    std::function<void()> change;
    std::function<bool(QTreeWidgetItem*)> shows;
  };
  // The cases run in order on the same ROI, each starting from what the last one left: "shown
  // again" means something only after "hidden". The colour is read at (5, 5), the middle of the 10
  // x 10 icon, away from its edges.
  const Case cases[] = {
      {"name", [&] { view->SetROIName("renamed", roi); },
       [](QTreeWidgetItem* row) { return row->text(0) == "renamed"; }},
      {"colour", [&] { view->SetROIColor(QColor(10, 200, 30), roi); },
       [](QTreeWidgetItem* row)
       { return row->icon(0).pixmap(10, 10).toImage().pixelColor(5, 5) == QColor(10, 200, 30); }},
      {"hidden", [&] { view->ShowROI(roi, false, false); }, [](QTreeWidgetItem* row) { return IsGray(row); }},
      {"shown again", [&] { view->ShowROI(roi, true, false); },
       [](QTreeWidgetItem* row) { return !IsGray(row); }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    c.change();
    ASSERT_TRUE(Drain());
    for (QTreeWidgetItem* row : rows(roi))
    {
      ASSERT_NE(row, nullptr);
      EXPECT_TRUE(c.shows(row));
    }
  }
  EXPECT_EQ(RowOf(GroupRow(b), other)->text(0), "other") << "the other ROI's rows keep theirs";
  view->ShowROI(roi, false, false);
  ASSERT_TRUE(Drain());
  // "shared" is hidden and "other" is shown. Its child under "b" must not turn gray with its
  // neighbour's.
  EXPECT_EQ(tree->ROIsRow()->text(0), "ROIs (1 shown, 1 hidden)");
  EXPECT_FALSE(IsGray(RowOf(GroupRow(b), other)));
}

TEST_F(OverviewTree, ClicksMakeTheRowsObjectCurrentAndTriggerIt)
{
  ASSERT_TRUE(LoadTwoGroupsOneFiltered());
  ROI *roi = m_roi, *free = m_free;
  TrackGroup *a = m_a, *b = m_b;

  QSignalSpy groups(tree, &OverviewTreeWidget::TrackGroupTriggered);
  QSignalSpy rois(tree, &OverviewTreeWidget::ROITriggered);
  struct Case
  {
    const char* what;
    QTreeWidgetItem* row;
    TrackGroup* group; // current group afterwards
    ROI* current;      // current ROI afterwards
    int groupTriggers, roiTriggers;
  };
  // Group "a" has no filter, so a click on it leaves the current ROI alone. With "free" current
  // beforehand, the first case can tell that from a change.
  view->SetCurrentROI(free);
  // The order matters, as each case inherits the current objects. The filter row moves the group
  // from "a" to "b"; "free" belongs to no group, so "b" stays current in the next case, and the
  // category row changes nothing.
  const Case cases[] = {
      {"group row", GroupRow(a), a, free, 1, 0},
      // The view's trigger brings the filtering group forward.
      {"filter row under a group: its ROI", RowOf(GroupRow(b), roi), b, roi, 0, 1},
      {"ROI row", RowOf(tree->ROIsRow(), free), b, free, 0, 1},
      {"category row", tree->ROIsRow(), b, free, 0, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.row, nullptr);
    // The spies add up over their lifetime, so they are emptied to count the triggers of this case
    // alone.
    groups.clear();
    rois.clear();
    tree->setCurrentItem(c.row);
    emit tree->itemClicked(c.row, 0);
    EXPECT_EQ(view->GetCurrentTrackGroup(), c.group);
    EXPECT_EQ(view->GetCurrentROI(), c.current);
    EXPECT_EQ(groups.count(), c.groupTriggers);
    EXPECT_EQ(rois.count(), c.roiTriggers);
    if (c.roiTriggers)
    {
      EXPECT_EQ(rois.first().first().value<ROI*>(), c.current);
    }
  }

  // A row whose group went, clicked before the tree heard of it, touches nothing.
  QTreeWidgetItem* stale = GroupRow(a);
  // "b" is made current so that the deleted group is not the current one. The current group is
  // read again after the deletion and compared with that.
  view->SetCurrentTrackGroup(b);
  view->DeleteTrackGroup(a);
  TrackGroup* current = view->GetCurrentTrackGroup();
  groups.clear();
  tree->setCurrentItem(stale);
  emit tree->itemClicked(stale, 0);
  EXPECT_EQ(view->GetCurrentTrackGroup(), current);
  EXPECT_EQ(groups.count(), 0);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(GroupRow(a), nullptr);
}

// The highlight goes where the view's current group or ROI goes, but a clicked row keeps it when the
// view brings another object forward for it (a group's ROI, an ROI's group).
TEST_F(OverviewTree, TheHighlightFollowsTheViewsCurrentObjectsAndStaysOnAClickedRow)
{
  ASSERT_TRUE(LoadTwoGroupsOneFiltered());
  ROI *roi = m_roi, *free = m_free;
  TrackGroup *a = m_a, *b = m_b;

  auto click = [this](QTreeWidgetItem* row)
  {
    // A real press and release, unlike the emitted itemClicked elsewhere, so Qt itself moves the
    // selection before the tree reacts to the click.
    tree->scrollToItem(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(row).center());
  };
  struct Case
  {
    const char* what;
    std::function<void()> act;
    QTreeWidgetItem* highlighted;
    TrackGroup* group; // the view's current group afterwards
  };
  // The highlighted rows are looked up once, when the table is built, so they must live through
  // all the cases. Where a click is to bring "b" forward, "a" is made current first, so that the
  // view really has a change to announce.
  const Case cases[] = {
      {"the view makes a group current", [&] { view->SetCurrentTrackGroup(a); }, GroupRow(a), a},
      {"the view makes an ROI current", [&] { view->SetCurrentROI(free); }, RowOf(tree->ROIsRow(), free), a},
      {"a click on a group that brings its ROI forward", [&] { click(GroupRow(b)); }, GroupRow(b), b},
      {"a click on an ROI that brings its group forward",
       [&]
       {
         view->SetCurrentTrackGroup(a);
         click(RowOf(tree->ROIsRow(), roi));
       },
       RowOf(tree->ROIsRow(), roi), b},
      {"a click on a filter row under a group",
       [&]
       {
         view->SetCurrentTrackGroup(a);
         click(RowOf(GroupRow(b), roi));
       },
       RowOf(GroupRow(b), roi), b},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.highlighted, nullptr);
    c.act();
    // The view's answer to a click may reach the tree late, so the highlight is judged only after
    // the queue has run; a late move off the clicked row would show here.
    ASSERT_TRUE(Drain());
    EXPECT_EQ(view->GetCurrentTrackGroup(), c.group);
    EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{c.highlighted}) << qPrintable(
        tree->selectedItems().isEmpty() ? QString("nothing") : tree->selectedItems()[0]->text(0));
    // Qt keeps the current item apart from the selection, so both are checked.
    EXPECT_EQ(tree->currentItem(), c.highlighted);
  }
}

namespace
{
// The entries of a group row up to its ROI filter entries, and from "Show Convolution Map" on.
const QStringList kGroupHead = {"Hide",
                                "&Delete",
                                "Du&plicate",
                                "-",
                                "Show All Associated ROIs",
                                "Hide All Associated ROIs",
                                "-",
                                "Toggle Existing ROI",
                                "Add New ROI Sphere",
                                "Add New ROI Disk",
                                "-"};
const QStringList kGroupTail = {"Show Convolution Map",    "Save As...",   "-", "Create Mean Track",
                                "Save Vector Field As...", "Save Brief..."};
// The ROI rows in the table below start with these two, whatever the type of the ROI.
const QStringList kROIHead = {"&Create New Track Group", "-"};
// The entries that the tree makes for one showing; every other entry is borrowed.
const QStringList kOwnEntries = {"Toggle Existing ROI", "Add New ROI Sphere", "Add New ROI Disk", "Remove",
                                 "Link ROI"};
} // namespace

TEST_F(OverviewTree, EachRowKindGetsItsOwnMenu)
{
  ASSERT_TRUE(Load());
  TrackGroup* plain = view->GetTrackGroups()[0];
  ROI* used = AddROI("used", ROITypeSphere);
  ROI* disk = AddROI("disk", ROITypeDisk);
  ROI* hand = AddROI("hand", ROITypeHandDraw);
  ROI* image = AddROI("image", ROITypeFromImage);
  ROI* grid = AddROI("grid", ROITypeFromGrid);
  view->ShowROI(hand, false, false);
  TrackGroup* filtered = AddGroup("filtered");
  view->ToggleROIFilter(filtered, used);
  TrackGroup* hidden = AddGroup("hidden");
  view->ShowTrackGroup(hidden, false, false);
  TrackGroup* surface = AddGroup("surface");
  // "surface" filters by another track group instead of an ROI, which adds the surface and scatter
  // plot entries to its menu.
  view->ToggleTrackGroupFilter(surface, plain);
  ASSERT_EQ(surface->GetTrackGroupFilters().size(), 1);
  Segmentation* seg = LoadSegmentation();
  ASSERT_NE(seg, nullptr);
  GridGroup* gg = view->InitializeNewGridGroup();
  ASSERT_NE(gg, nullptr);
  view->AddGridGroup(gg);
  ASSERT_TRUE(Drain());

  // A hidden group's menu differs from a shown one's in its first entry alone.
  QStringList shownGroup = kGroupHead;
  shownGroup[0] = "Show";
  const QStringList hint = {"Show Editable Hint"};
  // The ROI cases differ by type and by use. The used sphere lacks "&Delete" because a group
  // filters by it; only the sphere and the disk offer "Link ROI"; the hand-drawn and image ROIs
  // offer "Dilate" and no slice move, and only the hand-drawn one can be saved.
  const struct
  {
    const char* row;
    QTreeWidgetItem* item;
    QStringList entries;
  } cases[] = {
      {"group", GroupRow(filtered), kGroupHead + kGroupTail},
      {"hidden group", GroupRow(hidden), shownGroup + kGroupTail},
      {"group with a group filter", GroupRow(surface),
       kGroupHead + QStringList{"Show Surface", "Save Scatter Plot Data...", "-"} + kGroupTail},
      {"ROI filter", RowOf(GroupRow(filtered), used), {"Hide", "Remove"}},
      {"used sphere", RowOf(tree->ROIsRow(), used),
       kROIHead + QStringList{"Hide", "Du&plicate", "-", "Move Slice To Center", "-", "Link ROI"}},
      {"free disk", RowOf(tree->ROIsRow(), disk),
       kROIHead + QStringList{"Hide", "&Delete", "Du&plicate", "-", "Move Slice To Center", "-", "Link ROI"}},
      {"hidden hand-drawn ROI", RowOf(tree->ROIsRow(), hand),
       kROIHead + QStringList{"Show", "&Delete", "Du&plicate", "Dilate", "&Save", "Save As..."}},
      {"image ROI", RowOf(tree->ROIsRow(), image),
       kROIHead + QStringList{"Hide", "&Delete", "Du&plicate", "Dilate"}},
      {"grid ROI", RowOf(tree->ROIsRow(), grid),
       kROIHead + QStringList{"Hide", "&Delete", "Du&plicate", "-", "Move Slice To Center"}},
      {"segmentation",
       RowOf(tree->SegmentationsRow(), seg),
       {"Hide", "&Delete", "-", "New ROI From &Segmentation", "New Track Group From &Segmentation"}},
      {"track groups",
       tree->TrackGroupsRow(),
       {"&New Track Group From Slice", "&New Track Group(s) From Scene...",
        "New Track Group From &ROI File...", "New Track Group From &Sphere", "New Track Group From &Disk",
        "-", "Show All", "Hide All", "Save All", "-", "Delete &All", "-", "Show All Annotations",
        "Hide All Annotations"}},
      {"ROIs",
       tree->ROIsRow(),
       {"&New ROI From Nifti/Analyze Image...", "&New ROI(s) From Scene...", "New &Sphere", "New &Disk",
        "New &Hand-draw", "-", "Show All", "Hide All", "-", "Delete All", "-", "Show All Annotations",
        "Hide All Annotations"}},
      {"segmentations",
       tree->SegmentationsRow(),
       {"Load &Segmentation...", "-", "Show All", "Hide All", "-", "Delete &All"}},
      {"grid group", RowOf(tree->GridGroupsRow(), gg), hint},
      {"grid groups", tree->GridGroupsRow(), hint},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.row);
    ASSERT_NE(c.item, nullptr);
    std::unique_ptr<QMenu> menu = MenuOf(c.item);
    EXPECT_EQ(EntryTexts(menu.get()), c.entries);
    // The view's and the main window's entries are their own objects, borrowed; the tree makes only its few.
    for (QAction* a : menu->actions())
    {
      if (a->isSeparator())
        continue;
      const bool own = kOwnEntries.contains(a->text());
      // The action of a submenu belongs to that submenu, so for an entry with a submenu the
      // submenu's parent tells who made it.
      QObject* owner = a->menu() ? a->menu()->parent() : a->parent();
      // Ownership decides what dies with the menu. An entry made for this showing must belong to
      // the menu, and a borrowed one must not, or it would be deleted along with it and be missing
      // from the next menu.
      EXPECT_EQ(owner == menu.get(), own) << a->text().toStdString();
      if (!own)
      {
        EXPECT_TRUE(owner == view || owner == window || owner == tree) << a->text().toStdString();
      }
    }
  }
  // The temporary menu lives to the end of the statement. The entry must be the main window's own
  // action, not a copy with the same text.
  EXPECT_EQ(Entry(MenuOf(tree->SegmentationsRow()).get(), "Load &Segmentation..."),
            window->GetLoadSegmentationAction());
  // The point lies two pixels above the bottom of the viewport, below the rows, so the menu is
  // that of empty space.
  std::unique_ptr<QMenu> empty = tree->CreateContextMenu(QPoint(), QPoint(5, tree->viewport()->height() - 2));
  EXPECT_EQ(EntryTexts(empty.get()), hint);
}

TEST_F(OverviewTree, BorrowedEntriesActOnTheRowsObject)
{
  ASSERT_TRUE(Load());
  TrackGroup* first = view->GetTrackGroups()[0];
  TrackGroup* second = AddGroup("second");
  ROI* roi = AddROI("seed", ROITypeSphere);
  view->ToggleROIFilter(second, roi);
  Segmentation* seg = LoadSegmentation();
  ASSERT_NE(seg, nullptr);
  ASSERT_TRUE(Drain());

  // "Hide" on a row hides that row's object, though another one was current before the menu.
  view->SetCurrentTrackGroup(second);
  // The entry is the view's shared one and not made for this row, so it hits the right group only
  // because building the menu has made that group current.
  Entry(MenuOf(GroupRow(first)).get(), "Hide")->trigger();
  EXPECT_FALSE(first->IsVisible());
  EXPECT_TRUE(second->IsVisible());
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Entry(MenuOf(GroupRow(first)).get(), "Hide"), nullptr) << "a hidden group offers Show";

  view->SetCurrentTrackGroup(first);
  Entry(MenuOf(RowOf(GroupRow(second), roi)).get(), "Hide")->trigger();
  EXPECT_FALSE(roi->IsVisible());
  // The ROI was hidden through its filter row, and its own row offers "Show" without a Drain in
  // between.
  Entry(MenuOf(RowOf(tree->ROIsRow(), roi)).get(), "Show")->trigger();
  EXPECT_TRUE(roi->IsVisible());

  Entry(MenuOf(RowOf(tree->SegmentationsRow(), seg)).get(), "Hide")->trigger();
  EXPECT_FALSE(seg->IsVisible());

  // The shared surface entry shows the row's group, whatever it showed before.
  view->ToggleTrackGroupFilter(second, first);
  for (bool shown : {true, false})
  {
    SCOPED_TRACE(shown ? "surface shown" : "surface hidden");
    second->m_actorFrame->SetVisibility(shown);
    // The entry is first set to the opposite of the surface's real state, so the check passes only
    // if building the menu brings the check mark into line with the row's group.
    view->m_actShowTrackFrame->setChecked(!shown);
    std::unique_ptr<QMenu> menu = MenuOf(GroupRow(second));
    EXPECT_EQ(Entry(menu.get(), "Show Surface"), view->m_actShowTrackFrame);
    EXPECT_EQ(view->m_actShowTrackFrame->isChecked(), shown);
  }
}

TEST_F(OverviewTree, AnROIRowOffersDeleteOnlyWhileFreeAndLinksToOtherSpheresAndDisks)
{
  ASSERT_TRUE(Load());
  TrackGroup* tg = view->GetTrackGroups()[0];
  ROI* ball = AddROI("ball", ROITypeSphere);
  AddROI("hand", ROITypeHandDraw);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Entry(MenuOf(RowOf(tree->ROIsRow(), ball)).get(), "Link ROI"), nullptr)
      << "no other sphere or disk to link with";
  EXPECT_NE(Entry(MenuOf(RowOf(tree->ROIsRow(), ball)).get(), "&Delete"), nullptr);
  // The same call adds the filter here and takes it away again below, and "&Delete" goes and comes
  // back with it, without waiting for the queue.
  view->ToggleROIFilter(tg, ball);
  EXPECT_EQ(Entry(MenuOf(RowOf(tree->ROIsRow(), ball)).get(), "&Delete"), nullptr)
      << "a group filters with it";
  view->ToggleROIFilter(tg, ball);
  EXPECT_NE(Entry(MenuOf(RowOf(tree->ROIsRow(), ball)).get(), "&Delete"), nullptr);

  ROI* disk = AddROI("disk", ROITypeDisk);
  ROI* other = AddROI("other", ROITypeSphere);
  ASSERT_TRUE(Drain());
  QSignalSpy current(view, qOverload<ROI*>(&TrackView::CurrentROIChanged));
  {
    std::unique_ptr<QMenu> menu = MenuOf(RowOf(tree->ROIsRow(), ball));
    EXPECT_EQ(view->GetCurrentROI(), ball);
    QMenu* link = Entry(menu.get(), "Link ROI")->menu();
    ASSERT_NE(link, nullptr);
    // The ROI itself and the hand-drawn one are left out: links are offered only to other spheres
    // and disks.
    EXPECT_EQ(EntryTexts(link), (QStringList{"disk", "other"}));
    // Checking the entry is what makes the link. It is kept on both ROIs, so each must list the
    // other.
    Entry(link, "disk")->setChecked(true);
    EXPECT_TRUE(ball->m_listLinkedROIs.contains(disk));
    EXPECT_TRUE(disk->m_listLinkedROIs.contains(ball));
  }
  {
    // Opened again it shows the link; building it changes none.
    std::unique_ptr<QMenu> menu = MenuOf(RowOf(tree->ROIsRow(), ball));
    QMenu* link = Entry(menu.get(), "Link ROI")->menu();
    EXPECT_TRUE(Entry(link, "disk")->isChecked());
    EXPECT_FALSE(Entry(link, "other")->isChecked());
    EXPECT_EQ(ball->m_listLinkedROIs.size(), 1);
    Entry(link, "disk")->setChecked(false);
    EXPECT_TRUE(ball->m_listLinkedROIs.isEmpty());
  }
  EXPECT_EQ(other->m_listLinkedROIs.size(), 0);
}

TEST_F(OverviewTree, GroupRowEntriesOfItsOwnToggleAndAddFilters)
{
  ASSERT_TRUE(Load());
  ROI* used = AddSphere("used");
  ROI* hidden = AddSphere("hidden");
  view->ShowROI(hidden, false, false);
  TrackGroup* tg = AddGroup("group");
  TrackGroup* other = AddGroup("other");
  view->ToggleROIFilter(tg, used);
  ASSERT_TRUE(Drain());

  // The spies are in place before the menu is built, so that setting the initial check marks
  // cannot add or remove a filter unnoticed.
  QSignalSpy added(view, &TrackView::ROIFilterAdded);
  QSignalSpy removed(view, &TrackView::ROIFilterRemoved);
  {
    std::unique_ptr<QMenu> menu = MenuOf(GroupRow(tg));
    EXPECT_EQ(view->GetCurrentTrackGroup(), tg) << "the menu's group is made current first";
    QMenu* toggle = Entry(menu.get(), "Toggle Existing ROI")->menu();
    ASSERT_NE(toggle, nullptr);
    // Hidden ROIs are listed too: a group can take a filter that is not shown.
    EXPECT_EQ(EntryTexts(toggle), (QStringList{"used", "hidden"}));
    EXPECT_TRUE(Entry(toggle, "used")->isChecked());
    EXPECT_FALSE(Entry(toggle, "hidden")->isChecked());
    EXPECT_EQ(added.count() + removed.count(), 0) << "building the menu toggles nothing";

    Entry(toggle, "hidden")->setChecked(true);
    EXPECT_TRUE(tg->HasROI(hidden));
    // The group has its filter at once, but the tree needs the Drain before the child row can be
    // expected.
    ASSERT_TRUE(Drain());
    TreeWidgetItem* child = RowOf(GroupRow(tg), hidden);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(IsGray(child)) << "a hidden ROI's child is greyed";
  }
  {
    const int before = view->GetROIs().size();
    std::unique_ptr<QMenu> menu = MenuOf(GroupRow(other));
    Entry(menu.get(), "Add New ROI Disk")->trigger();
    ASSERT_EQ(view->GetROIs().size(), before + 1);
    EXPECT_EQ(view->GetROIs().last()->GetType(), ROITypeDisk);
    EXPECT_TRUE(other->HasROI(view->GetROIs().last()));
    // The same menu is used a second time: its entries still act on its group after the first one
    // has added a disk.
    Entry(menu.get(), "Add New ROI Sphere")->trigger();
    EXPECT_EQ(view->GetROIs().last()->GetType(), ROITypeSphere);
    EXPECT_TRUE(other->HasROI(view->GetROIs().last()));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(GroupRow(other)->childCount(), 2);
  }
  {
    // Another ROI is made current first, so that the next check proves that building the menu
    // switches to the row's ROI.
    view->SetCurrentROI(hidden);
    std::unique_ptr<QMenu> menu = MenuOf(RowOf(GroupRow(tg), used));
    EXPECT_EQ(view->GetCurrentROI(), used);
    Entry(menu.get(), "Remove")->trigger();
    EXPECT_FALSE(tg->HasROI(used));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(RowOf(GroupRow(tg), used), nullptr);
  }

  // An action kept past its group's deletion does nothing.
  std::unique_ptr<QMenu> menu = MenuOf(GroupRow(other));
  QAction* sphere = Entry(menu.get(), "Add New ROI Sphere");
  view->DeleteTrackGroup(other);
  // Counted after the deletion, so that only the trigger below could change the number.
  const int rois = view->GetROIs().size();
  sphere->trigger();
  EXPECT_EQ(view->GetROIs().size(), rois);
}

TEST_F(OverviewTree, ARightClickRunsTheMenuAndReleasesItsOwnEntriesWhenItCloses)
{
  ASSERT_TRUE(Load());
  TrackGroup* tg = view->GetTrackGroups()[0];
  // At least one ROI is needed, or the menu would have no "Toggle Existing ROI" entry for the
  // timer's handler to look into.
  AddSphere("seed");
  ASSERT_TRUE(Drain());

  bool opened = false;
  // A QPointer turns null when its object is deleted, which is how the end of the menu and of its
  // entries is seen below without touching freed memory.
  QPointer<QMenu> shown;
  QPointer<QAction> sphere;
  QPointer<QMenu> toggle;
  QTimer closer;
  // A right click does not return until the menu closes, so the menu has to be handled from within
  // its own event loop. A zero interval makes the timer fire each time that loop has nothing else
  // to do.
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout,
                   [&]
                   {
                     auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                     // The timer may fire before the menu is up, and again after it was dealt
                     // with; both are passed over.
                     if (!menu || opened)
                       return;
                     opened = true;
                     shown = menu;
                     sphere = Entry(menu, "Add New ROI Sphere");
                     toggle = Entry(menu, "Toggle Existing ROI")->menu();
                     // The entry is triggered while the menu is open, and closing the menu then
                     // lets sendEvent below return.
                     sphere->trigger();
                     menu->close();
                   });
  closer.start();
  QTreeWidgetItem* row = GroupRow(tg);
  tree->scrollToItem(row);
  const QPoint pos = tree->visualItemRect(row).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
  // The event goes to the viewport, where a real right click would arrive, with the position given
  // in both viewport and screen coordinates.
  QApplication::sendEvent(tree->viewport(), &event);
  closer.stop();

  ASSERT_TRUE(opened);
  EXPECT_TRUE(shown.isNull()) << "the menu is released when it closes";
  EXPECT_TRUE(sphere.isNull());
  EXPECT_TRUE(toggle.isNull());
  // The one filter is the sphere added from the menu; "seed" is no group's.
  EXPECT_EQ(tg->GetROIs().size(), 1) << "the chosen entry reached the tree";
  EXPECT_EQ(view->m_actHideTrackGroup->parent(), view) << "borrowed entries stay with the view";
}

TEST_F(OverviewTree, GroupRowsFollowNameVisibilityAndDeletion)
{
  ASSERT_TRUE(Load());
  TrackGroup* a = AddGroup("a");
  AddGroup("b");
  ASSERT_TRUE(Drain());
  view->SetTrackGroupName("renamed", a);
  view->ShowTrackGroup(a, false, false);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(GroupRow(a)->text(0), "renamed");
  EXPECT_TRUE(IsGray(GroupRow(a)));
  // Of the three groups, the loaded one and "b" are shown and "a" is hidden. Deleting the loaded
  // one below leaves 1 shown and 1 hidden.
  EXPECT_EQ(tree->TrackGroupsRow()->text(0), "Track Groups (2 shown, 1 hidden)");

  TrackGroup* shown = view->GetTrackGroups()[0];
  view->DeleteTrackGroup(shown);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(GroupRow(shown), nullptr);
  EXPECT_EQ(tree->TrackGroupsRow()->text(0), "Track Groups (1 shown, 1 hidden)");

  view->DeleteAllTrackGroups();
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->TrackGroupsRow()->childCount(), 0);
  EXPECT_EQ(tree->TrackGroupsRow()->text(0), "Track Groups (0 shown, 0 hidden)");
}

TEST_F(OverviewTree, SegmentationRowsFollowLoadVisibilityAndDeletion)
{
  ASSERT_TRUE(Load());
  VolumeFixtureSpec spec;
  spec.datatype = DT_INT16;
  spec.dims = {10, 10, 10};
  std::vector<double> labels(1000, 0);
  labels[555] = 3;
  const std::string file = WriteVolumeFixture(dir.File("labels"), VolumeForm::Nii, spec, labels);
  ASSERT_TRUE(view->LoadSegmentation(file.c_str()));
  // The same file is loaded twice on purpose: each load makes a segmentation of its own, with its
  // own row.
  ASSERT_TRUE(view->LoadSegmentation(file.c_str()));
  ASSERT_TRUE(Drain());
  ASSERT_EQ(view->GetSegmentations().size(), 2);
  Segmentation* first = view->GetSegmentations()[0];
  Segmentation* second = view->GetSegmentations()[1];
  EXPECT_EQ(tree->SegmentationsRow()->childCount(), 2);
  EXPECT_EQ(tree->SegmentationsRow()->text(0), "Segmentations (2 shown, 0 hidden)");

  // The name and visibility are set on the segmentation itself and not through the view, and the
  // tree must still hear of both.
  first->SetName("renamed");
  first->SetVisibility(0);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(RowOf(tree->SegmentationsRow(), first)->text(0), "renamed");
  EXPECT_TRUE(IsGray(RowOf(tree->SegmentationsRow(), first)));
  EXPECT_EQ(tree->SegmentationsRow()->text(0), "Segmentations (1 shown, 1 hidden)");

  view->DeleteSegmentation(second);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->SegmentationsRow()->childCount(), 1);
  // What is left is the renamed segmentation, which was hidden above.
  EXPECT_EQ(tree->SegmentationsRow()->text(0), "Segmentations (0 shown, 1 hidden)");

  QSignalSpy triggered(tree, &OverviewTreeWidget::SegmentationTriggered);
  QTreeWidgetItem* row = RowOf(tree->SegmentationsRow(), first);
  tree->setCurrentItem(row);
  emit tree->itemClicked(row, 0);
  EXPECT_EQ(view->GetCurrentSegmentation(), first);
  EXPECT_EQ(triggered.count(), 1);
}

TEST_F(OverviewTree, GridGroupRowsFollowTheViewsGridGroups)
{
  ASSERT_TRUE(Load());
  EXPECT_TRUE(tree->GridGroupsRow()->isHidden());
  ROI* roi = AddSphere("seed");
  GridGroup* gg = view->InitializeNewGridGroup();
  ASSERT_NE(gg, nullptr);
  // The filter is set before the group is added, so the group's row has to arrive with its child
  // already in place.
  gg->ToggleROIFilter(roi);
  view->AddGridGroup(gg);
  GridGroup* second = view->InitializeNewGridGroup();
  view->AddGridGroup(second);
  ASSERT_TRUE(Drain());

  TreeWidgetItem* category = tree->GridGroupsRow();
  EXPECT_FALSE(category->isHidden());
  EXPECT_EQ(category->text(0), "Grid Groups (2 shown, 0 hidden)");
  EXPECT_EQ(Texts(category), (QStringList{"Grid 1", "Grid 2"}));
  TreeWidgetItem* row = RowOf(category, gg);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->userDataType(0), TreeItemDataTypeGridGroup);
  EXPECT_EQ(Texts(row), QStringList{"seed"});
  EXPECT_TRUE(row->isExpanded());
  EXPECT_EQ(EntryTexts(MenuOf(row).get()), QStringList{"Show Editable Hint"});

  // The group's own signals refresh its row and the counts at once.
  gg->Show(false);
  // There is no Drain after the group's own changes: these rows and counts are current as soon as
  // the call returns. The ROI's new name further down does get one.
  EXPECT_TRUE(IsGray(row));
  EXPECT_EQ(category->text(0), "Grid Groups (1 shown, 1 hidden)");
  gg->SetName("Bundles");
  EXPECT_EQ(row->text(0), "Bundles");
  // The first toggle takes the ROI out of the group and the second puts it back, and the child row
  // follows each time.
  gg->ToggleROIFilter(roi);
  EXPECT_EQ(row->childCount(), 0);
  gg->ToggleROIFilter(roi);
  ASSERT_EQ(row->childCount(), 1);
  roi->SetName("seed 2");
  ASSERT_TRUE(Drain());
  EXPECT_EQ(row->child(0)->text(0), "seed 2");

  // A click makes the group current and triggers it.
  QSignalSpy triggered(view, &TrackView::GridGroupTriggered);
  // The other group is made current so that the click has something to change.
  view->SetCurrentGridGroup(second);
  tree->clearSelection();
  RowOf(category, gg)->setSelected(true);
  emit tree->itemClicked(RowOf(category, gg), 0);
  EXPECT_EQ(view->GetCurrentGridGroup(), gg);
  ASSERT_EQ(triggered.size(), 1);
  EXPECT_EQ(triggered[0][0].value<GridGroup*>(), gg);

  // Deleting the groups removes their rows; the category stays shown.
  view->DeleteAllGridGroups();
  ASSERT_TRUE(Drain());
  EXPECT_EQ(category->childCount(), 0);
  // An emptied grid category stays listed with zero counts; it is hidden only until the first grid
  // group comes.
  EXPECT_FALSE(category->isHidden());
  EXPECT_EQ(category->text(0), "Grid Groups (0 shown, 0 hidden)");
}
