/*
 * Drives the ROI property tree through a real main window's view. The usual path is to build an
 * ROI, add it to the view so that it becomes current, and then read the rows, which are found by
 * their label path. Edits run the other way: a test opens a row's editor or emits the row's own
 * signal, then checks the ROI's fields and the text that came back. Placeholder texts written
 * straight into a row reveal whether the tree wrote to it afterwards. Some changes arrive through
 * the event queue, so those tests process events before they compare.
 */
#include "ROIPropertyTreeWidget.h"

#include "ImageData.h"
#include "ROI.h"
#include "Segmentation.h"
#include "TrackDoc.h"
#include "TreeWidgetItem.h"
#include "TempDir.h"
#include "VolumeFixtures.h"
#include "widgets/MainWindowTreeTest.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSettings>
#include <QSpinBox>

#include <vtkFollower.h>

#include <functional>

namespace
{
// An ROI that can tell how many connections each of its signals has.
class CountingROI : public ROI
{
public:
  using ROI::ROI;
  // receivers() is protected in QObject, so only a subclass can ask. The argument has to be in the
  // form that SIGNAL() produces. The count covers every receiver, not just the tree, so it is only
  // useful compared with an earlier count.
  int Receivers(const char* signal) const { return receivers(signal); }
};

class ROITree : public MainWindowTreeTest
{
protected:
  void SetUp() override
  {
    // The base class supplies the holder and the view used below, so it goes first. A fatal
    // failure in SetUp makes googletest skip the test body, so no test runs with a null tree.
    MainWindowTreeTest::SetUp();
    ASSERT_TRUE(LoadSmallTracks());
    tree = new ROIPropertyTreeWidget(holder);
  }

  // A new ROI of the kind, added to the view (which makes it current).
  ROI* AddROI(int kind, const QString& name = "roi")
  {
    // Kind and name are set before the ROI is added, because adding makes it current and fills the
    // rows. A later plain write to m_nType would emit no signal, and the rows would keep showing
    // the old kind.
    ROI* roi = view->InitializeNewROI();
    roi->m_nType = kind;
    roi->SetName(name);
    view->AddROI(roi, false);
    return roi;
  }

  // A ball of radius 2. The centre is given in voxel indices that start at 0, while the Center
  // rows show each of them one higher.
  ROI* AddSphere(int x, int y, int z)
  {
    ROI* roi = view->InitializeNewROI();
    roi->SetROIBall(x, y, z, 2);
    view->AddROI(roi, false);
    return roi;
  }

  // A disk of radius 2 around voxel 5, 5, 5. The low and high values are the pair that the Angle
  // Threshold row shows.
  ROI* AddDisk(const double* normal, double low, double high)
  {
    ROI* roi = view->InitializeNewROI();
    roi->SetROIDisk(5, 5, 5, 2, normal, low, high);
    view->AddROI(roi, false);
    return roi;
  }

  // Walks down one level per label, starting at the top level rows: "Center/x" finds the row
  // "Center", then its child "x". The first match in child order wins, and hidden rows are found
  // too. A missing label gives null, so a test that dereferences the result relies on the row
  // being there.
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

  // Opens the row's editor as a double click would, acts on it, then closes it.
  void Edit(TreeWidgetItem* row, const std::function<void(QWidget*)>& act)
  {
    // A persistent editor opens without a mouse or a running event loop, and itemWidget can hand
    // it out. It must not be used after it is closed again, so the action gets it as an argument
    // and should not keep it. The assertion leaves only this helper; the calling test goes on.
    tree->openPersistentEditor(row, 1);
    QWidget* editor = tree->itemWidget(row, 1);
    ASSERT_NE(editor, nullptr);
    act(editor);
    tree->closePersistentEditor(row, 1);
  }

  static void SetSpin(QWidget* editor, int value)
  {
    // The editor may be the spin box itself or a widget that holds one. findChild looks only at
    // descendants, so the cast has to be tried first. Setting the value the box already has emits
    // no valueChanged and therefore is no edit.
    auto* box = qobject_cast<QSpinBox*>(editor);
    if (!box)
      box = editor->findChild<QSpinBox*>();
    ASSERT_NE(box, nullptr);
    box->setValue(value);
  }

