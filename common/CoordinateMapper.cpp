/*
 * Reduces two voxel orders and the input grid to one source axis, sign and offset per output axis,
 * then applies these to slice numbers and whole volumes. Each setter stores its part and reruns
 * Update(), so the setters may come in any order and the derived arrays match the stored state
 * after each one. The inverse mapper swaps the two orders and takes the permuted grid as its
 * input.
 */
#include "CoordinateMapper.h"

#include <cstdint>
#include <cstring>

namespace
{
// Pair number of an order letter: R/L 0, A/P 1, I/S 2; anything else counts as R/L.
int PairOf(char c)
{
  switch (c)
  {
  case 'A':
  case 'P':
    return 1;
  case 'I':
  case 'S':
    return 2;
  default:
    return 0;
  }
}

// Letters match in upper case only, so a lower-case letter or the NUL of a short order belongs to
// no pair.
bool InPair(char c, int pair)
{
  static const char kLetters[3][2] = {{'R', 'L'}, {'A', 'P'}, {'I', 'S'}};
  return c == kLetters[pair][0] || c == kLetters[pair][1];
}

// `dst` counts elements, not bytes. With N known at compile time the memcpy can become a plain
// load and store, and it needs no alignment.
template <size_t N> void CopyElements(const unsigned char* in, unsigned char* out, int64_t dst)
{
  std::memcpy(out + dst * int64_t(N), in, N);
}
} // namespace

CoordinateMapper::CoordinateMapper(bool upperCaseOrders) : m_bUpperCaseOrders(upperCaseOrders) {}

void CoordinateMapper::SetInputVolumeInfo(const int* dim, const float* voxelSize)
{
  for (int i = 0; i < 3; i++)
  {
    m_sDim[i] = short(dim[i]);
    m_fVoxelSize[i] = voxelSize[i];
  }
  Update();
}

void CoordinateMapper::SetInputVolumeInfo(const short* dim, const float* voxelSize)
{
  for (int i = 0; i < 3; i++)
  {
    m_sDim[i] = dim[i];
    m_fVoxelSize[i] = voxelSize[i];
  }
  Update();
}

