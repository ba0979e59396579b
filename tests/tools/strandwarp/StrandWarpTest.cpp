/*
 * Checks the strandwarp tool from its command line down to its matrix helpers. Most tests write
 * small volumes, a registration file and a track file into a temporary directory, run the tool's
 * entry point in process, and compare the exit code, the two output streams and the track file it
 * wrote. Expected matrices and points come from a separate double-precision algebra, so a mistake
 * in the tool's own float code does not cancel out. The rest call the registration reader, the
 * type lookup and the matrix conversions directly. Inputs have to be on disk before a run, and a
 * later run replaces out.trk, so results are read back into memory after each one.
 */
#include "StrandWarp.h"

#include "NiftiIO.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "TrackFixtures.h"
#include "VolumeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

RunResult RunTool(const std::vector<std::string>& args)
{
  return RunToolMain(StrandWarp::Main, "strandwarp", args);
}

// Compared character for character with standard output, so the blanks before some line ends
// count. A change to the tool's help text has to be made here as well.
const char* const kHelp =
    "\n"
    "strandwarp 0.3\n"
    "\n"
    "Usage: strandwarp INPUT_TRACK_FILE OUTPUT_TRACK_FILE [OPTION]...\n"
    "\n"
    "  -src, --source_volume <filename> \n"
    "           source volume file that the original tracks are based on, usually \n"
    "           dwi or b0 volume. must be in nifti format.\n"
    "  -ref, --reference_volume <filename> \n"
    "           reference volume file that the tracks are registered to.\n"
    "           must be in nifti format.\n"
    "  -reg, --registration_matrix_file <filename>\n"
    "           registration matrix file from source to reference volume.\n"
    "  -invert_reg, --invert_registration_matrix\n"
    "           invert the registration matrix. for convenience of inverse \n"
    "           transformation. \n"
    "  -reg_type, --registration_type <type>\n"
    "           type of the registration matrix. valid inputs are 'fsl', \n"
    "           'tkregister' or 'lta'. default is 'fsl'.\n"
    "  -h, --help\n"
    "           display this help\n"
    "\n"
    "Example: \n"
    "  strandwarp tracks.trk tracks_new.trk -src dti_b0.nii -ref brain.nii -reg reg.mtx\n"
    "\n";
// Goes to standard output while the message it accompanies goes to standard error, which is why
// the two are checked separately.
const char* const kHint = "Type 'strandwarp --help' for more information.\n";

// ---- Small double matrix algebra, independent of the tool's.
struct M4
{
  // Indexed row first, for column vectors: the translation sits in column 3, and in a product the
  // rightmost matrix acts on a point first.
  double m[4][4];
};

M4 Identity4()
{
  M4 r{};
  for (int i = 0; i < 4; ++i)
    r.m[i][i] = 1;
  return r;
}

