// The same inputs with their orientation in the qform and in the sform alone (as nibabel and DIPY write new
// images): every tool writes outputs that other programs read alike, through nifticlib and by the NIfTI
// order of precedence (the qform when its code is set, else the sform), in voxel orders that differ from
// LPS on each axis, and in LPS as the control.

#include "LobeForge.h"
#include "PathWeave.h"
#include "StrandWarp.h"
#include "TensorForge.h"

#include "PhantomDataSet.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TrackFixtures.h"
#include "VolumeFixtures.h"
#include "VolumeReadBack.h"

#include <gtest/gtest.h>
#include <nifti1_io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Checks that a tool gives the same result whether its input volumes carry their orientation in
// the qform or in the sform. The shared inputs are built once, with a qform folder and an sform
// folder for each voxel order. Each test then takes one row of the tool table, runs it on both
// folders of an order and compares the two sets of outputs. The qform run is the baseline, but the
// voxel order is also checked against a fixed expectation, so two outputs that are wrong in the
// same way still fail.
const char* const kOrders[] = {"RAS", "LAS", "LPI", "LPS"};

// Inputs of every order, made once: "<order>/q" holds the phantom data set with a qform in that order,
// lobeforge's outputs and pathweave's tracks on them; "<order>/s" copies of its volumes with the
// orientation moved to the sform.
struct Inputs
{
  TempDir dir;
  std::string error;

  // A failure is kept as text instead of stopping here, so each test can assert on it and report
  // the cause.
  Inputs() { error = Make(); }

  std::string Folder(const std::string& order, bool sform) const
  {
    return dir.File(order) + (sform ? "/s" : "/q");
  }

private:
  // Empty on success, else what failed and the path concerned.
  std::string Make()
  {
    // Sizes and voxel sizes differ on all three axes, so swapped axes show up in the dimensions as
    // well as in the matrices.
    Phantom::Options options;
    options.dims[0] = 20;
    options.dims[1] = 16;
    options.dims[2] = 3;
    options.voxelSize[0] = 2.f;
    options.voxelSize[1] = 2.5f;
    options.voxelSize[2] = 3.f;
    options.gradientCount = 60;
    const Phantom phantom(options);
    const float origin[3] = {-17.f, 23.f, -4.f};
    for (const char* order : kOrders)
    {
      const std::string q = Folder(order, false), s = Folder(order, true);
      if (mkdir(dir.File(order).c_str(), 0755) != 0 || mkdir(q.c_str(), 0755) != 0)
        return "cannot create " + q;
      const std::string written = WritePhantomDataSet(phantom, q);
      if (!written.empty())
        return written;
      // Each order gets the same phantom and differs only in this matrix. It must be set before
      // lobeforge runs, because the reconstruction takes its orientation from dwi.nii.
      const mat44 toRas = VoxelOrderToRas(order, options.voxelSize, origin);
      if (!SetQformOfFile(q + "/dwi.nii", toRas) || !SetQformOfFile(q + "/mask.nii", toRas))
        return "cannot set the qform: " + q;
      ScopedEnv env("DSI_PATH", q + "/dsi");
      const RunResult odf =
          RunToolMain(LobeForge::Main, "lobeforge", {q + "/dwi.nii", "61", "181", q + "/recon"});
      if (odf.code != 0)
        return "lobeforge failed in " + q + ": " + odf.err;
      const RunResult tracking = RunToolMain(
          PathWeave::Main, "pathweave", {q + "/recon", q + "/tracks.trk", "-m", q + "/mask.nii", "1", "7"});
      if (tracking.code != 0)
        return "pathweave failed in " + q + ": " + tracking.err;
      // A pure translation with a different non-zero shift on each axis (3, -2, 1), so an axis
      // that is swapped or has the wrong sign changes where the tracks land.
      if (!WriteWholeFile(q + "/reg.mat", "1 0 0 3\n0 1 0 -2\n0 0 1 1\n0 0 0 1\n"))
        return "cannot write " + q + "/reg.mat";
      if (mkdir(s.c_str(), 0755) != 0)
        return "cannot create " + s;
      // Copied last because the two recon volumes are lobeforge outputs. Only volumes are copied:
      // the gradient table, the matrix, the tracks and the dsi folder are read from the qform
      // folder in both runs.
      for (const char* name : {"dwi.nii", "mask.nii", "recon_max.nii", "recon_b0.nii"})
        if (!WriteWholeFile(s + "/" + name, ReadWholeFile(q + "/" + name)) ||
            !MoveOrientationToSform(s + "/" + name))
          return "cannot move the orientation to the sform: " + s + "/" + name;
    }
    return std::string();
  }
};

// Built on the first call and kept until the process exits, so the tools that make the inputs run
// once for all the tests of a process.
Inputs& SharedInputs()
{
  static Inputs inputs;
  return inputs;
}

