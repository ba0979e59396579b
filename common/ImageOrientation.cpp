/*
 * Works out which anatomical plane a slice stack lies in from its six direction cosines, and
 * converts between that plane, its name, direction letters and slice order. The plane is found by
 * comparing row x column with six signed reference normals, and the names, voxel order and slice
 * order build on that result. The gradient transform uses the same six numbers and
 * CMyMath::InvertMatrix. No state is kept between calls.
 */
#include "ImageOrientation.h"

#include "MyMath.h"
#include "MyUtils.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{
// Index 0 is the fallback, 1 to 6 are the planes and 7 to 12 the same planes inverted, so type -t
// sits six places after t. GetOrientationTypeString depends on this order.
const char* const ORIENTATION_NAMES[] = {"Not Applicable",
                                         "Axial",
                                         "Coronal",
                                         "Sagital",
                                         "Heart Axial",
                                         "Heart Coronal",
                                         "Heart Sagital",
                                         "Axial invert",
                                         "Coronal invert",
                                         "Sagital invert",
                                         "Heart Axial invert",
                                         "Heart Coronal invert",
                                         "Heart Sagital invert"};
const int ORIENTATION_NAME_COUNT = sizeof ORIENTATION_NAMES / sizeof ORIENTATION_NAMES[0];

vector3D Vec(const float* v)
{
  return vector3D{v[0], v[1], v[2]};
}

double Length(const vector3D& v)
{
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Reference planes as (row, column): axial, coronal, sagittal.
const vector3D REFERENCE[3][2] = {{{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}}, {{0, 1, 0}, {0, 0, -1}}};
} // namespace

