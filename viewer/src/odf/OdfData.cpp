/*
 * Loads an ODF volume of 181 float32 samples a voxel and arranges it in the output voxel order.
 * DoLoadFromFile checks the file, allocates one sample block with a pointer per voxel, and sets up
 * m_mapper, which both the vectors and the voxels go through. ReadSamples then fills the block and
 * finds the value range that ComputeThresholds needs for its histogram. A failed step goes through
 * Fail, which drops the data and emits LoadFailed; success ends in DataLoaded.
 */
#include "OdfData.h"

#include "NiftiIO.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// One voxel takes 181 * 4 = 724 bytes in the file.
const int kSampleBytes = OdfData::NumberOfDirections * int(sizeof(float));

void Swap4(void* p, size_t count)
{
  auto* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < count; ++i, b += 4)
  {
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
  }
}

// The table resources are little-endian rows of three 32-bit values.
template <typename T> bool ReadTable(const char* name, T (*rows)[3], int count)
{
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  const QByteArray bytes = file.readAll();
  // The size must match exactly: 2172 bytes for 181 directions, 8640 for 720 triangles. It is
  // checked before any row is written, so a table of the wrong size leaves the target untouched.
  if (bytes.size() != count * 12)
    return false;
  const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k, p += 4)
    {
      const quint32 word = qFromLittleEndian<quint32>(p);
      // Copying the bits lets the same code fill float rows and int rows.
      std::memcpy(&rows[i][k], &word, 4);
    }
  return true;
}

bool IsPermutation(const CoordinateMapper& m)
{
  // Axes 2, 0, 1 pass; 0, 0, 2 does not, nor does any axis outside 0 to 2.
  const int a = m.GetAxis(0), b = m.GetAxis(1), c = m.GetAxis(2);
  return a != b && b != c && a != c && a >= 0 && b >= 0 && c >= 0 && a < 3 && b < 3 && c < 3;
}
} // namespace

OdfData::OdfData(QObject* parent, const bool* invert) : QObject(parent)
{
  if (invert)
    for (int k = 0; k < 3; ++k)
      m_bInvert[k] = invert[k];
  // Zeroed first, so that a table that cannot be read stays all zero instead of indeterminate.
  std::memset(m_fVectors, 0, sizeof(m_fVectors));
  std::memset(m_nMesh, 0, sizeof(m_nMesh));
  if (!ReadTable(":/resources/DSI_vectors_181.dat", m_fVectors, NumberOfDirections))
    qWarning("OdfData: the direction table resource cannot be read");
  // Only one axis is mirrored, the first flagged one: the header's flags describe one flip.
  const int flipped = m_bInvert[0] ? 0 : m_bInvert[1] ? 1 : m_bInvert[2] ? 2 : -1;
  // With x and z both flagged, only the x components change sign.
  if (flipped >= 0)
    for (auto& row : m_fVectors)
      row[flipped] = -row[flipped];
  std::memcpy(m_fTableVectors, m_fVectors, sizeof(m_fVectors));
  if (!ReadTable(":/resources/DSI_mesh_181.dat", m_nMesh, NumberOfTriangles))
    qWarning("OdfData: the sphere mesh resource cannot be read");
  // The connection type is automatic: emitted in the thread that owns this object the slot runs at
  // once, from another thread it is queued to the owner's event loop. The signal carries two
  // arguments, so out_order keeps its empty default.
  connect(this, SIGNAL(LoadFromFileTriggered(QString, QString)), this,
          SLOT(DoLoadFromFile(QString, QString)));
}

OdfData::~OdfData() = default;

QString OdfData::GetErrorMessage() const
{
  return m_strError + " " + m_strFileName + ".";
}

QString OdfData::GetMismatchMessage(const QString& fileName)
{
  return "ODF volume does not match the track volume " + fileName + ".";
}

bool OdfData::IsOnGrid(const int* dim) const
{
  return !m_ptrData.empty() && m_nDim[0] == dim[0] && m_nDim[1] == dim[1] && m_nDim[2] == dim[2];
}

bool OdfData::IsOnGrid(const short* dim) const
{
  const int d[3] = {dim[0], dim[1], dim[2]};
  return IsOnGrid(d);
}

void OdfData::LoadFromFile(const QString& filename, const QString& in_order)
{
  emit LoadFromFileTriggered(filename, in_order);
}

bool OdfData::Fail(const char* text)
{
  // The text is set before the signal, so a handler can read it. The voxel pointers go before the
  // block they point into. The result is false so that callers can write "return Fail(...)".
  m_strError = text;
  m_ptrData.clear();
  m_pSamples.reset();
  emit LoadFailed(this);
  return false;
}

