#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// strandsmooth: smooths and resamples every track of a track file along a cubic spline through
// control points about two step lengths apart, writing points about one step length apart.

// Cubic spline through c control points of C channels (x, y, z, then the scalars), all channels with
// the same per-segment coefficients. The tangent system is relaxed by a fixed number of Jacobi sweeps
// instead of an exact solve. Per-point arrays hold point after point, C values each, so that the
// channels of one point are worked on together.
class Spline
{
public:
  // values: count points of channels floats each, point after point; count >= 2.
  Spline(const float* values, int count, int channels);

  int Count() const { return m_nCount; }
  int Channels() const { return m_nChannels; }
  float Point(int ch, int i) const { return m_pPoints[size_t(i) * m_nChannels + ch]; }
  float Difference(int ch, int i) const { return m_pDifferences[size_t(i) * m_nChannels + ch]; }
  float Tangent(int ch, int i) const { return m_pTangents[size_t(i) * m_nChannels + ch]; }
  float EndTangent(int ch, int i) const { return m_pEndTangents[size_t(i) * m_nChannels + ch]; }
  float Ratio(int i) const { return m_pRatios[i]; }

  static const int kJacobiSweeps = 10;

private:
  // One block for every array below, in this order.
  std::vector<float> m_vecStorage;
  float* m_pPoints;
  float* m_pDifferences;
  float* m_pTangents;
  float* m_pEndTangents;
  float* m_pRatios; // length of segment i over that of segment i + 1
  float* m_pSub;    // alpha
  float* m_pDiag;   // beta
  float* m_pSuper;  // gamma
  int m_nCount;
  int m_nChannels;
};

// One spline segment in Hermite form: difference, start tangent and end tangent per channel.
// Held in place (a track has at most 3 + 10 channels), as one is made for every segment.
class Curve
{
public:
  static const int kMaxChannels = 13;

  Curve(const Spline& spline, int segment, int subdivisions);

  int Subdivisions() const { return m_nSubdivisions; }
  // Writes the channels of the point at parameter t (0..1) of the segment that begins at start.
  void Evaluate(float t, const float* start, float* out) const;

private:
  float m_afDifference[kMaxChannels];
  float m_afStartTangent[kMaxChannels];
  float m_afEndTangent[kMaxChannels];
  int m_nSubdivisions;
  int m_nChannels;
};

class StrandSmooth
{
public:
  struct Options
  {
    std::string input;
    std::string output;
    float step = 0; // in units of the smallest voxel size
  };

  // ParseCommandLine's result when the run should go on; any other value is the exit code.
  static const int kProceed = -1;

  static int ParseCommandLine(int argc, char** argv, Options& options, std::ostream& out, std::ostream& err);
  // The whole pass; returns the exit code.
  static int Run(const Options& options, std::ostream& out, std::ostream& err);
  // ParseCommandLine then Run.
  static int Main(int argc, char** argv, std::ostream& out, std::ostream& err);

  // Indices of the control points of a track of n points (C floats each): the first point, then
  // every point more than 2 * stepMm along the track past the previous control point, and the last.
  static void ChooseControlPoints(const float* records, int n, int channels, float stepMm,
                                  std::vector<int>& chosen);
  // Rows of the resampled track through the control points (C floats each), appended to rows.
  static int Resample(const Spline& spline, float stepMm, std::vector<float>& rows);
};
