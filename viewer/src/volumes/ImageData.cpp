/*
 * Loads a volume as floats in the track volume's voxel order and turns its slices into VTK actors
 * or 32-bit pixel buffers. LoadImageData has to succeed first; without m_image, the methods that
 * need voxels return early. Both display paths start from m_dWindow and m_dLevel, which are set at
 * load and may be changed from outside. GetRGB32Pixel works out its grey range from them on each
 * call, whereas the colour table for RGB volumes follows only when UpdateRGBLutTable runs.
 */
#include "ImageData.h"

#include "CoordinateMapper.h"
#include "MyUtils.h"
#include "NiftiIO.h"

#include <QFile>

#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageMapToColors.h>
#include <vtkImageMapToWindowLevelColors.h>
#include <vtkImageReslice.h>
#include <vtkImageSliceMapper.h>
#include <vtkLookupTable.h>
#include <vtkNew.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

ImageData::ImageData()
    : m_dWindow(0), m_dLevel(0), m_dMin(0), m_dMax(0), m_dDisplayRange{0, 0}, m_bResliced(false),
      m_bRGB(false), m_lutRGB(vtkLookupTable::New()), m_nError(ERROR_NONE)
{
  std::memset(&m_niftiHeader, 0, sizeof m_niftiHeader);
}

ImageData::~ImageData()
{
  // Gives up the reference taken by New() in the constructor. VTK objects that use the table hold
  // references of their own, so it may outlive the image.
  m_lutRGB->Delete();
}

void ImageData::Clear()
{
  m_nError = ERROR_NONE;
  m_bResliced = false;
}

bool ImageData::LoadImageData(const char* path, const char* inputOrder, const char* outputOrder)
{
  m_nError = ERROR_NONE;
  m_bResliced = false;
  // The old volume goes first, so every failure below leaves none behind. The file name and header
  // copy of an earlier load stay until a new load succeeds.
  m_image = nullptr;
  CoordinateMapper mapper(true);
  if (inputOrder)
    mapper.SetInputOrder(inputOrder);
  if (outputOrder)
    mapper.SetOutputOrder(outputOrder);

  NiftiIO reader;
  nifti_1_header header;
  if (!reader.Open(path, &header, 0))
  {
    m_nError = ERROR_OPEN;
    return false;
  }
  // Only one volume can be shown and sampled along the tracks; the frames of a series are not picked from.
  if (header.dim[0] > 3 && header.dim[4] > 1)
  {
    m_nError = ERROR_MULTIPLE_VOLUMES;
    return false;
  }

  const int dim[3] = {header.dim[1], header.dim[2], header.dim[3]};
  const float voxelSize[3] = {header.pixdim[1], header.pixdim[2], header.pixdim[3]};
  if (dim[0] < 1 || dim[1] < 1 || dim[2] < 1)
  {
    m_nError = ERROR_HEADER;
    return false;
  }
  // The cast makes the whole product 64-bit, so the limit below is tested on the true count: 1290
  // voxels a side still fit into an int, 1291 do not.
  const long long count = (long long)dim[0] * dim[1] * dim[2];
  // Voxel numbers are 32-bit throughout the reader.
  if (count > INT_MAX)
  {
    m_nError = ERROR_MEMORY;
    return false;
  }
  // The nothrow form returns null instead of throwing, so a lack of memory is reported through
  // m_nError like the other failures.
  std::unique_ptr<float[]> buffer(new (std::nothrow) float[size_t(count)]);
  if (!buffer)
  {
    m_nError = ERROR_MEMORY;
    return false;
  }
  if (!reader.ReadAsFloat(buffer.get(), 0, int(count), true))
  {
    m_nError = ERROR_READ;
    return false;
  }
  reader.Close();

  mapper.SetInputVolumeInfo(dim, voxelSize);
  int outDim[3];
  float outVoxelSize[3];
  // Reordering can permute the axes, so the image is sized from the mapper's answer and not from
  // the file's dim and voxelSize.
  mapper.GetOutputVolumeInfo(outDim, outVoxelSize);

  vtkSmartPointer<vtkImageData> image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(outDim);
  image->SetSpacing(outVoxelSize[0], outVoxelSize[1], outVoxelSize[2]);
  // Half a voxel of origin puts the volume's corner at 0: with 2 mm spacing, voxel 0 is centred at
  // 1 mm and spans 0 to 2 mm.
  image->SetOrigin(outVoxelSize[0] / 2.0, outVoxelSize[1] / 2.0, outVoxelSize[2] / 2.0);
  image->AllocateScalars(VTK_FLOAT, 1);
  float* out = static_cast<float*>(image->GetScalarPointer());
  if (!out)
  {
    m_nError = ERROR_MEMORY;
    return false;
  }
  // The mapper refuses orders that feed two output axes from one input axis (an order from a damaged
  // track-file header): the output grid would not hold the input voxels.
  if (!mapper.MapVolume(buffer.get(), out, int(sizeof(float))))
  {
    m_nError = ERROR_VOXEL_ORDER;
    return false;
  }

  // The range is taken from the file-order buffer, as the order of voxels does not affect it.
  // values[0] exists because each dimension was checked to be at least 1.
  const float* values = buffer.get();
  m_dMin = m_dMax = values[0];
  for (long long i = 1; i < count; i++)
  {
    const double v = values[i];
    if (v < m_dMin)
      m_dMin = v;
    else if (v > m_dMax)
      m_dMax = v;
  }
  m_bRGB = (header.datatype == DT_RGB24);
  // Must follow the range loop, because it reads m_dMax. For RGB data, the window, level and range
  // are then replaced below, since statistics of packed numbers say nothing about brightness.
  ComputeWindowLevel(values, count);
  if (m_bRGB)
  {
    // Channel intensities run 0 .. 252/255; this window shows them as they are.
    m_dWindow = 1;
    m_dLevel = 0.5;
    m_dMin = 0;
    m_dMax = 1;
  }

  // Set only after the last step that can fail, so m_image never points to a partly filled volume.
  m_image = image;
  m_strFileName = QFile::decodeName(path);
  m_niftiHeader = header;
  return true;
}

