#pragma once

// Track files (.trk): a 1000-byte header followed by one record per track
// (int32 point count, the points with their per-point scalars, the per-track properties).

#include "FileReplacement.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// The on-disk header, byte for byte (natural alignment leaves no gaps).
struct TRACK_HEADER
{
  char id_string[6];               // "TRACK" and a zero byte
  int16_t dim[3];                  // volume dimensions in voxels
  float voxel_size[3];             // millimetres
  float origin[3];
  int16_t number_of_scalars;       // per-point values after x, y, z; 0..10
  char scalar_names[10][20];
  int16_t number_of_properties;    // per-track values after the points; 0..10
  char property_names[10][20];
  float voxel_to_ras[4][4];        // all zero when unknown
  char reserved[444];
  char voxel_order[4];             // e.g. "LPS"
  char original_voxel_order[4];
  float image_orientation_patient[6];
  uint8_t hide_long_segments;
  uint8_t padding;
  uint8_t invert_x;
  uint8_t invert_y;
  uint8_t invert_z;
  uint8_t swap_xy;
  uint8_t swap_yz;
  uint8_t swap_zx;
  int32_t number_of_tracks;        // 0: unknown
  int32_t version;
  int32_t header_size;             // 1000; also tells the byte order

  // All zero except id "TRACK", voxel order "LPS", orientation 1,0,0,0,1,0, version 2, size 1000.
  TRACK_HEADER();
};

static_assert(sizeof(TRACK_HEADER) == 1000, "TRACK_HEADER must be exactly 1000 bytes");

// Error codes of the track reader and writer; CTrackIO::GetLastErrorMessage gives their text.
enum TrackIOError
{
  TRACKIO_NO_ERROR = 0,
  TRACKIO_CANNOT_OPEN = 1,
  TRACKIO_CANNOT_CLOSE = 2,
  TRACKIO_CANNOT_READ = 3,
  TRACKIO_CANNOT_WRITE = 4,
  TRACKIO_INVALID_FILE = 5,
  TRACKIO_NOT_INITIALIZED = 6,
};

// Shared state of the reader and the writer: the header copy, the open file and the last error.
class CTrackIO
{
public:
  CTrackIO();
  virtual ~CTrackIO();
  CTrackIO(const CTrackIO&) = delete;
  CTrackIO& operator=(const CTrackIO&) = delete;

  // Closes the open file; true when none was open. A failed close gives code 2; the file is dropped either way.
  virtual bool Close();

  const char* GetLastErrorMessage() const;
  int GetLastError() const { return m_nError; }

  // Copies the current header (a writer's with its running track count); code 6 when no file is open.
  bool GetHeader(TRACK_HEADER* header);

  // Most values a header may declare for number_of_scalars and number_of_properties.
  static const int MAX_SCALARS = 10;
  static const int MAX_PROPERTIES = 10;

protected:
  // Opens the file, with a large stream buffer when buffered (the reader does its own buffering).
  bool OpenStream(const char* path, const char* mode, bool buffered);
  // True when the header's scalar and property counts lie in 0..10.
  static bool HasValidCounts(const TRACK_HEADER& header);
  // A header_size that is neither 1000 nor 0 marks the other byte order.
  static bool IsSwappedHeader(const TRACK_HEADER& header);
  // Swaps the numeric fields (not header_size) between the two byte orders.
  static void SwapHeaderFields(TRACK_HEADER& header);

  TRACK_HEADER m_header;
  FILE* m_pFile = nullptr;
  int m_nError = TRACKIO_NO_ERROR;

private:
  std::unique_ptr<char[]> m_pStreamBuffer;
};

class CTrackReader : public CTrackIO
{
public:
  CTrackReader();

  using CTrackIO::GetHeader;
  // Reads the header of a file with a temporary reader; header unchanged when opening fails.
  static bool GetHeader(const char* path, TRACK_HEADER* header);

  // Opens a file and checks its header; header (when given) receives it, and is left alone on failure.
  // Code 1: cannot open; code 5: not a compatible track file.
  bool Open(const char* path, TRACK_HEADER* header = nullptr);
  // The same, giving the dimensions (widened) and voxel sizes (zero after a failure).
  bool Open(const char* path, int dim[3], float voxel_size[3]);

