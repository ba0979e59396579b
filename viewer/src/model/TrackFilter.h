#pragma once

// The track filter family. A track group owns an ordered list of filters; each filter judges one
// track at a time (Test) and Run applies the verdict to the group's weight and shown counters
// according to the filter's operator. The group runs its filters in buckets (TrackGroupData).
//
// Filters that point at other scene objects (ROIs, segmentations, other groups, disk triplets) hold
// guarded pointers: once the target is destroyed the filter's test fails and its operations do
// nothing, so no filter ever reads a destroyed object.
//
// Identifiers: every filter draws an identifier that no live filter uses. Scene files and peers may
// impose a stored identifier (SetID); such an identifier may equal one used in another group (a peer's
// filter takes the sender's id, a scene may be opened twice), so the registry counts the users of
// each identifier. Within one group identifiers stay unique.

#include "TrackTestMode.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct Track;
class ROIData;
class ROIDiskTriplet;
class SegmentationData;
class TrackGroupData;

// A block of a group's tracks whose fields the common filters read side by side: the group starts one
// per block of a refresh, which copies the voxel bounds out of the records as they stream in; a float
// field is copied once, when a filter first asks for it. The filters' block tests run over these short
// arrays.
class TrackBlock
{
public:
  static constexpr int kSize = 512;
  // tracks[first .. first + count), count at most kSize.
  void Start(Track* tracks, int64_t first, int count);
  // One float field of every track of the block (fLength, fStraightness, ...).
  const float* Floats(float Track::*field) const;
  // The voxel bounds of every track of the block on one axis.
  const short* VoxelMin(int axis) const { return m_nMin[axis]; }
  const short* VoxelMax(int axis) const { return m_nMax[axis]; }

  Track* tracks = nullptr; // the block's first record
  int64_t first = 0;       // its index in the group's track array
  int count = 0;

private:
  struct FloatField
  {
    float Track::*field = nullptr; // null: slot unused in this block
    float values[kSize];
  };

  mutable FloatField m_floats[4];
  short m_nMin[3][kSize];
  short m_nMax[3][kSize];
};

// Stored in scene files, sent to peers and shown by the property panel.
enum TrackFilterType
{
  TrackFilterTypeLength = 0,
  TrackFilterTypeCurvature = 1,
  TrackFilterTypeSlice = 2,
  TrackFilterTypeROI = 3,
  TrackFilterTypeSegmentation = 4,
  TrackFilterTypeSkip = 5,
  TrackFilterTypeProperty = 6,
  TrackFilterTypeTrackGroup = 7,
  TrackFilterTypeROICutter = 8,
  TrackFilterTypeDiskTriplet = 9,
  TrackFilterTypeLocalProperty = 10,
  TrackFilterTypeFileID = 11,
  TrackFilterTypeWeighting = 12
};

enum TrackFilterOperator
{
  TrackFilterOperatorAnd = 0,
  TrackFilterOperatorOr = 1,
  TrackFilterOperatorNot = 2
};

class TrackFilter
{
public:
  virtual ~TrackFilter();
  TrackFilter(const TrackFilter&) = delete;
  TrackFilter& operator=(const TrackFilter&) = delete;

  // Marks the filter changed when a bound moves by 1e-6 or more; stores both in every case.
  virtual void SetThreshold(double low, double high);
  // The same for {low, high}, through the two-value form of the actual kind.
  void SetThreshold(const double* lowHigh) { SetThreshold(lowHigh[0], lowHigh[1]); }
  virtual int GetType() const = 0;
  // The verdict on track `index` of the group's track array; reads only the track, the filter and
  // what the filter points at.
  virtual bool Test(TrackGroupData* group, Track& track, int64_t index) = 0;
  // Applies the verdict under the operator (hides or shows the track, keeping the group's counters);
  // true when this filter settled the track, so that the group can stop the bucket.
  bool Run(TrackGroupData* group, Track& track, int64_t index);
  // Test on the tracks of a block at once: for every j < block.count with pass[j] set, pass[j] becomes the
  // verdict (0 or 1) on track block.first + j; tracks whose entry is 0 are not tested. The group refreshes
  // through this and applies the operator itself, setting pass for exactly the tracks that Run would
  // test; the common kinds answer from the block's field arrays, without a call per track.
  virtual void TestBlock(TrackGroupData* group, const TrackBlock& block, uint8_t* pass);

