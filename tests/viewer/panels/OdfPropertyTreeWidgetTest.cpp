// The ODF panel in a test window under a real main window: rows filled from the glyph object, edits
// reaching the object, the colour rows following the scalar volume, and a panel that outlives the object.

#include "widgets/MainWindowTreeTest.h"
#include "OdfData.h"
#include "OdfObject.h"
#include "OdfPropertyTreeWidget.h"
#include "PanelTestSupport.h"
#include "VolumeFixtures.h"

#include <QMenu>
#include <QSignalSpy>

namespace
{
// Checks that the panel fills its rows from the view's ODF object and that signals emitted from
// the rows change that object. The panel is built before any data set is open, so it must follow
// the object as it appears, closes and is replaced. Each test loads tracks first and then ODF
// volumes through the window's own command, with the file dialog answered from a prepared list.
// Values are then read back from the object, and from the row where the panel has to refresh
// itself.
class OdfPanel : public MainWindowTreeTest
{
protected:
  void SetUp() override
  {
    MainWindowTreeTest::SetUp();
    tree = new OdfPropertyTreeWidget(holder);
  }

  // Loads an ODF volume through the window's command, as "Load Odf data..." does.
  bool LoadOdf(const std::string& name, float gain = 1.0f)
  {
    const std::string path = dir.File(name);
    if (!WriteOdfAlongX(path, 10, 10, 10, gain))
      return false;
    // The count is taken before the command so that a second load is recognised too: the wait ends
    // when the list has grown by exactly one.
    const int before = window->GetOdfDataList().size();
    // The answer must be queued before the command runs, because the command asks for the file. A
    // failed write or a load that takes over 30 seconds gives false.
    prompt.fileAnswers << QString::fromStdString(path);
    window->FileLoadOdf();
    return QTest::qWaitFor([&] { return window->GetOdfDataList().size() == before + 1; }, 30000);
  }

  TreeWidgetItem* Row(const QString& path) const { return RowAt(tree, path); }

  OdfPropertyTreeWidget* tree = nullptr;
};
} // namespace

