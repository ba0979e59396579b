/*
 * Fits a diffusion tensor to the samples of one voxel at a time by linear least squares on the log
 * signal, then derives eigenvalues, anisotropy and mean diffusivity from it. Loading a gradient
 * table splits its rows into weighted and b0 rows, rotates the directions if asked, and computes
 * the pseudo-inverse of the design once, so that each voxel costs only a small matrix product. A
 * row's index in the table is also the index of its sample. The image orientation has to be set
 * before the table is loaded. Voxels share scratch buffers in the object, so calls on one object
 * must not overlap.
 */
#include "DTIReconstructor.h"

#include "ImageOrientation.h"
#include "MyMath.h"
#include "MyUtils.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace
{
// Vectors no longer than this count as having no direction. The parser and FinishTable both use
// it, so they agree on which rows are zero.
const double kZeroLength = 1e-8;
// A line that does not fit (998 characters and the terminator) ends the reading of the table.
const int kLineBuffer = 999;

// -ln(s) for every positive int16 sample: the fit takes the log of every sample of every voxel, and the
// samples are int16, so one table serves them all.
const double* NegativeLogTable()
{
  static const std::vector<double> table = []
  {
    std::vector<double> t(32768, 0.0);
    for (int s = 1; s < 32768; ++s)
      t[s] = -std::log(static_cast<double>(s));
    return t;
  }();
  return table.data();
}

// The separator of the next field: the first "," in the text, else the first blank, else the first tab,
// else the first ":".
size_t FindSeparator(const std::string& text)
{
  // The order of preference matters more than the position: in "1 0, 0" the comma wins over the
  // earlier blank, so the first field is "1 0,", which reads as 1, and "0" is left.
  for (char separator : {',', ' ', '\t', ':'})
  {
    const size_t pos = text.find(separator);
    if (pos != std::string::npos)
      return pos;
  }
  return std::string::npos;
}

double ReadNumber(const std::string& text)
{
  // strtod stops at the first character that is not part of a number, so a separator left at the
  // end does no harm; text without a leading number gives 0.
  return std::strtod(text.c_str(), nullptr);
}

// Reads the field up to and including its separator and leaves the trimmed rest in text.
double TakeField(std::string& text, size_t separator)
{
  const double value = ReadNumber(text.substr(0, separator + 1));
  text = text.substr(separator + 1);
  CMyUtils::trimWhiteSpace(text);
  return value;
}

double VectorLength(double x, double y, double z)
{
  return std::sqrt(x * x + y * y + z * z);
}
} // namespace

DTIReconstructor::DTIReconstructor()
{
  std::memset(m_dOrientation, 0, sizeof(m_dOrientation));
  for (int i = 0; i < 3; ++i)
  {
    m_dOrientation[i][i] = 1.0;
    // The row pointers refer to this object's own storage, giving CMyMath the array of rows it
    // takes.
    m_pTensorRows[i] = m_fTensorStorage[i];
  }
  std::memset(m_fTensorStorage, 0, sizeof(m_fTensorStorage));
  m_pTensor = m_pTensorRows;
}

DTIReconstructor::~DTIReconstructor()
{
  ReleaseWmatrix();
}

// m_pW points into m_listWRows, whose entries point into m_listWStorage, so all are dropped
// together. A null m_pW is what makes Reconstruct refuse to run.
void DTIReconstructor::ReleaseWmatrix()
{
  m_pW = nullptr;
  m_listWRows.clear();
  m_listWStorage.clear();
  m_listWColumns.clear();
}

