/*
 * Reconstructs a synthetic phantom and checks the result against its known fibre directions. The
 * phantom is written as raw data plus tables, DSI_PATH is set to those tables, and the tool's ODF
 * and peak volumes are read back. Voxels labelled as one of the two bundles are then compared one
 * by one with TrueDirection.
 */
#include "LobeForgeTestUtil.h"

#include "DirectionTable.h"
#include "PhantomDataSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace lobeforge_test;

namespace
{
// The strongest peak of every voxel of a straight bundle lies along the bundle (directions are axes).
TEST(LobeForgePhantom, PeaksOnStraightBundlesFollowTheFibre)
{
  TempDir dir;
  Phantom::Options options;
  options.dims[0] = 16;
  options.dims[1] = 16;
  options.dims[2] = 2;
  options.gradientCount = 60;
  const Phantom phantom(options);
  ASSERT_TRUE(phantom.IsValid());
  ASSERT_EQ(WritePhantomDataSet(phantom, dir.Path()), "");
  ScopedEnv env("DSI_PATH", dir.File("dsi"));

  // 60 gradients plus encoding 0 make 61; 181 has to equal DirectionCount, or the size check below
  // fails.
  const RunResult r = RunTool({dir.File("dwi.nii"), "61", "181", dir.File("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<float> odf = ReadFloats(dir.File("out_odf.nii"));
  const std::vector<short> peaks = ReadShorts(dir.File("out_max.nii"));
  const int n = DirectionTable::DirectionCount;
  ASSERT_EQ(odf.size(), static_cast<size_t>(phantom.VoxelCount()) * n);
  ASSERT_EQ(peaks.size(), odf.size());
  const auto& vectors = DirectionTable::Vectors();

  int checked = 0;
  const double limit = std::cos(12.0 * M_PI / 180.0);
  for (int z = 0; z < options.dims[2]; ++z)
    for (int y = 0; y < options.dims[1]; ++y)
      for (int x = 0; x < options.dims[0]; ++x)
      {
        const int label = phantom.GetLabel(x, y, z);
        if (label != Phantom::LabelBundleX && label != Phantom::LabelBundleY)
          continue;
        Phantom::Vec3 truth;
        ASSERT_TRUE(phantom.TrueDirection(x, y, z, truth));
        const size_t base = ((static_cast<size_t>(z) * options.dims[1] + y) * options.dims[0] + x) * n;
        int best = -1;
        // Testing best < 0 first keeps the index valid until a peak is found; on equal values the
        // earlier direction stays.
        for (int j = 0; j < n; ++j)
          if (peaks[base + j] == 1 && (best < 0 || odf[base + j] > odf[base + best]))
            best = j;
        ASSERT_GE(best, 0) << x << " " << y << " " << z;
        const auto& v = vectors[best];
        // An axis has no sign, hence fabs. The limit of 12 degrees is a cosine of about 0.978.
        const double dot = std::fabs(v[0] * truth[0] + v[1] * truth[1] + v[2] * truth[2]) /
                           std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        EXPECT_GE(dot, limit) << "voxel " << x << " " << y << " " << z << " peak row " << best;
        ++checked;
      }
  // Guards against a loop that compared almost nothing.
  EXPECT_GT(checked, 20);
}
} // namespace
