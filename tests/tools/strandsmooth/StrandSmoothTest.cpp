/*
 * Checks the smoothing tool by running StrandSmooth::Main on temporary files and comparing the
 * result with three references: a second implementation of the fit, an exact natural cubic spline,
 * and numbers worked out by hand. Tracks are flattened to rows of x, y, z and scalars, from which
 * OracleSmooth picks control points, relaxes a tangent system and emits new rows. Other tests fix
 * the messages, exit codes, progress text and header bytes, and which tracks are copied or kept
 * when input is short or damaged. The last test calls Spline directly to pin down its number of
 * sweeps.
 */
#include "StrandSmooth.h"

#include "TempDir.h"
#include "ToolRunner.h"
#include "TrackFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// args holds the input path, the step length as text and the output path, without the program
// name.
RunResult RunTool(const std::vector<std::string>& args)
{
  return RunToolMain(StrandSmooth::Main, "strandsmooth", args);
}

// Expected on standard error, byte for byte, including the empty first and last lines.
const char* const kUsage = "\n"
                           "Usage: strandsmooth INPUT_TRACK_FILE STEP_LENGTH OUTPUT_TRACK_FILE\n"
                           "\n"
                           "Note:\n"
                           "  STEP_LENGTH is in the unit of minimum voxel size\n"
                           "\n"
                           "Example:\n"
                           "  strandsmooth tracks.trk 0.5 tracks_spline.trk\n"
                           "\n";

// Records (x, y, z, scalars) of a track, point after point.
std::vector<float> Records(const FixtureTrack& t, int scalars)
{
  std::vector<float> r;
  for (int i = 0; i < t.PointCount(); ++i)
  {
    // A row is 3 + scalars floats wide. With 2 scalars, row 1 takes points 3 to 5 and scalars 2 to
    // 3, which gives the width of 5 used with OracleSmooth.
    r.insert(r.end(), t.points.begin() + 3 * i, t.points.begin() + 3 * i + 3);
    r.insert(r.end(), t.scalars.begin() + size_t(scalars) * i, t.scalars.begin() + size_t(scalars) * (i + 1));
  }
  return r;
}