bool OdfData::DoLoadFromFile(const QString& filename, const QString& in_order, const QString& out_order)
{
  m_strFileName = filename;
  m_strError.clear();
  // An empty order leaves the one the mapper already holds.
  if (!in_order.isEmpty())
    m_mapper.SetInputOrder(in_order.toLocal8Bit().constData());
  if (!out_order.isEmpty())
    m_mapper.SetOutputOrder(out_order.toLocal8Bit().constData());

  {
    // This reader only decides whether the file can be opened as NIfTI; its header is not used
    // further, since the code below reads the raw one itself.
    NiftiIO reader;
    nifti_1_header h;
    if (!reader.Open(filename.toLocal8Bit().constData(), &h, 0))
      return Fail("Cannot open file");
  }

  // The samples are read straight from the file: it must be one uncompressed NIfTI-1 file of float32
  // values, 181 a voxel, holding every voxel after its data offset.
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly))
    return Fail("Cannot open file");
  nifti_1_header h;
  if (file.read(reinterpret_cast<char*>(&h), sizeof(h)) != qint64(sizeof(h)))
    return Fail("Not a valid odf file");
  bool swapped = false;
  // The header size also reveals the byte order: if 348 appears only after swapping, the whole
  // header is swapped and the samples will be too.
  if (h.sizeof_hdr != 348)
  {
    int size = h.sizeof_hdr;
    Swap4(&size, 1);
    if (size != 348)
      return Fail("Not a valid odf file");
    swap_nifti_header(&h, 1);
    swapped = true;
  }
  // The directions are the first dimension, so the grid sits in dim[2] to dim[4] and at least four
  // dimensions are needed. The magic is compared with its closing zero. The offset must be finite
  // before it is cast to an integer below.
  if (std::memcmp(h.magic, "n+1", 4) != 0 || h.dim[0] <= 3 || h.dim[1] != NumberOfDirections ||
      h.datatype != DT_FLOAT32 || h.dim[2] < 1 || h.dim[3] < 1 || h.dim[4] < 1 ||
      !std::isfinite(h.vox_offset) || h.vox_offset < 348)
    return Fail("Not a valid odf file");
  const int fileDim[3] = {h.dim[2], h.dim[3], h.dim[4]};
  // The product is taken in 64 bits because the dimensions together can exceed an int. A 2 x 2 x 2
  // grid at offset 352 needs 352 + 724 * 8 = 6144 bytes; a longer file is accepted.
  const int64_t n = int64_t(fileDim[0]) * fileDim[1] * fileDim[2];
  const int64_t offset = int64_t(h.vox_offset);
  if (file.size() < offset + kSampleBytes * n)
    return Fail("Not a valid odf file");
  file.close();

  m_strName = QFileInfo(filename).completeBaseName();
  const float fileVoxelSize[3] = {h.pixdim[2], h.pixdim[3], h.pixdim[4]};

  // The old pointers are cleared before reset frees the block they point into.
  m_ptrData.clear();
  m_pSamples.reset(new (std::nothrow) float[size_t(n) * NumberOfDirections]);
  if (!m_pSamples)
    return Fail("Can not allocation memory");
  try
  {
    m_ptrData.resize(size_t(n));
  }
  catch (const std::bad_alloc&)
  {
    return Fail("Can not allocation memory");
  }
  // Pointer i is for voxel i of the output order and starts at float 181 * i.
  for (int64_t i = 0; i < n; ++i)
    m_ptrData[size_t(i)] = m_pSamples.get() + i * NumberOfDirections;

  // Update must run before the axes are checked and before the output grid is asked for.
  m_mapper.SetInputVolumeInfo(fileDim, fileVoxelSize);
  m_mapper.Update();
  if (!IsPermutation(m_mapper))
  {
    // An order that names one axis twice cannot re-order a grid: keep the file's order.
    m_mapper.SetInputOrder("LPS");
    m_mapper.SetOutputOrder("LPS");
    m_mapper.Update();
  }
  int outDim[3];
  float outVoxelSize[3];
  m_mapper.GetOutputVolumeInfo(outDim, outVoxelSize);
  // Mapping starts from the table copy, not from m_fVectors, so a second load does not map vectors
  // already mapped.
  for (int i = 0; i < NumberOfDirections; ++i)
    m_mapper.MapVector(m_fTableVectors[i], m_fVectors[i]);
  // The grid the voxels are indexed on while they are read.
  std::memcpy(m_nDim, outDim, sizeof(m_nDim));

  if (!ReadSamples(filename, offset, swapped, fileDim))
    return false;
  ComputeThresholds(fileDim);
  emit Progress(100);
  std::memcpy(m_fVoxelSize, outVoxelSize, sizeof(m_fVoxelSize));
  emit DataLoaded(this);
  return true;
}

