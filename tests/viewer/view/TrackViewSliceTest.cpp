// The 3-D view's slices, current image, camera, cut plane and orientation marker.

#include "ROI.h"
#include "TrackGroup.h"
#include "TrackViewFixture.h"

#include <vtkCamera.h>
#include <vtkImageActor.h>
#include <vtkMath.h>
#include <vtkPropCollection.h>

#include <cmath>

namespace
{

// Drives the 3-D view through its setters and compares the stored state, the emitted signals and
// the VTK actors and cameras with fixed numbers. The base fixture supplies the attached view and
// its document; the grid here has 16 x 12 x 60 voxels of 1 mm, so limits and centres can be worked
// out by hand. Images are attached to the document first and then chosen in the view, which
// accepts only the document's own. Spies and the render counter are set up after the preparation,
// so that they count just the step under test.
class TrackViewSliceTest : public AttachedViewTest
{
protected:
  TrackViewSliceTest() : AttachedViewTest(16, 12, 60, 1, 1, 1, {LineX(5.5f, 5.5f, 0.5f, 14.5f)}) {}
};

TEST_F(TrackViewSliceTest, SetSliceClampsToTheGridAndAnnouncesTheStoredSlice)
{
  struct Case
  {
    int plane, slice, stored;
  };
  QSignalSpy spy(view.get(), &TrackView::SliceNumberChanged);
  // The last valid index is the plane's size minus one: 500 on the 60 slices of plane 2 is stored
  // as 59, and 12 on the 12 slices of plane 1 as 11.
  for (const Case& c : {Case{2, 500, 59}, Case{0, -3, 0}, Case{1, 7, 7}, Case{1, 12, 11}})
  {
    view->SetSlice(c.plane, c.slice);
    EXPECT_EQ(view->GetSlice(c.plane), c.stored);
    ASSERT_FALSE(spy.isEmpty());
    // Taking the record out leaves the spy empty only if the call emitted once, so the emptiness
    // check after the loop also catches doubled signals.
    const QList<QVariant> args = spy.takeLast();
    EXPECT_EQ(args.at(0).toInt(), c.plane);
    EXPECT_EQ(args.at(1).toInt(), c.stored);
  }
  view->m_nRenders = 0;
  view->SetSlice(3, 1);
  EXPECT_TRUE(spy.isEmpty()) << "no such plane";
  // Without an image nothing is drawn.
  view->SetSlice(0, 4);
  EXPECT_EQ(view->m_nRenders, 0);
  EXPECT_EQ(view->GetSliceLineActor(1)->GetMapper(), nullptr);
}

TEST_F(TrackViewSliceTest, FirstImageCentresTheSlicesAndLaterImagesKeepThem)
{
  ImageData* first = data.AttachImage("first");
  ImageData* second = data.AttachImage("second", 100);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The signal is overloaded, so its address is ambiguous until qOverload picks the bool form.
  QSignalSpy current(view.get(), qOverload<bool>(&TrackView::CurrentImageDataChanged));
  view->m_nRenders = 0;
  EXPECT_TRUE(view->SetCurrentImageData(first));
  // Half of each dimension: 16 / 2 = 8, 12 / 2 = 6 and 60 / 2 = 30.
  EXPECT_EQ(std::vector<int>(view->GetSlices(), view->GetSlices() + 3), (std::vector<int>{8, 6, 30}));
  EXPECT_GT(view->m_nRenders, 0);
  ASSERT_EQ(current.count(), 1);
  EXPECT_TRUE(current.at(0).at(0).toBool());
  int extent[6];
  view->GetSliceActor(2)->GetDisplayExtent(extent);
  // Entries 4 and 5 of a display extent are the z range; both being 30 means that the actor draws
  // exactly that one slice.
  EXPECT_EQ(extent[4], 30);
  EXPECT_EQ(extent[5], 30);

  // Away from the centre 30, so that a second centring would show.
  view->SetSlice(2, 40);
  EXPECT_TRUE(view->SetCurrentImageData(second));
  EXPECT_EQ(view->GetSlice(2), 40);
  EXPECT_FALSE(view->SetCurrentImageData(second)) << "the same image again";

  ImageData stranger;
  EXPECT_FALSE(view->SetCurrentImageData(&stranger)) << "only the document's images";
  EXPECT_EQ(view->GetCurrentImageData(), second);

  // The map is chosen by its index in the document's image list. With two images, 2 is past the
  // end and leaves the current image as it is.
  view->SetSliceMap(0);
  EXPECT_EQ(view->GetCurrentImageData(), first);
  view->SetSliceMap(2);
  EXPECT_EQ(view->GetCurrentImageData(), first);
}

TEST_F(TrackViewSliceTest, HidingASliceHidesTheTubesOfItsCrossings)
{
  struct Case
  {
    int plane;
    bool tubeShown[3]; // after hiding the plane with the two others shown
  };
  // Tube k lies where the two planes other than k cross. Hiding plane 0 therefore takes away tubes
  // 1 and 2, and only tube 0, between planes 1 and 2, stays.
  for (const Case& c :
       {Case{0, {true, false, false}}, Case{1, {false, true, false}}, Case{2, {false, false, true}}})
  {
    for (int k = 0; k < 3; ++k)
    {
      // Each round starts with everything shown, since the round before left a plane and two tubes
      // hidden. The spy comes afterwards and so misses these calls.
      view->ShowSlice(k, true);
      view->GetSliceLineActor(k)->SetVisibility(true);
    }
    QSignalSpy spy(view.get(), &TrackView::SliceVisibilityChanged);
    view->ShowSlice(c.plane, false);
    EXPECT_FALSE(view->IsSliceVisible(c.plane));
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(view->GetSliceLineActor(k)->GetVisibility() != 0, c.tubeShown[k]) << c.plane << " tube " << k;
    EXPECT_EQ(spy.count(), 1);
  }
  // An index without a plane counts as visible.
  EXPECT_TRUE(view->IsSliceVisible(5));
}

TEST_F(TrackViewSliceTest, NegativeWindowIsRaisedToZeroInTheCallersArray)
{
  double wl[2] = {-5, 12};
  view->SetSliceWindowLevel(wl);
  EXPECT_EQ(wl[0], -5) << "no image, nothing";
  ImageData* image = data.AttachImage("image");
  ASSERT_NE(image, nullptr);
  view->SetCurrentImageData(image);
  QSignalSpy spy(view.get(), &TrackView::SliceWindowLevelChanged);
  view->SetSliceWindowLevel(wl);
  // The array is both input and output: the caller reads back the window that was really applied,
  // here 0 instead of -5, while the level 12 passes through unchanged.
  EXPECT_EQ(wl[0], 0);
  EXPECT_EQ(image->m_dWindow, 0);
  EXPECT_EQ(image->m_dLevel, 12);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toDouble(), 0);
}

