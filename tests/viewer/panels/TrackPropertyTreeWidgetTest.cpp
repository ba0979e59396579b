/*
 * Tests the track property tree from both sides by emitting the rows' own signals and calling the
 * view's setters, with no real mouse input. An edit must reach the current TrackGroup through the
 * view, and a change in the view must come back as row text, hidden rows or editor options. The
 * tests share the fixture's window, view, tree, holder and prompt, and each but the first starts
 * by loading tracks. Some updates land at once and others are queued, so Drain() comes before the
 * checks that depend on a queued one. Tests near the end delete filters, ROIs and groups while
 * rows, menus or queued updates still name them.
 */
#include "TrackPanelTestSupport.h"

#include "AddressReuse.h"
#include "LookUpTable.h"
#include "PropertyPanel.h"
#include "ROI.h"
#include "TrackFilter.h"

#include <QAction>
#include <QSignalSpy>

#include <vtkDataSet.h>
#include <vtkFollower.h>
#include <vtkMapper.h>

#include <functional>

namespace
{
// Collects column 0 in tree order. With shownOnly false the hidden rows are kept, so a position in
// the list equals the top-level index, and a caller can cut out a block of rows by number.
QStringList TopLevelTexts(QTreeWidget* tree, bool shownOnly)
{
  QStringList texts;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (!shownOnly || !tree->topLevelItem(i)->isHidden())
      texts << tree->topLevelItem(i)->text(0);
  return texts;
}
} // namespace

// No tracks are loaded here, so there are no property rows between "Annotation" and "File IDs".
// The test then changes the expand state and the hint, replaces the tree with a new one and checks
// what was carried over.
TEST_F(TrackPanelTest, RowsAndExpandKeysSurviveARestart)
{
  EXPECT_EQ(tree->headerItem()->text(0), "Property");
  EXPECT_EQ(tree->headerItem()->text(1), "Value");
  EXPECT_EQ(tree->GetTrackWindow(), view);
  // The list is compared with hidden rows included and in order, so a row added, moved or renamed
  // at the top level breaks this check even when the user would not see it.
  EXPECT_EQ(TopLevelTexts(tree, false),
            (QStringList{"Name", "Visibility", "Annotation", "File IDs", "Length Threshold", "Weight",
                         "ROI Filters", "Cutters", "TrackGroup Filters", "Slice Filters", "Skip", "Render",
                         "Color Code", "Saturation", "Opacity", "Stats"}));
  EXPECT_TRUE(tree->FileIdsRow()->isHidden());
  EXPECT_TRUE(tree->TrackGroupFiltersRow()->isHidden());
  EXPECT_FALSE(tree->CuttersRow()->isHidden());
  EXPECT_TRUE(tree->IsEditorHintVisible());
  // "Scheme" and "Weighting Factor" each occur twice because different colour codes have their own
  // rows. A search by label would be ambiguous, so the tests reach these rows through accessors
  // such as DiskWeightingRow() and DistanceFactorRow().
  EXPECT_EQ(
      Texts(tree->ColorCodeRow()),
      (QStringList{"Scheme", "XYZ ->", "Color", "Scalar", "Spectrum", "Threshold", "Weighting Factor",
                   "Weighting Factor", "Scheme", "Invert Color", "Alogrithm", "Point", "Vector", "Axis"}));
  EXPECT_EQ(Texts(tree->StatsRow()),
            (QStringList{"Track Count", "Voxel Count", "Volume", "Mean Value", "More Stats"}));
  EXPECT_EQ(Texts(tree->LengthRow()), (QStringList{"Low", "High", "Ignore Long Segment"}));
  EXPECT_EQ(tree->LengthRow()->child(2)->text(1), "Off");
  EXPECT_EQ(tree->RenderRow()->text(1), "Line");
  EXPECT_EQ(tree->SkipRow()->editorType(0), EditorTypeCheckBox);
  EXPECT_EQ(tree->SkipRow()->editorData(1).value("Suffix").toString(), "%");
  // The button opens the statistics window, once per press.
  EXPECT_EQ(tree->MoreStatsRow()->text(1), "View...");
  EXPECT_EQ(tree->MoreStatsRow()->editorType(1), EditorTypePushButton);
  EXPECT_TRUE(tree->MoreStatsRow()->isEnabled(1));
  // Emptied first, so that the single dialog counted below can only come from this one press.
  prompt.asked.clear();
  emit tree->MoreStatsRow()->buttonReleased();
  ASSERT_EQ(prompt.Of("dialog").size(), 1);
  EXPECT_EQ(prompt.Of("dialog")[0].title, "Statistics");

  // All of these must start collapsed. Otherwise a row found expanded after the restart would not
  // prove that its state had been saved.
  std::vector<TreeWidgetItem*> keyed = {
      tree->RenderRow(),       tree->ColorCodeRow(),  tree->ScalarThresholdRow(),
      tree->StatsRow(),        tree->LengthRow(),     tree->WeightRow(),
      tree->SliceFiltersRow(), tree->ROIFiltersRow(), tree->TrackGroupFiltersRow(),
      tree->MeanValueRow(),    tree->CuttersRow(),    tree->FileIdsRow()};
  for (TreeWidgetItem* row : keyed)
    EXPECT_FALSE(row->isExpanded()) << row->text(0).toStdString();

  // Expanded ones come back expanded at the next start, "Length Threshold" among them.
  tree->ColorCodeRow()->setExpanded(true);
  tree->StatsRow()->setExpanded(true);
  tree->LengthRow()->setExpanded(true);
  tree->ShowEditorHint(false);
  // The old tree is gone before the new one is built, so the state has to be stored by the end of
  // its destructor and read back while the new one is constructed. The fixture's pointer is
  // replaced because the checks below go through it. "Render" and "Weight", which were not
  // expanded, must come back collapsed.
  delete tree;
  tree = new TrackPropertyTreeWidget(holder);
  EXPECT_TRUE(tree->ColorCodeRow()->isExpanded());
  EXPECT_TRUE(tree->StatsRow()->isExpanded());
  EXPECT_TRUE(tree->LengthRow()->isExpanded());
  EXPECT_FALSE(tree->RenderRow()->isExpanded());
  EXPECT_FALSE(tree->WeightRow()->isExpanded());
  EXPECT_FALSE(tree->IsEditorHintVisible());
}