M4 operator*(const M4& a, const M4& b)
{
  // Has to start at zero because the inner loop only adds to each element.
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// Gauss-Jordan elimination: each step that turns the copy of a into the identity is also applied
// to r, which starts as the identity and ends as the inverse. The argument is taken by value
// because it is used up on the way. The matrix must be invertible, as a zero pivot is not checked
// for.
M4 Inverse(M4 a)
{
  M4 r = Identity4();
  for (int c = 0; c < 4; ++c)
  {
    // Picks the row with the largest entry in this column as pivot. This is needed and not just
    // more accurate: TkReg has a zero at [1][1], so without the row swap its inversion would
    // divide by zero.
    int p = c;
    for (int i = c + 1; i < 4; ++i)
      if (std::fabs(a.m[i][c]) > std::fabs(a.m[p][c]))
        p = i;
    std::swap(a.m[c], a.m[p]);
    std::swap(r.m[c], r.m[p]);
    // Saved before the loop, because the pass with j == c overwrites the pivot itself with 1 and
    // later columns would then be divided by the wrong number.
    const double d = a.m[c][c];
    for (int j = 0; j < 4; ++j)
    {
      a.m[c][j] /= d;
      r.m[c][j] /= d;
    }
    for (int i = 0; i < 4; ++i)
      if (i != c)
      {
        // Saved for the same reason as the pivot: at j == c the entry becomes 0, and the columns
        // after it still need the old factor.
        const double f = a.m[i][c];
        for (int j = 0; j < 4; ++j)
        {
          a.m[i][j] -= f * a.m[c][j];
          r.m[i][j] -= f * r.m[c][j];
        }
      }
  }
  return r;
}

M4 FromFloat(const float f[4][4])
{
  M4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = f[i][j];
  return r;
}

void ToFloat(const M4& a, float f[4][4])
{
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      f[i][j] = float(a.m[i][j]);
}

// Determinant of the upper left 3x3 block, leaving out the translation. FslScaling uses its sign
// alone, to decide whether x is mirrored.
double Det3(const M4& a)
{
  const auto& m = a.m;
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// FSL's scaled voxel coordinates, x mirrored for a positive determinant.
M4 FslScaling(const int* n, const float* s, const M4& M)
{
  M4 d = Identity4();
  for (int k = 0; k < 3; ++k)
    d.m[k][k] = s[k];
  if (Det3(M) > 0)
  {
    // Voxel 0 goes to the far end and the last voxel to 0. With 10 voxels of 2 mm, x = -2 * i +
    // 18, so voxel 0 lands on 18 and voxel 9 on 0.
    d.m[0][0] = -s[0];
    d.m[0][3] = (n[0] - 1) * double(s[0]);
  }
  return d;
}

// Voxel indices to tkregister millimetres, with the origin at half the extent of each axis. The
// second row takes the third voxel axis and the third row takes the second one with its sign
// reversed. With 10 voxels of 2 mm the first row is x = 10 - 2 * i, which is 0 at i = 5.
M4 TkReg(const int* n, const float* s)
{
  M4 t{};
  t.m[0][0] = -s[0];
  t.m[0][3] = s[0] * n[0] / 2.0;
  t.m[1][2] = s[2];
  t.m[1][3] = -s[2] * n[2] / 2.0;
  t.m[2][1] = -s[1];
  t.m[2][3] = s[1] * n[1] / 2.0;
  t.m[3][3] = 1;
  return t;
}

// Scales x first, then rotates about z, then about x, with angles in radians. The translation is
// put in after the product, so it is neither rotated nor scaled. The determinant equals scaleX, so
// a positive scale keeps the handedness.
M4 Affine(double rotX, double rotZ, double scaleX, double tx, double ty, double tz)
{
  M4 a = Identity4(), b = Identity4(), c = Identity4();
  a.m[1][1] = std::cos(rotX);
  a.m[1][2] = -std::sin(rotX);
  a.m[2][1] = std::sin(rotX);
  a.m[2][2] = std::cos(rotX);
  b.m[0][0] = std::cos(rotZ);
  b.m[0][1] = -std::sin(rotZ);
  b.m[1][0] = std::sin(rotZ);
  b.m[1][1] = std::cos(rotZ);
  c.m[0][0] = scaleX;
  M4 r = a * b * c;
  r.m[0][3] = tx;
  r.m[1][3] = ty;
  r.m[2][3] = tz;
  return r;
}

// Writes one matrix row per line with 12 significant digits, more than a float holds, so the text
// form adds no error that matters against the tolerances used here.
std::string MatrixRows(const M4& a)
{
  std::string text;
  char line[200];
  for (int i = 0; i < 4; ++i)
  {
    std::snprintf(line, sizeof(line), "%.12g %.12g %.12g %.12g\n", a.m[i][0], a.m[i][1], a.m[i][2],
                  a.m[i][3]);
    text += line;
  }
  return text;
}

// An LTA file; with a comment on the type line as the registration tools write it.
std::string LtaText(const M4& a, int type, bool commentedType = false)
{
  std::string typeComment;
  if (commentedType)
    typeComment = type == 0 ? " # LINEAR_VOX_TO_VOX" : " # LINEAR_RAS_TO_RAS";
  // Puts the matrix between lines that a reader must not take for rows, such as the size line with
  // just three numbers before it and the volume line after it. The type number tells whether the
  // matrix joins voxel indices (0) or world millimetres (1).
  return "# transform file\ntype      = " + std::to_string(type) + typeComment +
         "\nnxforms   = 1\nmean      = 0.0000 0.0000 0.0000\nsigma     = 1.0000\n1 4 4\n" + MatrixRows(a) +
         "src volume info\nvalid = 1  # volume info valid\nfilename = src.nii\nvolume = 20 24 16\n";
}

// Volume geometry of a fixture: qfac +1 gives a positive determinant (FSL mirrors x), -1 a negative one.
struct Geometry
{
  int n[3];
  float s[3];
  float qfac;
  // In radians, about the z axis. WriteVolume turns it into a quaternion that can express angles
  // from -pi to pi only.
  float rotZ;
  float offset[3];
};

class StrandWarpTest : public ::testing::Test
{
protected:
  // The test framework builds a new fixture object for each test, so files from one test are not
  // seen by another.
  TempDir m_dir;
  std::string F(const char* name) const { return m_dir.File(name); }

  // Writes a volume whose voxels are all zero, as only its header matters here, and returns the
  // path that was really written, since the file name depends on the form. Tests that loop reuse
  // the same base name and so replace the earlier volume.
  std::string WriteVolume(const char* base, const Geometry& g, VolumeForm form = VolumeForm::Nii)
  {
    VolumeFixtureSpec spec;
    spec.datatype = DT_UINT8;
    spec.dims = {g.n[0], g.n[1], g.n[2]};
    spec.pixdim = {g.s[0], g.s[1], g.s[2]};
    spec.qformCode = 1;
    // A NIfTI quaternion stores three components and takes the fourth as a non-negative square
    // root. For a rotation about z alone the stored part is sin(angle / 2): an angle of pi gives
    // 1, which turns both x and y round.
    spec.quatern[2] = std::sin(g.rotZ / 2);
    for (int k = 0; k < 3; ++k)
      spec.qoffset[k] = g.offset[k];
    spec.qfac = g.qfac;
    const std::string path =
        WriteVolumeFixture(m_dir.File(base), form, spec, std::vector<double>(spec.VoxelCount(), 0.0));
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns one. The same holds for VoxelToWorld and Warp.
    EXPECT_FALSE(path.empty());
    return path;
  }

  // The voxel-to-world matrix as the tool reads it.
  static M4 VoxelToWorld(const std::string& path)
  {
    nifti_1_header h;
    float m[4][4];
    int n[3];
    float s[3];
    EXPECT_TRUE(NiftiIO::ReadHeader(path.c_str(), &h, m, n, s));
    return FromFloat(m);
  }

  // A failed ASSERT here leaves just this helper: the failure is recorded, but the calling test
  // goes on.
  void WriteText(const char* name, const std::string& text) { ASSERT_TRUE(WriteWholeFile(F(name), text)); }

  // Runs the tool from in.trk to out.trk with the extra switches appended, and returns the tracks
  // it wrote. The caller must have written in.trk first. The header is handed back when a pointer
  // is given. A non-zero exit is recorded as a failure along with the tool's error text.
  std::vector<FixtureTrack> Warp(const std::vector<std::string>& extra, TRACK_HEADER* header = nullptr)
  {
    std::vector<std::string> args = {F("in.trk"), F("out.trk")};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<FixtureTrack> tracks;
    EXPECT_TRUE(ReadTrackFile(F("out.trk"), header, &tracks));
    return tracks;
  }
};

// The negative qfac means FSL mirrors nothing, so between two such volumes an identity matrix
// leaves FSL coordinates as they are. The extents are 20, 24 and 28 mm.
const Geometry kNoFlip = {{10, 12, 14}, {2, 2, 2}, -1, 0, {0, 0, 0}};

TEST_F(StrandWarpTest, HelpTextOnNoArgumentsAndOnHelpSwitch)
{
  // The first element names its type so that the compiler can deduce the list's element type; the
  // bare braces after it could not supply one. The last case shows that a help switch wins even
  // with an incomplete command line and an unknown switch behind it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"-h"},
                                               {"a.trk", "b.trk", "--help"},
                                               {"a.trk", "-src", "x", "-h", "-foo"}})
  {
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, kHelp);
    EXPECT_EQ(r.err, "");
  }
}