  static void SetDoubleSpin(QWidget* editor, double value)
  {
    // Here the box is looked for only inside the editor widget. QDoubleSpinBox rounds to its
    // decimals and clamps to its range, so a test value has to fit both to arrive unchanged.
    auto* box = editor->findChild<QDoubleSpinBox*>();
    ASSERT_NE(box, nullptr);
    box->setValue(value);
  }

  // The image file's path: a 10 x 10 x 10 volume of one value.
  QString WriteImage(const std::string& base, double value)
  {
    // The 1000 values fill the 10 x 10 x 10 grid exactly. As they are all equal, the mean over any
    // set of voxels is that value and the deviation is 0, which makes the statistics rows
    // predictable.
    VolumeFixtureSpec spec;
    spec.datatype = DT_FLOAT32;
    spec.dims = {10, 10, 10};
    const std::string path =
        WriteVolumeFixture(dir.File(base), VolumeForm::NiiGz, spec, std::vector<double>(1000, value));
    // The ASSERT macros return without a value, so a function that returns a string has to use
    // EXPECT.
    EXPECT_FALSE(path.empty());
    return QString::fromStdString(path);
  }

  ROIPropertyTreeWidget* tree = nullptr;
};
} // namespace

TEST_F(ROITree, ShowsTheCurrentROIAndItsKindsRows)
{
  EXPECT_EQ(tree->headerItem()->text(0), "Property");
  EXPECT_EQ(tree->headerItem()->text(1), "Value");
  // The rows exist before there is an ROI, and the kinds only hide or show them. topLevelItemCount
  // counts hidden rows as well.
  EXPECT_EQ(tree->topLevelItemCount(), 15);
  EXPECT_EQ(tree->CreateContextMenu(), nullptr) << "no menu without a current ROI";

  struct Case
  {
    // The kind is the number stored in m_nType, and value is the index of the current entry in the
    // type editor. Entries and value are not compared when the kind has no editor.
    int kind;
    const char* text;
    int editor;
    QStringList entries;
    int value;
    // Hidden rows among Center, Radius, Threshold, Angle Threshold, Normal, Stats, Color, Label, Render As.
    const char* hidden;
  };
  // For example, a disk is the second of the entries Sphere and Disk, so its value is 1. Its
  // letters TSLB hide Threshold, Stats, Label and Render As, which leaves Center, Radius, Angle
  // Threshold, Normal and Color in view.
  const Case cases[] = {
      {0, "From Image", EditorTypeComboBox, {"From Image", "Hand Draw"}, 0, "CRANL"},
      {1, "Sphere", EditorTypeComboBox, {"Sphere", "Disk"}, 0, "TANSLB"},
      {2, "Disk", EditorTypeComboBox, {"Sphere", "Disk"}, 1, "TSLB"},
      {3, "Hand Draw", EditorTypeNone, {}, 0, "CRTANL"},
      {4, "From Segmentation", EditorTypeComboBox, {"From Segmentation", "Hand Draw"}, 0, "CRTANK"},
      {5, "From Grid", EditorTypeComboBox, {"From Grid"}, 0, "CRTANL"},
  };
  // One letter per row that a kind hides.
  const std::pair<char, const char*> rows[] = {{'C', "Center"},          {'R', "Radius"}, {'T', "Threshold"},
                                               {'A', "Angle Threshold"}, {'N', "Normal"}, {'S', "Stats"},
                                               {'K', "Color"},           {'L', "Label"},  {'B', "Render As"}};
  // The same tree shows one kind after another, so a row that stayed hidden or visible from the
  // previous kind fails the next case.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    ROI* roi = AddROI(c.kind);
    ASSERT_EQ(tree->GetCurrentROI(), roi);
    TreeWidgetItem* type = Row("Type");
    EXPECT_EQ(type->text(1), c.text);
    EXPECT_EQ(type->editorType(1), c.editor);
    if (c.editor != EditorTypeNone)
    {
      EXPECT_EQ(type->editorData(1).value("ItemText").toStringList(), c.entries);
      EXPECT_EQ(type->data(1, TreeItemRoleValue).toInt(), c.value);
    }
    // Checks both directions: a row whose letter is listed must be hidden, and a row whose letter
    // is not listed must be visible.
    for (const auto& [letter, name] : rows)
      EXPECT_EQ(Row(name)->isHidden(), QString(c.hidden).contains(letter)) << name;
    EXPECT_EQ(Row("Name")->text(1), "roi");
    EXPECT_NE(tree->CreateContextMenu(), nullptr);
  }
}