TEST_F(TrackPanelTest, AFileOpenedShowsTheFirstGroupWithItsPropertyRows)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  EXPECT_EQ(tree->GetCurrentTrackGroup(), tg);
  EXPECT_EQ(tree->NameRow()->text(1), "Track 1");
  EXPECT_EQ(tree->VisibilityRow()->text(1), "On");
  // Three property rows named from the header after "Annotation", then the five hidden local rows.
  QStringList top = TopLevelTexts(tree, false);
  // "Name", "Visibility" and "Annotation" take indices 0 to 2, so the three property rows are at 3
  // to 5 and the first local row is at 6.
  EXPECT_EQ(top.mid(3, 3), (QStringList{"property0", "property1", "property2"}));
  ASSERT_EQ(tree->PropertyRows().size(), 3);
  ASSERT_EQ(tree->LocalPropertyRows().size(), 5);
  EXPECT_EQ(tree->indexOfTopLevelItem(tree->LocalPropertyRows()[0]), 6);
  for (TreeWidgetItem* row : tree->LocalPropertyRows())
    EXPECT_TRUE(row->isHidden());
  // Child 0 is "Low". Its editor spans the range of property1, 0 to 40, and the step of 0.4 is a
  // hundredth of that span.
  const QVariantMap options = Child(tree->PropertyRows()[1], 0)->editorData(1);
  EXPECT_EQ(options.value("Range").toList(), (QVariantList{0.0, 40.0}));
  EXPECT_DOUBLE_EQ(options.value("SingleStep").toDouble(), 0.4);
  // The view gives each new group a filter per property over its range.
  EXPECT_EQ(tree->PropertyRows()[1]->text(1), "[0, 40]");
  EXPECT_EQ(tree->StatsRow()->child(0)->text(1), "5");
  EXPECT_TRUE(tree->FileIdsRow()->isHidden()) << "one track file";
  EXPECT_EQ(Texts(tree->SliceFiltersRow()), (QStringList{"X", "Y", "Z"}));
  EXPECT_EQ(Texts(tree->MeanValueRow()),
            (QStringList{"Length", "property0", "property1", "property2", "scalar0"}));

  // A later file with one property hides the other two rows and keeps them.
  TrackDoc* doc = window->GetDocument();
  // Only the count in the header changes, and InitializePropertyItems() is called by hand to react
  // to it. Rows are reused rather than deleted, so PropertyRows() still has 3 entries and a caller
  // must look at isHidden() to know which ones are in use.
  doc->m_header.number_of_properties = 1;
  tree->InitializePropertyItems();
  EXPECT_EQ(tree->PropertyRows().size(), 3);
  EXPECT_FALSE(tree->PropertyRows()[0]->isHidden());
  EXPECT_TRUE(tree->PropertyRows()[1]->isHidden());
  EXPECT_TRUE(tree->PropertyRows()[2]->isHidden());
  EXPECT_EQ(tree->LocalPropertyRows().size(), 5);
  // Put back because the loaded tracks still carry three properties each.
  doc->m_header.number_of_properties = 3;
}

// Each editable row: an edit calls the view's setter once for the current group; the view's answer
// rewrites the row without a second call.
TEST_F(TrackPanelTest, EveryEditReachesTheViewOnceAndItsAnswerRewritesTheRow)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  // Millimetres make the "Length Low" case read "2 mm", and tube mode makes the radius edit land
  // in m_dRadius. The drain clears the updates that these two calls queue, before the first case
  // starts.
  view->SetLengthUnit(TrackView::LengthUnitMillimeter);
  view->SetTrackGroupShadingMode(ShadingModeTube);
  ASSERT_TRUE(Drain());
  // One editable row with the signal that reports its change. The loop runs the edit, drains the
  // queue and then compares the group, the number of signals and the cell text.
  struct Case
  {
    const char* name;
    // A function rather than a pointer, so the row is looked up when its case runs and not when
    // the table is built.
    std::function<TreeWidgetItem*()> row;
    // Text made by SIGNAL(), which QSignalSpy matches at run time. A signature that differs from
    // the view's declaration still compiles, but the spy then records nothing and the count check
    // fails.
    const char* signal;
    // Emits the signal that the row's editor would send, so no editor has to be open.
    std::function<void(TreeWidgetItem*)> edit;
    // Reads the value back from the group itself, independently of what the row shows.
    std::function<bool()> applied;
    // The expected text of column 1. An empty string means that the text is not compared.
    QString text;
  };
  using Item = TreeWidgetItem;
  // The cases run in this order on one group and keep their effects. "Radius" has to come before
  // "Render": the latter switches to "Shaded Line", where the radius row stands for
  // m_dShadedLineRadius, so a radius edit would no longer show in m_dRadius.
  const std::vector<Case> cases = {
      {"Opacity", [&] { return tree->OpacityRow(); }, SIGNAL(TrackGroupOpacityChanged(TrackGroup*, double)),
       [](Item* r) { emit r->valueChanged(0.4); }, [&] { return tg->GetOpacity() == 0.4; }, "0.4"},
      {"Saturation", [&] { return tree->SaturationRow(); },
       SIGNAL(TrackGroupBrightnessChanged(TrackGroup*, double)), [](Item* r) { emit r->valueChanged(0.3); },
       [&] { return tg->GetBrightness() == 0.3; }, "0.3"},
      {"Radius", [&] { return tree->RadiusRow(); }, SIGNAL(TrackGroupRadiusChanged(TrackGroup*, double)),
       [](Item* r) { emit r->valueChanged(0.5); }, [&] { return tg->m_dRadius == 0.5; }, "0.5"},
      {"Number Of Sides", [&] { return tree->NumberOfSidesRow(); },
       SIGNAL(TrackGroupNumberOfSidesChanged(TrackGroup*, int)), [](Item* r) { emit r->valueChanged(5); },
       [&] { return tg->GetNumberOfSides() == 5; }, "5"},
      {"Render", [&] { return tree->RenderRow(); }, SIGNAL(TrackGroupShadingModeChanged(TrackGroup*, int)),
       [](Item* r) { emit r->selectionChanged(2); }, [&] { return tg->GetShadingMode() == 2; },
       "Shaded Line"},
      {"Visibility", [&] { return tree->VisibilityRow(); },
       SIGNAL(TrackGroupVisibilityChanged(TrackGroup*, int)), [](Item* r) { emit r->selectionChanged(0); },
       [&] { return !tg->IsVisible(); }, "Off"},
      {"Color", [&] { return tree->SolidColorRow(); },
       SIGNAL(TrackGroupSolidColorChanged(TrackGroup*, QColor)),
       [](Item* r) { emit r->colorChanged(QColor(0, 0, 255)); },
       [&]
       {
         // The group keeps its colour as fractions, so a blue of 255 reads back as 1 and a red of
         // 0 as 0.
         float rgb[3];
         tg->GetSolidColor(rgb);
         return rgb[2] == 1 && rgb[0] == 0;
       },
       ""},
      {"Skip", [&] { return tree->SkipRow(); }, SIGNAL(SkipChanged(TrackGroup*, double)),
       [](Item* r) { emit r->valueChanged(50.0); }, [&] { return tg->GetSkip() == 50; }, "50%"},
      {"Length Low", [&] { return Child(tree->LengthRow(), 0); },
       SIGNAL(TrackGroupLengthThresholdChanged(TrackGroup*, double, double)),
       [](Item* r) { emit r->valueChanged(2.0); },
       [&]
       {
         double pair[2];
         tg->GetLengthThreshold(pair);
         return pair[0] == 2;
       },
       "2 mm"},
      {"property1 High", [&] { return Child(tree->PropertyRows()[1], 1); },
       SIGNAL(TrackGroupPropertyThresholdChanged(TrackGroup*, double, double, int)),
       [](Item* r) { emit r->valueChanged(25.0); },
       [&]
       {
         // Both ends are checked because the edit of "High" has to pass on the other end
         // unchanged: [0, 40] becomes [0, 25].
         double pair[2];
         return tg->GetPropertyThreshold(1, pair) && pair[0] == 0 && pair[1] == 25;
       },
       "25"},
      {"Point X", [&] { return Child(tree->HelixCenterRow(), 0); },
       SIGNAL(TrackGroupHelixCenterChanged(TrackGroup*)), [](Item* r) { emit r->valueChanged(3.5); },
       [&]
       {
         double c[3];
         tg->GetHelixCenter(c);
         return c[0] == 3.5;
       },
       "3.5"},
      {"Vector Y", [&] { return Child(tree->HelixVectorRow(), 1); },
       SIGNAL(TrackGroupHelixVectorChanged(TrackGroup*)), [](Item* r) { emit r->valueChanged(0.5); },
       [&]
       {
         double v[3];
         tg->GetHelixVector(v);
         return v[1] == 0.5;
       },
       "0.5"},
      {"Axis", [&] { return tree->HelixAxisRow(); }, SIGNAL(TrackGroupHelixAxisShown(TrackGroup*, int)),
       [](Item* r) { emit r->selectionChanged(1); }, [&] { return tg->GetHelixAxisVisibility() != 0; }, "On"},
      {"Distance Weighting Factor", [&] { return tree->DistanceFactorRow(); },
       SIGNAL(TrackGroupColorDistanceFactorChanged(TrackGroup*, double)),
       [](Item* r) { emit r->valueChanged(1.25); }, [&] { return tg->m_dColorDistanceFactor == 1.25; },
       "1.25"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Created before the edit and counted only after the drain, so a second setter call caused by
    // the rewritten row would be counted too, even if it came from a queued update.
    QSignalSpy spy(view, c.signal);
    TreeWidgetItem* row = c.row();
    ASSERT_NE(row, nullptr);
    c.edit(row);
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(c.applied());
    EXPECT_EQ(spy.count(), 1) << "one setter call, no echo";
    // Stops the test when nothing was recorded, since first() must not be called on an empty spy.
    ASSERT_GE(spy.count(), 1);
    EXPECT_EQ(spy.first().at(0).value<TrackGroup*>(), tg);
    if (!c.text.isEmpty())
    {
      EXPECT_EQ(row->text(1), c.text);
    }
  }
  // The direction scheme belongs to the whole view; the annotation row has no view signal.
  emit tree->DirectionSchemeRow()->selectionChanged(2);
  EXPECT_EQ(view->GetLookUpTable()->m_nDirectionScheme, 2);
  EXPECT_EQ(tree->DirectionSchemeRow()->text(1), "Every Segment");
  emit tree->AnnotationRow()->selectionChanged(1);
  EXPECT_TRUE(tg->GetAnnotationActor()->GetVisibility());
  emit tree->HelixAlgorithmRow()->selectionChanged(1);
  EXPECT_EQ(tg->m_nHelixAlgorithm, 1);
  // The "Color" case skips the text comparison, so its cell is checked here through the stored
  // value, a "#rrggbb" string.
  EXPECT_EQ(tree->SolidColorRow()->data(1, TreeItemRoleValue).toString(), "#0000ff");
  EXPECT_EQ(tree->PropertyRows()[1]->text(1), "[0, 25]");
}

