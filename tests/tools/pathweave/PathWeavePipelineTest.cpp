// Phantom -> lobeforge -> pathweave: the tracks must follow the phantom's bundles. Runs when the ODF
// reconstruction core is built (the build then links it in and defines VELUMINE_HAVE_LOBEFORGE).

#include "PathWeave.h"

#include "PhantomDataSet.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TrackFixtures.h"

#if VELUMINE_HAVE_LOBEFORGE
#include "LobeForge.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
#if VELUMINE_HAVE_LOBEFORGE
struct BundleStats
{
  int tracks = 0; // tracks that stay in the bundle and follow it
};
#endif

TEST(PathWeavePipelineTest, TracksOfThePhantomStayInTheirBundleAndFollowIt)
{
#if !VELUMINE_HAVE_LOBEFORGE
  GTEST_SKIP() << "lobeforge is not built";
#else
  TempDir dir;
  Phantom::Options options;
  options.dims[0] = 24;
  options.dims[1] = 24;
  options.dims[2] = 3;
  options.gradientCount = 60;
  const Phantom phantom(options);
  ASSERT_TRUE(phantom.IsValid());
  ASSERT_EQ(WritePhantomDataSet(phantom, dir.Path()), "");
  ScopedEnv env("DSI_PATH", dir.File("dsi"));

  ASSERT_EQ(
      RunToolMain(LobeForge::Main, "lobeforge", {dir.File("dwi.nii"), "61", "181", dir.File("recon")}).code,
      0);
  // The mask: every bundle label (1 to 7), nothing of the background.
  ASSERT_EQ(RunToolMain(PathWeave::Main, "pathweave",
                        {dir.File("recon"), dir.File("tracks.trk"), "-m", dir.File("mask.nii"), "1", "7"})
                .code,
            0);

  TRACK_HEADER header;
  std::vector<FixtureTrack> tracks;
  ASSERT_TRUE(ReadTrackFile(dir.File("tracks.trk"), &header, &tracks));
  ASSERT_GT(tracks.size(), 50u);

  const float* voxel = options.voxelSize;
  auto voxelOf = [&](const float* p, int* v)
  {
    for (int a = 0; a < 3; ++a)
      v[a] = std::min(std::max(int(std::floor(p[a] / voxel[a])), 0), options.dims[a] - 1);
  };
  const int bundles[3] = {Phantom::LabelBundleX, Phantom::LabelBundleY, Phantom::LabelArc};
  int good[3] = {0, 0, 0};
  int goodTotal = 0;
  for (const FixtureTrack& t : tracks)
  {
    const int n = t.PointCount();
    int common = Phantom::LabelBundleX | Phantom::LabelBundleY | Phantom::LabelArc;
    for (int k = 0; k < n; ++k)
    {
      int v[3];
      voxelOf(&t.points[size_t(3 * k)], v);
      common &= phantom.GetLabel(v[0], v[1], v[2]);
    }
    // The bundle the track stays in and follows best.
    int bestBundle = -1;
    double bestCos = 0.0;
    for (int b = 0; b < 3; ++b)
    {
      if (!(common & bundles[b]))
        continue;
      double sum = 0.0;
      for (int k = 1; k < n; ++k)
      {
        const float* a = &t.points[size_t(3 * k - 3)];
        const float* c = &t.points[size_t(3 * k)];
        const double d[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float mid[3] = {(a[0] + c[0]) / 2, (a[1] + c[1]) / 2, (a[2] + c[2]) / 2};
        int v[3];
        voxelOf(mid, v);
        for (const Phantom::Fibre& f : phantom.Fibres(v[0], v[1], v[2]))
        {
          if (f.label == bundles[b] && length > 0)
            sum += std::fabs(d[0] * f.direction[0] + d[1] * f.direction[1] + d[2] * f.direction[2]) / length;
        }
      }
      const double mean = sum / (n - 1);
      if (mean > bestCos)
      {
        bestCos = mean;
        bestBundle = b;
      }
    }
    if (bestBundle >= 0 && bestCos >= 0.9)
    {
      ++good[bestBundle];
      ++goodTotal;
    }
  }
  EXPECT_GE(goodTotal, int(std::ceil(0.9 * double(tracks.size()))))
      << goodTotal << " of " << tracks.size() << " tracks stay in one bundle and follow it";
  EXPECT_GT(good[0], 0) << "x bundle";
  EXPECT_GT(good[1], 0) << "y bundle";
  EXPECT_GT(good[2], 0) << "arc";

  // Read as RAS millimetres through the header, through the phantom's own qform back to its voxels, every
  // point lies in a bundle voxel, and in the same voxel as the tool meant.
  float phantomToRas[4][4];
  phantom.VoxelToRas(phantomToRas);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(header.voxel_to_ras[r][c], phantomToRas[r][c], 1e-4) << r << " " << c;
  mat44 toRas;
  std::memcpy(toRas.m, phantomToRas, sizeof toRas.m);
  const mat44 toVoxel = nifti_mat44_inverse(toRas);
  long points = 0, offBundle = 0, moved = 0;
  for (const FixtureTrack& t : tracks)
  {
    for (int k = 0; k < t.PointCount(); ++k)
    {
      const float* p = &t.points[size_t(3 * k)];
      double ras[3];
      ASSERT_TRUE(TrackPointToRas(header, p, ras));
      int v[3];
      bool same = true;
      for (int a = 0; a < 3; ++a)
      {
        const double at =
            toVoxel.m[a][0] * ras[0] + toVoxel.m[a][1] * ras[1] + toVoxel.m[a][2] * ras[2] + toVoxel.m[a][3];
        same = same && std::fabs(at - (p[a] / voxel[a] - 0.5)) < 1e-3;
        // A point on a voxel face belongs to the voxel the tool stepped into (as voxelOf takes it).
        v[a] = std::min(std::max(int(std::floor(at + 0.5 + 1e-4)), 0), options.dims[a] - 1);
      }
      ++points;
      if (!same)
        ++moved;
      if (phantom.GetLabel(v[0], v[1], v[2]) == Phantom::LabelBackground)
        ++offBundle;
    }
  }
  EXPECT_EQ(moved, 0) << "of " << points << " points a RAS reader puts elsewhere than the tool";
  EXPECT_EQ(offBundle, 0) << "of " << points << " points a RAS reader puts outside the bundles";
#endif
}
} // namespace
