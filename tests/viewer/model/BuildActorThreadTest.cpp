// Actor builds on a group's own thread: installation on the GUI thread, one view update per build,
// empty groups, concurrent builds of groups with other colour codes, and deletion during a build.

#include "TrackGroupFixtures.h"

#include <gtest/gtest.h>

#include <vtkLookupTable.h>

#include <QSignalSpy>

namespace
{
// count tracks of 10 points, straight along x at staggered heights, on a 40 mm grid.
void AddTracks(TrackSet& set, int count)
{
  const float step[3] = {1, 0, 0};
  for (int i = 0; i < count; ++i)
  {
    const float from[3] = {1, float(1 + i % 37), float(1 + i % 31)};
    set.AddLine(from, step, 10, {}, false);
  }
}

TEST(BuildActorThread, BuildIsInstalledOnTheGuiThreadAndAnnouncedOnce)
{
  TrackSet set(40, 40, 40);
  AddTracks(set, 100);
  auto group = set.MakeGroup();
  FakeView view;
  group->StartUpdateActors(&view, true);
  ASSERT_EQ(group->m_listActors.size(), 1);
  vtkActor* before = group->m_listActors[0];

  group->StartUpdateActors(&view, false);
  EXPECT_TRUE(group->IsBuilding());
  // The old actors stay in place until the finished build reaches the GUI thread: the thread has
  // ended, but no event has been processed yet.
  ASSERT_TRUE(group->GetBuildActorThread()->wait(60000));
  EXPECT_EQ(group->m_listActors[0], before);
  EXPECT_TRUE(group->IsBuilding());
  ASSERT_TRUE(WaitFor([&] { return view.updates == 1; }));
  EXPECT_FALSE(group->IsBuilding());
  EXPECT_FALSE(group->m_bNeedRebuild);
  ASSERT_EQ(group->m_listActors.size(), 1);
  EXPECT_NE(group->m_listActors[0], before);
  EXPECT_EQ(ActorInput(group->m_listActors[0])->GetNumberOfPoints(), 1000);
}

TEST(BuildActorThread, TwoRequestsBuildTwiceAndUpdateTheViewTwice)
{
  TrackSet set(40, 40, 40);
  AddTracks(set, 2000);
  auto group = set.MakeGroup();
  FakeView view;
  group->StartUpdateActors(&view, false);
  group->StartUpdateActors(&view, false);
  ASSERT_TRUE(WaitFor([&] { return view.updates == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.updates, 2);
  EXPECT_FALSE(group->IsBuilding());
  ASSERT_EQ(group->m_listActors.size(), 1);
  EXPECT_EQ(ActorInput(group->m_listActors[0])->GetNumberOfPoints(), 20000);
}

TEST(BuildActorThread, EmptyGroupIsClearedWithoutAViewUpdate)
{
  TrackSet set;
  auto group = set.MakeGroup();
  FakeView view;
  QSignalSpy finished(group->GetBuildActorThread(), &BuildActorThread::BuildActorFinished);
  group->StartUpdateActors(&view, false);
  ASSERT_TRUE(WaitFor([&] { return !group->IsBuilding(); }));
  group->StartUpdateActors(&view, false); // does not block
  ASSERT_TRUE(WaitFor([&] { return !group->IsBuilding(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.updates, 0);
  EXPECT_EQ(finished.count(), 0);
  EXPECT_TRUE(group->m_listActors.isEmpty());
}

TEST(BuildActorThread, GroupsWithOtherColourCodesBuildAtOnceWithTheirOwnColours)
{
  TrackSet set(40, 40, 40);
  AddTracks(set, 3000);
  FakeView view;
  auto solid = set.MakeGroup();
  const int red[3] = {255, 0, 0};
  solid->SetSolidColor(red);
  ASSERT_TRUE(solid->SetColorCode(TrackColorCodeSolidColor));
  auto directional = set.MakeGroup();
  for (int round = 0; round < 5; ++round)
  {
    view.updates = 0;
    solid->StartUpdateActors(&view, false);
    directional->StartUpdateActors(&view, false);
    ASSERT_TRUE(WaitFor([&] { return view.updates == 2; }));

    auto* solidTable = vtkLookupTable::SafeDownCast(solid->GetLookupTable());
    auto* dirTable = vtkLookupTable::SafeDownCast(directional->GetLookupTable());
    ASSERT_NE(solidTable, nullptr);
    ASSERT_NE(dirTable, nullptr);
    double rgba[4];
    solidTable->GetTableValue(solidTable->GetNumberOfTableValues() - 1, rgba);
    EXPECT_NEAR(rgba[1] + rgba[2], 0, 1e-6) << "round " << round;
    EXPECT_EQ(dirTable->GetNumberOfTableValues(), LookUpTable::NumberOfPresetColors);
    // Direction indexes, never the 0 of the solid colour's table type.
    for (float v : PointValues(directional->m_listActors[0]))
      ASSERT_NE(v, 0) << "round " << round;
  }
}

TEST(BuildActorThread, LaterDirectBuildIsNotReplacedByAnEarlierThreadBuild)
{
  TrackSet set(40, 40, 40);
  AddTracks(set, 5000);
  auto group = set.MakeGroup();
  FakeView view;
  group->StartUpdateActors(&view, false);
  ASSERT_TRUE(group->SetColorCode(TrackColorCodeSolidColor));
  group->StartUpdateActors(&view, true);
  EXPECT_FALSE(group->IsBuilding());
  ASSERT_TRUE(WaitFor([&] { return view.updates == 1; }));
  for (float v : PointValues(group->m_listActors[0]))
    ASSERT_EQ(v, 0);
}

TEST(BuildActorThread, DeletingAGroupDuringItsBuildIsClean)
{
  TrackSet set(40, 40, 40);
  AddTracks(set, 20000);
  FakeView view;
  {
    auto group = set.MakeGroup();
    group->SetShadingMode(ShadingModeTube);
    group->StartUpdateActors(&view, false);
  } // deleted while (or just after) its thread builds
  {
    auto group = set.MakeGroup();
    group->StartUpdateActors(&view, false);
    ASSERT_TRUE(group->GetBuildActorThread()->wait(20000));
  } // deleted with its finished build still queued
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.updates, 0);
}
} // namespace
