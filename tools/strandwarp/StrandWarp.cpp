#include "StrandWarp.h"

#include "CoordinateMapper.h"
#include "FileIdentity.h"
#include "ImageOrientation.h"
#include "MyCmdParser.h"
#include "MyMath.h"
#include "MyUtils.h"
#include "NiftiIO.h"
#include "TrackIO.h"
#include "TrackPass.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace
{

// ---- The tool's interface: help text, switch table and messages.
const char* const kHelpLines[] = {
    "",
    "strandwarp 0.3",
    "",
    "Usage: strandwarp INPUT_TRACK_FILE OUTPUT_TRACK_FILE [OPTION]...",
    "",
    "  -src, --source_volume <filename> ",
    "           source volume file that the original tracks are based on, usually ",
    "           dwi or b0 volume. must be in nifti format.",
    "  -ref, --reference_volume <filename> ",
    "           reference volume file that the tracks are registered to.",
    "           must be in nifti format.",
    "  -reg, --registration_matrix_file <filename>",
    "           registration matrix file from source to reference volume.",
    "  -invert_reg, --invert_registration_matrix",
    "           invert the registration matrix. for convenience of inverse ",
    "           transformation. ",
    "  -reg_type, --registration_type <type>",
    "           type of the registration matrix. valid inputs are 'fsl', ",
    "           'tkregister' or 'lta'. default is 'fsl'.",
    "  -h, --help",
    "           display this help",
    "",
    "Example: ",
    "  strandwarp tracks.trk tracks_new.trk -src dti_b0.nii -ref brain.nii -reg reg.mtx",
    "",
};

struct Switch
{
  const char* shortName;
  const char* longName;
  int values;
};
// In the order handed to the parser.
const Switch kSwitches[7] = {
    {"-src", "--source_volume", 1},
    {"-h", "--help", 0},
    {"-ref", "--reference_volume", 1},
    {"-reg", "--registration_matrix_file", 1},
    {"-ras", "--ras", 0}, // not in the help text
    {"-reg_type", "--registration_type", 1},
    {"-invert_reg", "--invert_registration_matrix", 0},
};
enum SwitchIndex
{
  kSource,
  kHelp,
  kReference,
  kRegistration,
  kRas,
  kRegistrationType,
  kInvert
};

const char* const kMsgHint = "Type 'strandwarp --help' for more information.\n";
const char* const kMsgUnrecognized = "\nUnrecognized switch '";
const char* const kMsgMissArguments = "\nMiss argument(s).";
const char* const kMsgNoSource = "\nPlease specify a source volume.";
const char* const kMsgNoReference = "\nPlease specify a reference volume.";
const char* const kMsgNoRegistration = "\nPlease specify a registration matrix file.";
const char* const kMsgCannotReadVolume = "Can not read file ";
const char* const kMsgCannotOpenReg = "Can not open reg file ";
const char* const kMsgIncompleteReg = "Can not read four matrix rows from reg file ";
const char* const kMsgCannotOpen = "Can not open file ";
const char* const kMsgCannotCreate = "Can not create file ";
const char* const kMsgSameFile = "Output file is the same as input file ";
const char* const kMsgCannotReadTrack = "\nCan not read track data from ";
const char* const kMsgCannotWrite = "\nCan not write file ";
const char* const kMsgStarting = "\nTransforming track data... ";

const int kLineBuffer = 1000;

// ---- 4x4 helpers, in float as the matrices are stored, or in double where a chain is long.
typedef float Mat4[4][4];
typedef double Mat4d[4][4];

template <typename T> void Identity(T m[4][4])
{
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      m[i][j] = i == j ? T(1) : T(0);
}

template <typename T, typename S> void Convert(T out[4][4], const S in[4][4])
{
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      out[i][j] = T(in[i][j]);
}

// out = a * b; out may be a or b.
template <typename T> void Multiply(T out[4][4], const T a[4][4], const T b[4][4])
{
  T r[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
    {
      double sum = 0;
      for (int k = 0; k < 4; ++k)
        sum += double(a[i][k]) * b[k][j];
      r[i][j] = T(sum);
    }
  std::memcpy(out, r, sizeof(r));
}

template <typename T> void Pinv(T out[4][4], const T in[4][4])
{
  CMyMath::PseudoInverse4x4(out, in);
}

// Product of a chain of matrices, left to right.
template <typename T> void Chain(T out[4][4], std::initializer_list<const T (*)[4]> factors)
{
  T r[4][4];
  Identity(r);
  for (const T(*f)[4] : factors)
    Multiply(r, r, f);
  std::memcpy(out, r, sizeof(r));
}

// FSL's scaled voxel coordinates: voxel sizes, with x mirrored for a volume of positive determinant.
template <typename T> void FslScaling(T out[4][4], const int* n, const float* s, const float M[4][4])
{
  Identity(out);
  out[0][0] = s[0];
  out[1][1] = s[1];
  out[2][2] = s[2];
  if (CMyMath::MatrixDeterminant4x4(M) > 0)
  {
    out[0][0] = -s[0];
    out[0][3] = T(n[0] - 1) * s[0];
  }
}

// tkregister's voxel-to-RAS matrix; the half dimensions are formed in double.
template <typename T> void TkRegMatrix(T out[4][4], const int* n, const float* s)
{
  const T halfX = T(n[0] * 0.5);
  const T halfY = T(n[1] * 0.5);
  const T halfZ = T(n[2] * 0.5);
  const T t[4][4] = {
      {-s[0], 0, 0, s[0] * halfX}, {0, 0, s[2], -s[2] * halfZ}, {0, -s[1], 0, s[1] * halfY}, {0, 0, 0, 1}};
  std::memcpy(out, t, sizeof(t));
}

// The FSL matrix of a tkregister matrix: pinv(DS * pinv(TS) * R * TR * pinv(DR)).
template <typename T>
void TkRegToFsl(T out[4][4], const T R[4][4], const int* nS, const float* sS, const float MS[4][4],
                const int* nR, const float* sR, const float MR[4][4])
{
  T DS[4][4], DR[4][4], TS[4][4], TR[4][4], TSinv[4][4], DRinv[4][4], P[4][4];
  FslScaling(DS, nS, sS, MS);
  FslScaling(DR, nR, sR, MR);
  TkRegMatrix(TS, nS, sS);
  TkRegMatrix(TR, nR, sR);
  Pinv(TSinv, TS);
  Pinv(DRinv, DR);
  Chain<T>(P, {DS, TSinv, R, TR, DRinv});
  Pinv(out, P);
}

bool BeginsRow(const char* token)
{
  return (token[0] >= '0' && token[0] <= '9') || token[0] == '-';
}

// An LTA type line, "type = 0" or as written by the registration tools with a comment,
// "type      = 0 # LINEAR_VOX_TO_VOX": the integer after "=" on a line whose first word is "type".
// False for any other line, and for a type line without an integer before the comment.
bool ReadTypeLine(const char* line, int* type)
{
  while (*line == ' ' || *line == '\t')
    ++line;
  if (std::strncmp(line, "type", 4) != 0)
    return false;
  line += 4;
  while (*line == ' ' || *line == '\t')
    ++line;
  if (*line != '=')
    return false;
  ++line;
  const std::string value(line, std::strcspn(line, "#\r\n"));
  int parsed = 0;
  char rest = 0;
  // Exactly one integer between "=" and the comment.
  if (std::sscanf(value.c_str(), "%d %c", &parsed, &rest) != 1)
    return false;
  *type = parsed;
  return true;
}

// Carries n points (stride floats apart) into the reference space: x mirrored in the source extent
// (srcFlip), the voxel-order mapping, F, x mirrored in the reference extent (refFlip). Constants
// are held in locals so that the loop never reloads them.
void TransformPoints(float* p, int n, int stride, const CoordinateMapper& mapper, const float F[4][4],
                     bool srcFlip, float srcExtent, bool refFlip, float refExtent)
{
  const float f00 = F[0][0], f01 = F[0][1], f02 = F[0][2], f03 = F[0][3];
  const float f10 = F[1][0], f11 = F[1][1], f12 = F[1][2], f13 = F[1][3];
  const float f20 = F[2][0], f21 = F[2][1], f22 = F[2][2], f23 = F[2][3];
  for (int k = 0; k < n; ++k, p += stride)
  {
    float q[3] = {p[0], p[1], p[2]};
    if (srcFlip)
      q[0] = srcExtent - q[0];
    mapper.MapCoordinate(q, q);
    float x = f00 * q[0] + f01 * q[1] + f02 * q[2] + f03;
    const float y = f10 * q[0] + f11 * q[1] + f12 * q[2] + f13;
    const float z = f20 * q[0] + f21 * q[1] + f22 * q[2] + f23;
    if (refFlip)
      x = refExtent - x;
    p[0] = x;
    p[1] = y;
    p[2] = z;
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------
void get_tkreg(float out[4][4], const int* n, const float* s)
{
  TkRegMatrix(out, n, s);
}

void copy_matrix(float dst[4][4], const float src[4][4])
{
  std::memmove(dst, src, sizeof(Mat4));
}

void tkreg2fsl(float out[4][4], const float R[4][4], const int* nS, const float* sS, const float MS[4][4],
               const int* nR, const float* sR, const float MR[4][4])
{
  TkRegToFsl<float>(out, R, nS, sS, MS, nR, sR, MR);
}

void lta2fsl(float out[4][4], const float L[4][4], int type, const int* nS, const float* sS,
             const float MS[4][4], const int* nR, const float* sR, const float MR[4][4])
{
  // The chain holds five pseudo-inverses; in float it would drift by a micrometre or more.
  Mat4d Ld, MSd, MRd, Lras, MSinv, Linv, TS, TR, TRinv, R, F;
  Convert(Ld, L);
  Convert(MSd, MS);
  Convert(MRd, MR);
  Pinv(MSinv, MSd);
  if (type == 0)
  {
    // Voxel to voxel: source voxels come from source RAS through MS^-1, reference voxels go to
    // reference RAS through MR.
    Chain<double>(Lras, {MRd, Ld, MSinv});
  }
  else
    std::memcpy(Lras, Ld, sizeof(Lras));
  TkRegMatrix(TS, nS, sS);
  TkRegMatrix(TR, nR, sR);
  Pinv(TRinv, TR);
  Pinv(Linv, Lras);
  Chain<double>(R, {TS, MSinv, Linv, MRd, TRinv});
  TkRegToFsl<double>(F, R, nS, sS, MS, nR, sR, MR);
  Convert(out, F);
}

void lta2fsl_test(float out[4][4], const float L[4][4], int type, const int* nS, const float* sS,
                  const float MS[4][4], const int* nR, const float* sR, const float MR[4][4])
{
  Mat4 A, B;
  Identity(A);
  Identity(B);
  for (int k = 0; k < 3; ++k)
  {
    A[k][k] = sR[k];
    B[k][k] = 1 / sS[k];
  }
  Chain<float>(out, {A, L, B});
}

void print_mat(const float m[4][4], const char* label, std::ostream& out)
{
  if (!label)
  {
    out.setstate(std::ios_base::badbit);
    return;
  }
  out << label << ": "
      << "\n";
  for (int i = 0; i < 4; ++i)
  {
    for (int j = 0; j < 4; ++j)
      out << m[i][j] << "  ";
    out << "\n";
  }
  out << "\n";
}

// ---------------------------------------------------------------------------------------------
void StrandWarp::ShowHelp(std::ostream& out)
{
  for (const char* line : kHelpLines)
    out << line << "\n";
}

StrandWarp::RegistrationKind StrandWarp::KindOf(const std::string& type)
{
  if (type == "tkregister" || type == "tkreg")
    return RegistrationTkRegister;
  if (type == "lta")
    return RegistrationLTA;
  return RegistrationFSL;
}

std::string StrandWarp::HeaderFileName(const std::string& volume)
{
  if (CMyUtils::getFileExtension(volume) == "img")
    return CMyUtils::getFileTitle(volume) + ".hdr";
  return volume;
}

int StrandWarp::ReadRegistrationFile(const char* path, float F[4][4], int* ltaType)
{
  FILE* file = std::fopen(path, "r");
  if (!file)
    return -1;
  std::vector<char> line(kLineBuffer);
  std::vector<char> tokens(4 * size_t(kLineBuffer));
  char* tok[4] = {&tokens[0], &tokens[kLineBuffer], &tokens[2 * kLineBuffer], &tokens[3 * kLineBuffer]};
  int rows = 0;
  bool typeLineRead = false;
  // A line longer than the buffer is taken as several pieces.
  while (std::fgets(line.data(), kLineBuffer, file))
  {
    if (rows >= 4)
      break;
    int type = 0;
    if (ltaType && !typeLineRead && ReadTypeLine(line.data(), &type))
    {
      // The type line decides, even over an integer taken from an earlier line.
      *ltaType = type;
      typeLineRead = true;
    }
    else if (std::sscanf(line.data(), "%999s%999s%999s%999s", tok[0], tok[1], tok[2], tok[3]) == 4)
    {
      // Rows that do not look numeric (a "mean = ..." line, "+1", ".5") do not count.
      if (BeginsRow(tok[0]) && BeginsRow(tok[1]) && BeginsRow(tok[2]) && BeginsRow(tok[3]))
      {
        for (int j = 0; j < 4; ++j)
          F[rows][j] = float(std::strtod(tok[j], nullptr));
        ++rows;
      }
    }
    else if (ltaType && *ltaType < 0)
    {
      // Files without a type line take it from the first short line ending in an integer, which
      // in an LTA file is the nxforms line.
      if (std::sscanf(line.data(), "%999s%999s%d", tok[0], tok[1], &type) == 3)
        *ltaType = type;
    }
  }
  std::fclose(file);
  return rows;
}

// ---------------------------------------------------------------------------------------------
int StrandWarp::ParseCommandLine(int argc, char** argv, Options& options, std::ostream& out,
                                 std::ostream& err)
{
  CMyCmdParser parser(argc, argv);
  if (argc < 2 || parser.HasSwitch(kSwitches[kHelp].shortName, kSwitches[kHelp].longName))
  {
    ShowHelp(out);
    return 0;
  }
  std::vector<std::string> plain;
  const Switch* s = kSwitches;
  const std::string unknown = parser.ExtractPureArguments(
      &plain, 7, s[0].shortName, s[0].longName, s[0].values, s[1].shortName, s[1].longName, s[1].values,
      s[2].shortName, s[2].longName, s[2].values, s[3].shortName, s[3].longName, s[3].values, s[4].shortName,
      s[4].longName, s[4].values, s[5].shortName, s[5].longName, s[5].values, s[6].shortName, s[6].longName,
      s[6].values);
  if (!unknown.empty())
  {
    err << kMsgUnrecognized << unknown << "'."
        << "\n";
    out << kMsgHint;
    return 0;
  }
  if (plain.size() < 2)
  {
    err << kMsgMissArguments << "\n";
    out << kMsgHint;
    return 0;
  }
  const struct
  {
    SwitchIndex index;
    const char* message;
    std::string* value;
  } required[] = {{kSource, kMsgNoSource, &options.sourceVolume},
                  {kReference, kMsgNoReference, &options.referenceVolume},
                  {kRegistration, kMsgNoRegistration, &options.registrationFile}};
  for (const auto& r : required)
  {
    const Switch& sw = kSwitches[r.index];
    if (parser.GetNumberOfArguments(sw.shortName, sw.longName) < 1)
    {
      err << r.message << "\n";
      return 0;
    }
    *r.value = parser.GetArgument(sw.shortName, sw.longName, 1, "");
  }
  options.input = plain[0];
  options.output = plain[1];
  const Switch& type = kSwitches[kRegistrationType];
  options.registrationType = parser.GetArgument(type.shortName, type.longName, 1, "");
  options.ras = parser.HasSwitch(kSwitches[kRas].shortName, kSwitches[kRas].longName);
  options.invert = parser.HasSwitch(kSwitches[kInvert].shortName, kSwitches[kInvert].longName);
  return kProceed;
}

int StrandWarp::Run(const Options& options, std::ostream& out, std::ostream& err)
{
  const std::string sourceHeader = HeaderFileName(options.sourceVolume);
  const std::string referenceHeader = HeaderFileName(options.referenceVolume);
  for (const std::string* input : {&options.input, &options.registrationFile, &options.sourceVolume,
                                   &sourceHeader, &options.referenceVolume, &referenceHeader})
    if (IsSameFile(*input, options.output))
    {
      err << kMsgSameFile << *input << "\n";
      return 1;
    }

  // Volume geometry: dimensions, voxel sizes and voxel-to-world matrix of both volumes.
  int nS[3], nR[3];
  float sS[3], sR[3];
  Mat4 MS, MR;
  nifti_1_header header;
  if (!NiftiIO::ReadHeader(sourceHeader.c_str(), &header, MS, nS, sS))
  {
    err << kMsgCannotReadVolume << sourceHeader << "\n";
    return 1;
  }
  if (!NiftiIO::ReadHeader(referenceHeader.c_str(), &header, MR, nR, sR))
  {
    err << kMsgCannotReadVolume << referenceHeader << "\n";
    return 1;
  }
  // Every kind is converted into FSL coordinates, which mirror x in a volume of positive
  // determinant; the points are mirrored alike, whatever the kind.
  const bool srcFlip = CMyMath::MatrixDeterminant4x4(MS) > 0;
  const bool refFlip = CMyMath::MatrixDeterminant4x4(MR) > 0;

  // Registration matrix, brought into the FSL convention.
  Mat4 F;
  Identity(F);
  int ltaType = -1;
  const int rows = ReadRegistrationFile(options.registrationFile.c_str(), F, &ltaType);
  if (rows < 0)
  {
    err << kMsgCannotOpenReg << options.registrationFile << "."
        << "\n";
    return 1;
  }
  if (rows < 4)
  {
    err << kMsgIncompleteReg << options.registrationFile << "."
        << "\n";
    return 1;
  }
  switch (KindOf(options.registrationType))
  {
  case RegistrationTkRegister:
    tkreg2fsl(F, F, nS, sS, MS, nR, sR, MR);
    break;
  case RegistrationLTA:
    lta2fsl(F, F, ltaType, nS, sS, MS, nR, sR, MR);
    break;
  case RegistrationFSL:
    break;
  }
  const float srcExtentX = float(nS[0]) * sS[0];
  const float refExtentX = float(nR[0]) * sR[0];
  bool refFlipPoints = refFlip;
  if (options.ras)
  {
    // The reference's x mirror belongs to its voxel millimetres, so it comes before the step into
    // world millimetres; folded into F, it is also part of the matrix an inversion inverts.
    Mat4 unscale, mirror;
    Identity(unscale);
    Identity(mirror);
    for (int k = 0; k < 3; ++k)
      unscale[k][k] = 1 / sR[k];
    if (refFlip)
    {
      mirror[0][0] = -1;
      mirror[0][3] = refExtentX;
    }
    Chain<float>(F, {MR, unscale, mirror, F});
    refFlipPoints = false;
  }
  if (options.invert)
    Pinv(F, F);

  CTrackReader reader;
  TRACK_HEADER H;
  if (!reader.Open(options.input.c_str(), &H))
  {
    err << kMsgCannotOpen << options.input << "\n";
    return 1;
  }
  // Stored coordinates go back into the voxel order of the volume the tracks were computed on.
  CoordinateMapper mapper(false);
  mapper.SetInputVolumeInfo(H.dim, H.voxel_size);
  mapper.SetInputOrder(H.voxel_order);
  mapper.SetOutputOrder(H.original_voxel_order);

  for (int k = 0; k < 3; ++k)
  {
    H.dim[k] = int16_t(nR[k]);
    H.voxel_size[k] = sR[k];
  }
  if (options.ras)
  {
    std::memcpy(H.voxel_order, "LPS", 4);
    std::memcpy(H.original_voxel_order, "LPS", 4);
  }
  else
  {
    NiftiIO volume;
    int handedness = 1;
    // Without an orientation the input's is kept.
    if (volume.Open(options.referenceVolume.c_str(), nullptr, 0))
      volume.GetOrientationInfo(H.image_orientation_patient, &handedness);
    const std::string order = ImageOrientation::GetVoxelOrder(H.image_orientation_patient, handedness);
    for (size_t k = 0; k < 3 && k < order.size(); ++k)
    {
      H.voxel_order[k] = order[k];
      H.original_voxel_order[k] = order[k];
    }
  }
  std::memcpy(H.voxel_to_ras, MR, sizeof(Mat4));

  CTrackWriter writer;
  if (!writer.Initialize(options.output.c_str(), H))
  {
    err << kMsgCannotCreate << options.output << "\n";
    return 1;
  }
  out << kMsgStarting;
  out.flush();
  err.flush();

  const int stride = 3 + H.number_of_scalars;
  const int properties = H.number_of_properties;
  const TrackStep warp = [&](int n, float* body)
  {
    TransformPoints(body, n, stride, mapper, F, srcFlip, srcExtentX, refFlipPoints, refExtentX);
    return writer.WriteNextTrack(n, body) ? TrackStepResult::Written : TrackStepResult::CannotWrite;
  };
  return RunTrackPass(reader, writer, options.input, options.output, stride, properties,
                      {kMsgCannotReadTrack, kMsgCannotWrite, kMsgCannotReadTrack}, warp, out, err);
}

int StrandWarp::Main(int argc, char** argv, std::ostream& out, std::ostream& err)
{
  Options options;
  const int code = ParseCommandLine(argc, argv, options, out, err);
  if (code != kProceed)
    return code;
  return Run(options, out, err);
}
