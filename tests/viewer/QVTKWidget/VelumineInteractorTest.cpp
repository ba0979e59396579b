/*
 * Exercises an interactor that leaves event handling to Qt, with no window attached. One test
 * follows Render through the two Qt signals around it, one lets the Qt event loop drive VTK timers
 * and counts their TimerEvents by id, and one checks that Start reports an error instead of
 * looping. Each test builds its own interactor, and those that render or use timers call
 * Initialize first.
 */
#include "VelumineInteractor.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include <vtkCallbackCommand.h>
#include <vtkNew.h>

#include <map>
#include <string>
#include <vector>

namespace
{

// Counts the interactor's TimerEvents per VTK timer id.
struct TimerCounter
{
  std::map<int, int> ticks;
  vtkNew<vtkCallbackCommand> command;

  explicit TimerCounter(vtkObject* interactor)
  {
    command->SetClientData(this);
    // VTK passes a pointer to the timer's id as call data of a TimerEvent, hence the cast to int*.
    // An id seen for the first time starts at 0 in the map.
    command->SetCallback([](vtkObject*, unsigned long, void* self, void* callData)
                         { static_cast<TimerCounter*>(self)->ticks[*static_cast<int*>(callData)]++; });
    interactor->AddObserver(vtkCommand::TimerEvent, command);
  }
};

} // namespace

TEST(VelumineInteractor, RenderIsAnnouncedBeforeAndAfterUnlessDisabled)
{
  vtkNew<VelumineInteractor> interactor;
  EXPECT_TRUE(interactor->IsA("QVTKInteractor"));
  interactor->Initialize();
  std::vector<std::string> order;
  QObject::connect(interactor.GetPointer(), &VelumineInteractor::RenderRequestedByInteractor,
                   [&] { order.push_back("requested"); });
  QObject::connect(interactor.GetPointer(), &VelumineInteractor::RenderTriggeredByInteractor,
                   [&] { order.push_back("triggered"); });
  interactor->Render();
  EXPECT_EQ(order, (std::vector<std::string>{"requested", "triggered"}));
  interactor->Disable();
  interactor->Render();
  // Still the two entries of the first Render: a disabled interactor emits neither signal.
  EXPECT_EQ(order.size(), 2u);
}

TEST(VelumineInteractor, QtTimersDriveVtkTimersAndOneShotsFireOnce)
{
  vtkNew<VelumineInteractor> interactor;
  interactor->Initialize();
  ASSERT_TRUE(interactor->GetEnabled());
  TimerCounter counter(interactor);

  const int oneShot = interactor->CreateOneShotTimer(1);
  const int repeating = interactor->CreateRepeatingTimer(1);
  ASSERT_GT(oneShot, 0);
  ASSERT_GT(repeating, 0);

  // The event loop runs until the repeating timer has ticked a few times after the one-shot fired.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return counter.ticks[oneShot] == 1 && counter.ticks[repeating] >= 5; }, 5000));
  EXPECT_EQ(counter.ticks[oneShot], 1);
  EXPECT_EQ(interactor->DestroyTimer(oneShot), 0) << "the one-shot timer is gone after firing";
  // A repeating timer is still alive after its ticks, so destroying it succeeds with 1, where the
  // spent one-shot gave 0.
  EXPECT_EQ(interactor->DestroyTimer(repeating), 1);
}

TEST(VelumineInteractor, StartDoesNotRunAnEventLoop)
{
  vtkNew<VelumineInteractor> interactor;
  std::string message;
  vtkNew<vtkCallbackCommand> onError;
  onError->SetClientData(&message);
  onError->SetCallback([](vtkObject*, unsigned long, void* out, void* text)
                       { *static_cast<std::string*>(out) = static_cast<const char*>(text); });
  // With an observer on ErrorEvent, VTK hands the message text to it as call data instead of
  // printing it.
  interactor->AddObserver(vtkCommand::ErrorEvent, onError);
  interactor->Start(); // returns at once
  EXPECT_NE(message.find("QVTKInteractor cannot control the event loop."), std::string::npos) << message;
}
