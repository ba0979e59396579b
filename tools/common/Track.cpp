/*
 * Walks fibre tracks through a tensor volume and measures the resulting polylines. GetTrack runs a
 * backward and then a forward pass into one shared vector; each pass steps from the seed along an
 * eigenvector until the mask, the volume edge, the turning limit or the point cap ends it. FACT,
 * tensor line and Runge-Kutta work in voxel units and convert to mm on storing, while the
 * fixed-step method stays in mm and interpolates the tensor. The measures at the end need just a
 * packed point array, not the volume.
 */
#include "Track.h"

#include "MyMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const double kPi = 3.1415926535;
// A pass stops once the shared point vector holds more than this many floats.
const size_t kMaxFloatsVoxelStep = 12002;
// The limit covers both passes together. Sizes grow by three, so a pass stops at 15003 floats,
// which is 5001 points.
const size_t kMaxFloatsFixedStep = 15002;

// The volume every tracking pass walks; voxel indices are checked against it before any read.
struct Field
{
  const int* dims;
  const float* voxelSize;
  const float* tensors;
  const short* mask;
  const float* angleMap;

  long long VoxelCount() const { return (long long)dims[0] * dims[1] * dims[2]; }
  long long Index(const int* v) const
  {
    // The cast widens the products to 64 bits before they are formed, so large volumes do not
    // overflow an int.
    return v[0] + (long long)dims[0] * (v[1] + (long long)dims[1] * v[2]);
  }
  bool IndexInside(long long idx) const { return idx >= 0 && idx < VoxelCount(); }
};

// Truncation toward zero; values that do not fit an int (or are not numbers) give a voxel far
// outside every volume instead of an undefined conversion.
int TruncToVoxel(double v)
{
  // The condition is written as a negation so that NaN, which fails both comparisons, also takes
  // this branch.
  if (!(v > -1e9 && v < 1e9))
    return -1000000000;
  return (int)v;
}

void VoxelOf(const float* posVoxel, int* v)
{
  for (int a = 0; a < 3; ++a)
    v[a] = TruncToVoxel(posVoxel[a]);
}

// Stop rule of the voxel-unit methods: inside the array, inside the volume and inside the mask.
bool CanContinueVoxelUnits(const Field& f, const float* pos, const int* v)
{
  // The flat index must be checked before the mask is read, since v may lie far outside the
  // volume.
  const long long idx = f.Index(v);
  if (!f.IndexInside(idx) || f.mask[idx] <= 0)
    return false;
  // The index test alone is not enough: with dims[0] = 10, voxel (10, 0, 0) has index 10, the same
  // as voxel (0, 1, 0). Positions are tested rather than voxels because -0.5 truncates to voxel 0
  // but is already outside.
  for (int a = 0; a < 3; ++a)
    if (!(pos[a] >= 0) || !(pos[a] < f.dims[a]))
      return false;
  return true;
}

// Stop rule for a caller that holds voxel indices instead of a voxel-unit position; the per-axis
// loop again rejects indices that wrap into a neighbouring row or slice.
bool CanContinueVoxelIndex(const Field& f, const int* v)
{
  const long long idx = f.Index(v);
  if (!f.IndexInside(idx) || f.mask[idx] <= 0)
    return false;
  for (int a = 0; a < 3; ++a)
    if (v[a] < 0 || v[a] >= f.dims[a])
      return false;
  return true;
}

// Returns the smallest cosine a turn may have. The map scales the angle, not the cosine: a cosine
// of 0.5 (60 degrees) with a map value of 0.5 gives cos(30 degrees), about 0.866. Without a map
// the cosine passes through unchanged.
double AngleLimit(const Field& f, long long idx, float cosine)
{
  if (!f.angleMap)
    return cosine;
  return std::cos(f.angleMap[idx] * std::acos((double)cosine));
}

// The caller must have checked idx, because the tensor at 6 * idx is read without another test.
void Eigen(const Field& f, long long idx, float* values, float** vectors)
{
  CMyMath::ComputeEigens(f.tensors + 6 * idx, values, vectors);
}

