#pragma once

#include "FileReplacement.h"

#include <nifti1_io.h>

#include <memory>

struct NiftiReadStream;

// The one gateway to volume files: NIfTI-1 (".nii", ".nii.gz", ".hdr"/".img") and Analyze 7.5, over
// nifticlib. An object is used for one file at a time; the static operations open, read and close a file
// inside the call.
//
// Voxel numbers and counts are 32-bit: an image holds at most 2147483647 voxels. Voxels are numbered over
// all volumes, x fastest, then y, z and volume.
//
// Range reads take (start, count) and write the voxels start .. start + count - 1 to out[0 .. count - 1];
// count <= 0 reads every voxel of every volume from voxel 0 into out[0 ..]. A range outside the image fails.
// Reads go through a stream that only moves forward while requests do, so a slice read never loads the
// whole image, also for gzip-compressed files.
class NiftiIO
{
public:
  NiftiIO();
  virtual ~NiftiIO();
  NiftiIO(const NiftiIO&) = delete;
  NiftiIO& operator=(const NiftiIO&) = delete;

  // mode 0: reads the header of `path` (no voxels) and copies it into `header` when given.
  // Any other mode: starts the file(s) for `header` (layout from its magic and the name), writes the header
  // and keeps the data file open for WriteDataBlock; `header` is required. Written files take the place of
  // those of the name only when Close succeeds (see WriteData); without Close they are dropped.
  bool Open(const char* path, nifti_1_header* header, int mode);
  // Frees the image and closes the files. False when a file opened for writing is incomplete: a block could
  // not be written or the final close failed; the files of that name then stay as they were.
  bool Close();
  // The same, but a file opened for writing stays under its temporary names in `files` and takes the image's
  // names only when `files` is committed (see WriteData). False, with nothing added, when it is incomplete.
  bool Close(FileReplacementSet& files);

  bool GetHeader(nifti_1_header* out);
  // The voxel-to-RAS matrix as nifticlib computed it while reading: the qform's when its code is above 0,
  // else the sform's when its code is above 0, else the qform's (voxel sizes only).
  bool GetVoxelToRas(float m[4][4]);
  // Row and column direction cosines in LPS and the slice order (+1/-1) from the qform when its code is above
  // 0, else from the sform when its code is above 0; false without an open image or when neither code is set.
  // sliceOrder may be null.
  bool GetOrientationInfo(float* orientation6, int* sliceOrder);

  // Every voxel of every volume in the file's own type (native byte order); out holds nifti_get_volsize
  // bytes.
  bool ReadData(void* out);
  // Converted range reads. RGB24 voxels are accepted only with packRGB: (R/4)*4096 + (G/4)*64 + B/4.
  bool ReadAsFloat(float* out, int start, int count, bool packRGB = false);
  bool ReadAsInt(int* out, int start, int count, bool packRGB = false);
  bool ReadAsShort(short* out, int start, int count, bool packRGB = false);
  // out[v] = 1 when low <= value <= high, else 0, for every voxel of the first volume. The output is cleared
  // before the type is checked, so a failed read leaves zeros.
  bool ReadAsShortMask(short* out, double low, double high);

  // Sub-volume: per dimension 1..7 of the image, -1 takes the whole range, an index picks that one position.
  // Output in file order (first dimension fastest). The converting forms reject RGB24.
  bool ReadCollapsed(void* out, int d1, int d2, int d3, int d4, int d5, int d6, int d7);
  bool ReadCollapsedAsFloat(float* out, int d1, int d2, int d3, int d4, int d5, int d6, int d7);
  bool ReadCollapsedAsShort(short* out, int d1, int d2, int d3, int d4, int d5, int d6, int d7);

  // Appends bytes to a file opened for writing; false when none is open, bytes <= 0 or the write was short.
  bool WriteDataBlock(const void* data, int bytes);

