#pragma once

// The model half of a track group: a selection of the document's tracks held as one float weight per
// track (shown when low < weight <= high of the weight window, (0, 1] by default), the ordered list of
// filters that produce the weights, the voxel mask and volume of the selection, the kept ranges of cut
// tracks, per-group local properties, and the measures and statistics of the shown tracks.
//
// A group points into the document's track array and never owns the tracks. It is used by one thread
// at a time (the 3-D view orders refreshes, actor builds and the tests of groups that filter by it).

#include "SceneObjectData.h"
#include "Track.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ROIData;
class TrackBlock;
class TrackDoc;
class TrackFilter;
class TrackFilterByROI;
class TrackFilterBySlice;
class TrackFilterByTrackGroup;
class TrackFilterByProperty;
class TrackFilterByLocalProperty;

class TrackGroupData : public SceneObjectData
{
  Q_OBJECT

public:
  struct IndexRange
  {
    int first; // inclusive
    int last;  // inclusive
  };
  struct PropertyRange
  {
    float min;
    float max;
  };

  // All tracks shown, one skip filter at 0 % (which keeps every track). numberOfProperties is the
  // document's per-track property count (the property filter reads no further).
  TrackGroupData(Track* tracks, int64_t count, const int dim[3], const float voxelSize[3], int breakerScalarIndex,
                 int numberOfProperties);
  // Same tracks, weights, counters, mask, statistics and weight window; clones of the length,
  // curvature, slice, ROI, skip and property filters. Cut ranges and local properties start empty; the
  // copy needs a refresh.
  explicit TrackGroupData(const TrackGroupData* source);
  ~TrackGroupData() override;

  // ---- Refresh
  // All tracks shown with weight 1; counters recomputed; mask, cut ranges, local property values
  // (names kept) and convolution map cleared.
  void Reset();
  void RefreshAllFilters();
  bool FilterNeedUpdate() const;

  // ---- Filter list
  // Takes the filter and orders the list (skip and property filters at the front, track-group filters
  // at the end, the rest before the first track-group filter). Refused (false; the filter is destroyed
  // here): a null filter and a track-group or disk-triplet filter that would make this group filter on
  // itself through any chain. A filter whose identifier another filter of this group already has gets a
  // fresh one (logged). A pointer that is already held (true) or held by another group (false) is
  // left to its owner.
  bool AddFilter(std::unique_ptr<TrackFilter> filter);
  // Removes and deletes a held filter; nothing otherwise.
  void RemoveFilter(TrackFilter* filter);
  const QList<TrackFilter*>& GetFilters() const { return m_listFilters; }

  // Whether a filter of this group on `source` would close a cycle (source is this group or filters on
  // it through any chain of track-group and disk-triplet filters).
  bool WouldCreateCycle(const TrackGroupData* source) const;
  // Whether `group` filters on `target` through any chain of track-group and disk-triplet filters.
  static bool DependsOn(const TrackGroupData* group, const TrackGroupData* target);
  // The groups this group's track-group and disk-triplet filters read directly (live ones only).
  QList<TrackGroupData*> GetSourceGroups() const;

  QList<TrackFilter*> GetTrackFiltersByType(int type) const;
  TrackFilter* GetFirstTrackFilterByType(int type) const;
  QList<TrackFilterBySlice*> GetSliceFilters() const;
  TrackFilterBySlice* GetSliceFilter(int id) const;
  QList<TrackFilterByROI*> GetROIFilters() const;
  // The ROI filter whose ROI has that scene-object identifier.
  TrackFilterByROI* GetROIFilter(int roiID) const;
  QList<ROIData*> GetROIs() const;
  bool HasROI(const ROIData* roi) const;
  bool HasROIDisk() const;
  QList<TrackFilterByTrackGroup*> GetTrackGroupFilters() const;
  TrackFilterByTrackGroup* GetTrackGroupFilter(const TrackGroupData* other) const;
  bool HasTrackGroupFilter(const TrackGroupData* other) const;
  TrackFilterByProperty* GetPropertyFilter(int index) const;
  TrackFilterByLocalProperty* GetLocalPropertyFilter(const QString& name) const;