// Eigenvectors lie in the columns of the row arrays, so vector k is gathered from one element of
// each row.
void Column(float** vectors, int k, float* d)
{
  for (int a = 0; a < 3; ++a)
    d[a] = vectors[a][k];
}

float Dot(const float* a, const float* b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Normalize(float* v)
{
  const float len = std::sqrt(Dot(v, v));
  // A zero vector stays zero instead of becoming NaN; AdvanceToNextVoxel later refuses such a
  // direction and the pass ends.
  if (len != 0)
    for (int a = 0; a < 3; ++a)
      v[a] /= len;
}

void Negate(float* v)
{
  for (int a = 0; a < 3; ++a)
    v[a] = -v[a];
}

// Sign-matches d to the previous direction and applies the angle limit; false stops the track.
bool TurnAllowed(float* d, const float* previous, double limit)
{
  float dot = Dot(d, previous);
  // An eigenvector is defined up to its sign, so a negative dot product means d points back along
  // the same line, not that the track turns sharply. After the flip d runs onward, and the caller
  // keeps this flipped d.
  if (dot < 0)
  {
    Negate(d);
    dot = -dot;
  }
  return !(limit > dot);
}

// The points of one pass. The backward pass prepends its points; they are gathered in walking
// order and put in front, far end first, when the pass ends, rather than moving the whole vector
// once per point.
class PassPoints
{
public:
  PassPoints(std::vector<float>& shared, bool backward) : m_shared(shared), m_bBackward(backward) {}
  // Merging happens on destruction, so it takes place whichever way the pass ends. The shared
  // vector must outlive this object and must not be read for backward points before then.
  ~PassPoints()
  {
    if (m_gathered.empty())
      return;
    std::vector<float> front;
    front.reserve(m_gathered.size());
    // Whole points are copied from the last to the first, keeping x, y, z in order: gathered A, B,
    // C becomes C, B, A, followed by what the shared vector already held.
    for (size_t i = m_gathered.size(); i >= 3; i -= 3)
      front.insert(front.end(), m_gathered.begin() + (i - 3), m_gathered.begin() + i);
    m_shared.insert(m_shared.begin(), front.begin(), front.end());
  }
  PassPoints(const PassPoints&) = delete;
  PassPoints& operator=(const PassPoints&) = delete;

  void Store(const float* mm)
  {
    std::vector<float>& target = m_bBackward ? m_gathered : m_shared;
    target.insert(target.end(), mm, mm + 3);
  }
  // Floats in the shared vector once the pass is over.
  size_t Size() const { return m_shared.size() + m_gathered.size(); }

private:
  std::vector<float>& m_shared;
  std::vector<float> m_gathered;
  bool m_bBackward;
};

// Moves pos (voxel units) by step * d per axis until its voxel changes. False when no move is
// possible (a zero or non-finite direction, a step too small to change the position), which would
// otherwise never end.
bool AdvanceToNextVoxel(float* pos, int* voxel, const float* d, const float* stepVoxel)
{
  float delta[3];
  bool moves = false;
  for (int a = 0; a < 3; ++a)
  {
    // stepVoxel differs per axis when voxels are not cubes, which keeps the move along d in mm
    // space.
    delta[a] = d[a] * stepVoxel[a];
    if (!std::isfinite(delta[a]))
      return false;
    if (delta[a] != 0)
      moves = true;
  }
  if (!moves)
    return false;
  for (;;)
  {
    bool changed = false;
    for (int a = 0; a < 3; ++a)
    {
      const float next = pos[a] + delta[a];
      // Adding a tiny delta to a float can leave it unchanged. If that happens on all three axes
      // the voxel can never change, so the loop has to give up.
      if (next != pos[a])
        changed = true;
      pos[a] = next;
    }
    if (!changed)
      return false;
    int v[3];
    VoxelOf(pos, v);
    if (v[0] != voxel[0] || v[1] != voxel[1] || v[2] != voxel[2])
    {
      // On success pos lies at the first step inside the new voxel, not on the face between the
      // two, and voxel matches it.
      std::memcpy(voxel, v, sizeof(v));
      return true;
    }
  }
}

// One step length in two units: mm for the fixed-step method, and voxels per axis for the methods
// that walk in voxel units.
struct StepSetup
{
  float stepMm;
  float stepVoxel[3];
};

StepSetup MakeStep(const float* voxelSize, float stepFactor)
{
  StepSetup s;
  // The smallest voxel edge sets the step. With voxels of 2 x 2 x 4 mm and a factor of 0.5 the
  // step is 1 mm, or 0.5, 0.5 and 0.25 voxels.
  s.stepMm = stepFactor * std::min(voxelSize[0], std::min(voxelSize[1], voxelSize[2]));
  for (int a = 0; a < 3; ++a)
    s.stepVoxel[a] = s.stepMm / voxelSize[a];
  return s;
}

// Eigen-system storage of one pass: three row arrays of three floats.
struct EigenBuffer
{
  float values[3];
  float rows[3][3];
  float* vectors[3];
  EigenBuffer() : values(), rows()
  {
    // vectors points into this object's own rows, so a member-wise copy would still refer to the
    // rows of the original.
    for (int a = 0; a < 3; ++a)
      vectors[a] = rows[a];
  }
};

enum VoxelStepKind
{
  StepFACT,
  StepTensorLine
};

// FACT and tensor line share everything but the choice of the direction.
void TrackVoxelByVoxel(const Field& f, const float* seed, float stepFactor, float cosine,
                       std::vector<float>& points, bool backward, int eigenvector, VoxelStepKind kind)
{
  // A bad eigenvector number adds no points, which GetTrack then reports as a failed track.
  if (eigenvector < 0 || eigenvector > 2)
    return;
  const StepSetup step = MakeStep(f.voxelSize, stepFactor);
  EigenBuffer eig;
  PassPoints stored(points, backward != 0);
  float pos[3];
  for (int a = 0; a < 3; ++a)
    pos[a] = seed[a] / f.voxelSize[a];
  int voxel[3];
  VoxelOf(pos, voxel);
  float previous[3] = {0, 0, 0};
  bool first = true;
  while (CanContinueVoxelUnits(f, pos, voxel))
  {
    const long long idx = f.Index(voxel);
    Eigen(f, idx, eig.values, eig.vectors);
    float d[3];
    // The tensor line needs an incoming direction to deflect, so its first step uses the principal
    // eigenvector as it is.
    if (first || kind == StepFACT)
      Column(eig.vectors, kind == StepFACT ? eigenvector : 0, d);
    else
    {
      // Tensor line: the tensor deflects the incoming direction, which is then blended with the
      // principal direction at fixed weights of one half.
      float e[3][3];
      for (int k = 0; k < 3; ++k)
        Column(eig.vectors, k, e[k]);
      // w is the tensor applied to the previous direction, built from the eigen-system. With
      // eigenvalues 3, 1, 1 along the axes, (0.6, 0.8, 0) becomes (1.8, 0.8, 0), pulled toward the
      // strongest axis.
      float w[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k)
      {
        const float proj = eig.values[k] * Dot(previous, e[k]);
        for (int a = 0; a < 3; ++a)
          w[a] += proj * e[k][a];
      }
      Normalize(w);
      // The tensor can reverse the direction only through a negative eigenvalue; the flip keeps
      // the average below from cancelling out.
      if (Dot(w, previous) < 0)
        Negate(w);
      float b[3];
      for (int a = 0; a < 3; ++a)
        b[a] = (previous[a] + w[a]) / 2;
      Normalize(b);
      // b is matched to the sign of e[0] before the two are averaged. The result may then point
      // against the previous step, which TurnAllowed corrects.
      if (Dot(b, e[0]) < 0)
        Negate(b);
      for (int a = 0; a < 3; ++a)
        d[a] = (e[0][a] + b[a]) / 2;
      Normalize(d);
    }
    // The seed has no previous direction, so no angle is tested. Negating here sends the backward
    // pass the opposite way along the same eigenvector.
    if (first)
    {
      if (backward)
        Negate(d);
    }
    else if (!TurnAllowed(d, previous, AngleLimit(f, idx, cosine)))
      break;
    // The backward pass leaves out the seed because the forward pass stores it; otherwise the
    // joined track would hold it twice.
    if (!(backward && first))
    {
      const float mm[3] = {pos[0] * f.voxelSize[0], pos[1] * f.voxelSize[1], pos[2] * f.voxelSize[2]};
      stored.Store(mm);
      // Size includes the backward points already merged, so the cap applies to the whole track.
      // If the backward pass stopped at 12003 floats, the forward pass adds the seed and stops
      // too.
      if (stored.Size() > kMaxFloatsVoxelStep)
        break;
    }
    std::memcpy(previous, d, sizeof(d));
    first = false;
    if (!AdvanceToNextVoxel(pos, voxel, d, step.stepVoxel))
      break;
  }
}

} // namespace

