#pragma once

#include "CoordinateMapper.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// One ODF volume in memory: 181 float samples a voxel, in the row order of the direction table, with
// this volume's own copy of the direction vectors (inversion and voxel-order mapping applied) and of the
// sphere mesh, the value range of all samples and two display thresholds from their histogram.
//
// Made on the GUI thread, then moved to the window's ODF worker thread, where LoadFromFileTriggered
// reaches DoLoadFromFile queued. Between the request and DataLoaded or LoadFailed the GUI thread leaves
// the object alone; after DataLoaded it is read-only.
class OdfData : public QObject
{
  Q_OBJECT

public:
  enum
  {
    NumberOfDirections = 181,
    NumberOfTriangles = 720,
  };

  // invert: the track header's invert_x, invert_y, invert_z (null: none).
  OdfData(QObject* parent, const bool* invert);
  ~OdfData() override;

  const int* GetDimensions() const { return m_nDim; }
  const float* GetVoxelSize() const { return m_fVoxelSize; }
  // One pointer per voxel of the output order, voxel (x, y, z) at (z * dimY + y) * dimX + x; null
  // before a successful load.
  float** GetData() { return m_ptrData.empty() ? nullptr : m_ptrData.data(); }
  int64_t GetNumberOfVoxels() const { return int64_t(m_ptrData.size()); }
  const QString& GetName() const { return m_strName; }
  const QString& GetFileName() const { return m_strFileName; }
  const QString& GetErrorText() const { return m_strError; }
  // What a person is told about a failed load: the error text, a blank, the file, ".".
  QString GetErrorMessage() const;
  // The text for a volume refused because it is not on the track volume's grid.
  static QString GetMismatchMessage(const QString& fileName);
  // Whether the loaded volume lies on a grid of these dimensions.
  bool IsOnGrid(const int* dim) const;
  bool IsOnGrid(const short* dim) const;

  const float (*GetVectors() const)[3] { return m_fVectors; }
  const int (*GetMesh() const)[3] { return m_nMesh; }
  float GetMinimum() const { return m_fMin; }
  float GetMaximum() const { return m_fMax; }
  float GetLowThreshold() const { return m_fLow; }
  float GetHighThreshold() const { return m_fHigh; }
  const CoordinateMapper& GetMapper() const { return m_mapper; }

  // May be called from any thread: a running load ends at the next slice with "Loading aborted".
  void RequestAbort() { m_bAbort.store(true); }

signals:
  void Progress(int n);
  void LoadFromFileTriggered(const QString& filename, const QString& in_order);
  void DataLoaded(OdfData* data);
  // A load ended without data; GetErrorText() and GetErrorMessage() say why.
  void LoadFailed(OdfData* data);

public slots:
  bool DoLoadFromFile(const QString& filename, const QString& in_order = QString(),
                      const QString& out_order = QString());
  void LoadFromFile(const QString& filename, const QString& in_order);

private:
  bool Fail(const char* text);
  bool ReadSamples(const QString& filename, int64_t offset, bool swapped, const int* fileDim);
  void ComputeThresholds(const int* fileDim);

  int m_nDim[3] = {0, 0, 0};
  float m_fVoxelSize[3] = {1, 1, 1};
  // The samples: one block, one pointer per voxel into it.
  std::unique_ptr<float[]> m_pSamples;
  std::vector<float*> m_ptrData;
  QString m_strError;
  QString m_strName;
  QString m_strFileName;
  float m_fVectors[NumberOfDirections][3];
  float m_fTableVectors[NumberOfDirections][3]; // as read, inversion applied: each load maps these
  int m_nMesh[NumberOfTriangles][3];
  bool m_bInvert[3] = {false, false, false};
  float m_fMin = 0, m_fMax = 0;
  float m_fLow = 0, m_fHigh = 0;
  CoordinateMapper m_mapper;
  std::atomic<bool> m_bAbort{false};
};