// Takes two direction vectors of three values each, scales them to unit length and completes them
// with their cross product: (1,0,0) and (0,1,0) give (0,0,1). Gradients already loaded are not
// rotated again.
void DTIReconstructor::SetImageOrientation(const float* iop)
{
  for (int r = 0; r < 2; ++r)
  {
    double v[3] = {iop[3 * r], iop[3 * r + 1], iop[3 * r + 2]};
    const double length = VectorLength(v[0], v[1], v[2]);
    // A zero vector is kept as it is, which avoids dividing by zero.
    for (int c = 0; c < 3; ++c)
      m_dOrientation[r][c] = length != 0.0 ? v[c] / length : v[c];
  }
  const double* a = m_dOrientation[0];
  const double* b = m_dOrientation[1];
  m_dOrientation[2][0] = a[1] * b[2] - a[2] * b[1];
  m_dOrientation[2][1] = a[2] * b[0] - a[0] * b[2];
  m_dOrientation[2][2] = a[0] * b[1] - a[1] * b[0];
}

void DTIReconstructor::GetImageOrientation(float* out) const
{
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      out[3 * r + c] = static_cast<float>(m_dOrientation[r][c]);
}

bool DTIReconstructor::LoadImageOrientationMatrix(const char* path)
{
  float iop[6];
  if (!ImageOrientation::LoadImageOrientation(path, iop))
    return false;
  SetImageOrientation(iop);
  return true;
}

// Only the addresses are kept, so both streams must outlive their use by this object.
void DTIReconstructor::SetMessageStreams(std::ostream& out, std::ostream& err)
{
  m_pOut = &out;
  m_pErr = &err;
}

bool DTIReconstructor::ReadTableLines(const char* path, std::vector<std::string>* lines) const
{
  std::ifstream in(path);
  if (!in)
  {
    *m_pErr << "Can not open " << path << std::endl;
    return false;
  }
  char buffer[kLineBuffer];
  while (in.getline(buffer, kLineBuffer))
  {
    std::string line = buffer;
    CMyUtils::trimWhiteSpace(line);
    // One closing separator is dropped so that it cannot mislead the field splitting. In "1 0 0,"
    // the comma would win over the blanks and swallow the whole line as one field; in "1 0 0
    // 1000:" the colon would make the fourth column look as if a fifth followed.
    if (!line.empty() && line.back() == ',')
      line.pop_back();
    else if (!line.empty() && line.back() == ':')
      line.pop_back();
    // A '#' or ';' anywhere drops the whole line, including numbers in front of it.
    if (line.empty() || line.find_first_of("#;") != std::string::npos)
      continue;
    lines->push_back(line);
  }
  return true;
}

// Parses the lines into unit directions with b values. On failure rows has already been
// overwritten, so the overload taking a path parses into a local list and replaces m_listGradients
// only on success. b0_found may be null.
bool DTIReconstructor::LoadGradientMatrix(std::vector<std::string> lines, int b0_count, bool multi_b,
                                          std::vector<GradientVec>* rows, int* b0_found, double bmax,
                                          std::ostream& err)
{
  rows->clear();
  int found = 0;
  double x = 0.0, y = 0.0;
  for (std::string text : lines)
  {
    CMyUtils::trimWhiteSpace(text);
    size_t separator = FindSeparator(text);
    if (separator != std::string::npos)
      x = TakeField(text, separator);
    separator = FindSeparator(text);
    if (separator != std::string::npos)
      y = TakeField(text, separator);

    double z = 0.0, fourth = 0.0;
    int columns = 3;
    separator = FindSeparator(text);
    if (separator == std::string::npos)
      z = ReadNumber(text);
    else
    {
      z = TakeField(text, separator);
      // A trailing separator after z leaves nothing: that is no fourth column.
      if (!text.empty())
      {
        separator = FindSeparator(text);
        // Only the fourth number is read. A separator behind it means more columns follow, and 5
        // then stands for five or more.
        fourth = ReadNumber(separator == std::string::npos ? text : text.substr(0, separator + 1));
        columns = separator == std::string::npos ? 4 : 5;
      }
    }

    // Measured before normalising, because with multi_b the length of a three-column vector
    // carries its b value.
    const double length = VectorLength(x, y, z);
    GradientVec row = {x, y, z, 0.0};
    // With five or more columns the fourth is the b value whatever multi_b says. Otherwise multi_b
    // takes it from the fourth column or scales bmax by the length: (0.5, 0, 0) with bmax 1000
    // gives 500. Without multi_b a fourth column is ignored and each row with a direction gets
    // bmax.
    if (columns > 4)
      row.b = fourth;
    else if (multi_b)
      row.b = columns == 4 ? fourth : length * bmax;
    else
      row.b = length > kZeroLength ? bmax : 0.0;

    if (length > kZeroLength)
    {
      row.x /= length;
      row.y /= length;
      row.z /= length;
    }
    else
      ++found;
    rows->push_back(row);
  }

  // A symmetric tensor has six unknowns, so at least six rows with a direction are required; zero
  // vectors do not count.
  if (lines.empty() || static_cast<int>(rows->size()) - found <= 5)
  {
    err << "\nNeed at least 6 gradient directions to reconstruct DTI data." << std::endl;
    return false;
  }
  // A table without zero vectors is taken to leave out its b0 volumes. They are put in front, so
  // with b0_count 2 the first table row belongs to samples[2].
  if (found == 0 && b0_count > 0)
  {
    rows->insert(rows->begin(), b0_count, GradientVec{0.0, 0.0, 0.0, 0.0});
    found = b0_count;
  }
  if (b0_found)
    *b0_found = found;
  return true;
}