TEST_F(OdfPanel, RowsShowTheObjectAndEditsReachIt)
{
  ASSERT_TRUE(LoadSmallTracks());
  // Tracks alone create no ODF object, so the panel has nothing to show and offers no menu.
  EXPECT_EQ(tree->GetOdfObject(), nullptr);
  EXPECT_EQ(tree->CreateContextMenu(), nullptr);
  ASSERT_TRUE(LoadOdf("recon_odf.nii"));
  OdfObject* odf = view->GetOdfObject();
  ASSERT_NE(odf, nullptr);
  EXPECT_EQ(tree->GetOdfObject(), odf);

  EXPECT_EQ(tree->headerItem()->text(0), "Property");
  EXPECT_EQ(tree->headerItem()->text(1), "Value");
  // The row exists but stays hidden, so it can still be found by its label.
  EXPECT_TRUE(Row("Name")->isHidden());
  EXPECT_EQ(Row("Source")->text(1), window->GetOdfDataList()[0]->GetName());
  EXPECT_EQ(Row("Source")->editorData(1)["ItemText"].toStringList(),
            QStringList{window->GetOdfDataList()[0]->GetName()});
  EXPECT_EQ(Row("Visibility")->text(1), "On");
  EXPECT_EQ(Row("Invert")->text(1), "None");
  EXPECT_EQ(Row("Mask")->text(1), "Load...");
  EXPECT_EQ(Row("Mask")->editorType(1), EditorTypePushButton);
  for (const char* axis : {"X", "Y", "Z"})
  {
    SCOPED_TRACE(axis);
    EXPECT_EQ(Row(axis)->editorType(1), EditorTypeSpinBoxSlider);
    EXPECT_EQ(Row(axis)->editorData(1)["Range"].toList(), (QVariantList{1, 10}));
    EXPECT_EQ(Row(QString(axis) + "/Thickness")->editorData(1)["Range"].toList(), (QVariantList{1, 10}));
    EXPECT_TRUE(Row(axis)->isExpanded());
  }
  float slice[3];
  odf->GetSlice(slice);
  // The object counts slices from 0 as floats and the row from 1 as integers, so 4.0 would show as
  // 5.
  EXPECT_EQ(Row("Y")->data(1, TreeItemRoleValue).toInt(), int(slice[1]) + 1);
  EXPECT_EQ(Row("Skip")->text(1), QString::number(odf->GetSkip()));
  EXPECT_EQ(Row("Scale")->data(1, TreeItemRoleValue).toDouble(), double(odf->GetScale()));
  EXPECT_EQ(Row("Scale/Normalize")->text(1), odf->GetNormalizeOdf() ? "On" : "Off");
  EXPECT_EQ(Row("Color Code")->text(1), odf->GetColorCode() == 1 ? "Scalar" : "Directional");
  EXPECT_EQ(Row("Color Code/Spectrum")->editorType(1), EditorTypeSpectrumComboBox);

  // Slice rows are 1-based; each edit reaches the object.
  emit Row("X")->valueChanged(1);
  odf->GetSlice(slice);
  EXPECT_EQ(slice[0], 0.0f);
  // Thickness is a count, not a position, so it is passed on without the offset of one that slices
  // need.
  emit Row("Z/Thickness")->valueChanged(3);
  float thickness[3];
  odf->GetThickness(thickness);
  EXPECT_EQ(thickness[2], 3.0f);
  emit Row("Skip")->valueChanged(1);
  EXPECT_EQ(odf->GetSkip(), 1);
  emit Row("Scale")->valueChanged(2.5);
  // 2.5 and 0.75 are exact in binary, so the double sent by the row and the float kept by the
  // object can be compared for equality.
  EXPECT_EQ(odf->GetScale(), 2.5f);
  emit Row("Scale/Normalize")->selectionChanged(1);
  EXPECT_TRUE(odf->GetNormalizeOdf());
  emit Row("Sharpness")->valueChanged(2);
  EXPECT_EQ(odf->GetSharpness(), 2.0f);
  emit Row("Invert")->selectionChanged(2);
  EXPECT_EQ(odf->GetInversion(), 2);
  emit Row("Visibility")->selectionChanged(0);
  EXPECT_FALSE(odf->IsVisible());

  // "Scalar" colouring shows its three rows, "Directional" hides them.
  emit Row("Color Code")->selectionChanged(0);
  EXPECT_EQ(odf->GetColorCode(), 0);
  for (const char* row : {"Color Code/Scalar", "Color Code/Spectrum", "Color Code/Threshold"})
    EXPECT_TRUE(Row(row)->isHidden()) << row;
  emit Row("Color Code")->selectionChanged(1);
  for (const char* row : {"Color Code/Scalar", "Color Code/Spectrum", "Color Code/Threshold"})
    EXPECT_FALSE(Row(row)->isHidden()) << row;

  // The threshold rows edit one end each; the parent row shows both after the refresh.
  emit Row("Color Code/Threshold/High")->valueChanged(0.75);
  float th[2];
  odf->GetScalarThreshold(th);
  EXPECT_EQ(th[1], 0.75f);
  // Refreshed by hand so that the parent row's text is rebuilt from the object. Low comes from the
  // object as well, since only High was edited.
  tree->UpdateColorCode();
  EXPECT_EQ(Row("Color Code/Threshold")->text(1),
            QString("[%1, %2]").arg(double(th[0]), 0, 'g', 6).arg(0.75));
  EXPECT_EQ(Row("Color Code/Threshold/Low")->editorData(1)["Decimals"].toInt(), 2);

  std::unique_ptr<QMenu> menu = tree->CreateContextMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "Show Editable Hint");
}

TEST_F(OdfPanel, ASecondVolumeBecomesTheScalarAndBothAreListed)
{
  ASSERT_TRUE(LoadSmallTracks());
  ASSERT_TRUE(LoadOdf("first_odf.nii"));
  ASSERT_TRUE(LoadOdf("second_odf.nii", 3.0f));
  const QList<OdfData*> volumes = window->GetOdfDataList();
  OdfObject* odf = view->GetOdfObject();
  ASSERT_NE(odf, nullptr);
  // The newest volume becomes the scalar while the source stays on the first one, so the two rows
  // hold positions 1 and 0 in the same list.
  EXPECT_EQ(odf->GetScalarData(), volumes[1]);
  const QStringList names{volumes[0]->GetName(), volumes[1]->GetName()};
  EXPECT_EQ(Row("Color Code/Scalar")->editorData(1)["ItemText"].toStringList(), names);
  EXPECT_EQ(Row("Color Code/Scalar")->data(1, TreeItemRoleValue).toInt(), 1);
  EXPECT_EQ(Row("Source")->data(1, TreeItemRoleValue).toInt(), 0);

  // Picking a source by position; an index outside the list takes the first volume.
  emit Row("Source")->selectionChanged(1);
  EXPECT_EQ(odf->GetOdfData(), volumes[1]);
  // Only positions 0 and 1 exist, so 7 falls back to 0, and the row must show the volume really
  // chosen instead of the position sent.
  emit Row("Color Code/Scalar")->selectionChanged(7);
  EXPECT_EQ(odf->GetScalarData(), volumes[0]);
  EXPECT_EQ(Row("Color Code/Scalar")->data(1, TreeItemRoleValue).toInt(), 0);
}

