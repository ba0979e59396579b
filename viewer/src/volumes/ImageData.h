#pragma once

#include <nifti1_io.h>

#include <QString>

#include <vtkSmartPointer.h>

class vtkImageActor;
class vtkImageData;
class vtkLookupTable;

// One volume image loaded beside a track data set: a scalar map, or an RGB24 colour map packed into one
// float per voxel ((R >> 2) * 4096 + (G >> 2) * 64 + (B >> 2)). The voxels are held as floats in the track
// volume's voxel order; the centre of voxel i lies at (i + 0.5) * spacing, the millimetre frame of the
// tracks.
//
// The document creates, owns and deletes every image; the document, the 3-D view and the slice boards read
// and write the public fields directly.
class ImageData
{
public:
  // Reasons of a failed load, kept in m_nError.
  enum Error
  {
    ERROR_NONE = 0,
    ERROR_OPEN = 1,             // the file cannot be opened
    ERROR_MULTIPLE_VOLUMES = 2, // a 4-D file with more than one volume
    ERROR_READ = 3,             // the voxel data cannot be read
    ERROR_HEADER = 4,           // the header describes no usable grid
    ERROR_VOXEL_ORDER = 5,      // the two voxel orders do not name each axis once
    ERROR_MEMORY = 6,           // out of memory
  };

  // Size of the RGB colour table: one entry per packed 6-bit-a-channel value.
  static constexpr int RGB_TABLE_SIZE = 64 * 64 * 64;

  ImageData();
  virtual ~ImageData();
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;

  // Reads a NIfTI-1 or Analyze 7.5 file as float and reorders its voxels from inputOrder to outputOrder
  // (three letters from R/L, A/P, I/S; null keeps "LPS"). Computes the value range and the automatic window,
  // level and display range. False with the reason in m_nError; the image then holds no volume.
  bool LoadImageData(const char* path, const char* inputOrder, const char* outputOrder);

  // Dimensions, spacing (mm) and origin (mm) of the volume as held; false, nothing written, without a volume.
  bool GetImageInfo(int* dim, float* voxelSize, float* origin) const;
  bool GetImageDimension(int* dim) const;
  // The voxels, x fastest, then y, then z; null without a volume.
  float* GetScalarPointer() const;

  // Resamples the volume onto the grid of dim voxels of voxelSize mm (origin at half a voxel). Range, window,
  // level and the header copy stay as loaded.
  void Reslice(const int* dim, const float* voxelSize);

  // Feeds the actor with the volume mapped to colours (window and level, or the RGB colour table) and limits
  // it to one slice: axis 0 x, 1 y, 2 z. Nothing without a volume or for an axis above 2.
  void BuildSliceActor(int axis, int slice, vtkImageActor* actor);

  // Writes one slice as 32-bit pixels (blue, green, red, 255 on little-endian hosts; 255, red, green, blue on
  // big-endian ones): rows from the highest z down (axis 2: y from 0), columns along the lower in-plane axis.
  // The buffer holds width * height * 4 bytes. Nothing without a volume or for an axis or slice out of range.
  void GetRGB32Pixel(unsigned char* buffer, int axis, int slice) const;

  // Refills m_lutRGB from the current window and level.
  void UpdateRGBLutTable();

  // Resets m_nError and m_bResliced only; the volume stays.
  void Clear();

  QString m_strFileName;
  double m_dWindow;
  double m_dLevel;
  double m_dMin;
  double m_dMax;
  double m_dDisplayRange[2];
  vtkSmartPointer<vtkImageData> m_image;
  nifti_1_header m_niftiHeader;
  bool m_bResliced;
  bool m_bRGB;
  vtkLookupTable* m_lutRGB; // owned
  int m_nError;

private:
  void ComputeWindowLevel(const float* values, long long count);
  // Display grey 0..255 of a value for the current window and level.
  unsigned char MapToGrey(double value, float lo, float hi) const;
  void GetGreyRange(float* lo, float* hi) const;
};
