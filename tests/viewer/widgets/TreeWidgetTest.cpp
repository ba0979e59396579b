/*
 * These tests pin down what TreeWidgetItem and TreeWidget promise their users: per-column values,
 * editors, tooltips and colours on the item side, and editing, row removal and stored layout on
 * the tree side. Items are built on the stack, or with a tree or another item as parent, which
 * then owns them. Tests that depend on stored settings call UseWidgetTestSettings before they
 * create a tree, because a tree's state is kept under its name and an earlier tree's values would
 * otherwise show through.
 */
#include "ItemDelegate.h"
#include "TreeWidget.h"
#include "TreeWidgetItem.h"
#include "WidgetTestSupport.h"

#include <QAction>
#include <QHeaderView>
#include <QItemDelegate>
#include <QLineEdit>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A panel that records row expansion, as derived panels do in their destructors.
class PanelTree : public TreeWidget
{
public:
  // The base constructor has finished before the loop runs, so an entry given here replaces one of
  // the same key that is already in m_mapExpand. With the default empty map nothing is touched,
  // and isExpanded then answers from what the settings hold.
  PanelTree(const QString& name, QVariantMap expand = {}) : TreeWidget(nullptr, name)
  {
    for (auto it = expand.cbegin(); it != expand.cend(); ++it)
      m_mapExpand[it.key()] = it.value();
  }
};

// Builds a row whose column 1 has an editor of the given kind. The tree owns the item, so callers
// never delete it themselves.
TreeWidgetItem* Row(QTreeWidget* tree, const QString& label, int kind = EditorTypeLineEdit)
{
  auto* item = new TreeWidgetItem(tree);
  item->setColumn(0, label);
  item->setColumn(1, "value");
  item->setEditor(1, kind);
  return item;
}
} // namespace

TEST(TreeWidgetItem, FreshItemHoldsNothing)
{
  TreeWidgetItem item;
  item.setText(0, "label");
  EXPECT_EQ(item.editorType(0), -1);
  EXPECT_TRUE(item.editorData(0).isEmpty());
  EXPECT_EQ(item.userDataType(0), -1);
  EXPECT_EQ(item.userData(0), nullptr);
  EXPECT_TRUE(item.isEnabled(0));
  EXPECT_FALSE(item.isEditable(0));
  // The Qt item flag is set from the start, yet isEditable(0) is false: the flag alone does not
  // make a cell editable as long as it has no editor type.
  EXPECT_TRUE(item.flags() & Qt::ItemIsEditable);
  EXPECT_EQ(TreeWidgetItem::FromItem(&item), &item);
  EXPECT_EQ(item.data(1, TreeItemRoleItemObject), QVariant()) << "the item object lives in column 0 only";
  EXPECT_FALSE(item.data(0, TreeItemRoleValue).isValid()) << "setText leaves the value alone";
}

TEST(TreeWidgetItem, ColumnsEditorsAndTooltips)
{
  TreeWidget tree(nullptr, "ItemTestWidget");
  auto* item = new TreeWidgetItem(&tree);
  item->setColumn(0, "Radius");
  // Displayed text and stored value may differ: the cell shows "0.5 mm" while the value role holds
  // the number 0.5.
  item->setColumn(1, "0.5 mm", 0.5);
  EXPECT_EQ(item->data(0, TreeItemRoleValue).toString(), "Radius") << "an invalid value stores the text";
  EXPECT_EQ(item->data(1, TreeItemRoleValue).toDouble(), 0.5);

  item->setEditor(1, EditorTypeSelectableText);
  EXPECT_TRUE(item->toolTip(1).isEmpty());
  EXPECT_FALSE(item->isEditable(1));
  // The cell is disabled before its editor is set, so the tooltip expected below can come only
  // from setEditor. That is why the cell must be disabled a second time to clear it.
  item->enable(1, false);
  item->setEditor(1, EditorTypeDoubleSpinBoxSlider, {{"SingleStep", 0.1}});
  EXPECT_EQ(item->toolTip(1), "Click to edit/view") << "setEditor does not look at the enabled flag";
  EXPECT_EQ(item->editorData(1).value("SingleStep").toDouble(), 0.1);
  item->enable(1, false);
  EXPECT_TRUE(item->toolTip(1).isEmpty());
  item->enable(1, true);
  EXPECT_EQ(item->toolTip(1), "Click to edit/view");

  item->setEditor(0, EditorTypeSelectableText);
  item->setToolTip(0, "kept");
  item->enable(0, true);
  EXPECT_EQ(item->toolTip(0), "kept") << "switching on a selectable-text cell leaves its tooltip";

  item->setWhatsThis("help");
  EXPECT_EQ(item->whatsThis(0), "help");
  EXPECT_EQ(item->whatsThis(1), "help");
  item->setBold(0, true);
  // 75 and 50 are QFont::Bold and QFont::Normal on the weight scale that runs from 0 to 99.
  EXPECT_EQ(item->font(0).weight(), 75);
  item->setBold(0, false);
  EXPECT_EQ(item->font(0).weight(), 50);

  int object = 0;
  // User data belongs to the row, not to a column: the pointer is read back through column 1 and
  // its type through column 0. The variant itself carries the address as an unsigned 64-bit
  // integer.
  item->setUserData(TreeItemDataTypeROI, &object);
  EXPECT_EQ(item->userData(1), &object);
  EXPECT_EQ(item->userDataType(0), TreeItemDataTypeROI);
  EXPECT_EQ(item->data(0, TreeItemRoleUserData).userType(), int(QMetaType::ULongLong));
}