CTrack::~CTrack() {}

bool CTrack::GetTrack(const int* dims, const float* voxelSize, const float* tensors, const short* mask,
                      const float* seed, int method, float stepFactor, float angle, const float* angleMap,
                      float*& points, int& count, int eigenvector)
{
  // The passes compare dot products of directions, so the angle in degrees is turned into a cosine
  // once here.
  const double c = std::cos(angle * kPi / 180);
  std::vector<float> track;
  // Backward goes first: its points are in the vector before the forward pass appends the seed and
  // the rest, giving one polyline from end to end.
  GetTrackOneWay(dims, voxelSize, tensors, mask, seed, method, stepFactor, (float)c, angleMap, track, 1,
                 eigenvector);
  GetTrackOneWay(dims, voxelSize, tensors, mask, seed, method, stepFactor, (float)c, angleMap, track, 0,
                 eigenvector);
  count = (int)(track.size() / 3);
  points = nullptr;
  if (count <= 2)
    return false;
  points = new float[track.size()];
  std::copy(track.begin(), track.end(), points);
  return true;
}

bool CTrack::GetTrack(const int* dims, const float* voxelSize, const float* tensors, const short* mask,
                      const int* seed, int method, float stepFactor, float angle, const float* angleMap,
                      float*& points, int& count, int eigenvector)
{
  float mm[3];
  // Voxel i spans i to i + 1 in voxel units, so its centre is at i + 0.5: index 3 with 2 mm voxels
  // gives 7 mm.
  for (int a = 0; a < 3; ++a)
    mm[a] = (seed[a] + 0.5f) * voxelSize[a];
  return GetTrack(dims, voxelSize, tensors, mask, mm, method, stepFactor, angle, angleMap, points, count,
                  eigenvector);
}