// Calls the tree's update slots directly for a group that is not shown and for null, and expects
// the rows to stay as they were. After that it separates the updates that land at once from those
// that wait for the queue.
TEST_F(TrackPanelTest, AnotherOrNoGroupChangesNoRowAndQueuedUpdatesLandAfterTheHandler)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* shown = Current();
  // Made but never added to the view, so the test owns this group and deletes it itself below.
  TrackGroup* other = view->InitializeNewTrackGroup();
  const QString opacity = tree->OpacityRow()->text(1);
  // The cast gives both entries of the braced list the same type. With a bare nullptr the type of
  // the list could not be deduced.
  for (TrackGroup* tg : {other, static_cast<TrackGroup*>(nullptr)})
  {
    tree->UpdateOpacity(tg, 0.123);
    tree->UpdateName(tg, "elsewhere");
    tree->UpdateVisibility(tg, 0);
    tree->UpdateShadingMode(tg, 1);
    tree->UpdateLengthThreshold(tg, 1, 2);
    tree->UpdateStats(tg);
  }
  EXPECT_EQ(tree->OpacityRow()->text(1), opacity);
  EXPECT_EQ(tree->NameRow()->text(1), "Track 1");
  EXPECT_EQ(tree->VisibilityRow()->text(1), "On");
  EXPECT_EQ(tree->RenderRow()->text(1), "Line");
  delete other;

  // Visibility follows at once; name and statistics after the handler returns.
  view->SetTrackGroupName("renamed", shown);
  view->SetTrackGroupVisibility(0, shown);
  EXPECT_EQ(tree->VisibilityRow()->text(1), "Off");
  // Both setters have run by now, yet only the visibility row has moved. The name follows after
  // the drain, which shows that its update is queued.
  EXPECT_EQ(tree->NameRow()->text(1), "Track 1");
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->NameRow()->text(1), "renamed");

  // Typing renames at every keystroke and leaves the typed text alone.
  tree->NameRow()->setColumn(1, "typed");
  emit tree->NameRow()->textChanged("typed");
  EXPECT_EQ(shown->GetName(), "typed");
  // The signal carries an empty text while the cell still reads "typed". If the rename were
  // written back into the row, the cell would end up empty, so the last check of this block shows
  // that the user's text is left alone.
  emit tree->NameRow()->textChanged("");
  ASSERT_TRUE(Drain());
  EXPECT_EQ(shown->GetName(), "");
  EXPECT_EQ(tree->NameRow()->text(1), "typed");

  // The skip filter removed tracks; the count follows once the queue is drained.
  view->SetSkipEnabled(true, shown);
  view->SetSkip(60, shown);
  const QString before = tree->StatsRow()->child(0)->text(1);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->StatsRow()->child(0)->text(1), QString::number(shown->m_nNumberOfShownTracks));
  // Skip enabled or disabled shows in both columns. While it is enabled the value is not grey;
  // once disabled, the label turns grey and the value can no longer be edited.
  EXPECT_FALSE(IsGray(tree->SkipRow(), 1));
  view->SetSkipEnabled(false, shown);
  EXPECT_TRUE(IsGray(tree->SkipRow(), 0));
  EXPECT_FALSE(tree->SkipRow()->isEnabled(1));
  (void)before;
}