void ImageData::ComputeWindowLevel(const float* values, long long count)
{
  long long positives = 0;
  double sum = 0;
  // Starts at the maximum, which no value exceeds, so any smaller positive value replaces it.
  double positiveMin = m_dMax;
  for (long long i = 0; i < count; i++)
  {
    const double v = values[i];
    if (v > 0)
    {
      positives++;
      sum += v;
      if (v < positiveMin)
        positiveMin = v;
    }
  }
  const double mean = positives > 0 ? sum / double(positives) : 0.0;
  const double lowSpread = mean - positiveMin;
  const double highSpread = m_dMax - mean;
  double d;
  // d is the smaller of the two distances from the mean of the positive values, so the display
  // range is symmetric about that mean and stays within the positive values. For positives 1, 2
  // and 9, the mean is 4, the spreads are 3 and 5, d is 3 and the range is 1 to 7.
  if (lowSpread > highSpread)
  {
    d = highSpread;
    m_dDisplayRange[0] = mean - d;
    m_dDisplayRange[1] = m_dMax;
  }
  else
  {
    d = lowSpread;
    m_dDisplayRange[0] = positiveMin;
    m_dDisplayRange[1] = mean + d;
  }
  // The grey ramp then runs from mean - 1.5 d to mean + 3.5 d. In the example above, level 7 and
  // window 15 give -0.5 to 14.5.
  m_dLevel = mean + d;
  m_dWindow = 5 * d;
}

bool ImageData::GetImageInfo(int* dim, float* voxelSize, float* origin) const
{
  if (!m_image)
    return false;
  int d[3];
  double spacing[3], o[3];
  m_image->GetDimensions(d);
  m_image->GetSpacing(spacing);
  m_image->GetOrigin(o);
  for (int i = 0; i < 3; i++)
  {
    dim[i] = d[i];
    voxelSize[i] = float(spacing[i]);
    origin[i] = float(o[i]);
  }
  return true;
}