TEST(TreeWidgetItem, GrayKeepsHueAndDisabledCellsAreGray)
{
  TreeWidgetItem item;
  item.setText(0, "a");
  item.setText(1, "b");
  item.setGray(true);
  EXPECT_EQ(item.foreground(0).color().rgb(), qRgb(192, 192, 192));
  item.setGray(false);
  EXPECT_EQ(item.foreground(1).color().rgb(), qRgb(0, 0, 0)) << "black, not the palette's text colour";

  item.setForeground(0, QColor(255, 0, 0));
  item.setGray(0, true);
  // Both gray results fit a colour whose HSV value becomes 192 while hue and saturation stay.
  // Black has no saturation and gives (192, 192, 192); pure red gives (192, 0, 0).
  EXPECT_EQ(item.foreground(0).color().rgb(), qRgb(192, 0, 0));

  item.enable(false);
  EXPECT_FALSE(item.isEnabled(0));
  EXPECT_FALSE(item.isEnabled(1));
  EXPECT_EQ(item.foreground(1).color().rgb(), qRgb(192, 192, 192));
}

TEST(TreeWidgetItem, WholeRowAndChildOperations)
{
  TreeWidget tree(nullptr, "ItemTestWidget");
  TreeWidgetItem* parent = Row(&tree, "Threshold");
  auto* low = new TreeWidgetItem(parent);
  low->setColumn(0, "Low");
  low->setColumn(1, "1");
  // The second argument is the sibling to insert after, so this row lands at index 1, behind low.
  auto* high = new TreeWidgetItem(parent, low);
  high->setColumn(0, "High");
  EXPECT_EQ(parent->indexOfChild(high), 1);
  EXPECT_EQ(high->parent(), parent);

  // Reaches the children in both columns but leaves the parent's own cells enabled.
  parent->enableChild(false);
  EXPECT_FALSE(low->isEnabled(1));
  EXPECT_FALSE(high->isEnabled(0));
  EXPECT_TRUE(parent->isEnabled(1));

  parent->clearChildren();
  EXPECT_EQ(parent->childCount(), 0);
}

TEST(TreeWidget, DisablingACellClosesItsEditorAndDeleteItemTakesOnlyItsOwnRows)
{
  TreeWidget tree(nullptr, "EditorTestWidget");
  tree.show();
  TreeWidgetItem* first = Row(&tree, "Name");
  TreeWidgetItem* second = Row(&tree, "Other");
  auto* child = new TreeWidgetItem(second);
  child->setColumn(1, "x");
  child->setEditor(1, EditorTypeLineEdit);
  tree.expandAll();

  tree.setCurrentItem(first, 1);
  tree.editItem(first, 1);
  // itemWidget returns the editor open on a cell, or null, so it serves here as the probe for open
  // and closed editors.
  ASSERT_NE(tree.itemWidget(first, 1), nullptr);
  first->enable(1, false);
  EXPECT_EQ(tree.itemWidget(first, 1), nullptr);

  tree.openPersistentEditor(child, 1);
  ASSERT_NE(tree.itemWidget(child, 1), nullptr);
  tree.CloseAllEditors();
  EXPECT_EQ(tree.itemWidget(child, 1), nullptr) << "descendants too";

  // This item lives on the stack and belongs to no tree. DeleteItem has to leave it alone, since
  // deleting it would free memory that was never allocated on the heap.
  QTreeWidgetItem stranger;
  tree.DeleteItem(&stranger);
  EXPECT_EQ(tree.topLevelItemCount(), 2);
  tree.DeleteItem(child);
  EXPECT_EQ(second->childCount(), 0);
  // The pointers child and first are not used again once they were handed to DeleteItem; second
  // remains in the tree and can still be compared.
  tree.DeleteItem(first);
  EXPECT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_EQ(tree.topLevelItem(0), second);
}