TEST_F(TrackPanelTest, ShowingAGroupRewritesOnlyWhenForcedOrNew)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* first = Current();
  // A marker that no update would write. If it survives, the rewrite was skipped; if it
  // disappears, Refresh() forced one for the same group.
  tree->OpacityRow()->setText(1, "scribbled");
  tree->UpdateTrackGroup(first);
  EXPECT_EQ(tree->OpacityRow()->text(1), "scribbled") << "the same group is left alone";
  tree->Refresh();
  EXPECT_NE(tree->OpacityRow()->text(1), "scribbled");

  // An open editor is closed before the rows are rewritten.
  tree->openPersistentEditor(tree->OpacityRow(), 1);
  // Without this check the later test for a closed editor would also pass if none had ever opened.
  ASSERT_NE(tree->itemWidget(tree->OpacityRow(), 1), nullptr);
  TrackGroup* second = AddGroup("second");
  ASSERT_EQ(tree->GetCurrentTrackGroup(), second);
  EXPECT_EQ(tree->itemWidget(tree->OpacityRow(), 1), nullptr);
  EXPECT_EQ(tree->NameRow()->text(1), "second");

  // A mean-track group hides the rows of filters and files, and shows its display rows.
  view->CreateMeanTrack(first);
  ASSERT_TRUE(Drain());
  TrackGroup* mean = Current();
  ASSERT_TRUE(mean->m_bMeanTrack);
  ASSERT_EQ(tree->GetCurrentTrackGroup(), mean);
  for (TreeWidgetItem* row :
       {tree->LengthRow(), tree->WeightRow(), tree->SliceFiltersRow(), tree->SkipRow(), tree->ROIFiltersRow(),
        tree->TrackGroupFiltersRow(), tree->CuttersRow(), tree->FileIdsRow()})
    EXPECT_TRUE(row->isHidden()) << row->text(0).toStdString();
  EXPECT_FALSE(tree->RenderRow()->isHidden());
  EXPECT_FALSE(tree->StatsRow()->isHidden());
  // Going back to an ordinary group must undo the hiding done for the mean track. "File IDs" is
  // the exception, since the document still holds a single track file.
  view->SetCurrentTrackGroup(first);
  EXPECT_FALSE(tree->CuttersRow()->isHidden());
  EXPECT_FALSE(tree->SliceFiltersRow()->isHidden());
  EXPECT_TRUE(tree->FileIdsRow()->isHidden());

  // A second file: one check box per file, ticked for the files of the group.
  prompt.fileAnswers << QString::fromStdString(dir.File("more.trk"));
  ASSERT_TRUE(WriteTracks("more.trk"));
  // Takes its path from the answer queued in prompt, so that file has to be written first. Loading
  // goes on after the call returns, and the wait also looks for the second list entry because an
  // idle flag alone would not prove that the file arrived.
  window->FileAdd();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return !window->IsLoading() && window->GetDocument()->m_listTrackFiles.size() == 2; }, 30000));
  ASSERT_TRUE(Drain());
  // The IDs count from 0, so {1} means the second file only: box 0 must be clear and box 1 ticked.
  first->SetFileIDs({1});
  tree->UpdateAll();
  EXPECT_FALSE(tree->FileIdsRow()->isHidden());
  ASSERT_EQ(tree->FileIdsRow()->childCount(), 2);
  EXPECT_EQ(Texts(tree->FileIdsRow()), (QStringList{"0", "1"}));
  EXPECT_FALSE(Child(tree->FileIdsRow(), 0)->data(0, TreeItemRoleValue).toBool());
  EXPECT_TRUE(Child(tree->FileIdsRow(), 1)->data(0, TreeItemRoleValue).toBool());
  // Ticking the same box twice must not add its ID twice. The ID goes to the end of the list, so
  // {1} becomes {1, 0} and not {0, 1}.
  emit Child(tree->FileIdsRow(), 0)->toggled(true);
  emit Child(tree->FileIdsRow(), 0)->toggled(true);
  EXPECT_EQ(first->GetFileIDs(), (QList<int>{1, 0}));
  // Clearing both boxes empties the list, and the label of a file outside the group turns grey.
  emit Child(tree->FileIdsRow(), 1)->toggled(false);
  emit Child(tree->FileIdsRow(), 0)->toggled(false);
  EXPECT_TRUE(first->GetFileIDs().isEmpty());
  EXPECT_TRUE(IsGray(Child(tree->FileIdsRow(), 0)));
}

TEST_F(TrackPanelTest, ColourCodeEntriesAndChildrenFollowTheGroupAndTheDocument)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  // One flag for each colour code, with the code as index: flag 3 belongs to "Scalar", and flags 4
  // and 5 to the two disk codes, which stay off until the group has a disk filter.
  auto selectable = [&] { return tree->ColorCodeRow()->editorData(1).value("ItemSelectable").toList(); };
  auto shown = [&]
  {
    QStringList texts;
    for (int i = 0; i < tree->ColorCodeRow()->childCount(); ++i)
      if (!tree->ColorCodeRow()->child(i)->isHidden())
        texts << tree->ColorCodeRow()->child(i)->text(0);
    return texts;
  };
  // The file has a per-point scalar: "Scalar" can be chosen; no disk yet.
  EXPECT_EQ(selectable(), (QVariantList{true, true, true, true, false, false, true, true}));
  EXPECT_EQ(tree->ColorCodeRow()->text(1), "Directional");
  EXPECT_TRUE(tree->ColorCodeRow()->isExpanded());

  // The children that stay visible for each colour code. Codes 4 and 5 are left out because they
  // cannot be chosen yet; code 4 is tried at the end, once a disk filter exists.
  const std::vector<std::pair<int, QStringList>> table = {
      {0, {"Scheme"}},
      {1, {"Color"}},
      {2, {"Scheme", "Invert Color", "Alogrithm", "Point", "Vector", "Axis"}},
      {3, {"Scalar", "Spectrum", "Threshold"}},
      {6, {"Weighting Factor"}},
      {7, {"XYZ ->"}},
  };
  for (const auto& [code, children] : table)
  {
    SCOPED_TRACE(code);
    // The loop goes straight from one code to the next, so each pass also checks that the children
    // of the previous code were hidden again.
    emit tree->ColorCodeRow()->selectionChanged(code);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(tg->GetColorCode(), code);
    EXPECT_EQ(shown(), children);
    EXPECT_FALSE(tree->SaturationRow()->isHidden());
  }
  emit tree->ColorCodeRow()->selectionChanged(3);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->ScalarRow()->text(1), "scalar0");
  EXPECT_EQ(tree->ScalarRow()->editorData(1).value("ItemText").toStringList(), QStringList{"scalar0"});
  double pair[2] = {0, 0};
  view->GetLookUpTable()->GetScalarThreshold(0, pair);
  // The threshold belongs to the view's lookup table and not to the group, so the expected text is
  // built from the table's pair. Two spaces follow the comma here and in the length row, while the
  // property rows have one.
  EXPECT_EQ(tree->ScalarThresholdRow()->text(1), QString("[%1,  %2]").arg(pair[0]).arg(pair[1]));
  emit Child(tree->ScalarThresholdRow(), 1)->valueChanged(2.0);
  view->GetLookUpTable()->GetScalarThreshold(0, pair);
  EXPECT_EQ(pair[1], 2.0);
  EXPECT_EQ(Child(tree->ScalarThresholdRow(), 1)->text(1), "2");
  EXPECT_FALSE(tree->SpectrumRow()->editorData(1).isEmpty());

  // A disk ROI filter makes the disk codes selectable; "Disk" hides "Saturation".
  view->AddROIFilterDisk(tg);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(selectable().mid(4, 2), (QVariantList{true, true}));
  emit tree->ColorCodeRow()->selectionChanged(4);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tg->GetColorCode(), 4);
  EXPECT_EQ(shown(), QStringList{"Weighting Factor"});
  EXPECT_FALSE(tree->DiskWeightingRow()->isHidden());
  EXPECT_TRUE(tree->SaturationRow()->isHidden());
}

