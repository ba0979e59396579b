// Raw diffusion data to a registered track file through every tool core, in-process: a generated phantom
// -> lobeforge (ODFs and peaks) -> pathweave (tracks) -> strandsmooth -> strandjoin (the smoothed and the
// raw tracks) -> strandwarp (onto a reference volume). The final file must be one the common track reader
// takes whole, on the reference grid, holding the smoothed tracks and then the raw ones, each carried by
// the registration matrix.

#include "LobeForge.h"
#include "PathWeave.h"
#include "StrandJoin.h"
#include "StrandSmooth.h"
#include "StrandWarp.h"

#include "PhantomDataSet.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TrackFixtures.h"
#include "TrackIO.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const int kDims[3] = {24, 24, 3};
const float kVoxel = 2.f;
const float kSmoothStep = 0.25f; // voxels

// A registration from the phantom volume onto a reference volume, and where it puts the tracks.
struct WarpCase
{
  const char* name;
  int margin;         // voxels the reference adds on each side in x and y; 0: the phantom volume itself
  const char* matrix; // FSL matrix file
  float shift[3];     // mm every point moves by
};

const WarpCase kWarpCases[] = {
    {"identity onto the phantom volume", 0, "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n", {0, 0, 0}},
    // The reference is 2 voxels larger on every side in x and y; a translation of 2 voxels centres the
    // tracks in it, whichever way the x axis of either volume is flipped.
    {"translation onto a larger reference", 2, "1 0 0 4\n0 1 0 4\n0 0 1 0\n0 0 0 1\n", {4, 4, 0}},
};

double MeanSpacing(const std::vector<FixtureTrack>& tracks)
{
  double length = 0;
  long segments = 0;
  for (const FixtureTrack& t : tracks)
    for (int k = 1; k < t.PointCount(); ++k)
    {
      const float* a = &t.points[size_t(3 * k - 3)];
      const float* b = a + 3;
      length += std::sqrt(double(b[0] - a[0]) * (b[0] - a[0]) + double(b[1] - a[1]) * (b[1] - a[1]) +
                          double(b[2] - a[2]) * (b[2] - a[2]));
      ++segments;
    }
  return segments ? length / double(segments) : 0;
}