using ToolMain = int (*)(int, char**, std::ostream&, std::ostream&);

struct ToolCase
{
  // Also the suffix of the test name and of the output folder, so it must be unique and hold only
  // letters, digits and underscores.
  const char* name;
  ToolMain main;
  // "$in/" is the folder of the volumes (their qform or sform form), "$q/" the qform folder (track files,
  // tables), "$out/" the run's own output folder.
  std::vector<std::string> args;
  std::vector<std::string> volumes; // NIfTI outputs
  std::vector<std::string> tracks;  // track file outputs
  bool orderOfInput;                // the outputs are in the input's voxel order (else LPS)
};

// Found by GoogleTest through the argument's namespace; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const ToolCase& c, std::ostream* os)
{
  *os << c.name;
}

// The strandwarp rows take their tracks from "$q" in both runs, so a difference can come only from
// the orientation of the -src and -ref volumes. With -ras the result is expected in LPS whatever
// the input order.
const ToolCase kTools[] = {
    {"lobeforge",
     LobeForge::Main,
     {"$in/dwi.nii", "61", "181", "$out/recon"},
     {"recon_odf.nii", "recon_max.nii", "recon_b0.nii", "recon_dwi.nii"},
     {},
     true},
    // The table is in the scanner frame (the default), so the orientation turns the gradients.
    {"tensorforge",
     TensorForge::Main,
     {"$in/dwi.nii", "$out/dti", "-gm", "$q/gradients.txt"},
     {"dti_b0.nii", "dti_fa.nii", "dti_fa_color.nii", "dti_tensor.nii", "dti_v1.nii", "dti_v2.nii"},
     {},
     true},
    {"pathweave",
     PathWeave::Main,
     {"$in/recon", "$out/tracks.trk", "-m", "$in/mask.nii", "1", "7", "-cmap", "1", "$out/cmap.nii"},
     {"cmap.nii"},
     {"tracks.trk"},
     true},
    {"strandwarp",
     StrandWarp::Main,
     {"$q/tracks.trk", "$out/warped.trk", "-src", "$in/mask.nii", "-ref", "$in/recon_b0.nii", "-reg",
      "$q/reg.mat"},
     {},
     {"warped.trk"},
     true},
    {"strandwarp_tkregister",
     StrandWarp::Main,
     {"$q/tracks.trk", "$out/warped.trk", "-src", "$in/mask.nii", "-ref", "$in/recon_b0.nii", "-reg",
      "$q/reg.mat", "-reg_type", "tkreg"},
     {},
     {"warped.trk"},
     true},
    {"strandwarp_ras",
     StrandWarp::Main,
     {"$q/tracks.trk", "$out/warped.trk", "-src", "$in/mask.nii", "-ref", "$in/recon_b0.nii", "-reg",
      "$q/reg.mat", "-ras"},
     {},
     {"warped.trk"},
     false},
};

// Replaces the first occurrence only and returns the text unchanged when there is none, so plain
// arguments such as "61" pass through.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
  const size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string OrderOf(const mat44& m)
{
  // nifticlib codes each axis from 1 to 6 by the direction in which its index grows, and the code
  // picks the letter: 2, 4, 5 gives "LPS". A code outside that range becomes '?', which matches no
  // expected order.
  int code[3];
  nifti_mat44_to_orientation(m, &code[0], &code[1], &code[2]);
  std::string order;
  for (int c : code)
    order += c >= 1 && c <= 6 ? "RLAPSI"[c - 1] : '?';
  return order;
}

void ExpectSameVolume(const std::string& q, const std::string& s, const std::string& order)
{
  SCOPED_TRACE(s);
  const ImagePtr a = ReadImage(q), b = ReadImage(s);
  ASSERT_TRUE(a && b);
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(a->dim[k], b->dim[k]) << "dim " << k;
  // These two must stop the function on a mismatch: the byte count below comes from the first
  // image alone and would overrun a smaller second one.
  ASSERT_EQ(a->datatype, b->datatype);
  ASSERT_EQ(a->nvox, b->nvox);
  EXPECT_EQ(std::memcmp(a->data, b->data, a->nvox * size_t(a->nbyper)), 0) << "voxel values";
  const mat44* ma = PlacingMatrix(*a);
  const mat44* mb = PlacingMatrix(*b);
  ASSERT_NE(ma, nullptr);
  ASSERT_NE(mb, nullptr) << "no orientation";
  EXPECT_EQ(OrderOf(*ma), order);
  EXPECT_EQ(OrderOf(*mb), order);
  // A tolerance is needed because a qform matrix is rebuilt from a quaternion while an sform is
  // stored as its rows, so the two differ by rounding.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(mb->m[r][c], ma->m[r][c], 1e-4) << "voxel-to-RAS " << r << " " << c;
}