// None of the named files exist, so these checks must come before any file is opened. An unknown
// switch is reported ahead of the missing volumes. When -src is followed directly by -ref, the
// second switch is not swallowed as a file name, and the source counts as not given. Just the
// first two cases add the hint.
TEST_F(StrandWarpTest, CommandLineErrorsEndWithZero)
{
  struct Case
  {
    std::vector<std::string> args;
    std::string err;
    std::string out;
  } cases[] = {
      {{"a.trk", "b.trk", "-foo", "1"}, "\nUnrecognized switch '-foo'.\n", kHint},
      {{"a.trk", "-src", "s.nii", "-ref", "r.nii", "-reg", "m.mat"}, "\nMiss argument(s).\n", kHint},
      {{"a.trk", "b.trk", "-ref", "r.nii", "-reg", "m.mat"}, "\nPlease specify a source volume.\n", ""},
      {{"a.trk", "b.trk", "-src", "-ref", "r.nii", "-reg", "m.mat"},
       "\nPlease specify a source volume.\n",
       ""},
      {{"a.trk", "b.trk", "-src", "s.nii", "-reg", "m.mat"}, "\nPlease specify a reference volume.\n", ""},
      {{"a.trk", "b.trk", "--source_volume", "s.nii", "--reference_volume", "r.nii"},
       "\nPlease specify a registration matrix file.\n",
       ""},
  };
  for (const Case& c : cases)
  {
    const RunResult r = RunTool(c.args);
    EXPECT_EQ(r.code, 0) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
  }
}

// Each case has one thing wrong, so the message shows which check fired. An .img name is reported
// under its .hdr name, because that is where the header is looked for.
TEST_F(StrandWarpTest, FileErrorsEndWithOne)
{
  const std::string vol = WriteVolume("vol", kNoFlip);
  ASSERT_TRUE(WriteTrackFile(F("in.trk"), MakeTrackHeader(10, 12, 14, 2, 2, 2), {}));
  WriteText("id.mat", MatrixRows(Identity4()));
  // Two usable rows only: the third line starts with a plus sign, which the reader does not accept
  // as the beginning of a row.
  WriteText("short.mat", "1 0 0 0\n0 1 0 0\n+1 0 0 1\n");
  const std::string in = F("in.trk"), out = F("out.trk");
  struct Case
  {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{in, out, "-src", F("none.img"), "-ref", vol, "-reg", F("id.mat")},
       "Can not read file " + F("none.hdr") + "\n"},
      {{in, out, "-src", vol, "-ref", F("none.nii"), "-reg", F("id.mat")},
       "Can not read file " + F("none.nii") + "\n"},
      {{in, out, "-src", vol, "-ref", vol, "-reg", F("none.mat")},
       "Can not open reg file " + F("none.mat") + ".\n"},
      {{in, out, "-src", vol, "-ref", vol, "-reg", F("short.mat")},
       "Can not read four matrix rows from reg file " + F("short.mat") + ".\n"},
      {{F("none.trk"), out, "-src", vol, "-ref", vol, "-reg", F("id.mat")},
       "Can not open file " + F("none.trk") + "\n"},
      {{in, F("no/out.trk"), "-src", vol, "-ref", vol, "-reg", F("id.mat")},
       "Can not create file " + F("no/out.trk") + "\n"},
      {{in, in, "-src", vol, "-ref", vol, "-reg", F("id.mat")},
       "Output file is the same as input file " + in + "\n"},
      {{in, F("id.mat"), "-src", vol, "-ref", vol, "-reg", F("id.mat")},
       "Output file is the same as input file " + F("id.mat") + "\n"},
  };
  // Taken before the runs so that the end of the test can show that a refused output path, the
  // track file or the matrix file itself, was not truncated or overwritten.
  const std::string trackBytes = ReadWholeFile(in);
  for (const Case& c : cases)
  {
    const RunResult r = RunTool(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(ReadWholeFile(in), trackBytes);
  EXPECT_EQ(ReadWholeFile(F("id.mat")), MatrixRows(Identity4()));
}

// The cases fix what counts as a row: a line that starts with a digit or a minus sign and holds at
// least four words, of which the first four are used. Lines beginning with +1, .5 or a letter are
// passed over, and so is "1 4 4". Words are read by their numeric prefix, so 2abc gives 2 and -x
// gives 0. Reading stops counting at four rows.
TEST_F(StrandWarpTest, RegistrationRowsFollowTheLineRule)
{
  struct Case
  {
    const char* what;
    std::string text;
    int rows;
    std::vector<float> firstRows; // the rows read, flattened
    // The test sets the type to -1 before the call, so -1 here means that the file gave none. A
    // usable type line decides; the cases without one that still expect 1 have an "nxforms = 1"
    // line to fall back on.
    int ltaType;
  } cases[] = {
      {"fsl",
       "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n",
       4,
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
       -1},
      {"rejected and accepted rows",
       "+1 0 0 0\n.5 0 0 0\n-0.5 1e-3 2 3\n1 0 0 0 99\nabc 1 2 3\n",
       2,
       {-0.5f, 0.001f, 2, 3, 1, 0, 0, 0},
       -1},
      {"first four of five",
       "1 1 1 1\n2 2 2 2\n3 3 3 3\n4 4 4 4\n5 5 5 5\n",
       4,
       {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4},
       -1},
      {"tkregister",
       "bert\n1.5\n1.5\n0.15\n-1 0 0 2\n0 0 1 -3\n0 -1 0 4\n0 0 0 1\nround\n",
       4,
       {-1, 0, 0, 2, 0, 0, 1, -3, 0, -1, 0, 4, 0, 0, 0, 1},
       -1},
      {"lta type line", "type = 0\nnxforms = 1\nmean = 0.0 0.0 0.0\n1 4 4\n1 0 0 0\n", 1, {1, 0, 0, 0}, 0},
      {"lta type line with comment", "type      = 0 # LINEAR_VOX_TO_VOX\nnxforms   = 1\n1 4 4\n", 0, {}, 0},
      {"lta ras type line with comment", "type = 1 # LINEAR_RAS_TO_RAS\nnxforms = 1\n", 0, {}, 1},
      {"type line decides over an earlier short line", "nxforms = 1\n\ttype=0#vox\n", 0, {}, 0},
      {"type line without integer falls back", "type = # unknown\nnxforms = 1\n", 0, {}, 1},
      {"word beginning with type is no type line", "typed = 0 # x\nnxforms = 1\n", 0, {}, 1},
      {"numeric prefixes", "-x 2abc 3 4\n", 1, {0, 2, 3, 4}, -1},
  };
  for (const Case& c : cases)
  {
    WriteText("reg.txt", c.text);
    float m[4][4] = {};
    int type = -1;
    // Has to stop the test on a wrong count, since the values compared next would then belong to
    // other rows. In the flattened list, value 5 is row 1, column 1.
    ASSERT_EQ(StrandWarp::ReadRegistrationFile(F("reg.txt").c_str(), m, &type), c.rows) << c.what;
    for (size_t i = 0; i < c.firstRows.size(); ++i)
      EXPECT_FLOAT_EQ(m[i / 4][i % 4], c.firstRows[i]) << c.what << " value " << i;
    EXPECT_EQ(type, c.ltaType) << c.what;
  }
  float m[4][4];
  int type = -1;
  // A file that cannot be opened gives -1, which keeps it apart from a readable file with 0 rows.
  EXPECT_EQ(StrandWarp::ReadRegistrationFile(F("missing.txt").c_str(), m, &type), -1);
}

// Matching is exact and case sensitive. Words that are not known, the empty one and the upper case
// LTA among them, select FSL instead of raising an error.
TEST_F(StrandWarpTest, RegistrationTypeWordsSelectTheKind)
{
  EXPECT_EQ(StrandWarp::KindOf(""), StrandWarp::RegistrationFSL);
  EXPECT_EQ(StrandWarp::KindOf("fsl"), StrandWarp::RegistrationFSL);
  EXPECT_EQ(StrandWarp::KindOf("FSL"), StrandWarp::RegistrationFSL);
  EXPECT_EQ(StrandWarp::KindOf("spm"), StrandWarp::RegistrationFSL);
  EXPECT_EQ(StrandWarp::KindOf("tkreg"), StrandWarp::RegistrationTkRegister);
  EXPECT_EQ(StrandWarp::KindOf("tkregister"), StrandWarp::RegistrationTkRegister);
  EXPECT_EQ(StrandWarp::KindOf("lta"), StrandWarp::RegistrationLTA);
  EXPECT_EQ(StrandWarp::KindOf("LTA"), StrandWarp::RegistrationFSL);
}

TEST_F(StrandWarpTest, IdentityMatrixMapsIntoTheOriginalVoxelOrderAndTakesTheReferenceHeader)
{
  const std::string src = WriteVolume("src", kNoFlip);
  const Geometry refGeometry = {{10, 12, 14}, {2, 2, 2}, -1, 0, {-9, 8, 7}};
  const std::string ref = WriteVolume("ref", refGeometry);
  TRACK_HEADER h = MakeTrackHeader(10, 12, 14, 2, 2, 2, 0, 0, "RAS");
  // The track order RAS and the original order LPS differ in x and y, so those two axes are turned
  // round within the full extent before the identity is applied: x = 1 becomes 20 - 1 = 19 and y =
  // 2 becomes 24 - 2 = 22, while z stays 3.
  std::memcpy(h.original_voxel_order, "LPS", 4);
  FixtureTrack t;
  t.points = {1, 2, 3, 5, 6, 7};
  ASSERT_TRUE(WriteTrackFile(F("in.trk"), h, {t}));
  WriteText("id.mat", MatrixRows(Identity4()));

  TRACK_HEADER out;
  const auto result = Warp({"-src", src, "-ref", ref, "-reg", F("id.mat")}, &out);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].points, (std::vector<float>{19, 22, 3, 15, 18, 7}));

  // The header describes the reference volume.
  EXPECT_STREQ(out.voxel_order, "RAI");
  EXPECT_STREQ(out.original_voxel_order, "RAI");
  // The reference's first two voxel axes run towards R and A. This field counts towards L and P,
  // so both directions come out as -1.
  const float iop[6] = {-1, 0, 0, 0, -1, 0};
  for (int k = 0; k < 6; ++k)
    EXPECT_FLOAT_EQ(out.image_orientation_patient[k], iop[k]);
  const M4 MR = VoxelToWorld(ref);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_FLOAT_EQ(out.voxel_to_ras[i][j], float(MR.m[i][j]));
  EXPECT_EQ(out.number_of_tracks, 1);
}