vector3D ImageOrientation::ProductVectorial(const vector3D& a, const vector3D& b)
{
  return vector3D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Distance between the normals of the two planes: for perpendicular unit vectors 0 when they agree
// and 2 when they are opposite. A rotation within the plane does not change it.
double ImageOrientation::CalculLikelyhood2Vec(const vector3D& a, const vector3D& b, const vector3D& c,
                                              const vector3D& d)
{
  vector3D n1 = ProductVectorial(a, b);
  vector3D n2 = ProductVectorial(c, d);
  return Length(vector3D{n1.x - n2.x, n1.y - n2.y, n1.z - n2.z});
}

std::pair<double, double> ImageOrientation::VerfCriterion(int type, double distance,
                                                          const std::pair<double, double>& best)
{
  if (distance < best.second)
    return {double(type), distance};
  return best;
}

// Tries each plane as it is and with row and column swapped, which reverses its normal. Row
// (1,0,0) with column (0,1,0) is at distance 0 from axial and gives 1. On a tie the earlier
// candidate stays; NaN cosines beat nothing and leave 0.
int ImageOrientation::GetOrientationType(const float* orientation)
{
  vector3D row = Vec(orientation), col = Vec(orientation + 3);
  std::pair<double, double> best(0, 99999);
  for (int p = 0; p < 3; p++)
  {
    const vector3D& refRow = REFERENCE[p][0];
    const vector3D& refCol = REFERENCE[p][1];
    best = VerfCriterion(p + 1, CalculLikelyhood2Vec(refRow, refCol, row, col), best);
    best = VerfCriterion(-(p + 1), CalculLikelyhood2Vec(refCol, refRow, row, col), best);
  }
  return int(best.first);
}

const char* ImageOrientation::GetOrientationTypeString(int type)
{
  int index = type >= 0 ? type : 6 - type;
  if (index < 0 || index >= ORIENTATION_NAME_COUNT)
    index = 0;
  return ORIENTATION_NAMES[index];
}

const char* ImageOrientation::GetOrientationTypeString(const float* orientation)
{
  return GetOrientationTypeString(GetOrientationType(orientation));
}

// Takes the largest remaining component, adds its letter and zeroes it for the next pass: (0.8,
// -0.6, 0) gives "LA". Components up to 0.0001 add nothing, and a pass without a strictly largest
// component ends the loop.
std::string ImageOrientation::GetSingleOrientation(const float* vector3)
{
  char letterX = vector3[0] < 0 ? 'R' : 'L';
  char letterY = vector3[1] < 0 ? 'A' : 'P';
  char letterZ = vector3[2] < 0 ? 'I' : 'S';
  double x = std::fabs(vector3[0]), y = std::fabs(vector3[1]), z = std::fabs(vector3[2]);
  std::string s;
  for (int i = 0; i < 3; i++)
  {
    if (x > 0.0001 && x > y && x > z)
    {
      s += letterX;
      x = 0;
    }
    else if (y > 0.0001 && y > x && y > z)
    {
      s += letterY;
      y = 0;
    }
    else if (z > 0.0001 && z > x && z > y)
    {
      s += letterZ;
      z = 0;
    }
    else
      break;
  }
  return s;
}

std::string ImageOrientation::GetOrientationStringShort(const float* orientation)
{
  std::string row = GetSingleOrientation(orientation);
  std::string col = GetSingleOrientation(orientation + 3);
  std::string s(2, '\0');
  if (!row.empty())
    s[0] = row[0];
  if (!col.empty())
    s[1] = col[0];
  return s;
}

std::string ImageOrientation::GetOrientationString(const float* orientation)
{
  return GetSingleOrientation(orientation) + "\\" + GetSingleOrientation(orientation + 3);
}

std::string ImageOrientation::GetVoxelOrder(const float* orientation, int sliceOrder)
{
  std::string s = GetOrientationStringShort(orientation);
  int t = GetOrientationType(orientation);
  int plane = std::abs(t);
  // The positive reference normals point to S, P and R, so a positive product selects that letter:
  // type 1 with order 1 gives S, type -1 with order 1 gives I.
  bool lower = sliceOrder * t <= 0;
  if (plane == 2)
    s += lower ? 'A' : 'P';
  else if (plane == 3)
    s += lower ? 'L' : 'R';
  else
    s += lower ? 'I' : 'S';
  return s;
}

// Reverses the choice of the third letter in GetVoxelOrder: type 1 with "LPI" gives -1, and type
// -1 with "LAS" also gives -1. A null or short order counts as a mismatch.
int ImageOrientation::GetSliceOrder(const float* orientation, const char* voxelOrder)
{
  int t = GetOrientationType(orientation);
  int plane = std::abs(t);
  char expected = plane == 2 ? 'P' : plane == 3 ? 'R' : 'S';
  // A voxel order shorter than three letters has no third letter to match.
  bool match = voxelOrder && strnlen(voxelOrder, 3) == 3 && voxelOrder[2] == expected;
  int order = match ? 1 : -1;
  return t < 1 ? -order : order;
}

void ImageOrientation::GetImageOrientationTransformationMatrix(const float* orientation, double out[3][3],
                                                               bool keepOblique)
{
  vector3D row = Vec(orientation), col = Vec(orientation + 3);
  vector3D normal = ProductVectorial(row, col);
  double a[3][3] = {{row.x, row.y, row.z}, {col.x, col.y, col.z}, {normal.x, normal.y, normal.z}};
  if (!keepOblique)
  {
    static const double AXES[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    for (auto& r : a)
    {
      int bestAxis = 0;
      // Starting at 0 with a strict test, a zero row keeps +x and a tie keeps the axis listed
      // first.
      double bestDot = 0;
      for (int k = 0; k < 6; k++)
      {
        double dot = r[0] * AXES[k][0] + r[1] * AXES[k][1] + r[2] * AXES[k][2];
        if (dot > bestDot)
        {
          bestDot = dot;
          bestAxis = k;
        }
      }
      for (int c = 0; c < 3; c++)
        r[c] = AXES[bestAxis][c];
    }
  }
  double transposed[3][3];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++)
      transposed[r][c] = a[c][r];
  // For perpendicular unit rows the inverse equals a itself, so plain axial ends as diag(1, -1,
  // -1) after the sign changes below. Two rows snapped to one axis make the matrix singular;
  // InvertMatrix then leaves out unset, hence the zero fill.
  if (!CMyMath::InvertMatrix(out, transposed))
  {
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++)
        out[r][c] = 0;
    return;
  }
  for (int r = 0; r < 3; r++)
  {
    out[r][1] = -out[r][1];
    out[r][2] = -out[r][2];
  }
}

bool ImageOrientation::LoadImageOrientation(const char* path, float* out6)
{
  if (!path || !out6)
    return false;
  std::ifstream in(path);
  if (!in)
    return false;
  std::vector<std::string> lines;
  char buffer[999];
  // A line that does not fit the buffer ends the reading.
  while (in.getline(buffer, sizeof buffer))
  {
    std::string line(buffer);
    CMyUtils::trimWhiteSpace(line);
    if (line.empty() || line.find('#') != std::string::npos || line.find(';') != std::string::npos)
      continue;
    // The added comma gives the last number of the line a separator, which the loop below needs to
    // take a number.
    lines.push_back(line + ",");
  }
  int stored = 0;
  for (std::string& line : lines)
  {
    for (;;)
    {
      size_t sep = line.find_first_of(", \t");
      if (sep == std::string::npos)
        break;
      std::string number = line.substr(0, sep);
      // The count runs on across lines, so the six numbers may be split over several.
      out6[stored++] = float(std::strtod(number.c_str(), nullptr));
      if (stored == 6)
        return true;
      line.erase(0, sep + 1);
      CMyUtils::trimWhiteSpace(line);
    }
  }
  return false;
}

std::string ImageOrientation::GetVoxelOrder(float m[4][4])
{
  return std::string();
}