bool OdfData::ReadSamples(const QString& filename, int64_t offset, bool swapped, const int* fileDim)
{
  // The samples are read in file order and scattered to the output order, while the minimum and
  // maximum are gathered on the way.
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
    return Fail("Cannot open file");
  // One file slice at a time into a reused buffer, then each voxel to its place in the output order.
  const int64_t sliceVoxels = int64_t(fileDim[0]) * fileDim[1];
  std::vector<char> slice;
  try
  {
    // A slice of 64 x 64 voxels takes 4096 * 724 = 2,965,504 bytes.
    slice.resize(size_t(sliceVoxels * kSampleBytes));
  }
  catch (const std::bad_alloc&)
  {
    return Fail("Can not allocation memory");
  }
  float vmin = 1e10f, vmax = -1e10f;
  for (int z = 0; z < fileDim[2]; ++z)
  {
    // Checked once a slice. Nothing here lowers the flag again, so a later load on the same object
    // ends here too.
    if (m_bAbort.load())
      return Fail("Loading aborted");
    if (file.read(slice.data(), qint64(slice.size())) != qint64(slice.size()))
      return Fail("Not a valid odf file");
    const char* src = slice.data();
    for (int y = 0; y < fileDim[1]; ++y)
      for (int x = 0; x < fileDim[0]; ++x, src += kSampleBytes)
      {
        const int in[3] = {x, y, z};
        int out[3];
        m_mapper.MapIndex(in, out);
        // On an output grid of 4 x 3 voxels a slice, voxel (1, 2, 1) is at (1 * 3 + 2) * 4 + 1 =
        // 21.
        float* dst = m_ptrData[size_t((int64_t(out[2]) * m_nDim[1] + out[1]) * m_nDim[0] + out[0])];
        // The copy comes before the swap and the comparisons, so these work on aligned floats in
        // their final place.
        std::memcpy(dst, src, kSampleBytes);
        if (swapped)
          Swap4(dst, NumberOfDirections);
        for (int k = 0; k < NumberOfDirections; ++k)
        {
          // A NaN sample fails both comparisons and so leaves the range alone.
          if (dst[k] < vmin)
            vmin = dst[k];
          if (dst[k] > vmax)
            vmax = dst[k];
        }
      }
    // Reading accounts for 95 of the 100 percent; with 20 slices the first one reports 4.
    emit Progress((z + 1) * 95 / fileDim[2]);
  }
  m_fMin = vmin;
  m_fMax = vmax;
  return true;
}

void OdfData::ComputeThresholds(const int* fileDim)
{
  // The low threshold is the middle of the bin where the running count passes 5% of the samples;
  // the high one lies 1.5 times as far from it as the 99% point. With a range of 0 to 1, a 5% bin
  // of 2 and a 99% bin of 59, low is 0.025, h0 is 0.605 and high is 0.025 + 1.5 * 0.58 = 0.895.
  const int bins = 100;
  long long counts[bins] = {};
  const float w = (m_fMax - m_fMin) / bins;
  const double width = w;
  const int64_t n = int64_t(m_ptrData.size());
  const int64_t sliceVoxels = int64_t(fileDim[0]) * fileDim[1];
  for (int64_t j = 0; j < n; ++j)
  {
    if (j % sliceVoxels == 0)
      emit Progress(int(95 + 5 * j / n));
    const float* v = m_ptrData[size_t(j)];
    for (int k = 0; k < NumberOfDirections; ++k)
    {
      // The largest sample comes out at about 100, one past the last bin, and is counted in bin
      // 99.
      const double b = (double(v[k]) - m_fMin) / width;
      // A bin that cannot be computed (zero width, a NaN sample) counts in bin 0.
      const int bin = std::isfinite(b) ? (b >= bins ? bins - 1 : b < 0 ? 0 : int(b)) : 0;
      ++counts[bin];
    }
  }
  const double total = double(NumberOfDirections) * double(n);
  long long sum = 0;
  int j = 0;
  // Every sample is in some bin, so the sum reaches the total and the loop breaks with j below
  // 100.
  for (; j < bins; ++j)
  {
    sum += counts[j];
    if (sum > 0.05 * total)
      break;
  }
  m_fLow = float(m_fMin + (j + 0.5) * width);
  sum = 0;
  double h0 = m_fHigh;
  for (int k = 0; k < bins; ++k)
  {
    sum += counts[k];
    if (sum > 0.99 * total)
    {
      h0 = m_fMin + (k + 1.5) * width;
      break;
    }
  }
  m_fHigh = float(m_fLow + 1.5 * (h0 - m_fLow));
}
