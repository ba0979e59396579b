// The list of scene objects to pick from: the first row starts selected, the selection comes back in
// list order whatever order it was made in, and a new list replaces the old one.

#include "SceneObjectSelectDialog.h"

#include "../view/TrackViewFixture.h"

#include <QSettings>
#include <QTreeWidget>

#include <memory>

namespace
{

// The returned vector owns the ROIs, so it has to outlive any dialog that is given pointers to
// them.
std::vector<std::unique_ptr<ROI>> MakeROIs(const std::vector<QString>& names)
{
  const int dim[3] = {4, 4, 4};
  const float size[3] = {1, 1, 1};
  std::vector<std::unique_ptr<ROI>> out;
  for (const QString& name : names)
  {
    out.push_back(std::make_unique<ROI>(dim, size));
    out.back()->SetName(name);
  }
  return out;
}

// Plain pointers in the same order as the vector, so objects[i] can be compared with rois[i] by
// address.
QList<SceneObjectData*> Objects(const std::vector<std::unique_ptr<ROI>>& rois)
{
  QList<SceneObjectData*> list;
  for (const auto& roi : rois)
    list.append(roi.get());
  return list;
}

TEST(SceneObjectSelectDialogTest, TheSelectionComesBackInListOrder)
{
  UseTestSettings();
  const auto rois = MakeROIs({"first", "second", "third"});
  const QList<SceneObjectData*> objects = Objects(rois);
  struct Case
  {
    const char* name;
    std::vector<int> clicked; // rows selected in this order after clearing; empty: as set up
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"as set up", {}, {0}},
      {"third, then first", {2, 0}, {0, 2}},
      {"all backwards", {2, 1, 0}, {0, 1, 2}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SceneObjectSelectDialog dialog;
    dialog.SetText("Select from the following ROI(s)");
    dialog.SetList(objects);
    QTreeWidget* tree = dialog.GetTree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "second");
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
    if (!c.clicked.empty())
    {
      tree->clearSelection();
      // In extended selection mode setSelected() adds to the selection, so rows picked earlier in
      // the loop stay selected.
      for (int row : c.clicked)
        tree->topLevelItem(row)->setSelected(true);
    }
    // The list starts with one entry to show that results are appended. Clicking rows 2 and 0
    // should leave "second", "first", "third", which is why the comparison below is shifted by
    // one.
    SceneObjectData* before = rois[1].get();
    QList<SceneObjectData*> picked{before};
    dialog.GetSelectedObjects(picked);
    ASSERT_EQ(picked.size(), int(c.expected.size()) + 1) << "appended to what the list held";
    EXPECT_EQ(picked[0], before);
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(picked[int(i) + 1], objects[c.expected[i]]);
  }
}

TEST(SceneObjectSelectDialogTest, ANewListReplacesTheRowsAndAnEmptyOneSelectsNothing)
{
  UseTestSettings();
  const auto rois = MakeROIs({"a", "b", "c"});
  const auto others = MakeROIs({"x"});
  SceneObjectSelectDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Select");
  dialog.SetList(Objects(rois));
  // Rows 0 and 2 are now both selected. Neither may survive the next SetList(), after which only
  // the new first row is selected.
  dialog.GetTree()->topLevelItem(2)->setSelected(true);
  dialog.SetList(Objects(others));
  ASSERT_EQ(dialog.GetTree()->topLevelItemCount(), 1);
  QList<SceneObjectData*> picked;
  dialog.GetSelectedObjects(picked);
  EXPECT_EQ(picked, QList<SceneObjectData*>{others[0].get()});

  // With no rows there is no first one to select, so the result must stay empty.
  dialog.SetList({});
  picked.clear();
  dialog.GetSelectedObjects(picked);
  EXPECT_EQ(dialog.GetTree()->topLevelItemCount(), 0);
  EXPECT_TRUE(picked.isEmpty());
}

TEST(SceneObjectSelectDialogTest, ClosingStoresThePosition)
{
  UseTestSettings();
  {
    // The inner scope destroys the dialog before the settings are read, as the position is
    // expected there only once the dialog is gone.
    SceneObjectSelectDialog dialog;
    dialog.move(30, 40);
  }
  EXPECT_EQ(QSettings().value("SceneObjectSelectDialog/Position").toPoint(), QPoint(30, 40))
      << "without a main window the offset is the position itself";
}

} // namespace