bool DTIReconstructor::LoadGradientMatrix(const char* path, int b0_count, double bmax, bool multi_b,
                                          bool oblique, bool print, bool image_space)
{
  std::vector<std::string> lines;
  if (!ReadTableLines(path, &lines))
    return false;
  std::vector<GradientVec> rows;
  int found = 0;
  if (!LoadGradientMatrix(lines, b0_count, multi_b, &rows, &found, bmax, *m_pErr))
    return false;
  m_listGradients = rows;
  return FinishTable(oblique, print, image_space);
}

bool DTIReconstructor::FinishTable(bool oblique, bool print, bool image_space)
{
  // A row is fitted as diffusion-weighted only when it has both a direction and a positive b value, so the
  // counts, the flags and the design always select the same rows.
  m_listWeighted.assign(m_listGradients.size(), 0);
  m_listWeightedRows.clear();
  m_listB0Rows.clear();
  for (size_t i = 0; i < m_listGradients.size(); ++i)
  {
    const GradientVec& g = m_listGradients[i];
    if (g.b > 0.0 && VectorLength(g.x, g.y, g.z) > kZeroLength)
    {
      m_listWeighted[i] = 1;
      m_listWeightedRows.push_back(static_cast<int>(i));
    }
    else
      m_listB0Rows.push_back(static_cast<int>(i));
  }
  m_nDirections = static_cast<int>(m_listWeightedRows.size());
  m_nB0 = static_cast<int>(m_listB0Rows.size());

  // With image_space set the directions are used as loaded. Otherwise they are rotated by a matrix
  // built from the current orientation; b0 rows need no rotation.
  if (!image_space)
  {
    float iop[6];
    GetImageOrientation(iop);
    double m[3][3];
    ImageOrientation::GetImageOrientationTransformationMatrix(iop, m, oblique);
    for (int i : m_listWeightedRows)
    {
      GradientVec& g = m_listGradients[i];
      const double x = g.x, y = g.y, z = g.z;
      g.x = m[0][0] * x + m[0][1] * y + m[0][2] * z;
      g.y = m[1][0] * x + m[1][1] * y + m[1][2] * z;
      g.z = m[2][0] * x + m[2][1] * y + m[2][2] * z;
    }
  }
  if (print)
  {
    *m_pOut << "Converted gradient matrix:" << std::endl;
    for (const GradientVec& g : m_listGradients)
      *m_pOut << g.x << " " << g.y << " " << g.z << std::endl;
  }
  return InitializeWmatrix();
}

