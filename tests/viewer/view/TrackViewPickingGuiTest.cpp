// The 3-D view on screen: picking the object under a point, and screenshots at a magnification with
// the kind of file the chosen filter asks for.

#include "FileKind.h"
#include "MainWindow.h"
#include "ScriptedPrompt.h"
#include "TrackViewFixture.h"
#include "TrackWindow.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTest>

#include <vtkCamera.h>
#include <vtkRenderer.h>

namespace
{

QString Q(const std::string& s)
{
  return QString::fromStdString(s);
}

// Three tubes along x side by side at z = 10.5 (y 9.5 .. 11.5): a narrow band across the view.
std::vector<FixtureTrack> Band()
{
  return {LineX(9.5f, 10.5f, 0.5f, 19.5f), LineX(10.5f, 10.5f, 0.5f, 19.5f),
          LineX(11.5f, 10.5f, 0.5f, 19.5f)};
}

class TrackViewPickingGui : public ShownViewTest
{
protected:
  TrackViewPickingGui() : ShownViewTest(Band()) {}

  void SetUp() override
  {
    ShownViewTest::SetUp();
    // An ASSERT that fails in the base SetUp leaves only that function, so without this check the
    // code below would go on with a view that may not be ready.
    if (HasFatalFailure())
      return;
    view->SetForceRender(1);
    data.Doc().AttachView(view.get());
    view->TrackNew();
    group = view->GetCurrentTrackGroup();
    ASSERT_NE(group, nullptr);
    group->SetShadingMode(ShadingModeTube);
    // The lines lie 1 apart, so tubes of radius 0.6 overlap and leave no gap in the band. Its
    // lower edge comes to about y = 9.5 - 0.6 = 8.9.
    group->SetRadius(0.6);
    view->MayUpdate(true);
    view->SetViewPoint("superior");
  }
  // A sphere ROI of radius 3 voxels centred at (10, 10, z), behind the band as the camera sees it.
  ROI* AddSphereBehindTheBand()
  {
    double camera[3], focal[3];
    view->GetCamera()->GetPosition(camera);
    view->GetCamera()->GetFocalPoint(focal);
    // The side depends on where the camera stands, so SetUp must have set the viewpoint first.
    // With radius 3 the sphere spans z 2.5 to 8.5 or 13.5 to 19.5, clear of the band at 10.5
    // either way.
    const int z = camera[2] > focal[2] ? 5 : 16;
    ROI* roi = view->InitializeNewROI();
    roi->SetROIBall(10, 10, z, 3);
    roi->SetName("sphere");
    view->AddROI(roi, true);
    // The ROI takes a voxel index but ScreenPoint takes a position, so half a voxel is added to
    // reach the voxel's middle: index 5 becomes 5.5.
    m_dSphereZ = z + 0.5;
    return roi;
  }

