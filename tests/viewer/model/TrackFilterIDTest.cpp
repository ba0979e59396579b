/*
 * Checks the count that TrackFilter keeps of how many live filters use each identifier. A newly
 * drawn identifier is used by one filter alone, while SetID may give the same one to filters in
 * different groups, and the count then rises. SetID and destruction release a use, and within one
 * group a duplicate is refused or replaced. The last test does this from two threads at once and
 * expects every count to return to zero.
 */
#include "FilterHandOver.h"
#include "TrackArrayFixture.h"
#include "TrackFilter.h"
#include "TrackGroupData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace
{
// The group is given the fixture's track array, so the fixture is declared before its groups and
// outlives them.
std::unique_ptr<TrackGroupData> MakeGroup(TrackArrayFixture& tracks)
{
  return std::make_unique<TrackGroupData>(tracks.Tracks(), tracks.Count(), tracks.Dim(), tracks.VoxelSize(), -1, 0);
}
} // namespace

TEST(TrackFilterID, LiveFiltersNeverShareADrawnIdentifier)
{
  std::vector<std::unique_ptr<TrackFilter>> filters;
  std::set<int> ids;
  for (int i = 0; i < 2000; ++i)
  {
    filters.emplace_back(new TrackFilterBySkip(0));
    EXPECT_GE(filters.back()->GetID(), 0);
    ids.insert(filters.back()->GetID());
    EXPECT_EQ(1, TrackFilter::GetIDUseCount(filters.back()->GetID()));
  }
  // The set drops duplicates, so equal sizes mean that all 2000 identifiers differ.
  EXPECT_EQ(filters.size(), ids.size());
  const int id = filters.front()->GetID();
  filters.front().reset();
  EXPECT_EQ(0, TrackFilter::GetIDUseCount(id)) << "a destroyed filter's identifier is free again";
}

TEST(TrackFilterID, StoredIdentifierMayRepeatAcrossGroups)
{
  TrackArrayFixture tracks(10, 10, 10);
  tracks.AddLine(0, 0.5f, 5.5f, 0.5f, 0.5f);
  auto first = MakeGroup(tracks);
  auto second = MakeGroup(tracks);
  // HandOver passes ownership to the group and leaves a plain pointer for the checks. It is valid
  // only as long as the group, so b must not be used once second is reset.
  auto* a = HandOver(*first, std::make_unique<TrackFilterBySlice>(0, 1, 1));
  auto* b = HandOver(*second, std::make_unique<TrackFilterBySlice>(0, 1, 1));
  ASSERT_TRUE(a && b);
  const int shared = a->GetID(), old = b->GetID();

  EXPECT_TRUE(b->SetID(shared)); // a peer's filter takes the sender's identifier
  EXPECT_EQ(shared, b->GetID());
  EXPECT_EQ(2, TrackFilter::GetIDUseCount(shared));
  EXPECT_EQ(0, TrackFilter::GetIDUseCount(old)) << "the old identifier is released";
  // The lookup goes by group, so the shared identifier finds a different filter in each.
  EXPECT_EQ(b, second->GetSliceFilter(shared));
  EXPECT_EQ(a, first->GetSliceFilter(shared));

  second.reset(); // releases only its own use
  EXPECT_EQ(1, TrackFilter::GetIDUseCount(shared));
  EXPECT_EQ(shared, a->GetID());
  first.reset();
  EXPECT_EQ(0, TrackFilter::GetIDUseCount(shared));
}

TEST(TrackFilterID, DuplicateWithinOneGroupIsRefused)
{
  TrackArrayFixture tracks(10, 10, 10);
  auto group = MakeGroup(tracks);
  auto* a = HandOver(*group, std::make_unique<TrackFilterBySlice>(0, 1, 1));
  auto* b = HandOver(*group, std::make_unique<TrackFilterBySlice>(1, 1, 1));
  const int idA = a->GetID(), idB = b->GetID();
  // A refused call must leave both counts and b's identifier as they were, with nothing half
  // released.
  EXPECT_FALSE(b->SetID(idA));
  EXPECT_EQ(idB, b->GetID());
  EXPECT_EQ(1, TrackFilter::GetIDUseCount(idA));
  EXPECT_EQ(1, TrackFilter::GetIDUseCount(idB));
  EXPECT_TRUE(b->SetID(idB)) << "its own identifier is no duplicate";

  // A filter given a used identifier before it joins the group gets a fresh one when added.
  auto created = std::make_unique<TrackFilterBySlice>(2, 1, 1);
  TrackFilterBySlice* c = created.get();
  const int idC = c->GetID();
  // Accepted because c belongs to no group yet, so there is no peer to compare it with. The clash
  // shows only when AddFilter takes it in.
  ASSERT_TRUE(c->SetID(idA));
  EXPECT_EQ(0, TrackFilter::GetIDUseCount(idC));
  EXPECT_EQ(2, TrackFilter::GetIDUseCount(idA));
  ASSERT_TRUE(group->AddFilter(std::move(created)));
  EXPECT_NE(idA, c->GetID());
  EXPECT_NE(idB, c->GetID());
  EXPECT_EQ(1, TrackFilter::GetIDUseCount(idA));
  EXPECT_EQ(1, TrackFilter::GetIDUseCount(c->GetID()));
  EXPECT_EQ(a, group->GetSliceFilter(idA));
}

TEST(TrackFilterID, RegistryStaysConsistentUnderTwoThreads)
{
  const int kPerThread = 3000;
  const int kShared = 2000000001; // above what the threads draw only by chance; counted, never unique
  // One list per thread, made before the threads start, so each writes only to its own without a
  // lock.
  std::vector<std::vector<int>> drawn(2);
  std::atomic<int> sharedSet{0};
  const auto work = [&](int slot) {
    std::vector<std::unique_ptr<TrackFilter>> mine;
    for (int i = 0; i < kPerThread; ++i)
    {
      mine.emplace_back(new TrackFilterBySlice(0, i, 1));
      if (i % 3 == 0)
      {
        // Releases the identifier just drawn and adds a use of the shared one, so both threads
        // keep changing the same count.
        mine.back()->SetID(kShared);
        ++sharedSet;
      }
      else
        drawn[size_t(slot)].push_back(mine.back()->GetID());
      if (i % 5 == 4)
        mine.erase(mine.begin() + i % 4); // destroy while the other thread draws
    }
    // Keep the survivors alive until both threads are done drawing.
    for (auto& f : mine)
      if (f->GetID() != kShared)
      {
        EXPECT_EQ(1, TrackFilter::GetIDUseCount(f->GetID()));
      }
    mine.clear();
  };
  std::thread t1(work, 0), t2(work, 1);
  t1.join();
  t2.join();
  // i % 3 is 0 for 1000 of the 3000 values in each thread, which makes 2000 in all.
  EXPECT_EQ(2 * ((kPerThread + 2) / 3), sharedSet.load());
  EXPECT_EQ(0, TrackFilter::GetIDUseCount(kShared));
  // Read only after both joins. An identifier freed by one thread may have been drawn again by the
  // other, but with all filters gone its count is 0 in either case.
  for (const auto& ids : drawn)
    for (int id : ids)
      ASSERT_EQ(0, TrackFilter::GetIDUseCount(id)) << "every use was released";
}