// For voxels of 1, 0.5, 2 and 3 the high end equals 3 / voxel, which gives 3, 6, 1.5 and 1. For
// 0.3 it is 9 and not 10, which fits three times the whole part of 1 / 0.3 = 3.33.
TEST_F(TrackPanelTest, DistanceFactorRangeFollowsTheSmallestVoxel)
{
  ASSERT_TRUE(LoadTracks());
  TrackDoc* doc = window->GetDocument();
  const float saved[3] = {doc->m_fVoxelSize[0], doc->m_fVoxelSize[1], doc->m_fVoxelSize[2]};
  for (const auto& [voxel, high] :
       std::vector<std::pair<float, double>>{{1, 3}, {0.5f, 6}, {0.3f, 9}, {2, 1.5}, {3, 1}})
  {
    // The other two edges are 4, so the middle one is the smallest in each case. Having it at
    // index 1 shows that the range is not simply taken from the first edge.
    doc->m_fVoxelSize[0] = 4;
    doc->m_fVoxelSize[1] = voxel;
    doc->m_fVoxelSize[2] = 4;
    tree->UpdateColorDistanceFactor(Current(), 0.25);
    const QVariantList range = tree->DistanceFactorRow()->editorData(1).value("Range").toList();
    ASSERT_EQ(range.size(), 2);
    EXPECT_NEAR(range[1].toDouble(), high, 1e-6) << voxel;
    EXPECT_EQ(tree->DistanceFactorRow()->text(1), "0.25");
  }
  std::copy(saved, saved + 3, doc->m_fVoxelSize);
}

TEST_F(TrackPanelTest, RenderModeAndLengthUnitChangeTheEditors)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  // A loaded group starts in "Line" mode, where the radius row is hidden. The other two modes show
  // it, each with its own range and its own field in the group, so switching modes swaps the value
  // in the row as well as the limits.
  EXPECT_TRUE(tree->RadiusRow()->isHidden());
  view->SetTrackGroupShadingMode(ShadingModeShadedLine, tg);
  EXPECT_FALSE(tree->RadiusRow()->isHidden());
  EXPECT_EQ(tree->RadiusRow()->editorData(1).value("Range").toList(), (QVariantList{0.001, 0.5}));
  EXPECT_EQ(tree->RadiusRow()->text(1), QString::number(tg->m_dShadedLineRadius));
  view->SetTrackGroupShadingMode(ShadingModeTube, tg);
  EXPECT_EQ(tree->RadiusRow()->editorData(1).value("Range").toList(), (QVariantList{0.01, 1.0}));
  EXPECT_EQ(tree->RadiusRow()->text(1), QString::number(tg->m_dRadius));

  // Starts from voxels so that the switch below is a real change of unit, made while the editor of
  // "Low" is open. An editor left open would keep the old suffix and limits.
  view->SetLengthUnit(TrackView::LengthUnitVoxel);
  ASSERT_TRUE(Drain());
  tree->openPersistentEditor(Child(tree->LengthRow(), 0), 1);
  view->SetLengthUnit(TrackView::LengthUnitMillimeter);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->itemWidget(Child(tree->LengthRow(), 0), 1), nullptr) << "the open editor closed";
  const QVariantMap options = Child(tree->LengthRow(), 1)->editorData(1);
  EXPECT_EQ(options.value("Suffix").toString(), " mm");
  EXPECT_DOUBLE_EQ(options.value("SingleStep").toDouble(), 1.0);
  double pair[2];
  tg->GetLengthThreshold(pair);
  // Past the longest track to the group's High, the longest + 1 that a new group starts with.
  EXPECT_DOUBLE_EQ(options.value("Range").toList().value(1).toDouble(),
                   window->GetDocument()->m_fMaxLength + 1.0);
  EXPECT_DOUBLE_EQ(pair[1], window->GetDocument()->m_fMaxLength + 1.0);
  EXPECT_EQ(tree->LengthRow()->text(1), QString("[%1 mm,  %2 mm]").arg(pair[0]).arg(pair[1]));
  EXPECT_EQ(Child(tree->LengthRow(), 1)->text(1), QString("%1 mm").arg(pair[1]));

  // Ignoring long segments re-filters with the same pair and shows "On".
  emit Child(tree->LengthRow(), 2)->selectionChanged(1);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(Child(tree->LengthRow(), 2)->text(1), "On");
  // The cast relies on the type asked for in the call, so the constant and the class have to be
  // changed together. A null result stays null through the cast and is caught on the next line.
  auto* filter = static_cast<TrackFilterByLength*>(tg->GetFirstTrackFilterByType(TrackFilterTypeLength));
  ASSERT_NE(filter, nullptr);
  EXPECT_TRUE(filter->m_bWithoutLongSegments);
}

TEST_F(TrackPanelTest, ALengthRowShowsTheUnitItsRangeIsHeldIn)
{
  ASSERT_TRUE(LoadTracks());
  view->SetLengthUnit(TrackView::LengthUnitMillimeter);
  // The view counts millimetres in both cases, and only the brief differs. With "voxel" the range
  // stays in voxels and has no suffix; without it, the range takes the view's unit and shows "
  // mm".
  const struct
  {
    const char* brief;
    const char* row;
    const char* low;
    const char* suffix; // of the Low and High editors
    const char* edited; // the row after Low is set to 2
  } cases[] = {
      {"length(1,3,voxel);", "[1,  3]", "1", "", "[2,  3]"},
      {"length(1,3);", "[1 mm,  3 mm]", "1 mm", " mm", "[2 mm,  3 mm]"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.brief);
    ASSERT_TRUE(view->TrackNewFromBrief(c.brief));
    ASSERT_TRUE(Drain());
    // Remembered before the edit, so that the check afterwards can tell whether setting "Low"
    // switched the unit of the range.
    const bool inMM = Current()->GetLengthInMM();
    EXPECT_EQ(tree->LengthRow()->text(1).toStdString(), c.row);
    EXPECT_EQ(Child(tree->LengthRow(), 0)->text(1).toStdString(), c.low);
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(Child(tree->LengthRow(), i)->editorData(1).value("Suffix").toString().toStdString(),
                c.suffix);

    // An edit is taken in the unit the row shows, and the range stays in it.
    emit Child(tree->LengthRow(), 0)->valueChanged(2.0);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Current()->GetLengthInMM(), inMM);
    EXPECT_EQ(tree->LengthRow()->text(1).toStdString(), c.edited);
  }
}

TEST_F(TrackPanelTest, AWeightEditRedrawsTheGroup)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  // Adds up the points of the data the group's actors currently draw. An actor without a mapper or
  // without input adds nothing, so 0 means that no track is drawn.
  auto points = [&]
  {
    vtkIdType n = 0;
    for (vtkActor* actor : tg->GetTrackActors())
      if (actor->GetMapper() && actor->GetMapper()->GetInput())
        n += actor->GetMapper()->GetInput()->GetNumberOfPoints();
    return n;
  };
  ASSERT_GT(points(), 0);
  // Every shown track weighs 1: a window ending at 0.5 shows none of them.
  emit Child(tree->WeightRow(), 1)->valueChanged(0.5);
  EXPECT_EQ(tg->m_dWeightThreshold[1], 0.5);
  // There is no drain before these checks: the edit has to rebuild the geometry before the signal
  // returns, leaving neither a pending rebuild nor old points.
  EXPECT_FALSE(tg->m_bNeedRebuild);
  EXPECT_EQ(points(), 0);
  EXPECT_TRUE(tree->WeightRow()->text(1).isEmpty());
  // The upper end belongs to the window, so a High of 1.0 brings back the tracks that weigh
  // exactly 1.
  emit Child(tree->WeightRow(), 1)->valueChanged(1.0);
  EXPECT_GT(points(), 0);
}

