/*
 * Checks that the settings tree and the track view stay in step in both directions. One way, a
 * test finds a row by its label path, opens the row's editor, changes the widget and closes it,
 * then reads the result from the view. The other way, it calls a setter on the view and reads the
 * row's text, value and options back. The fixture supplies the view and the tree's parent, and
 * tests that need tracks or ROIs load the data first. The last test deletes the tree and builds a
 * second one, with QSettings as the only link between them.
 */
#include "LookUpTable.h"
#include "MainWindow.h"
#include "ROI.h"
#include "ScriptedPrompt.h"
#include "SettingsTreeWidget.h"
#include "TempDir.h"
#include "TrackDoc.h"
#include "TrackFixtures.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"
#include "MainWindowTreeTest.h"
#include "WidgetTestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The tree in a plain test window whose parent is a real main window with a small data set loaded.
class SettingsTree : public MainWindowTreeTest
{
protected:
  void SetUp() override
  {
    // The base set-up has to come first, because the tree is built on the holder it provides.
    MainWindowTreeTest::SetUp();
    tree = new SettingsTreeWidget(holder);
  }

  bool Load() { return LoadSmallTracks(); }

  ROI* AddSphere(const QString& name)
  {
    ROI* roi = view->InitializeNewROI();
    roi->SetROIBall(5, 5, 5, 2);
    roi->SetName(name);
    view->AddROI(roi, false);
    return roi;
  }

  // A row by its labels from the top, e.g. "Render/Stereo Pair Angle".
  TreeWidgetItem* Row(const QString& path) const
  {
    // Null stands for the top level, so the first label is looked up among the top-level items and
    // later ones among the children of the last match. For "Render/Cut Plane" that means the top
    // level first, then the children of Render.
    QTreeWidgetItem* found = nullptr;
    for (const QString& label : path.split('/'))
    {
      QTreeWidgetItem* next = nullptr;
      const int n = found ? found->childCount() : tree->topLevelItemCount();
      // The search stops at the first match, so of two siblings with the same label the upper one
      // is returned.
      for (int i = 0; i < n && !next; ++i)
      {
        QTreeWidgetItem* c = found ? found->child(i) : tree->topLevelItem(i);
        if (c->text(0) == label)
          next = c;
      }
      // One missing label ends the walk with null, so callers can assert on the row instead of
      // getting its nearest ancestor.
      if (!next)
        return nullptr;
      found = next;
    }
    return TreeWidgetItem::FromItem(found);
  }

  // Opens the row's editor as a double click would, lets the test act on it, then commits and closes it.
  void Edit(TreeWidgetItem* row, const std::function<void(QWidget*)>& act)
  {
    tree->openPersistentEditor(row, 1);
    QWidget* editor = tree->itemWidget(row, 1);
    // A fatal assertion leaves only this helper, which must return void for it to compile; the
    // calling test carries on after it.
    ASSERT_NE(editor, nullptr);
    act(editor);
    tree->closePersistentEditor(row, 1);
  }

  // The holder is the Qt parent and deletes the tree with itself. A test that deletes the tree
  // earlier must reset this pointer.
  SettingsTreeWidget* tree = nullptr;
};

QComboBox* Combo(QWidget* w)
{
  // Gives null when the editor is not a combo box.
  return qobject_cast<QComboBox*>(w);
}
} // namespace

