/*
 * Thins each track to control points, fits a cubic spline through them and writes the track
 * resampled along that curve. Run opens reader and writer, then gives RunTrackPass a step that
 * calls ChooseControlPoints, builds a Spline and lets Resample evaluate one Curve per segment.
 * Point records are flat floats, x, y, z and then the scalars; positions follow the spline, while
 * scalars are blended linearly between control points. Tracks with fewer than three control points
 * keep their points, and properties are copied as they are.
 */
#include "StrandSmooth.h"

#include "FileIdentity.h"
#include "TrackPass.h"
#include "TrackIO.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace
{

// ---- The tool's interface: usage text and messages.
const char* const kUsageLines[] = {
    "",
    "Usage: strandsmooth INPUT_TRACK_FILE STEP_LENGTH OUTPUT_TRACK_FILE",
    "",
    "Note:",
    "  STEP_LENGTH is in the unit of minimum voxel size",
    "",
    "Example:",
    "  strandsmooth tracks.trk 0.5 tracks_spline.trk",
    "",
};

const char* const kMsgStepLength = "Step length must be larger than 0. ";
const char* const kMsgCannotOpen = "Can not open file ";
const char* const kMsgCannotCreate = "Can not create file ";
const char* const kMsgSameFile = "Output file is the same as input file ";
const char* const kMsgCannotReadTrack = "\nCan not read track data from ";
const char* const kMsgCannotWrite = "\nCan not write file ";
const char* const kMsgTrackTooLarge = "\nCan not hold the resampled track data from ";
const char* const kMsgStarting = "\nSpline filtering track data... ";

// Limits of the fit.
const float kRatioFloor = 1e-8f;
const float kDiagonalFloor = 1e-8f;
const double kDuplicateTolerance = 1e-8;
// Stands in for the path length before the first point, so it must exceed twice the step for point
// 0 to be chosen.
const float kNoControlPointYet = 10000;
const int kMaxChannels = Curve::kMaxChannels;
static_assert(Curve::kMaxChannels == 3 + CTrackIO::MAX_SCALARS,
              "a point record holds x, y, z and the scalars");

} // namespace