// Builds the design for -ln(S) = b * g'Dg - ln(S0), whose unknowns are Dxx, Dxy, Dxz, Dyy, Dyz,
// Dzz and -ln(S0), and keeps its pseudo-inverse for Reconstruct.
bool DTIReconstructor::InitializeWmatrix()
{
  // Checked again after parsing, since a row with a direction but a b value of 0 passes the
  // parser's count and is then filed under the b0 rows.
  if (m_listWeighted.empty() || m_nDirections <= 5)
    return false;

  const int rows = m_nDirections + 1;
  std::vector<double> design(static_cast<size_t>(rows) * 7, 0.0);
  std::vector<const double*> designRows(rows);
  for (int r = 0; r < rows; ++r)
    designRows[r] = &design[static_cast<size_t>(r) * 7];
  // Row 0 stands for the mean of all b0 samples: b is 0, so only the constant column is set.
  design[6] = 1.0;
  for (int k = 0; k < m_nDirections; ++k)
  {
    const GradientVec& g = m_listGradients[m_listWeightedRows[k]];
    double* row = &design[static_cast<size_t>(k + 1) * 7];
    // Off-diagonal terms are doubled because each occurs twice in g'Dg. For b = 1000 and g = (0.6,
    // 0.8, 0) the row is 360, 960, 0, 640, 0, 0, 1.
    row[0] = g.b * g.x * g.x;
    row[1] = 2.0 * g.b * g.x * g.y;
    row[2] = 2.0 * g.b * g.x * g.z;
    row[3] = g.b * g.y * g.y;
    row[4] = 2.0 * g.b * g.y * g.z;
    row[5] = g.b * g.z * g.z;
    row[6] = 1.0;
  }

  ReleaseWmatrix();
  m_listWStorage.assign(static_cast<size_t>(7) * rows, 0.0);
  m_listWRows.resize(7);
  for (int i = 0; i < 7; ++i)
    m_listWRows[i] = &m_listWStorage[static_cast<size_t>(i) * rows];
  CMyMath::PseudoInverse(m_listWRows.data(), designRows.data(), rows, 7);
  m_pW = m_listWRows.data();
  // A copy of the six tensor rows, laid out column by column for the loop in Reconstruct; the
  // seventh row, for -ln(S0), is not needed there.
  m_listWColumns.assign(static_cast<size_t>(6) * rows, 0.0);
  for (int k = 0; k < rows; ++k)
    for (int i = 0; i < 6; ++i)
      m_listWColumns[static_cast<size_t>(6) * k + i] = m_pW[i][k];
  m_listWork.assign(static_cast<size_t>(m_nDirections + m_nB0), 0.0);
  return true;
}