TEST_F(SettingsTree, RowsShowTheViewsValuesWithTheirEditors)
{
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(tree->GetTrackWindow(), view);
  struct Expected
  {
    const char* path;
    int kind;
    QVariant value;
  };
  const Expected rows[] = {
      {"Enable Object Annotation", EditorTypeComboBox, view->IsAnnotationShown() ? 1 : 0},
      {"Annotation Scale", EditorTypeDoubleSpinBoxSlider, 0.75},
      {"Coordinate", EditorTypeNone, QVariant("Coordinate")},
      {"Coordinate/000", EditorTypeComboBox, 0},
      {"Coordinate/100", EditorTypeComboBox, 0},
      {"Coordinate/##0", EditorTypeComboBox, 0},
      {"Coordinate/Color Mapping", EditorTypeComboBox, view->GetLookUpTable()->GetDirectionVector()},
      {"Coordinate/Annotation", EditorTypeComboBox, view->GetCoordinateAnnotation()},
      {"Render/Lighting/Overall", EditorTypeDoubleSpinBoxSlider, view->GetKeyLightIntensity()},
      {"Render/Lighting/Head", EditorTypeDoubleSpinBoxSlider, view->GetHeadLightIntensity()},
      {"Render/Lighting/Fill", EditorTypeDoubleSpinBoxSlider, view->GetFillLightIntensity()},
      {"Render/Lighting/Back", EditorTypeDoubleSpinBoxSlider, view->GetBackLightIntensity()},
      {"Render/Anti-aliasing", EditorTypeComboBox, view->GetAntialiasing() ? 1 : 0},
      {"Render/Force Render", EditorTypeComboBox, view->GetForceRender() ? 1 : 0},
      {"Render/Stereo Pair Angle", EditorTypeSpinBox, view->GetStereoPairAngle()},
      {"Render/Hide Long Segments", EditorTypeComboBox, view->GetHideLongSegmentsDefault() ? 1 : 0},
      {"Render/Cut Plane", EditorTypeDoubleSpinBoxSlider, view->GetCutPlaneRatio()},
      {"Length Unit", EditorTypeComboBox, view->GetLengthUnit()},
  };
  for (const Expected& e : rows)
  {
    SCOPED_TRACE(e.path);
    TreeWidgetItem* row = Row(e.path);
    ASSERT_NE(row, nullptr);
    // Coordinate is a plain parent row, so both checks below pass it by and the loop only proves
    // that it exists.
    if (e.kind != EditorTypeNone)
    {
      EXPECT_EQ(row->editorType(1), e.kind);
    }
    if (QString(e.path) != "Coordinate")
    {
      EXPECT_EQ(row->data(1, TreeItemRoleValue), e.value);
    }
  }
  // Coordinate and Render count once each here, beside Enable Object Annotation, Annotation Scale
  // and Length Unit. In the same way Lighting is one of Render's six children, and its four lights
  // are not counted.
  EXPECT_EQ(tree->topLevelItemCount(), 5);
  EXPECT_EQ(Row("Coordinate")->childCount(), 5);
  EXPECT_EQ(Row("Render")->childCount(), 6);
  // The direction vector is the index into these six labels, so 2 reads "XYZ -> GBR"; their order
  // must match the values of the look-up table.
  EXPECT_EQ(Row("Coordinate/Color Mapping")->text(1),
            QStringList({"XYZ -> RGB", "XYZ -> RBG", "XYZ -> GBR", "XYZ -> GRB", "XYZ -> BRG",
                         "XYZ -> BGR"})[view->GetLookUpTable()->GetDirectionVector()]);
  EXPECT_EQ(Row("Render/Stereo Pair Angle")->text(1), QString("%1  degree").arg(view->GetStereoPairAngle()));
  EXPECT_EQ(Row("Render/Stereo Pair Angle")->editorData(1).value("Range").toList(), (QVariantList{-90, 90}));
  EXPECT_EQ(Row("Render/Cut Plane")->editorData(1).value("Decimals").toInt(), 3);
  // Tests for the key itself, since toInt() on a missing entry would give 0 and look like a
  // setting of no decimals.
  EXPECT_FALSE(Row("Render/Lighting/Overall")->editorData(1).contains("Decimals"));
  EXPECT_EQ(Row("Length Unit")->text(1), view->GetLengthUnit() ? "mm" : "voxel");
  EXPECT_TRUE(Row("Render/Force Render")->whatsThis(1).startsWith("Force Render\nForce re-rendering"));
  EXPECT_TRUE(Row("Render/Anti-aliasing")->whatsThis(1).isEmpty());
  EXPECT_FALSE(Row("Coordinate")->isExpanded());
  EXPECT_FALSE(Row("Render")->isExpanded());
  EXPECT_FALSE(Row("Render/Lighting")->isExpanded());

  std::unique_ptr<QMenu> menu = tree->CreateContextMenu(QPoint(), QPoint());
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "Show Editable Hint");
}

