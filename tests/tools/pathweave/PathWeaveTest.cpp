/*
 * Tracks small hand-made peak volumes whose results can be worked out on paper, and checks the
 * track file, the cross map and the printed report. A test places peaks, stores them with the mask
 * under fixed names, runs the tool and reads out.trk back. Later runs in a test overwrite the same
 * files, so a result must be read before the next run starts. Voxel (x, y, z) has the index x + 5y
 * + 15z, and track points are in millimetres from the corner of the grid, so voxel 2 has its
 * centre at 2.5 voxels or 5 mm.
 */
#include "PathWeaveRunner.h"

#include "ImageInfoParser.h"
#include "ImageOrientation.h"
#include "NiftiIO.h"
#include "VolumeFixtures.h"
#include "VolumeReadBack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace
{
using Tracks = std::vector<FixtureTrack>;

// Keeps the order of the tracks and drops scalars and properties, so comparing two results
// compares exact coordinates track by track.
std::vector<std::vector<float>> PointsOf(const Tracks& tracks)
{
  std::vector<std::vector<float>> points;
  for (const FixtureTrack& t : tracks)
    points.push_back(t.points);
  return points;
}

// Movements within 1e-4 mm count as none, so rounding on an axis the track does not follow is not
// taken for a direction.
int Sign(float v)
{
  return v > 1e-4f ? 1 : (v < -1e-4f ? -1 : 0);
}

// Adds nothing to the fixture and writes no inputs: each test has to call WriteInputs before it
// runs the tool.
class PathWeaveTest : public PathWeaveFixture
{
};

// Each voxel passed adds one point, the first position inside it at quarter-voxel steps. From the
// seed at 2.5, forward goes 2.75, 3, and 3 already belongs to the next voxel. Backward goes 2.25,
// 2, still in voxel 2, and then 1.75. Seed 2 therefore gives 0.75, 1.75, 2.5, 3, 4, with the
// backward half stored first and reversed.
TEST_F(PathWeaveTest, LineGivesOneTrackPerSeedWithTheSeedStoredOnce)
{
  WriteInputs(LinePeaks());
  TRACK_HEADER h;
  const Tracks tracks = Track({}, &h);
  // Seeds in x order; forward exits land on voxel faces, backward ones a quarter voxel further.
  const std::vector<std::vector<float>> expected = {
      LineTrack({0.5f, 1.f, 2.f, 3.f, 4.f}),         LineTrack({0.75f, 1.5f, 2.f, 3.f, 4.f}),
      LineTrack({0.75f, 1.75f, 2.5f, 3.f, 4.f}),     LineTrack({0.75f, 1.75f, 2.75f, 3.5f, 4.f}),
      LineTrack({0.75f, 1.75f, 2.75f, 3.75f, 4.5f}),
  };
  // Exact comparison works because all these coordinates are multiples of a quarter, which floats
  // hold without rounding.
  EXPECT_EQ(PointsOf(tracks), expected);

  EXPECT_STREQ(h.id_string, "TRACK");
  EXPECT_EQ(h.dim[0], 5);
  EXPECT_EQ(h.dim[1], 3);
  EXPECT_EQ(h.dim[2], 3);
  EXPECT_EQ(h.voxel_size[0], 2.f);
  EXPECT_EQ(h.number_of_tracks, 5);
  EXPECT_EQ(h.number_of_scalars, 0);
  EXPECT_EQ(h.number_of_properties, 0);
  EXPECT_STREQ(h.voxel_order, "LPS");
  // Fields the tool leaves zero, as stored (the reader fills an empty original order from voxel_order).
  const std::string bytes = ReadWholeFile(F("out.trk"));
  EXPECT_EQ(bytes.substr(TrackHeaderOffset::OriginalVoxelOrder, 4), std::string(4, '\0'));
  EXPECT_EQ(bytes.substr(TrackHeaderOffset::Origin, 12), std::string(12, '\0'));
  // The row and column directions of an unrotated image, expected when no input carries an
  // orientation.
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  EXPECT_EQ(std::memcmp(h.image_orientation_patient, identity, sizeof identity), 0);
  EXPECT_EQ(h.invert_x + h.invert_y + h.invert_z + h.swap_xy + h.swap_yz + h.swap_zx, 0);
  EXPECT_EQ(h.version, 2);
  EXPECT_EQ(h.header_size, 1000);
}

TEST_F(PathWeaveTest, ProgressAndReportLines)
{
  WriteInputs(LinePeaks());
  const RunResult r = RunPathWeave(Args());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The trailing five blanks are the field that the progress figure later overwrites.
  const std::string expectedStart = "\nVolume dimension: 5 3 3\nVoxel size: 2.000 2.000 2.000\n"
                                    "\nDid not find image info file '" +
                                    F("data.info") +
                                    "'. Default info being used.\n"
                                    "\nThreshold for mask one:  0.5 1.5\n"
                                    "\nReading odf max data...     ";
  EXPECT_EQ(r.out.substr(0, expectedStart.size()), expectedStart);
  // Each figure is five characters wide and is preceded by five backspaces, so it replaces the one
  // before it.
  EXPECT_NE(r.out.find("\b\b\b\b\b 100%\nTracking...     \b\b\b\b\b 0.0%\b\b\b\b\b20.0%"), std::string::npos);
  // The last digit of the seconds is left open, which lets the run take up to nine seconds.
  EXPECT_NE(r.out.find("\b\b\b\b\b80.0%\b\b\b\b\b 100%\nTime taken: 00:00:0"), std::string::npos);
}

// Going forward from 2.5, one voxel move covers 0.5 and reaches 3, and a second from there covers
// 1. Their average, 0.75, puts the next point at 3.25. From 3.25 the moves are 0.75 and 1,
// averaging 0.875, which gives 4.125.
TEST_F(PathWeaveTest, RungeKuttaTracksAverageTwoVoxelMoves)
{
  WriteInputs(LinePeaks());
  const Tracks tracks = Track({"-rk2"});
  ASSERT_EQ(tracks.size(), 5u);
  EXPECT_EQ(tracks[2].points, LineTrack({0.25f, 1.625f, 2.5f, 3.25f, 4.125f}));
}

TEST_F(PathWeaveTest, FibresOfTwoPointsAreNotWrittenButCountInTheCrossMap)
{
  // With peaks in two neighbouring voxels only, no fibre can have more than two points.
  PeakVolume peaks = Peaks();
  peaks.SetPeak(0, 1, 1, kRowX);
  peaks.SetPeak(1, 1, 1, kRowX);
  WriteInputs(peaks);
  // The number after -cmap is the fewest points a fibre needs to be counted. At 2 these fibres
  // mark both voxels; at 3 the map stays zero. The track file is empty both times.
  for (int minimum : {2, 3})
  {
    TRACK_HEADER h;
    EXPECT_TRUE(Track({"-cmap", std::to_string(minimum)}, &h).empty());
    EXPECT_EQ(h.number_of_tracks, 0);
    nifti_1_header cmap;
    int dims[3];
    ASSERT_TRUE(NiftiIO::ReadHeader(F("data_cmap.nii").c_str(), &cmap, dims));
    EXPECT_EQ(cmap.dim[0], 3);
    EXPECT_EQ(dims[0] * dims[1] * dims[2], kX * kY * kZ);
    // In NIfTI this is the signed 16-bit type, matching the short buffer the counts are read into.
    EXPECT_EQ(cmap.datatype, 4);
    EXPECT_EQ(cmap.intent_code, 1001);
    EXPECT_STREQ(cmap.intent_name, "cmap");
    // Starts at -1, a value not expected anywhere, so a voxel the reader failed to fill would show
    // up.
    std::vector<short> counts(size_t(kX * kY * kZ), -1);
    ASSERT_TRUE(NiftiIO::ReadAsShort(F("data_cmap.nii").c_str(), counts.data(), 0, 0));
    std::vector<short> expected(counts.size(), 0);
    if (minimum == 2)
      expected[20] = expected[21] = 1; // (0, 1, 1) and (1, 1, 1)
    EXPECT_EQ(counts, expected) << minimum;
  }
  // A name of one's own gets ".nii" when it has no volume extension.
  Track({"-cmap", "2", F("crossings")});
  nifti_1_header named;
  EXPECT_TRUE(NiftiIO::ReadHeader(F("crossings.nii").c_str(), &named));
}

TEST_F(PathWeaveTest, RandomSeedsArePassesAtHundredthsOfTheSeedVoxel)
{
  WriteInputs(LinePeaks());
  const Tracks tracks = Track({"-rseed", "3"});
  // Five voxels hold a peak and three passes seed each of them once.
  ASSERT_EQ(tracks.size(), 15u);
  int differing = 0;
  for (const FixtureTrack& t : tracks)
  {
    ASSERT_GE(t.PointCount(), 3);
    // Along x only: every point keeps the seed's y and z.
    for (int axis : {1, 2})
    {
      // Halving turns millimetres into voxels, and subtracting 1 gives the place inside the voxel,
      // since the line runs through index 1 in both y and z. The seed may sit at 0 to 0.99 in
      // steps of 0.01.
      const float local = t.points[size_t(axis)] / 2.f - 1.f;
      EXPECT_GE(local, -1e-5f);
      EXPECT_LE(local, 0.99f + 1e-5f);
      EXPECT_NEAR(local * 100.f, std::round(local * 100.f), 1e-3f);
      for (int k = 1; k < t.PointCount(); ++k)
        EXPECT_EQ(t.points[size_t(3 * k + axis)], t.points[size_t(axis)]);
    }
    // The centre, 3 mm, is itself one of the possible places, so a single seed off the centre is
    // enough to show that seeds are spread.
    differing += t.points[1] != 3.f || t.points[2] != 3.f;
  }
  EXPECT_GT(differing, 0);
}

TEST_F(PathWeaveTest, ContrastValuesFollowEveryPointUnderTheirName)
{
  WriteInputs(LinePeaks());
  const int voxels = kX * kY * kZ;
  std::vector<float> contrast(size_t(voxels) * PeakVolume::kDirections);
  // The directions of one voxel lie next to each other, and the value spells out its own position:
  // voxel 22 with direction 0 gives 22000. A mix-up of voxel or direction would therefore be
  // visible in the number.
  for (size_t k = 0; k < contrast.size(); ++k)
    contrast[k] = float(k / PeakVolume::kDirections * 1000 + k % PeakVolume::kDirections);
  {
    // The inner block closes the stream, so the data are flushed before the tool reads the file.
    std::ofstream file(F("gfa.dat"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(contrast.data()),
               std::streamsize(contrast.size() * sizeof(float)));
  }
  // The short and the long switch have to give the same result.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"-c", F("gfa.dat"), "GFA"}, {"--contrast", F("gfa.dat"), "GFA"}})
  {
    TRACK_HEADER h;
    const Tracks tracks = Track(extra, &h);
    EXPECT_EQ(h.number_of_scalars, 1);
    EXPECT_STREQ(h.scalar_names[0], "GFA");
    ASSERT_EQ(tracks.size(), 5u);
    EXPECT_EQ(tracks[2].points, LineTrack({0.75f, 1.75f, 2.5f, 3.f, 4.f}));
    // Voxels (x, 1, 1) are 20 + x; the chosen peak is row 0.
    EXPECT_EQ(tracks[2].scalars, (std::vector<float>{20000, 21000, 22000, 23000, 24000}));
  }
  // Without a name after the file, the scalar gets the name "ODF".
  TRACK_HEADER h;
  Track({"-c", F("gfa.dat")}, &h);
  EXPECT_STREQ(h.scalar_names[0], "ODF");
}

TEST_F(PathWeaveTest, StraightnessIsSpanOverPathLength)
{
  PeakVolume peaks = Peaks();
  for (int x = 0; x < 3; ++x)
    peaks.SetPeak(x, 1, 1, kRowX);
  peaks.SetPeak(3, 1, 1, kRowXY); // a 53-degree bend, allowed at 60 degrees
  // Entering voxel 3 at x = 3, y = 1.5, the track rises 0.8 for each 0.6 along x and reaches y = 2
  // at x = 3.375. That is still column 3, so this voxel needs a peak for the track to go on.
  peaks.SetPeak(3, 2, 1, kRowXY);
  WriteInputs(peaks);
  TRACK_HEADER h;
  const Tracks tracks = Track({"-curvature", "1", "-at", "60"}, &h);
  // The name has 22 letters, and the 23rd byte compared is its terminating zero.
  EXPECT_EQ(h.number_of_properties, 1);
  // Longer than its 20-byte slot: the name runs on into the unused second one.
  EXPECT_EQ(std::memcmp(h.property_names, "Effective Straightness", 23), 0);
  ASSERT_FALSE(tracks.empty());
  bool bent = false;
  for (const FixtureTrack& t : tracks)
  {
    ASSERT_EQ(t.properties.size(), 1u);
    // Path length is the sum of the distances between neighbouring points; the span below joins
    // the first and last point directly. A straight track gives 1, a bent one less.
    double length = 0;
    for (int k = 1; k < t.PointCount(); ++k)
      length += std::hypot(t.points[size_t(3 * k)] - t.points[size_t(3 * k - 3)],
                           t.points[size_t(3 * k + 1)] - t.points[size_t(3 * k - 2)],
                           t.points[size_t(3 * k + 2)] - t.points[size_t(3 * k - 1)]);
    const size_t last = t.points.size() - 3;
    const double span = std::hypot(t.points[last] - t.points[0], t.points[last + 1] - t.points[1],
                                   t.points[last + 2] - t.points[2]);
    EXPECT_NEAR(t.properties[0], span / length, 1e-6);
    // Straight tracks satisfy the formula with a plain 1, so at least one track must really bend
    // for the test to say anything.
    bent = bent || t.properties[0] < 0.999f;
  }
  EXPECT_TRUE(bent);
}

TEST_F(PathWeaveTest, DirectionTableChangesSetTheirFlagsAndTurnTheTracks)
{
  struct Case
  {
    std::vector<std::string> extra;
    int row;      // flagged in every voxel
    // Uses the values of Sign. Tracks start along the table direction as changed by the switches,
    // so a reversed axis shows as -1.
    int sign[3];  // of last - first point of every track
    int flags[6]; // invert_x, invert_y, invert_z, swap_xy, swap_yz, swap_zx
  };
  // The last case fixes the order of the changes: inverting x turns (1, 0, 0) into (-1, 0, 0), and
  // swapping then gives (0, -1, 0). Swapping first would leave y positive. The -dsi and -sorder
  // cases turn the tracks as well, but leave all six header flags at zero.
  const Case cases[] = {
      {{}, kRowX, {1, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {{"-ix"}, kRowX, {-1, 0, 0}, {1, 0, 0, 0, 0, 0}},
      {{"-dsi"}, kRowX, {-1, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {{"-iy"}, kRowY, {0, -1, 0}, {0, 1, 0, 0, 0, 0}},
      {{"-iz"}, kRowXZ, {1, 0, -1}, {0, 0, 1, 0, 0, 0}},
      {{}, kRowXZ, {1, 0, 1}, {0, 0, 0, 0, 0, 0}},
      {{"-sorder", "-1"}, kRowXZ, {1, 0, -1}, {0, 0, 0, 0, 0, 0}},
      {{"-sxy"}, kRowX, {0, 1, 0}, {0, 0, 0, 1, 0, 0}},
      {{"-syz"}, kRowY, {0, 0, 1}, {0, 0, 0, 0, 1, 0}},
      {{"-szx"}, kRowZ, {1, 0, 0}, {0, 0, 0, 0, 0, 1}},
      {{"-ix", "-sxy"}, kRowX, {0, -1, 0}, {1, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases)
  {
    PeakVolume peaks = Peaks();
    // Every voxel gets the same peak, so a track can go on whichever way the switches turn it.
    for (int z = 0; z < kZ; ++z)
      for (int y = 0; y < kY; ++y)
        for (int x = 0; x < kX; ++x)
          peaks.SetPeak(x, y, z, c.row);
    WriteInputs(peaks);
    TRACK_HEADER h;
    const Tracks tracks = Track(c.extra, &h);
    const std::string name = c.extra.empty() ? "none" : c.extra[0];
    // Without this, an empty result would skip the loop below and pass unchecked.
    ASSERT_FALSE(tracks.empty()) << name;
    for (const FixtureTrack& t : tracks)
    {
      const size_t last = t.points.size() - 3;
      for (int a = 0; a < 3; ++a)
        EXPECT_EQ(Sign(t.points[last + size_t(a)] - t.points[size_t(a)]), c.sign[a]) << name << " axis " << a;
    }
    const int flags[6] = {h.invert_x, h.invert_y, h.invert_z, h.swap_xy, h.swap_yz, h.swap_zx};
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(flags[k], c.flags[k]) << name << " flag " << k;
  }
}

TEST_F(PathWeaveTest, OrientationComesFromThePeakVolumeQformFirst)
{
  PeakVolume peaks = LinePeaks();
  // Gives the directions of the axes only; the 2 mm voxel size of the volume appears in the header
  // matrix below.
  const float ras[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  peaks.SetQform(ras);
  WriteInputs(peaks);
  // The header's orientation wins over every orientation switch; none of them is even read.
  TRACK_HEADER h;
  // Neither named file exists, and reading one would end the run with an error, so a successful
  // run shows that the switches were passed over.
  const Tracks tracks = Track({"-info", F("none.info"), "-iop", F("none.txt"), "-sorder", "-1"}, &h);
  EXPECT_STREQ(h.voxel_order, "RAS");
  // Patient coordinates in this field grow to the left and to the back, so the right and front
  // axes of a RAS grid come out as -1.
  const float expected[6] = {-1, 0, 0, 0, -1, 0};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(h.image_orientation_patient[k], expected[k]) << k;
  EXPECT_EQ(h.voxel_to_ras[0][0], 2.f);
  EXPECT_EQ(h.voxel_to_ras[3][3], 1.f);
  EXPECT_EQ(tracks.size(), 5u);

  // Unlike the orientation switches, an explicit voxel order is used even when the volume has a
  // qform, and lower case is stored as capitals.
  Track({"-vorder", "lpi"}, &h);
  EXPECT_STREQ(h.voxel_order, "LPI");
}

// A reader in RAS millimetres must find every point where the tracker put it: in the voxel of the line,
// at the grid coordinate the tool used, whatever the orientation of the grid, the layout of the peak
// volume, which input carries the orientation, or whether it is held in the qform or (as nibabel writes
// it) in the sform alone.
TEST_F(PathWeaveTest, HeaderMatrixPutsTheTracksOnTheirGridInRas)
{
  using Matrix = float[4][4];
  // Unit axes of the grid in RAS (columns) and the RAS position of voxel (0, 0, 0).
  const Matrix ras = {{1, 0, 0, -40.5f}, {0, 1, 0, 12}, {0, 0, 1, 7.25f}, {0, 0, 0, 1}};
  const Matrix lps = {{-1, 0, 0, 30}, {0, -1, 0, 20}, {0, 0, 1, -5}, {0, 0, 0, 1}};
  const Matrix las = {{-1, 0, 0, 8}, {0, 1, 0, -6}, {0, 0, 1, 3}, {0, 0, 0, 1}}; // left-handed
  const Matrix coronal = {{-1, 0, 0, 4}, {0, 0, -1, 9}, {0, -1, 0, -2}, {0, 0, 0, 1}};
  const float c = std::cos(0.35f), s = std::sin(0.35f);
  // A turn of 0.35 radians, about 20 degrees, within the slice plane, so two grid axes lie along
  // no RAS axis.
  const Matrix oblique = {{c, -s, 0, -11}, {s, c, 0, 17}, {0, 0, 1, 1.5f}, {0, 0, 0, 1}};
  enum Source
  {
    kPeaks,             // the ODF tool's layout, directions first
    kPeaksPerDirection, // 181 volumes along the fourth dimension
    kMaskOnly,          // the peak volume has no qform
    kNone,
  };
  struct Case
  {
    const char* name;
    // Null when no input carries an orientation; the header matrix is then expected to be all
    // zeros.
    const Matrix* axes;
    Source source;
    // The orientation moved from the qform to the sform, as nifticlib computed it: for the ODF tool's
    // layout on the voxel sizes of the directions and the first two grid axes.
    bool sform = false;
  };
  const Case cases[] = {
      {"RAS", &ras, kPeaks},
      {"LPS", &lps, kPeaks},
      {"LAS", &las, kPeaks},
      {"coronal", &coronal, kPeaks},
      {"oblique", &oblique, kPeaks},
      {"RAS, per direction", &ras, kPeaksPerDirection},
      {"LPS, mask", &lps, kMaskOnly},
      {"no qform", nullptr, kNone},
      {"RAS, sform", &ras, kPeaks, true},
      {"LAS, sform", &las, kPeaks, true},
      {"oblique, sform", &oblique, kPeaks, true},
      {"RAS, per direction, sform", &ras, kPeaksPerDirection, true},
      {"LPS, mask, sform", &lps, kMaskOnly, true},
  };
  const int dims[3] = {kX, kY, kZ};
  const float voxel[3] = {2.f, 2.f, 2.f};
  for (const Case& k : cases)
  {
    SCOPED_TRACE(k.name);
    // The grid's voxel-to-RAS matrix: the unit axes scaled by the voxel size.
    Matrix grid = {};
    if (k.axes)
    {
      // Only the three axis columns are scaled by the voxel size. The last column is a position in
      // millimetres already and keeps its value, so an axis of 1 becomes 2 while the offset -40.5
      // stays.
      for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
          grid[r][col] = (*k.axes)[r][col] * (col < 3 ? voxel[col] : 1.f);
    }
    PeakVolume peaks = LinePeaks();
    if (k.source == kPeaks || k.source == kPeaksPerDirection)
      peaks.SetQform(grid);
    ASSERT_TRUE(k.source == kPeaksPerDirection ? peaks.WritePerDirection(F("data_max.nii"))
                                               : peaks.Write(F("data_max.nii")));
    // The mask carries the orientation in the mask-only cases alone; elsewhere it has none, so the
    // matrix can only come from the peak volume.
    ASSERT_TRUE(WriteMaskVolume(F("mask.nii"), dims, voxel, m_mask, k.source == kMaskOnly ? grid : nullptr));
    // Changes a file on disk, so it must follow the writing of both inputs and precede the run. It
    // picks the file that holds the orientation in this case.
    if (k.sform)
      ASSERT_TRUE(MoveOrientationToSform(F(k.source == kMaskOnly ? "mask.nii" : "data_max.nii")));

    TRACK_HEADER h;
    const Tracks tracks = Track({"-cmap", "1", F("cmap.nii")}, &h);
    ASSERT_EQ(tracks.size(), 5u);
    for (int a = 0; a < 3; ++a)
    {
      EXPECT_EQ(h.dim[a], dims[a]);
      EXPECT_EQ(h.voxel_size[a], voxel[a]);
    }
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 4; ++col)
        EXPECT_NEAR(h.voxel_to_ras[r][col], grid[r][col], 1e-4) << r << " " << col;
    // With no orientation there is no RAS position to compare, and the zero matrix could not be
    // inverted.
    if (!k.axes)
      continue;

    // The cross map takes the peak volume's orientation onto the grid; read as other programs read it
    // (the qform when its code is set, else the sform), it lies on the grid too.
    if (k.source != kMaskOnly)
    {
      const ImagePtr cmap = ReadImage(F("cmap.nii"), false);
      ASSERT_TRUE(cmap);
      const mat44* placing = PlacingMatrix(*cmap);
      ASSERT_NE(placing, nullptr);
      for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
          EXPECT_NEAR(placing->m[r][col], grid[r][col], 1e-4) << "cross map " << r << " " << col;
    }

    // The voxel order names the axes of the matrix, so a RAS reader has nothing to flip.
    if (k.source != kMaskOnly)
    {
      mat44 m;
      std::memcpy(m.m, grid, sizeof m.m);
      int code[3];
      nifti_mat44_to_orientation(m, &code[0], &code[1], &code[2]);
      // Indexed by the NIfTI orientation codes, which start at 1 and name the direction in which
      // an axis grows. Codes 1, 3, 5 give "RAS" and 2, 4, 5 give "LPS"; the dash fills the unused
      // place 0.
      const char* letters = "-RLAPSI";
      const std::string axes = {letters[code[0]], letters[code[1]], letters[code[2]]};
      EXPECT_EQ(std::string(h.voxel_order, 3), axes);
    }

    mat44 toRas;
    std::memcpy(toRas.m, grid, sizeof toRas.m);
    // Leads from RAS back to voxel indices, in which whole numbers are voxel centres.
    const mat44 toVoxel = nifti_mat44_inverse(toRas);
    int wrong = 0;
    for (const FixtureTrack& t : tracks)
    {
      for (int p = 0; p < t.PointCount(); ++p)
      {
        const float* point = &t.points[size_t(3 * p)];
        double at[3];
        ASSERT_TRUE(TrackPointToRas(h, point, at));
        double v[3];
        for (int r = 0; r < 3; ++r)
          v[r] =
              toVoxel.m[r][0] * at[0] + toVoxel.m[r][1] * at[1] + toVoxel.m[r][2] * at[2] + toVoxel.m[r][3];
        // The line runs through voxels (0..4, 1, 1). Half a voxel is allowed around the centres,
        // borders included, because forward exits land exactly on voxel faces.
        bool right =
            v[0] >= -0.5 && v[0] <= kX - 0.5 && std::fabs(v[1] - 1) <= 0.5 && std::fabs(v[2] - 1) <= 0.5;
        // Track points count from the corner of the grid and the matrix from voxel centres, hence
        // the half voxel: 5 mm is 2.5 voxels from the corner and index 2 in the matrix.
        for (int a = 0; a < 3; ++a)
          right = right && std::fabs(v[a] - (point[a] / voxel[a] - 0.5)) < 1e-3;
        if (!right)
          ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "points a RAS reader puts off the line";
  }
}

TEST_F(PathWeaveTest, OrientationWithoutQformFromInfoFileThenSwitches)
{
  WriteInputs(LinePeaks());
  const float coronal[6] = {1, 0, 0, 0, 0, -1};
  const float sagittal[6] = {0, 1, 0, 0, 0, -1};
  ImageInfoParser info(nullptr);
  info.UpdateImageOrientation(coronal);
  info.UpdateSliceOrder(-1);
  // The name is the data prefix plus ".info", where the tool looks by default. All cases below
  // therefore start from the coronal orientation and slice order -1.
  ASSERT_TRUE(info.WriteToFile(F("data.info").c_str()));
  {
    std::ofstream file(F("iop.txt"));
    // A comment line, blanks and commas in one file: the reader must take the six numbers from any
    // of these forms.
    file << "# sagittal\n0 1 0\n0, 0, -1\n";
  }
  struct Case
  {
    std::vector<std::string> extra;
    const float* orientation;
    int sliceOrder;
  };
  // Each switch replaces its own part only: -sorder keeps the file's orientation, and both -iop
  // forms keep its slice order of -1.
  const Case cases[] = {
      {{}, coronal, -1},                                       // the default "data.info" beside the data
      {{"-sorder", "1"}, coronal, 1},                          // slice order switch over the file's
      {{"-iop", "0", "1", "0", "0", "0", "-1"}, sagittal, -1}, // six numbers over the file's
      {{"-iop", F("iop.txt")}, sagittal, -1},                  // an orientation file
      {{"-info", F("data.info"), "-vorder", "RAS"}, coronal, -1},
  };
  for (const Case& c : cases)
  {
    TRACK_HEADER h;
    Track(c.extra, &h);
    const std::string name = c.extra.empty() ? "none" : c.extra[0];
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(h.image_orientation_patient[k], c.orientation[k]) << name << " " << k;
    // Unless -vorder names the order, it follows from orientation and slice order together. The
    // size test keeps the shorter argument lists from being read past their end.
    const std::string order = c.extra.size() > 2 && c.extra[2] == "-vorder"
                                  ? "RAS"
                                  : ImageOrientation::GetVoxelOrder(c.orientation, c.sliceOrder);
    EXPECT_EQ(std::string(h.voxel_order, 3), order) << name;
  }
}

TEST_F(PathWeaveTest, PeakLayoutsAndLegacyFilesGiveTheSameTracks)
{
  PeakVolume peaks = LinePeaks();
  peaks.SetPeak(2, 1, 1, kRowXY);
  peaks.SetPeak(1, 2, 1, kRowY);
  WriteInputs(peaks);
  const Tracks reference = Track({"-at", "60"});
  // Two empty results would also be equal, so the reference must hold real tracks first.
  ASSERT_GE(reference.size(), 5u);

  // Replaces the volume under the same name, with the directions now in the fourth dimension.
  ASSERT_TRUE(peaks.WritePerDirection(F("data_max.nii")));
  EXPECT_EQ(PointsOf(Track({"-at", "60"})), PointsOf(reference));

  // The NIfTI volume stays beside the legacy one; -it legacy decides which of them is read.
  ASSERT_TRUE(peaks.WriteLegacy(F("data_max.bshort")));
  EXPECT_EQ(PointsOf(Track({"-at", "60", "-it", "legacy"})), PointsOf(reference));
  // "data.max" is preferred to "data_max.bshort".
  ASSERT_TRUE(PeakVolume(kX, kY, kZ).WriteLegacy(F("data.max")));
  EXPECT_TRUE(Track({"-at", "60", "-it", "legacy", "-legacy"}).empty());
}

TEST_F(PathWeaveTest, AngleThresholdAbove90IsUsedAs90)
{
  PeakVolume peaks = Peaks();
  for (int x = 0; x < 3; ++x)
    peaks.SetPeak(x, 1, 1, kRowX);
  peaks.SetPeak(3, 1, 1, kRowY); // a right angle
  peaks.SetPeak(3, 2, 1, kRowY);
  WriteInputs(peaks);
  // The whole file is kept before the next run overwrites it, so header and tracks are compared
  // together, byte for byte.
  Track({"-at", "120"});
  const std::string at120 = ReadWholeFile(F("out.trk"));
  Track({"-at", "90"});
  EXPECT_EQ(ReadWholeFile(F("out.trk")), at120);
  // At 89 degrees the right-angle turn is refused and the file changes. This shows that the turn
  // was taken at 90, so the equality above covers a track that depends on the limit.
  Track({"-at", "89"});
  EXPECT_NE(ReadWholeFile(F("out.trk")), at120);
}

TEST_F(PathWeaveTest, AngleWeightsScaleTheThresholdPerVoxel)
{
  PeakVolume peaks = Peaks();
  for (int x = 0; x < 3; ++x)
    peaks.SetPeak(x, 1, 1, kRowX);
  peaks.SetPeak(3, 1, 1, kRowXY); // 53 degrees from x
  peaks.SetPeak(3, 2, 1, kRowXY);
  WriteInputs(peaks);
  const int dims[3] = {kX, kY, kZ};
  const float voxel[3] = {2.f, 2.f, 2.f};
  // The number of points stands for the number of voxels passed, which grows when a track gets
  // around the bend.
  auto longest = [](const Tracks& tracks)
  {
    int n = 0;
    for (const FixtureTrack& t : tracks)
      n = std::max(n, t.PointCount());
    return n;
  };
  // A weight of 1 must leave the threshold as it is. A weight of 0.5 brings 60 degrees down to 30,
  // below the 53 degrees of the bend.
  ASSERT_TRUE(WriteFloatVolume(F("w1.nii"), dims, voxel, std::vector<float>(size_t(kX * kY * kZ), 1.f)));
  ASSERT_TRUE(WriteFloatVolume(F("w05.nii"), dims, voxel, std::vector<float>(size_t(kX * kY * kZ), 0.5f)));
  const Tracks plain = Track({"-at", "60"});
  EXPECT_EQ(PointsOf(Track({"-at", "60", "-atw", F("w1.nii")})), PointsOf(plain));
  // Half of 60 degrees refuses the bend.
  EXPECT_LT(longest(Track({"-at", "60", "-atw", F("w05.nii")})), longest(plain));
}

TEST_F(PathWeaveTest, DiscModeMovesPerpendicularToThePeak)
{
  PeakVolume peaks = Peaks();
  for (int z = 0; z < kZ; ++z)
    for (int y = 0; y < kY; ++y)
      for (int x = 0; x < kX; ++x)
      {
        peaks.SetPeak(x, y, z, kRowX);
        peaks.SetPeak(x, y, z, kRowXY);
      }
  WriteInputs(peaks);
  // Following a peak, every move has x and y growing together; seeded along x, disc mode takes
  // (0.6, 0.8, 0) as the plane normal and moves along (0.8, -0.6, 0).
  auto againstThePeaks = [](const Tracks& tracks)
  {
    for (const FixtureTrack& t : tracks)
    {
      const size_t last = t.points.size() - 3;
      // The product is negative only when x and y moved in opposite ways. A track along x alone
      // gives 0 and does not count.
      if (Sign(t.points[last] - t.points[0]) * Sign(t.points[last + 1] - t.points[1]) < 0)
        return true;
    }
    return false;
  };
  // The two peaks are 53 degrees apart, so at 40 degrees no track can change from one to the
  // other. The disc move (0.8, -0.6, 0) is only 37 degrees from x and is allowed.
  const Tracks following = Track({"-at", "40"});
  ASSERT_FALSE(following.empty());
  EXPECT_FALSE(againstThePeaks(following));
  EXPECT_TRUE(againstThePeaks(Track({"-at", "40", "-disc"})));
}

TEST_F(PathWeaveTest, SecondMaskCutsTheFirst)
{
  WriteInputs(LinePeaks());
  const int dims[3] = {kX, kY, kZ};
  const float voxel[3] = {2.f, 2.f, 2.f};
  std::vector<short> second(size_t(kX * kY * kZ), 1);
  // Index 23 is 3 + 5 * 1 + 15 * 1.
  second[23] = second[24] = 0; // (3, 1, 1) and (4, 1, 1)
  ASSERT_TRUE(WriteMaskVolume(F("mask2.nii"), dims, voxel, second));
  const RunResult r = RunPathWeave(Args({"-m2", F("mask2.nii"), "0.5", "1.5"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Threshold for mask two:  0.5 1.5\n"), std::string::npos);
  std::vector<FixtureTrack> tracks;
  ASSERT_TRUE(ReadTrackFile(F("out.trk"), nullptr, &tracks));
  // The cut voxels neither seed nor are entered: seeds 0 to 2 remain, and the first track ends at
  // 2, the last point before voxel 3.
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0].points, LineTrack({0.5f, 1.f, 2.f}));
}

TEST_F(PathWeaveTest, MaskThresholdsAreAutomaticUnlessGiven)
{
  PeakVolume peaks = LinePeaks();
  WriteInputs(peaks);
  const int dims[3] = {kX, kY, kZ};
  const float voxel[3] = {2.f, 2.f, 2.f};
  std::vector<short> mask(size_t(kX * kY * kZ), 0);
  for (int x = 0; x < kX; ++x)
    mask[size_t(20 + x)] = 100;
  ASSERT_TRUE(WriteMaskVolume(F("mask.nii"), dims, voxel, mask));
  const double automatic = NiftiIO::GetAutoThreshold(F("mask.nii").c_str(), 50, nullptr);
  // Builds its own argument list because Args always gives both thresholds. Returns the report
  // line without its line end, or an empty string if the line is missing.
  auto thresholdLine = [&](std::vector<std::string> maskArgs)
  {
    std::vector<std::string> args = {Prefix(), F("out.trk"), "-m"};
    args.insert(args.end(), maskArgs.begin(), maskArgs.end());
    const RunResult r = RunPathWeave(args);
    EXPECT_EQ(r.code, 0) << r.err;
    const size_t at = r.out.find("Threshold for mask one:  ");
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
  };
  // Formatted as a float through a stream, to give the same digits as the tool's report.
  std::ostringstream low;
  low << float(automatic);
  // The upper limit, when not given, is one above the mask's largest value of 100, so the
  // brightest voxels stay inside.
  EXPECT_EQ(thresholdLine({F("mask.nii")}), "Threshold for mask one:  " + low.str() + " 101");
  EXPECT_EQ(thresholdLine({F("mask.nii"), "50"}), "Threshold for mask one:  50 101");
  EXPECT_EQ(thresholdLine({F("mask.nii"), "50", "99"}), "Threshold for mask one:  50 99");
  // 99 leaves the bundle out: nothing is tracked.
  std::vector<FixtureTrack> tracks;
  // Reads the file left by the last call, the one with the limits 50 and 99.
  ASSERT_TRUE(ReadTrackFile(F("out.trk"), nullptr, &tracks));
  EXPECT_TRUE(tracks.empty());
}

TEST_F(PathWeaveTest, StepLengthNotAboveZeroFallsBackToTheDefault)
{
  WriteInputs(LinePeaks());
  // Leaves out -l, which Args would always add, so that the last run really uses the default.
  const std::vector<std::string> base = {Prefix(), F("out.trk"), "-m", F("mask.nii"), "0.5", "1.5"};
  std::vector<std::string> args = base;
  args.insert(args.end(), {"-l", "0"});
  const RunResult r = RunPathWeave(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Step length must be greater than 0. Using default value 0.1.\n"), std::string::npos);
  // Three runs have to give identical files: the refused 0, an explicit 0.1 and no switch at all.
  // The first is kept here because the next run writes to the same name.
  const std::string fallback = ReadWholeFile(F("out.trk"));
  args = base;
  args.insert(args.end(), {"-l", "0.1"});
  ASSERT_EQ(RunPathWeave(args).code, 0);
  EXPECT_EQ(ReadWholeFile(F("out.trk")), fallback);
  ASSERT_EQ(RunPathWeave(base).code, 0);
  EXPECT_EQ(ReadWholeFile(F("out.trk")), fallback);
}
} // namespace