// Tracks as the tracking tool writes them for a volume (its voxel-to-RAS matrix, the voxel order of that
// matrix) carried onto the same volume by the identity: a reader in RAS millimetres finds every point where
// it found it in the input, whatever the orientation of the volume.
TEST_F(StrandWarpTest, IdentityOntoTheSameVolumeKeepsEveryPointInRas)
{
  const float pi = std::acos(-1.f);
  const Geometry cases[] = {
      {{10, 12, 14}, {2, 2, 2}, 1, 0, {-9, 8, 7}},           // RAS
      {{10, 12, 14}, {2, 2, 2}, -1, 0, {-9, 8, 7}},          // RAI
      {{10, 12, 14}, {2, 2.5f, 3}, 1, pi, {20, 31, -4}},     // LPS
      {{10, 12, 14}, {2, 2, 2}, -1, pi / 2, {3, -12, 0.5f}}, // the first axis along A
      {{10, 12, 14}, {1.5f, 2, 2}, 1, 0.3f, {-7, 2, 9}},     // oblique
  };
  WriteText("id.mat", MatrixRows(Identity4()));
  FixtureTrack t;
  // The last point has x = 18.5, beyond the 15 mm extent of the oblique case, so points outside
  // the volume have to convert correctly too.
  t.points = {1, 2, 3, 5, 6, 7, 18.5f, 3.25f, 20};
  for (const Geometry& g : cases)
  {
    SCOPED_TRACE(testing::Message() << "qfac " << g.qfac << ", rotation " << g.rotZ);
    const std::string volume = WriteVolume("volume", g);
    const M4 M = VoxelToWorld(volume);
    mat44 m;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        m.m[i][j] = float(M.m[i][j]);
    int code[3];
    nifti_mat44_to_orientation(m, &code[0], &code[1], &code[2]);
    // The NIfTI library numbers the directions from 1 to 6 in the order of these letters; index 0
    // stands for no direction. An unrotated volume with negative qfac gives 1, 3, 6 and so RAI.
    const char* letters = "-RLAPSI";
    const char order[4] = {letters[code[0]], letters[code[1]], letters[code[2]], 0};
    TRACK_HEADER h = MakeTrackHeader(g.n[0], g.n[1], g.n[2], g.s[0], g.s[1], g.s[2], 0, 0, order);
    std::memcpy(h.voxel_to_ras, m.m, sizeof m.m);
    ASSERT_TRUE(WriteTrackFile(F("in.trk"), h, {t}));

    TRACK_HEADER out;
    const auto result = Warp({"-src", volume, "-ref", volume, "-reg", F("id.mat")}, &out);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_STREQ(out.voxel_order, order);
    for (int k = 0; k < t.PointCount(); ++k)
    {
      double before[3], after[3];
      // Each point is taken to RAS through the header of its own file. The stored coordinates may
      // differ between input and output; just the RAS position has to agree.
      ASSERT_TRUE(TrackPointToRas(h, &t.points[size_t(3 * k)], before));
      ASSERT_TRUE(TrackPointToRas(out, &result[0].points[size_t(3 * k)], after));
      for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(after[a], before[a], 1e-3) << "point " << k << " axis " << a;
    }
  }
}

