/*
 * Draws an ODF volume as one glyph surface over a slab of voxels. Setters that affect the shape
 * store their value and emit RebuildRequested, which is connected to RebuildActors. That method
 * checks the volumes and the mask against the object's grid and passes them to BuildODFActor,
 * which fills the polydata and gives the actor a new mapper. Colours take a shorter way: the
 * spectrum and thresholds only refill m_lutScalar, and SetColorCode only chooses the active array
 * and the lookup table.
 */
#include "OdfObject.h"

#include "MyMath.h"
#include "OdfData.h"

#include <QColor>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkColorTransferFunction.h>
#include <vtkDecimatePro.h>
#include <vtkFloatArray.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkLookupTable.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace
{
// The mask's values as floats, when it lies on the grid; empty otherwise.
std::vector<float> MaskValues(vtkImageData* mask, const int* dim)
{
  // An empty result stands both for no mask and for one that does not fit; RebuildActors tells
  // them apart by looking at m_mask.
  std::vector<float> values;
  if (!mask)
    return values;
  int d[3];
  mask->GetDimensions(d);
  vtkDataArray* scalars = mask->GetPointData() ? mask->GetPointData()->GetScalars() : nullptr;
  const vtkIdType n = vtkIdType(dim[0]) * dim[1] * dim[2];
  if (!scalars || d[0] != dim[0] || d[1] != dim[1] || d[2] != dim[2] || scalars->GetNumberOfTuples() < n)
    return values;
  values.resize(size_t(n));
  // A float mask with one component is copied in one go; any other type is converted value by
  // value, using its first component.
  if (auto* f = vtkFloatArray::SafeDownCast(scalars); f && f->GetNumberOfComponents() == 1)
    std::copy(f->GetPointer(0), f->GetPointer(0) + n, values.begin());
  else
    for (vtkIdType i = 0; i < n; ++i)
      values[size_t(i)] = float(scalars->GetComponent(i, 0));
  return values;
}

bool SameGrid(const OdfData* data, const int* dim)
{
  // A volume without loaded voxels never matches, so GetData is not asked of it for drawing.
  return data && data->GetNumberOfVoxels() > 0 && data->GetDimensions()[0] == dim[0] &&
         data->GetDimensions()[1] == dim[1] && data->GetDimensions()[2] == dim[2];
}
} // namespace

OdfObject::OdfObject(OdfData* odf, const int* dim, const float* voxelSize)
    : SceneObjectData(dim, voxelSize), m_pOdfData(odf), m_pScalarData(odf)
{
  // The one volume serves as source of both shape and colour until SetOdfData or SetScalarData
  // replaces either.
  Initialize();
}

OdfObject::OdfObject(OdfData* odf, const short* dim, const float* voxelSize)
    : SceneObjectData(dim, voxelSize), m_pOdfData(odf), m_pScalarData(odf)
{
  Initialize();
}

OdfObject::OdfObject(OdfData* odf, const int* dim, const double* voxelSize)
    : SceneObjectData(dim, voxelSize), m_pOdfData(odf), m_pScalarData(odf)
{
  Initialize();
}

OdfObject::OdfObject(OdfData* odf, const short* dim, const double* voxelSize)
    : SceneObjectData(dim, voxelSize), m_pOdfData(odf), m_pScalarData(odf)
{
  Initialize();
}

OdfObject::~OdfObject() = default;

vtkImageData* OdfObject::GetMaskData() const
{
  return m_mask;
}
vtkActor* OdfObject::GetActor() const
{
  return m_actor;
}
vtkPolyData* OdfObject::GetPolyData() const
{
  return m_polyData;
}
vtkLookupTable* OdfObject::GetDirectionLut() const
{
  return m_lutDirection;
}
vtkColorTransferFunction* OdfObject::GetScalarLut() const
{
  return m_lutScalar;
}