  // ---- Convenience setters: the first filter of the kind, created when missing
  void EnableSkip(bool enable);
  void SetSkip(double percent);
  bool IsSkipEnabled() const;
  double GetSkip() const;
  bool SetPropertyThreshold(int index, double low, double high);
  bool GetPropertyThreshold(int index, double* out) const;
  void SetLengthThreshold(const double* lowHigh, bool inMillimeters);
  void SetLengthThreshold(double low, double high, bool inMillimeters);
  void GetLengthThreshold(double* out);
  void SetCurvatureThreshold(const double* lowHigh);
  void SetCurvatureThreshold(double low, double high);
  void GetCurvatureThreshold(double* out) const;
  QList<int> GetFileIDs();
  void SetFileIDs(const QList<int>& ids);
  void InitializeFileIDs(int n);
  bool SetLocalPropertyThreshold(const QString& name, double low, double high);
  bool GetLocalPropertyThreshold(const QString& name, double* out) const;

  // ---- Other operations
  double GetMaxLength();
  // The value array of that name (one float per track); created zero-filled when the name is new.
  float* GetLocalProperty(const QString& name);
  // out stays unchanged when the name has no range.
  void GetLocalPropertyRange(const QString& name, double* out) const;
  QStringList GetLocalPropertyNames() const { return m_hashLocalProperties.keys(); }
  void SetWeightThreshold(const double* lowHigh);
  // Weights by the ROI's intersection weight (null: the ROI of the first ROI filter); false for
  // spheres, disks, a missing ROI.
  bool UpdateWeightedData(ROIData* roi);
  // Weights by the other group's mask; nothing when other is null.
  void UpdateWeightedData(TrackGroupData* other);
  void RefreshVolumeMask();
  // Shows exactly the listed tracks (indexes outside the array and repeats ignored).
  void SetByIndices(const QList<int>& indexes);
  // A new track array (the document grew it): old weights and local property values kept for the
  // first min(old, new) tracks, the rest 0; counters unchanged. A property count of -1 keeps the one
  // the group has.
  void UpdateTrackData(Track* tracks, int64_t count, int numberOfProperties = -1);
  bool GetCutRange(int index, int* out) const;
  bool GetVoxelCutRange(int index, int* out) const;
  // Stored by the ROI cutter during a refresh; removing drops both ranges.
  void SetCutRange(int index, const IndexRange& points, const IndexRange& voxels);
  void RemoveCutRange(int index);

  // ---- Measures and statistics of the shown tracks
  void CalculateInternalStats(int n, int m);
  void CalculateExternalStats(int slot, int scalar);
  void GetMeanVector(double* out) const;
  QList<float> GetMeanTrack() const;
  QList<float> GetMeanTrack(const QList<int>& indexes) const;
  bool GetCenterOfMass(double* out) const;
  double GetWeightedIntersection(const ROIData* roi) const;
  bool GetCenterOfMassAtROI(const ROIData* disk, double* out) const;
  bool GetMeanDistanceAtROI(const ROIData* disk, double* out) const;
  bool GetMeanAngleAtROI(const ROIData* disk, double* out) const;
  bool GetMeanVectorAtROIDisk(const ROIData* disk, double* out) const;
  bool GetMeanVectorAtROI(const ROIData* roi, int which, double* out) const;
  void UpdateConvMap(const ROIData* disk, double frequency);
  // The map as <path without ".nii">.Mag.nii and .Phase.nii on the document's grid; true without a map.
  bool SaveConvMap(const QString& path, const TrackDoc* doc) const;