TEST_F(TrackViewSliceTest, SliceOpacityAndInterpolationReachAllThreeActors)
{
  QSignalSpy interpolateBool(view.get(), qOverload<bool>(&TrackView::SliceInterpolateChanged));
  view->SetSliceInterpolate(false);
  view->SetSliceOpacity(0.4);
  for (int k = 0; k < 3; ++k)
  {
    EXPECT_EQ(view->GetSliceActor(k)->GetInterpolate(), 0);
    EXPECT_DOUBLE_EQ(view->GetSliceActor(k)->GetOpacity(), 0.4);
  }
  EXPECT_EQ(view->GetSliceInterpolate(), 0);
  EXPECT_DOUBLE_EQ(view->GetSliceOpacity(), 0.4);
  ASSERT_EQ(interpolateBool.count(), 1);
  EXPECT_FALSE(interpolateBool.at(0).at(0).toBool());
}

TEST_F(TrackViewSliceTest, DeletingTheCurrentImageShowsTheNextOne)
{
  ImageData* first = data.AttachImage("first");
  ImageData* second = data.AttachImage("second");
  view->SetCurrentImageData(first);
  QList<ImageData*> deleted;
  // The listener only stores the pointer, and the check below only compares it, so nothing is read
  // from an image that has been deleted.
  QObject::connect(view.get(), &TrackView::ImageDeleted, [&](ImageData* image) { deleted << image; });
  view->DeleteImage();
  EXPECT_EQ(deleted, QList<ImageData*>{first});
  EXPECT_EQ(view->GetCurrentImageData(), second);
  EXPECT_EQ(data.Doc().m_listImages.size(), 1);
  view->DeleteAllImages();
  EXPECT_EQ(view->GetCurrentImageData(), nullptr);
  EXPECT_TRUE(data.Doc().m_listImages.isEmpty());
}