// ---------------------------------------------------------------------------------------------
Spline::Spline(const float* values, int count, int channels) : m_nCount(count), m_nChannels(channels)
{
  const int c = count;
  const int C = channels;
  const size_t cC = size_t(c) * C;
  // One zeroed block holds four tables of c rows by C channels, then four arrays of c values. The
  // pointers below lead into it, so it must not be resized afterwards.
  m_vecStorage.assign(4 * cC + 4 * size_t(c), 0.f);
  m_pPoints = m_vecStorage.data();
  m_pDifferences = m_pPoints + cC;
  m_pTangents = m_pDifferences + cC;
  m_pEndTangents = m_pTangents + cC;
  m_pRatios = m_pEndTangents + cC;
  m_pSub = m_pRatios + c;
  m_pDiag = m_pSub + c;
  m_pSuper = m_pDiag + c;

  float* P = m_pPoints;
  float* D = m_pDifferences;
  std::copy(values, values + cC, P);
  for (int i = 0; i + 1 < c; ++i)
    for (int ch = 0; ch < C; ++ch)
      D[size_t(i) * C + ch] = P[size_t(i + 1) * C + ch] - P[size_t(i) * C + ch];

  // Ratios of consecutive segment lengths (x, y, z only) carry each tangent from the parameter of
  // its own segment into that of the one before.
  auto length = [&](int i)
  {
    const float* d = D + size_t(i) * C;
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  };
  float* r = m_pRatios;
  float h = length(0);
  for (int i = 0; i + 2 < c; ++i)
  {
    // The floor keeps a zero-length segment from dividing by zero. Segments of 2 mm and then 1 mm
    // give a ratio of 2.
    const float d = std::max(length(i + 1), kRatioFloor);
    r[i] = h / d;
    h = d;
  }
  // No segment follows the last one, so its end tangent is taken over unscaled. The index needs
  // count to be at least 2.
  r[c - 2] = 1;

  // Tridiagonal system of the tangents with natural ends.
  m_pDiag[0] = 2;
  m_pSuper[0] = r[0];
  for (int k = 1; k + 1 < c; ++k)
  {
    // An inner row makes the second derivative agree on both sides of point k, multiplied through
    // by the squared ratio, which is why the right side carries rr. With equal segments the row is
    // 1, 4, 1.
    m_pSub[k] = 1;
    m_pDiag[k] = 2 * r[k - 1] * (r[k - 1] + 1);
    m_pSuper[k] = r[k - 1] * r[k - 1] * r[k];
  }
  m_pSub[c - 1] = 1;
  m_pDiag[c - 1] = 2 * r[c - 2];

  std::vector<float> work(3 * cC);
  float* rhs = work.data();
  float* x = rhs + cC;
  float* next = x + cC;
  for (int ch = 0; ch < C; ++ch)
  {
    rhs[ch] = 3 * D[ch];
    rhs[size_t(c - 1) * C + ch] = 3 * D[size_t(c - 2) * C + ch];
  }
  for (int k = 1; k + 1 < c; ++k)
  {
    const float rr = r[k - 1] * r[k - 1];
    for (int ch = 0; ch < C; ++ch)
      rhs[size_t(k) * C + ch] = 3 * (rr * D[size_t(k) * C + ch] + D[size_t(k - 1) * C + ch]);
  }
  for (int k = 0; k < c; ++k)
    for (int ch = 0; ch < C; ++ch)
      x[size_t(k) * C + ch] = rhs[size_t(k) * C + ch] / m_pDiag[k];

  // Jacobi iteration: a sweep reads the previous values from x and writes to next, so the order of
  // k does not matter. With equal segments the off-diagonal terms sum to half the diagonal, so the
  // largest error at least halves per sweep.
  for (int sweep = 0; sweep < kJacobiSweeps; ++sweep)
  {
    for (int k = 0; k < c; ++k)
    {
      const float a = m_pSub[k];
      const float g = m_pSuper[k];
      const float b = std::max(m_pDiag[k], kDiagonalFloor);
      const float* in = rhs + size_t(k) * C;
      const float* before = x + size_t(k - 1) * C; // read only when k > 0
      const float* after = x + size_t(k + 1) * C;  // read only when k + 1 < c
      float* out = next + size_t(k) * C;
      if (k == 0)
        for (int ch = 0; ch < C; ++ch)
          out[ch] = (in[ch] - g * after[ch]) / b;
      else if (k + 1 == c)
        for (int ch = 0; ch < C; ++ch)
          out[ch] = (in[ch] - a * before[ch]) / b;
      else
        for (int ch = 0; ch < C; ++ch)
          out[ch] = (in[ch] - a * before[ch] - g * after[ch]) / b;
    }
    std::swap(x, next);
  }
  std::copy(x, x + cC, m_pTangents);
  for (int i = 0; i + 1 < c; ++i)
    for (int ch = 0; ch < C; ++ch)
      m_pEndTangents[size_t(i) * C + ch] = r[i] * x[size_t(i + 1) * C + ch];
}

// ---------------------------------------------------------------------------------------------
Curve::Curve(const Spline& spline, int segment, int subdivisions)
    : m_nSubdivisions(subdivisions), m_nChannels(std::min(spline.Channels(), int(kMaxChannels)))
{
  for (int ch = 0; ch < m_nChannels; ++ch)
  {
    m_afDifference[ch] = spline.Difference(ch, segment);
    m_afStartTangent[ch] = spline.Tangent(ch, segment);
    m_afEndTangent[ch] = spline.EndTangent(ch, segment);
  }
}

void Curve::Evaluate(float t, const float* start, float* out) const
{
  // Cubic Hermite weights: at t = 0 all are 0 and the result is start; at t = 1 only h01 remains,
  // as 1, and the result is start plus the difference. At t = 0.5 they are 0.5, 0.125 and -0.125.
  const float h01 = (3 - 2 * t) * t * t;
  const float h10 = t * (t - 1) * (t - 1);
  const float h11 = t * t * (t - 1);
  for (int ch = 0; ch < m_nChannels; ++ch)
    out[ch] =
        ((m_afDifference[ch] * h01 + start[ch]) + m_afStartTangent[ch] * h10) + m_afEndTangent[ch] * h11;
}