// An independent reading of the smoothing rule: the same control-point spacing, the tangent system
// relaxed from rhs / beta by exactly ten Jacobi sweeps (here as dense matrix algebra in double),
// Hermite rows in float, scalars linear between control points.
std::vector<float> OracleSmooth(const std::vector<float>& rec, int C, float stepMm)
{
  const int n = int(rec.size() / C);
  if (n == 0)
    return rec;
  std::vector<int> ctrl;
  // Starting far above any usual threshold makes the first point a control point, as long as twice
  // the step is below 10000 mm.
  float acc = 10000;
  for (int b = 0; b < n; ++b)
  {
    // A point is chosen once the path since the last control point is strictly longer than two
    // steps; the end point is taken however close it is. With step 1 and points 1 mm apart, 1 and
    // 2 do not pass and 3 does, which gives points 0, 3, 6. A NaN step makes the comparison false,
    // which leaves only the end point.
    if (acc > 2 * stepMm || b == n - 1)
    {
      ctrl.push_back(b);
      acc = 0;
    }
    if (b + 1 < n)
    {
      float d2 = 0;
      // The length is measured along the input points, not straight from the last control point.
      for (int a = 0; a < 3; ++a)
        d2 += (rec[(b + 1) * C + a] - rec[b * C + a]) * (rec[(b + 1) * C + a] - rec[b * C + a]);
      acc += std::sqrt(d2);
    }
  }
  const int c = int(ctrl.size());
  // With fewer than three control points the track is returned as it came, scalars included.
  if (c < 3)
    return rec;
  // i counts control points, not rows of rec; ctrl translates between the two.
  auto P = [&](int i, int ch) { return rec[size_t(ctrl[i]) * C + ch]; };
  std::vector<std::vector<float>> D(c - 1, std::vector<float>(C));
  std::vector<double> L(c - 1), r(c, 0.0);
  for (int i = 0; i + 1 < c; ++i)
  {
    for (int ch = 0; ch < C; ++ch)
      D[i][ch] = P(i + 1, ch) - P(i, ch);
    // Only x, y and z enter the length, so scalars do not influence the spacing of the curve's
    // parameter.
    L[i] = std::sqrt(double(D[i][0]) * D[i][0] + double(D[i][1]) * D[i][1] + double(D[i][2]) * D[i][2]);
  }
  // r[i] is the length of segment i over that of the next one. It converts a tangent between the 0
  // to 1 parameters of two neighbouring segments; the floor avoids a division by zero when two
  // control points coincide.
  for (int i = 0; i + 2 < c; ++i)
    r[i] = L[i] / std::max(L[i + 1], 1e-8);
  // The last segment has no successor, so a ratio of 1 makes the last unknown that segment's own
  // end tangent.
  r[c - 2] = 1;

  std::vector<std::vector<double>> A(c, std::vector<double>(c, 0.0));
  // The first row says that the second derivative is zero at the start of the curve: 2 T0 + r0 T1
  // = 3 D0. The last row says the same for the end.
  A[0][0] = 2;
  A[0][1] = r[0];
  for (int k = 1; k + 1 < c; ++k)
  {
    // An inner row makes the second derivative agree where segments k - 1 and k meet, each
    // measured by its own length. With equal lengths every r is 1 and the row becomes the familiar
    // 1, 4, 1.
    A[k][k - 1] = 1;
    A[k][k] = 2 * r[k - 1] * (r[k - 1] + 1);
    A[k][k + 1] = r[k - 1] * r[k - 1] * r[k];
  }
  A[c - 1][c - 2] = 1;
  A[c - 1][c - 1] = 2 * r[c - 2];

  std::vector<std::vector<float>> T(c, std::vector<float>(C)), E(c - 1, std::vector<float>(C));
  for (int ch = 0; ch < C; ++ch)
  {
    std::vector<double> b(c), x(c);
    b[0] = 3.0 * D[0][ch];
    for (int k = 1; k + 1 < c; ++k)
      b[k] = 3 * (r[k - 1] * r[k - 1] * D[k][ch] + D[k - 1][ch]);
    b[c - 1] = 3.0 * D[c - 2][ch];
    // The starting guess ignores the neighbours. Since the sweeps stop at a fixed count and not at
    // convergence, this guess still shows in the result and has to be the same as in the tool.
    for (int k = 0; k < c; ++k)
      x[k] = b[k] / A[k][k];
    for (int sweep = 0; sweep < 10; ++sweep)
    {
      // A new vector for each sweep keeps the update a Jacobi step: every value is computed from
      // the previous sweep only. Updating x in place would converge differently and give other
      // numbers after ten rounds.
      std::vector<double> y(c);
      for (int k = 0; k < c; ++k)
      {
        double off = 0;
        for (int j = 0; j < c; ++j)
          if (j != k)
            off += A[k][j] * x[j];
        y[k] = (b[k] - off) / std::max(A[k][k], 1e-8);
      }
      x = y;
    }
    for (int k = 0; k < c; ++k)
      T[k][ch] = float(x[k]);
    // The curve leaves segment i with the tangent that starts segment i + 1, rescaled to segment
    // i. With lengths 2 and 4, r is 0.5 and the end tangent is half of T[i + 1].
    for (int i = 0; i + 1 < c; ++i)
      E[i][ch] = float(r[i] * x[i + 1]);
  }

  std::vector<float> rows;
  auto rowCount = [&] { return int(rows.size() / C); };
  for (int j = 0; j + 1 < c; ++j)
  {
    // The largest difference along one axis, not the chord length, sets the number of
    // subdivisions. A segment of (3, 3, 0) with step 1 gets 3, although it is about 4.2 long.
    float big = 0;
    for (int a = 0; a < 3; ++a)
      big = std::max(big, std::fabs(D[j][a]));
    // The quotient is cut down to a whole number, so 2.9 over 1.2 gives 2; a segment shorter than
    // the step still gets one row.
    int m = int(double(big) / double(stepMm));
    if (m == 0)
      m = 1;
    const int first = rowCount();
    // The start of a segment is normally the last row of the one before, so it is written only for
    // the first segment or when that row differs in some channel. For coordinates of 1 and above,
    // neighbouring floats are more than 1e-8 apart, so one rounding step is enough to add a row.
    bool append = first == 0;
    for (int ch = 0; ch < C && !append; ++ch)
      append = std::fabs(double(P(j, ch)) - rows[size_t(first - 1) * C + ch]) >= 1e-8;
    if (append)
      for (int ch = 0; ch < C; ++ch)
        rows.push_back(P(j, ch));
    for (int l = 1; l <= m; ++l)
    {
      // Because of that test, the number of rows depends on how the last row of a segment rounds.
      // The float type and the order of operations here and in the sum below therefore matter; an
      // algebraically equal form could yield a different count.
      const float t = (1.0f / float(m)) * float(l);
      // At t = 1, h01 is 1 and the other two are 0, which leaves P(j) + D[j], the next control
      // point up to rounding.
      const float h01 = (3 - 2 * t) * t * t, h10 = t * (t - 1) * (t - 1), h11 = t * t * (t - 1);
      for (int ch = 0; ch < C; ++ch)
        rows.push_back(((D[j][ch] * h01 + P(j, ch)) + T[j][ch] * h10) + E[j][ch] * h11);
    }
    // The scalars from the Hermite step are replaced by straight interpolation over the q rows of
    // this segment, counting its start row if one was written. Row i gets the share (i + 1) / q,
    // so the last row holds exactly the next control point's scalar.
    const int q = rowCount() - first;
    for (int i = 0; i < q; ++i)
      for (int ch = 3; ch < C; ++ch)
        rows[size_t(first + i) * C + ch] =
            float(double(i + 1) / q * P(j + 1, ch) + double(q - i - 1) / q * P(j, ch));
  }
  return rows;
}