// An unknown method leaves points untouched, so GetTrack then returns false with a count of 0.
void CTrack::GetTrackOneWay(const int* dims, const float* voxelSize, const float* tensors, const short* mask,
                            const float* seed, int method, float stepFactor, float cosine,
                            const float* angleMap, std::vector<float>& points, int backward, int eigenvector)
{
  switch (method)
  {
  case MethodFACT:
    GetTrackFACT(dims, voxelSize, tensors, mask, seed, stepFactor, cosine, angleMap, points, backward,
                 eigenvector);
    break;
  case MethodFixedStep:
    GetTrackFixedStep(dims, voxelSize, tensors, mask, seed, stepFactor, cosine, angleMap, points, backward,
                      eigenvector);
    break;
  case MethodRungeKutta2:
    GetTrackRungeKutta2(dims, voxelSize, tensors, mask, seed, stepFactor, cosine, angleMap, points, backward,
                        eigenvector);
    break;
  case MethodTensorLine:
    GetTrackTensorLine(dims, voxelSize, tensors, mask, seed, stepFactor, cosine, angleMap, points, backward,
                       eigenvector);
    break;
  default:
    break;
  }
}

void CTrack::GetTrackFACT(const int* dims, const float* voxelSize, const float* tensors, const short* mask,
                          const float* seed, float stepFactor, float cosine, const float* angleMap,
                          std::vector<float>& points, int backward, int eigenvector)
{
  const Field f = {dims, voxelSize, tensors, mask, angleMap};
  TrackVoxelByVoxel(f, seed, stepFactor, cosine, points, backward != 0, eigenvector, StepFACT);
}

