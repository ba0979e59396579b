// The 3-D view on screen: tracks and orientation marker drawn, the marker following the camera, and a
// ray-cast volume of an image.

#include "TrackViewFixture.h"
#include "VelumineInteractor.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkVolume.h>
#include <vtkVolumeCollection.h>

namespace
{

bool IsBackground(QRgb c)
{
  return qRed(c) < 8 && qGreen(c) < 8 && qBlue(c) < 8;
}

// Pixels of the rectangle that are not background.
int Drawn(const QImage& image, int x0, int y0, int x1, int y1)
{
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      n += !IsBackground(image.pixel(x, y));
  return n;
}

class TrackViewGui : public ShownViewTest
{
protected:
  TrackViewGui() : ShownViewTest(Tracks()) {}

  static std::vector<FixtureTrack> Tracks()
  {
    std::vector<FixtureTrack> tracks;
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 10; ++j)
        tracks.push_back(LineX(4.5f + i, 4.5f + j, 0.5f, 19.5f));
    return tracks;
  }

  void SetUp() override
  {
    ShownViewTest::SetUp();
    if (HasFatalFailure())
      return;
    data.Doc().AttachView(view.get());
    view->TrackNew();
  }
};

TEST_F(TrackViewGui, DrawsTheTracksAndTheOrientationMarker)
{
  view->SetViewPoint("superior");
  view->CommitRender();
  const QImage screen = view->grabFramebuffer();
  ASSERT_EQ(screen.width(), kWidth * view->devicePixelRatio());
  const int w = screen.width(), h = screen.height();
  EXPECT_GT(Drawn(screen, w / 3, h / 3, 2 * w / 3, 2 * h / 3), (w * h / 9) / 4) << "tracks in the middle";
  // The marker's corner: x from 0.915 of the width, the lowest 0.085 of the height.
  EXPECT_GT(Drawn(screen, int(0.915 * w), h - int(0.085 * h), w, h), 10) << "the cube in its corner";

  view->SetCoordinateAnnotation(0);
  view->CommitRender();
  const QImage empty = view->grabFramebuffer();
  EXPECT_EQ(Drawn(empty, int(0.915 * w) + 2, h - int(0.085 * h), w, h), 0) << "no marker";
}

TEST_F(TrackViewGui, MarkerCameraFollowsAnInteractiveRenderInTheSameFrame)
{
  VelumineInteractor* interactor = view->GetInteractor();
  ASSERT_NE(interactor, nullptr);
  // The marker's camera as the marker is drawn.
  struct Seen
  {
    vtkRenderer* overlay;
    double dop[3] = {0, 0, 0};
    int draws = 0;
  } seen{view->GetOverlayRenderer()};
  vtkNew<vtkCallbackCommand> probe;
  probe->SetClientData(&seen);
  probe->SetCallback(
      [](vtkObject*, unsigned long, void* client, void*)
      {
        auto* s = static_cast<Seen*>(client);
        s->overlay->GetActiveCamera()->GetDirectionOfProjection(s->dop);
        ++s->draws;
      });
  view->GetOverlayRenderer()->AddObserver(vtkCommand::StartEvent, probe);

  view->GetCamera()->Azimuth(37);
  view->GetCamera()->OrthogonalizeViewUp();
  interactor->Render();
  ASSERT_GE(seen.draws, 1);
  double main[3];
  view->GetCamera()->GetDirectionOfProjection(main);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(seen.dop[k], main[k], 1e-9);
  view->GetOverlayRenderer()->RemoveObservers(vtkCommand::StartEvent);
}