class StrandSmoothTest : public ::testing::Test
{
protected:
  TempDir m_dir;
  // These only build paths; the files exist once a test or the tool has written them.
  std::string In() const { return m_dir.File("in.trk"); }
  std::string Out() const { return m_dir.File("out.trk"); }
};

TEST_F(StrandSmoothTest, FewerThanThreeArgumentsPrintUsageAndSucceed)
{
  // Too few arguments is not an error for this tool: the exit code is 0, though the text goes to
  // standard error.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a.trk"}, {"a.trk", "0.5"}})
  {
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, kUsage);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(StrandSmoothTest, ErrorsAreReportedWithTheirExitCodes)
{
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1);
  ASSERT_TRUE(WriteTrackFile(In(), h, MakeSyntheticTracks(h, 3, 5, 9)));
  const std::string missing = m_dir.File("missing.trk");
  const std::string badOut = m_dir.File("no_folder/out.trk");
  struct Case
  {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{In(), "0", Out()}, 1, "Step length must be larger than 0. \n"},
      {{In(), "-0.5", Out()}, 1, "Step length must be larger than 0. \n"},
      {{In(), "abc", Out()}, 1, "Step length must be larger than 0. \n"},
      {{missing, "0.5", Out()}, 1, "Can not open file " + missing + "\n"},
      {{In(), "0.5", badOut}, 1, "Can not create file " + badOut + "\n"},
  };
  for (const Case& c : cases)
  {
    const RunResult r = RunTool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args[1] << " " << c.args[2];
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(StrandSmoothTest, OutputThatIsTheInputIsRefusedAndTheInputKept)
{
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 1, 1);
  ASSERT_TRUE(WriteTrackFile(In(), h, MakeSyntheticTracks(h, 3, 5, 9)));
  const std::string before = ReadWholeFile(In());
  ASSERT_EQ(symlink(In().c_str(), m_dir.File("alias.trk").c_str()), 0);
  // The same file under three names: its own path, a symbolic link, and a path with a redundant
  // component. Comparing the strings would catch only the first.
  for (const std::string& out : {In(), m_dir.File("alias.trk"), m_dir.Path() + "/./in.trk"})
  {
    const RunResult r = RunTool({In(), "0.5", out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Output file is the same as input file " + In() + "\n");
    EXPECT_EQ(ReadWholeFile(In()), before);
  }
}

TEST_F(StrandSmoothTest, MatchesTheOracleOfTheFitIncludingScalars)
{
  // Non-uniform voxels: the step is in units of the smallest voxel size (1.5 mm here).
  const TRACK_HEADER h = MakeTrackHeader(40, 40, 30, 2.0f, 1.5f, 3.0f, 2, 1);
  std::vector<FixtureTrack> tracks = MakeSyntheticTracks(h, 30, 4, 60, 7);
  // The scalars mix a wave with a sawtooth, so values taken from a wrong row or the wrong one of
  // the two channels stand out.
  for (FixtureTrack& t : tracks)
    for (size_t i = 0; i < t.scalars.size(); ++i)
      t.scalars[i] = std::sin(0.3f * float(i)) * 10 + float(i % 7);
  ASSERT_TRUE(WriteTrackFile(In(), h, tracks));

  for (const float step : {0.5f, 0.8f, 1.3f})
  {
    char stepText[32];
    // The step reaches the tool as text; these values survive the six significant digits of %g.
    std::snprintf(stepText, sizeof(stepText), "%g", step);
    const RunResult r = RunTool({In(), stepText, Out()});
    ASSERT_EQ(r.code, 0) << r.err;
    TRACK_HEADER outHeader;
    std::vector<FixtureTrack> result;
    ASSERT_TRUE(ReadTrackFile(Out(), &outHeader, &result));
    ASSERT_EQ(result.size(), tracks.size());
    // The oracle works in millimetres: step 0.5 becomes 0.5 * 1.5 = 0.75.
    const float stepMm = step * 1.5f;
    for (size_t k = 0; k < tracks.size(); ++k)
    {
      const std::vector<float> expected = OracleSmooth(Records(tracks[k], 2), 5, stepMm);
      const std::vector<float> actual = Records(result[k], 2);
      // The sizes are compared with a fatal check because the loop below indexes both vectors by
      // the size of one.
      ASSERT_EQ(actual.size(), expected.size()) << "track " << k << " step " << step;
      for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], 1e-4f) << "track " << k << " value " << i;
      EXPECT_EQ(result[k].properties, tracks[k].properties);
    }
  }
}