void CTrack::GetTrackTensorLine(const int* dims, const float* voxelSize, const float* tensors,
                                const short* mask, const float* seed, float stepFactor, float cosine,
                                const float* angleMap, std::vector<float>& points, int backward,
                                int eigenvector)
{
  const Field f = {dims, voxelSize, tensors, mask, angleMap};
  // Eigenvector 0 is passed whatever the caller gave, so the range check in TrackVoxelByVoxel
  // cannot reject the pass.
  TrackVoxelByVoxel(f, seed, stepFactor, cosine, points, backward != 0, 0, StepTensorLine);
}

void CTrack::GetTrackFixedStep(const int* dims, const float* voxelSize, const float* tensors,
                               const short* mask, const float* seed, float stepFactor, float cosine,
                               const float* angleMap, std::vector<float>& points, int backward,
                               int eigenvector)
{
  if (eigenvector < 0 || eigenvector > 2)
    return;
  const Field f = {dims, voxelSize, tensors, mask, angleMap};
  const StepSetup step = MakeStep(voxelSize, stepFactor);
  EigenBuffer eig;
  PassPoints stored(points, backward != 0);
  float pos[3] = {seed[0], seed[1], seed[2]};
  float previous[3] = {0, 0, 0};
  bool first = true;
  for (;;)
  {
    int voxel[3];
    // pos stays in mm here, and the voxel is worked out afresh at each step for the mask and the
    // angle map.
    for (int a = 0; a < 3; ++a)
      voxel[a] = TruncToVoxel(pos[a] / voxelSize[a]);
    if (!CanContinueVoxelIndex(f, voxel))
      break;
    // Interpolation needs a neighbour on the upper side of each axis, so a track can end here
    // although its voxel is still inside the mask.
    if (!InterpolateVoxel(dims, voxelSize, tensors, pos, eig.values, eig.vectors))
      break;
    float d[3];
    Column(eig.vectors, eigenvector, d);
    if (first)
    {
      if (backward)
        Negate(d);
    }
    else if (!TurnAllowed(d, previous, AngleLimit(f, f.Index(voxel), cosine)))
      break;
    if (!(backward && first))
    {
      stored.Store(pos);
      if (stored.Size() > kMaxFloatsFixedStep)
        break;
    }
    std::memcpy(previous, d, sizeof(d));
    first = false;
    bool moved = false;
    for (int a = 0; a < 3; ++a)
    {
      // Each step has the same length in mm when d is a unit vector, whether or not it leaves the
      // voxel.
      const float next = pos[a] + d[a] * step.stepMm;
      if (next != pos[a])
        moved = true;
      pos[a] = next;
    }
    if (!moved)
      break;
  }
}