TEST(TreeWidget, BuildsTwoColumnsWithItsDelegateAndNoView)
{
  UseWidgetTestSettings();
  TreeWidget tree(nullptr, "FreshWidget");
  EXPECT_NE(qobject_cast<ItemDelegate*>(tree.itemDelegate()), nullptr);
  EXPECT_EQ(tree.columnCount(), 2);
  EXPECT_EQ(tree.editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
  EXPECT_EQ(tree.selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_TRUE(tree.alternatingRowColors());
  EXPECT_FALSE(tree.header()->sectionsMovable());
  EXPECT_EQ(tree.GetTrackWindow(), nullptr) << "no main window among the ancestors";
  EXPECT_TRUE(tree.IsEditorHintVisible());
  EXPECT_TRUE(tree.ShowEditorHintAction()->isChecked());
  EXPECT_EQ(tree.ShowEditorHintAction()->text(), "Show Editable Hint");
  EXPECT_FALSE(tree.isExpanded("Render"));

  // The action drives the hint; the settings test below checks the other direction, where a stored
  // hint state sets the action's check mark.
  tree.ShowEditorHintAction()->setChecked(false);
  EXPECT_FALSE(tree.IsEditorHintVisible());
  EXPECT_TRUE(tree.alternatingRowColors());

  tree.setItemDelegate(new QItemDelegate(&tree));
  tree.ShowEditorHint(true);
  EXPECT_FALSE(tree.IsEditorHintVisible()) << "another delegate has no hint";

  tree.setEnabled(false);
  EXPECT_FALSE(tree.alternatingRowColors());
  tree.setEnabled(true);
  EXPECT_TRUE(tree.alternatingRowColors());
}

TEST(TreeWidget, SettingsRoundTripUnderItsName)
{
  UseWidgetTestSettings();
  {
    // One entry is true and one false, so the round trip covers both states. The inner scope
    // destroys the tree before the settings are read, which leaves it the chance to store its
    // state on the way out.
    PanelTree tree("RoundTripWidget", {{"Render", true}, {"Color Code", false}});
    tree.setColumnWidth(0, 123);
    tree.ShowEditorHint(false);
  }
  QSettings settings;
  EXPECT_EQ(settings.value("RoundTripWidget/ColumnWidth").toInt(), 123);
  EXPECT_FALSE(settings.value("RoundTripWidget/ShowEditorHint").toBool());

  PanelTree again("RoundTripWidget");
  EXPECT_EQ(again.columnWidth(0), 123);
  EXPECT_TRUE(again.isExpanded("Render"));
  EXPECT_FALSE(again.isExpanded("Color Code"));
  // A key that was never stored reads the same as one stored as false.
  EXPECT_FALSE(again.isExpanded("Never Stored"));
  EXPECT_FALSE(again.IsEditorHintVisible());
  EXPECT_FALSE(again.ShowEditorHintAction()->isChecked());

  PanelTree other("OtherWidget");
  EXPECT_TRUE(other.IsEditorHintVisible()) << "settings are per tree name";
}

// Hiding keeps column 0's width; hiding twice does not store the hidden column's width.
TEST(TreeWidget, SetVisibilityAllTwiceKeepsTheWidth)
{
  UseWidgetTestSettings();
  TreeWidget tree(nullptr, "VisibilityWidget");
  tree.setColumnWidth(0, 140);
  tree.SetVisibilityAll(false);
  // Qt reports width 0 for a hidden column, so storing the width again here would replace 140 by 0
  // and the column could not come back at its old size.
  tree.SetVisibilityAll(false);
  EXPECT_TRUE(tree.isColumnHidden(0));
  EXPECT_TRUE(tree.isColumnHidden(1));
  EXPECT_EQ(QSettings().value("VisibilityWidget/ColumnWidth").toInt(), 140);

  tree.SetVisibilityAll(true);
  EXPECT_FALSE(tree.isColumnHidden(0));
  EXPECT_FALSE(tree.isColumnHidden(1));
  EXPECT_EQ(tree.columnWidth(0), 140);
}