TEST_F(TrackPanelTest, SliceFilterRowsStayInPlaneOrderAndShowOneBasedSlices)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  // Plane 1 is Y. The new row goes behind the existing "Y" and before "Z", which puts it at index
  // 2, although its filter is the last one in the group's list.
  view->AddSliceFilter(tg, 1);
  EXPECT_EQ(Texts(tree->SliceFiltersRow()), (QStringList{"X", "Y", "Y", "Z"}));
  EXPECT_TRUE(tree->SliceFiltersRow()->isExpanded());
  TreeWidgetItem* row = Child(tree->SliceFiltersRow(), 2);
  auto* filter = static_cast<TrackFilterBySlice*>(row->userData(0));
  ASSERT_EQ(filter, tg->GetSliceFilters().last());
  // The filter counts slices from 0 and the row from 1, with a range of 1 to 10. Entering 1 below
  // must therefore store 0, and the row must still read "1".
  EXPECT_EQ(row->text(1), QString::number(filter->m_nSlice + 1));
  EXPECT_EQ(row->editorData(1).value("Range").toList(), (QVariantList{1, 10}));
  EXPECT_EQ(Texts(row), (QStringList{"Thickness", "Test Mode", "Frame", "Operator"}));

  emit row->valueChanged(1);
  EXPECT_EQ(filter->m_nSlice, 0);
  EXPECT_EQ(row->text(1), "1");
  view->SetSliceFilterTestMode(tg, filter, 2);
  EXPECT_EQ(row->child(1)->text(1), "Both Ends");
  view->SetSliceFilterOperator(tg, filter, 2);
  EXPECT_EQ(row->child(3)->text(1), "Not");

  // Disabled: box cleared, slice editor off, label grey, children off; and back.
  TreeWidgetItem* x = Child(tree->SliceFiltersRow(), 0);
  auto* xFilter = static_cast<TrackFilterBySlice*>(x->userData(0));
  // Enabled first, so that the disabling below is a real change whatever state the filter started
  // in.
  view->EnableSliceFilter(tg, xFilter, true);
  EXPECT_TRUE(x->data(0, TreeItemRoleValue).toBool());
  EXPECT_TRUE(x->isEnabled(1));
  view->EnableSliceFilter(tg, xFilter, false);
  EXPECT_FALSE(x->data(0, TreeItemRoleValue).toBool());
  EXPECT_FALSE(x->isEnabled(1));
  EXPECT_TRUE(IsGray(x));
  EXPECT_FALSE(Child(x, 0)->isEnabled(1));

  // The context menu's "Delete" removes the filter and its row.
  std::unique_ptr<QMenu> menu = MenuOf(row);
  ASSERT_EQ(EntryTexts(menu.get()), QStringList{"Delete"});
  menu->actions()[0]->trigger();
  EXPECT_EQ(Texts(tree->SliceFiltersRow()), (QStringList{"X", "Y", "Z"}));
  // The filter and its row are gone by now. The pointer is only compared by address here and must
  // not be followed.
  EXPECT_FALSE(tg->GetSliceFilters().contains(filter));
}

TEST_F(TrackPanelTest, TheMenuOffersWhatTheRowStandsFor)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* a = Current();
  a->SetName("A");
  // MenuOf() hands over a menu built for the row's present state, and the test owns it. A menu
  // fetched earlier does not follow later changes, so it is fetched again after most edits in this
  // test and its entries are read anew.
  std::unique_ptr<QMenu> menu = MenuOf(tree->NameRow());
  EXPECT_EQ(EntryTexts(menu.get()), QStringList{"Show Editable Hint"});
  menu = MenuOf(tree->SliceFiltersRow());
  EXPECT_EQ(EntryTexts(menu.get()),
            (QStringList{"Add X Slice Filter", "Add Y Slice Filter", "Add Z Slice Filter"}));
  menu->actions()[2]->trigger();
  EXPECT_EQ(Texts(tree->SliceFiltersRow()), (QStringList{"X", "Y", "Z", "Z"}));
  menu = MenuOf(Child(Child(tree->SliceFiltersRow(), 0), 0));
  EXPECT_EQ(EntryTexts(menu.get()), QStringList{"Show Editable Hint"}) << "a child of a filter row";
  menu = MenuOf(tree->ROIFiltersRow());
  EXPECT_EQ(EntryTexts(menu.get()), (QStringList{"Add New ROI Sphere", "Add New ROI Disk"}));
  AddROI("hand", ROITypeHandDraw);
  menu = MenuOf(tree->CuttersRow());
  // A hand-drawn ROI exists at this point, yet the cutter menu has no toggle entry. That entry
  // appears once there is a sphere or a disk, and its list leaves "hand" out, while the ROI filter
  // menu further down does list it.
  EXPECT_EQ(EntryTexts(menu.get()), (QStringList{"Add New ROI Disk", "Add New ROI Sphere"}));

  ROI* sphere = AddROI("sphere", ROITypeSphere);
  ROI* disk = AddROI("disk", ROITypeDisk);
  view->ToggleCutFilter(a, disk);
  ASSERT_EQ(Texts(tree->CuttersRow()), QStringList{"disk"});
  menu = MenuOf(tree->CuttersRow());
  EXPECT_EQ(EntryTexts(menu.get()),
            (QStringList{"Toggle Existing Disk", "-", "Add New ROI Disk", "Add New ROI Sphere"}));
  QMenu* sub = menu->actions()[0]->menu();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(EntryTexts(sub), (QStringList{"sphere", "disk"}));
  EXPECT_FALSE(sub->actions()[0]->isChecked());
  EXPECT_TRUE(sub->actions()[1]->isChecked());
  // The entry is ticked because the disk already cuts the group, so triggering it removes the
  // cutter and its row.
  sub->actions()[1]->trigger();
  EXPECT_TRUE(tree->CuttersRow()->childCount() == 0);

  // Toggling an ROI filter off and on again removes and rebuilds its row; "Remove" on the row.
  menu = MenuOf(tree->ROIFiltersRow());
  sub = Entry(menu.get(), "Toggle Existing ROI")->menu();
  ASSERT_EQ(EntryTexts(sub), (QStringList{"hand", "sphere", "disk"}));
  sub->actions()[1]->trigger();
  ASSERT_EQ(Texts(tree->ROIFiltersRow()), QStringList{"sphere"});
  // The tick is checked on a newly built menu, because the one used for adding the filter dates
  // from before the change.
  menu = MenuOf(tree->ROIFiltersRow());
  sub = Entry(menu.get(), "Toggle Existing ROI")->menu();
  EXPECT_TRUE(sub->actions()[1]->isChecked());
  sub->actions()[1]->trigger();
  EXPECT_EQ(tree->ROIFiltersRow()->childCount(), 0);
  view->ToggleROIFilter(a, sphere);
  menu = MenuOf(Child(tree->ROIFiltersRow(), 0));
  ASSERT_EQ(EntryTexts(menu.get()), QStringList{"Remove"});
  menu->actions()[0]->trigger();
  EXPECT_EQ(tree->ROIFiltersRow()->childCount(), 0);
  EXPECT_TRUE(a->GetROIFilters().isEmpty());

  // A alone: the entry is there with an empty sub-menu.
  tree->TrackGroupFiltersRow()->setHidden(false);
  menu = MenuOf(tree->TrackGroupFiltersRow());
  ASSERT_EQ(EntryTexts(menu.get()), (QStringList{"Toggle Existing TrackGroup", "-"}));
  EXPECT_TRUE(menu->actions()[0]->menu()->actions().isEmpty());
}