TEST_F(TrackViewSliceTest, CutPlaneFollowsInteractiveRendersOnlyFromOneThousandth)
{
  view->TrackNew(); // something to bound the clipping range
  vtkCamera* camera = view->GetCamera();
  struct Case
  {
    double ratio;
    bool cuts;
  };
  // The order matters: the last case follows a ratio that cuts, so it shows that going back to 0
  // disconnects the camera again.
  for (const Case& c : {Case{0.0005, false}, Case{0.5, true}, Case{0, false}})
  {
    SCOPED_TRACE(c.ratio);
    view->SetCutPlaneRatio(c.ratio);
    // Plain clipping range of the scene, then what an interactive render does to it.
    view->GetMainRenderer()->ResetCameraClippingRange();
    double plain[2];
    camera->GetClippingRange(plain);
    // An arbitrary range that the scene would not give, so that an untouched camera can be told
    // from one whose range was computed anew.
    camera->SetClippingRange(0.25, 5000);
    // Emitting the signal by hand stands for an interactive render.
    emit view->RenderRequestedByInteractor();
    double range[2];
    camera->GetClippingRange(range);
    if (c.cuts)
    {
      // The near plane moves into the plain range by the ratio, 0.5 in the one case that cuts. A
      // plain range of 10 to 110 would become 60 to 110; the far plane stays.
      EXPECT_NEAR(range[0], plain[0] + 0.5 * (plain[1] - plain[0]), 1e-6);
      EXPECT_NEAR(range[1], plain[1], 1e-6);
    }
    else
    {
      EXPECT_DOUBLE_EQ(range[0], 0.25) << "not connected";
      EXPECT_DOUBLE_EQ(range[1], 5000);
    }
  }
}

TEST_F(TrackViewSliceTest, SnapTurnsTheCameraOntoTheNearestAxes)
{
  vtkCamera* camera = view->GetCamera();
  double p[3] = {0.1, -0.9, 0.3};
  vtkMath::Normalize(p);
  const double focal[3] = {3, 4, 5};
  const double distance = 50;
  camera->SetFocalPoint(focal[0], focal[1], focal[2]);
  // Standing back from the focal point against p makes p the direction of projection.
  camera->SetPosition(focal[0] - distance * p[0], focal[1] - distance * p[1], focal[2] - distance * p[2]);
  camera->SetViewUp(0.2, 0.1, 0.97);
  view->ViewSnapCamera();
  double dop[3], up[3], f[3];
  camera->GetDirectionOfProjection(dop);
  camera->GetViewUp(up);
  camera->GetFocalPoint(f);
  // The largest component decides the axis and its sign: y with -0.9 gives (0, -1, 0), and z with
  // 0.97 gives the view up (0, 0, 1). The focal point and the distance of 50 must survive the
  // turn.
  const double expectedDop[3] = {0, -1, 0}, expectedUp[3] = {0, 0, 1};
  for (int k = 0; k < 3; ++k)
  {
    EXPECT_NEAR(dop[k], expectedDop[k], 1e-9);
    EXPECT_NEAR(up[k], expectedUp[k], 1e-9);
    EXPECT_NEAR(f[k], focal[k], 1e-9);
  }
  EXPECT_NEAR(camera->GetDistance(), distance, 1e-9);
}

