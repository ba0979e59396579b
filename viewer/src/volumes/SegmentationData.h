#pragma once

#include "SceneObjectData.h"

#include <QList>
#include <QString>

#include <vector>

struct Track;

// A label volume on the track volume's grid: one float per voxel (x fastest, then y, then z) whose value,
// truncated toward zero, is the voxel's label; 0 is background. It keeps the ascending list of the labels
// present and answers whether a track passes through a voxel of a given label.
//
// Loading brings the file into LPS voxel order and accepts it only when its grid equals this object's; a
// failed load leaves the object as it was. Track tests only read, so filters may run them on a worker
// thread while nothing loads.
class SegmentationData : public SceneObjectData
{
  Q_OBJECT

public:
  // Reasons of a failed load (GetLoadError); the numbers follow those of the volume images.
  enum LoadError
  {
    LOAD_OK = 0,
    LOAD_ERROR_OPEN = 1,          // the header cannot be read
    LOAD_ERROR_GRID_MISMATCH = 2, // the file's grid, in LPS order, differs from the segmentation's
    LOAD_ERROR_READ = 3,          // the voxel data cannot be read
    LOAD_ERROR_GRID = 4,          // the file's or the segmentation's grid is not usable
    LOAD_ERROR_VOXEL_ORDER = 5,   // the file's voxel order cannot be mapped to LPS
    LOAD_ERROR_MEMORY = 6,        // out of memory
  };

  SegmentationData(const int* dims, const float* voxelSize);
  SegmentationData(const short* dims, const float* voxelSize);
  SegmentationData(const int* dims, const double* voxelSize);
  SegmentationData(const short* dims, const double* voxelSize);
  // Grid, identifier and name of the other object only; labels, path and label list start empty.
  explicit SegmentationData(const SegmentationData* other);
  ~SegmentationData() override;

  // A zeroed label buffer of the grid's size (empty for a degenerate grid) and no path; the label list stays.
  virtual void Initialize();

  // Reads a NIfTI-1 or Analyze 7.5 label volume (its first volume). False, with the reason in GetLoadError()
  // and in the debug log, and nothing else changed, on any failure.
  bool LoadFromFile(const QString& path);
  int GetLoadError() const { return m_nLoadError; }
  // Message of a LoadError code.
  static const char* GetLoadErrorText(int code);

  // Copies one value per grid voxel; label list and path stay as they were.
  void SetRawData(const float* values);

  int GetLabelCount() const { return int(m_listLabels.size()); }
  // Label at that position of the ascending list; 0 outside the list.
  int GetLabelByIndex(int index) const;
  const QList<int>& GetLabels() const { return m_listLabels; }

  // Whether any of `count` points (x, y, z in millimetres) lies in a voxel of the label. A point outside
  // the volume is tested against the nearest voxel on its edge.
  bool IsIntersected(const float* points, int count, int label) const;
  bool IsIntersected(const Track& track, int label) const;

  // Path of the last file loaded successfully; "" until then.
  const QString& GetFileName() const { return m_strFileName; }
  // The label buffer (GetVoxelCount() values), null when the grid is degenerate.
  float* GetLabelData() { return m_fLabels.empty() ? nullptr : m_fLabels.data(); }
  const float* GetLabelData() const { return m_fLabels.empty() ? nullptr : m_fLabels.data(); }
  // Voxels of the grid; 0 for a degenerate grid.
  long long GetVoxelCount() const;

protected:
  // True when the label buffer covers the grid, so it may be indexed by voxel.
  bool HasValidBuffer() const;

  std::vector<float> m_fLabels;
  QString m_strFileName;
  QList<int> m_listLabels; // ascending
  int m_nLoadError = LOAD_OK;

private:
  bool FailLoad(int code, const QString& path);
};