TEST(PipelineTest, PhantomBecomesOneRegisteredTrackFileThatTheReaderTakesWhole)
{
  TempDir dir;
  Phantom::Options options;
  for (int a = 0; a < 3; ++a)
  {
    options.dims[a] = kDims[a];
    options.voxelSize[a] = kVoxel;
  }
  options.gradientCount = 60;
  const Phantom phantom(options);
  ASSERT_TRUE(phantom.IsValid());
  ASSERT_EQ(WritePhantomDataSet(phantom, dir.Path()), "");
  ScopedEnv env("DSI_PATH", dir.File("dsi"));

  const RunResult odf =
      RunToolMain(LobeForge::Main, "lobeforge", {dir.File("dwi.nii"), "61", "181", dir.File("recon")});
  ASSERT_EQ(odf.code, 0) << odf.out << odf.err;

  // Every bundle label (1 to 7) is tracking mask; the straightness property rides along to the end.
  const RunResult tracking = RunToolMain(
      PathWeave::Main, "pathweave",
      {dir.File("recon"), dir.File("raw.trk"), "-m", dir.File("mask.nii"), "1", "7", "-curvature", "1"});
  ASSERT_EQ(tracking.code, 0) << tracking.out << tracking.err;
  TRACK_HEADER rawHeader;
  std::vector<FixtureTrack> raw;
  ASSERT_TRUE(ReadTrackFile(dir.File("raw.trk"), &rawHeader, &raw));
  ASSERT_GT(raw.size(), 50u);

  const RunResult smoothing =
      RunToolMain(StrandSmooth::Main, "strandsmooth", {dir.File("raw.trk"), "0.25", dir.File("smooth.trk")});
  ASSERT_EQ(smoothing.code, 0) << smoothing.err;
  std::vector<FixtureTrack> smooth;
  ASSERT_TRUE(ReadTrackFile(dir.File("smooth.trk"), nullptr, &smooth));
  ASSERT_EQ(smooth.size(), raw.size());
  // Resampled about one step apart, much closer than the tracker's points.
  EXPECT_NEAR(MeanSpacing(smooth), kSmoothStep * kVoxel, 0.3 * kSmoothStep * kVoxel);
  EXPECT_GT(MeanSpacing(raw), 2 * kSmoothStep * kVoxel);

  const RunResult join = RunToolMain(StrandJoin::Main, "strandjoin",
                                     {dir.File("smooth.trk"), dir.File("raw.trk"), dir.File("joined.trk")});
  ASSERT_EQ(join.code, 0) << join.out << join.err;

  // The joined tracks in file order, each with its input's position.
  std::vector<const FixtureTrack*> joined;
  std::vector<float> dataSet;
  for (const FixtureTrack& t : smooth)
  {
    joined.push_back(&t);
    dataSet.push_back(0.f);
  }
  for (const FixtureTrack& t : raw)
  {
    joined.push_back(&t);
    dataSet.push_back(1.f);
  }

  for (const WarpCase& c : kWarpCases)
  {
    SCOPED_TRACE(c.name);
    std::string reference = dir.File("dwi.nii");
    int refDims[3] = {kDims[0], kDims[1], kDims[2]};
    if (c.margin > 0)
    {
      VolumeFixtureSpec spec;
      spec.dims = {kDims[0] + 2 * c.margin, kDims[1] + 2 * c.margin, kDims[2]};
      spec.pixdim = {kVoxel, kVoxel, kVoxel};
      reference = WriteVolumeFixture(dir.File("reference"), VolumeForm::Nii, spec,
                                     std::vector<double>(spec.VoxelCount(), 0.0));
      ASSERT_FALSE(reference.empty());
      for (int a = 0; a < 3; ++a)
        refDims[a] = spec.dims[size_t(a)];
    }
    ASSERT_TRUE(WriteWholeFile(dir.File("reg.mat"), c.matrix));
    const RunResult warp = RunToolMain(StrandWarp::Main, "strandwarp",
                                       {dir.File("joined.trk"), dir.File("final.trk"), "-src",
                                        dir.File("dwi.nii"), "-ref", reference, "-reg", dir.File("reg.mat")});
    ASSERT_EQ(warp.code, 0) << warp.out << warp.err;

    CTrackReader reader;
    TRACK_HEADER header;
    ASSERT_TRUE(reader.Open(dir.File("final.trk").c_str(), &header)) << reader.GetLastErrorMessage();
    for (int a = 0; a < 3; ++a)
    {
      EXPECT_EQ(header.dim[a], refDims[a]);
      EXPECT_FLOAT_EQ(header.voxel_size[a], kVoxel);
    }
    EXPECT_EQ(header.number_of_tracks, int(joined.size()));
    EXPECT_EQ(reader.GetNumberOfTracks(), int(joined.size()));
    EXPECT_EQ(header.number_of_scalars, 0);
    ASSERT_EQ(header.number_of_properties, 2);
    // A name slot holds 20 bytes, without the terminating zero when the name fills it.
    EXPECT_EQ(std::string(header.property_names[0], strnlen(header.property_names[0], 20)),
              "Effective Straightne");
    EXPECT_EQ(std::string(header.property_names[1], strnlen(header.property_names[1], 20)), "DataSetID");

    // Every track, in order: readable, carried by the matrix, inside the reference grid, with its input's
    // straightness and position.
    const float tolerance = 0.5f * kVoxel;
    std::vector<float> points, properties(2);
    // Onto the phantom volume itself, a reader in RAS millimetres finds every point where it found it in
    // the tracking tool's file (the smoothing and the merge keep that header).
    const bool sameVolume = c.margin == 0;
    size_t read = 0, outside = 0, moved = 0, movedInRas = 0;
    int n = 0;
    while (reader.GetNextPointCount(&n))
    {
      ASSERT_LT(read, joined.size());
      const FixtureTrack& expected = *joined[read];
      ASSERT_EQ(n, expected.PointCount()) << "track " << read;
      points.resize(size_t(3 * n));
      ASSERT_TRUE(reader.GetNextTrackData(n, points.data(), nullptr, properties.data())) << "track " << read;
      EXPECT_EQ(properties[0], expected.properties[0]) << "track " << read;
      EXPECT_EQ(properties[1], dataSet[read]) << "track " << read;
      for (int k = 0; k < 3 * n; ++k)
      {
        const int a = k % 3;
        if (std::fabs(points[size_t(k)] - (expected.points[size_t(k)] + c.shift[a])) > 1e-3f)
          ++moved;
        if (points[size_t(k)] < -tolerance || points[size_t(k)] > refDims[a] * kVoxel + tolerance)
          ++outside;
      }
      for (int k = 0; sameVolume && k < n; ++k)
      {
        double ras[3], rawRas[3];
        ASSERT_TRUE(TrackPointToRas(header, &points[size_t(3 * k)], ras));
        ASSERT_TRUE(TrackPointToRas(rawHeader, &expected.points[size_t(3 * k)], rawRas));
        if (std::fabs(ras[0] - rawRas[0]) + std::fabs(ras[1] - rawRas[1]) + std::fabs(ras[2] - rawRas[2]) > 1e-3)
          ++movedInRas;
      }
      ++read;
    }
    EXPECT_EQ(reader.GetLastError(), TRACKIO_CANNOT_READ) << "the records must end cleanly";
    EXPECT_EQ(read, joined.size());
    EXPECT_EQ(moved, 0u) << "coordinates not carried by the matrix";
    EXPECT_EQ(outside, 0u) << "coordinates outside the reference grid";
    EXPECT_EQ(movedInRas, 0u) << "points a RAS reader puts elsewhere than in the tracking tool's file";
  }
}
} // namespace
