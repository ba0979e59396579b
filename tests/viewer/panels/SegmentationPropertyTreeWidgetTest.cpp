/*
 * Tests the property tree of a segmentation against a real view: loading a label volume makes it
 * current, and the rows then follow its name, visibility and active label. Edits are made through
 * the label's combo box or by emitting a row's signal, and are checked on the segmentation itself.
 * The label row works with the position among the labels present, while the segmentation works
 * with label numbers, and the tests keep the two apart. Events are processed before a check
 * wherever an update may come through the queue.
 */
#include "SegmentationPropertyTreeWidget.h"

#include "Segmentation.h"
#include "TreeWidgetItem.h"
#include "VolumeFixtures.h"
#include "widgets/MainWindowTreeTest.h"

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QMenu>

#include <functional>

namespace
{
// The colour of an icon's middle pixel.
QColor IconColor(const QVariant& icon)
{
  // Enough for a swatch of one colour. The pixel at 5, 5 exists only if the pixmap is at least 6 x
  // 6; an empty icon gives an invalid colour, which equals none of the expected ones.
  return icon.value<QIcon>().pixmap(10, 10).toImage().pixelColor(5, 5);
}

class SegmentationTree : public MainWindowTreeTest
{
protected:
  void SetUp() override
  {
    MainWindowTreeTest::SetUp();
    ASSERT_TRUE(LoadSmallTracks());
    tree = new SegmentationPropertyTreeWidget(holder);
  }

  // Labels 1, 2 and 5 on the 10 x 10 x 10 grid; only 2 has a table entry, "Thalamus".
  Segmentation* LoadLabels(const std::string& name = "labels")
  {
    std::vector<double> values(1000, 0);
    values[11] = 1;
    values[222] = 2;
    values[555] = 5;
    values[556] = 5;
    VolumeFixtureSpec spec;
    spec.dims = {10, 10, 10};
    const std::string volume = WriteVolumeFixture(dir.File(name), VolumeForm::Nii, spec, values);
    // Every call rewrites the same table file with the same content, while the volume's file name
    // changes and gives the segmentation its name.
    const std::string lut = dir.File("labels.txt");
    EXPECT_TRUE(WriteWholeFile(lut, "# index name r g b\n2 Thalamus 0 118 14 0\n"));
    EXPECT_TRUE(view->LoadSegmentation(volume.c_str(), lut.c_str()));
    return view->GetCurrentSegmentation();
  }

  // Follows one label per level, so "Label/Color" is the child "Color" of the row "Label". Returns
  // null as soon as a label is missing.
  TreeWidgetItem* Row(const QString& path) const
  {
    QTreeWidgetItem* found = nullptr;
    for (const QString& label : path.split('/'))
    {
      QTreeWidgetItem* next = nullptr;
      const int n = found ? found->childCount() : tree->topLevelItemCount();
      for (int i = 0; i < n && !next; ++i)
      {
        QTreeWidgetItem* c = found ? found->child(i) : tree->topLevelItem(i);
        if (c->text(0) == label)
          next = c;
      }
      if (!next)
        return nullptr;
      found = next;
    }
    return TreeWidgetItem::FromItem(found);
  }

  SegmentationPropertyTreeWidget* tree = nullptr;
};
} // namespace

TEST_F(SegmentationTree, LabelEntriesNameOnlyTheLabelsOfTheTable)
{
  EXPECT_EQ(tree->CreateContextMenu(), nullptr);
  Segmentation* seg = LoadLabels();
  ASSERT_NE(seg, nullptr);
  ASSERT_EQ(tree->GetCurrentSegmentation(), seg);
  EXPECT_EQ(Row("Name")->text(1), "labels");
  EXPECT_EQ(Row("Visibility")->text(1), "On");

  TreeWidgetItem* label = Row("Label");
  const QVariantMap options = label->editorData(1);
  EXPECT_EQ(label->editorType(1), EditorTypeComboBox);
  EXPECT_EQ(options.value("ItemText").toStringList(), (QStringList{"1 ", "2 Thalamus", "5 "}));
  // The entries carry the label numbers, which differ from their positions: label 5 is entry 2.
  EXPECT_EQ(options.value("ItemData").toList(), (QVariantList{1, 2, 5}));
  const QVariantList icons = options.value("ItemIcon").toList();
  ASSERT_EQ(icons.size(), 3);
  EXPECT_EQ(IconColor(icons[1]), QColor(0, 118, 14));
  const Segmentation::LUT_Item five = seg->GetLUTItem(5);
  EXPECT_EQ(IconColor(icons[2]), QColor(five.nRed, five.nGreen, five.nBlue)) << "the assigned colour";

  // Label 1 is active at first: no table entry, so its colour is offered.
  EXPECT_EQ(label->text(1), "1 ");
  EXPECT_EQ(label->data(1, TreeItemRoleValue).toInt(), 0);
  EXPECT_FALSE(Row("Label/Color")->isHidden());
  const Segmentation::LUT_Item one = seg->GetLUTItem(1);
  EXPECT_EQ(Row("Label/Color")->data(1, TreeItemRoleValue).toString(),
            QColor(one.nRed, one.nGreen, one.nBlue).name());

  // The editor stays open across both choices, so the row's text and its colour child have to
  // follow while the combo box is still in use.
  tree->openPersistentEditor(label, 1);
  auto* combo = qobject_cast<QComboBox*>(tree->itemWidget(label, 1));
  ASSERT_NE(combo, nullptr);
  combo->setCurrentIndex(1);
  EXPECT_EQ(seg->GetActiveLabelId(), 2);
  EXPECT_EQ(label->text(1), "2 Thalamus");
  EXPECT_TRUE(Row("Label/Color")->isHidden()) << "a label of the table has the table's colour";

  // Going from a label with a table entry to one without has to bring the colour row back after it
  // was hidden.
  combo->setCurrentIndex(2);
  tree->closePersistentEditor(label, 1);
  EXPECT_EQ(seg->GetActiveLabelId(), 5);
  EXPECT_EQ(label->text(1), "5 ");
  EXPECT_EQ(label->data(1, TreeItemRoleValue).toInt(), 2);
  EXPECT_FALSE(Row("Label/Color")->isHidden());
  EXPECT_TRUE(label->isExpanded());
  QCoreApplication::processEvents();
  EXPECT_EQ(Row("Label/Color")->data(1, TreeItemRoleValue).toString(),
            QColor(five.nRed, five.nGreen, five.nBlue).name());
  EXPECT_NE(tree->CreateContextMenu(), nullptr);
}