void OdfObject::Initialize()
{
  // The order matters: the spectrum and m_lutScalar must exist before SetScalarData, which fills
  // the table from them, and the slab must be set before the first rebuild.
  m_nSkip = 2;
  m_fScale = 1.0f;
  m_nColorCode = 1;
  m_bNormalize = false;
  m_fSharpness = 1.0f;
  m_nInversion = 0;

  // The keys are fractions of the scalar threshold range, written as text.
  m_mapSpectrum.clear();
  m_mapSpectrum["0"] = QColor(0, 0, 255);
  m_mapSpectrum["0.25"] = QColor(0, 255, 255);
  m_mapSpectrum["0.5"] = QColor(0, 255, 0);
  m_mapSpectrum["0.75"] = QColor(255, 255, 0);
  m_mapSpectrum["1.0"] = QColor(255, 0, 0);

  m_lutDirection = vtkSmartPointer<vtkLookupTable>::New();
  m_lutDirection->SetNumberOfTableValues(OdfData::NumberOfDirections);
  // The range 0 to 180 gives each direction index its own table entry.
  m_lutDirection->SetTableRange(0, OdfData::NumberOfDirections - 1);
  m_lutDirection->Build();
  for (int i = 0; i < OdfData::NumberOfDirections; ++i)
  {
    // Absolute components make opposite directions share a colour: red along x, green along y,
    // blue along z. Without a volume the entries are black.
    const float* v = m_pOdfData ? m_pOdfData->GetVectors()[i] : nullptr;
    if (v)
      m_lutDirection->SetTableValue(i, std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2]), 1.0);
    else
      m_lutDirection->SetTableValue(i, 0, 0, 0, 1.0);
  }

  m_lutScalar = vtkSmartPointer<vtkColorTransferFunction>::New();
  {
    // Blocked so that nothing is announced while the slab and the mask thresholds are still unset.
    const bool blocked = blockSignals(true);
    SetScalarData(m_pOdfData);
    blockSignals(blocked);
  }

  m_fMaskThreshold[0] = 0.1f;
  m_fMaskThreshold[1] = 2.0f;
  // The first view is a single slice across the middle of y, whole in x and z: with 108 slices in
  // y it is slice 54.
  m_nSlice[0] = 0;
  m_nSlice[1] = m_nDim[1] / 2;
  m_nSlice[2] = 0;
  m_nThickness[0] = m_nDim[0];
  m_nThickness[1] = 1;
  m_nThickness[2] = m_nDim[2];

  // The connection must come before SetSlice, whose signal triggers the first build; the slice
  // value itself does not change.
  connect(this, &OdfObject::RebuildRequested, this, &OdfObject::RebuildActors, Qt::UniqueConnection);
  SetSlice(0, 0);

  // Volumes reconstructed as "dsi" data are mirrored along the axis that holds the file's first axis.
  if (m_pOdfData && m_pOdfData->GetName().contains("dsi", Qt::CaseInsensitive))
    m_nInversion = m_pOdfData->GetMapper().MapPlaneIndex(0) + 1;
}

void OdfObject::SetSlice(int plane, int nSlice)
{
  // A plane or slice outside the grid is ignored without a signal.
  if (plane < 0 || plane > 2 || nSlice < 0 || nSlice >= m_nDim[plane])
    return;
  m_nSlice[plane] = nSlice;
  emit RebuildRequested();
}

void OdfObject::SetThickness(int plane, int thickness)
{
  if (plane < 0 || plane > 2)
    return;
  // The thickness is stored as given. RebuildActors cuts the slab at the grid's end, and a
  // thickness of 0 makes its end fall before its start, so nothing is drawn.
  m_nThickness[plane] = thickness;
  emit RebuildRequested();
}

void OdfObject::SetVisible(bool bVisible)
{
  if (m_actor)
    m_actor->SetVisibility(bVisible ? 1 : 0);
  emit PropUpdated();
}

bool OdfObject::IsVisible() const
{
  return !m_actor || m_actor->GetVisibility() != 0;
}

