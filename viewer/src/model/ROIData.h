#pragma once

#include "SceneObjectData.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <vector>

class FileReplacementSet;
class Segmentation;
struct Track;

// Kinds of region; the integers are stored in scene files and sent to peers.
enum ROIType
{
  ROITypeFromImage = 0,
  ROITypeSphere = 1,
  ROITypeDisk = 2,
  ROITypeHandDraw = 3,
  ROITypeFromSegmentation = 4,
  ROITypeFromGrid = 5,
};

// A region of interest on the track volume's grid (LPS, the document's dimensions and voxel size): a float
// mask placed on the grid by an integer voxel offset (mask voxel v lies on grid voxel v + offset), the
// parameters of spheres and disks, the source volume of an image region, the link to one label of a
// segmentation and per-image statistics, together with the tests by which filters, cutters, colourings and
// statistics ask whether and how a track meets the region.
//
// Track tests take a test mode: 0 any part, 1 either end, 2 both ends, 3 no part. They only read the
// region, so track filters may run them on a worker thread while nothing edits it.
class ROIData : public SceneObjectData
{
  Q_OBJECT

public:
  ROIData(const int* dim, const float* voxelSize);
  ROIData(const short* dim, const float* voxelSize);
  ROIData(const int* dim, const double* voxelSize);
  ROIData(const short* dim, const double* voxelSize);
  // Grid, identifier and name of the other region, then its voxels, shape, source volume, statistics and
  // segmentation link (the file name only for image regions). The copy is marked modified and linked to none.
  explicit ROIData(const ROIData* other);
  ~ROIData() override;

  // Every default; a zeroed mask and a source volume on the grid; no file name.
  virtual void Initialize();

  // Voxels of the grid: dimensions product (0 for a degenerate grid).
  long long GetVoxelCountOfGrid() const { return m_nGridVoxels; }
  // Whether the mask voxel (x, y, z) lies inside the mask.
  bool IsInside(int x, int y, int z) const
  {
    return x >= 0 && y >= 0 && z >= 0 && x < m_nDim[0] && y < m_nDim[1] && z < m_nDim[2];
  }
  // The mask as one contiguous array, x fastest (m_fMask[0][0] when the grid is not empty).
  float* GetMaskData() const { return m_fMaskData; }

  // ---- Mask editing (grid voxels; the mask voxel is the grid voxel minus the offset)
  void AddVoxel(int x, int y, int z);
  void AddVoxel(const int* voxel) { AddVoxel(voxel[0], voxel[1], voxel[2]); }
  void RemoveVoxel(int x, int y, int z);
  void RemoveVoxel(const int* voxel) { RemoveVoxel(voxel[0], voxel[1], voxel[2]); }
  // Every mask value 0, count 0.
  void Clear();
  // The whole mask from a flat array (x fastest) of `length` values, with offset and voxel count. Masks come
  // from scene files and peers: false, region unchanged, when values is null or length is not the grid's
  // voxel count. A mask set so is held by no file (the region's own file holds another): the region
  // counts as edited, to be saved like a drawing made here.
  bool SetVolumeMask(const float* values, long long length, const int* offset, int count);
  // The whole mask into out (room for the grid's voxel count), with offset and voxel count.
  void GetVolumeMask(float* out, int* offset, int* count) const;
  // Clear, then the other region's offset, mask and count; nothing when the grids differ.
  void CopyVoxels(const ROIData* other);
  // False when the grids differ; otherwise clears every marked voxel that is not marked at the same mask
  // index in the other region (offsets ignored, count unchanged).
  bool IntersectROI(const ROIData* other);

  // ---- Placement
  // Adds delta to the offset, each axis clamped so that centre + offset stays on the grid; with linked,
  // every linked region moves by the same delta (not passed further).
  void Offset(const int* delta, bool linked);
  // Moves the region so that centre + offset lands on the voxel (clamped as Offset); with linked, every
  // linked region is moved to the same voxel.
  void SetCenter(const int* voxel, bool linked);
  // Bakes the offset into the mask; voxels moved off the grid are dropped, values become 1.
  void ResetOffset();
  // Links (true) or unlinks (false) the two regions, both ways.
  void Link(ROIData* other, bool link);
  // Centre = the mean mask position of the marked voxels (divided by m_nVoxelCount); mid grid without any.
  void UpdateCenterOfMass();

  // ---- Kinds and shapes
  void SetROIBall(int x, int y, int z, double radius);
  void SetROIBall(const int* centre, double radius) { SetROIBall(centre[0], centre[1], centre[2], radius); }
  void SetROIBall(const short* centre, double radius) { SetROIBall(centre[0], centre[1], centre[2], radius); }
  // The normal is stored as given (not normalised); angles in degrees.
  void SetROIDisk(int x, int y, int z, double radius, const double* normal, double low, double high);
  void SetROIDisk(const int* centre, double radius, const double* normal, double low, double high)
  {
    SetROIDisk(centre[0], centre[1], centre[2], radius, normal, low, high);
  }
  void SetROIDisk(const short* centre, double radius, const double* normal, double low, double high)
  {
    SetROIDisk(centre[0], centre[1], centre[2], radius, normal, low, high);
  }
  void SetNormal(const double* normal);
  void SetAngleThreshold(double low, double high);
  void SetAngleThreshold(const double* range) { SetAngleThreshold(range[0], range[1]); }
  void SetRadius(double radius);
  // With edit, an image or segmentation region turned hand-drawn forgets its file and counts as modified.
  void SetType(int type, bool edit);
  void SetForGrid(bool forGrid);
  // A label <= 0 means the segmentation's active label. False, nothing changed, without a segmentation or
  // for a label it does not hold.
  bool SetSegmentation(Segmentation* segmentation, int label, int plane, int slice);
  // One step of 3-D dilation/erosion with a 2x2x2 kernel; the region becomes hand-drawn.
  void DilateErode(int dilateValue, int erodeValue);