TEST_F(ROITree, CenterRowsCountFromOneAndMoveTheROI)
{
  ROI* roi = AddSphere(0, 0, 0);
  EXPECT_EQ(Row("Center")->text(1), "[1 1 1]");
  EXPECT_EQ(Row("Center/x")->data(1, TreeItemRoleValue).toInt(), 1);
  EXPECT_EQ(Row("Center/z")->editorData(1).value("Range").toList(), (QVariantList{1, 10}));
  EXPECT_EQ(Row("Radius")->editorData(1).value("Range").toList(), (QVariantList{0.1, 5.0}));

  Edit(Row("Center/x"), [](QWidget* w) { SetSpin(w, 4); });
  // The position is the sum of a centre and an offset, so the test checks the sum and does not
  // depend on which of the two a move changes. A 4 typed in the row is index 3.
  EXPECT_EQ(roi->m_nCenter[0] + roi->m_nOffset[0], 3);
  EXPECT_EQ(Row("Center")->text(1), "[4 1 1]") << "the view's move signal writes the row";
  Edit(Row("Center/y"), [](QWidget* w) { SetSpin(w, 2); });
  // Moving x back must leave y where the edit before put it, hence [1 2 1] and not [1 1 1].
  Edit(Row("Center/x"), [](QWidget* w) { SetSpin(w, 1); });
  EXPECT_EQ(roi->m_nCenter[0] + roi->m_nOffset[0], 0);
  EXPECT_EQ(roi->m_nCenter[1] + roi->m_nOffset[1], 1);
  EXPECT_EQ(Row("Center")->text(1), "[1 2 1]");
}

TEST_F(ROITree, DiskNormalIsCutToThreeDecimalsAndEditedAsAUnitVector)
{
  const double normal[3] = {0.70710678, 0.70710678, 0};
  ROI* roi = AddDisk(normal, 0, 90);
  EXPECT_EQ(Row("Normal")->text(1), "[0.707, 0.707, 0]");
  EXPECT_DOUBLE_EQ(Row("Normal/y")->data(1, TreeItemRoleValue).toDouble(), 0.707);
  EXPECT_EQ(Row("Angle Threshold")->text(1), "[0, 90]");

  // With x set to 0 only y is left, at about 0.707. Scaling the vector back to length 1 makes it
  // 0, 1, 0; without that step y would stay near 0.707. The division is why the fields are
  // compared with a small tolerance.
  Edit(Row("Normal/x"), [](QWidget* w) { SetDoubleSpin(w, 0); });
  EXPECT_NEAR(roi->m_dNormal[0], 0, 1e-9);
  EXPECT_NEAR(roi->m_dNormal[1], 1, 1e-9);
  EXPECT_NEAR(roi->m_dNormal[2], 0, 1e-9);
  EXPECT_EQ(Row("Normal")->text(1), "[0, 1, 0]");

  // Editing one bound must hand on the other unchanged, so the low angle is checked as well.
  Edit(Row("Angle Threshold/High"), [](QWidget* w) { SetDoubleSpin(w, 45); });
  EXPECT_DOUBLE_EQ(roi->m_dAngleThreshold[0], 0);
  EXPECT_DOUBLE_EQ(roi->m_dAngleThreshold[1], 45);
  EXPECT_EQ(Row("Angle Threshold")->text(1), "[0, 45]");

  // A changed kind is followed by the type, normal and angle rows.
  view->SetROIType(ROITypeSphere, roi);
  EXPECT_EQ(Row("Type")->text(1), "Sphere");
  EXPECT_TRUE(Row("Normal")->isHidden());
  EXPECT_TRUE(Row("Stats")->isHidden()) << "no statistics for a sphere, whichever refresh ran last";
}