// Each editor reaches its setter of the view.
TEST_F(SettingsTree, EditorsCallTheViewsSetters)
{
  ASSERT_TRUE(Load());
  struct Case
  {
    const char* path;
    std::function<void(QWidget*)> act;
    std::function<bool()> applied;
  };
  // Starting values, read before any edit. Each case picks a target that differs from them, e.g.
  // marker 2 goes to 3 and any other marker goes to 2. Choosing the index a combo box already has
  // emits no change signal, so the setter would not be reached.
  const bool force = view->GetForceRender();
  const int unit = view->GetLengthUnit();
  const int marker = view->GetCoordinateAnnotation();
  const int mapping = view->GetLookUpTable()->GetDirectionVector();
  // The lambdas hold references to the locals above, while "was" in the last two cases is copied
  // as the array is built, before the first edit. 0.375 is exact in binary and fits three
  // decimals, so it is compared with ==; 0.42 is not exact and needs a tolerance.
  const Case cases[] = {
      {"Render/Force Render", [&](QWidget* w) { Combo(w)->setCurrentIndex(force ? 0 : 1); },
       [&] { return view->GetForceRender() != force; }},
      {"Length Unit", [&](QWidget* w) { Combo(w)->setCurrentIndex(1 - unit); },
       [&] { return view->GetLengthUnit() == 1 - unit; }},
      {"Coordinate/Annotation", [&](QWidget* w) { Combo(w)->setCurrentIndex(marker == 2 ? 3 : 2); },
       [&] { return view->GetCoordinateAnnotation() == (marker == 2 ? 3 : 2); }},
      {"Coordinate/Color Mapping", [&](QWidget* w) { Combo(w)->setCurrentIndex(mapping == 4 ? 5 : 4); },
       [&] { return view->GetLookUpTable()->GetDirectionVector() == (mapping == 4 ? 5 : 4); }},
      {"Render/Stereo Pair Angle", [](QWidget* w) { qobject_cast<QSpinBox*>(w)->setValue(-12); },
       [&] { return view->GetStereoPairAngle() == -12; }},
      {"Render/Cut Plane", [](QWidget* w) { w->findChild<QDoubleSpinBox*>()->setValue(0.375); },
       [&] { return view->GetCutPlaneRatio() == 0.375; }},
      {"Render/Lighting/Overall", [](QWidget* w) { w->findChild<QDoubleSpinBox*>()->setValue(0.42); },
       [&] { return std::abs(view->GetKeyLightIntensity() - 0.42) < 1e-6; }},
      {"Enable Object Annotation",
       [&](QWidget* w) { Combo(w)->setCurrentIndex(view->IsAnnotationShown() ? 0 : 1); },
       [&, was = view->IsAnnotationShown()] { return view->IsAnnotationShown() != was; }},
      {"Render/Anti-aliasing",
       [&](QWidget* w) { Combo(w)->setCurrentIndex(view->GetAntialiasing() ? 0 : 1); },
       [&, was = view->GetAntialiasing()] { return view->GetAntialiasing() != was; }},
  };
  // All cases run on the same view, so each edit stays in force for the ones after it.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    TreeWidgetItem* row = Row(c.path);
    ASSERT_NE(row, nullptr);
    Edit(row, c.act);
    EXPECT_TRUE(c.applied());
  }
  // The row's editor options must outlast the edit: the lower limit is still -90 after -12 was
  // set.
  EXPECT_EQ(Row("Render/Stereo Pair Angle")->editorData(1).value("Range").toList().value(0).toInt(), -90);
}

TEST_F(SettingsTree, LandmarksAppearWithTheThirdROIAndDefaultClearsOne)
{
  ASSERT_TRUE(Load());
  // Looks the rows up by path on each call, so no row pointer is kept across a change that may
  // rebuild them.
  auto landmarkRows = [this] {
    return QList<TreeWidgetItem*>{Row("Coordinate/000"), Row("Coordinate/100"), Row("Coordinate/##0")};
  };
  ROI* a = AddSphere("a");
  ROI* b = AddSphere("b");
  for (TreeWidgetItem* row : landmarkRows())
    EXPECT_TRUE(row->isHidden()) << "two ROIs: no landmark rows";
  ROI* c = AddSphere("c");
  for (TreeWidgetItem* row : landmarkRows())
  {
    EXPECT_FALSE(row->isHidden());
    EXPECT_EQ(row->editorData(1).value("ItemText").toStringList(), (QStringList{"a", "b", "c", "Default"}));
    EXPECT_EQ(row->text(1), "Default");
    // The value is an index into the item list. The three ROIs take 0 to 2, which leaves 3 for
    // "Default".
    EXPECT_EQ(row->data(1, TreeItemRoleValue).toInt(), 3);
  }

  // Index 1 is "b" in the list of names, and the row "100" belongs to landmark 1; landmark 0 must
  // stay unset.
  Edit(Row("Coordinate/100"), [](QWidget* w) { Combo(w)->setCurrentIndex(1); });
  EXPECT_EQ(view->GetCoordinateLandmark(1), b);
  EXPECT_EQ(Row("Coordinate/100")->text(1), "b") << "the view's answer rebuilds the rows";
  EXPECT_EQ(view->GetCoordinateLandmark(0), nullptr);

  // With three ROIs, index 3 lies one past the last of them and stands for "Default", which clears
  // the landmark.
  Edit(Row("Coordinate/100"), [](QWidget* w) { Combo(w)->setCurrentIndex(3); });
  EXPECT_EQ(view->GetCoordinateLandmark(1), nullptr) << "\"Default\" is no ROI";
  EXPECT_EQ(Row("Coordinate/100")->text(1), "Default");

  // Set on the view this time, not through an editor, so the row has to follow the view.
  view->SetCoordinateLandmark(2, c);
  EXPECT_EQ(Row("Coordinate/##0")->text(1), "c");
  view->DeleteAllROIs();
  EXPECT_TRUE(view->GetROIs().isEmpty());
  EXPECT_EQ(Row("Coordinate/##0")->text(1), "Default") << "a deleted landmark shows \"Default\"";
  EXPECT_EQ(Row("Coordinate/##0")->editorData(1).value("ItemText").toStringList(), QStringList{"Default"});
  // With no ROIs left the count is below three again, so the row hides as it did at the start.
  EXPECT_TRUE(Row("Coordinate/##0")->isHidden());
  Q_UNUSED(a);
}