// Each step probes twice: to the next voxel along the local direction, then onward along the
// direction found there. The track moves by half of the combined displacement, and the chord of
// that move becomes the direction for the next angle test.
void CTrack::GetTrackRungeKutta2(const int* dims, const float* voxelSize, const float* tensors,
                                 const short* mask, const float* seed, float stepFactor, float cosine,
                                 const float* angleMap, std::vector<float>& points, int backward,
                                 int eigenvector)
{
  if (eigenvector < 0 || eigenvector > 2)
    return;
  const Field f = {dims, voxelSize, tensors, mask, angleMap};
  const StepSetup step = MakeStep(voxelSize, stepFactor);
  EigenBuffer eig;
  PassPoints stored(points, backward != 0);
  float pos[3];
  for (int a = 0; a < 3; ++a)
    pos[a] = seed[a] / voxelSize[a];
  int voxel[3];
  VoxelOf(pos, voxel);
  float previous[3] = {0, 0, 0};
  bool first = true;
  while (CanContinueVoxelUnits(f, pos, voxel))
  {
    const long long idx = f.Index(voxel);
    Eigen(f, idx, eig.values, eig.vectors);
    float d[3];
    Column(eig.vectors, eigenvector, d);
    if (first)
    {
      if (backward)
        Negate(d);
    }
    else if (!TurnAllowed(d, previous, AngleLimit(f, idx, cosine)))
      break;
    if (!(backward && first))
    {
      const float mm[3] = {pos[0] * voxelSize[0], pos[1] * voxelSize[1], pos[2] * voxelSize[2]};
      stored.Store(mm);
      if (stored.Size() > kMaxFloatsVoxelStep)
        break;
    }
    first = false;

    // The probe walks on copies, since pos and voxel are still needed as the start of the blended
    // move.
    float p1[3] = {pos[0], pos[1], pos[2]};
    int v1[3] = {voxel[0], voxel[1], voxel[2]};
    if (!AdvanceToNextVoxel(p1, v1, d, step.stepVoxel))
      break;
    const long long idx1 = f.Index(v1);
    // The probe voxel is checked against the array before its tensor is read; the mask is not
    // consulted until the loop tests the blended position.
    if (!f.IndexInside(idx1))
      break;
    Eigen(f, idx1, eig.values, eig.vectors);
    float d2[3];
    Column(eig.vectors, eigenvector, d2);
    // Without this sign match the second probe could run back toward pos and cancel the first.
    if (Dot(d2, d) < 0)
      Negate(d2);
    float p2[3] = {p1[0], p1[1], p1[2]};
    int v2[3] = {v1[0], v1[1], v1[2]};
    if (!AdvanceToNextVoxel(p2, v2, d2, step.stepVoxel))
      break;

    float next[3], chord[3];
    for (int a = 0; a < 3; ++a)
    {
      // This is the midpoint of pos and p2. On one axis, pos 2.0, p1 3.0 and p2 4.2 give 2.0 +
      // (1.0 + 1.2) / 2 = 3.1.
      next[a] = pos[a] + ((p1[a] - pos[a]) + (p2[a] - p1[a])) / 2;
      // The chord is scaled to mm before it is normalized, so unequal voxel edges do not distort
      // the angle compared at the next step.
      chord[a] = (next[a] - pos[a]) * voxelSize[a];
    }
    Normalize(chord);
    std::memcpy(previous, chord, sizeof(chord));
    std::memcpy(pos, next, sizeof(next));
    VoxelOf(pos, voxel);
  }
}

// Blends the tensors of eight neighbouring voxels and takes the eigen-system of the result.
// Tensors can be averaged directly, whereas eigenvectors of neighbours may have opposite signs.
int CTrack::InterpolateVoxel(const int* dims, const float* voxelSize, const float* tensors, const float* pos,
                             float* values, float** vectors)
{
  int base[3];
  float frac[3];
  for (int a = 0; a < 3; ++a)
  {
    base[a] = TruncToVoxel(pos[a] / voxelSize[a]);
    // The upper neighbour must exist too: with dims[a] = 10, base 8 is the last one accepted. On a
    // return of 0, values and vectors are left untouched.
    if (base[a] < 0 || base[a] + 1 >= dims[a])
      return 0;
    frac[a] = (pos[a] - base[a] * voxelSize[a]) / voxelSize[a];
  }
  float tensor[6] = {0, 0, 0, 0, 0, 0};
  for (int dz = 0; dz < 2; ++dz)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx)
      {
        // The eight weights add up to 1. With frac = (0.25, 0, 0) the base voxel gets 0.75, its x
        // neighbour 0.25 and the other six nothing.
        const float w =
            (dx ? frac[0] : 1 - frac[0]) * (dy ? frac[1] : 1 - frac[1]) * (dz ? frac[2] : 1 - frac[2]);
        const long long idx =
            (base[0] + dx) + (long long)dims[0] * ((base[1] + dy) + (long long)dims[1] * (base[2] + dz));
        const float* t = tensors + 6 * idx;
        for (int c = 0; c < 6; ++c)
          tensor[c] += w * t[c];
      }
  CMyMath::ComputeEigens(tensor, values, vectors);
  return 1;
}