  // Headerless legacy files are accepted unless this is switched off.
  void SetAcceptLegacy(bool accept) { m_bAcceptLegacy = accept; }

  // Reads the next record's point count. False with code 3 only at a clean end of the records;
  // code 5 for a damaged record (partial or negative count, body past the end of the file).
  bool GetNextPointCount(int* n);
  // Reads the body of the record whose count was just read; null scalars/properties skip those values.
  bool GetNextTrackData(int n, float* points, float* scalars = nullptr, float* properties = nullptr);
  // Reads the whole body, n * (3 + scalars) + properties floats, in file order.
  bool GetNextRawData(int n, float* buffer);

  // Number of track records: the header's count, or the records counted once when it is unknown.
  bool GetNumberOfTracks(int* count);
  int GetNumberOfTracks();

  // Read position as a whole percentage of the file size.
  int GetProgress() const;

private:
  bool Fill(size_t bytes);
  void Advance(size_t bytes);
  bool ReadBytes(void* buffer, int64_t bytes, int64_t* got);
  bool SeekTo(int64_t pos);
  bool FailBody();
  bool BodyFits(int64_t bytes);
  int64_t FirstRecordOffset() const { return m_bLegacy ? 24 : 1000; }
  bool CountRecordsMapped(int64_t size, int64_t* count);
  bool CountRecordsByReading(int64_t size, int64_t* count);
  bool FailOpen(int code);

  bool m_bSwapped = false;
  bool m_bLegacy = false;
  bool m_bAcceptLegacy = true;
  int64_t m_nFileSize = 0;
  int64_t m_nPos = 0; // file position of the next byte handed out
  // Read-ahead buffer: bytes [m_nBufPos, m_nBufEnd) are the file's from m_nPos on.
  std::unique_ptr<char[]> m_pReadBuffer;
  size_t m_nBufPos = 0;
  size_t m_nBufEnd = 0;
};

// The file is written beside its path under a temporary name and takes the path's place only when Close
// succeeds: until then, and when a write fails or the writer goes without Close, a file that was there
// stays as it was.
class CTrackWriter : public CTrackIO
{
public:
  CTrackWriter();
  ~CTrackWriter() override;

  // Starts the file and writes the header; the running track count starts at 0.
  // Code 6: cannot create; code 4: cannot write; code 5: scalar or property count outside 0..10.
  bool Initialize(const char* path, TRACK_HEADER header);
  bool Initialize(const char* path, const int16_t dim[3], const float voxel_size[3], const float* origin,
                  int16_t number_of_scalars);
  bool Initialize(const char* path, const int dim[3], const float voxel_size[3], const float* origin,
                  int16_t number_of_scalars);

  // One record from separate arrays (point i's scalars at i * number_of_scalars).
  bool WriteNextTrack(int n, const float* points, const float* scalars, const float* properties);
  // One record from a body in file order.
  bool WriteNextTrack(int n, const float* body);
  // Raw bytes at the current position; sets no error code.
  bool WriteDataBlock(const void* data, int length);

  // Replaces the header and rewrites it at the start of the file.
  bool UpdateHeader(TRACK_HEADER header);
  // Replaces the header of an existing track file in place, keeping the file's byte order.
  static bool UpdateHeader(const char* path, TRACK_HEADER header);

  // Rewrites the header with the number of records written, closes, and puts the file in place of the
  // path. When the rewrite fails the file stays open. After any failed write (a record, a data block, a
  // header rewrite, the buffered bytes) the file is dropped instead, code 4: the path keeps what it had.
  bool Close() override;
  // The same, but the finished file stays under its temporary name in `files` and takes the path's place
  // only when `files` is committed, together with the other files of the set. False, with nothing added,
  // when the file is incomplete.
  bool Close(FileReplacementSet& files);

private:
  // Rewrites the header and closes the file, leaving it under its temporary name; false as Close.
  bool Finish();
  // Closes and removes the unfinished file; false with code 4.
  bool Abandon();

  std::vector<float> m_vecScratch;
  FileReplacement m_replacement;
  bool m_bWriteFailed = false;
};