void CoordinateMapper::CopyOrder(char* dst, const char* src) const
{
  // Never more than three letters: orders come from fixed-size header fields that need not be
  // terminated, and from user text.
  int n = 0;
  if (src)
  {
    for (; n < 3 && src[n] != '\0'; n++)
    {
      char c = src[n];
      if (m_bUpperCaseOrders && c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
      dst[n] = c;
    }
  }
  for (; n < 4; n++)
    dst[n] = '\0';
}

void CoordinateMapper::SetInputOrder(const char* order)
{
  CopyOrder(m_szInputOrder, order);
  Update();
}

void CoordinateMapper::SetOutputOrder(const char* order)
{
  CopyOrder(m_szOutputOrder, order);
  Update();
}

void CoordinateMapper::Update()
{
  for (int i = 0; i < 3; i++)
  {
    const char outLetter = m_szOutputOrder[i];
    const int pair = PairOf(outLetter);
    // The pair number stands in when no input letter belongs to the pair. It can coincide with the
    // axis of another output letter, a case MapVolume() refuses.
    int axis = pair;
    for (int j = 0; j < 3; j++)
    {
      if (InPair(m_szInputOrder[j], pair))
      {
        axis = j;
        break;
      }
    }
    m_nAxis[i] = axis;
    const bool reversed = m_szInputOrder[axis] != outLetter;
    m_nSign[i] = reversed ? -1 : 1;
    // With 10 reversed voxels of 2 mm the offsets are 20 mm and index 9: the centre of voxel 0, at
    // 1 mm, goes to 19 mm, which is the centre of voxel 9.
    m_fCoordOffset[i] = reversed ? float(m_sDim[axis]) * m_fVoxelSize[axis] : 0.f;
    m_nIndexOffset[i] = reversed ? m_sDim[axis] - 1 : 0;
    m_dSign[i] = double(m_nSign[i]);
    m_dCoordOffset[i] = double(m_fCoordOffset[i]);
  }
}

bool CoordinateMapper::NeedMapping() const
{
  return std::memcmp(m_szInputOrder, m_szOutputOrder, 3) != 0;
}

void CoordinateMapper::GetOutputVolumeInfo(short* dim, float* voxelSize) const
{
  for (int i = 0; i < 3; i++)
  {
    dim[i] = m_sDim[m_nAxis[i]];
    voxelSize[i] = m_fVoxelSize[m_nAxis[i]];
  }
}

void CoordinateMapper::GetOutputVolumeInfo(int* dim, float* voxelSize) const
{
  for (int i = 0; i < 3; i++)
  {
    dim[i] = m_sDim[m_nAxis[i]];
    voxelSize[i] = m_fVoxelSize[m_nAxis[i]];
  }
}

int CoordinateMapper::MapPlaneIndex(int inputAxis) const
{
  for (int i = 0; i < 3; i++)
    if (m_nAxis[i] == inputAxis)
      return i;
  return 0;
}

int CoordinateMapper::MapSliceIndex(int inputAxis, int sliceNumber, int thickness) const
{
  const int p = MapPlaneIndex(inputAxis);
  if (m_nSign[p] > 0)
    return sliceNumber;
  // Mirroring makes the band's last slice its first. With 10 slices, a band of 3 from slice 2
  // covers 2 to 4, which land on 7 to 5, so the result is 10 - 2 - 3 = 5.
  return m_sDim[m_nAxis[p]] - sliceNumber - thickness;
}

bool CoordinateMapper::MapVolume(const void* in, void* out, int elementSize) const
{
  const int64_t nx = m_sDim[0], ny = m_sDim[1], nz = m_sDim[2];
  if (!in || !out || elementSize <= 0 || nx <= 0 || ny <= 0 || nz <= 0)
    return false;
  // Orders that name one pair twice feed two output axes from one input axis; the output grid
  // then differs in size from the input and the copy would write outside the buffer.
  if (m_nAxis[0] == m_nAxis[1] || m_nAxis[0] == m_nAxis[2] || m_nAxis[1] == m_nAxis[2])
    return false;

  // The output element number is linear in the input index: base + x*step[0] + y*step[1] + z*step[2].
  const int64_t outDim[3] = {m_sDim[m_nAxis[0]], m_sDim[m_nAxis[1]], m_sDim[m_nAxis[2]]};
  const int64_t stride[3] = {1, outDim[0], outDim[0] * outDim[1]};
  int64_t step[3] = {0, 0, 0};
  int64_t base = 0;
  for (int i = 0; i < 3; i++)
  {
    // From LPS to PLS, a 2x3x4 grid has axes 1, 0, 2 and strides 1, 3, 6, hence steps 3, 1, 6:
    // voxel (1, 2, 0) goes to element 5. A reversed axis starts at its far end through `base` and
    // steps backwards.
    step[m_nAxis[i]] += m_nSign[i] * stride[i];
    base += m_nIndexOffset[i] * stride[i];
  }

  const unsigned char* src = static_cast<const unsigned char*>(in);
  unsigned char* dst = static_cast<unsigned char*>(out);
  const size_t size = size_t(elementSize);
  for (int64_t z = 0; z < nz; z++)
  {
    for (int64_t y = 0; y < ny; y++)
    {
      int64_t o = base + y * step[1] + z * step[2];
      switch (elementSize)
      {
      case 1:
        for (int64_t x = 0; x < nx; x++, o += step[0], src += 1)
          CopyElements<1>(src, dst, o);
        break;
      case 2:
        for (int64_t x = 0; x < nx; x++, o += step[0], src += 2)
          CopyElements<2>(src, dst, o);
        break;
      case 4:
        for (int64_t x = 0; x < nx; x++, o += step[0], src += 4)
          CopyElements<4>(src, dst, o);
        break;
      case 8:
        for (int64_t x = 0; x < nx; x++, o += step[0], src += 8)
          CopyElements<8>(src, dst, o);
        break;
      default:
        for (int64_t x = 0; x < nx; x++, o += step[0], src += size)
          std::memcpy(dst + o * int64_t(size), src, size);
        break;
      }
    }
  }
  return true;
}

CoordinateMapper CoordinateMapper::GetInverseMapper() const
{
  CoordinateMapper inverse(m_bUpperCaseOrders);
  short dim[3];
  float voxelSize[3];
  GetOutputVolumeInfo(dim, voxelSize);
  for (int i = 0; i < 3; i++)
  {
    inverse.m_sDim[i] = dim[i];
    inverse.m_fVoxelSize[i] = voxelSize[i];
  }
  // The letters are copied as stored: the setters could change their case if the upper-case flag
  // was switched on after the orders were set. Update() must wait until grid and orders are both
  // in place.
  std::memcpy(inverse.m_szInputOrder, m_szOutputOrder, 4);
  std::memcpy(inverse.m_szOutputOrder, m_szInputOrder, 4);
  inverse.Update();
  return inverse;
}
