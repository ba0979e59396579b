/*
 * Turns directions and scalar values into colours. Direction colouring has two halves that must
 * agree: GetScalar finds the index of the nearest of 2240 fixed directions, and Build fills a VTK
 * table whose entry at that index holds the direction's colour in the current reference frame.
 * After a change of frame, channel order or brightness, Build has to run again, while indices
 * already looked up stay valid because the presets never change. Scalar colouring needs a
 * threshold pair for the current scalar index before Build can succeed.
 */
#include "LookUpTable.h"

#include "OdfFunc.h"

#include <vtkColorTransferFunction.h>
#include <vtkLookupTable.h>
#include <vtkMath.h>

#include <QDebug>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace
{

// The 561 subdivision points less the one at (1, 0, 0); four mirrored copies of these give the
// 2240 presets.
const int kBaseColors = 560;
const double kPi = 3.1415926535;

// A preset is a candidate for a direction when every component lies within this distance.
const double kCandidateRange = 0.05;

// Bucket grid over [-1.1, 1.1]^3 for the nearest-preset lookup; cells are indexed x, then y, then z
// innermost, so the cells of one (x, y) column are contiguous.
const int kGridCells = 22;
// 22 cells of 0.1 starting at -1.1 end at 1.1, so unit components never touch the border cells'
// outer edges. The three grid constants must be changed together.
const float kGridOrigin = -1.1f;
const float kGridCell = 0.1f;
// Widens the cell range of a query beyond the candidate range, so rounding never drops a candidate.
const float kGridMargin = 0.001f;
// Above every preset index, so that any candidate wins against it.
const int kIndexNone = 1 << 30;

using Vec3d = std::array<double, 3>;
using Key = std::array<long, 3>; // a point in millionths

Vec3d NormalisedSum(const Vec3d& a, const Vec3d& b)
{
  Vec3d s = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
  double len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  return {s[0] / len, s[1] / len, s[2] / len};
}

// Splits the triangle into four at its edge midpoints, pushed out to the unit sphere, and stores
// only the corners of the smallest triangles. Neighbouring triangles compute shared corners
// separately; rounding to millionths makes them equal keys, so the set keeps one of each. At depth
// 5, 1024 triangles insert 3072 corners, which collapse to 561.
void Subdivide(const Vec3d& a, const Vec3d& b, const Vec3d& c, int depth, std::set<Key>& points)
{
  if (depth == 0)
  {
    for (const Vec3d* v : {&a, &b, &c})
      points.insert({std::lround((*v)[0] * 1e6), std::lround((*v)[1] * 1e6), std::lround((*v)[2] * 1e6)});
    return;
  }
  Vec3d ab = NormalisedSum(a, b), bc = NormalisedSum(b, c), ca = NormalisedSum(c, a);
  Subdivide(a, ab, ca, depth - 1, points);
  Subdivide(ab, b, bc, depth - 1, points);
  Subdivide(ca, bc, c, depth - 1, points);
  Subdivide(ab, bc, ca, depth - 1, points);
}

// Callers pass finite values of at most a few units: truncation differs from floor only below the
// grid, where both clamp to the first cell.
int GridCell(float v)
{
  // For example 0.05 gives 1.15 / 0.1 = 11.5, hence cell 11, and -1.15 gives -0.5, which truncates
  // to cell 0.
  int c = int((v - kGridOrigin) / kGridCell);
  return std::min(std::max(c, 0), kGridCells - 1);
}

// The output must not be one of the inputs, because c is written while a and b are still being
// read.
void Cross(const float* a, const float* b, float* c)
{
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

void NormaliseUnlessZero(float* v)
{
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len != 0)
    for (int i = 0; i < 3; i++)
      v[i] /= len;
}

// The sign is dropped because a direction and its opposite share a colour. The product is
// truncated, not rounded: 0.5 gives 127.
unsigned char ColorByte(double v)
{
  v = std::fabs(v) * 255;
  return v >= 255 ? 255 : (unsigned char)v; // rows may be a little longer than 1
}

} // namespace

// The preset directions and a bucket index over them that answers exactly like a scan in index order.
struct LookUpTable::PresetIndex
{
  struct Entry
  {
    float x, y, z;
    int index;
  };

  float m_fPresetColors[NumberOfPresetColors * 3]; // three floats per direction
  std::vector<int> cellStart;                      // first entry of each cell, plus the end
  std::vector<Entry> entries;                      // ordered by cell, then index