bool ImageData::GetImageDimension(int* dim) const
{
  if (!m_image)
    return false;
  m_image->GetDimensions(dim);
  return true;
}

float* ImageData::GetScalarPointer() const
{
  if (!m_image)
    return nullptr;
  // The cast holds because LoadImageData allocates floats and vtkImageReslice keeps the input's
  // scalar type by default.
  return static_cast<float*>(m_image->GetScalarPointer());
}

void ImageData::Reslice(const int* dim, const float* voxelSize)
{
  if (!m_image)
    return;
  vtkNew<vtkImageReslice> reslice;
  reslice->SetInputData(m_image);
  if (m_bRGB)
  {
    // Interpolating packed 6-bit channels would mix their bits into colours that are in neither voxel.
    reslice->SetInterpolationModeToNearestNeighbor();
  }
  else
  {
    reslice->SetInterpolationModeToCubic();
    if (reslice->GetInterpolationMode() == VTK_RESLICE_NEAREST)
      reslice->SetInterpolationModeToLinear();
  }
  reslice->SetOutputSpacing(voxelSize[0], voxelSize[1], voxelSize[2]);
  reslice->SetOutputExtent(0, dim[0] - 1, 0, dim[1] - 1, 0, dim[2] - 1);
  // The same half-voxel origin as at load keeps the corner of the new grid at 0: going from 2 mm
  // to 1 mm voxels moves the origin from 1 to 0.5.
  reslice->SetOutputOrigin(voxelSize[0] / 2.0, voxelSize[1] / 2.0, voxelSize[2] / 2.0);
  reslice->Update();

  // A copy that shares the voxels but not the resampler's pipeline.
  vtkSmartPointer<vtkImageData> image = vtkSmartPointer<vtkImageData>::New();
  image->ShallowCopy(reslice->GetOutput());
  m_image = image;
  m_bResliced = true;
}

void ImageData::GetGreyRange(float* lo, float* hi) const
{
  *lo = float(m_dLevel - m_dWindow / 2);
  *hi = float(m_dLevel + m_dWindow / 2);
}

unsigned char ImageData::MapToGrey(double value, float lo, float hi) const
{
  // Written so that NaN voxels come out black.
  if (!(value >= lo))
    return 0;
  if (value > hi)
    return 255;
  // A zero window (an all-zero image) is a step at the level: nothing lies strictly inside it.
  if (!(hi > lo))
    return 0;
  // Truncates: with lo 0 and hi 1, a value of 0.5 gives 127. The early returns above guarantee
  // that hi is greater than lo here, so the division is valid.
  return (unsigned char)((value - lo) * 255.0 / (double(hi) - lo));
}