// Points are in millimetres, so the shift is added without regard to the different voxel sizes:
// (1, 2, 3) becomes (6, -1, 5.5). The negative y lies outside the reference and must be kept as it
// is. The second track checks that reading continues at the right place after scalars and
// properties.
TEST_F(StrandWarpTest, TranslationMovesEveryPointAndKeepsScalarsByteForByte)
{
  const std::string src = WriteVolume("src", kNoFlip);
  const Geometry refGeometry = {{30, 20, 10}, {1, 1.5f, 3}, -1, 0, {0, 0, 0}};
  const std::string ref = WriteVolume("ref", refGeometry);
  TRACK_HEADER h = MakeTrackHeader(10, 12, 14, 2, 2, 2, 3, 2);
  std::strcpy(h.scalar_names[2], "odd");
  FixtureTrack t;
  t.points = {1, 2, 3, 4.5f, 6.25f, 7, 9, 9, 9};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Values that an ordinary comparison would misjudge: NaN is unequal to itself, and -0 equals 0.
  // Comparing bytes shows that they pass through untouched, down to the denormal 1e-42.
  t.scalars = {-0.0f, nan, 1e-42f, 1, 2, 3, std::numeric_limits<float>::infinity(), -7.5f, 123456.789f};
  t.properties = {nan, -0.0f};
  ASSERT_TRUE(WriteTrackFile(F("in.trk"), h, {t, t}));
  M4 shift = Identity4();
  shift.m[0][3] = 5;
  shift.m[1][3] = -3;
  shift.m[2][3] = 2.5;
  WriteText("shift.mat", MatrixRows(shift));

  TRACK_HEADER out;
  const auto result = Warp({"-src", src, "-ref", ref, "-reg", F("shift.mat")}, &out);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].points, (std::vector<float>{6, -1, 5.5f, 9.5f, 3.25f, 9.5f, 14, 6, 11.5f}));
  for (const FixtureTrack& r : result)
  {
    ASSERT_EQ(r.scalars.size(), t.scalars.size());
    EXPECT_EQ(std::memcmp(r.scalars.data(), t.scalars.data(), 4 * t.scalars.size()), 0);
    ASSERT_EQ(r.properties.size(), 2u);
    EXPECT_EQ(std::memcmp(r.properties.data(), t.properties.data(), 8), 0);
  }
  // Size and voxel size come from the reference volume, while the counts and names of scalars and
  // properties come from the input tracks.
  EXPECT_EQ(out.dim[0], 30);
  EXPECT_EQ(out.dim[1], 20);
  EXPECT_EQ(out.dim[2], 10);
  EXPECT_EQ(out.voxel_size[1], 1.5f);
  EXPECT_EQ(out.number_of_scalars, 3);
  EXPECT_STREQ(out.scalar_names[2], "odd");
  EXPECT_EQ(out.number_of_properties, 2);
  EXPECT_STREQ(out.property_names[1], "property1");
}

// A mirrored volume turns x round within its full extent, voxel count times voxel size: 20 mm for
// the source and 30 * 1.5 = 45 mm for the reference. With both mirrored, x = 3 goes to 17 and then
// to 45 - 17 = 28.
TEST_F(StrandWarpTest, XIsMirroredInVolumesOfPositiveDeterminant)
{
  struct Case
  {
    float srcQfac, refQfac;
    float expectedX; // of the point x = 3 with source extent 20 mm and reference extent 45 mm
  } cases[] = {
      {-1, -1, 3},
      {1, -1, 20 - 3},
      {-1, 1, 45 - 3},
      {1, 1, 45 - (20 - 3)},
  };
  TRACK_HEADER h = MakeTrackHeader(10, 12, 14, 2, 2, 2);
  FixtureTrack t;
  t.points = {3, 4, 5};
  ASSERT_TRUE(WriteTrackFile(F("in.trk"), h, {t}));
  WriteText("id.mat", MatrixRows(Identity4()));
  for (const Case& c : cases)
  {
    const std::string src = WriteVolume("src", {{10, 12, 14}, {2, 2, 2}, c.srcQfac, 0, {0, 0, 0}});
    const std::string ref = WriteVolume("ref", {{30, 12, 14}, {1.5f, 2, 2}, c.refQfac, 0, {0, 0, 0}});
    for (const char* kind : {"fsl", "tkreg", "lta"})
    {
      // The same registration in each convention: the identity between FSL coordinates.
      const M4 MS = VoxelToWorld(src), MR = VoxelToWorld(ref);
      const int nS[3] = {10, 12, 14}, nR[3] = {30, 12, 14};
      const float sS[3] = {2, 2, 2}, sR[3] = {1.5f, 2, 2};
      const M4 DS = FslScaling(nS, sS, MS), DR = FslScaling(nR, sR, MR);
      // Solves each conversion formula for the matrix that must come out as the FSL identity, so
      // the three kinds share one expected x. The tkregister matrix has an extra inverse because
      // it runs from the reference to the source.
      M4 reg = Identity4();
      if (std::string(kind) == "tkreg")
        reg = Inverse(TkReg(nR, sR) * Inverse(DR) * DS * Inverse(TkReg(nS, sS)));
      else if (std::string(kind) == "lta")
        reg = MR * Inverse(DR) * DS * Inverse(MS);
      WriteText("reg.txt", std::string(std::string(kind) == "lta" ? "type = 1\n" : "") + MatrixRows(reg));
      const auto result = Warp({"-src", src, "-ref", ref, "-reg", F("reg.txt"), "-reg_type", kind});
      ASSERT_EQ(result.size(), 1u);
      EXPECT_NEAR(result[0].points[0], c.expectedX, 1e-4) << kind << " " << c.srcQfac << " " << c.refQfac;
      EXPECT_NEAR(result[0].points[1], 4, 1e-4) << kind;
      EXPECT_NEAR(result[0].points[2], 5, 1e-4) << kind;
    }
  }
}