  // Whether Test passes every track whatever it is (the group leaves such an And filter out of a refresh).
  virtual bool PassesEveryTrack() const { return false; }

  void SetEnabled(bool enabled);
  void SetOperator(int op);
  bool IsEnabled() const { return m_bEnabled; }
  int GetOperator() const { return m_nOperator; }

  int GetID() const { return m_nID; }
  // Takes a stored identifier (scene file, peer). Refused, logged and false when another filter of the
  // owning group already has it; the identifier may be in use in other groups.
  bool SetID(int id);
  // The group whose list holds the filter; null before it is added.
  TrackGroupData* GetOwner() const;

  // Live filters using the identifier (0 when none).
  static int GetIDUseCount(int id);

  // A new filter of the same kind and settings with a fresh identifier, for copies of a group; null
  // for kinds that are not copied (only length, curvature, slice, ROI, skip and property are).
  virtual TrackFilter* Clone() const { return nullptr; }

  // Hooks around one refresh of the owning group (cache look-ups that would otherwise be made per track).
  virtual void BeginRun(TrackGroupData*) {}
  virtual void EndRun() {}

  double m_dLowThreshold;  // inclusive
  double m_dHighThreshold; // inclusive
  bool m_bChanged;         // set by every effective change; cleared by the group's refresh
  bool m_bEnabled;
  bool m_bVisible;         // the filter's own representation in the scene (a slice filter's frame)
  int m_nOperator;         // TrackFilterOperator

protected:
  TrackFilter(double low, double high);
  // Base settings of another filter (thresholds, flags, operator), not its identifier.
  void CopyBaseSettings(const TrackFilter& other);
  bool IsWithin(double v) const { return m_dLowThreshold <= v && v <= m_dHighThreshold; }

private:
  friend class TrackGroupData;
  // Draws an identifier that no live filter uses and registers it.
  void AssignID();
  // A fresh identifier in place of the present one.
  void RenewID();

  int m_nID;
  QPointer<TrackGroupData> m_pOwner;
};

// Length in voxel steps, or in millimetres (optionally without long segments).
class TrackFilterByLength : public TrackFilter
{
public:
  TrackFilterByLength(double low, double high);
  int GetType() const override { return TrackFilterTypeLength; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;
  void TestBlock(TrackGroupData* group, const TrackBlock& block, uint8_t* pass) override;
  TrackFilter* Clone() const override;

  bool m_bInMillimeters = false;
  bool m_bWithoutLongSegments = false;
};

// Straightness: end-to-end distance over length.
class TrackFilterByCurvature : public TrackFilter
{
public:
  TrackFilterByCurvature(double low, double high);
  int GetType() const override { return TrackFilterTypeCurvature; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;
  void TestBlock(TrackGroupData* group, const TrackBlock& block, uint8_t* pass) override;
  TrackFilter* Clone() const override;
};

// A slab of slices across one axis, tested on the track's voxel bounds or the ends of its voxel list.
class TrackFilterBySlice : public TrackFilter
{
public:
  TrackFilterBySlice(int plane, int slice, int thickness);
  int GetType() const override { return TrackFilterTypeSlice; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;
  void TestBlock(TrackGroupData* group, const TrackBlock& block, uint8_t* pass) override;
  TrackFilter* Clone() const override;

  void SetPlane(int plane);
  void SetSlice(int slice);
  void SetThickness(int thickness);
  void SetTestMode(int mode);

  int m_nPlane;     // 0 x, 1 y, 2 z
  int m_nSlice;     // first voxel index of the slab
  int m_nThickness; // voxels
  int m_nTestMode = TrackTestModeAnyPart;
};

// The marked voxels (mask value above 0) of a voxel-kind ROI as one bit each over the box that holds
// them, in grid voxels. Built once per refresh, so that the ROI test and the ROI weighting skip at once
// what lies outside the box and look up a small bitset instead of the ROI's grid-sized float mask.
class MarkedVoxelBox
{
public:
  // False, and nothing marked, for a null ROI, a sphere, a disk or an ROI without a mask.
  bool Build(const ROIData* roi);
  // Forgets the voxels and frees the bits.
  void Clear();
  bool IsValid() const { return m_bValid; }