  PresetIndex()
  {
    // Five-fold midpoint subdivision of the octant's spherical triangle: 561 points, 33 on each edge.
    std::set<Key> points;
    Subdivide({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 5, points);
    // A direction exactly along x still finds a preset: the nearest points on the edges are 90 /
    // 32 degrees away, a component of sin(2.8125 degrees) = 0.049, just inside the candidate range
    // of 0.05.
    points.erase({1000000, 0, 0});
    std::vector<Key> sorted(points.begin(), points.end()); // ascending by x, then y, then z
    if (int(sorted.size()) != kBaseColors)
      qDebug() << "LookUpTable::PresetIndex(): subdivision gave" << sorted.size() << "points";
    // Forces exactly 560 points whatever the subdivision gave, so the loops below stay within the
    // list and the preset array.
    sorted.resize(kBaseColors, Key{0, 0, 1000000});
    for (int i = 0; i < kBaseColors; i++)
    {
      float x = float(sorted[i][0] / 1e6), y = float(sorted[i][1] / 1e6), z = float(sorted[i][2] / 1e6);
      // Only y and z change sign, so the presets cover the half space x >= 0. Copy m of point i
      // has index i + 560 m: point 10 with both signs flipped is preset 1130. Points with y or z
      // equal to 0 occur more than once, which is why Nearest needs a rule for ties.
      float mirrored[4][3] = {{x, y, z}, {x, -y, z}, {x, -y, -z}, {x, y, -z}};
      for (int m = 0; m < 4; m++)
        std::copy(mirrored[m], mirrored[m] + 3, m_fPresetColors + 3 * (i + m * kBaseColors));
    }

    std::vector<std::vector<int>> cells(kGridCells * kGridCells * kGridCells);
    for (int i = 0; i < NumberOfPresetColors; i++)
    {
      const float* c = m_fPresetColors + 3 * i;
      cells[(GridCell(c[0]) * kGridCells + GridCell(c[1])) * kGridCells + GridCell(c[2])].push_back(i);
    }
    cellStart.reserve(cells.size() + 1);
    entries.reserve(NumberOfPresetColors);
    for (const auto& cell : cells)
    {
      cellStart.push_back(int(entries.size()));
      for (int i : cell)
        entries.push_back(
            {m_fPresetColors[3 * i], m_fPresetColors[3 * i + 1], m_fPresetColors[3 * i + 2], i});
    }
    // The closing entry lets Nearest read the start of the cell after the last one as an end.
    cellStart.push_back(int(entries.size()));
  }

  // Among the presets within the candidate range on every component: the smallest squared distance,
  // the lowest index on a tie; 0 without a candidate.
  int Nearest(const float* dir) const
  {
    // No preset lies beyond 1 in any component; this also turns away NaN and infinite input.
    if (!(std::fabs(dir[0]) <= 1.5f && std::fabs(dir[1]) <= 1.5f && std::fabs(dir[2]) <= 1.5f))
      return 0;
    const float reach = float(kCandidateRange) + kGridMargin;
    int lo[3], hi[3];
    for (int k = 0; k < 3; k++)
    {
      // A component of 0.72 searches from 0.669 to 0.771, cells 17 to 18, so a query visits only a
      // few cells per axis.
      lo[k] = GridCell(dir[k] - reach);
      hi[k] = GridCell(dir[k] + reach);
    }
    const float x = dir[0], y = dir[1], z = dir[2];
    const float range = float(kCandidateRange);
    // Larger than any candidate's squared distance, which stays below 3 * 0.05 * 0.05 = 0.0075, so
    // the first candidate always wins.
    float best = 100;
    int winner = kIndexNone;
    for (int ix = lo[0]; ix <= hi[0]; ix++)
      for (int iy = lo[1]; iy <= hi[1]; iy++)
      {
        int column = (ix * kGridCells + iy) * kGridCells;
        const Entry* e = entries.data() + cellStart[column + lo[2]];
        const Entry* end = entries.data() + cellStart[column + hi[2] + 1];
        // Branch-free: about half the presets looked at are candidates, which defeats prediction.
        for (; e != end; ++e)
        {
          float dx = e->x - x, dy = e->y - y, dz = e->z - z;
          // |d| < 0.05f on floats is the same test as |d| < 0.05 in double.
          int candidate =
              int(std::fabs(dx) < range) & int(std::fabs(dy) < range) & int(std::fabs(dz) < range);
          float d = dx * dx + dy * dy + dz * dz;
          // Entries come in cell order, not index order, so a tie has to compare indices
          // explicitly to give the result of a plain scan.
          bool better = candidate & (int(d < best) | (int(d == best) & int(e->index < winner)));
          best = better ? d : best;
          winner = better ? e->index : winner;
        }
      }
    return winner == kIndexNone ? 0 : winner;
  }

  static const PresetIndex& Get()
  {
    static const PresetIndex index; // built once, thread-safe, never written again
    return index;
  }
};

LookUpTable::LookUpTable(int type)
    : m_nDirectionScheme(0), m_nTableType(type), m_nScalarIndex(0),
      m_dBrightness(1.0), m_dSolidColor{1, 1, 1}, m_pPresets(&PresetIndex::Get()), m_nDirectionVector(0)
{
  const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  InitialRefVectors(a, b);
}

LookUpTable::~LookUpTable() {}

const float* LookUpTable::GetPresetColors()
{
  return PresetIndex::Get().m_fPresetColors;
}

void LookUpTable::SetDirectionVector(int n)
{
  m_nDirectionVector = n;
}

// The order matters: axis 3 is taken from both normalised inputs, then axis 2 is rebuilt
// perpendicular to axis 1, which keeps its direction. Axes 2 and 3 end up as long as the sine of
// the angle between a and b: (1, 0, 0) and (0.6, 0.8, 0) give axis 2 = (0, 0.8, 0). Parallel or
// zero inputs leave both at zero.
void LookUpTable::InitialRefVectors(const float* a, const float* b)
{
  float* axis1 = m_fRefVectors[0];
  float* axis2 = m_fRefVectors[1];
  float* axis3 = m_fRefVectors[2];
  std::copy(a, a + 3, axis1);
  std::copy(b, b + 3, axis2);
  NormaliseUnlessZero(axis1);
  NormaliseUnlessZero(axis2);
  Cross(axis1, axis2, axis3);
  Cross(axis3, axis1, axis2);
}

void LookUpTable::InitialRefVectors(const double* a, const double* b)
{
  float fa[3] = {float(a[0]), float(a[1]), float(a[2])};
  float fb[3] = {float(b[0]), float(b[1]), float(b[2])};
  InitialRefVectors(fa, fb);
}

// Picks red and green from the frame and derives blue as their cross product, so the three stay
// perpendicular. In the default frame, case 1 gives red = x, green = -z and blue = y. Values
// outside 1 to 5 use axes 1 and 2.
void LookUpTable::ChannelVectors(float* r, float* g, float* b) const
{
  const float* a1 = m_fRefVectors[0];
  const float* a2 = m_fRefVectors[1];
  const float* a3 = m_fRefVectors[2];
  float minusA3[3] = {-a3[0], -a3[1], -a3[2]};
  const float* red = a1;
  const float* green = a2;
  switch (m_nDirectionVector)
  {
  case 1:
    red = a1;
    green = minusA3;
    break;
  case 2:
    red = a3;
    green = a1;
    break;
  case 3:
    red = a2;
    green = a1;
    break;
  case 4:
    red = a2;
    green = a3;
    break;
  case 5:
    red = minusA3;
    green = a2;
    break;
  default:
    break;
  }
  std::copy(red, red + 3, r);
  std::copy(green, green + 3, g);
  Cross(r, g, b);
}

void LookUpTable::GetRefVectors(float* r, float* g, float* b) const
{
  // ChannelVectors writes all three vectors, so blue needs a place even when the caller passes no
  // b.
  float blue[3];
  ChannelVectors(r, g, blue);
  if (b)
    std::copy(blue, blue + 3, b);
}

void LookUpTable::GetRefVectors(double* r, double* g, double* b) const
{
  float fr[3], fg[3], fb[3];
  ChannelVectors(fr, fg, fb);
  for (int i = 0; i < 3; i++)
  {
    r[i] = fr[i];
    g[i] = fg[i];
    if (b)
      b[i] = fb[i];
  }
}

void LookUpTable::Reset()
{
  // The public fields, m_nScalarIndex among them, keep their values, so Build under table type 3
  // returns false until thresholds are added again.
  m_listScalarThresholds.clear();
  const float a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  InitialRefVectors(a, b);
  m_nDirectionVector = 0;
}

void LookUpTable::AddScalarThreshold(double low, double high)
{
  m_listScalarThresholds << low << high;
}

bool LookUpTable::SetScalarThreshold(int i, double low, double high)
{
  if (i < 0 || i >= m_listScalarThresholds.size() / 2)
    return false;
  m_listScalarThresholds[2 * i] = low;
  m_listScalarThresholds[2 * i + 1] = high;
  // Setting a pair also makes its scalar the one that Build colours by.
  m_nScalarIndex = i;
  return true;
}

bool LookUpTable::GetScalarThreshold(int i, double* lowHigh) const
{
  if (i < 0 || i >= m_listScalarThresholds.size() / 2)
    return false;
  lowHigh[0] = m_listScalarThresholds[2 * i];
  lowHigh[1] = m_listScalarThresholds[2 * i + 1];
  return true;
}

void LookUpTable::RemoveScalarThreshold(int i)
{
  if (i < 0 || i >= m_listScalarThresholds.size() / 2)
    return;
  // Later pairs move down by one, so the pair that was at i + 1 is afterwards found at i.
  m_listScalarThresholds.erase(m_listScalarThresholds.begin() + 2 * i,
                               m_listScalarThresholds.begin() + 2 * i + 2);
}

float LookUpTable::GetScalar(const float* dir) const
{
  // Under type 1 Build gives every table entry the same colour, so the search is skipped.
  if (m_nTableType == 1)
    return 0;
  return float(m_pPresets->Nearest(dir));
}

float LookUpTable::GetHelixScalar(const float* p, const float* dir, const float* centre, const float* axis,
                                  int algorithm, bool invert)
{
  double ax[3] = {axis[0], axis[1], axis[2]};
  double len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
  double unitAxis[3] = {ax[0], ax[1], ax[2]};
  if (len != 0)
    for (double& c : unitAxis)
      c /= len;
  // Radial vector from the helix axis line through centre to p.
  double rel[3] = {double(p[0]) - centre[0], double(p[1]) - centre[1], double(p[2]) - centre[2]};
  double along = rel[0] * unitAxis[0] + rel[1] * unitAxis[1] + rel[2] * unitAxis[2];
  double radial[3];
  for (int i = 0; i < 3; i++)
    radial[i] = rel[i] - along * unitAxis[i];

  if (algorithm == 1)
  {
    double r = std::sqrt(radial[0] * radial[0] + radial[1] * radial[1] + radial[2] * radial[2]);
    // On the axis itself there is no radial direction, and the divisions by r below would fail.
    if (r == 0)
      return 0;
    // This division makes the radial vector a unit vector; the next one relates the result to the
    // distance. With radial (2, 0, 0) and dir (1, 0, 0) the dot is 1 and the result 0.5.
    double dot = (radial[0] * dir[0] + radial[1] * dir[1] + radial[2] * dir[2]) / r;
    return float(dot / r);
  }

  double d[3] = {dir[0], dir[1], dir[2]};
  // This angle needs axis and dir as unit vectors, since it uses them as passed; the normalised
  // axis serves only the radial vector.
  double cosine = ax[0] * d[0] + ax[1] * d[1] + ax[2] * d[2];
  // Flipping dir to the axis's side makes opposite directions give the same angle, from 0 to half
  // of pi.
  if (cosine < 0)
  {
    for (double& c : d)
      c = -c;
    cosine = -cosine;
  }
  double angle = std::acos(std::min(cosine, 1.0)); // rounding may put the cosine of unit vectors above 1
  double w[3] = {d[1] * ax[2] - d[2] * ax[1], d[2] * ax[0] - d[0] * ax[2], d[0] * ax[1] - d[1] * ax[0]};
  // The side to which dir winds around the axis decides between the angle and its supplement. With
  // axis z, p on the positive x side and dir (0, 0.6, 0.8) the angle is 0.6435 and the result
  // 0.205; dir (0, -0.6, 0.8) gives 0.795.
  if (radial[0] * w[0] + radial[1] * w[1] + radial[2] * w[2] < 0)
    angle = kPi - angle;
  if (invert)
    angle = kPi - angle;
  return float(angle / kPi);
}

void LookUpTable::GetOdfColor(float* v, short* vertices, unsigned char* rgba, int order) const
{
  unsigned char c[3];
  for (int k = 0; k < 3; k++)
  {
    float d[3];
    OdfFunc::GetVector(vertices[k], d);
    c[k] = ColorByte(double(v[0]) * d[0] + double(v[1]) * d[1] + double(v[2]) * d[2]);
  }
  // Each row lists which computed component goes to red, green and blue; order 2 puts c[2] into
  // red. An order outside 1 to 5 falls back to the plain one.
  static const int channels[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}};
  const int* pick = channels[(order >= 1 && order <= 5) ? order : 0];
  for (int k = 0; k < 3; k++)
    rgba[k] = c[pick[k]];
  rgba[3] = 255;
}

