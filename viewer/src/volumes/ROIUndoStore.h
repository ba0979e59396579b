#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class ROIData;

// The undo and redo history of one region's voxels. An entry keeps the offset, the voxel count and the
// marked mask voxels with their values (regions from images and labels weight tracks by them), so it grows
// with the region, not with the grid. Both histories share one memory budget: when an entry does not fit,
// the oldest undo entries go first, then the oldest redo entries; an entry larger than the whole budget,
// or one that cannot be allocated, is not kept.
class ROIUndoStore
{
public:
  static constexpr std::size_t DefaultBudget = std::size_t(256) << 20;

  explicit ROIUndoStore(std::size_t budget = DefaultBudget) : m_nBudget(budget) {}

  // Records the region's present state as the newest undo entry and forgets the redo history. False when
  // the state could not be kept.
  bool PushUndo(const ROIData& roi);
  // Moves the region one step back (or forward): its present state goes onto the other history, the
  // newest entry is written into the region, which is marked modified. False, region unchanged, without an
  // entry.
  bool Undo(ROIData& roi);
  bool Redo(ROIData& roi);
  void Clear();

  bool CanUndo() const { return !m_undo.empty(); }
  bool CanRedo() const { return !m_redo.empty(); }
  std::size_t UndoCount() const { return m_undo.size(); }
  std::size_t RedoCount() const { return m_redo.size(); }
  std::size_t BytesUsed() const { return m_nBytes; }
  std::size_t Budget() const { return m_nBudget; }

private:
  struct Entry
  {
    int offset[3] = {0, 0, 0};
    int voxelCount = 0;
    std::vector<std::uint32_t> indexes; // flat mask index, x fastest
    std::vector<float> values;
    std::size_t Bytes() const
    {
      return indexes.size() * sizeof(std::uint32_t) + values.size() * sizeof(float);
    }
  };

  static bool Take(const ROIData& roi, Entry& entry);
  static void Restore(const Entry& entry, ROIData& roi);
  // Makes room for `bytes` more; false when the budget cannot hold them at all.
  bool MakeRoom(std::size_t bytes);
  bool Step(std::deque<Entry>& from, std::deque<Entry>& to, ROIData& roi);

  std::deque<Entry> m_undo; // oldest first
  std::deque<Entry> m_redo; // oldest first
  std::size_t m_nBytes = 0;
  std::size_t m_nBudget;
};