void ImageData::GetRGB32Pixel(unsigned char* buffer, int axis, int slice) const
{
  if (!m_image || !buffer || axis < 0 || axis > 2)
    return;
  int dim[3];
  m_image->GetDimensions(dim);
  if (slice < 0 || slice >= dim[axis])
    return;
  int first[3] = {0, 0, 0};
  int last[3] = {dim[0] - 1, dim[1] - 1, dim[2] - 1};
  // Pinning the slice's own axis to one index lets the same triple loop serve all three
  // orientations.
  first[axis] = last[axis] = slice;

  float lo, hi;
  GetGreyRange(&lo, &hi);
  const bool bigEndian = CMyUtils::isBigEndian();
  const float* values = static_cast<const float*>(m_image->GetScalarPointer());
  // 64-bit, so that the voxel offset below is computed without int overflow.
  const long long sliceSize = (long long)dim[0] * dim[1];
  unsigned char* p = buffer;
  // z runs downwards to put the highest slice in the top row, which is the row order
  // ImageBoard::ImageToVoxel assumes for axes 0 and 1. On axis 2 this loop runs once, and the rows
  // follow y upwards from 0.
  for (int z = last[2]; z >= first[2]; z--)
  {
    for (int y = first[1]; y <= last[1]; y++)
    {
      const float* row = values + z * sliceSize + (long long)y * dim[0];
      for (int x = first[0]; x <= last[0]; x++, p += 4)
      {
        unsigned char r, g, b;
        if (m_bRGB)
        {
          // Packed values stay below 2^18, which a float holds exactly, so the cast loses nothing.
          // For example, 260097 splits into 63, 32 and 1; the factor 4 undoes the two dropped
          // bits, so 63 becomes 252 / 255.
          const int v = int(row[x]);
          r = MapToGrey(4.0 * (v / 4096) / 255.0, lo, hi);
          g = MapToGrey(4.0 * ((v % 4096) / 64) / 255.0, lo, hi);
          b = MapToGrey(4.0 * (v % 64) / 255.0, lo, hi);
        }
        else
        {
          r = g = b = MapToGrey(row[x], lo, hi);
        }
        // Either byte order reads as 0xFFRRGGBB when the pixel is taken as a native 32-bit word.
        if (bigEndian)
        {
          p[0] = 255;
          p[1] = r;
          p[2] = g;
          p[3] = b;
        }
        else
        {
          p[0] = b;
          p[1] = g;
          p[2] = r;
          p[3] = 255;
        }
      }
    }
  }
}

void ImageData::UpdateRGBLutTable()
{
  m_lutRGB->SetNumberOfTableValues(RGB_TABLE_SIZE);
  // ForceBuild fills the table with a ramp of its own, so it has to run before the entries are set
  // below.
  m_lutRGB->ForceBuild();
  // With this range, each packed integer selects exactly its own entry.
  m_lutRGB->SetRange(0, RGB_TABLE_SIZE - 1);
  float lo, hi;
  GetGreyRange(&lo, &hi);
  // All three channels share one window, so 64 levels are enough to fill the 262144 entries. With
  // a grey range of 0 to 1, step 32 gives 0.5.
  double level[64];
  for (int c = 0; c < 64; c++)
  {
    const float f = c / 64.0f;
    if (f < lo)
      level[c] = 0;
    else if (f > hi)
      level[c] = 1;
    else if (hi > lo)
      level[c] = (f - lo) / (hi - lo);
    else
      level[c] = 0; // zero window: a step at the level, as for grey values
  }
  for (int r = 0; r < 64; r++)
    for (int g = 0; g < 64; g++)
      for (int b = 0; b < 64; b++)
        m_lutRGB->SetTableValue(r * 4096 + g * 64 + b, level[r], level[g], level[b], 1.0);
}

void ImageData::BuildSliceActor(int axis, int slice, vtkImageActor* actor)
{
  if (!m_image || !actor || axis < 0 || axis > 2)
    return;
  if (m_bRGB)
  {
    // Refilled before each use, so the actor shows the current window and level. The table is
    // shared, so actors built earlier from this image refer to the same refilled one.
    UpdateRGBLutTable();
    vtkNew<vtkImageMapToColors> colors;
    colors->SetInputData(m_image);
    colors->SetLookupTable(m_lutRGB);
    // The local filter lives on after this block, because the mapper's connection keeps a
    // reference to it.
    actor->GetMapper()->SetInputConnection(colors->GetOutputPort());
  }
  else
  {
    vtkNew<vtkImageMapToWindowLevelColors> colors;
    colors->SetInputData(m_image);
    colors->SetWindow(m_dWindow);
    colors->SetLevel(m_dLevel);
    actor->GetMapper()->SetInputConnection(colors->GetOutputPort());
  }
  int extent[6];
  m_image->GetExtent(extent);
  // The extent holds a minimum and maximum per axis: axis 1 with slice 40 sets entries 2 and 3 to
  // 40. The slice is used as given, so it has to lie inside the volume.
  extent[axis * 2] = extent[axis * 2 + 1] = slice;
  actor->SetDisplayExtent(extent);
}