void OdfObject::SetSkip(int nSkip)
{
  // Any value is stored; BuildODFActor steps by at least 1.
  m_nSkip = nSkip;
  emit RebuildRequested();
}

void OdfObject::SetScale(float val)
{
  m_fScale = val;
  emit RebuildRequested();
}

void OdfObject::SetNormalizeOdf(bool val)
{
  m_bNormalize = val;
  emit RebuildRequested();
}

void OdfObject::SetSharpness(float val)
{
  m_fSharpness = val;
  emit RebuildRequested();
}

void OdfObject::SetInversion(int nInvert)
{
  // 1, 2 or 3 mirrors the glyphs along x, y or z; any other value mirrors nothing.
  m_nInversion = nInvert;
  emit RebuildRequested();
}

void OdfObject::SetOdfData(OdfData* odf)
{
  m_pOdfData = odf;
  emit OdfDataChanged();
  emit RebuildRequested();
}

void OdfObject::SetScalarData(OdfData* data)
{
  // The volume is stored first, since SetScalarSpectrum takes its thresholds and refills the table
  // before the signals go out. With null the old thresholds stay, and the next build colours by
  // glyph radius.
  m_pScalarData = data;
  SetScalarSpectrum(m_mapSpectrum);
  emit ScalarDataChanged();
  emit RebuildRequested();
}

void OdfObject::SetScalarSpectrum(const QVariantMap& map)
{
  m_mapSpectrum = map;
  // Setting a spectrum puts the thresholds back to those of the scalar volume, so values of one's
  // own must be given through SetScalarThreshold afterwards.
  if (m_pScalarData)
  {
    m_fScalarThreshold[0] = m_pScalarData->GetLowThreshold();
    m_fScalarThreshold[1] = m_pScalarData->GetHighThreshold();
  }
  UpdateScalarLut();
  emit PropUpdated();
}

void OdfObject::SetScalarThreshold(const float* th)
{
  m_fScalarThreshold[0] = th[0];
  m_fScalarThreshold[1] = th[1];
  UpdateScalarLut();
  emit PropUpdated();
}

void OdfObject::UpdateScalarLut()
{
  m_lutScalar->RemoveAllPoints();
  const double low = m_fScalarThreshold[0], high = m_fScalarThreshold[1];
  // QVariantMap iterates in ascending order of its key text.
  for (auto it = m_mapSpectrum.constBegin(); it != m_mapSpectrum.constEnd(); ++it)
  {
    // A key is placed by its fraction of the range: with thresholds 0.02 and 0.1, the key "0.25"
    // lands at 0.02 + 0.08 * 0.25 = 0.04.
    const QColor c = it.value().value<QColor>();
    m_lutScalar->AddRGBPoint(low + (high - low) * it.key().toDouble(), c.redF(), c.greenF(), c.blueF());
  }
  m_lutScalar->Build();
}

void OdfObject::SetMaskData(vtkImageData* mask)
{
  // The same pointer changes nothing, so a mask whose values were edited in place needs some other
  // call to bring a rebuild.
  if (mask == m_mask)
    return;
  m_mask = mask;
  if (!mask)
  {
    emit RebuildRequested();
    return;
  }
  // A mask off the grid gives no values and gets the thresholds 0 and 1; RebuildActors then draws
  // nothing for it. For a new mask the rebuild comes from SetMaskThreshold, which must therefore
  // run after m_mask is set.
  const std::vector<float> values = MaskValues(mask, m_nDim);
  double range[2] = {0, 0};
  const double threshold =
      values.empty() ? 0.0 : CMyMath::GetAutoThreshold(values.data(), long(values.size()), 100, range);
  const float th[2] = {float(threshold), float(range[1] + 1)};
  SetMaskThreshold(th);
}

void OdfObject::SetMaskThreshold(const float* th)
{
  m_fMaskThreshold[0] = th[0];
  m_fMaskThreshold[1] = th[1];
  // Without a mask the thresholds are only kept for later, as they would not alter the picture.
  if (m_mask)
    emit RebuildRequested();
}