float CTrack::GetLength(const float* points, int n)
{
  // The sum is kept in double so that many short segments do not lose precision; fewer than two
  // points give 0.
  double length = 0;
  for (int i = 1; i < n; ++i)
  {
    const float dx = points[3 * i] - points[3 * i - 3];
    const float dy = points[3 * i + 1] - points[3 * i - 2];
    const float dz = points[3 * i + 2] - points[3 * i - 1];
    length += std::sqrt((double)dx * dx + (double)dy * dy + (double)dz * dz);
  }
  return (float)length;
}

bool CTrack::IntersectWithPlane(const float* points, int n, int axis, float position)
{
  if (n < 2)
    return false;
  const float d0 = points[axis] - position;
  // A point on the plane or on the other side from the first point makes the product zero or
  // negative. With z values 1, 2, 4 and the plane at 3, the last point gives 1 * -2, a hit.
  for (int k = n - 1; k >= 1; --k)
    if ((points[3 * k + axis] - position) * d0 <= 0)
      return true;
  return false;
}

bool CTrack::IntersectWithPlane(const float* points, int n, int axis, float position, float thickness)
{
  if (n < 2)
    return false;
  const float d0 = points[axis] - position;
  for (int k = n - 1; k >= 1; --k)
  {
    const float d = points[3 * k + axis] - position;
    // The distance test adds points that come near without crossing: a thickness of 2 accepts
    // those less than 1 from the plane.
    if (d * d0 <= 0 || std::fabs(d) < thickness / 2)
      return true;
  }
  return false;
}

