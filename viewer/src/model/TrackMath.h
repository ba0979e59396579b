#pragma once

// Measures over a set of tracks that both the loading thread (over a whole document) and the track
// groups (over their shown tracks) need.

#include <cstdint>

struct Track;

// Scatter matrix of unit segment directions: xx, xy, xz, yy, yz, zz, summed in double precision (a
// float sum stops growing once it passes 2^24, which a large document's segment count does).
struct SegmentScatter
{
  double s[6] = {0, 0, 0, 0, 0, 0};
  int64_t segments = 0;

  // Adds every segment of a polyline, normalised when its length is not 0.
  void AddPolyline(const float* points, int n);
  void Add(const SegmentScatter& other);
  // Sums of unit directions computed elsewhere, over `count` segments.
  void AddSums(double xx, double xy, double xz, double yy, double yz, double zz, int64_t count);
  // Eigenvector of the largest eigenvalue, with the sign the Jacobi solver gives; (0, 0, 0) without segments.
  void GetPrincipalDirection(double out[3]) const;
};

// Principal direction of all segments of the shown tracks (weight above 0; every track when weights is
// null): the eigenvector of the largest eigenvalue of their scatter matrix; (0, 0, 0) without segments.
void GetMeanVector(const Track* tracks, int64_t count, const float* weights, double out[3]);