// A is current; C filters by B and B by A: neither B nor C may become a source of A.
TEST_F(TrackPanelTest, TheGroupMenuLeavesOutEveryGroupThatReachesTheCurrentOne)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* a = Current();
  a->SetName("A");
  TrackGroup* b = AddGroup("B");
  TrackGroup* c = AddGroup("C");
  TrackGroup* d = AddGroup("D");
  // The first argument is the group being filtered and the second is its source. With B fed by A
  // and C fed by B, choosing C for A would close the loop A, C, B, A. Only D is left to offer,
  // since A itself is not listed either.
  view->ToggleTrackGroupFilter(b, a);
  view->ToggleTrackGroupFilter(c, b);
  view->SetCurrentTrackGroup(a);
  ASSERT_EQ(tree->GetCurrentTrackGroup(), a);
  tree->TrackGroupFiltersRow()->setHidden(false);
  std::unique_ptr<QMenu> menu = MenuOf(tree->TrackGroupFiltersRow());
  QMenu* sub = menu->actions()[0]->menu();
  ASSERT_EQ(EntryTexts(sub), QStringList{"D"});
  sub->actions()[0]->trigger();
  ASSERT_EQ(Texts(tree->TrackGroupFiltersRow()), QStringList{"D"});
  EXPECT_TRUE(a->HasTrackGroupFilter(d));
  TreeWidgetItem* row = Child(tree->TrackGroupFiltersRow(), 0);
  EXPECT_EQ(Texts(row), (QStringList{"Low", "High", "Use Real Value"}));
  EXPECT_EQ(row->text(1), "Every Point");

  // Renaming the source rewrites the row, though the source is not the current group.
  view->SetTrackGroupName("D2", d);
  // Checked without a drain: the label of a filter row follows its source at once, whereas the
  // group's own name row waits for the queue.
  EXPECT_EQ(row->text(0), "D2");
  // Editing "High" changes only the high bound.
  auto* filter = static_cast<TrackFilterByTrackGroup*>(row->userData(0));
  const double low = filter->m_dLowThreshold;
  emit Child(row, 1)->valueChanged(0.75);
  EXPECT_EQ(filter->m_dLowThreshold, low);
  EXPECT_EQ(filter->m_dHighThreshold, 0.75);

  menu = MenuOf(tree->TrackGroupFiltersRow());
  sub = menu->actions()[0]->menu();
  // A source already in use stays in the list with a tick, so the same entry that added the filter
  // can remove it.
  ASSERT_EQ(EntryTexts(sub), QStringList{"D2"});
  EXPECT_TRUE(sub->actions()[0]->isChecked());
  sub->actions()[0]->trigger();
  EXPECT_EQ(tree->TrackGroupFiltersRow()->childCount(), 0);
  (void)c;
}

TEST_F(TrackPanelTest, StatisticsShowWholeCountsAndPointDecimals)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  // Written straight into the group so that the expected text is known. Both counts need more than
  // 32 bits: 4294967297 is 2^32 + 1 and would read "1" if it were cut down to 32 bits.
  tg->m_nNumberOfShownTracks = int64_t(5000000123);
  tg->m_nNumberOfVoxels = int64_t(4294967297);
  // The row shows millilitres, a thousandth of the stored number: 1234567 / 1000 = 1234.567,
  // rounded to "1234.57 ml".
  tg->m_dVolume = 1234567.0;
  // One entry for each mean value row, in row order: length, the three properties, then scalar0.
  // The standard deviations use the same order, and only the length gets a unit.
  tg->m_vecStatsMean = {45.678, 0.5, 10, 0.5, 2};
  tg->m_vecStatsSD = {12.3, 0.1, 1, 0, 0.25};
  tree->UpdateStats(tg);
  EXPECT_EQ(tree->StatsRow()->child(0)->text(1), "5000000123");
  EXPECT_EQ(tree->StatsRow()->child(1)->text(1), "4294967297");
  EXPECT_EQ(tree->StatsRow()->child(2)->text(1), "1234.57 ml");
  EXPECT_EQ(Texts(tree->MeanValueRow(), 1),
            (QStringList{"45.68 +/- 12.30 mm", "0.50 +/- 0.10", "10.00 +/- 1.00", "0.50 +/- 0.00",
                         "2.00 +/- 0.25"}));
  // Under a comma locale the marks stay points.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  tree->UpdateStats(tg);
  // Restored before the check and not after it, so the German default lasts for this one update
  // only.
  QLocale::setDefault(saved);
  EXPECT_EQ(tree->MeanValueRow()->child(0)->text(1), "45.68 +/- 12.30 mm");
}

// The local properties have no source in the viewer yet; a filter made through the model shows.
TEST_F(TrackPanelTest, ALocalPropertyFilterGetsAPoolRow)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  tg->GetLocalProperty("curl");
  tg->AddFilter(std::make_unique<TrackFilterByLocalProperty>("curl", 0, 0));
  // Adding the filter to the model does not go through the view, so the group has to announce it
  // before the row is looked at.
  tg->EmitFilterAdded();
  TreeWidgetItem* row = tree->LocalPropertyRows()[0];
  EXPECT_FALSE(row->isHidden());
  EXPECT_EQ(row->text(0), "curl");
  EXPECT_EQ(row->text(1), "[0, 0]");
  for (int i = 1; i < 5; ++i)
    EXPECT_TRUE(tree->LocalPropertyRows()[i]->isHidden());
  emit Child(row, 1)->valueChanged(0.0);
  // Starts at -1 so that the 0 expected below can only have been written by the call.
  double pair[2] = {-1, -1};
  ASSERT_TRUE(tg->GetLocalPropertyThreshold("curl", pair));
  EXPECT_EQ(pair[1], 0.0);
}