// A change made elsewhere is shown without calling the setter back.
TEST_F(SettingsTree, LengthUnitChangedElsewhereCallsNoSetter)
{
  ASSERT_TRUE(Load());
  TreeWidgetItem* row = Row("Length Unit");
  // The editor stays open during the change, so both the cell text and the live combo box have to
  // be updated.
  tree->openPersistentEditor(row, 1);
  auto* combo = Combo(tree->itemWidget(row, 1));
  ASSERT_NE(combo, nullptr);
  // The row emits this signal when a choice is made in its editor. A count of 0 shows that the
  // update from the view did not pass for a user's choice and travel back to it.
  QSignalSpy rowSpy(row, SIGNAL(selectionChanged(int)));
  QSignalSpy viewSpy(view, SIGNAL(LengthUnitChanged(int)));
  // The unit is 0 for voxel or 1 for mm, so subtracting from 1 always gives the other one.
  const int other = 1 - view->GetLengthUnit();
  view->SetLengthUnit(other);
  EXPECT_EQ(row->text(1), other ? "mm" : "voxel");
  EXPECT_EQ(combo->currentIndex(), other) << "the open editor shows it too";
  EXPECT_EQ(rowSpy.count(), 0);
  EXPECT_EQ(viewSpy.count(), 1);

  // Picks 1 if the annotation is 3 and otherwise 3, so the value changes whatever the view started
  // with.
  view->SetCoordinateAnnotation(view->GetCoordinateAnnotation() == 3 ? 1 : 3);
  EXPECT_EQ(Row("Coordinate/Annotation")->data(1, TreeItemRoleValue).toInt(),
            view->GetCoordinateAnnotation());
  view->SetLutDirectionVector(2);
  EXPECT_EQ(Row("Coordinate/Color Mapping")->text(1), "XYZ -> GBR");
}

TEST_F(SettingsTree, AnnotationScaleReachesGroupsAndROIs)
{
  ASSERT_TRUE(Load());
  // The sphere exists before the edit, so the new scale has to reach objects already in the view.
  ROI* roi = AddSphere("a");
  Edit(Row("Annotation Scale"), [](QWidget* w) { w->findChild<QDoubleSpinBox*>()->setValue(2.0); });
  // With no groups the loop below would pass without checking anything.
  ASSERT_FALSE(view->GetTrackGroups().isEmpty());
  for (TrackGroup* tg : view->GetTrackGroups())
    EXPECT_EQ(tg->GetAnnotationScale(), 2.0);
  EXPECT_EQ(roi->GetAnnotationScale(), 2.0);
}

TEST_F(SettingsTree, ExpandedRowsAreStoredWhenTheTreeGoes)
{
  Row("Render")->setExpanded(true);
  // The expand flags are written as the tree is destroyed. Deleting a child widget also takes it
  // off its parent, so the holder will not delete it again.
  delete tree;
  tree = nullptr;
  const QVariantMap stored = QSettings().value("SettingsWidget/ExpandFlag").toMap();
  EXPECT_TRUE(stored.value("Render").toBool());
  EXPECT_FALSE(stored.value("Coordinate").toBool());
  // Asks for the key and not its value, because toBool() gives false both for a stored false and
  // for a missing entry.
  EXPECT_TRUE(stored.contains("Light"));

  tree = new SettingsTreeWidget(holder);
  // Render starts collapsed when nothing is stored, so finding it open shows that the new tree
  // read the saved flags.
  EXPECT_TRUE(Row("Render")->isExpanded());
  EXPECT_FALSE(Row("Coordinate")->isExpanded());
}