  // ---- Access
  // Within the weight window (what the display draws); the measures count every weight above 0.
  bool IsInWeightWindow(int64_t index) const
  {
    const float w = m_fWeights[index];
    return m_dWeightThreshold[0] < w && w <= m_dWeightThreshold[1];
  }
  Track* GetTracks() const { return m_pTracks; }
  int64_t GetNumberOfTracks() const { return m_nNumberOfTracks; }
  int GetNumberOfProperties() const { return m_nNumberOfProperties; }
  void SetNumberOfProperties(int n) { m_nNumberOfProperties = n < 0 ? 0 : n; }
  // The mask as one contiguous array, x fastest (m_fVolumeMask[0][0]). Writing into the mask is left to
  // the group (see m_bMaskListed); the writable form makes the next refresh clear the whole mask.
  float* GetVolumeMaskData()
  {
    m_bMaskListed = false;
    return m_vecMask.empty() ? nullptr : m_vecMask.data();
  }
  const float* GetVolumeMaskData() const { return m_vecMask.empty() ? nullptr : m_vecMask.data(); }
  int64_t GetNumberOfGridVoxels() const { return int64_t(m_vecMask.size()); }
  // Null until the map was computed.
  const float* GetConvMapMagnitude() const
  {
    return m_vecConvMapMagnitude.empty() ? nullptr : m_vecConvMapMagnitude.data();
  }
  const float* GetConvMapPhase() const
  {
    return m_vecConvMapPhase.empty() ? nullptr : m_vecConvMapPhase.data();
  }

  // Hiding and showing one track with the counters kept (what filters do); nothing when already so.
  void HideTrack(int64_t index)
  {
    float& w = m_fWeights[index];
    if (!(w >= 1.0f || w <= -1.0f))
      return;
    w = 0;
    const Track& t = m_pTracks[index];
    --m_nNumberOfShownTracks;
    m_nNumberOfShownPoints -= t.nNumberOfPoints;
    m_nNumberOfShownSegments -= SegmentsOf(t);
  }
  void ShowTrack(int64_t index)
  {
    float& w = m_fWeights[index];
    if (w >= 1.0f || w <= -1.0f)
      return;
    w = 1;
    const Track& t = m_pTracks[index];
    ++m_nNumberOfShownTracks;
    m_nNumberOfShownPoints += t.nNumberOfPoints;
    m_nNumberOfShownSegments += SegmentsOf(t);
  }

