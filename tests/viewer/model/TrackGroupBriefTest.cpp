// The one-line brief text of a track group and the lines of its ancestors.

#include "TrackGroupFixtures.h"

#include "FilterHandOver.h"
#include "ROIData.h"
#include "TrackFilter.h"

#include <gtest/gtest.h>

namespace
{
// One track of three voxel steps: (2,2,2) -> (3,2,2) -> (3,3,2) -> (3,4,2) on a 1 mm grid.
class TrackGroupBrief : public ::testing::Test
{
protected:
  // Three steps of 1 mm make a length of 3, the upper length limit in the expected texts.
  TrackGroupBrief() { set.Add({2, 2, 2, 3, 2, 2, 3, 3, 2, 3, 4, 2}); }

  // Each call makes a separate group over the same tracks, so a test can hold several groups that
  // differ by name and filters.
  std::unique_ptr<TrackGroup> Group(const QString& name)
  {
    auto group = set.MakeGroup();
    group->SetName(name);
    return group;
  }

  // A member, so it outlives the groups that a test body creates from it.
  TrackSet set;
};

TEST_F(TrackGroupBrief, NewGroupGivesNameLengthSkipRenderAndSaturation)
{
  auto group = Group("Track 1");
  EXPECT_EQ(group->GetBriefString(), "name(Track 1);length(0,3,mm);skip(0);render(line);saturation(1);");
}

TEST_F(TrackGroupBrief, SettingsAppearInShortestNumberForm)
{
  auto group = Group("Arcuate");
  // The last argument picks the unit: false writes voxel, true writes mm.
  group->SetLengthThreshold(10, 200.5, false);
  group->SetSkip(12.5);
  group->SetShadingMode(ShadingModeShadedLine);
  group->SetBrightness(0.05);
  EXPECT_EQ(group->GetBriefString(),
            "name(Arcuate);length(10,200.5,voxel);skip(12.5);render(shaded line);saturation(0.05);");
  // Numbers keep six significant digits, so 1234567 turns into 1.23457e+06.
  group->SetLengthThreshold(0, 1234567, true);
  group->SetShadingMode(ShadingModeEndPointsOnly);
  EXPECT_EQ(group->GetBriefString(),
            "name(Arcuate);length(0,1.23457e+06,mm);skip(12.5);render(end point);saturation(0.05);");
  group->SetShadingMode(ShadingModeTube);
  EXPECT_TRUE(group->GetBriefString().contains("render(tube);"));
}

TEST_F(TrackGroupBrief, PropertyZeroFilterGivesTheGroupType)
{
  // Both bounds decide the type: 0.5 to 1 gives grid, while changing either the lower or the upper
  // bound gives regular.
  const struct
  {
    double low, high;
    const char* type;
  } cases[] = {{0.5, 1.0, "grid"}, {0, 0.5, "regular"}, {0.5, 2, "regular"}};
  for (const auto& c : cases)
  {
    // A new group per case keeps the threshold of one case out of the next.
    auto group = Group("G");
    group->SetPropertyThreshold(0, c.low, c.high);
    EXPECT_EQ(group->GetBriefString(),
              QString("name(G);type(%1);length(0,3,mm);skip(0);render(line);saturation(1);").arg(c.type));
  }
}

TEST_F(TrackGroupBrief, SpheresAreListedInFilterOrderAndDisksNot)
{
  ROIData first(set.dim, set.voxel), disk(set.dim, set.voxel), second(set.dim, set.voxel);
  // The offset is added to the centre: (5, 6, 7) + (1, 0, -1) is written as 6,6,6.
  first.SetROIBall(5, 6, 7, 2.5);
  first.m_nOffset[0] = 1;
  first.m_nOffset[2] = -1;
  const double normal[3] = {0, 0, 1};
  disk.SetROIDisk(4, 4, 4, 3, normal, 0, 90);
  second.SetROIBall(3, 3, 3, 1);
  auto group = Group("Spheres");
  // The filters refer to the ROIs by pointer, so the ROIs are declared before the group and are
  // destroyed after it.
  group->AddFilter(std::make_unique<TrackFilterByROI>(&first));
  group->AddFilter(std::make_unique<TrackFilterByROI>(&disk));
  group->AddFilter(std::make_unique<TrackFilterByROI>(&second));
  EXPECT_EQ(group->GetBriefString(), "name(Spheres);length(0,3,mm);sphere(6,6,6,2.5);sphere(3,3,3,1);skip(0);"
                                     "render(line);saturation(1);");
}

TEST_F(TrackGroupBrief, DerivedGroupsWriteTheirAncestorsFirst)
{
  auto a = Group("A");
  auto b = Group("B");
  auto c = Group("C");
  // The filter points at a, so a must outlive b. Declaring the groups from ancestor to descendant
  // gives that order of destruction.
  ASSERT_TRUE(b->AddFilter(std::make_unique<TrackFilterByTrackGroup>(a.get())));
  ASSERT_TRUE(c->AddFilter(std::make_unique<TrackFilterByTrackGroup>(b.get())));
  const QString tail = "length(0,3,mm);skip(0);render(line);saturation(1);";
  // One line per group, the oldest ancestor first, and each from(...) names the direct parent.
  EXPECT_EQ(c->GetBriefString(),
            "name(A);" + tail + "\nname(B);from(A);" + tail + "\nname(C);from(B);" + tail);
}

TEST_F(TrackGroupBrief, ACycleOfGroupsEndsInsteadOfRecursingForever)
{
  auto a = Group("A");
  auto b = Group("B");
  auto c = Group("C");
  ASSERT_TRUE(a->AddFilter(std::make_unique<TrackFilterByTrackGroup>(b.get())));
  // The filter is accepted while it refers to c, and turning it to a afterwards closes the loop a
  // -> b -> a.
  auto* back = HandOver(*b, std::make_unique<TrackFilterByTrackGroup>(c.get()));
  ASSERT_TRUE(back);
  back->m_pTrackGroup = a.get(); // as a scene or a peer could hand over
  const QString tail = "length(0,3,mm);skip(0);render(line);saturation(1);";
  // Starting at a, the walk writes b first. There it meets a again and stops, so each group
  // appears once.
  EXPECT_EQ(a->GetBriefString(), "name(B);from(A);" + tail + "\nname(A);from(B);" + tail);
}

TEST_F(TrackGroupBrief, NamesAreWrittenUnchanged)
{
  auto group = Group("odd);name;");
  // The name is not escaped, so a reader that splits the text at ")" or ";" would end this name
  // too early.
  EXPECT_TRUE(group->GetBriefString().startsWith("name(odd);name;);length("));
}
} // namespace