void ExpectSameTracks(const std::string& q, const std::string& s, const std::string& order)
{
  SCOPED_TRACE(s);
  TRACK_HEADER hq, hs;
  std::vector<FixtureTrack> tq, ts;
  ASSERT_TRUE(ReadTrackFile(q, &hq, &tq));
  ASSERT_TRUE(ReadTrackFile(s, &hs, &ts));
  EXPECT_EQ(std::string(hq.voxel_order, 3), order);
  EXPECT_EQ(std::string(hs.voxel_order, 3), order);
  for (int a = 0; a < 3; ++a)
  {
    EXPECT_EQ(hs.dim[a], hq.dim[a]);
    EXPECT_EQ(hs.voxel_size[a], hq.voxel_size[a]);
  }
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(hs.image_orientation_patient[k], hq.image_orientation_patient[k], 1e-5) << k;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(hs.voxel_to_ras[r][c], hq.voxel_to_ras[r][c], 1e-4) << "voxel-to-RAS " << r << " " << c;

  // Guards against a comparison that passes because there are hardly any tracks.
  ASSERT_GT(tq.size(), 10u);
  ASSERT_EQ(ts.size(), tq.size());
  long points = 0, unplaced = 0, moved = 0;
  double farthest = 0;
  for (size_t i = 0; i < tq.size(); ++i)
  {
    // Must hold before the loop, which indexes both tracks by the point count of the first.
    ASSERT_EQ(ts[i].PointCount(), tq[i].PointCount()) << "track " << i;
    for (int k = 0; k < tq[i].PointCount(); ++k)
    {
      double a[3], b[3];
      ++points;
      // A point that either header cannot place counts once and is skipped, since its coordinates
      // are not usable for a distance.
      if (!TrackPointToRas(hq, &tq[i].points[size_t(3 * k)], a) ||
          !TrackPointToRas(hs, &ts[i].points[size_t(3 * k)], b))
      {
        ++unplaced;
        continue;
      }
      const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                 (a[2] - b[2]) * (a[2] - b[2]));
      // Points are counted rather than asserted one by one, so a wrong header gives one message
      // with the total and the largest distance in mm.
      if (d > 1e-3)
        ++moved;
      farthest = std::max(farthest, d);
    }
  }
  EXPECT_EQ(unplaced, 0) << "of " << points << " points that a RAS reader cannot place";
  EXPECT_EQ(moved, 0) << "of " << points << " points a RAS reader puts elsewhere, up to " << farthest
                      << " mm";
}

class SformOrientation : public ::testing::TestWithParam<ToolCase>
{
};

TEST_P(SformOrientation, OutputsAreReadAsThoseOfTheQformForm)
{
  const Inputs& inputs = SharedInputs();
  ASSERT_EQ(inputs.error, "");
  const ToolCase& tool = GetParam();
  for (const char* order : kOrders)
  {
    SCOPED_TRACE(order);
    const std::string q = inputs.Folder(order, false);
    // Both forms use the qform folder's dsi directory; the sform folder has none.
    ScopedEnv env("DSI_PATH", q + "/dsi");
    std::string out[2];
    for (int form = 0; form < 2; ++form)
    {
      // A sibling of the input folders: for RAS, the sform run of lobeforge writes to
      // "RAS/s_lobeforge" and the qform run to "RAS/q_lobeforge".
      out[form] = inputs.Folder(order, form == 1) + "_" + tool.name;
      ASSERT_EQ(mkdir(out[form].c_str(), 0755), 0) << out[form];
      std::vector<std::string> args;
      // In the sform run for RAS, "$in/recon" becomes ".../RAS/s/recon", while "$q/reg.mat" stays
      // at ".../RAS/q/reg.mat" in both runs.
      for (const std::string& arg : tool.args)
        args.push_back(Replace(Replace(Replace(arg, "$in", inputs.Folder(order, form == 1)), "$q", q), "$out",
                               out[form]));
      const RunResult r = RunToolMain(tool.main, tool.name, args);
      ASSERT_EQ(r.code, 0) << (form ? "sform" : "qform") << " form: " << r.out << r.err;
    }
    // Comparison starts only after both runs have succeeded, with index 0 as the qform baseline.
    const std::string expected = tool.orderOfInput ? order : "LPS";
    for (const std::string& name : tool.volumes)
      ExpectSameVolume(out[0] + "/" + name, out[1] + "/" + name, expected);
    for (const std::string& name : tool.tracks)
      ExpectSameTracks(out[0] + "/" + name, out[1] + "/" + name, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, SformOrientation, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<ToolCase>& info)
                         { return std::string(info.param.name); });
} // namespace