void OdfObject::GetMaskThreshold(float* th) const
{
  th[0] = m_fMaskThreshold[0];
  th[1] = m_fMaskThreshold[1];
}

void OdfObject::GetSlice(float* out) const
{
  for (int k = 0; k < 3; ++k)
    out[k] = float(m_nSlice[k]);
}

void OdfObject::GetThickness(float* out) const
{
  for (int k = 0; k < 3; ++k)
    out[k] = float(m_nThickness[k]);
}

void OdfObject::RebuildActors()
{
  // Signals stay blocked through the build, because SetColorCode emits PropUpdated as well;
  // listeners hear it once, at the end. The actor is made once and kept, so a pointer from
  // GetActor stays good across rebuilds.
  const bool blocked = blockSignals(true);
  if (!m_actor)
    m_actor = vtkSmartPointer<vtkActor>::New();
  int slab[6];
  for (int i = 0; i < 3; ++i)
  {
    // Both ends are inclusive: slice 54 with thickness 1 gives 54 to 54, and slice 0 with
    // thickness 200 on 90 slices gives 0 to 89.
    slab[2 * i] = m_nSlice[i];
    slab[2 * i + 1] = std::min(m_nSlice[i] + m_nThickness[i] - 1, m_nDim[i] - 1);
  }
  int signs[3] = {1, 1, 1};
  if (m_nInversion >= 1 && m_nInversion <= 3)
    signs[m_nInversion - 1] = -1;

  // The volumes are indexed on the object's grid: one on another grid is not drawn.
  OdfData* odf = SameGrid(m_pOdfData, m_nDim) ? m_pOdfData : nullptr;
  OdfData* scalars = SameGrid(m_pScalarData, m_nDim) ? m_pScalarData : nullptr;
  const std::vector<float> mask = MaskValues(m_mask, m_nDim);
  const bool masked = m_mask != nullptr;
  const float lowHigh[2] = {odf ? odf->GetLowThreshold() : 0.f, odf ? odf->GetHighThreshold() : 1.f};
  // A mask that does not fit the grid shows nothing rather than reading past its end.
  if (masked && mask.empty())
    odf = nullptr;
  // A null volume still goes through the build: it yields an empty surface that replaces the
  // previous one. The 1.0 for decimate leaves the mesh undecimated.
  BuildODFActor(odf ? odf->GetData() : nullptr, m_pOdfData ? m_pOdfData->GetMesh() : nullptr,
                OdfData::NumberOfTriangles, m_pOdfData ? m_pOdfData->GetVectors() : nullptr,
                masked && !mask.empty() ? mask.data() : nullptr, m_fMaskThreshold, m_nDim, m_fVoxelSize,
                OdfData::NumberOfDirections, slab, m_nSkip, 1.0, m_fScale, m_bNormalize, m_fSharpness,
                m_actor, m_polyData, lowHigh, scalars ? scalars->GetData() : nullptr, signs);
  // The build made a new polydata and a new mapper, so the active array and the lookup table have
  // to be chosen again.
  SetColorCode(m_nColorCode);
  blockSignals(blocked);
  emit PropUpdated();
}

void OdfObject::SetColorCode(int nCode)
{
  // Code 1 colours by "Magnitude" through the scalar table, code 0 by "Index" through the
  // direction table.
  m_nColorCode = nCode;
  if (m_polyData)
    m_polyData->GetPointData()->SetActiveScalars(nCode == 1 ? "Magnitude" : "Index");
  if (m_actor && m_actor->GetMapper())
  {
    if (nCode == 0)
      m_actor->GetMapper()->SetLookupTable(m_lutDirection);
    else
      m_actor->GetMapper()->SetLookupTable(m_lutScalar);
  }
  emit PropUpdated();
}

// ---------------------------------------------------------------- glyphs

