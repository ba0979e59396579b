#include "ROIUndoStore.h"

#include "ROIData.h"

#include <gtest/gtest.h>

namespace
{
const int kDim[3] = {16, 16, 16};
const float kMm[3] = {1, 1, 1};

// Marks the first n voxels of the grid in x-fastest order.
void MarkFirst(ROIData& roi, int n)
{
  for (int i = 0; i < n; ++i)
    roi.AddVoxel(i % 16, (i / 16) % 16, i / 256);
}

// Bytes of one entry holding n voxels.
size_t EntryBytes(int n)
{
  return size_t(n) * (sizeof(std::uint32_t) + sizeof(float));
}
} // namespace

TEST(ROIUndoStoreTest, UndoAndRedoRestoreVoxelsOffsetAndValues)
{
  ROIData roi(kDim, kMm);
  roi.m_fMask[3][4][5] = 0.25f; // a weighted voxel, as masks from images and labels hold
  roi.m_nVoxelCount = 1;
  roi.m_nOffset[1] = 2;
  ROIUndoStore store;
  ASSERT_TRUE(store.PushUndo(roi));

  roi.Clear();
  roi.m_nOffset[1] = 0;
  MarkFirst(roi, 10);
  roi.m_bModified = false; // as after a save

  ASSERT_TRUE(store.Undo(roi));
  EXPECT_FLOAT_EQ(roi.m_fMask[3][4][5], 0.25f);
  EXPECT_EQ(roi.m_nVoxelCount, 1);
  EXPECT_EQ(roi.m_nOffset[1], 2);
  EXPECT_FALSE(roi.m_fMask[0][0][0] > 0);
  EXPECT_TRUE(roi.m_bModified);
  EXPECT_FALSE(store.CanUndo());
  EXPECT_TRUE(store.CanRedo());

  roi.m_bModified = false;
  ASSERT_TRUE(store.Redo(roi));
  EXPECT_EQ(roi.m_nVoxelCount, 10);
  EXPECT_EQ(roi.m_nOffset[1], 0);
  EXPECT_TRUE(roi.m_fMask[0][0][9] > 0);
  EXPECT_FLOAT_EQ(roi.m_fMask[3][4][5], 0.f);
  EXPECT_TRUE(roi.m_bModified);
  EXPECT_TRUE(store.CanUndo());
  EXPECT_FALSE(store.Redo(roi)); // nothing left: unchanged
  EXPECT_EQ(roi.m_nVoxelCount, 10);
}

TEST(ROIUndoStoreTest, ANewStepForgetsTheRedoHistory)
{
  ROIData roi(kDim, kMm);
  ROIUndoStore store;
  store.PushUndo(roi);
  MarkFirst(roi, 3);
  store.Undo(roi);
  ASSERT_TRUE(store.CanRedo());
  store.PushUndo(roi);
  EXPECT_FALSE(store.CanRedo());
  EXPECT_EQ(store.UndoCount(), 1u);
}

TEST(ROIUndoStoreTest, EntriesGrowWithTheRegionNotTheGrid)
{
  ROIData roi(kDim, kMm);
  MarkFirst(roi, 100);
  ROIUndoStore store;
  store.PushUndo(roi);
  EXPECT_EQ(store.BytesUsed(), EntryBytes(100));
  EXPECT_LT(store.BytesUsed(), size_t(roi.GetVoxelCountOfGrid()) * sizeof(float));
}

TEST(ROIUndoStoreTest, OldestUndoEntriesLeaveFirstWhenTheBudgetIsFull)
{
  ROIData roi(kDim, kMm);
  ROIUndoStore store(EntryBytes(10) * 3 + EntryBytes(1)); // room for three entries of 10 voxels
  for (int step = 0; step < 5; ++step)
  {
    MarkFirst(roi, 10); // the same 10 voxels each time
    ASSERT_TRUE(store.PushUndo(roi));
    EXPECT_LE(store.BytesUsed(), store.Budget());
  }
  EXPECT_EQ(store.UndoCount(), 3u);

  // Entries keep what they held: grow the region step by step and undo back.
  ROIData grown(kDim, kMm);
  ROIUndoStore history(EntryBytes(2) + EntryBytes(3) + EntryBytes(4));
  for (int n = 1; n <= 4; ++n)
  {
    MarkFirst(grown, n);
    history.PushUndo(grown); // states of 1, 2, 3, 4 voxels; the one of 1 no longer fits
  }
  EXPECT_EQ(history.UndoCount(), 3u);
  MarkFirst(grown, 5);
  // Undo to 4: the present (5 voxels) needs room, so the oldest entry (2) goes.
  ASSERT_TRUE(history.Undo(grown));
  EXPECT_EQ(grown.m_nVoxelCount, 4);
  ASSERT_TRUE(history.Undo(grown));
  EXPECT_EQ(grown.m_nVoxelCount, 3);
  EXPECT_FALSE(history.Undo(grown));
  EXPECT_LE(history.BytesUsed(), history.Budget());
}

TEST(ROIUndoStoreTest, AStateLargerThanTheBudgetIsNotKept)
{
  ROIData roi(kDim, kMm);
  MarkFirst(roi, 50);
  ROIUndoStore store(EntryBytes(10));
  EXPECT_FALSE(store.PushUndo(roi));
  EXPECT_FALSE(store.CanUndo());
  EXPECT_EQ(store.BytesUsed(), 0u);
}