TEST_F(ROITree, ThresholdEditorsStepByTheSourceImagesRange)
{
  struct Case
  {
    double minimum, maximum;
    float step;
  };
  // A span of 200 steps by 1, and a span of 2 steps by 0.01, as whole steps would jump across half
  // of the small range at once.
  for (const Case& c : {Case{0, 200, 1.0f}, Case{-1, 1, 0.01f}})
  {
    ROI* roi = view->InitializeNewROI();
    roi->m_nType = ROITypeFromImage;
    roi->m_dMinValue = c.minimum;
    roi->m_dMaxValue = c.maximum;
    // Half the minimum gives a low bound of 0 in the first case and -0.5 in the second, so the row
    // reads "[0, 200]" and then "[-0.5, 1]". The fields are filled before the ROI is added,
    // because the rows are written at that moment.
    roi->m_dImageThreshold[0] = c.minimum / 2;
    roi->m_dImageThreshold[1] = c.maximum;
    view->AddROI(roi, false);
    for (const char* bound : {"Threshold/Low", "Threshold/High"})
    {
      const QVariantMap options = Row(bound)->editorData(1);
      EXPECT_FLOAT_EQ(options.value("SingleStep").toFloat(), c.step) << bound;
      EXPECT_EQ(options.value("Range").toList().value(1).toDouble(), c.maximum);
    }
    EXPECT_EQ(Row("Threshold")->text(1), QString("[%1, %2]").arg(c.minimum / 2).arg(c.maximum));
  }
}

TEST_F(ROITree, ImageROITurnsHandDrawnAndLosesItsTypeEditor)
{
  ROI* roi = AddROI(ROITypeFromImage);
  // Index 1 is Hand Draw among the entries of an image ROI. A hand-drawn ROI offers no other kind,
  // so the type row ends up without an editor.
  Edit(Row("Type"), [](QWidget* w) { qobject_cast<QComboBox*>(w)->setCurrentIndex(1); });
  EXPECT_EQ(roi->m_nType, ROITypeHandDraw);
  EXPECT_EQ(Row("Type")->text(1), "Hand Draw");
  EXPECT_EQ(Row("Type")->editorType(1), EditorTypeNone);
  EXPECT_EQ(tree->itemWidget(Row("Type"), 1), nullptr);

  ROI* grid = AddROI(ROITypeFromGrid);
  // A grid ROI has a single entry, so a combo box could not produce a change here. The signal is
  // emitted by hand instead.
  emit Row("Type")->selectionChanged(0);
  EXPECT_EQ(grid->m_nType, ROITypeFromGrid) << "a grid ROI keeps its kind";
}

TEST_F(ROITree, StatsRowsFollowTheLoadedImages)
{
  TrackDoc* doc = window->GetDocument();
  // The byte array from encodeName is a temporary that lives until the end of the full expression,
  // so its pointer is good for the call but must not be stored.
  ASSERT_NE(doc->LoadImageData(QFile::encodeName(WriteImage("fa", 2)).constData()), nullptr);
  ImageData* second = doc->LoadImageData(QFile::encodeName(WriteImage("md", 3)).constData());
  ASSERT_NE(second, nullptr);

  ROI* roi = view->InitializeNewROI();
  roi->m_nType = ROITypeHandDraw;
  // Both voxels are in place before the ROI is added, so the first fill of the statistics already
  // counts 2.
  roi->AddVoxel(1, 1, 1);
  roi->AddVoxel(2, 1, 1);
  view->AddROI(roi, false);

  TreeWidgetItem* stats = Row("Stats");
  // One row for the voxel count and one for each of the two images. A wrong count has to stop the
  // test here, as the lines below dereference these children.
  ASSERT_EQ(stats->childCount(), 3);
  EXPECT_FALSE(stats->isHidden());
  EXPECT_EQ(stats->child(0)->text(0), "Voxel Count");
  EXPECT_EQ(stats->child(0)->text(1), "2");
  EXPECT_EQ(stats->child(1)->text(0), "fa");
  EXPECT_EQ(stats->child(1)->text(1), "2.00 +/- 0.00");
  EXPECT_EQ(stats->child(2)->text(0), "md");
  EXPECT_EQ(stats->child(2)->text(1), "3.00 +/- 0.00");
  EXPECT_EQ(TreeWidgetItem::FromItem(stats->child(2))->editorType(1), EditorTypeSelectableText);

  // DeleteImage takes no argument and acts on the current image, so "md" is made current first.
  // That leaves "fa" as the one whose row must stay visible.
  view->SetCurrentImageData(second);
  view->DeleteImage();
  ASSERT_EQ(doc->m_listImages.size(), 1);
  view->UpdateROIStats(roi);
  ASSERT_EQ(stats->childCount(), 3) << "image rows are kept, only hidden";
  EXPECT_FALSE(stats->child(1)->isHidden());
  EXPECT_TRUE(stats->child(2)->isHidden());
}