TEST_F(SegmentationTree, ColourOfALabelWithoutEntryReachesItsSwatches)
{
  Segmentation* seg = LoadLabels();
  // The label is changed on the segmentation and not in the row. The queue is then emptied so that
  // the colour row belongs to label 5 before it is edited.
  seg->SetActiveLabelId(5);
  QCoreApplication::processEvents();
  emit Row("Label/Color")->colorChanged(QColor(10, 20, 30));
  // 10, 20, 30 is 0a, 14, 1e in hexadecimal. The colour row shows it before any event is
  // processed, while the swatches are checked only after the queue has run.
  EXPECT_EQ(Row("Label/Color")->data(1, TreeItemRoleValue).toString(), "#0a141e") << "at once";
  QCoreApplication::processEvents();
  EXPECT_EQ(IconColor(Row("Label")->data(1, Qt::DecorationRole)), QColor(10, 20, 30));
  EXPECT_EQ(IconColor(Row("Label")->editorData(1).value("ItemIcon").toList().value(2)), QColor(10, 20, 30));
}

TEST_F(SegmentationTree, NameAndVisibilityEdits)
{
  Segmentation* seg = LoadLabels();
  TreeWidgetItem* name = Row("Name");
  // A placeholder the segmentation never has as its name, so it disappears if the tree writes the
  // row.
  name->setColumn(1, "typed", "typed");
  emit name->textChanged("thalamus");
  QCoreApplication::processEvents();
  EXPECT_EQ(seg->GetName(), "thalamus");
  EXPECT_EQ(name->text(1), "typed") << "the rename is not written back to the row";
  seg->SetName("elsewhere");
  QCoreApplication::processEvents();
  EXPECT_EQ(name->text(1), "elsewhere");

  emit Row("Visibility")->selectionChanged(0);
  EXPECT_FALSE(seg->IsVisible());
  EXPECT_EQ(Row("Visibility")->text(1), "Off");

  // Naming the current segmentation again rewrites nothing.
  name->setColumn(1, "typed", "typed");
  tree->UpdateSegmentation(seg);
  EXPECT_EQ(name->text(1), "typed");
}

TEST_F(SegmentationTree, FollowsOnlyTheCurrentSegmentation)
{
  Segmentation* first = LoadLabels("first");
  Segmentation* second = LoadLabels("second");
  ASSERT_EQ(tree->GetCurrentSegmentation(), second);
  // All three changes go to the segmentation that is not on show, so the rows must keep the values
  // of the second one. They appear together once the first becomes current again.
  first->SetName("renamed");
  first->SetVisibility(0);
  first->SetActiveLabelId(2);
  QCoreApplication::processEvents();
  EXPECT_EQ(Row("Name")->text(1), "second");
  EXPECT_EQ(Row("Visibility")->text(1), "On");
  EXPECT_EQ(Row("Label")->text(1), "1 ");

  view->SetCurrentSegmentation(first);
  EXPECT_EQ(Row("Name")->text(1), "renamed");
  EXPECT_EQ(Row("Visibility")->text(1), "Off");
  EXPECT_EQ(Row("Label")->text(1), "2 Thalamus");
  view->SetCurrentSegmentation(nullptr);
  // The first segmentation was hidden above, so an edit that still reached it would make it
  // visible.
  emit Row("Visibility")->selectionChanged(1);
  EXPECT_FALSE(first->IsVisible()) << "no edit without a current segmentation";
}

TEST_F(SegmentationTree, ConnectivityMapButtonWaitsForItsWindow)
{
  TreeWidgetItem* row = Row("Connectivity Map");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->editorType(1), EditorTypePushButton);
  EXPECT_EQ(row->text(1), "View...");
  EXPECT_FALSE(row->isEnabled(1)) << "the main window has no connectivity-map window yet";
}