TEST_F(StrandSmoothTest, FollowsTheNaturalCubicSplineOnEvenlySpacedControlPoints)
{
  // Control points on a helix with chords of exactly 3 mm; two more points on each chord make the
  // track 1 mm a point, so a step of 1.2 mm picks every third point.
  const double R = 4, h = 1, phi = std::acos(0.75);
  const int c = 9;
  std::vector<double> ctrl;
  for (int i = 0; i < c; ++i)
  {
    ctrl.push_back(20 + R * std::cos(i * phi));
    ctrl.push_back(20 + R * std::sin(i * phi));
    ctrl.push_back(5 + h * i);
  }
  FixtureTrack track;
  // Each of the 8 segments contributes its start and the points at one and two thirds; the end
  // point is added afterwards, which makes 25 points.
  for (int i = 0; i + 1 < c; ++i)
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a)
        track.points.push_back(float(ctrl[3 * i + a] + (ctrl[3 * i + 3 + a] - ctrl[3 * i + a]) * k / 3.0));
  for (int a = 0; a < 3; ++a)
    track.points.push_back(float(ctrl[3 * (c - 1) + a]));
  const TRACK_HEADER header = MakeTrackHeader(40, 40, 40, 1, 1, 1);
  ASSERT_TRUE(WriteTrackFile(In(), header, {track}));

  // Control points need more than 2.4 mm of path: 1 and 2 mm fall short, 3 mm passes.
  const double stepMm = 1.2;
  const RunResult r = RunTool({In(), "1.2", Out()});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<FixtureTrack> result;
  ASSERT_TRUE(ReadTrackFile(Out(), nullptr, &result));
  ASSERT_EQ(result.size(), 1u);
  std::vector<float> rows = result[0].points;

  // Exact natural cubic spline over the uniform parameter: second derivatives M from the
  // tridiagonal system M[i-1] + 4 M[i] + M[i+1] = 6 (P[i+1] - 2 P[i] + P[i-1]), M at both ends 0.
  std::vector<double> M(3 * c, 0.0);
  for (int a = 0; a < 3; ++a)
  {
    std::vector<double> diag(c, 4.0), rhs(c, 0.0), sol(c, 0.0);
    for (int i = 1; i + 1 < c; ++i)
      rhs[i] = 6 * (ctrl[3 * (i + 1) + a] - 2 * ctrl[3 * i + a] + ctrl[3 * (i - 1) + a]);
    // Elimination starts at row 2 because row 1 has no unknown before it, M at the start being 0.
    // The off-diagonal entries are all 1, so w serves both as factor and as the amount taken off
    // the diagonal: 4, then 4 - 1/4 = 3.75.
    for (int i = 2; i + 1 < c; ++i) // Thomas algorithm on rows 1 .. c-2
    {
      const double w = 1 / diag[i - 1];
      diag[i] -= w;
      rhs[i] -= w * rhs[i - 1];
    }
    // Row c - 2 is solved first; its right neighbour is the end of the curve, where M is 0, so
    // that term drops out.
    for (int i = c - 2; i >= 1; --i)
      sol[i] = (rhs[i] - (i + 1 < c - 1 ? sol[i + 1] : 0)) / diag[i];
    for (int i = 0; i < c; ++i)
      M[3 * i + a] = sol[i];
  }
  // The first control point is listed once; after that each segment adds only the rows behind its
  // start, which is already there as the previous segment's last row.
  std::vector<double> expected;
  for (int a = 0; a < 3; ++a)
    expected.push_back(ctrl[a]);
  for (int j = 0; j + 1 < c; ++j)
  {
    double big = 0;
    for (int a = 0; a < 3; ++a)
      big = std::max(big, std::fabs(ctrl[3 * j + 3 + a] - ctrl[3 * j + a]));
    // The same subdivision rule as in the tool, since both results must have equally many rows to
    // be compared one by one.
    const int m = std::max(1, int(big / stepMm));
    for (int l = 1; l <= m; ++l)
    {
      const double t = double(l) / m, u = 1 - t;
      // A straight blend of the two ends plus a cubic correction that vanishes at t = 0 and t = 1,
      // so the curve passes through the control points.
      for (int a = 0; a < 3; ++a)
        expected.push_back(u * ctrl[3 * j + a] + t * ctrl[3 * j + 3 + a] +
                           ((u * u * u - u) * M[3 * j + a] + (t * t * t - t) * M[3 * j + 3 + a]) / 6);
    }
  }
  // A control point repeated within float rounding at a segment start is the same sample.
  std::vector<float> distinct;
  for (size_t i = 0; i < rows.size(); i += 3)
  {
    const size_t k = distinct.size();
    if (k >= 3 && std::fabs(rows[i] - distinct[k - 3]) < 1e-4f &&
        std::fabs(rows[i + 1] - distinct[k - 2]) < 1e-4f && std::fabs(rows[i + 2] - distinct[k - 1]) < 1e-4f)
      continue;
    distinct.insert(distinct.end(), rows.begin() + i, rows.begin() + i + 3);
  }
  ASSERT_EQ(distinct.size(), expected.size());
  // The tool stops after ten sweeps and does not solve the system exactly. With equal spacing each
  // sweep at least halves the largest tangent error, so up to 1/1024 of the initial one may
  // remain, hence the wide tolerance.
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(distinct[i], expected[i], 1e-2) << "value " << i;

  // Both ends are the track's own ends.
  for (int a = 0; a < 3; ++a)
  {
    // The first row is copied from the input and must be identical; the last is computed from the
    // Hermite form and may be off by rounding.
    EXPECT_EQ(rows[a], track.points[a]);
    EXPECT_NEAR(rows[rows.size() - 3 + a], track.points[track.points.size() - 3 + a], 1e-5f);
  }
}

