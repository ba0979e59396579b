// The 3-D view's stored preferences and the remembered windows of image-based ROIs.

#include "LookUpTable.h"
#include "ROI.h"
#include "TrackViewFixture.h"

#include <vtkImageActor.h>

#include <QApplication>

namespace
{

class TrackViewSettingsTest : public ::testing::Test
{
protected:
  // Switches to the test settings before any view exists, because a view reads its preferences
  // when it is constructed and writes them when it is destroyed.
  void SetUp() override { UseTestSettings(); }
};

// Each value here is what a view falls back to when its key is not stored.
TEST_F(TrackViewSettingsTest, DefaultsWithoutStoredSettings)
{
  ProbeView view;
  EXPECT_EQ(view.GetSliceInterpolate(), 1);
  EXPECT_DOUBLE_EQ(view.GetSliceOpacity(), 1.0);
  EXPECT_EQ(view.GetBackgroundColor(), QColor(Qt::black));
  EXPECT_EQ(view.GetLengthUnit(), TrackView::LengthUnitMillimeter);
  EXPECT_EQ(view.GetCoordinateAnnotation(), 1);
  EXPECT_FALSE(view.GetSyncSliceToROI());
  EXPECT_EQ(view.GetLookUpTable()->m_nDirectionScheme, 1);
  EXPECT_TRUE(view.IsAnnotationShown());
  EXPECT_TRUE(view.GetForceRender());
  EXPECT_TRUE(view.GetROILastDir().isEmpty());
}

// The inner scope ends the first view, whose destructor writes the settings; the second view then
// has to read the same values back. Each value differs from its default, or a setting that was not
// saved would go unnoticed.
TEST_F(TrackViewSettingsTest, SavedSettingsComeBackInTheNextView)
{
  {
    ProbeView view;
    view.SetSliceInterpolate(0);
    view.SetSliceOpacity(0.3);
    view.SetBackgroundColor(QColor(10, 20, 30));
    view.SetLengthUnit(TrackView::LengthUnitVoxel);
    view.SetCoordinateAnnotation(3);
    view.SyncSliceToROI(true);
    view.SetStereoPairAngle(5);
    view.SetLutDirectionScheme(2);
    view.SetLightIntensity(0.9, 0.8, 0.7, 0.6);
    view.SetForceRender(0);
    view.m_strROILastDir = "/some/folder";
    view.m_bShowAnnotation = false;
    // The destructor saves.
  }
  // Read before the second view exists: the 0 is stored, and yet the new view below starts with
  // forced rendering on.
  QSettings settings;
  EXPECT_EQ(settings.value("RenderWindow/ForceRender").toInt(), 0);
  ProbeView view;
  EXPECT_EQ(view.GetSliceInterpolate(), 0);
  EXPECT_NEAR(view.GetSliceOpacity(), 0.3, 1e-12);
  EXPECT_EQ(view.GetBackgroundColor(), QColor(10, 20, 30));
  EXPECT_EQ(view.GetLengthUnit(), TrackView::LengthUnitVoxel);
  EXPECT_EQ(view.GetCoordinateAnnotation(), 3);
  EXPECT_TRUE(view.GetSyncSliceToROI());
  EXPECT_EQ(view.GetStereoPairAngle(), 5);
  EXPECT_EQ(view.GetLookUpTable()->m_nDirectionScheme, 2);
  EXPECT_NEAR(view.GetKeyLightIntensity(), 0.9, 1e-9);
  EXPECT_NEAR(view.GetHeadLightIntensity(), 0.8, 1e-9);
  EXPECT_NEAR(view.GetFillLightIntensity(), 0.7, 1e-9);
  EXPECT_NEAR(view.GetBackLightIntensity(), 0.6, 1e-9);
  EXPECT_EQ(view.GetROILastDir(), "/some/folder");
  EXPECT_FALSE(view.IsAnnotationShown());
  EXPECT_TRUE(view.GetForceRender()) << "forced rendering is on in every new view";
}

// The units are 0 and 1. A stored 5 is cut to 1 and -3 is raised to 0, while "junk" does not
// convert to a number and counts as 0.
TEST_F(TrackViewSettingsTest, StoredLengthUnitIsClampedToAKnownUnit)
{
  struct Case
  {
    QVariant stored;
    int unit;
  };
  for (const Case& c : {Case{5, 1}, Case{-3, 0}, Case{0, 0}, Case{"junk", 0}})
  {
    // Has to be written anew for each case before the view is made, since the view of the previous
    // case has saved its own unit on destruction.
    QSettings().setValue("RenderWindow/LengthUnit", c.stored);
    ProbeView view;
    EXPECT_EQ(view.GetLengthUnit(), c.unit) << c.stored.toString().toStdString();
  }
}

TEST_F(TrackViewSettingsTest, UnreadableBackgroundIsBlack)
{
  QSettings().setValue("RenderWindow/BackgroundColor", "no colour");
  ProbeView view;
  EXPECT_EQ(view.GetBackgroundColor(), QColor(Qt::black));
}

TEST_F(TrackViewSettingsTest, CancelledBackgroundDialogChangesNothing)
{
  ProbeView view;
  view.SetBackgroundColor(QColor(1, 2, 3));
  // Made after the colour is set, so that this first change is not counted.
  QSignalSpy changed(&view, &RenderWindow::BackgroundColorChanged);
  // The dialog blocks inside SetBackgroundColor() with its own event loop, in which this timer
  // still fires. It repeats, so a tick that comes before the dialog is open does no harm. It has
  // to be started before the call.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout,
                   [&]()
                   {
                     if (QWidget* dialog = QApplication::activeModalWidget())
                       dialog->close();
                   });
  closer.start(10);
  // The overload without a colour asks the user for one.
  view.SetBackgroundColor();
  EXPECT_EQ(view.GetBackgroundColor(), QColor(1, 2, 3));
  EXPECT_EQ(changed.count(), 0);
}

