// The 3-D view on screen: tracks and orientation marker drawn, the marker following the camera.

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