TEST_F(StrandSmoothTest, ScalarsRunLinearlyBetweenControlPoints)
{
  // A straight track along x, 1 mm a point, scalar = 10 x; step 1 mm gives control points at
  // x = 0, 3, 6 and two rows a segment besides the first segment's start.
  FixtureTrack track;
  for (int i = 0; i <= 6; ++i)
  {
    track.points.insert(track.points.end(), {float(i), 5, 5});
    track.scalars.push_back(10.0f * i);
  }
  ASSERT_TRUE(WriteTrackFile(In(), MakeTrackHeader(10, 10, 10, 1, 1, 1, 1), {track}));
  ASSERT_EQ(RunTool({In(), "1", Out()}).code, 0);
  std::vector<FixtureTrack> result;
  ASSERT_TRUE(ReadTrackFile(Out(), nullptr, &result));
  ASSERT_EQ(result.size(), 1u);
  // Segment 0: q = 4 rows (start and three subdivisions), scalars 0 + 30 (i + 1) / 4;
  // segment 1: q = 3 rows, scalars 30 + 30 (i + 1) / 3.
  const std::vector<float> expected = {7.5f, 15, 22.5f, 30, 40, 50, 60};
  ASSERT_EQ(result[0].scalars.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_FLOAT_EQ(result[0].scalars[i], expected[i]) << i;
  EXPECT_EQ(result[0].points[0], 0.0f);
  EXPECT_NEAR(result[0].points[3 * 6], 6.0f, 1e-5f);
}

TEST_F(StrandSmoothTest, TracksWithFewerThanThreeControlPointsAreCopiedUnchanged)
{
  const TRACK_HEADER h = MakeTrackHeader(20, 20, 20, 1, 1, 1, 2, 3);
  // Each point gets two different scalars and each track three properties, matching the counts in
  // the header above; a mismatch would shift every later record in the file.
  auto make = [](std::vector<float> pts)
  {
    FixtureTrack t;
    t.points = pts;
    for (size_t i = 0; i < pts.size() / 3; ++i)
      t.scalars.insert(t.scalars.end(), {float(i) + 0.25f, -float(i)});
    t.properties = {1.5f, 2.5f, 3.5f};
    return t;
  };
  const std::vector<FixtureTrack> tracks = {
      make({}),                                         // no points: count 0 and the properties
      make({1, 2, 3}),                                  // one point
      make({1, 2, 3, 4, 5, 6}),                         // two points
      make({1, 1, 1, 1.5f, 1, 1, 2, 1, 1, 2.5f, 1, 1}), // shorter than two steps: first and last only
  };
  ASSERT_TRUE(WriteTrackFile(In(), h, tracks));
  ASSERT_EQ(RunTool({In(), "1", Out()}).code, 0);
  std::vector<FixtureTrack> result;
  ASSERT_TRUE(ReadTrackFile(Out(), nullptr, &result));
  EXPECT_EQ(result, tracks);
}

TEST_F(StrandSmoothTest, StepThatIsNotANumberCopiesEveryTrack)
{
  const TRACK_HEADER h = MakeTrackHeader(20, 20, 20, 1, 1, 1, 1, 1);
  const std::vector<FixtureTrack> tracks = MakeSyntheticTracks(h, 5, 10, 30);
  ASSERT_TRUE(WriteTrackFile(In(), h, tracks));
  // NaN passes the check for a positive step, and no distance compares greater than it. No track
  // then reaches three control points, so all are copied.
  const RunResult r = RunTool({In(), "nan", Out()});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<FixtureTrack> result;
  ASSERT_TRUE(ReadTrackFile(Out(), nullptr, &result));
  EXPECT_EQ(result, tracks);
}

TEST_F(StrandSmoothTest, OutputHeaderIsTheInputHeaderWithTheTrackCount)
{
  TRACK_HEADER h = MakeTrackHeader(20, 30, 40, 1.25f, 1.5f, 2, 1, 2, "RAS");
  h.number_of_tracks = 99; // a wrong claim: the writer stores what it wrote
  h.voxel_to_ras[0][3] = 7;
  h.invert_y = 1;
  ASSERT_TRUE(WriteTrackFile(In(), h, MakeSyntheticTracks(h, 4, 3, 20)));
  ASSERT_EQ(RunTool({In(), "0.7", Out()}).code, 0);
  std::string in = ReadWholeFile(In()).substr(0, 1000), out = ReadWholeFile(Out()).substr(0, 1000);
  // The count is the one header field that may change; it becomes the 4 tracks written, whatever
  // the input claimed.
  PokeInt32(in, TrackHeaderOffset::NumberOfTracks, 4);
  EXPECT_EQ(out, in);
}

TEST_F(StrandSmoothTest, ReportsProgressAndTheTrackCount)
{
  const TRACK_HEADER h = MakeTrackHeader(10, 10, 10, 1, 2, 3);
  // Tracks of one point are copied without a fit, and 2001 of them cross two multiples of 1000,
  // enough to show all three progress characters.
  const std::vector<FixtureTrack> tracks(2001, FixtureTrack{{1, 1, 1}, {}, {}});
  ASSERT_TRUE(WriteTrackFile(In(), h, tracks));
  const RunResult r = RunTool({In(), "0.5", Out()});
  ASSERT_EQ(r.code, 0);
  std::string expected =
      "\nVolume dimension: 10 10 10\nVoxel size: 1.00 2.00 3.00\n\nSpline filtering track data... ";
  // Each track prints a backspace and a character chosen by its thousands, except at multiples of
  // 1000: a backslash for 1 to 999, a bar for 1001 to 1999, a slash for 2001. The backspace has to
  // be a std::string, as adding a char to a literal would move the pointer.
  for (int t = 1; t <= 2001; ++t)
    if (t % 1000 != 0)
      expected += std::string("\b") + "\\|/"[(t / 1000) % 3];
  expected += "\bDone.\nNumber of tracks: 2001\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");

  // Without tracks no progress character appears, yet the closing backspace is still printed.
  ASSERT_TRUE(WriteTrackFile(In(), h, {}));
  EXPECT_EQ(RunTool({In(), "0.5", Out()}).out,
            "\nVolume dimension: 10 10 10\nVoxel size: 1.00 2.00 3.00\n\nSpline filtering track data... "
            "\bDone.\nNumber of tracks: 0\n");
}