// ---------------------------------------------------------------------------------------------
void StrandSmooth::ChooseControlPoints(const float* records, int n, int channels, float stepMm,
                                       std::vector<int>& chosen)
{
  chosen.clear();
  const float threshold = 2 * stepMm;
  float accumulated = kNoControlPointYet;
  for (int b = 0; b < n; ++b)
  {
    // Distance is summed along the path, not straight from the last chosen point. With points 0.3
    // mm apart and a 0.5 mm step the threshold is 1 mm, so every fourth point is taken, at 1.2 mm.
    // The final point is added however close it lies, which keeps the track's end.
    if (accumulated > threshold || b == n - 1)
    {
      chosen.push_back(b);
      accumulated = 0;
    }
    if (b + 1 < n)
    {
      const float* p = records + size_t(b) * channels;
      const float* q = p + channels;
      const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
      accumulated += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  }
}

int StrandSmooth::Resample(const Spline& spline, float stepMm, std::vector<float>& rows)
{
  const int c = spline.Count();
  const int C = spline.Channels();
  std::vector<int> subdivisions(c - 1);
  long long total = 0;
  for (int j = 0; j + 1 < c; ++j)
  {
    // The largest axis difference decides, not the chord length: 1.3 mm along x with a 0.5 mm step
    // gives 2.6, hence 2 pieces.
    const float largest =
        std::max(std::fabs(spline.Difference(0, j)),
                 std::max(std::fabs(spline.Difference(1, j)), std::fabs(spline.Difference(2, j))));
    const double q = double(largest) / double(stepMm);
    // Truncation toward zero, kept inside int; a count that does not fit is refused below.
    int m = q >= 1 ? (q < double(INT_MAX) ? int(q) : INT_MAX) : 0;
    if (m == 0)
      m = 1;
    subdivisions[j] = m;
    total += (long long)m + 1;
  }
  if (total > INT_MAX)
    return -1;

  const size_t first = rows.size();
  rows.resize(first + size_t(total) * C);
  float* out = rows.data() + first;
  int k = 0;
  float start[kMaxChannels], end[kMaxChannels];
  for (int j = 0; j + 1 < c; ++j)
  {
    for (int ch = 0; ch < C; ++ch)
    {
      start[ch] = spline.Point(ch, j);
      end[ch] = spline.Point(ch, j + 1);
    }
    const int segmentStart = k;
    // The previous segment has already written this point as its t = 1 row, so the start is added
    // only for the first segment or when a channel is 1e-8 or more apart.
    bool append = k == 0;
    if (!append)
    {
      const float* last = out + size_t(k - 1) * C;
      for (int ch = 0; ch < C && !append; ++ch)
        append = std::fabs(double(start[ch]) - double(last[ch])) >= kDuplicateTolerance;
    }
    if (append)
    {
      std::copy(start, start + C, out + size_t(k) * C);
      ++k;
    }
    const int m = subdivisions[j];
    const Curve curve(spline, j, m);
    for (int l = 1; l <= m; ++l)
    {
      const float t = (1.0f / float(m)) * float(l);
      curve.Evaluate(t, start, out + size_t(k) * C);
      ++k;
    }
    // Scalars follow the control points linearly rather than the spline.
    const int q = k - segmentStart;
    // With the start skipped and 4 pieces, the end's weight runs 0.25, 0.5, 0.75, 1. This must run
    // after Evaluate, which fills the scalar channels too and would overwrite the blend.
    for (int i = 0; i < q; ++i)
    {
      float* row = out + size_t(segmentStart + i) * C;
      const double a = double(i + 1) / q;
      const double b = double(q - i - 1) / q;
      for (int ch = 3; ch < C; ++ch)
        row[ch] = float(a * end[ch] + b * start[ch]);
    }
  }
  // Drops the rows reserved for skipped starts. Rows present before the call are kept, and the
  // result counts only the new ones.
  rows.resize(first + size_t(k) * C);
  return k;
}

// ---------------------------------------------------------------------------------------------
int StrandSmooth::ParseCommandLine(int argc, char** argv, Options& options, std::ostream& out,
                                   std::ostream& err)
{
  if (argc < 4)
  {
    for (const char* line : kUsageLines)
      err << line << "\n";
    return 0;
  }
  options.input = argv[1];
  // Text that does not start with a number converts to 0 and is refused below.
  options.step = float(std::strtod(argv[2], nullptr));
  options.output = argv[3];
  // A step that is not a number passes, as the comparison is false for it.
  if (options.step <= 0)
  {
    err << kMsgStepLength << "\n";
    return 1;
  }
  return kProceed;
}

int StrandSmooth::Run(const Options& options, std::ostream& out, std::ostream& err)
{
  // Has to come before the writer is initialized, which would overwrite tracks still to be read.
  if (IsSameFile(options.input, options.output))
  {
    err << kMsgSameFile << options.input << "\n";
    return 1;
  }
  CTrackReader reader;
  TRACK_HEADER header;
  if (!reader.Open(options.input.c_str(), &header))
  {
    err << kMsgCannotOpen << options.input << "\n";
    return 1;
  }
  CTrackWriter writer;
  if (!writer.Initialize(options.output.c_str(), header))
  {
    err << kMsgCannotCreate << options.output << "\n";
    return 1;
  }

  char line[256];
  std::snprintf(line, sizeof(line), "\nVolume dimension: %d %d %d\nVoxel size: %.2f %.2f %.2f\n",
                header.dim[0], header.dim[1], header.dim[2], header.voxel_size[0], header.voxel_size[1],
                header.voxel_size[2]);
  out << line;
  const float stepMm =
      options.step * std::min(header.voxel_size[0], std::min(header.voxel_size[1], header.voxel_size[2]));
  out << kMsgStarting;
  // The progress text has no newline, so without a flush it could stay buffered during the pass.
  out.flush();
  err.flush();

  const int C = 3 + header.number_of_scalars;
  const int P = header.number_of_properties;
  std::vector<float> control, rows;
  std::vector<int> chosen;
  // The body holds n records of C floats followed by the track's P properties. The captured
  // buffers are reused from track to track.
  const TrackStep smooth = [&](int n, float* body)
  {
    bool written;
    if (n > 0)
      ChooseControlPoints(body, n, C, stepMm, chosen);
    // When n is 0, chosen still holds the previous track's points, so n is tested first.
    if (n == 0 || chosen.size() < 3)
      written = writer.WriteNextTrack(n, body);
    else
    {
      const int c = int(chosen.size());
      control.resize(size_t(c) * C);
      for (int i = 0; i < c; ++i)
        std::copy(body + size_t(chosen[i]) * C, body + size_t(chosen[i] + 1) * C,
                  control.data() + size_t(i) * C);
      const Spline spline(control.data(), c, C);
      rows.clear();
      const int rowCount = Resample(spline, stepMm, rows);
      if (rowCount < 0)
        return TrackStepResult::CannotProcess;
      // Properties follow the last point in a track's data; their offset in body uses the old
      // count n, not rowCount.
      rows.insert(rows.end(), body + size_t(n) * C, body + size_t(n) * C + P);
      written = writer.WriteNextTrack(rowCount, rows.data());
    }
    return written ? TrackStepResult::Written : TrackStepResult::CannotWrite;
  };
  return RunTrackPass(reader, writer, options.input, options.output, C, P,
                      {kMsgCannotReadTrack, kMsgCannotWrite, kMsgTrackTooLarge}, smooth, out, err);
}

int StrandSmooth::Main(int argc, char** argv, std::ostream& out, std::ostream& err)
{
  Options options;
  const int code = ParseCommandLine(argc, argv, options, out, err);
  if (code != kProceed)
    return code;
  return Run(options, out, err);
}