// An edit reaches the view, and the ROI's signal that it causes does not come back to the edited row;
// the same signal from a change made elsewhere does.
TEST_F(ROITree, EditsAreNotEchoedButOtherChangesAre)
{
  ROI* roi = AddROI(ROITypeHandDraw, "first");
  TreeWidgetItem* color = Row("Color");
  TreeWidgetItem* name = Row("Name");
  // Neither placeholder is a value the ROI gets in this test. If the tree writes one of the rows
  // later, the placeholder is gone.
  color->setColumn(1, QString(), "#123456");
  name->setColumn(1, "typed", "typed");

  emit color->colorChanged(QColor(0, 0, 255));
  emit name->textChanged("second");
  // Delivers what is queued, so that an echo arriving late would be caught too and not just a
  // direct one.
  QCoreApplication::processEvents();
  EXPECT_EQ(roi->GetColor(), QColor(0, 0, 255));
  EXPECT_EQ(roi->GetName(), "second");
  EXPECT_EQ(color->data(1, TreeItemRoleValue).toString(), "#123456");
  EXPECT_EQ(name->text(1), "typed");

  // The same two properties now change through the view and not through the rows, so this time the
  // placeholders must be replaced.
  view->SetROIColor(QColor(0, 255, 0), roi);
  view->SetROIName("third", roi);
  QCoreApplication::processEvents();
  EXPECT_EQ(color->data(1, TreeItemRoleValue).toString(), "#00ff00");
  EXPECT_EQ(name->text(1), "third");

  // Render mode and opacity go to the ROI and the view.
  Edit(Row("Render As"), [](QWidget* w) { qobject_cast<QComboBox*>(w)->setCurrentIndex(1); });
  EXPECT_TRUE(roi->m_bRenderAsBlocks);
  Edit(Row("Opacity"), [](QWidget* w) { SetDoubleSpin(w, 0.5); });
  EXPECT_DOUBLE_EQ(roi->m_dOpacity, 0.5);
  // Index 0 is the "Off" entry, so the signal stands for picking it in the row's editor.
  emit Row("Visibility")->selectionChanged(0);
  EXPECT_FALSE(roi->IsVisible());
  EXPECT_EQ(Row("Visibility")->text(1), "Off") << "the view's visibility signal writes the row";
  emit Row("Annotation")->selectionChanged(0);
  EXPECT_EQ(roi->GetAnnotationActor()->GetVisibility(), 0);
}

// Showing ROIs over and over drops each ROI's connections before making them again, and a signal of an
// ROI that is no longer shown does not write the rows.
TEST_F(ROITree, ReshowingAddsNoConnections)
{
  // InitializeNewROI would return a plain ROI, so this one is built by hand from the document's
  // grid and voxel size and gets its ID before it is added.
  auto* a = new CountingROI(window->GetDocument()->m_nDim, window->GetDocument()->m_fVoxelSize);
  a->SetID(view->AssignROIID(-1));
  a->SetName("a");
  view->AddROI(a, false);
  ROI* b = AddROI(ROITypeHandDraw, "b");
  ASSERT_EQ(tree->GetCurrentROI(), b);

  const char* watched[] = {SIGNAL(NameChanged(QString)), SIGNAL(ColorChanged(QColor)),
                           SIGNAL(ROIDataChanged())};
  // Both counts are taken while this ROI is the current one, so they are comparable. If each
  // showing left one connection behind, the second count would be 1000 higher.
  view->SetCurrentROI(a);
  int before[3];
  for (int i = 0; i < 3; ++i)
    before[i] = a->Receivers(watched[i]);
  for (int i = 0; i < 1000; ++i)
  {
    view->SetCurrentROI(b);
    view->SetCurrentROI(a);
  }
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(a->Receivers(watched[i]), before[i]) << watched[i];

  view->SetCurrentROI(b);
  // With the other ROI on show, neither a real rename nor a colour signal emitted by hand may
  // reach the rows.
  a->SetName("renamed a");
  emit a->ColorChanged(QColor(1, 2, 3));
  QCoreApplication::processEvents();
  EXPECT_EQ(Row("Name")->text(1), "b");
  EXPECT_NE(Row("Color")->data(1, TreeItemRoleValue).toString(), QColor(1, 2, 3).name());

  // Naming the current ROI again rewrites nothing.
  Row("Name")->setColumn(1, "typed", "typed");
  tree->UpdateROI(b);
  EXPECT_EQ(Row("Name")->text(1), "typed");
}