TEST_F(StrandSmoothTest, DamagedRecordFailsAndKeepsTheTracksBeforeIt)
{
  const TRACK_HEADER h = MakeTrackHeader(20, 20, 20, 1, 1, 1, 1, 0);
  const std::vector<FixtureTrack> tracks = MakeSyntheticTracks(h, 3, 5, 8);
  const std::string good = TrackFileBytes(h, tracks);
  struct Case
  {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"short body", good + TrackRecordBytes(tracks[0], 1, 0).substr(0, 30)},
      {"partial count", good + std::string("\x05\x00", 2)},
      {"negative count",
       good + TrackRecordBytes(FixtureTrack{{}, {}, {}}, 1, 0).replace(0, 4, "\xff\xff\xff\xff", 4)},
  };
  for (const Case& c : cases)
  {
    ASSERT_TRUE(WriteWholeFile(In(), c.bytes));
    const RunResult r = RunTool({In(), "1", Out()});
    EXPECT_EQ(r.code, 1) << c.what;
    // The message begins with a line break, unlike those for files that cannot be opened.
    EXPECT_EQ(r.err, "\nCan not read track data from " + In() + "\n") << c.what;
    TRACK_HEADER outHeader;
    std::vector<FixtureTrack> result;
    ASSERT_TRUE(ReadTrackFile(Out(), &outHeader, &result)) << c.what;
    EXPECT_EQ(result.size(), tracks.size()) << c.what;
    EXPECT_EQ(outHeader.number_of_tracks, int(tracks.size())) << c.what;
  }
}