TEST_F(TrackViewGui, OverlaySwitchesInARowDrawTheViewOnceInTheNextTurn)
{
  // Only the view's own queued calls are delivered below: no paint event can draw in between.
  auto deliverViewCalls = [this] { QCoreApplication::sendPostedEvents(view.get(), QEvent::MetaCall); };
  deliverViewCalls();
  struct Count
  {
    int renders = 0;
  } count;
  vtkNew<vtkCallbackCommand> probe;
  probe->SetClientData(&count);
  probe->SetCallback([](vtkObject*, unsigned long, void* client, void*)
                     { ++static_cast<Count*>(client)->renders; });
  vtkRenderWindow* window = view->GetRenderWindow();
  const unsigned long tag = window->AddObserver(vtkCommand::StartEvent, probe);

  view->ShowOverlayRenderer(false);
  EXPECT_FALSE(window->HasRenderer(view->GetOverlayRenderer())) << "the layer goes at once";
  view->ShowOverlayRenderer(true);
  view->ShowOverlayRenderer(false);
  EXPECT_EQ(count.renders, 0);
  deliverViewCalls();
  EXPECT_EQ(count.renders, 1) << "one drawing for the three switches";
  EXPECT_FALSE(window->HasRenderer(view->GetOverlayRenderer()));

  // A render before the next turn has drawn the new layers already.
  view->ShowOverlayRenderer(true);
  EXPECT_TRUE(window->HasRenderer(view->GetOverlayRenderer()));
  view->CommitRender();
  EXPECT_EQ(count.renders, 2);
  deliverViewCalls();
  EXPECT_EQ(count.renders, 2);
  window->RemoveObserver(tag);
}

} // namespace

namespace
{
// A view whose only track is a short line in a corner, so that the middle of the picture is empty.
class TrackViewVolumeGui : public ShownViewTest
{
protected:
  TrackViewVolumeGui() : ShownViewTest({LineX(0.5f, 0.5f, 0.5f, 2.5f)}) {}

  void SetUp() override
  {
    ShownViewTest::SetUp();
    if (HasFatalFailure())
      return;
    data.Doc().AttachView(view.get());
    view->TrackNew();
    view->SetViewPoint("superior");
  }

  // Bright pixels (every channel above 200) in the middle third of the picture.
  int BrightInTheMiddle()
  {
    view->CommitRender();
    const QImage screen = view->grabFramebuffer();
    const int w = screen.width(), h = screen.height();
    int n = 0;
    for (int y = h / 3; y < 2 * h / 3; ++y)
      for (int x = w / 3; x < 2 * w / 3; ++x)
      {
        const QRgb c = screen.pixel(x, y);
        n += qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
      }
    return n;
  }
};
} // namespace

// An image of 0 with a central block of one value, not attached to the document: the block shows white
// once its value is past the opacity step (and past 300, the white end of the grey ramp); below the step
// it stays clear.
TEST_F(TrackViewVolumeGui, VolumeObjectDrawsTheVoxelsPastTheOpacityStep)
{
  ASSERT_EQ(BrightInTheMiddle(), 0);
  EXPECT_EQ(view->BuildVolumeObject(nullptr), nullptr);

  const struct
  {
    double value;
    bool shown;
  } cases[] = {{1000, true}, {40, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.value);
    VolumeFixtureSpec spec;
    spec.datatype = DT_FLOAT32;
    spec.dims = {20, 20, 20};
    std::vector<double> values(spec.VoxelCount(), 0.0);
    for (int z = 6; z < 14; ++z)
      for (int y = 6; y < 14; ++y)
        for (int x = 6; x < 14; ++x)
          values[size_t(x + 20 * (y + 20 * z))] = c.value;
    const std::string path =
        WriteVolumeFixture(data.Dir().File("block_" + std::to_string(int(c.value))), VolumeForm::Nii, spec, values);
    ASSERT_FALSE(path.empty());
    ImageData image;
    ASSERT_TRUE(image.LoadImageData(path.c_str(), data.Doc().m_header.original_voxel_order, nullptr));

    vtkSmartPointer<vtkVolume> volume = view->BuildVolumeObject(&image);
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(view->GetMainRenderer()->GetVolumes()->IsItemPresent(volume));
    const int bright = BrightInTheMiddle();
    if (c.shown)
      EXPECT_GT(bright, 100);
    else
      EXPECT_EQ(bright, 0);
    view->GetMainRenderer()->RemoveVolume(volume);
  }
}