  // Header, voxel-to-RAS matrix (as GetVoxelToRas), dim[1..3] and pixdim[1..3] of a file. `header` is
  // required; nothing is written when the file cannot be read.
  static bool ReadHeader(const char* path, nifti_1_header* header, float m[4][4], int* dim3,
                         float* voxelSize3);
  static bool ReadHeader(const char* path, nifti_1_header* header, float** m, int* dim3, float* voxelSize3);
  static bool ReadHeader(const char* path, nifti_1_header* header, int* dim3 = nullptr,
                         float* voxelSize3 = nullptr);
  // True for an Analyze 7.5 file, false for NIfTI-1 and for unreadable files.
  static bool IsAnalyze(const char* path);
  static bool GetOrientationInfo(const char* path, float* orientation6, int* sliceOrder);
  // Three voxel-order letters (R/L, A/P, S/I: the direction in which each index grows) from the matrix of
  // GetVoxelToRas, written to out3[0..2] without a terminator; false when any axis cannot be determined.
  static bool GetVoxelOrder(const char* path, char* out3);

  static bool ReadAsFloat(const char* path, float* out, int start, int count, bool packRGB = false);
  static bool ReadAsInt(const char* path, int* out, int start, int count, bool packRGB = false);
  static bool ReadAsShort(const char* path, short* out, int start, int count, bool packRGB = false);
  static bool ReadAsShortMask(const char* path, short* out, double low, double high);

  // Automatic threshold of the first volume; range2 (may be null) receives its minimum and maximum.
  // 0 when the file cannot be read.
  static double GetAutoThreshold(const char* path, int bins, double* range2);

  // kind 1: one NIfTI-1 file ("n+1"), kind 2: NIfTI-1 header and image pair ("ni1"), anything else:
  // Analyze 7.5.
  static void InitializeNiftiHeader(nifti_1_header* header, int kind);
  // Voxel-to-RAS matrix from the header's quaternion, offsets, voxel sizes and qfac when its qform code is
  // above 0, else its sform rows when the sform code is above 0; false when neither is.
  static bool GetNiftiRotationMatrix(nifti_1_header* header, float m[4][4]);
  // Sets the voxel sizes pixdim[1..3]. The qform scales its axes by them by itself; an sform (code above 0)
  // keeps the directions of its axes and its offsets and takes the sizes as the lengths of its axes, so that
  // a header given other voxel sizes places its grid by either matrix as it did before.
  static void SetNiftiVoxelSize(nifti_1_header* header, const float* voxelSize3);
  // Stores a voxel-to-RAS matrix as quaternion, offsets and qfac; voxel sizes and qform code stay.
  static void SetNiftiRotationMatrixInfo(nifti_1_header* header, float m[4][4]);
  // Stores an orientation (LPS cosines) and slice order as quaternion and qfac; with an origin (LPS) also the
  // offsets. The qform code is left to the caller.
  static void SetNiftiOrientationInfo(nifti_1_header* header, const float* orientation6,
                                      const float* originLPS3, int sliceOrder);
  // Writes header and data under path (layout from the magic and the name, gzip for ".gz"). False when the
  // header is not usable, a file cannot be created, or a write or the final close fails. Each file is
  // written beside its name and renamed into place once everything is written, so a failed write leaves
  // the files of that name (both of a header and image pair) as they were.
  static bool WriteData(const char* path, nifti_1_header* header, const void* data);
  // The same, but the written files stay under their temporary names in `files` and take the image's names
  // only when `files` is committed: several images then replace the earlier ones together or not at all.
  static bool WriteData(const char* path, nifti_1_header* header, const void* data,
                        FileReplacementSet& files);

private:
  template <typename T> bool ReadConverted(T* out, int start, int count, bool packRGB);
  template <typename T> bool ReadCollapsedConverted(T* out, const int* index7);
  template <typename Sink> bool ReadCollapsedRuns(const int* index7, Sink&& sink);
  template <typename Sink> bool StreamVoxels(long long first, long long count, Sink&& sink);
  bool ReadRaw(long long first, long long count, void* out);
  bool SeekData(long long offset);
  bool OpenCached(const char* path);
  void ReturnToCache(const char* path);

  nifti_image* m_pImage = nullptr;
  znzFile m_pWriteFile = nullptr;
  bool m_bWriteFailed = false;
  // The header (or single) file and the image file of a pair being written.
  FileReplacement m_writeHeader;
  FileReplacement m_writeImage;
  std::unique_ptr<NiftiReadStream> m_pReadStream;
};