namespace
{
// One voxel's radii; false when any of them is not finite (then the voxel draws nothing).
bool GlyphRadii(const float* v, int n, double f, double h, bool normalize, float sharpness, double* r)
{
  // The full maximum is sought only when a formula below needs it. With sharpness 0 and no
  // normalizing, this first sample alone sets the radius and the glyph is a sphere.
  double m = std::fabs(v[0]);
  if (normalize || sharpness > 1)
  {
    m = 0;
    for (int k = 0; k < n; ++k)
      m = std::max(m, double(std::fabs(v[k])));
  }
  // The largest radius becomes 0.4375 * h, so with h = 2 it is 0.875. A voxel of zeros divides by
  // zero here, gets radii that are not finite and is dropped below.
  if (normalize)
    f = 0.4375 * h / m;
  for (int k = 0; k < n; ++k)
  {
    // The first three cases are the general formula written without pow. A sample at half the
    // maximum gets half the largest radius at sharpness 1, a quarter at 2 and an eighth at 3.
    if (sharpness == 0)
      r[k] = f * m;
    else if (sharpness == 1)
      r[k] = f * v[k];
    else if (sharpness == 2)
      r[k] = f * v[k] * v[k] / m;
    else
      r[k] = f * m * std::pow(v[k] / m, double(sharpness));
    // This also catches pow of a negative sample with a fractional sharpness, which gives NaN. One
    // such radius drops the whole voxel.
    if (!std::isfinite(r[k]))
      return false;
  }
  return true;
}
} // namespace