TEST_F(StrandWarpTest, TkRegisterConversionEqualsItsClosedForm)
{
  const int nS[3] = {20, 24, 16}, nR[3] = {40, 36, 30};
  const float sS[3] = {2, 2, 2.5f}, sR[3] = {1, 1.25f, 1.5f};
  // The sign flips the source's z axis and with it the determinant, so the source is mirrored in
  // the first pass and not in the second. The reference has a positive determinant in both.
  for (const float sign : {1.f, -1.f})
  {
    M4 MS = Identity4(), MR = Affine(0.1, 0.3, 1, -20, 10, 5);
    for (int k = 0; k < 3; ++k)
    {
      MS.m[k][k] = sS[k] * (k == 2 ? sign : 1);
      MR.m[k][k] *= sR[k];
    }
    const M4 R = Affine(0.05, -0.2, 1.02, 3, -4, 6);
    float r[4][4], ms[4][4], mr[4][4], out[4][4];
    ToFloat(R, r);
    ToFloat(MS, ms);
    ToFloat(MR, mr);
    tkreg2fsl(out, r, nS, sS, ms, nR, sR, mr);
    // Read from the right: source FSL coordinates to voxels, to source tkregister coordinates,
    // through the inverted registration to those of the reference, to its voxels, and to its FSL
    // coordinates.
    const M4 expected = FslScaling(nR, sR, MR) * Inverse(TkReg(nR, sR)) * Inverse(R) * TkReg(nS, sS) *
                        Inverse(FslScaling(nS, sS, MS));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(out[i][j], expected.m[i][j], 1e-4 * (1 + std::fabs(expected.m[i][j]))) << i << "," << j;
    // In place gives the same.
    tkreg2fsl(r, r, nS, sS, ms, nR, sR, mr);
    // Bit for bit equal, so the conversion must finish reading its input before it writes the
    // result. From here on r holds the converted matrix and not the registration.
    EXPECT_EQ(std::memcmp(r, out, sizeof(out)), 0);

    // LTA: RAS to RAS, and voxel to voxel through both volumes' matrices.
    const M4 Lras = Affine(0.02, 0.1, 0.98, 1, 2, 3);
    // The same mapping between voxel indices: source voxel to world, registration, world to
    // reference voxel. Both LTA types must therefore lead to one FSL matrix.
    const M4 Lvox = Inverse(MR) * Lras * MS;
    for (const auto& lta : {std::make_pair(Lras, 1), std::make_pair(Lvox, 0)})
    {
      float l[4][4];
      ToFloat(lta.first, l);
      lta2fsl(out, l, lta.second, nS, sS, ms, nR, sR, mr);
      const M4 fsl = FslScaling(nR, sR, MR) * Inverse(MR) * Lras * MS * Inverse(FslScaling(nS, sS, MS));
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          EXPECT_NEAR(out[i][j], fsl.m[i][j], 1e-4 * (1 + std::fabs(fsl.m[i][j])))
              << "type " << lta.second << " " << i << "," << j;
    }
  }
}

// The same registration as an FSL matrix, an LTA of RAS to RAS and an LTA of voxel to voxel (each with
// a plain and a commented type line) carries every track to the same points, whichever volumes FSL
// mirrors.
class StrandWarpConsistencyTest : public StrandWarpTest,
                                  public ::testing::WithParamInterface<std::pair<float, float>>
{
};

