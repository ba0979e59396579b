/*
 * Sends synthetic Qt mouse, key and resize events to a QVTKWidget and checks what arrives on the
 * VTK side. Input passes from the widget to its VelumineInteractor, whose style moves the camera
 * or changes the actor, and the widget relays the interactor's render signals back out as its own.
 * The tests record those signals and VTK events in local lists or spies, then compare counts,
 * order and resulting state. The first test uses a bare, never shown widget; the others share a
 * fixture that must have its window exposed before any input is sent.
 */
#include "QVTKWidget.h"
#include "VelumineInteractor.h"
#include "VtkObserver.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkNew.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A shown widget with a sphere in the middle of a non-square view.
class QVTKWidgetGui : public ::testing::Test
{
protected:
  void SetUp() override
  {
    sphere->SetThetaResolution(24);
    sphere->SetPhiResolution(24);
    mapper->SetInputConnection(sphere->GetOutputPort());
    actor->SetMapper(mapper);
    renderer->AddActor(actor);
    widget = std::make_unique<QVTKWidget>();
    widget->GetRenderWindow()->AddRenderer(renderer);
    widget->resize(240, 180);
    widget->show();
    // A fatal failure here makes gtest skip the test body, so no test sends input to a window that
    // never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    renderer->ResetCamera();
  }

  // A horizontal left drag swings the trackball camera around the sphere and so changes its x
  // position, which makes this one number enough to tell whether a drag had effect.
  double CameraX()
  {
    double position[3];
    renderer->GetActiveCamera()->GetPosition(position);
    return position[0];
  }

  // QTest::mouseMove moves the shared X pointer, which other GUI tests on the same display also move;
  // a move event sent to the widget with the button held stays within this test.
  void MoveWithLeftButton(QPoint pos)
  {
    // A move event names no button of its own: the held one goes in the buttons argument, and
    // without it the move would not read as a drag.
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget.get(), &move);
  }

  // Delivers one press, two moves and one release. From (120, 90) to (170, 90) the first move
  // lands on (145, 90).
  void Drag(QPoint from, QPoint to)
  {
    QTest::mousePress(widget.get(), Qt::LeftButton, {}, from);
    MoveWithLeftButton((from + to) / 2);
    MoveWithLeftButton(to);
    QTest::mouseRelease(widget.get(), Qt::LeftButton, {}, to);
  }

  vtkNew<vtkSphereSource> sphere;
  vtkNew<vtkPolyDataMapper> mapper;
  vtkNew<vtkActor> actor;
  vtkNew<vtkRenderer> renderer;
  // Declared last, so it is destroyed first, while the fixture still holds its references to the
  // renderer and the actor.
  std::unique_ptr<QVTKWidget> widget;
};

} // namespace

TEST(QVTKWidgetSetup, WidgetHasOurInteractorWithTrackballStyleBeforeItIsShown)
{
  QVTKWidget widget;
  vtkSmartPointer<VelumineInteractor> interactor = widget.GetInteractor(); // outlives its window below
  ASSERT_NE(interactor, nullptr);
  EXPECT_TRUE(interactor->IsA("VelumineInteractor"));
  EXPECT_TRUE(interactor->GetEnabled());
  EXPECT_TRUE(interactor->GetInteractorStyle()->IsA("vtkInteractorStyleTrackballCamera"));
  EXPECT_EQ(interactor->GetRenderWindow(), widget.GetRenderWindow());

  // A window bound later without an interactor gets one of ours, and only its signals are relayed.
  vtkNew<vtkGenericOpenGLRenderWindow> window;
  // Set before the new window is bound, so that the check on the second interactor shows the
  // setting was carried over.
  widget.SetUseTDx(true);
  widget.SetRenderWindow(window);
  ASSERT_EQ(widget.GetRenderWindow(), window.GetPointer());
  VelumineInteractor* second = widget.GetInteractor();
  ASSERT_NE(second, nullptr);
  // The first interactor is still held, so its address cannot have been reused and a different
  // pointer means a different object.
  EXPECT_NE(second, interactor);
  EXPECT_TRUE(second->GetUseTDx());
  QSignalSpy triggered(&widget, &QVTKWidget::RenderTriggeredByInteractor);
  emit interactor->RenderTriggeredByInteractor();
  EXPECT_EQ(triggered.count(), 0);
  emit second->RenderTriggeredByInteractor();
  EXPECT_EQ(triggered.count(), 1);
}

