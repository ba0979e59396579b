#pragma once

// The two surfaces a track group can show besides its tracks. The frame is a smooth surface through
// the midpoints of the closest approaches between the tracks of two crossing families near the
// reference disk, within a rectangle of frame coordinates (u along the first family's mean track, v
// along the second's). The sheet is the iso-surface of the convolution map's phase, painted where the
// map's magnitude exceeds a threshold.
//
// The crossing pairs are the expensive part (every member of one family against every member of the
// other), so they are cached: range and threshold changes only re-select from the cache, and Rebuild
// empties it.

#include <QList>

#include <vector>

class TrackGroup;
class vtkActor;
class vtkPoints;
class vtkPolyData;
class vtkSurfaceReconstructionFilter;

class TrackFrame
{
public:
  // One crossing pair.
  struct PointData
  {
    float x, y, z; // midpoint of the closest approach, millimetres
    float u, v;    // frame coordinates, millimetres, signed
    double d;      // gap, millimetres
  };

  TrackFrame();

  // ---- Operations on the group's frame state and actors (GUI thread)
  // Shows or hides the frame and its marker actor; showing builds the frame.
  void SetShowTrackFrame(TrackGroup* group, bool show);
  void SetCutFrame(TrackGroup* group, bool cut);
  void SetDistanceThreshold(TrackGroup* group, double d);
  void SetFrameRange(TrackGroup* group, double x1, double x2, double y1, double y2);
  // Forgets the crossing pairs and builds again.
  void RebuildFrameActor(TrackGroup* group);
  // Fills the cache when empty (one crossing-family run), then makes the surface of the pairs that
  // pass the range and threshold. A missing axis group, reference ROI or family leaves the frame as it
  // was; the result code says which (CrossingResult).
  int BuildFrameActor(TrackGroup* group);

  // ---- The steps, usable alone
  // Midpoints of the cached pairs within gap, range and the distance test against the centre, as
  // x, y, z per point in cache order. range: x1, x2, y1, y2 and threshold in units of voxelSizeX.
  static std::vector<double> SelectPoints(const QList<PointData>& pairs, const double range[4], double threshold,
                                          double voxelSizeX, const double centre[3]);
  // The surface of a point cloud (x, y, z per point) into target, cube markers of the cleaned points
  // into markers; an empty cloud empties both. tolerance: merge distance and surface sample spacing.
  static void MakeSurfaceFromPointCloud(const std::vector<double>& points, double tolerance,
                                        vtkSurfaceReconstructionFilter* filter, vtkActor* target,
                                        vtkActor* markers);
  // The sheet: iso-surface of phase at phaseThreshold, point scalars 1 where the magnitude exceeds
  // magThreshold. Without a map the sheet is emptied.
  static void RebuildSheetActor(const int dim[3], const float voxelSize[3], const float* phase,
                                const float* magnitude, double phaseThreshold, double magThreshold,
                                vtkActor* sheet);

  const QList<PointData>& GetFramePoints() const { return m_listFramePoints; }
  // Crossing-family runs that filled the cache.
  int GetNumberOfPairSearches() const { return m_nPairSearches; }

private:
  QList<PointData> m_listFramePoints;
  int m_nPairSearches;
};

// The surface scaled and moved onto the cloud's bounds: s -> P.min + k (s - S.min) with one factor
// k = P x-extent / S x-extent. A new poly data set the caller deletes; a copy of the surface when it has
// no x-extent.
vtkPolyData* transform_back(vtkPoints* cloud, vtkPolyData* surface);