TEST_F(ROITree, ExpandedRowsAreRememberedByName)
{
  AddSphere(5, 5, 5);
  Row("Center")->setExpanded(true);
  Row("Stats")->setExpanded(false);
  // Destroying the tree is what stores the flags. A deleted child also leaves its parent's list,
  // so the holder does not delete it again. The pointer is invalid until the new tree is assigned
  // below.
  delete tree;
  const QVariantMap flags = QSettings().value("ROIPropertyWidget/ExpandFlag").toMap();
  EXPECT_TRUE(flags.value("Center").toBool());
  EXPECT_FALSE(flags.value("Stats").toBool());
  // All five rows with a flag are stored, not just the two changed above. The keys are not the row
  // labels: "AngleThreshold" has no space here.
  for (const char* key : {"Stats", "Threshold", "Center", "AngleThreshold", "Normal"})
    EXPECT_TRUE(flags.contains(key)) << key;
  tree = new ROIPropertyTreeWidget(holder);
  EXPECT_TRUE(Row("Center")->isExpanded());
  EXPECT_FALSE(Row("Normal")->isExpanded());
}

TEST_F(ROITree, LabelRowOfAnROIFromASegmentation)
{
  // Labels 1, 2 and 5; only 2 is named by the table.
  std::vector<double> values(1000, 0);
  // One voxel for each label. The other voxels stay 0, and 0 gets no entry in the combo box.
  values[11] = 1;
  values[222] = 2;
  values[555] = 5;
  VolumeFixtureSpec spec;
  spec.dims = {10, 10, 10};
  const std::string volume = WriteVolumeFixture(dir.File("labels"), VolumeForm::Nii, spec, values);
  ASSERT_TRUE(WriteWholeFile(dir.File("labels.txt"), "2 Thalamus 0 118 14\n"));
  ASSERT_TRUE(view->LoadSegmentation(volume.c_str(), dir.File("labels.txt").c_str()));
  ROI* roi = view->ROINewSegmentation(view->GetCurrentSegmentation(), 1);
  ASSERT_NE(roi, nullptr);
  ASSERT_EQ(tree->GetCurrentROI(), roi);

  TreeWidgetItem* label = Row("Label");
  EXPECT_FALSE(label->isHidden());
  EXPECT_TRUE(Row("Color")->isHidden());
  EXPECT_EQ(label->editorData(1).value("ItemText").toStringList(), (QStringList{"1 ", "2 Thalamus", "5 "}));
  EXPECT_EQ(label->text(1), "1 1") << "the label's number stands for a name the table lacks";
  // The value is the position among the entries and not the label: label 1 is entry 0, and label 2
  // is entry 1.
  EXPECT_EQ(label->data(1, TreeItemRoleValue).toInt(), 0);

  emit label->selectionChanged(QVariant(0));
  QCoreApplication::processEvents();
  EXPECT_EQ(roi->m_nSegmentationLabel, 1) << "an entry without a label changes nothing";

  Edit(label, [](QWidget* w) { qobject_cast<QComboBox*>(w)->setCurrentIndex(1); });
  EXPECT_EQ(roi->m_nSegmentationLabel, 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(label->text(1), "2 Thalamus");
  EXPECT_EQ(label->data(1, TreeItemRoleValue).toInt(), 1);
  EXPECT_EQ(Row("Name")->text(1), "Thalamus");
  // The table's colour 0 118 14 in hexadecimal is 00, 76, 0e. Choosing the label gives the ROI
  // both the table's name and its colour.
  EXPECT_EQ(Row("Color")->data(1, TreeItemRoleValue).toString(), "#00760e");
}