bool CTrack::IntersectWithPlane(const float* points, int n, const float* normal, const float* point,
                                float* out, int* segment)
{
  const float np = Dot(normal, point);
  for (int k = 0; k + 1 < n; ++k)
  {
    const float* a = points + 3 * k;
    const float* b = points + 3 * k + 3;
    const float ab[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    // Points on the segment are b + t * ab, so t is 0 at b and 1 at a. For z from 0 to 4 and a
    // plane at z = 3, o is -4, q is -1 and t is 0.25, giving z = 3.
    const float o = Dot(normal, ab);
    const float q = np - Dot(normal, b);
    // Skips segments parallel to the plane, including those lying in it, and avoids dividing by a
    // value that is tiny next to q.
    if (!(std::fabs(o) > std::fabs(q) * 1e-6f))
      continue;
    const float t = q / o;
    // out is written before t is tested, so it has a meaning for the caller only when the result
    // is true.
    for (int c = 0; c < 3; ++c)
      out[c] = ab[c] * t + b[c];
    if (t >= 0 && t <= 1)
    {
      // segment may be null when the caller does not need the index.
      if (segment)
        *segment = k;
      return true;
    }
  }
  return false;
}

bool CTrack::IntersectWithDisk(const float* points, int n, const float* normal, const float* centre,
                               float radius, float* out, float angle)
{
  int segment = 0;
  if (!IntersectWithPlane(points, n, normal, centre, out, &segment))
    return false;
  const float off[3] = {out[0] - centre[0], out[1] - centre[1], out[2] - centre[2]};
  if (std::sqrt(Dot(off, off)) > radius)
    return false;
  // A limit of 90 or more accepts any direction, so the segment is not examined.
  if (angle < 90)
  {
    const float* a = points + 3 * segment;
    float u[3] = {a[3] - a[0], a[4] - a[1], a[5] - a[2]};
    Normalize(u);
    // Rounding can push the dot product just past 1, where acos would give NaN. The normal has to
    // be of unit length for the angle to be right.
    const double dot = std::max(-1.0, std::min(1.0, (double)Dot(u, normal)));
    const double degrees = std::acos(dot) * 180 / kPi;
    // The track may run along the normal or against it: a limit of 30 accepts up to 30 degrees and
    // above 150.
    return degrees <= angle || degrees > 180 - angle;
  }
  return true;
}

// Works from unit tangents T of the segments and the cross products B of successive tangents.
// Curvature is the change of T per segment length, and torsion is the change of B projected on B x
// T, with its sign reversed.
void CTrack::GetCurvatureAndTorsion(const float* points, int n, float& curvature, float& torsion,
                                    float& product, bool average)
{
  if (n < 3)
  {
    curvature = 0;
    torsion = 0;
    return;
  }
  std::vector<double> T(3 * (size_t)n), B(3 * (size_t)n), d(n - 1);
  for (int i = 0; i + 1 < n; ++i)
  {
    double v[3], len = 0;
    for (int a = 0; a < 3; ++a)
    {
      v[a] = (double)points[3 * i + 3 + a] - points[3 * i + a];
      len += v[a] * v[a];
    }
    len = std::sqrt(len);
    d[i] = len;
    for (int a = 0; a < 3; ++a)
      T[3 * i + a] = len != 0 ? v[a] / len : v[a];
  }
  // The last point starts no segment, so it repeats the previous tangent. The final segment
  // therefore adds no curvature.
  for (int a = 0; a < 3; ++a)
    T[3 * (n - 1) + a] = T[3 * (n - 2) + a];
  auto cross = [](const double* a, const double* b, double* c)
  {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
  };
  for (int i = 0; i + 1 < n; ++i)
    cross(&T[3 * i], &T[3 * i + 3], &B[3 * i]);
  // The last point has no binormal of its own: it repeats the last one computed.
  for (int a = 0; a < 3; ++a)
    B[3 * (n - 1) + a] = B[3 * (n - 2) + a];

  double sumK = 0, sumT = 0, sumKT = 0;
  for (int i = 0; i + 1 < n; ++i)
  {
    const double* Ti = &T[3 * i];
    const double* Tn = &T[3 * i + 3];
    const double* Bi = &B[3 * i];
    const double* Bn = &B[3 * i + 3];
    double N[3];
    cross(Bi, Ti, N);
    double dk = 0, dt = 0;
    for (int a = 0; a < 3; ++a)
    {
      dk += (Tn[a] - Ti[a]) * (Tn[a] - Ti[a]);
      dt += (Bn[a] - Bi[a]) * N[a];
    }
    // For two unit segments meeting at a right angle, T changes from (1, 0, 0) to (0, 1, 0), so
    // kappa is the square root of 2, about 1.414.
    double kappa = std::sqrt(dk);
    double tau = -dt;
    // Coincident points: the division is skipped, as for zero-length vectors.
    if (d[i] != 0)
    {
      kappa /= d[i];
      tau /= d[i];
    }
    sumK += kappa;
    sumT += tau;
    sumKT += kappa * tau;
  }
  if (average)
  {
    // Means are taken over the n - 1 segments, not the n points.
    sumK /= n - 1;
    sumT /= n - 1;
    sumKT /= n - 1;
  }
  curvature = (float)sumK;
  // The absolute value is taken after summing, so left and right twists cancel first; the product
  // keeps its sign.
  torsion = std::fabs((float)sumT);
  product = (float)sumKT;
}

float CTrack::GetUFactor(const float* points, int n, float factor)
{
  if (n < 4)
    return 0;
  // Splits the track into thirds by point count, not by length: 10 points give indices 0, 3, 6 and
  // 9.
  const int idx[4] = {0, n / 3, 2 * n / 3, n - 1};
  float u[3][3];
  for (int s = 0; s < 3; ++s)
  {
    for (int a = 0; a < 3; ++a)
      u[s][a] = points[3 * idx[s + 1] + a] - points[3 * idx[s] + a];
    // Unit chords make the result depend on the shape of the track and not on its size.
    Normalize(u[s]);
  }
  auto cross = [](const float* a, const float* b, float* c)
  {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
  };
  float c1[3], c2[3];
  cross(u[0], u[1], c1);
  cross(u[1], u[2], c2);
  // c1 and c2 are the axes of the two bends. Bends that turn the same way have axes that agree,
  // giving a positive value; opposite bends give a negative one.
  return Dot(c1, c2);
}