  // ---- Public state, read by the display, the view, the panels and the scene code
  Track* m_pTracks;                      // not owned
  int64_t m_nNumberOfTracks;
  std::vector<float> m_vecWeights; // m_nNumberOfTracks values (at least one)
  float* m_fWeights;               // m_vecWeights.data(), for the many readers of a plain array
  int64_t m_nNumberOfShownTracks;
  int64_t m_nNumberOfShownSegments;
  int64_t m_nNumberOfShownPoints;
  double m_dMaxLength;                   // largest fLengthInVoxel; 0 = not computed
  int64_t m_nNumberOfVoxels;             // voxels set in the mask
  double m_dVolume;                      // cubic millimetres
  double m_dWeightThreshold[2];
  bool m_bNeedRefresh;
  QList<TrackFilter*> m_listFilters;     // owned, in order
  float*** m_fVolumeMask;                // [z][y][x] over GetVolumeMaskData(); read only outside the group
  std::vector<double> m_vecStatsMean;
  std::vector<double> m_vecStatsSD;
  bool m_bFixedMembership;
  QHash<int, IndexRange> m_hashCutRange;
  QHash<int, IndexRange> m_hashVoxelCutRange;
  QHash<QString, PropertyRange> m_hashLocalPropertyRanges;
  int m_nBreakerScalarIndex;

signals:
  void FilterChanged();
  void FilterAdded();

private:
  void AllocateMask();
  void ClearMask();
  // The same, voxel by voxel when the set voxels are all listed in m_vecVisited and few.
  void ClearListedMask();
  // Clears the mask; with a list of the tracks whose voxels alone are set, only their voxels when few.
  void ClearMaskOf(const std::vector<int64_t>* shown);
  void DropConvMap();
  // Adds value at every voxel of the track.
  void AddToMask(const Track& track, float value);
  // Counter contributions of one track.
  static int64_t SegmentsOf(const Track& t) { return t.nNumberOfPoints > 1 ? t.nNumberOfPoints - 1 : 0; }
  // The filters of one bucket, in order, over one block of tracks: each filter's tests under its operator,
  // on one flag per track of the block: shown (what the weight will be), settled (cleared by the caller:
  // the tracks a filter of the bucket settled; with stopEarly they are left to the rest of the bucket).
  void RunBucket(const std::vector<TrackFilter*>& bucket, const TrackBlock& block, uint8_t* shown,
                 uint8_t* settled, bool stopEarly);
  // Appends the tracks of [begin, end) with weight above 0 to m_vecShown.
  void ListShown(int64_t begin, int64_t end);
  // The same for the tracks first + j whose flags[j] is set, j < count.
  void ListShown(int64_t first, const uint8_t* flags, int count);
  // The ROI weighting of a refresh, made as the filter pass lists the shown tracks.
  struct ROIWeighting;
  // For the tracks listed in m_vecShown from `from` to `to`, on a mask cleared at the start of the refresh:
  // without a weighting, 1 at every voxel of their voxel lists; with one, their intersection weights
  // (into m_vecShownWeights, not yet the weights) added at every entry. The voxels are listed in
  // m_vecVisited either way.
  void MarkShown(size_t from, size_t to, ROIWeighting* weighting);
  // m_nNumberOfVoxels and m_nListedVoxels from m_vecVisited.
  void CountListedVoxels();
  // Divides the positive weights by largest (when above 0) and counts the tracks in the weight window.
  // `shown`, when given, lists every track whose weight may be above 0 (the rest are 0).
  int64_t NormaliseWeights(float largest, const std::vector<int64_t>* shown);
  // The ROI weighting of every track with weight above 0.
  bool WeightByROI(ROIData* roi);
  // The group weighting, over the listed tracks when a list is given; with inWindow, the count of tracks
  // in the weight window afterwards.
  bool WeightByGroup(TrackGroupData* other, int64_t* inWindow, const std::vector<int64_t>* shown);
  // fn(index) for every track with weight above 0, from the list when given.
  template <class Fn> void ForEachPositive(const std::vector<int64_t>* shown, Fn fn)
  {
    if (shown)
    {
      for (int64_t i : *shown)
        if (m_fWeights[i] > 0)
          fn(i);
      return;
    }
    for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
      if (m_fWeights[i] > 0)
        fn(i);
  }
  int64_t CountInWeightWindow() const;
  static bool DependsOn(const TrackGroupData* group, const TrackGroupData* target,
                        QSet<const TrackGroupData*>& visited);
  // Disk crossing of one track: point and segment; false when the plane is not crossed.
  bool CrossDiskPlane(const Track& t, const ROIData* disk, double* point, int* segment) const;

  int m_nNumberOfProperties;
  std::vector<float> m_vecMask;          // dz * dy * dx
  std::vector<float*> m_vecMaskRows;     // dz * dy row pointers
  std::vector<float**> m_vecMaskPlanes;  // dz plane pointers
  std::vector<int64_t> m_vecShown;       // tracks shown after the last filter pass (capacity reused)
  std::vector<float> m_vecShownWeights;  // their ROI intersection weights during a refresh
  std::vector<uint64_t> m_vecVisited;    // one bit per grid voxel: voxels set by the last refresh
  bool m_bMaskListed = true;             // every voxel set in the mask has its bit in m_vecVisited
  int64_t m_nListedVoxels = 0;           // bits set in m_vecVisited
  QHash<QString, float*> m_hashLocalProperties; // owned arrays, one float per track
  std::vector<float> m_vecConvMapMagnitude;     // grid volume, empty until computed
  std::vector<float> m_vecConvMapPhase;
};
