#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class ROIData;
struct Track;

// The computations behind the statistics window, on model data only: the values of one quantity
// gathered over tracks, points or ROI voxels, and the samples of a per-point scalar at fixed steps
// along tracks from their crossing of a disk's plane.
class TrackStatistics
{
public:
  // Bin counts above this are refused like counts below 2: each bin costs three arrays.
  static constexpr int kMaxBins = 100000;
  // The bin count typed by the user: a decimal integer from 2 to kMaxBins; 0 for anything else.
  static int ParseBins(const QString& text);

  enum Quantity
  {
    QuantityProperty = 0, // per-track property `index`
    QuantityScalar = 1,   // per-point scalar `index`: per track its length-weighted mean, or every point
    QuantityHelix = 2,    // helix angle in degrees at the track's middle segment
    QuantityLength = 3    // track length, millimetres
  };
  // The helix of a group: centre in millimetres and axis.
  struct Helix
  {
    float centre[3];
    float axis[3];
  };

  // Appends the values of every track whose weight is above 0 (every track when weights is null), in
  // track order; per point with perPoint (scalars only). The array grows to what is gathered. Tracks
  // that have no such value (a scalar or property they do not hold, a helix angle under two points)
  // contribute nothing.
  static void GatherTrackValues(const Track* tracks, int64_t count, const float* weights, int quantity,
                                int index, bool perPoint, const Helix* helix, std::vector<float>& out);
  // The histogram of every point's value of the scalar over the tracks whose weight is above 0 (every
  // track when weights is null), binned exactly as CMyMath::Histogram bins the gathered values (width
  // returned, range receives minimum and maximum), without gathering them: two passes over the tracks'
  // own arrays. Returns the number of values visited. bins >= 1.
  static int64_t HistogramOfPoints(const Track* tracks, int64_t count, const float* weights, int scalar,
                                   long* counts, int bins, double* range, double* width);
  // Mean and sample SD of the same values, also without gathering them.
  static void MeanAndSDOfPoints(const Track* tracks, int64_t count, const float* weights, int scalar,
                                double* mean, double* sd);
  // The helix angle of one track in degrees (0 to 180); false under two points.
  static bool HelixAngle(const Track& track, const Helix& helix, float* angle);
  // Appends the image value (x fastest on the grid dim) of every grid voxel whose mask voxel (grid voxel
  // minus the ROI's offset) lies inside the mask and is above 0.
  static void GatherROIValues(const ROIData& roi, const float* image, const int dim[3],
                              std::vector<float>& out);

  // Mean and sample SD (0 for fewer than two values).
  static void MeanAndSD(const float* values, size_t n, double* mean, double* sd);
  static void MeanAndSD(const std::vector<double>& values, double* mean, double* sd);

  // Signed step number -> the values sampled there over all tracks.
  using DistanceSamples = std::map<int, std::vector<double>>;
  // Samples along one track from its first crossing of the plane, every `step` millimetres in both
  // directions up to the track's ends; steps on the side the normal points to are positive. Scalar < 0
  // (count mode) records 0 for each sample. False when the track does not cross the plane or has no such
  // scalar.
  static bool SampleAlongTrack(const Track& track, const double normal[3], const double planePoint[3],
                               double step, int scalar, DistanceSamples& out);
};
