#pragma once

#include <cstdio>

// Random access to raw, headerless volume files: one or more frames of a 3-D volume, each frame
// stored plain, as a mosaic of m x m slice tiles, or with the frames of one voxel side by side
// (interleaved). Also whole-file raw reading and writing of arrays.
//
// Values are returned as stored (native byte order, element size bytes each). Whatever part of a
// requested block the file does not hold is zero-filled, so a caller never sees stale memory.
class CVolumeReader
{
public:
  CVolumeReader();
  virtual ~CVolumeReader();
  CVolumeReader(const CVolumeReader&) = delete;
  CVolumeReader& operator=(const CVolumeReader&) = delete;

  bool Open(const char* path, int columns, int rows, int slices, int mosaicTiling, int frames,
            int elementSize, int interleaved, int buffered);
  bool Open(const char* path, const int* dims3, int mosaicTiling, int frames, int elementSize,
            int interleaved, int buffered, long byteOffset);

  // File position of the value of voxel (x, y, z) in the given frame.
  long GetOffset(int x, int y, int z, int frame) const;

  // One whole frame, x fastest, then y, then z.
  bool Read(void* dst, int frame);
  // The values of one voxel in all frames, frame 0 first.
  bool Read(void* dst, int x, int y, int z);
  bool Read(void* dst, const int* xyz);
  // One value.
  int Read(void* dst, int x, int y, int z, int frame);
  int Read(void* dst, const int* xyz, int frame);

  // Reads length bytes at a file position: 1 when the block was read whole, else 0 (the unread
  // part of dst is then zero-filled).
  int ReadData(void* dst, long position, long length);

  bool Close();

  // Whole-file helpers: read up to count values from the start of the file. True when at least one
  // byte was read; values the file does not hold are set to 0 and a short file is reported on
  // standard error. bytesRead, when given, receives the number of bytes the file gave.
  static bool ReadRaw(const char* path, float* data, long count, long* bytesRead = nullptr);
  static bool ReadRaw(const char* path, int* data, long count, long* bytesRead = nullptr);
  static bool ReadRaw(const char* path, short* data, long count, long* bytesRead = nullptr);
  // Up to length bytes from a byte position; prints " failed " when no byte could be read.
  static bool ReadRaw(const char* path, char* data, long length, long position, long* bytesRead = nullptr);

  // Replace the file with the values; true only when every byte was written (the file stays as it was
  // otherwise; nothing is written for no values).
  static bool WriteRaw(const char* path, const float* data, long count);
  static bool WriteRaw(const char* path, const int* data, long count);
  static bool WriteRaw(const char* path, const short* data, long count);
  static bool WriteRaw(const char* path, const char* data, long length);

protected:
  FILE* m_pFile;
  int m_nDimensions[2];
  int m_nSlices;
  int m_nFrames;
  int m_nElementSize;
  int m_nMosaicTiling;
  long m_nVoxelsPerFrame;
  long m_nByteOffset;
  unsigned char* m_pBuffer;
  int m_bBuffered;
  int m_bInterleaved;

private:
  long DataSize() const;
  // Bytes read (the rest of length zero-filled), or -1 when the file cannot be opened.
  static long ReadBytes(const char* path, void* data, long length, long position);
  static bool WriteBytes(const char* path, const void* data, long length);
};