  TrackGroup* group = nullptr;
  double m_dSphereZ = 0;
};

TEST_F(TrackViewPickingGui, PickFindsTheFrontObjectAndMakesItCurrent)
{
  ROI* sphere = AddSphereBehindTheBand();
  TrackGroup* other = view->InitializeNewTrackGroup();
  other->SetName("other");
  view->AddTrackGroup(other); // current, and not the one drawn in front
  other->Show(false);
  view->UpdateView();
  view->CommitRender();
  // Makes sure that the pick below has something to change; otherwise the last check on the
  // current group would hold without any pick.
  ASSERT_EQ(view->GetCurrentTrackGroup(), other);

  struct Case
  {
    const char* name;
    QPoint point;
    int result;
    void* object;
  };
  // The sphere is aimed at y = 7.8, between its own edge at 10.5 - 3 = 7.5 and the band's edge
  // near 8.9, so no tube covers it there.
  const Case cases[] = {
      {"the band over the sphere", ScreenPoint(10.5, 10.5, 10.5), 0, group},
      {"the sphere beside the band", ScreenPoint(10.5, 7.8, m_dSphereZ), 1, sphere},
      {"nothing", ScreenPoint(2, 2, 10.5), -1, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    void* object = &data; // anything but the answer
    EXPECT_EQ(view->PickObject(c.point, object, false), c.result);
    EXPECT_EQ(object, c.object);
  }
  // The miss came last, so these checks also show that picking nothing, or picking an ROI, leaves
  // the current group as the first pick set it.
  EXPECT_EQ(view->GetCurrentTrackGroup(), group);
  EXPECT_EQ(view->GetCurrentROI(), sphere);
}

TEST_F(TrackViewPickingGui, StereoRenderingPicksNothingAndLeavesTheObject)
{
  view->CommitRender();
  const QPoint band = ScreenPoint(10.5, 10.5, 10.5);
  void* object = nullptr;
  // The same point must hit in mono first. Only then can the -1 below be put down to stereo and
  // not to a badly aimed point.
  ASSERT_EQ(view->PickObject(band, object, false), 0) << "the band is there in mono";

  view->SetStereoTypeToAnaglyph();
  ASSERT_TRUE(view->GetStereoRender());
  void* sentinel = &data;
  // PickObject has to leave its output argument alone here, so it starts from an address that is
  // no scene object and would show any write, even one of null.
  object = sentinel;
  EXPECT_EQ(view->PickObject(band, object, true), -1);
  EXPECT_EQ(object, sentinel);
  view->StereoRenderOff();
}

TEST_F(TrackViewPickingGui, ScreenshotsTakeTheKindOfTheFilterAndTheMagnification)
{
  TempDir dir;
  ScriptedPrompt prompt;
  view->CommitRender();
  // Images are saved in device pixels, so the logical size is scaled by the pixel ratio: at ratio
  // 2 both sides double, and the magnification comes on top of that.
  const int w = int(kWidth * view->devicePixelRatioF());
  const int h = int(kHeight * view->devicePixelRatioF());
  struct Case
  {
    const char* name;
    int magnification;
    const char* filter;
    const char* typed;
    const char* written;
    const char* kind;
  };
  // A typed suffix is kept when the filter lists it in either case (c.JPG). Otherwise the filter's
  // first suffix is appended and not swapped in, so d.png under the JPEG filter becomes d.png.jpg.
  const Case cases[] = {
      {"plain name, png", 1, "PNG Files (*.png)", "a", "a.png", "png"},
      {"twice as large", 2, "PNG Files (*.png)", "b.png", "b.png", "png"},
      {"upper-case suffix of the filter", 1, "JPEG Files (*.jpg *.jpeg)", "c.JPG", "c.JPG", "jpg"},
      {"suffix of another filter", 1, "JPEG Files (*.jpg *.jpeg)", "d.png", "d.png.jpg", "jpg"},
      {"tiff", 1, "TIFF Files (*.tif *.tiff)", "e", "e.tif", "tif"},
      {"bitmap", 1, "Bitmap Files (*.bmp)", "f", "f.bmp", "bmp"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The prompt keeps its records between cases; without clearing them the check for exactly one
    // save dialog would fail from the second case on.
    prompt.asked.clear();
    prompt.fileAnswers = QStringList{Q(dir.File(c.typed))};
    prompt.selectedFilterAnswer = c.filter;
    if (c.magnification == 2)
      view->SaveScreenShot2();
    else
      view->SaveScreenShot();
    ASSERT_EQ(prompt.Of("save").size(), 1);
    EXPECT_EQ(prompt.Of("save")[0].title, "Save Screenshot");
    EXPECT_EQ(prompt.Of("save")[0].dir, QDir::currentPath()) << "no main window: the current folder";
    EXPECT_TRUE(prompt.Of("information").isEmpty());
    EXPECT_EQ(FileKind(dir.File(c.written)), c.kind);
    // The scene that made the image lies beside it, under the image's whole name.
    QFile scene(Q(dir.File(c.written)) + ".scene");
    ASSERT_TRUE(scene.open(QIODevice::ReadOnly));
    const QByteArray text = scene.readAll();
    EXPECT_TRUE(text.contains("<Scene version=")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("<Track name=\"" + group->GetName().toUtf8() + "\""));
    // Qt reads back the kinds it has a plugin for.
    if (QImageReader::supportedImageFormats().contains(QByteArray(c.kind)))
    {
      const QImage image(Q(dir.File(c.written)));
      EXPECT_EQ(image.size(), QSize(w * c.magnification, h * c.magnification));
    }
  }
}

TEST_F(TrackViewPickingGui, AFailedScreenshotIsReportedAndTheFolderStays)
{
  TempDir dir;
  ScriptedPrompt prompt;
  MainWindow* window = new MainWindow();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // This test uses the view inside a main window and not the fixture's own, because the window is
  // what remembers the screenshot folder.
  TrackView* shell = window->GetTrackWindow();

  const QString first = Q(dir.File("first.png"));
  prompt.fileAnswers = QStringList{first};
  shell->SaveScreenShot();
  EXPECT_EQ(FileKind(dir.File("first.png")), "png");
  EXPECT_EQ(window->GetLastScreenShotDir(), Q(dir.Path()));

  // Nothing creates the folder "missing", so the file cannot be opened for writing although the
  // dialog returned a name.
  const QString unwritable = Q(dir.File("missing/second.png"));
  prompt.asked.clear();
  prompt.fileAnswers = QStringList{unwritable};
  shell->SaveScreenShot3();
  ASSERT_EQ(prompt.Of("save").size(), 1);
  EXPECT_EQ(prompt.Of("save")[0].dir, Q(dir.Path())) << "starts where the last one went";
  ASSERT_EQ(prompt.Of("information").size(), 1);
  EXPECT_EQ(prompt.Of("information")[0].title, "Error");
  EXPECT_EQ(prompt.Of("information")[0].text, "Can not write to file " + unwritable);
  // The failed attempt must not move the remembered folder to "missing"; it is still the one of
  // the first screenshot.
  EXPECT_EQ(window->GetLastScreenShotDir(), Q(dir.Path()));
  delete window;
}

} // namespace