void LookUpTable::GetGridColor(float* v, double dist, double factor, unsigned char* rgba) const
{
  // White covers the third of each period where the cosine is at most -0.5, for instance at dist *
  // factor = pi. The negated test also turns a NaN distance white.
  bool stripe = !(std::cos(dist * factor) > -0.5);
  for (int k = 0; k < 3; k++)
    rgba[k] = stripe ? 255 : ColorByte(v[k]);
  rgba[3] = 255;
}

bool LookUpTable::Build(vtkScalarsToColors* table)
{
  if (m_nTableType < 0 || m_nTableType == 4 || m_nTableType >= 6)
    return true; // nothing to fill
  if (m_nTableType == 3)
  {
    vtkColorTransferFunction* ctf = vtkColorTransferFunction::SafeDownCast(table);
    if (!ctf)
    {
      qDebug() << "LookUpTable::Build(): scalar colouring needs a vtkColorTransferFunction";
      return false;
    }
    double range[2];
    if (!GetScalarThreshold(m_nScalarIndex, range))
    {
      qDebug() << "LookUpTable::Build(): no thresholds for scalar" << m_nScalarIndex;
      return false;
    }
    // Stop positions are fractions of the threshold range: with thresholds 0.2 and 0.8, position
    // 0.5 lands at 0.5. An incomplete last stop is ignored. Points already in the function are not
    // removed here.
    for (int i = 0; i + 3 < m_listScalarSpectrum.size(); i += 4)
      ctf->AddRGBPoint(range[0] + m_listScalarSpectrum[i] * (range[1] - range[0]),
                       m_listScalarSpectrum[i + 1], m_listScalarSpectrum[i + 2], m_listScalarSpectrum[i + 3]);
    ctf->Build();
    return true;
  }

  vtkLookupTable* lut = vtkLookupTable::SafeDownCast(table);
  if (!lut)
  {
    qDebug() << "LookUpTable::Build(): table type" << m_nTableType << "needs a vtkLookupTable";
    return false;
  }
  // Brightness blends towards white: a channel c becomes c * s + (1 - s), so 0.4 at s = 0.5 gives
  // 0.7, and s = 0 gives white.
  const double s = m_dBrightness;
  switch (m_nTableType)
  {
  case 0:
  {
    lut->SetNumberOfTableValues(NumberOfPresetColors);
    // Build fills the table from the hue, saturation and value ranges, so it has to come before
    // the entries written below.
    lut->Build();
    float axes[3][3];
    ChannelVectors(axes[0], axes[1], axes[2]);
    const float* presets = m_pPresets->m_fPresetColors;
    for (int i = 0; i < NumberOfPresetColors; i++)
    {
      const float* e = presets + 3 * i;
      double proj[3], len = 0;
      for (int k = 0; k < 3; k++)
      {
        proj[k] = double(e[0]) * axes[k][0] + double(e[1]) * axes[k][1] + double(e[2]) * axes[k][2];
        len += proj[k] * proj[k];
      }
      len = std::sqrt(len);
      // A frame of zero vectors leaves the projection at zero instead of dividing by zero.
      if (len != 0)
        for (double& c : proj)
          c /= len;
      lut->SetTableValue(i, std::fabs(proj[0]) * s + (1 - s), std::fabs(proj[1]) * s + (1 - s),
                         std::fabs(proj[2]) * s + (1 - s), 1.0);
    }
    // Makes the index returned by GetScalar select the entry of the same number.
    lut->SetTableRange(0, NumberOfPresetColors - 1);
    break;
  }
  case 1:
  {
    double rgb[3], hsv[3];
    for (int k = 0; k < 3; k++)
      rgb[k] = m_dSolidColor[k] * s + (1 - s);
    vtkMath::RGBToHSV(rgb, hsv);
    // Ranges with equal ends give every entry the same colour, whatever scalar is looked up.
    lut->SetHueRange(hsv[0], hsv[0]);
    lut->SetSaturationRange(hsv[1], hsv[1]);
    lut->SetValueRange(hsv[2], hsv[2]);
    lut->Build();
    break;
  }
  case 2:
    // The hue runs once round the wheel, so 0 and 1 are both red and a cyclic scalar shows no jump
    // between its ends.
    lut->SetHueRange(0, 1);
    lut->SetSaturationRange(1, 1);
    lut->SetValueRange(1, 1);
    lut->Build();
    lut->SetTableRange(0, 1);
    break;
  case 5:
    // A third of the wheel: red at 0, through yellow, to green at 1.
    lut->SetHueRange(0, 1.0 / 3);
    lut->SetSaturationRange(1, 1);
    lut->SetValueRange(1, 1);
    lut->SetTableRange(0, 1);
    lut->Build();
    break;
  }
  return true;
}