  // Whether voxel bounds (inclusive; min > max for none) meet the box.
  bool Overlaps(const short* min, const short* max) const
  {
    return (min[0] <= m_nMax[0]) & (max[0] >= m_nMin[0]) & (min[1] <= m_nMax[1]) & (max[1] >= m_nMin[1]) &
           (min[2] <= m_nMax[2]) & (max[2] >= m_nMin[2]);
  }
  // Whether the grid voxel is marked.
  bool IsMarked(int x, int y, int z) const
  {
    const uint32_t lx = uint32_t(x - m_nMin[0]), ly = uint32_t(y - m_nMin[1]), lz = uint32_t(z - m_nMin[2]);
    if ((lx >= m_nSize[0]) | (ly >= m_nSize[1]) | (lz >= m_nSize[2]))
      return false;
    const uint64_t bit = lx + m_nSize[0] * (ly + uint64_t(m_nSize[1]) * lz);
    return (m_vecBits[bit >> 6] >> (bit & 63)) & 1;
  }
  // Whether some entry of the track's voxel list is marked.
  bool IsMetBy(const Track& track) const;
  const int* GetMin() const { return m_nMin; }
  const int* GetMax() const { return m_nMax; }

private:
  bool m_bValid = false;
  int m_nMin[3] = {0, 0, 0}; // grid voxels, inclusive; min > max when nothing is marked
  int m_nMax[3] = {-1, -1, -1};
  uint32_t m_nSize[3] = {0, 0, 0};
  std::vector<uint64_t> m_vecBits; // x fastest over the box
};

// The ROI's own test of the whole track.
class TrackFilterByROI : public TrackFilter
{
public:
  explicit TrackFilterByROI(ROIData* roi);
  int GetType() const override { return TrackFilterTypeROI; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;
  void TestBlock(TrackGroupData* group, const TrackBlock& block, uint8_t* pass) override;
  TrackFilter* Clone() const override;

  void SetTestMode(int mode);
  ROIData* GetROI() const;
  // Points the filter at another ROI (a copied group given copies of its ROIs) and marks it changed.
  void SetROI(ROIData* roi);
  // For the length of one refresh: the marked voxels of a voxel ROI, so that tracks whose voxel bounds
  // miss their box are answered without walking their voxel lists.
  void BeginRun(TrackGroupData* group) override;
  void EndRun() override { m_marked.Clear(); }
  // Those voxels; null outside a refresh and for other kinds of ROI.
  const MarkedVoxelBox* GetMarkedVoxels() const { return m_marked.IsValid() ? &m_marked : nullptr; }

  QPointer<ROIData> m_pROI; // not owned; the test fails once the ROI is gone
  int m_nTestMode = TrackTestModeAnyPart;

private:
  MarkedVoxelBox m_marked;
};

// Tracks through voxels of one label of a segmentation.
class TrackFilterBySegmentation : public TrackFilter
{
public:
  // A negative label takes the segmentation's active label (0 for a bare label volume, which has none).
  TrackFilterBySegmentation(SegmentationData* segmentation, int label);
  int GetType() const override { return TrackFilterTypeSegmentation; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;

  // Both always mark the filter changed.
  void SetSegmentation(SegmentationData* segmentation, int label);
  void SetActiveLabel(int label);

  QPointer<SegmentationData> m_pSegmentation; // not owned
  int m_nLabel = 0;

private:
  void StoreLabel(int label);
};

// Keeps about (100 - percent) % of the tracks, spread evenly over every hundred track indexes.
class TrackFilterBySkip : public TrackFilter
{
public:
  explicit TrackFilterBySkip(double percent);
  int GetType() const override { return TrackFilterTypeSkip; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;
  void TestBlock(TrackGroupData* group, const TrackBlock& block, uint8_t* pass) override;
  TrackFilter* Clone() const override;

  // 0 % keeps every track.
  bool PassesEveryTrack() const override;

  // Clamped to 0..100; rebuilds the pattern and marks the filter changed when it moves by 1e-6 or more.
  void SetSkip(double percent);
  // Stored only; nothing reads it.
  void SetWeightingFactor(double factor);
  double GetSkip() const { return m_dSkip; }

  double m_dSkip = -1;
  double m_dWeightingFactor = 0;
  short m_nSkipPattern[100];
};

// One per-track property of the document within the thresholds.
class TrackFilterByProperty : public TrackFilter
{
public:
  TrackFilterByProperty(double low, double high, int propertyIndex);
  int GetType() const override { return TrackFilterTypeProperty; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;
  void TestBlock(TrackGroupData* group, const TrackBlock& block, uint8_t* pass) override;
  TrackFilter* Clone() const override;

  int m_nPropertyIndex;
};

// A per-group value per track (TrackGroupData::GetLocalProperty) within the thresholds.
class TrackFilterByLocalProperty : public TrackFilter
{
public:
  TrackFilterByLocalProperty(const QString& name, double low, double high);
  int GetType() const override { return TrackFilterTypeLocalProperty; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;
  void BeginRun(TrackGroupData* group) override;
  void EndRun() override;

  QString m_strPropertyName;

private:
  const float* m_pValues = nullptr; // the group's array during one refresh
};

// Tracks of the listed source files; an empty list fails every track.
class TrackFilterByFileID : public TrackFilter
{
public:
  explicit TrackFilterByFileID(const QList<int>& fileIDs);
  int GetType() const override { return TrackFilterTypeFileID; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;
  void TestBlock(TrackGroupData* group, const TrackBlock& block, uint8_t* pass) override;

  QList<int> m_listFileIDs;
};

// Straightness within the thresholds (as the curvature filter).
class TrackFilterByWeighting : public TrackFilter
{
public:
  TrackFilterByWeighting(double low, double high);
  int GetType() const override { return TrackFilterTypeWeighting; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;
};

// Tracks that meet the tracks of another group: through a density volume of the other group's shown
// tracks (an internal image ROI thresholded by this filter's bounds) or by track-to-track intersection.
class TrackFilterByTrackGroup : public TrackFilter
{
public:
  explicit TrackFilterByTrackGroup(TrackGroupData* other);
  ~TrackFilterByTrackGroup() override;
  int GetType() const override { return TrackFilterTypeTrackGroup; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;
  // Thresholds the density (the ROI clamps its stored window to the density range), then stores the
  // bounds unclamped.
  using TrackFilter::SetThreshold;
  void SetThreshold(double low, double high) override;
  void BeginRun(TrackGroupData* group) override;
  void EndRun() override;

  // Rebuilds the density from the other group's current weights; resets the bounds to the ROI's
  // window (so the high bound becomes the density maximum). Nothing when the other group is gone.
  void UpdateInternalROI();
  void SetEndPointsOnly(bool endPointsOnly);
  void SetRealValueTest(bool realValue);
  // Minimum and maximum of the density, in single precision; 0, 0 before any density.
  void GetRange(double* out) const;

  TrackGroupData* GetTrackGroup() const;
  ROIData* GetInternalROI() const { return m_pInternalROI.get(); }

  QPointer<TrackGroupData> m_pTrackGroup; // not owned; the test fails once it is gone
  std::unique_ptr<ROIData> m_pInternalROI;
  std::unique_ptr<TrackFilterByROI> m_pInternalROIFilter;
  bool m_bEndPointsOnly = false;
  bool m_bRealValueTest = false;
  QList<int> m_listTrackIndices; // the other group's tracks shown at the last rebuild
};

// Trims tracks that touch a sphere or disk ROI to a kept point range, stored in the group.
class TrackFilterByROICutter : public TrackFilter
{
public:
  explicit TrackFilterByROICutter(ROIData* roi);
  int GetType() const override { return TrackFilterTypeROICutter; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;

  void SetCutDirection(int direction);
  ROIData* GetROI() const;

  QPointer<ROIData> m_pROI; // not owned; a cutter whose ROI is gone passes tracks unchanged
  int m_nCutDirection = 1;
};

// Tracks whose direction where they enter the region of one group of a disk triplet is nearly along the
// other disk's normal.
class TrackFilterByDiskTriplet : public TrackFilter
{
public:
  TrackFilterByDiskTriplet(ROIDiskTriplet* triplet, int index);
  ~TrackFilterByDiskTriplet() override;
  int GetType() const override { return TrackFilterTypeDiskTriplet; }
  bool Test(TrackGroupData* group, Track& track, int64_t index) override;

  int m_nIndex;                         // 0 or 1
  QPointer<ROIDiskTriplet> m_pTriplet;  // not owned
  std::unique_ptr<TrackFilterByTrackGroup> m_pTrackGroupFilter;
};