// The parameter holds the qfac of the source and then of the reference.
TEST_P(StrandWarpConsistencyTest, FslAndBothLtaTypesAgree)
{
  const Geometry sg = {{20, 24, 16}, {2, 2, 2.5f}, GetParam().first, 0.15f, {-20, -24, -18}};
  const Geometry rg = {{40, 36, 30}, {1, 1.25f, 1.5f}, GetParam().second, -0.3f, {15, -20, -22}};
  const std::string src = WriteVolume("src", sg), ref = WriteVolume("ref", rg);
  const M4 MS = VoxelToWorld(src), MR = VoxelToWorld(ref);
  const M4 DS = FslScaling(sg.n, sg.s, MS), DR = FslScaling(rg.n, rg.s, MR);

  const M4 fsl = Affine(0.1, -0.05, 1.05, 3, -2, 5);
  WriteText("reg.mat", MatrixRows(fsl));
  // Rewrites the FSL matrix in the two LTA conventions. The voxel form undoes the FSL scaling on
  // both sides, and the RAS form wraps that in the two voxel-to-world matrices.
  const M4 ras = MR * Inverse(DR) * fsl * DS * Inverse(MS), vox = Inverse(DR) * fsl * DS;
  WriteText("ras.lta", LtaText(ras, 1));
  WriteText("vox.lta", LtaText(vox, 0));
  WriteText("ras_commented.lta", LtaText(ras, 1, true));
  WriteText("vox_commented.lta", LtaText(vox, 0, true));

  const TRACK_HEADER h = MakeTrackHeader(20, 24, 16, 2, 2, 2.5f, 1, 1);
  ASSERT_TRUE(WriteTrackFile(F("in.trk"), h, MakeSyntheticTracks(h, 20, 5, 40, 3)));
  const std::vector<std::string> common = {"-src", src, "-ref", ref};
  auto with = [&](std::vector<std::string> extra)
  {
    std::vector<std::string> args = common;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // No type switch is given, so this run uses the FSL default and serves as the yardstick for the
  // LTA runs.
  const auto viaFsl = Warp(with({"-reg", F("reg.mat")}));
  ASSERT_EQ(viaFsl.size(), 20u);
  for (const char* lta : {"ras.lta", "vox.lta", "ras_commented.lta", "vox_commented.lta"})
  {
    const auto viaLta = Warp(with({"-reg", F(lta), "-reg_type", "lta"}));
    ASSERT_EQ(viaLta.size(), 20u) << lta;
    double worst = 0;
    for (size_t k = 0; k < viaFsl.size(); ++k)
    {
      ASSERT_EQ(viaLta[k].points.size(), viaFsl[k].points.size()) << lta;
      for (size_t i = 0; i < viaFsl[k].points.size(); ++i)
        worst = std::max(worst, double(std::fabs(viaLta[k].points[i] - viaFsl[k].points[i])));
      EXPECT_EQ(viaLta[k].scalars, viaFsl[k].scalars) << lta;
    }
    EXPECT_LT(worst, 1e-4) << lta << ": largest difference in mm";
  }
}

// Covers the four combinations of mirrored and unmirrored source and reference.
INSTANTIATE_TEST_SUITE_P(Mirroring, StrandWarpConsistencyTest,
                         ::testing::Values(std::make_pair(1.f, 1.f), std::make_pair(1.f, -1.f),
                                           std::make_pair(-1.f, 1.f), std::make_pair(-1.f, -1.f)));

TEST_F(StrandWarpTest, RasOutputThenInversion)
{
  const std::string src = WriteVolume("src", kNoFlip);
  const Geometry rg = {{30, 20, 10}, {1, 1.5f, 3}, -1, 0.2f, {10, -5, 3}};
  const std::string ref = WriteVolume("ref", rg);
  const TRACK_HEADER h = MakeTrackHeader(10, 12, 14, 2, 2, 2);
  FixtureTrack t;
  t.points = {1, 2, 3, 7, 8, 9};
  ASSERT_TRUE(WriteTrackFile(F("in.trk"), h, {t}));
  const M4 F0 = Affine(0, 0.1, 1, 2, 3, 4);
  WriteText("reg.mat", MatrixRows(F0));
  M4 unscale = Identity4();
  for (int k = 0; k < 3; ++k)
    unscale.m[k][k] = 1.0 / rg.s[k];
  // Millimetres in the source go through the registration to millimetres in the reference, then to
  // voxel indices, then to world. Neither volume is mirrored, so no mirror term is needed.
  const M4 world = VoxelToWorld(ref) * unscale * F0;

  for (const bool invert : {false, true})
  {
    std::vector<std::string> args = {"-src", src, "-ref", ref, "-reg", F("reg.mat"), "--ras"};
    if (invert)
      args.push_back("-invert_reg");
    TRACK_HEADER out;
    const auto result = Warp(args, &out);
    ASSERT_EQ(result.size(), 1u);
    // The inversion applies to the whole chain, including the step into world coordinates, and not
    // to the registration matrix alone.
    const M4 m = invert ? Inverse(world) : world;
    for (int p = 0; p < 2; ++p)
      for (int i = 0; i < 3; ++i)
      {
        const double e = m.m[i][0] * t.points[3 * p] + m.m[i][1] * t.points[3 * p + 1] +
                         m.m[i][2] * t.points[3 * p + 2] + m.m[i][3];
        EXPECT_NEAR(result[0].points[3 * p + i], e, 1e-3)
            << "invert " << invert << " point " << p << " axis " << i;
      }
    EXPECT_STREQ(out.voxel_order, "LPS");
    EXPECT_STREQ(out.original_voxel_order, "LPS");
  }
}

// World output carries the plain run's points, mirrors included, from the reference's millimetres into its
// world millimetres; the header stays the one the world output writes.
TEST_F(StrandWarpTest, RasOutputIsThePlainOutputInWorldMillimetres)
{
  struct Case
  {
    const char* what;
    Geometry source, reference;
  } cases[] = {
      {"RAS template",
       {{10, 12, 14}, {2, 2, 2}, 1, 0, {0, 0, 0}},
       {{91, 109, 91}, {2, 2, 2}, 1, 0, {-90, -126, -72}}},
      {"negative determinant",
       {{10, 12, 14}, {2, 2, 2}, 1, 0, {0, 0, 0}},
       {{91, 109, 91}, {2, 2, 2}, -1, 0, {-90, -126, 72}}},
      {"oblique, source not mirrored",
       {{10, 12, 14}, {2, 2, 2}, -1, 0, {0, 0, 0}},
       {{60, 50, 40}, {1.5f, 2, 2.5f}, 1, 0.3f, {-40, -50, -45}}},
  };
  const TRACK_HEADER h = MakeTrackHeader(10, 12, 14, 2, 2, 2);
  ASSERT_TRUE(WriteTrackFile(F("in.trk"), h, MakeSyntheticTracks(h, 5, 3, 9)));
  WriteText("reg.mat", MatrixRows(Affine(0.05, 0.1, 1.02, 30, 40, 20)));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string src = WriteVolume("src", c.source), ref = WriteVolume("ref", c.reference);
    const M4 MR = VoxelToWorld(ref);
    M4 unscale = Identity4();
    for (int k = 0; k < 3; ++k)
      unscale.m[k][k] = 1.0 / c.reference.s[k];
    // Turns reference millimetres into voxel indices and those into world. In the first case the
    // sizes cancel and the offset is left, so the point (90, 126, 72) lands on the world origin.
    const M4 world = MR * unscale;

    const std::vector<std::string> args = {"-src", src, "-ref", ref, "-reg", F("reg.mat")};
    // Held in memory before the second run, which writes to the same out.trk.
    const auto plain = Warp(args);
    std::vector<std::string> rasArgs = args;
    rasArgs.push_back("-ras");
    TRACK_HEADER out;
    const auto ras = Warp(rasArgs, &out);
    ASSERT_EQ(plain.size(), 5u);
    ASSERT_EQ(ras.size(), plain.size());
    for (size_t t = 0; t < plain.size(); ++t)
    {
      ASSERT_EQ(ras[t].points.size(), plain[t].points.size());
      for (int k = 0; k < plain[t].PointCount(); ++k)
      {
        const float* p = &plain[t].points[size_t(3 * k)];
        for (int i = 0; i < 3; ++i)
        {
          const double e = world.m[i][0] * p[0] + world.m[i][1] * p[1] + world.m[i][2] * p[2] + world.m[i][3];
          EXPECT_NEAR(ras[t].points[size_t(3 * k + i)], e, 1e-3)
              << "track " << t << " point " << k << " axis " << i;
        }
      }
    }
    EXPECT_STREQ(out.voxel_order, "LPS");
    EXPECT_STREQ(out.original_voxel_order, "LPS");
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(out.voxel_to_ras[i][j], MR.m[i][j], 1e-5 * (1 + std::fabs(MR.m[i][j]))) << i << "," << j;
  }
}

TEST_F(StrandWarpTest, AnalyzeImageNameIsReadFromItsHeader)
{
  const std::string pair = WriteVolume("pair", kNoFlip, VolumeForm::HdrImg);
  // Swaps the four-character extension for .img, so the tool is handed the image name and has to
  // find the header beside it.
  const std::string img = pair.substr(0, pair.size() - 4) + ".img";
  ASSERT_TRUE(
      WriteTrackFile(F("in.trk"), MakeTrackHeader(10, 12, 14, 2, 2, 2), {FixtureTrack{{1, 2, 3}, {}, {}}}));
  WriteText("id.mat", MatrixRows(Identity4()));
  const auto result = Warp({"-src", img, "-ref", img, "-reg", F("id.mat")});
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].points, (std::vector<float>{1, 2, 3}));
}

