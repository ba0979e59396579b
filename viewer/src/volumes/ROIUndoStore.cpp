#include "ROIUndoStore.h"

#include "ROIData.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <new>

bool ROIUndoStore::Take(const ROIData& roi, Entry& entry)
{
  for (int k = 0; k < 3; ++k)
    entry.offset[k] = roi.m_nOffset[k];
  entry.voxelCount = roi.m_nVoxelCount;
  const float* mask = roi.GetMaskData();
  const long long n = roi.GetVoxelCountOfGrid();
  if (!mask || n <= 0)
    return true;
  // The history must not bring the program down: a snapshot that finds no memory is simply not kept.
  try
  {
    const std::size_t expected = std::size_t(std::max(roi.m_nVoxelCount, 0));
    entry.indexes.reserve(expected);
    entry.values.reserve(expected);
    // Blocks without a marked voxel are passed over by one test of their bits (sign ignored, so that
    // -0 counts as empty), which keeps the scan of a large, mostly empty grid near memory speed.
    constexpr long long Block = 64;
    for (long long start = 0; start < n; start += Block)
    {
      const long long end = std::min(n, start + Block);
      std::uint32_t any = 0;
      for (long long i = start; i < end; ++i)
      {
        std::uint32_t bits;
        std::memcpy(&bits, mask + i, sizeof(bits));
        any |= bits & 0x7fffffffu;
      }
      if (!any)
        continue;
      for (long long i = start; i < end; ++i)
        if (mask[i] != 0)
        {
          entry.indexes.push_back(std::uint32_t(i));
          entry.values.push_back(mask[i]);
        }
    }
    entry.indexes.shrink_to_fit();
    entry.values.shrink_to_fit();
  }
  catch (const std::bad_alloc&)
  {
    qDebug() << "ROIUndoStore::Take(): no memory for a snapshot of" << roi.m_nVoxelCount << "voxels";
    return false;
  }
  return true;
}

void ROIUndoStore::Restore(const Entry& entry, ROIData& roi)
{
  roi.Clear();
  float* mask = roi.GetMaskData();
  const long long n = roi.GetVoxelCountOfGrid();
  for (std::size_t i = 0; i < entry.indexes.size(); ++i)
    if (mask && (long long)entry.indexes[i] < n)
      mask[entry.indexes[i]] = entry.values[i];
  for (int k = 0; k < 3; ++k)
    roi.m_nOffset[k] = entry.offset[k];
  roi.m_nVoxelCount = entry.voxelCount;
  // The region now differs from its file (or from the state saved last).
  roi.m_bModified = true;
}

bool ROIUndoStore::MakeRoom(std::size_t bytes)
{
  if (bytes > m_nBudget)
    return false;
  while (m_nBytes + bytes > m_nBudget && !m_undo.empty())
  {
    m_nBytes -= m_undo.front().Bytes();
    m_undo.pop_front();
  }
  while (m_nBytes + bytes > m_nBudget && !m_redo.empty())
  {
    m_nBytes -= m_redo.front().Bytes();
    m_redo.pop_front();
  }
  return true;
}

bool ROIUndoStore::PushUndo(const ROIData& roi)
{
  m_redo.clear();
  m_nBytes = 0;
  for (const Entry& e : m_undo)
    m_nBytes += e.Bytes();
  Entry entry;
  if (!Take(roi, entry) || !MakeRoom(entry.Bytes()))
    return false;
  m_nBytes += entry.Bytes();
  m_undo.push_back(std::move(entry));
  return true;
}

bool ROIUndoStore::Step(std::deque<Entry>& from, std::deque<Entry>& to, ROIData& roi)
{
  if (from.empty())
    return false;
  Entry target = std::move(from.back());
  from.pop_back();
  m_nBytes -= target.Bytes();
  Entry present;
  // Without room for the present state the step still happens; it only cannot be stepped back.
  if (Take(roi, present) && MakeRoom(present.Bytes()))
  {
    m_nBytes += present.Bytes();
    to.push_back(std::move(present));
  }
  Restore(target, roi);
  return true;
}

bool ROIUndoStore::Undo(ROIData& roi)
{
  return Step(m_undo, m_redo, roi);
}

bool ROIUndoStore::Redo(ROIData& roi)
{
  return Step(m_redo, m_undo, roi);
}

void ROIUndoStore::Clear()
{
  m_undo.clear();
  m_redo.clear();
  m_nBytes = 0;
}