  // ---- Image regions
  // Copies a grid volume into the source volume and records its range.
  void SetRawData(const float* volume);
  bool Load(const float* volume, float low, float high);
  // A NIfTI-1 or Analyze file. False, region unchanged, for an unreadable header, a grid mismatch or
  // unreadable voxels. A file in another voxel order than LPS is read as stored when its voxel count
  // matches; the caller re-maps it.
  bool Load(const char* path, float low, float high);
  // Image kind only: the mask marks exactly the voxels whose source value lies in [low, high].
  void SetThreshold(double low, double high);
  void AutoThreshold();

  // ---- Track tests
  bool IsIntersected(const Track& track, int mode) const;
  bool IsIntersected(const float* points, int n, int mode) const;
  bool IsEnded(const Track& track, bool bothEnds) const;
  bool IsEnded(const float* points, int n, bool bothEnds) const;
  bool IsIntersectedBall(const float* points, int n, int mode) const;
  // crossing (3 doubles) and segment receive the crossing point and the index of the segment's first
  // point when a crossing is found (segment -1 for a for-grid disk, which tests direction only).
  bool IsIntersectedDisk(const float* points, int n, double* crossing, int* segment, int mode) const;
  bool IsIntersectedDisk(const float* points, int n, int mode) const;
  bool IsVoxelIn(const int* voxel) const;
  // Index of the first point lying in a marked mask voxel; -1 when none.
  int GetTrackIntersectPoint(const float* points, int n) const;
  // Kinds 0, 3, 4: the sum of the mask values above 0 met by the track's points, once per point.
  double GetIntersectionWeight(const Track& track) const;
  // The source volume summed over the track's voxel-list entries on marked mask voxels.
  double GetIntersectValue(const Track& track) const;

  // ---- Statistics (one pair per image slot)
  void UpdateStats(int slot, const float* image);
  void GetStats(int slot, double* mean, double* sd) const;

  // ---- Files
  // The mask as a float32 volume: ".hdr"/".img" an Analyze 7.5 pair, otherwise one NIfTI-1 file (gzip for
  // ".gz"). The matrix is stored only when matrix[3][3] is 1.
  bool SaveAs(const char* path, const float* orientation, int sliceOrder, float (*matrix)[4]);
  // The write of SaveAs alone, held in `files` under a temporary name until the set is committed; the
  // region takes the file only through TakeSavedFile once it is in place.
  bool WriteMask(const char* path, const float* orientation, int sliceOrder, float (*matrix)[4],
                 FileReplacementSet& files);
  // The region's mask is now in the file at `path`: it names that file and counts as saved.
  void TakeSavedFile(const QString& path);

  const QString& GetFileName() const { return m_strFileName; }
  // A hand-drawn region whose mask only this object holds: edited since its last save, never saved, or
  // its file gone since (moved or removed outside the viewer).
  bool IsUnsavedDrawing() const;
  int GetType() const { return m_nType; }
  Segmentation* GetSegmentation() const;

  int m_nVoxelCount;
  int m_nOffset[3];
  double m_dImageThreshold[2];
  double m_dMaxValue;
  double m_dMinValue;
  float* m_fRawData; // m_vecRawData.data(): one float per grid voxel, x fastest
  float*** m_fMask;  // [z][y][x] over m_vecMaskData
  int m_nCenter[3];
  double m_dRadius; // multiple of the smallest voxel size
  double m_dNormal[3];
  double m_dAngleThreshold[2];
  double m_dCenterInMM[3];
  double m_dRadiusInMM;
  QPointer<Segmentation> m_pSegmentation; // not owned; null once the segmentation is gone
  int m_nSegmentationLabel;
  int m_nSegmentationPlane;
  int m_nSegmentationSlice;
  QString m_strFileName;
  int m_nType;
  std::vector<double> m_vecStats;   // (mean, sd) per image slot
  QList<ROIData*> m_listLinkedROIs; // not owned; kept both ways by Link and the destructor
  bool m_bModified;
  bool m_bForGrid;

signals:
  void ROIDataChanged();
  void SegmentationLabelChanged();

private:
  void Construct();
  void AllocateBuffers();
  void FreeBuffers();
  bool IsMarked(int x, int y, int z) const { return IsInside(x, y, z) && m_fMask[z][y][x] > 0; }
  // Grid voxel of a point (truncated toward zero).
  void PointVoxel(const float* p, int* v) const;
  double SmallestVoxelSize() const;

  long long m_nGridVoxels;
  float* m_fMaskData; // m_vecMaskData.data()
  // The buffers behind the plain pointers above.
  std::vector<float> m_vecRawData;
  std::vector<float> m_vecMaskData;
  std::vector<float**> m_vecMaskPlanes;
  std::vector<float*> m_vecMaskRows;
};