TEST_F(TrackViewSliceTest, ResetCameraLooksAtTheBoundsCentre)
{
  view->ResetCamera();
  vtkCamera* camera = view->GetCamera();
  double f[3], dop[3];
  camera->GetFocalPoint(f);
  camera->GetDirectionOfProjection(dop);
  // The volume spans 16 x 12 x 60 mm, so its centre is (8, 6, 30).
  EXPECT_NEAR(f[0], 8, 1e-9);
  EXPECT_NEAR(f[1], 6, 1e-9);
  EXPECT_NEAR(f[2], 30, 1e-9);
  // From above (z), turned down by the elevation so that the view looks along +y.
  EXPECT_NEAR(std::fabs(dop[1]), 1, 1e-9);
  // Works out at 30 + 30 / 0.26795, about 141.96.
  EXPECT_NEAR(camera->GetDistance(), 30 + 0.5 * 60 / 0.2679492002394105, 1e-6);
}

TEST_F(TrackViewSliceTest, ViewPointNamesIgnoreCaseAndUnknownNamesOnlyReset)
{
  auto directionFor = [&](const QString& name)
  {
    view->SetViewPoint(name);
    std::vector<double> d(3);
    view->GetCamera()->GetDirectionOfProjection(d.data());
    return d;
  };
  // Not a name that turns the camera: the direction must equal that of a plain reset.
  const std::vector<double> reset = directionFor("anterior");
  view->ResetCamera();
  std::vector<double> plain(3);
  view->GetCamera()->GetDirectionOfProjection(plain.data());
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(reset[k], plain[k], 1e-9);

  const std::vector<double> left = directionFor("left");
  // Asking for the same side twice in a row also shows that each call starts from the reset
  // camera; turns that added up would give another direction.
  const std::vector<double> upper = directionFor("LEFT");
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(left[k], upper[k], 1e-9);
  EXPECT_GT(std::fabs(left[0] - reset[0]) + std::fabs(left[1] - reset[1]), 0.5) << "left turns the camera";
  // A single letter is accepted too, and right looks exactly against left.
  const std::vector<double> right = directionFor("r");
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(right[k], -left[k], 1e-9);

  // Signals blocked while turning; one announcement at the end.
  QSignalSpy triggered(view.get(), &QVTKWidget::RenderTriggeredByInteractor);
  view->SetViewPoint("p");
  EXPECT_EQ(triggered.count(), 1);
  view->SetViewPoint("");
  EXPECT_EQ(triggered.count(), 1);
}

TEST_F(TrackViewSliceTest, CoordinateAnnotationKindsFillTheOverlay)
{
  struct Case
  {
    int kind, props;
  };
  QSignalSpy spy(view.get(), &TrackView::CoordinateAnnotationChanged);
  // The kinds follow each other on one view, so each count also proves that the props of the kind
  // before were taken out: kind 7 must bring 4 props down to 0. It is still announced as 7.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 4}, Case{7, 0}})
  {
    view->SetCoordinateAnnotation(c.kind);
    EXPECT_EQ(view->GetOverlayRenderer()->GetViewProps()->GetNumberOfItems(), c.props) << c.kind;
    EXPECT_EQ(spy.takeLast().at(0).toInt(), c.kind);
  }
}

TEST_F(TrackViewSliceTest, OverlayCameraLooksAtTheOriginFromTheMainDirection)
{
  view->ResetCamera();
  // The overlay camera is read after a render has been committed, when it must agree with the main
  // one.
  view->CommitRender();
  vtkCamera* overlay = view->GetOverlayRenderer()->GetActiveCamera();
  double main[3], dop[3], pos[3], f[3];
  view->GetCamera()->GetDirectionOfProjection(main);
  overlay->GetDirectionOfProjection(dop);
  overlay->GetPosition(pos);
  overlay->GetFocalPoint(f);
  for (int k = 0; k < 3; ++k)
  {
    EXPECT_NEAR(dop[k], main[k], 1e-9);
    EXPECT_NEAR(f[k], 0, 1e-12);
    // The overlay camera keeps a distance of 4 from the origin: a main direction of (0, 1, 0) puts
    // it at (0, -4, 0).
    EXPECT_NEAR(pos[k], -4 * main[k], 1e-9);
  }
}

} // namespace
