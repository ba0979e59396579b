#include "StrandJoin.h"

#include "FileIdentity.h"
#include "TrackIO.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <ostream>

namespace
{

// ---- The tool's interface: usage line and messages (the stream each goes to is noted).
const char* const kUsage = "Usage: strandjoin INPUT_TRACK_FILE_1 INPUT_TRACK_FILE_2 ... OUTPUT_FILE "; // out
const char* const kMsgCannotOpenTrack = "Can not open track file "; // err
const char* const kMsgUnmatchedGrid = "Input tracks have unmatched dimension and/or voxel_size from "; // err
const char* const kMsgCannotWrite = "Can not write track file ";                                       // err
const char* const kMsgCannotRead = "Can not read track data from ";                                    // err
const char* const kMsgNoRoomForDataSetID =
    "Input tracks have too many properties to add DataSetID from ";              // err
const char* const kMsgSameFile = "Output file is the same as input track file "; // err

const char kDataSetIDName[] = "DataSetID";
const float kVoxelSizeTolerance = 1e-05f;
const float kMatrixTolerance = 1e-04f;
const int kNameSlot = 20;

// Copies one name slot: the name with its terminating NUL, never more than the slot.
void CopyName(char* dst, const char* src)
{
  for (int i = 0; i < kNameSlot; ++i)
  {
    dst[i] = src[i];
    if (src[i] == 0)
      break;
  }
}

bool SameGrid(const int* refDim, const float* refVoxel, const TRACK_HEADER& h)
{
  for (int k = 0; k < 3; ++k)
  {
    if (int(h.dim[k]) != refDim[k])
      return false;
    if (std::fabs(h.voxel_size[k] - refVoxel[k]) > kVoxelSizeTolerance)
      return false;
  }
  return true;
}

bool IsZeroMatrix(const float m[4][4])
{
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != 0)
        return false;
  return true;
}