// Notifications that name objects gone by then: nothing is read through them.
TEST_F(TrackPanelTest, StaleFiltersAndGroupsAreNeverRead)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* b = Current();
  b->SetName("B");
  TrackGroup* a = AddGroup("A");
  view->ToggleTrackGroupFilter(a, b);
  ASSERT_EQ(tree->GetCurrentTrackGroup(), a);
  ASSERT_EQ(tree->TrackGroupFiltersRow()->childCount(), 1);

  // A removal for a filter that has no row builds nothing.
  view->AddSliceFilter(a, 0);
  view->AddSliceFilter(a, 2);
  ASSERT_EQ(a->GetSliceFilters().size(), 2);
  // Kept only as an address once the filter is removed. UpdateSliceFilter() receives it after that
  // and has to find out that the group no longer holds it before reading anything from it.
  TrackFilterBySlice* gone = a->GetSliceFilters()[0];
  view->RemoveSliceFilter(a, gone);
  ASSERT_EQ(tree->SliceFiltersRow()->childCount(), 1);
  tree->UpdateSliceFilter(a, gone);
  EXPECT_EQ(tree->SliceFiltersRow()->childCount(), 1);

  // The mean of A keeps A's filter rows (hidden); A goes, the mean stays shown; a rename of B must
  // then not read A's freed filter through its row.
  view->CreateMeanTrack(a);
  ASSERT_TRUE(Drain());
  TrackGroup* mean = Current();
  ASSERT_TRUE(mean->m_bMeanTrack);
  view->DeleteTrackGroup(a);
  ASSERT_TRUE(Drain());
  ASSERT_EQ(tree->GetCurrentTrackGroup(), mean);
  ASSERT_EQ(tree->TrackGroupFiltersRow()->childCount(), 1);
  // The row of a live filter would change to "B2" here, as it does when a source is renamed in the
  // group menu test. This row's filter went away with A, so the text staying "B" shows that the
  // row was passed over.
  view->SetTrackGroupName("B2", b);
  tree->UpdateTrackGroupFilterContent(mean, nullptr);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->TrackGroupFiltersRow()->child(0)->text(0), "B") << "the row of a filter no longer held";

  // A menu action whose ROI is gone does nothing.
  view->SetCurrentTrackGroup(b);
  ROI* sphere = AddROI("sphere", ROITypeSphere);
  QAction action;
  // The action carries the ROI as a plain number, which stays the same after the ROI is deleted.
  // The slot must therefore check that number before using it as a pointer.
  action.setData(QVariant::fromValue<qulonglong>(quintptr(sphere)));
  view->DeleteROI(sphere);
  QObject::connect(&action, &QAction::triggered, tree, &TrackPropertyTreeWidget::RemoveROIFilter);
  action.trigger();
  EXPECT_TRUE(b->GetROIFilters().isEmpty());
}

// An entry of an open menu whose ROI went, and a later ROI made at its address and listed: the entry
// does not toggle the later ROI.
TEST_F(TrackPanelTest, AMenuEntryOfADeletedROIDoesNotReachALaterROIAtItsAddress)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  ROI* gone = AddROI("gone", ROITypeSphere);
  std::unique_ptr<QMenu> menu = MenuOf(tree->ROIFiltersRow());
  // Taken from a menu built while the ROI existed. The menu stays alive to the end of the test, so
  // the entry can still be triggered after the ROI is gone.
  QAction* entry = Entry(menu.get(), "Toggle Existing ROI")->menu()->actions()[0];
  ASSERT_EQ(entry->text(), "gone");
  // Saved as a number before the deletion, so that the freed pointer itself is not needed to ask
  // for the same address.
  const quintptr address = reinterpret_cast<quintptr>(gone);
  view->DeleteROI(gone);
  ROI* later = MakeAtAddress(
      address, [&] { return view->InitializeNewROI(); }, [](ROI* roi) { delete roi; });
  // Whether the allocator hands out the same address again cannot be forced. Without it the
  // situation does not arise, so the test is skipped and not counted as passed.
  if (!later)
    GTEST_SKIP() << kAddressNotReused;
  later->SetROIBall(5, 5, 5, 2);
  // Once listed, the new ROI would be found by any lookup that goes by address alone, and the old
  // entry would add it as a filter of the group.
  view->AddROI(later, false);

  entry->trigger();
  EXPECT_TRUE(tg->GetROIFilters().isEmpty());
}

// A group renamed and deleted in one handler, and a later group made at its address and shown: the
// rename still queued does not give the later group the deleted one's name.
TEST_F(TrackPanelTest, AQueuedRenameOfADeletedGroupLeavesALaterGroupAtItsAddressAlone)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* gone = AddGroup("gone");
  // Empties the queue first, so that the rename below is the update left waiting when the group is
  // deleted.
  ASSERT_TRUE(Drain());
  view->SetTrackGroupName("renamed before it went", gone);
  const quintptr address = reinterpret_cast<quintptr>(gone);
  view->DeleteTrackGroup(gone, false);
  TrackGroup* later = MakeAtAddress(
      address, [&] { return view->InitializeNewTrackGroup(); }, [](TrackGroup* tg) { delete tg; });
  if (!later)
    GTEST_SKIP() << kAddressNotReused;
  later->SetName("later");
  view->AddTrackGroup(later);
  // The new group must be the one shown. Otherwise the queued rename would be ignored as belonging
  // to another group, and the check at the end would prove nothing.
  ASSERT_EQ(tree->GetCurrentTrackGroup(), later);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(tree->NameRow()->text(1), "later");
}

TEST_F(TrackPanelTest, ClickingAnROIRowMakesItCurrentAndTriggersItWhileTiled)
{
  ASSERT_TRUE(LoadTracks());
  TrackGroup* tg = Current();
  ROI* sphere = AddROI("sphere", ROITypeSphere);
  AddROI("other", ROITypeSphere);
  view->ToggleROIFilter(tg, sphere);
  ASSERT_EQ(tree->ROIFiltersRow()->childCount(), 1);
  TreeWidgetItem* row = Child(tree->ROIFiltersRow(), 0);
  EXPECT_EQ(row->text(1), "Any Part");
  view->SetROIFilterTestMode(tg, sphere, 2);
  EXPECT_EQ(row->text(1), "Both Ends");
  view->SetROIFilterOperator(tg, sphere, 2);
  EXPECT_EQ(row->child(0)->text(1), "Not");

  // Tabbed, a single click does nothing and a double click makes the ROI current without a signal;
  // tiled, a single click on the row or its "Operator" makes it current and triggers it.
  QSignalSpy triggered(view, SIGNAL(ROITriggered(ROI*)));
  window->GetPropertyPanel()->SetTabbed(true);
  // Makes "other", the last ROI added, current first, so that a later switch to the sphere can be
  // seen. The same is done again before the tiled click.
  view->SetCurrentROI(view->GetROIs().last());
  tree->ProcessClickedItem(row, 0);
  EXPECT_EQ(view->GetCurrentROI(), view->GetROIs().last());
  tree->ProcessDoubleClickedItem(row);
  EXPECT_EQ(view->GetCurrentROI(), sphere);
  EXPECT_EQ(triggered.count(), 0);
  window->GetPropertyPanel()->SetTabbed(false);
  view->SetCurrentROI(view->GetROIs().last());
  // Clicks the "Operator" child and not the row itself, so the ROI has to be found through the
  // parent row.
  tree->ProcessClickedItem(row->child(0), 0);
  EXPECT_EQ(view->GetCurrentROI(), sphere);
  EXPECT_EQ(triggered.count(), 1);
  // A row that stands for no ROI must not trigger anything, so the count stays at 1.
  tree->ProcessClickedItem(tree->NameRow(), 0);
  EXPECT_EQ(triggered.count(), 1);

  // Renaming and recolouring reach the row once the queue is drained.
  view->SetROIName("renamed", sphere);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(row->text(0), "renamed");
}