// Sizes the arrays for every voxel the slab can visit, fills them through raw pointers, then cuts
// them to the glyphs really drawn. A glyph has 2 * n points, the n directions followed by their
// opposites, and nTriangles cells. The finished surface goes back through polyData and reaches the
// actor by way of the normals filter. Null odf, mesh or vectors gives an empty surface.
void BuildODFActor(float** odf, const int (*mesh)[3], int nTriangles, const float (*vectors)[3],
                   const float* mask, const float* maskThreshold, const int* dims, const float* voxelSize,
                   int n, const int* slab, int skip, double decimate, float scale, bool normalize,
                   float sharpness, vtkActor* actor, vtkSmartPointer<vtkPolyData>& polyData,
                   const float* lowHigh, float** scalars, const int* signs)
{
  int start[3], end[3];
  for (int i = 0; i < 3; ++i)
  {
    // Clamping to the grid keeps the voxel index inside the volume and the mask; the ends stay
    // inclusive.
    start[i] = std::max(slab[2 * i], 0);
    end[i] = std::min(slab[2 * i + 1], dims[i] - 1);
  }
  // A step below 1 would never leave the slab.
  const int step = std::max(skip, 1);
  const double h = double(scale) * std::min({voxelSize[0], voxelSize[1], voxelSize[2]});
  // At sharpness 1 a sample equal to the high threshold gets the radius 0.375 * h.
  const double baseFactor = 0.375 * h / lowHigh[1];

  // Room for every visited voxel; shrunk to the shown ones at the end.
  int64_t visited = 1;
  // An axis from 0 to 89 with step 2 is visited 45 times; an axis whose end lies before its start
  // makes the whole product 0.
  for (int i = 0; i < 3; ++i)
    visited *= end[i] >= start[i] ? (end[i] - start[i]) / step + 1 : 0;
  if (!odf || !mesh || !vectors || n <= 0)
    visited = 0;
  const int pointsPerVoxel = 2 * n;

  // The arrays of the last build are filled again in place when they are of the right kind: a slab of
  // 16,384 glyphs takes 300 MB, and every page of fresh memory costs a fault on its first write, so a
  // rebuild with new settings would otherwise spend most of its time getting memory.
  vtkSmartPointer<vtkPoints> points = polyData ? polyData->GetPoints() : nullptr;
  if (!points || points->GetDataType() != VTK_FLOAT)
  {
    points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
  }
  points->SetNumberOfPoints(visited * pointsPerVoxel);
  // Taken after the resize, which may move the memory. The same holds for the other raw pointers:
  // no array may be resized until fill is done.
  float* p = static_cast<float*>(points->GetVoidPointer(0));
  // The second argument is a null pointer that only carries the array type. An array of that name
  // and type from the last build is reused, otherwise a new one is made; old values need no
  // clearing, as fill writes over them.
  auto pointArray = [&](const char* name, auto* kind)
  {
    using Array = std::remove_pointer_t<decltype(kind)>;
    vtkSmartPointer<Array> a =
        polyData ? Array::SafeDownCast(polyData->GetPointData()->GetArray(name)) : nullptr;
    if (!a)
    {
      a = vtkSmartPointer<Array>::New();
      a->SetName(name);
    }
    a->SetNumberOfTuples(visited * pointsPerVoxel);
    return a;
  };
  vtkSmartPointer<vtkIntArray> index = pointArray("Index", static_cast<vtkIntArray*>(nullptr));
  int* pIndex = index->GetPointer(0);
  vtkSmartPointer<vtkFloatArray> magnitude = pointArray("Magnitude", static_cast<vtkFloatArray*>(nullptr));
  float* pMag = magnitude->GetPointer(0);
  // Point ids of one build fit 32 bits in any slab that memory can hold: half the room of 64-bit cells.
  const bool narrow = visited * pointsPerVoxel < INT32_MAX && visited * nTriangles * 3 < INT32_MAX;
  vtkCellArray* oldPolys = polyData ? polyData->GetPolys() : nullptr;
  vtkSmartPointer<vtkDataArray> offsets, connectivity;
  if (narrow)
  {
    // Reuse needs both arrays to hold 32-bit ids; if either does not, both are made anew.
    offsets = oldPolys ? vtkTypeInt32Array::SafeDownCast(oldPolys->GetOffsetsArray()) : nullptr;
    connectivity = oldPolys ? vtkTypeInt32Array::SafeDownCast(oldPolys->GetConnectivityArray()) : nullptr;
    if (!offsets || !connectivity)
    {
      offsets = vtkSmartPointer<vtkTypeInt32Array>::New();
      connectivity = vtkSmartPointer<vtkTypeInt32Array>::New();
    }
  }
  else
  {
    offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
    connectivity = vtkSmartPointer<vtkTypeInt64Array>::New();
  }
  // One offset more than there are cells, since cell i runs from offset i up to offset i + 1.
  offsets->SetNumberOfTuples(visited * nTriangles + 1);
  connectivity->SetNumberOfTuples(visited * nTriangles * 3);

  std::vector<double> r(size_t(std::max(n, 1)));
  // The next free point and the number of cells written. They move on only when a voxel is drawn,
  // and they give the final array lengths.
  vtkIdType base = 0, cells = 0;
  auto fill = [&](auto* pOff, auto* pConn)
  {
    using Id = std::remove_pointer_t<decltype(pOff)>;
    // Written even when no voxel is drawn, because an empty cell array still holds its one offset.
    pOff[0] = 0;
    // The test on visited keeps the loop from touching a null odf, mesh or vectors.
    for (int x = start[0]; visited > 0 && x <= end[0]; x += step)
      for (int y = start[1]; y <= end[1]; y += step)
        for (int z = start[2]; z <= end[2]; z += step)
        {
          const int64_t voxel = x + (y + int64_t(z) * dims[1]) * dims[0];
          if (mask)
          {
            const float value = mask[voxel];
            // Both thresholds are included. In this negated form a NaN mask value fails the test
            // and hides the voxel.
            if (!(value >= maskThreshold[0] && value <= maskThreshold[1]))
              continue;
          }
          // Nothing has been written for this voxel yet, so skipping it leaves no gap: the next
          // glyph takes the same room.
          if (!GlyphRadii(odf[voxel], n, baseFactor, h, normalize, sharpness, r.data()))
            continue;
          // Glyphs sit at voxel centres: voxel 0 with an edge of 2 is centred at 1.
          const double c[3] = {(x + 0.5) * voxelSize[0], (y + 0.5) * voxelSize[1], (z + 0.5) * voxelSize[2]};
          const float* s = scalars ? scalars[voxel] : nullptr;
          float* q = p + 3 * base;
          float* qa = q + 3 * n;
          for (int k = 0; k < n; ++k)
            for (int a = 0; a < 3; ++a)
            {
              // The sign mirrors the shape about its own centre, not the position of the voxel.
              // The opposite point n places on uses the same radius, as only half the sphere is
              // sampled.
              const double d = double(signs[a]) * vectors[k][a] * r[k];
              q[3 * k + a] = float(c[a] + d);
              qa[3 * k + a] = float(c[a] - d);
            }
          for (int k = 0; k < n; ++k)
          {
            pIndex[base + k] = pIndex[base + n + k] = k;
            // The colour value is the scalar volume's sample for the same direction, or the radius
            // when there is no such volume.
            pMag[base + k] = pMag[base + n + k] = s ? s[k] : float(r[k]);
          }
          for (int t = 0; t < nTriangles; ++t)
          {
            for (int v = 0; v < 3; ++v)
            {
              // Mesh entries count from 1 and their sign picks the half: 5 is point base + 4, and
              // -5 is its opposite, base + n + 4.
              const int e = mesh[t][v];
              *pConn++ = Id(e > 0 ? base + e - 1 : base + n - e - 1);
            }
            ++cells;
            pOff[cells] = Id(3 * cells);
          }
          base += pointsPerVoxel;
        }
  };
  if (narrow)
    fill(static_cast<vtkTypeInt32Array*>(offsets.Get())->GetPointer(0),
         static_cast<vtkTypeInt32Array*>(connectivity.Get())->GetPointer(0));
  else
    fill(static_cast<vtkTypeInt64Array*>(offsets.Get())->GetPointer(0),
         static_cast<vtkTypeInt64Array*>(connectivity.Get())->GetPointer(0));

  // Room for the hidden voxels is given back only when it is most of it: kept, the next build of the
  // same slab finds it ready.
  const bool squeeze = 2 * base < visited * pointsPerVoxel;
  // Without this cut, the unfilled room of hidden voxels would be drawn as points and triangles.
  points->SetNumberOfPoints(base);
  index->SetNumberOfTuples(base);
  magnitude->SetNumberOfTuples(base);
  offsets->SetNumberOfTuples(cells + 1);
  connectivity->SetNumberOfTuples(3 * cells);
  for (vtkDataArray* a : {points->GetData(), static_cast<vtkDataArray*>(index),
                          static_cast<vtkDataArray*>(magnitude), offsets.Get(), connectivity.Get()})
  {
    if (squeeze)
      a->Squeeze();
    // Writes through raw pointers go unnoticed by VTK, so reused arrays must be marked as changed
    // by hand.
    a->Modified();
  }
  points->Modified();

  vtkNew<vtkCellArray> polys;
  polys->SetData(offsets, connectivity);
  polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->SetPoints(points);
  polyData->SetPolys(polys);
  polyData->GetPointData()->SetScalars(index);
  polyData->GetPointData()->AddArray(magnitude);

  vtkNew<vtkPolyDataNormals> normals;
  // Edges of up to 90 degrees are shaded smoothly; sharper ones are split.
  normals->SetFeatureAngle(90);
  if (decimate < 1)
  {
    vtkNew<vtkDecimatePro> decimator;
    decimator->SetTargetReduction(decimate);
    decimator->SetInputData(polyData);
    normals->SetInputConnection(decimator->GetOutputPort());
  }
  else
    normals->SetInputData(polyData);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(normals->GetOutputPort());
  // The colour range comes from the lookup table, so the direction indexes and the scalar
  // thresholds apply without setting a range on the mapper.
  mapper->SetUseLookupTableScalarRange(true);
  actor->SetMapper(mapper);
}
