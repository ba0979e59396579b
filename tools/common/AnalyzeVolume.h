#pragma once

#include "VolumeReader.h"

#include <cstdint>

// The 348-byte Analyze 7.5 header in its published layout.
struct ANALYZE_HEADER
{
  // header_key
  int32_t sizeof_hdr;
  char data_type[10];
  char db_name[18];
  int32_t extents;
  int16_t session_error;
  char regular;
  char hkey_un0;
  // image_dimension
  int16_t dim[8];
  char vox_units[4];
  char cal_units[8];
  int16_t unused1;
  int16_t datatype;
  int16_t bitpix;
  int16_t dim_un0;
  float pixdim[8];
  float vox_offset;
  float funused1;
  float funused2;
  float funused3;
  float cal_max;
  float cal_min;
  int32_t compressed;
  int32_t verified;
  int32_t glmax;
  int32_t glmin;
  // data_history
  char descrip[80];
  char aux_file[24];
  char orient;
  char originator[10];
  char generated[10];
  char scannum[10];
  char patient_id[10];
  char exp_date[10];
  char exp_time[10];
  char hist_un0[3];
  int32_t views;
  int32_t vols_added;
  int32_t start_field;
  int32_t field_skip;
  int32_t omax;
  int32_t omin;
  int32_t smax;
  int32_t smin;
};
static_assert(sizeof(ANALYZE_HEADER) == 348, "Analyze header must be 348 bytes");

// Reverses the eight bytes of each of count values in place.
void SWAP_DOUBLE(double* values, long count);

// Analyze 7.5 volumes: a .hdr header beside a .img file holding the voxels as one raw block from
// byte 0. Every operation is class-level and keeps nothing between calls. Reads take the pair named
// by the path's title (scan, scan.hdr and scan.img name the same pair); the header writers write
// exactly the path given.
//
// Reads fail, rather than hand back invented voxels, when the header's dimensions are not positive
// or give more voxels than an int counts, or when the image file ends before the requested run.
class CAnalyzeVolume : public CVolumeReader
{
public:
  // Datatype codes: 2 unsigned 8-bit, 4 int16, 8 int32, 16 float32, 64 float64, 128 RGB (24 bits).

  static bool ReadHeader(const char* path, ANALYZE_HEADER& header);
  static bool ReadHeader(const char* path, int* dimensions, float* voxelSizes, int& datatype, int& bitpix);
  static bool ReadHeader(const char* path, int* dimensions, double* voxelSizes, int& datatype, int& bitpix);
  static bool ReadHeader(const char* path, int* dimensions, float* voxelSizes, int& datatype);
  static bool ReadHeader(const char* path, int* dimensions, double* voxelSizes, int& datatype);

  // The writers write nothing for extents that the int16 dim field cannot hold (WriteVolume also
  // for empty ones), so a written header always describes the image beside it.
  static bool WriteHeader(const char* path, const int* dimensions, const float* voxelSizes, int bitpix,
                          int datatype);
  static bool WriteHeader(const char* path, const int* dimensions, const float* voxelSizes, int datatype);
  static bool WriteHeader(const char* path, const int* dimensions, const double* voxelSizes, int bitpix,
                          int datatype);
  static bool WriteHeader(const char* path, const int* dimensions, const double* voxelSizes, int datatype);

  // All voxels in their stored type (n x bitpix / 8 bytes), made native.
  static bool ReadVolume(const char* path, void* voxels);
  // A run of voxels converted; a count below 1 means n voxels from the first one.
  static bool ReadAsFloat(const char* path, float* values, int firstVoxel, int voxelCount);
  // Values outside the int16 range saturate; not-a-number reads 0.
  static bool ReadAsShort(const char* path, short* values, int firstVoxel, int voxelCount);
  // 1 where low <= value <= high, else 0; low above high selects every value of low or more.
  static bool ReadAsShortMask(const char* path, short* mask, double low, double high);
  // Bin width; 0 when the volume cannot be read.
  static double Histogram(const char* path, long* counts, int bins, double* range);
  // 0 when the volume cannot be read.
  static double GetAutoThreshold(const char* path, int bins, double* range);

  static bool WriteVolume(const char* path, const int* dimensions, const float* voxelSizes,
                          const void* voxels, int datatype);
  static bool WriteVolume(const char* path, const int* dimensions, const double* voxelSizes,
                          const void* voxels, int datatype);
};