TEST_F(StrandSmoothTest, CountsOutsideTheNameTableAreRefused)
{
  const TRACK_HEADER h = MakeTrackHeader(20, 20, 20, 1, 1, 1);
  // -1 and 11 are the nearest values on either side of the accepted range 0 to 10. Both are
  // refused when the file is opened, before any track is read.
  for (const size_t offset : {TrackHeaderOffset::NumberOfScalars, TrackHeaderOffset::NumberOfProperties})
    for (const int16_t count : {int16_t(-1), int16_t(11)})
    {
      std::string bytes = TrackFileBytes(h, {});
      PokeInt16(bytes, offset, count);
      ASSERT_TRUE(WriteWholeFile(In(), bytes));
      const RunResult r = RunTool({In(), "1", Out()});
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, "Can not open file " + In() + "\n");
    }
}

TEST_F(StrandSmoothTest, FailedWriteIsReported)
{
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  const TRACK_HEADER h = MakeTrackHeader(20, 20, 20, 1, 1, 1);
  ASSERT_TRUE(WriteTrackFile(In(), h, MakeSyntheticTracks(h, 3, 5, 8)));
  const RunResult r = RunTool({In(), "1", "/dev/full"});
  EXPECT_EQ(r.code, 1);
  // Only the presence of the message is checked, not the whole of the error output.
  EXPECT_NE(r.err.find("Can not write file /dev/full"), std::string::npos) << r.err;
}

TEST(SplineTest, TangentsComeFromExactlyTenJacobiSweeps)
{
  // Two control points: the system 2 T0 + T1 = 3 D, T0 + 2 T1 = 3 D has T0 = T1 = D. Started at
  // 3 D / 2, each sweep halves the error and flips its sign, so ten sweeps leave D (1 + 1 / 2048).
  const float v[] = {0, 0, 0, 3, 6, 9};
  const Spline s(v, 2, 3);
  for (int ch = 0; ch < 3; ++ch)
  {
    // The expected factor fixes the count from both sides: nine sweeps would leave 1 - 1/1024 and
    // eleven 1 - 1/4096, both outside the few units of rounding that EXPECT_FLOAT_EQ allows.
    EXPECT_FLOAT_EQ(s.Tangent(ch, 0), v[3 + ch] * (1 + 1.0f / 2048));
    EXPECT_FLOAT_EQ(s.Tangent(ch, 1), v[3 + ch] * (1 + 1.0f / 2048));
    // The length ratio of the last segment is 1, so its end tangent is the last unknown without
    // any scaling.
    EXPECT_FLOAT_EQ(s.EndTangent(ch, 0), s.Tangent(ch, 1));
  }
}

} // namespace