class TrackViewROISettingsTest : public TrackViewSettingsTest
{
protected:
  TrackViewROISettingsTest() : data(10, 10, 10, 1, 1, 1, {LineX(5.5f, 5.5f, 0.5f, 8.5f)}) {}

  void SetUp() override
  {
    // The base class has to switch the settings before the view below is made.
    TrackViewSettingsTest::SetUp();
    ASSERT_TRUE(data.Loaded());
    view = std::make_unique<ProbeView>();
    data.Doc().AttachView(view.get());
  }
  void TearDown() override { view.reset(); }

  // An image-based ROI over a volume of voxel values 0..999, as if loaded from the file.
  std::unique_ptr<ROI> ImageROI(const QString& file)
  {
    auto roi = std::make_unique<ROI>(data.Doc().m_nDim, data.Doc().m_fVoxelSize);
    // One value for each of the 10 x 10 x 10 voxels.
    std::vector<float> volume(1000);
    for (int i = 0; i < 1000; ++i)
      volume[size_t(i)] = float(i);
    roi->Load(volume.data(), 100, 200);
    roi->SetType(ROITypeFromImage, false);
    // The file name is the key under which the window is remembered.
    roi->m_strFileName = file;
    return roi;
  }

  DocumentFixture data;
  std::unique_ptr<ProbeView> view;
};

// The windows are stored as one flat list of triples: file, lower and upper threshold. Saving the
// same file twice has to leave 3 entries and not 6, with the later window 30 to 40.
TEST_F(TrackViewROISettingsTest, ROIWindowIsRememberedByFileAndReplacedInPlace)
{
  auto roi = ImageROI("/data/a.nii");
  roi->SetThreshold(10, 20);
  view->SaveROISettings(roi.get());
  roi->SetThreshold(30, 40);
  view->SaveROISettings(roi.get());
  const QVariantList list = QSettings().value("ROI/Threshold").toList();
  ASSERT_EQ(list.size(), 3) << "the entry of a listed file is replaced";
  EXPECT_EQ(list[0].toString(), "/data/a.nii");
  EXPECT_DOUBLE_EQ(list[1].toDouble(), 30);
  EXPECT_DOUBLE_EQ(list[2].toDouble(), 40);

  // A second ROI object with the same file name gets the window back, so the name counts and not
  // the object.
  auto again = ImageROI("/data/a.nii");
  view->RestoreROISettings(again.get());
  EXPECT_DOUBLE_EQ(again->m_dImageThreshold[0], 30);
  EXPECT_DOUBLE_EQ(again->m_dImageThreshold[1], 40);
}

TEST_F(TrackViewROISettingsTest, IncompleteTripleIsDroppedOnTheNextWrite)
{
  // Seven entries: two whole triples and a lone file name without its thresholds.
  QSettings().setValue("ROI/Threshold",
                       QVariantList{"/data/a.nii", 1.0, 2.0, "/data/b.nii", 3.0, 4.0, "/data/c.nii"});
  auto b = ImageROI("/data/b.nii");
  view->RestoreROISettings(b.get());
  EXPECT_DOUBLE_EQ(b->m_dImageThreshold[0], 3);
  EXPECT_DOUBLE_EQ(b->m_dImageThreshold[1], 4);

  auto c = ImageROI("/data/c.nii");
  c->SetThreshold(5, 6);
  // The lone name is dropped and a whole triple appended, so 7 entries become 6 + 3 = 9 and the
  // new triple starts at index 6.
  view->SaveROISettings(c.get());
  const QVariantList list = QSettings().value("ROI/Threshold").toList();
  ASSERT_EQ(list.size(), 9);
  EXPECT_EQ(list[6].toString(), "/data/c.nii");
  EXPECT_DOUBLE_EQ(list[7].toDouble(), 5);
}

TEST_F(TrackViewROISettingsTest, OnlyImageROIsTakePart)
{
  ROI* sphere = view->InitializeNewROI();
  sphere->SetROIBall(5, 5, 5, 2);
  // Given a file name on purpose: the sphere has to be left out because of its type, not for want
  // of a key.
  sphere->m_strFileName = "/data/s.nii";
  view->AddROI(sphere, false);
  view->SaveROISettings(sphere);
  EXPECT_FALSE(QSettings().contains("ROI/Threshold"));
  // Clean-up remembers the windows of the image ROIs it releases.
  auto image = ImageROI("/data/i.nii");
  image->SetThreshold(150, 160);
  view->AddROI(image.release(), false);
  // Detaching releases the view's ROIs, so the sphere must not be used after this. Three entries
  // mean that one window was written, that of the image ROI.
  data.Doc().DetachView(view.get());
  const QVariantList list = QSettings().value("ROI/Threshold").toList();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[0].toString(), "/data/i.nii");
}

TEST_F(TrackViewROISettingsTest, UnknownFileGetsAnAutomaticWindow)
{
  auto roi = ImageROI("/data/new.nii");
  // A window that the automatic choice is not expected to give, so that it shows whether it was
  // replaced. The test leaves open which window is chosen.
  roi->SetThreshold(1, 2);
  view->RestoreROISettings(roi.get());
  EXPECT_FALSE(roi->m_dImageThreshold[0] == 1 && roi->m_dImageThreshold[1] == 2);
}

} // namespace