TEST_F(StrandWarpTest, ReportsProgressAndTheTrackCount)
{
  const std::string vol = WriteVolume("vol", kNoFlip);
  WriteText("id.mat", MatrixRows(Identity4()));
  const std::vector<std::string> args = {F("in.trk"), F("out.trk"), "-src", vol,
                                         "-ref",      vol,          "-reg", F("id.mat")};
  const TRACK_HEADER h = MakeTrackHeader(10, 12, 14, 2, 2, 2);
  ASSERT_TRUE(WriteTrackFile(F("in.trk"), h, {}));
  RunResult r = RunTool(args);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "\nTransforming track data... \bDone.\nNumber of tracks: 0\n");

  ASSERT_TRUE(
      WriteTrackFile(F("in.trk"), h, std::vector<FixtureTrack>(1001, FixtureTrack{{1, 1, 1}, {}, {}})));
  r = RunTool(args);
  // The spinner is redrawn for each track except every 1000th, and its character changes once per
  // thousand: 999 backslashes, nothing for track 1000, then a bar for track 1001. Each one is
  // preceded by a backspace that wipes the last, as is the closing Done.
  std::string expected = "\nTransforming track data... ";
  for (int c = 1; c <= 1001; ++c)
    if (c % 1000 != 0)
      expected += std::string("\b") + "\\|/"[(c / 1000) % 3];
  EXPECT_EQ(r.out, expected + "\bDone.\nNumber of tracks: 1001\n");
}

TEST_F(StrandWarpTest, DamagedRecordFailsAndKeepsTheTracksBeforeIt)
{
  const std::string vol = WriteVolume("vol", kNoFlip);
  WriteText("id.mat", MatrixRows(Identity4()));
  const TRACK_HEADER h = MakeTrackHeader(10, 12, 14, 2, 2, 2, 0, 1);
  const std::vector<FixtureTrack> tracks = MakeSyntheticTracks(h, 4, 3, 9);
  const std::string good = TrackFileBytes(h, tracks);
  // Four whole tracks are followed by a broken record: 9 bytes, which is the 4-byte point count
  // and 5 bytes of coordinates; 3 of the 4 count bytes; or a count of -1. The explicit lengths
  // keep the zero bytes, which would otherwise end the string.
  struct Case
  {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"short body", good + TrackRecordBytes(tracks[0], 0, 1).substr(0, 9)},
      {"partial count", good + std::string("\x02\x00\x00", 3)},
      {"negative count", good + std::string("\xff\xff\xff\xff", 4)},
  };
  for (const Case& c : cases)
  {
    ASSERT_TRUE(WriteWholeFile(F("in.trk"), c.bytes));
    const RunResult r = RunTool({F("in.trk"), F("out.trk"), "-src", vol, "-ref", vol, "-reg", F("id.mat")});
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_EQ(r.err, "\nCan not read track data from " + F("in.trk") + "\n") << c.what;
    // After a failure the output must still be a readable track file whose header counts the four
    // tracks written before the damage.
    TRACK_HEADER out;
    std::vector<FixtureTrack> result;
    ASSERT_TRUE(ReadTrackFile(F("out.trk"), &out, &result)) << c.what;
    EXPECT_EQ(result.size(), 4u) << c.what;
    EXPECT_EQ(out.number_of_tracks, 4) << c.what;
  }
}

// The track header has ten name slots for scalars and ten for properties, so 11 is one too many
// and -2 is no count at all. Such a file is refused on opening, with the same message as one that
// cannot be opened, before the progress text starts.
TEST_F(StrandWarpTest, CountsOutsideTheNameTableAreRefused)
{
  const std::string vol = WriteVolume("vol", kNoFlip);
  WriteText("id.mat", MatrixRows(Identity4()));
  for (const size_t offset : {TrackHeaderOffset::NumberOfScalars, TrackHeaderOffset::NumberOfProperties})
    for (const int16_t count : {int16_t(-2), int16_t(11)})
    {
      std::string bytes = TrackFileBytes(MakeTrackHeader(10, 12, 14, 2, 2, 2), {});
      PokeInt16(bytes, offset, count);
      ASSERT_TRUE(WriteWholeFile(F("in.trk"), bytes));
      const RunResult r = RunTool({F("in.trk"), F("out.trk"), "-src", vol, "-ref", vol, "-reg", F("id.mat")});
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, "Can not open file " + F("in.trk") + "\n");
    }
}

TEST_F(StrandWarpTest, FailedWriteIsReported)
{
  // On Linux this device opens for writing but fails each write as if the disk were full. It gets
  // past the check for creating the output and reaches the error handling for writes; systems
  // without it skip the test.
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  const std::string vol = WriteVolume("vol", kNoFlip);
  WriteText("id.mat", MatrixRows(Identity4()));
  const TRACK_HEADER h = MakeTrackHeader(10, 12, 14, 2, 2, 2);
  ASSERT_TRUE(WriteTrackFile(F("in.trk"), h, MakeSyntheticTracks(h, 3, 3, 9)));
  const RunResult r = RunTool({F("in.trk"), "/dev/full", "-src", vol, "-ref", vol, "-reg", F("id.mat")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "\nCan not write file /dev/full\n");
}

TEST_F(StrandWarpTest, PrintMatWritesRowsAndFailsTheStreamWithoutLabel)
{
  const float m[4][4] = {{1, 2, 3, 4}, {0.5f, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  std::ostringstream out;
  print_mat(m, "F", out);
  EXPECT_EQ(out.str(), "F: \n1  2  3  4  \n0.5  0  0  0  \n0  0  1  0  \n0  0  0  1  \n\n");
  std::ostringstream none;
  // A null label must leave the stream failed and nothing written. A failed stream ignores further
  // output until it is cleared, so the matrix rows are dropped as well.
  print_mat(m, nullptr, none);
  EXPECT_TRUE(none.fail());
  EXPECT_EQ(none.str(), "");
}

TEST_F(StrandWarpTest, HelperMatrices)
{
  // The odd count 31 shows that halving is not done in integers: 31 * 3 / 2 is 46.5.
  const int n[3] = {10, 20, 31};
  const float s[3] = {2, 1.5f, 3};
  float t[4][4];
  get_tkreg(t, n, s);
  const M4 expected = TkReg(n, s);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_FLOAT_EQ(t[i][j], float(expected.m[i][j]));
  float l[4][4], out[4][4];
  ToFloat(Affine(0.1, 0.2, 1, 1, 2, 3), l);
  const float sR[3] = {1, 2, 4};
  // The tkregister matrix passed for both volumes has a negative determinant, -(2 * 1.5 * 3) = -9,
  // so the expected values contain no mirroring. What is left is the voxel matrix with each row
  // multiplied by the reference voxel size and the first three columns divided by the source voxel
  // size.
  lta2fsl_test(out, l, 0, n, s, t, n, sR, t);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(out[i][j], sR[i] * l[i][j] / (j < 3 ? s[j] : 1), 1e-6);
  float copy[4][4];
  copy_matrix(copy, l);
  EXPECT_EQ(std::memcmp(copy, l, sizeof(l)), 0);
}

} // namespace