// Voxel orders name axes in letters of either case, as readers take them.
bool SameVoxelOrder(const char* a, const char* b)
{
  for (int k = 0; k < 3; ++k)
    if (std::toupper(static_cast<unsigned char>(a[k])) != std::toupper(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

// Points are stored in millimetres along the axes of voxel_order and reach the scanner through
// voxel_to_ras, so tracks of one grid but another order or another matrix would land mirrored or
// shifted under the merged header. An all-zero matrix records none and so matches any.
bool SameOrientation(const TRACK_HEADER& reference, const TRACK_HEADER& h)
{
  if (!SameVoxelOrder(reference.voxel_order, h.voxel_order))
    return false;
  if (IsZeroMatrix(reference.voxel_to_ras) || IsZeroMatrix(h.voxel_to_ras))
    return true;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
    {
      const float a = reference.voxel_to_ras[i][j], b = h.voxel_to_ras[i][j];
      // Relative, so that float rounding of large translations still matches.
      if (std::fabs(a - b) > kMatrixTolerance * std::max({1.f, std::fabs(a), std::fabs(b)}))
        return false;
    }
  return true;
}

} // namespace

int StrandJoin::ParseCommandLine(int argc, char** argv, Options& options, std::ostream& out,
                                 std::ostream& err)
{
  if (argc < 4)
  {
    out << kUsage << "\n";
    return 1;
  }
  options.inputs.assign(argv + 1, argv + argc - 1);
  options.output = argv[argc - 1];
  return kProceed;
}

int StrandJoin::BuildMergedHeader(const Options& options, TRACK_HEADER& merged, std::ostream& out,
                                  std::ostream& err)
{
  const std::string& first = options.inputs[0];
  int refDim[3];
  float refVoxel[3];
  {
    CTrackReader reader;
    if (!reader.Open(first.c_str(), refDim, refVoxel))
    {
      err << kMsgCannotOpenTrack << first << "\n";
      return 1;
    }
  }
  merged = TRACK_HEADER();
  if (!CTrackReader::GetHeader(first.c_str(), &merged))
  {
    err << kMsgCannotOpenTrack << first << "\n";
    return 1;
  }
  // The input whose property count the merged header carries, for the message below.
  size_t propertySource = 0;

  for (size_t i = 1; i < options.inputs.size(); ++i)
  {
    const std::string& name = options.inputs[i];
    // An input that cannot be read keeps the default header and so fails the grid check
    // (unless the reference grid is itself all zero; the copying phase then reports it).
    TRACK_HEADER h;
    const bool read = CTrackReader::GetHeader(name.c_str(), &h);
    if (h.number_of_properties > merged.number_of_properties)
    {
      merged.number_of_properties = h.number_of_properties;
      for (int k = 0; k < h.number_of_properties; ++k)
        CopyName(merged.property_names[k], h.property_names[k]);
      propertySource = i;
    }
    if (h.number_of_scalars > merged.number_of_scalars)
    {
      merged.number_of_scalars = h.number_of_scalars;
      for (int k = 0; k < h.number_of_scalars; ++k)
        CopyName(merged.scalar_names[k], h.scalar_names[k]);
    }
    // The merged header still holds the first input's orientation; the default header of an
    // unreadable input says nothing about its own.
    if (!SameGrid(refDim, refVoxel, h) || (read && !SameOrientation(merged, h)))
    {
      err << kMsgUnmatchedGrid << name << "\n";
      return 1;
    }
  }

  // Every name slot is taken: "DataSetID" would have to go past the name table.
  if (merged.number_of_properties >= CTrackIO::MAX_PROPERTIES)
  {
    err << kMsgNoRoomForDataSetID << options.inputs[propertySource] << "\n";
    return 1;
  }
  merged.number_of_tracks = 0;
  merged.number_of_properties += 1;
  std::memcpy(merged.property_names[merged.number_of_properties - 1], kDataSetIDName, sizeof(kDataSetIDName));
  return kProceed;
}

int StrandJoin::Run(const Options& options, std::ostream& out, std::ostream& err)
{
  for (const std::string& input : options.inputs)
    if (IsSameFile(input, options.output))
    {
      err << kMsgSameFile << input << "\n";
      return 1;
    }

  TRACK_HEADER merged;
  const int checked = BuildMergedHeader(options, merged, out, err);
  if (checked != kProceed)
    return checked;

  CTrackWriter writer;
  if (!writer.Initialize(options.output.c_str(), merged))
  {
    err << kMsgCannotWrite << options.output << "\n";
    return 1;
  }

  const int S = merged.number_of_scalars;
  const int P = merged.number_of_properties;
  // Buffers are kept from track to track and grow to the longest one: memory does not depend on
  // the number of tracks.
  std::vector<float> body, in;
  const char* failure = nullptr;
  const std::string* failureName = nullptr;
  const std::string* current = &options.inputs[0];
  try
  {
    for (size_t i = 0; i < options.inputs.size() && !failure; ++i)
    {
      const std::string& name = options.inputs[i];
      current = &name;
      CTrackReader reader;
      TRACK_HEADER h;
      // A file changed since the check could bring more values than the output holds.
      if (!reader.Open(name.c_str(), &h) || h.number_of_scalars > S || h.number_of_properties > P - 1)
      {
        failure = kMsgCannotOpenTrack;
        failureName = &name;
        break;
      }
      const int s = h.number_of_scalars;
      const int p = h.number_of_properties;
      const float id = float(i);
      for (;;)
      {
        int n = 0;
        if (!reader.GetNextPointCount(&n))
        {
          if (reader.GetLastError() != TRACKIO_CANNOT_READ)
          {
            failure = kMsgCannotRead;
            failureName = &name;
          }
          break;
        }
        const size_t outFloats = size_t(n) * (3 + S) + P;
        if (body.size() < outFloats)
          body.resize(outFloats);
        float* props = body.data() + size_t(n) * (3 + S);
        if (s == S)
        {
          // Points and scalars are already laid out as the output wants them.
          if (!reader.GetNextRawData(n, body.data()))
          {
            failure = kMsgCannotRead;
            failureName = &name;
            break;
          }
        }
        else
        {
          const size_t inFloats = size_t(n) * (3 + s) + p;
          if (in.size() < inFloats)
            in.resize(inFloats);
          if (!reader.GetNextRawData(n, in.data()))
          {
            failure = kMsgCannotRead;
            failureName = &name;
            break;
          }
          // Scalars of another count do not line up with the merged names: they become 0.
          const float* src = in.data();
          float* dst = body.data();
          for (int k = 0; k < n; ++k, src += 3 + s, dst += 3 + S)
          {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            std::fill(dst + 3, dst + 3 + S, 0.f);
          }
          std::copy(src, src + p, props);
        }
        std::fill(props + p, props + P - 1, 0.f);
        props[P - 1] = id;
        if (!writer.WriteNextTrack(n, body.data()))
        {
          failure = kMsgCannotWrite;
          failureName = &options.output;
          break;
        }
      }
    }
  }
  catch (const std::bad_alloc&)
  {
    failure = kMsgCannotRead;
    failureName = current;
  }

  // The output is closed through the writer in every case, so it keeps the tracks written so far
  // under a header that counts them.
  const bool closed = writer.Close();
  if (failure)
  {
    err << failure << *failureName << "\n";
    return 1;
  }
  if (!closed)
  {
    err << kMsgCannotWrite << options.output << "\n";
    return 1;
  }
  return 0;
}

int StrandJoin::Main(int argc, char** argv, std::ostream& out, std::ostream& err)
{
  Options options;
  const int code = ParseCommandLine(argc, argv, options, out, err);
  if (code != kProceed)
    return code;
  return Run(options, out, err);
}