TEST_F(QVTKWidgetGui, EveryInteractiveRenderLiesBetweenRequestedAndTriggered)
{
  // The lambdas run directly inside each emit or VTK event, so the order of the entries is the
  // order in which things happened.
  std::vector<std::string> events;
  QObject::connect(widget.get(), &QVTKWidget::RenderRequestedByInteractor,
                   [&] { events.push_back("requested"); });
  QObject::connect(widget.get(), &QVTKWidget::RenderTriggeredByInteractor,
                   [&] { events.push_back("triggered"); });
  Observer render(widget->GetRenderWindow(), vtkCommand::StartEvent, [&] { events.push_back("render"); });

  const double before = CameraX();
  Drag(QPoint(120, 90), QPoint(170, 90));
  EXPECT_NE(CameraX(), before) << "the drag turned the camera";

  // At least one full triple is required, or the loop below would pass without checking anything.
  // Two renders, for example, give six entries, checked from index 0 and index 3.
  ASSERT_GE(events.size(), 3u);
  ASSERT_EQ(events.size() % 3, 0u);
  for (size_t i = 0; i < events.size(); i += 3)
  {
    EXPECT_EQ(events[i], "requested");
    EXPECT_EQ(events[i + 1], "render");
    EXPECT_EQ(events[i + 2], "triggered");
  }
}

TEST_F(QVTKWidgetGui, PaintAfterAResizeRendersThroughTheInteractorOnce)
{
  // The spies are attached after the fixture has shown the widget, so renders from the first
  // exposure are not counted.
  QSignalSpy requested(widget.get(), &QVTKWidget::RenderRequestedByInteractor);
  QSignalSpy triggered(widget.get(), &QVTKWidget::RenderTriggeredByInteractor);
  widget->resize(200, 150);
  ASSERT_TRUE(QTest::qWaitFor([&] { return triggered.count() > 0; }, 5000));
  EXPECT_EQ(requested.count(), 1);
  EXPECT_EQ(triggered.count(), 1);
  EXPECT_EQ(widget->GetRenderWindow()->GetSize()[0], 200);
  EXPECT_EQ(widget->GetInteractor()->GetSize()[1], 150);
}

TEST_F(QVTKWidgetGui, EventPositionsReachVtkWithYFlipped)
{
  VelumineInteractor* interactor = widget->GetInteractor();
  std::vector<std::pair<int, int>> positions;
  // The position is read inside the callback because the interactor keeps only the latest one.
  Observer press(
      interactor, vtkCommand::LeftButtonPressEvent,
      [&] { positions.emplace_back(interactor->GetEventPosition()[0], interactor->GetEventPosition()[1]); });
  // (QTest takes a null point for the widget's centre.)
  QTest::mouseClick(widget.get(), Qt::LeftButton, {}, QPoint(0, 1));
  QTest::mouseClick(widget.get(), Qt::LeftButton, {}, QPoint(30, 50));
  ASSERT_EQ(positions.size(), 2u);
  // VTK counts y from the bottom row, so in a view 180 high y becomes 180 - 1 - y: 1 gives 178 and
  // 50 gives 129.
  EXPECT_EQ(positions[0], std::make_pair(0, 178));
  EXPECT_EQ(positions[1], std::make_pair(30, 129));
}

TEST_F(QVTKWidgetGui, KeyPressReachesVtkAsKeyAndCharacter)
{
  VelumineInteractor* interactor = widget->GetInteractor();
  std::vector<std::string> keys;
  Observer keyPress(interactor, vtkCommand::KeyPressEvent,
                    [&] { keys.push_back(std::string("press ") + interactor->GetKeySym()); });
  Observer character(interactor, vtkCommand::CharEvent,
                     [&] { keys.push_back(std::string("char ") + interactor->GetKeyCode()); });
  QTest::keyClick(widget.get(), Qt::Key_W);
  // Comparing the whole list also fixes the order, key press before character, and rules out
  // repeats.
  EXPECT_EQ(keys, (std::vector<std::string>{"press w", "char w"}));
  EXPECT_EQ(actor->GetProperty()->GetRepresentation(), VTK_WIREFRAME) << "the trackball style acted on 'w'";
}

TEST_F(QVTKWidgetGui, DisabledInteractorDropsInputButPressesAreStillReported)
{
  widget->GetInteractor()->Disable();
  int pressed = 0;
  QObject::connect(widget.get(), &QVTKWidget::mouseEvent, [&](QMouseEvent*) { pressed++; });
  QSignalSpy requested(widget.get(), &QVTKWidget::RenderRequestedByInteractor);
  QSignalSpy triggered(widget.get(), &QVTKWidget::RenderTriggeredByInteractor);
  const double before = CameraX();

  // The same drag turns the camera when the interactor is enabled, so an unchanged camera here
  // comes from disabling it.
  Drag(QPoint(120, 90), QPoint(170, 90));
  QTest::keyClick(widget.get(), Qt::Key_W);

  // The drag also sends two moves and a release, so a count of 1 shows that the signal is emitted
  // for the press alone.
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(requested.count(), 0);
  EXPECT_EQ(triggered.count(), 0);
  EXPECT_EQ(CameraX(), before);
  EXPECT_EQ(actor->GetProperty()->GetRepresentation(), VTK_SURFACE);
}