// Expects samples in the row order of the gradient table, including any b0 rows put in front.
// Returns false, leaving the outputs untouched, while no design is ready.
bool DTIReconstructor::Reconstruct(const short* samples, float* tensor6, float* eigenvalues3,
                                   float** eigenvectors3x3, float* fa, short* b0_mean, short* dwi_mean,
                                   float* adc, float* exp)
{
  if (!m_pW || m_listWork.empty())
    return false;

  // Integer sums of int16 samples are exact, and so are they in double: summing as integers gives the same
  // means without a chain of floating-point additions.
  long long sumWeighted = 0, sumB0 = 0;
  for (int i : m_listB0Rows)
    sumB0 += samples[i];
  const double* negLog = NegativeLogTable();
  double* work = m_listWork.data();
  for (int k = 0; k < m_nDirections; ++k)
  {
    const short s = samples[m_listWeightedRows[k]];
    sumWeighted += s;
    // A sample of zero or less has no logarithm and enters the fit as if it were 1, whose log is
    // 0.
    work[k + 1] = s > 0 ? negLog[s] : 0.0;
  }
  const double dwi = static_cast<double>(sumWeighted) / m_nDirections;
  // The stored means are cut to whole numbers, but the ratio uses the full ones: b0 samples 100
  // and 101 store 100, and a weighted mean of 50.25 still gives 50.25 / 100.5 = 0.5. When the
  // stored b0 mean is not positive, the weighted mean itself is returned.
  const double b0 = m_nB0 > 0 ? static_cast<double>(sumB0) / m_nB0 : 0.0;
  *dwi_mean = static_cast<short>(static_cast<int>(dwi));
  *b0_mean = static_cast<short>(static_cast<int>(b0));
  *exp = *b0_mean > 0 ? static_cast<float>(dwi / b0) : static_cast<float>(dwi);
  work[0] = (b0 >= 1.0 || std::isnan(b0)) ? -std::log(b0) : 0.0;

  // The six tensor rows of W sum to zero (the design's constant column), so W times the log signal equals W
  // times the log attenuation relative to b0. Summing the small differences instead of the large logs
  // keeps a flat signal at an exactly zero tensor.
  // The six sums run side by side over W's columns (stored column-major), in two interleaved halves, so that
  // no sum waits on the one before.
  const int columns = m_nDirections + 1;
  const double reference = work[0];
  double d[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double e[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const double* w = m_listWColumns.data();
  // Column 0 is skipped because its difference from the reference is zero by definition.
  int k = 1;
  for (; k + 1 < columns; k += 2)
  {
    const double a0 = work[k] - reference;
    const double a1 = work[k + 1] - reference;
    const double* c0 = w + 6 * k;
    const double* c1 = c0 + 6;
    for (int i = 0; i < 6; ++i)
    {
      d[i] += c0[i] * a0;
      e[i] += c1[i] * a1;
    }
  }
  // An odd number of directions leaves one column over: with 7 the pairs cover columns 1 to 6, and
  // column 7 is added here.
  if (k < columns)
  {
    const double a0 = work[k] - reference;
    const double* c0 = w + 6 * k;
    for (int i = 0; i < 6; ++i)
      d[i] += c0[i] * a0;
  }
  for (int i = 0; i < 6; ++i)
    d[i] += e[i];
  for (int i = 0; i < 6; ++i)
    tensor6[i] = static_cast<float>(d[i]);

  // Unpacks the order xx, xy, xz, yy, yz, zz, which is that of the design's columns, into a full
  // symmetric matrix.
  const float matrix[3][3] = {{tensor6[0], tensor6[1], tensor6[2]},
                              {tensor6[1], tensor6[3], tensor6[4]},
                              {tensor6[2], tensor6[4], tensor6[5]}};
  const float* rows[3] = {matrix[0], matrix[1], matrix[2]};
  return CalculateMaps(rows, eigenvalues3, eigenvectors3x3, fa, adc);
}

bool DTIReconstructor::CalculateMaps(const float** tensor3x3, float* eigenvalues3, float** eigenvectors3x3,
                                     float* fa, float* adc)
{
  // The solver works on a scratch copy, so the caller's tensor stays unchanged.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      m_pTensor[r][c] = tensor3x3[r][c];
  CMyMath::MyJacobi(m_pTensor, 3, eigenvalues3, eigenvectors3x3);
  CMyMath::Eigsrt(eigenvalues3, eigenvectors3x3, 3);

  const float l1 = eigenvalues3[0], l2 = eigenvalues3[1], l3 = eigenvalues3[2];
  const double mean = (static_cast<double>(l1) + l2 + l3) / 3.0;
  const double q = static_cast<double>(l1 * l1) + static_cast<double>(l2 * l2) + static_cast<double>(l3 * l3);
  // Fractional anisotropy compares the spread of the eigenvalues with their overall size: (1, 0,
  // 0) has mean 1/3, spread 2/3 and q 1, giving 1, while three equal values give 0. A zero tensor
  // has q = 0 and is set to 0 without dividing.
  const double spread = (l1 - mean) * (l1 - mean) + (l2 - mean) * (l2 - mean) + (l3 - mean) * (l3 - mean);
  *fa = q > 0.0 ? static_cast<float>(std::sqrt(1.5 * spread / q)) : 0.0f;
  *adc = static_cast<float>(mean);
  return true;
}