TEST_F(OdfPanel, MaskImageSetsTheMaskRows)
{
  ASSERT_TRUE(LoadSmallTracks());
  ASSERT_TRUE(LoadOdf("recon_odf.nii"));
  OdfObject* odf = view->GetOdfObject();
  ASSERT_NE(odf, nullptr);

  prompt.fileAnswers.clear(); // cancelled: nothing changes
  emit Row("Mask")->buttonReleased();
  EXPECT_EQ(odf->GetMaskData(), nullptr);
  // Loading the ODF volume went through a file prompt too, so the last recorded one is the mask's.
  EXPECT_EQ(prompt.Of("open").last().title, "Load Mask Image");
  EXPECT_EQ(prompt.Of("open").last().text, "Image Files (*.hdr *.nii *.nii.gz)");

  VolumeFixtureSpec spec;
  spec.datatype = DT_FLOAT32;
  // The mask has the same 10 x 10 x 10 grid as the ODF volume, hence the 1000 values. With x
  // running fastest, indices from 500 up are the slices z = 5 to 9, so half the volume is 4 and
  // half is 0.
  spec.dims = {10, 10, 10};
  std::vector<double> values(1000, 0.0);
  for (int i = 500; i < 1000; ++i)
    values[i] = 4.0;
  const std::string mask = WriteVolumeFixture(dir.File("mask"), VolumeForm::Nii, spec, values);
  // An empty path means the fixture could not be written, and there would be nothing to load.
  ASSERT_FALSE(mask.empty());
  prompt.fileAnswers << QString::fromStdString(mask);
  emit Row("Mask")->buttonReleased();
  ASSERT_NE(odf->GetMaskData(), nullptr);
  EXPECT_EQ(Row("Mask")->text(1), "mask.nii");
  EXPECT_EQ(Row("Mask/High")->editorType(1), EditorTypeDoubleSpinBoxSlider);
  // The values reach 4 and the range ends at 5, one above the maximum.
  EXPECT_EQ(Row("Mask/High")->editorData(1)["Range"].toList(), (QVariantList{0.0, 5.0}));
  // Low is moved alone, to a value between the two levels in the mask.
  emit Row("Mask/Low")->valueChanged(2.0);
  float th[2];
  odf->GetMaskThreshold(th);
  EXPECT_EQ(th[0], 2.0f);
}

TEST_F(OdfPanel, PanelLetsGoOfTheObjectWhenTheDataSetClosesAndTakesTheNextOne)
{
  ASSERT_TRUE(LoadSmallTracks());
  ASSERT_TRUE(LoadOdf("recon_odf.nii"));
  // The signal is overloaded, so the bool version has to be picked explicitly. The spy is set up
  // before closing, as it records only what is emitted afterwards.
  QSignalSpy gone(view, qOverload<bool>(&TrackView::CurrentOdfObjectChanged));
  window->CloseDoc();
  ASSERT_EQ(gone.size(), 1);
  // The argument is false when the object goes away, and it must be sent once only.
  EXPECT_FALSE(gone[0][0].toBool());
  EXPECT_EQ(view->GetOdfObject(), nullptr);
  EXPECT_EQ(tree->GetOdfObject(), nullptr);
  EXPECT_TRUE(window->GetOdfDataList().isEmpty());
  // Rows keep their text; their edits reach nothing (a freed object would fail here under ASan).
  emit Row("Skip")->valueChanged(3);
  emit Row("X")->valueChanged(2);
  emit Row("Color Code/Threshold/Low")->valueChanged(0.1);
  EXPECT_EQ(tree->CreateContextMenu(), nullptr);

  // The same panel is used again without being rebuilt, so it has to attach to the new object and
  // refill its rows.
  ASSERT_TRUE(LoadSmallTracks());
  ASSERT_TRUE(LoadOdf("again_odf.nii"));
  ASSERT_NE(view->GetOdfObject(), nullptr);
  EXPECT_EQ(tree->GetOdfObject(), view->GetOdfObject());
  EXPECT_EQ(Row("Source")->text(1), window->GetOdfDataList()[0]->GetName());
  // The same edit that reached nothing while no data set was open must now arrive at the new
  // object.
  emit Row("Skip")->valueChanged(3);
  EXPECT_EQ(view->GetOdfObject()->GetSkip(), 3);
}
