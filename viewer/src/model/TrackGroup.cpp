/*
 * Turns the tracks whose weight lies in the threshold window into VTK actors and keeps the
 * settings that decide how they look. MakeActors takes a BuildContext, then colours each drawn
 * track with ColorOfTrack, adds it to a batch with AppendTrackCells and wraps a full batch into an
 * actor. It is const, so it can run on the build thread; InstallActors applies its result on the
 * GUI thread, and request serials keep a late build from replacing a newer one. Many setters just
 * raise m_bNeedRebuild, while opacity, visibility and colour tables can be changed on the
 * installed actors.
 */
#include "TrackGroup.h"

#include "BaseView.h"
#include "LookUpTable.h"
#include "MyMath.h"
#include "OdfFunc.h"
#include "ROIData.h"
#include "TrackFilter.h"
#include "vtkFilledCaptionActor2D.h"

#include <vtkActor.h>
#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkColorTransferFunction.h>
#include <vtkFloatArray.h>
#include <vtkFollower.h>
#include <vtkLineSource.h>
#include <vtkLookupTable.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkSmartPointer.h>
#include <vtkSphereSource.h>
#include <vtkSurfaceReconstructionFilter.h>
#include <vtkTubeFilter.h>
#include <vtkUnsignedCharArray.h>

#include <QMetaObject>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

// What one build made: the track actors (owned until installed) and what the GUI thread applies to the
// group's other actors when the build is installed.
struct TrackGroup::BuiltActors
{
  QList<vtkSmartPointer<vtkActor>> actors;
  // Stays false when no track was drawn, and the annotation then keeps its place.
  bool hasCentre = false;
  double centre[3] = {0, 0, 0}; // of the last batch: the place of the name annotation
  bool odfAxes = false;
  double odfLines[3][6] = {}; // from, to per ODF axis
  bool helix = false;

  BuiltActors() = default;
  // InstallActors empties the list as it takes the actors over; a copy would be a second holder of
  // the same actors.
  BuiltActors(const BuiltActors&) = delete;
  BuiltActors& operator=(const BuiltActors&) = delete;
};

namespace
{
const int kNumberOfOdfAxes = 3;

// A zero vector stays zero instead of becoming NaN, so callers can pass the difference of two
// equal points.
template <typename T> void NormalizeUnlessZero(T* v)
{
  const double len = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
  if (len != 0)
    for (int k = 0; k < 3; ++k)
      v[k] = T(v[k] / len);
}

// A direction with x >= 0, as the colour look-up expects.
void FoldToPositiveX(float* v)
{
  // The whole vector is turned, not just x: (-0.6, 0.8, 0) becomes (0.6, -0.8, 0). With x = 0
  // nothing changes, so (0, 1, 0) and (0, -1, 0) stay distinct.
  if (v[0] < 0)
    for (int k = 0; k < 3; ++k)
      v[k] = -v[k];
}

double Distance3(const float* a, const float* b)
{
  const double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = double(a[2]) - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Distance3(const float* a, const double* b)
{
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// An ROI's centre in millimetres, offset included.
void RoiCentreInMM(const ROIData* roi, double* out)
{
  // The 0.5 moves from the voxel's corner to its middle: centre 10, offset 2 and 2 mm voxels give
  // 25 mm.
  for (int k = 0; k < 3; ++k)
    out[k] = (roi->m_nCenter[k] + roi->m_nOffset[k] + 0.5) * roi->m_fVoxelSize[k];
}

// The group's colour settings into the view's look-up, and the colour table filled from them, as one
// unit under the look-up's lock (other groups of the view build with other settings). Gives the view's
// direction scheme as it was then.
int FillColorTable(LookUpTable* lookUp, int code, double brightness, const float* solid, int scalarIndex,
                   const QList<double>& spectrum, vtkScalarsToColors* table)
{
  QMutexLocker locker(lookUp->GetMutex());
  lookUp->m_nTableType = code;
  lookUp->m_dBrightness = brightness;
  for (int k = 0; k < 3; ++k)
    lookUp->m_dSolidColor[k] = solid[k];
  lookUp->m_nScalarIndex = scalarIndex;
  lookUp->m_listScalarSpectrum = spectrum;
  lookUp->Build(table);
  return lookUp->m_nDirectionScheme;
}

// The caller owns the returned reference and must Delete it or hand it to a smart pointer. For the
// scalar code the result is no vtkLookupTable, so a SafeDownCast to that type gives null.
vtkScalarsToColors* NewColorTable(int code)
{
  if (code == TrackColorCodeScalar)
    return vtkColorTransferFunction::New();
  return vtkLookupTable::New();
}

// The arrays of one batch (one actor) while it fills.
struct Batch
{
  vtkSmartPointer<vtkPoints> points;
  vtkFloatArray* xyz = nullptr; // the points' own array
  vtkSmartPointer<vtkCellArray> cells;
  vtkSmartPointer<vtkFloatArray> scalars;
  vtkSmartPointer<vtkUnsignedCharArray> colors;
  vtkIdType count = 0;

  // Makes new arrays instead of resetting the old ones, because the actor just closed still holds
  // those. One of colors and scalars is set and the other null, which Data() relies on.
  void Start(bool rgba)
  {
    // A batch is closed after the track that passes the limit, so there is room for some points
    // beyond it. Longer tracks make the arrays grow.
    const vtkIdType reserve = TrackGroup::POINT_COUNT_LIMIT + 4096;
    points = vtkSmartPointer<vtkPoints>::New();
    // Fixes the type of the underlying array, so that the cast to vtkFloatArray below succeeds.
    // xyz is a plain pointer and lives as long as points does.
    points->SetDataTypeToFloat();
    xyz = vtkFloatArray::SafeDownCast(points->GetData());
    xyz->Allocate(3 * reserve);
    cells = vtkSmartPointer<vtkCellArray>::New();
    cells->AllocateExact(reserve / 8, reserve);
    if (rgba)
    {
      colors = vtkSmartPointer<vtkUnsignedCharArray>::New();
      colors->SetNumberOfComponents(4);
      colors->Allocate(4 * reserve);
      scalars = nullptr;
    }
    else
    {
      scalars = vtkSmartPointer<vtkFloatArray>::New();
      scalars->SetNumberOfComponents(1);
      scalars->Allocate(reserve);
      colors = nullptr;
    }
    count = 0;
  }
  vtkDataArray* Data() const
  {
    return colors ? static_cast<vtkDataArray*>(colors.Get()) : static_cast<vtkDataArray*>(scalars.Get());
  }
};

// The ways one track becomes cells: one polyline, two short stubs at its ends, or several
// polylines split at long segments or at nonzero breaker values.
enum Layout
{
  LayoutWhole,
  LayoutEndPoints,
  LayoutRunsAtLongSegments,
  LayoutRunsAtBreaks
};
} // namespace

// ---------------------------------------------------------------- Construction

TrackGroup::TrackGroup(Track* tracks, long count, int* dim, float* voxelSize, int breakerIndex,
                       int numberOfProperties)
    : TrackGroupData(tracks, int64_t(count), dim, voxelSize, breakerIndex, numberOfProperties)
{
  // Must come before InitializeEx: it nulls the actor pointers that InitializeEx first tries to
  // release.
  InitDisplayDefaults();
  for (int k = 0; k < 3; ++k)
    m_dHelixCenter[k] = m_nDim[k] / 2.0;
  m_listScalarSpectrum = {0, 1, 1, 0, 1, 1, 0, 0};
  InitializeEx();
}

TrackGroup::TrackGroup(TrackGroup* source) : TrackGroupData(source)
{
  // Sets everything to defaults before the copying below. Opacity, visibility, ODF colour code,
  // colour distance factor and the frame settings are not copied, so the duplicate starts with the
  // defaults.
  InitDisplayDefaults();
  m_dBrightness = source->m_dBrightness;
  std::copy(source->m_fSolidColor, source->m_fSolidColor + 3, m_fSolidColor);
  m_nColorCode = source->m_nColorCode;
  m_nScalarIndex = source->m_nScalarIndex;
  m_nShadingMode = source->m_nShadingMode;
  m_dRadius = source->m_dRadius;
  m_dShadedLineRadius = source->m_dShadedLineRadius;
  m_nNumberOfSides = source->m_nNumberOfSides;
  m_pView = source->m_pView;
  m_pDiskROI = source->m_pDiskROI;
  m_pCenterROI = source->m_pCenterROI;
  m_dColorDiskWeightingFactor = source->m_dColorDiskWeightingFactor;
  std::copy(source->m_dHelixCenter, source->m_dHelixCenter + 3, m_dHelixCenter);
  std::copy(source->m_dHelixVector, source->m_dHelixVector + 3, m_dHelixVector);
  m_nHelixAlgorithm = source->m_nHelixAlgorithm;
  m_nHelixScheme = source->m_nHelixScheme;
  m_bHelixInvert = source->m_bHelixInvert;
  m_listScalarSpectrum = source->m_listScalarSpectrum;
  m_bHideLongSegments = source->m_bHideLongSegments;
  SetName(source->GetName() + " dup");
  InitializeEx();
}

void TrackGroup::InitDisplayDefaults()
{
  // Made here and not in InitializeEx, so this actor survives a repeated InitializeEx and is
  // released in the destructor.
  m_actorHelixAxis = vtkActor::New();
  m_dBrightness = 1.0;
  m_fSolidColor[0] = 1;
  m_fSolidColor[1] = 1;
  m_fSolidColor[2] = 0;
  m_nColorCode = TrackColorCodeDirectional;
  m_nScalarIndex = 0;
  m_nShadingMode = ShadingModeLine;
  m_dRadius = 0.05;
  m_dShadedLineRadius = 0.003;
  m_nNumberOfSides = 5;
  m_bVisible = true;
  m_dOpacity = 1.0;
  m_dColorDiskWeightingFactor = 0.5;
  for (int k = 0; k < 3; ++k)
    m_dHelixCenter[k] = m_nDim[k] / 2.0;
  m_dHelixVector[0] = 1;
  m_dHelixVector[1] = 0;
  m_dHelixVector[2] = 0;
  m_nHelixAlgorithm = 0;
  m_nHelixScheme = 0;
  m_bHelixInvert = false;
  m_bNeedRebuild = true;
  m_bBuilding = false;
  m_pView = nullptr;
  m_bHelixVectorPicked = false;
  m_dColorDistanceFactor = 0.1;
  for (int k = 0; k < kNumberOfOdfAxes; ++k)
  {
    m_actorOdfAxes[k] = nullptr;
    m_lineOdfAxes[k] = nullptr;
    m_actorFrameMarkers[k] = nullptr;
  }
  m_actorFrame = nullptr;
  m_actorSheet = nullptr;
  m_nOdfColorCode = OdfColorCodeRGB;
  m_surfaceFilter = nullptr;
  m_bHideLongSegments = false;
  std::fill(m_dFrameRange, m_dFrameRange + 4, 0.0);
  m_dDistanceThreshold = 1.0;
  m_bCutFrame = false;
  m_trackFrameMeanA.Reset();
  m_trackFrameMeanB.Reset();
  m_nBuildRequest = 0;
  m_nBuildInstalled = 0;
}

// Releases the previous actors first, so it can run again without leaking them. It reads the voxel
// size, which the base class constructor must have set.
void TrackGroup::InitializeEx()
{
  ReleaseAuxiliaryActors();
  m_dColorDistanceFactor = 0.1;

  for (int k = 0; k < kNumberOfOdfAxes; ++k)
  {
    double rgb[3] = {0, 0, 0};
    rgb[k] = 1;
    m_actorOdfAxes[k] = vtkActor::New();
    m_actorOdfAxes[k]->GetProperty()->SetColor(rgb);
    m_lineOdfAxes[k] = vtkLineSource::New();
    vtkNew<vtkTubeFilter> tube;
    tube->SetInputConnection(m_lineOdfAxes[k]->GetOutputPort());
    // A fifth of the x voxel size, in millimetres. The end points of the line come later, from
    // InstallActors.
    tube->SetRadius(m_fVoxelSize[0] / 5.0);
    tube->SetNumberOfSides(8);
    tube->CappingOn();
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputConnection(tube->GetOutputPort());
    m_actorOdfAxes[k]->SetMapper(mapper);
    m_actorOdfAxes[k]->VisibilityOff();
  }

  std::fill(m_dFrameRange, m_dFrameRange + 4, 0.0);
  m_actorFrame = vtkActor::New();
  m_actorFrame->GetProperty()->SetColor(1, 1, 0);
  m_actorFrame->VisibilityOff();
  m_dDistanceThreshold = 1.0;
  m_bCutFrame = false;

  const double markerColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  for (int k = 0; k < 3; ++k)
  {
    m_actorFrameMarkers[k] = vtkActor::New();
    m_actorFrameMarkers[k]->GetProperty()->SetColor(markerColors[k][0], markerColors[k][1],
                                                    markerColors[k][2]);
    m_actorFrameMarkers[k]->VisibilityOff();
  }

  m_surfaceFilter = vtkSurfaceReconstructionFilter::New();
  m_surfaceFilter->SetSampleSpacing(m_fVoxelSize[0]);
  m_surfaceFilter->SetNeighborhoodSize(50);

  m_actorSheet = vtkActor::New();
  // SetSheetColor and TrackFrame::RebuildSheetActor fetch this mapper from the actor and do
  // nothing to the sheet when there is none.
  vtkNew<vtkPolyDataMapper> sheetMapper;
  m_actorSheet->SetMapper(sheetMapper);
}

// Delete gives up this group's reference; a renderer that still holds an actor keeps it alive.
// Setting the pointers to null makes a second call harmless.
void TrackGroup::ReleaseAuxiliaryActors()
{
  for (int k = 0; k < kNumberOfOdfAxes; ++k)
  {
    if (m_actorOdfAxes[k])
      m_actorOdfAxes[k]->Delete();
    if (m_lineOdfAxes[k])
      m_lineOdfAxes[k]->Delete();
    if (m_actorFrameMarkers[k])
      m_actorFrameMarkers[k]->Delete();
    m_actorOdfAxes[k] = nullptr;
    m_lineOdfAxes[k] = nullptr;
    m_actorFrameMarkers[k] = nullptr;
  }
  if (m_actorFrame)
    m_actorFrame->Delete();
  if (m_actorSheet)
    m_actorSheet->Delete();
  if (m_surfaceFilter)
    m_surfaceFilter->Delete();
  m_actorFrame = nullptr;
  m_actorSheet = nullptr;
  m_surfaceFilter = nullptr;
}

TrackGroup::~TrackGroup()
{
  // A build on the group's thread reads the tracks, weights, filters and settings: it ends first.
  m_threadBuildActor.Abort();
  // Waiting is what makes the releases below possible: the build reads members of this object
  // until its thread ends.
  m_threadBuildActor.wait();
  ClearActors();
  m_actorHelixAxis->Delete();
  m_trackFrameMeanA.Delete();
  m_trackFrameMeanB.Delete();
  ReleaseAuxiliaryActors();
}

// ---------------------------------------------------------------- Settings

bool TrackGroup::SetShadingMode(int mode)
{
  // The return value tells the caller whether anything changed; an equal value raises no rebuild.
  if (mode == m_nShadingMode)
    return false;
  m_nShadingMode = mode;
  m_bNeedRebuild = true;
  return true;
}

bool TrackGroup::SetScalarIndex(int index)
{
  if (index == m_nScalarIndex)
    return false;
  m_nScalarIndex = index;
  // With another colour code the index is merely stored. SetColorCode raises the rebuild itself
  // when scalar colouring is chosen later.
  if (m_nColorCode == TrackColorCodeScalar)
    m_bNeedRebuild = true;
  return true;
}

void TrackGroup::GetSolidColor(float* rgb) const
{
  std::copy(m_fSolidColor, m_fSolidColor + 3, rgb);
}

// Truncates instead of rounding: 0.5 becomes int(127.5) = 127.
void TrackGroup::GetSolidColor(int* rgb) const
{
  for (int k = 0; k < 3; ++k)
    rgb[k] = int(m_fSolidColor[k] * 255);
}

// Compares in whole steps of 0 to 255, so passing 127 leaves a stored 0.5 as it is. No rebuild is
// raised, because the solid colour lives in the look-up table, which UpdateActorLut can refill on
// the existing actors.
bool TrackGroup::SetSolidColor(const int* rgb)
{
  bool changed = false;
  for (int k = 0; k < 3; ++k)
    if (rgb[k] != int(m_fSolidColor[k] * 255))
    {
      m_fSolidColor[k] = rgb[k] / 255.0f;
      changed = true;
    }
  return changed;
}

// Goes through whole steps, so the stored colour is a multiple of 1/255: 0.5 is kept as 127/255,
// about 0.498.
bool TrackGroup::SetSolidColor(const float* rgb)
{
  const int values[3] = {int(rgb[0] * 255), int(rgb[1] * 255), int(rgb[2] * 255)};
  return SetSolidColor(values);
}

bool TrackGroup::SetRadius(double radius)
{
  // Shaded lines have a radius of their own, so switching modes does not lose the other one. Both
  // are factors of the smallest voxel size, applied in WrapBatch.
  double& target = m_nShadingMode == ShadingModeShadedLine ? m_dShadedLineRadius : m_dRadius;
  // The negated comparison also turns a NaN radius away.
  if (!(std::fabs(target - radius) > 1e-8))
    return false;
  target = radius;
  m_bNeedRebuild = true;
  return true;
}

bool TrackGroup::SetNumberOfSides(int sides)
{
  if (sides == m_nNumberOfSides)
    return false;
  m_nNumberOfSides = sides;
  m_bNeedRebuild = true;
  return true;
}

// The centre is kept in voxel coordinates; GetHelixCenterReal converts it.
void TrackGroup::SetHelixCenter(const double* centre)
{
  std::copy(centre, centre + 3, m_dHelixCenter);
  if (m_nColorCode == TrackColorCodeHelixAngle)
    m_bNeedRebuild = true;
}

void TrackGroup::SetHelixVector(const double* vector)
{
  std::copy(vector, vector + 3, m_dHelixVector);
  if (m_nColorCode == TrackColorCodeHelixAngle)
    m_bNeedRebuild = true;
}

void TrackGroup::GetHelixCenter(double* out) const
{
  std::copy(m_dHelixCenter, m_dHelixCenter + 3, out);
}

void TrackGroup::GetHelixCenter(float* out) const
{
  for (int k = 0; k < 3; ++k)
    out[k] = float(m_dHelixCenter[k]);
}

void TrackGroup::GetHelixVector(double* out) const
{
  std::copy(m_dHelixVector, m_dHelixVector + 3, out);
}

void TrackGroup::GetHelixVector(float* out) const
{
  for (int k = 0; k < 3; ++k)
    out[k] = float(m_dHelixVector[k]);
}

void TrackGroup::GetHelixCenterReal(float* out) const
{
  // Voxel index to the millimetre position of the voxel's middle: centre 10 with 2 mm voxels gives
  // 21.
  for (int k = 0; k < 3; ++k)
    out[k] = float((m_dHelixCenter[k] + 0.5) * m_fVoxelSize[k]);
}

void TrackGroup::SetHelixAlgorithm(int algorithm)
{
  m_nHelixAlgorithm = algorithm;
  if (m_nColorCode == TrackColorCodeHelixAngle)
    m_bNeedRebuild = true;
}

void TrackGroup::SetHelixScheme(int scheme)
{
  m_nHelixScheme = scheme;
  if (m_nColorCode == TrackColorCodeHelixAngle)
    m_bNeedRebuild = true;
}

void TrackGroup::SetHelixInvert(int invert)
{
  // Zero and negative values both mean not inverted.
  m_bHelixInvert = invert > 0;
  if (m_nColorCode == TrackColorCodeHelixAngle)
    m_bNeedRebuild = true;
}

bool TrackGroup::SetColorDiskWeightingFactor(double factor)
{
  if (!(std::fabs(factor - m_dColorDiskWeightingFactor) > 1e-8))
    return false;
  m_dColorDiskWeightingFactor = factor;
  m_bNeedRebuild = true;
  return true;
}

bool TrackGroup::SetColorDistanceFactor(double factor)
{
  if (!(std::fabs(factor - m_dColorDistanceFactor) > 1e-8))
    return false;
  m_dColorDistanceFactor = factor;
  m_bNeedRebuild = true;
  return true;
}

int TrackGroup::GetHelixAxisVisibility() const
{
  return m_actorHelixAxis->GetVisibility();
}

void TrackGroup::SetHelixAxisVisibility(int visible)
{
  m_actorHelixAxis->SetVisibility(visible);
}

bool TrackGroup::GetLengthInMM() const
{
  const TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeLength);
  // Without a length filter, lengths count as millimetres. The cast relies on the type tag that
  // was searched for.
  return f ? static_cast<const TrackFilterByLength*>(f)->m_bInMillimeters : true;
}

bool TrackGroup::SetHideLongSegments(bool hide)
{
  if (hide == m_bHideLongSegments)
    return false;
  m_bHideLongSegments = hide;
  m_bNeedRebuild = true;
  // The length filter has its own copy of the flag. It is updated and marked changed here, so that
  // filtering and drawing treat long segments alike.
  if (TrackFilter* f = GetFirstTrackFilterByType(TrackFilterTypeLength))
  {
    static_cast<TrackFilterByLength*>(f)->m_bWithoutLongSegments = hide;
    f->m_bChanged = true;
  }
  return true;
}

// Works on the installed actors without a rebuild. InstallActors applies the stored value to later
// ones.
void TrackGroup::SetOpacity(double opacity)
{
  if (opacity == m_dOpacity)
    return;
  m_dOpacity = opacity;
  for (vtkActor* a : m_listActors)
    a->GetProperty()->SetOpacity(opacity);
}

void TrackGroup::EmitFilterAdded()
{
  emit FilterAdded();
}

bool TrackGroup::IsFrameShown() const
{
  return m_actorFrame->GetVisibility() != 0;
}

void TrackGroup::SetFrameOpacity(double opacity)
{
  m_actorFrame->GetProperty()->SetOpacity(opacity);
}

QColor TrackGroup::GetFrameColor() const
{
  double rgb[3];
  m_actorFrame->GetProperty()->GetColor(rgb);
  return QColor(int(255 * rgb[0]), int(255 * rgb[1]), int(255 * rgb[2]), 255);
}

void TrackGroup::SetFrameColor(const QColor& color)
{
  m_actorFrame->GetProperty()->SetColor(color.redF(), color.greenF(), color.blueF());
  emit FrameColorChanged(color);
}

void TrackGroup::SetSheetColor(QColor color)
{
  // Entry 0 is fully transparent and entry 1 has the given colour, so sheet points with scalar 0
  // disappear and those with scalar 1 are painted.
  vtkNew<vtkLookupTable> lut;
  lut->SetNumberOfTableValues(2);
  lut->SetTableValue(0, 0, 0, 0, 0);
  lut->SetTableValue(1, color.redF(), color.greenF(), color.blueF(), 1);
  if (vtkMapper* mapper = m_actorSheet->GetMapper())
    mapper->SetLookupTable(lut);
}

void TrackGroup::SetSurfaceNeighborhoodSize(int size)
{
  m_surfaceFilter->SetNeighborhoodSize(size);
}

void TrackGroup::SetSurfaceSampleSpacing(double factor)
{
  m_surfaceFilter->SetSampleSpacing(factor * m_fVoxelSize[0]);
}

double TrackGroup::SmallestVoxelSize() const
{
  return std::min(std::min(m_fVoxelSize[0], m_fVoxelSize[1]), m_fVoxelSize[2]);
}

double TrackGroup::LargestVoxelSize() const
{
  return std::max(std::max(m_fVoxelSize[0], m_fVoxelSize[1]), m_fVoxelSize[2]);
}

// ---------------------------------------------------------------- Colour coding

bool TrackGroup::SetColorCode(int code, ROIData* roi)
{
  // The same code again returns here, and a new roi passed with it is ignored.
  if (code == m_nColorCode)
    return false;
  if (code == TrackColorCodeDisk || code == TrackColorCodeDistanceToDisk)
  {
    QList<ROIData*> disks;
    for (ROIData* r : GetROIs())
      if (r->GetType() == ROITypeDisk)
        disks.append(r);
    // Refused without a disk: the old colour code stays in force and no rebuild is raised.
    if (disks.isEmpty())
      return false;
    // Keeps the chosen disk while the group still has it. A cleared pointer gives null, which is
    // not in the list, so the first disk is taken then as well.
    if (!disks.contains(m_pDiskROI.data()))
      m_pDiskROI = disks.first();
  }
  else if (code == TrackColorCodeGrid || code == TrackColorCodeOdf)
  {
    // A given roi wins. Otherwise the first ROI of the first filter's source group is taken;
    // failing that, the previous one stays, and MakeBuildContext falls back to the middle of the
    // volume when there is none.
    if (roi)
      m_pCenterROI = roi;
    else
    {
      const QList<TrackFilterByTrackGroup*> filters = GetTrackGroupFilters();
      if (!filters.isEmpty())
        if (TrackGroupData* source = filters.first()->GetTrackGroup())
        {
          const QList<ROIData*> rois = source->GetROIs();
          if (!rois.isEmpty())
            m_pCenterROI = rois.first();
        }
    }
  }
  else if (code == TrackColorCodeHelixAngle && m_pView)
  {
    // The helix angle needs the middle segment's direction, not the end-to-end one.
    if (LookUpTable* lookUp = m_pView->GetLookUpTable())
    {
      // The look-up belongs to the view, so it is changed under its lock: a build of another group
      // may be filling its table. Schemes other than 0 are left alone.
      QMutexLocker locker(lookUp->GetMutex());
      if (lookUp->m_nDirectionScheme == 0)
        lookUp->m_nDirectionScheme = 1;
    }
  }
  for (vtkActor* axis : m_actorOdfAxes)
    axis->SetVisibility(code == TrackColorCodeOdf);
  m_nColorCode = code;
  m_bNeedRebuild = true;
  return true;
}

void TrackGroup::SetScalarSpectrum(const QList<double>& spectrum)
{
  m_listScalarSpectrum = spectrum;
  if (m_nColorCode == TrackColorCodeScalar)
    m_bNeedRebuild = true;
}

void TrackGroup::ColorOdfAxes()
{
  // Axis colours per code, in the channel order the track colours of code 7 use.
  static const double colors[6][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}};
  // A code outside 0 to 5 paints the axes black. Inside, the row is the code and the column the
  // axis: code 1 gives red, blue and green for axes 0, 1 and 2.
  const bool known = m_nOdfColorCode >= 0 && m_nOdfColorCode < 6;
  for (int k = 0; k < kNumberOfOdfAxes; ++k)
  {
    const double black[3] = {0, 0, 0};
    const double* rgb = known ? colors[m_nOdfColorCode][k] : black;
    m_actorOdfAxes[k]->GetProperty()->SetColor(rgb[0], rgb[1], rgb[2]);
  }
}

void TrackGroup::SetOdfColorCode(int code)
{
  if (code == m_nOdfColorCode)
    return;
  m_nOdfColorCode = code;
  // The axis actors are recoloured at once, but the tracks have their colours baked into the point
  // data and need a build.
  m_bNeedRebuild = true;
  ColorOdfAxes();
}

// Each track with positive weight casts one vote, for the direction of its segment nearest to the
// reference centre, and the three strongest directions go to out. The threshold window plays no
// part. Without a centre or group it returns early and out keeps its old contents, so the caller
// must have set it.
void TrackGroup::CalculateOdfMaxIndex(TrackGroup* group, short* out) const
{
  const ROIData* centre = m_pCenterROI.data();
  if (!centre || !group)
    return;
  double m[3];
  RoiCentreInMM(centre, m);
  const float mf[3] = {float(m[0]), float(m[1]), float(m[2])};
  double histogram[OdfFunc::NumberOfDirections] = {};
  for (int64_t i = 0; i < group->m_nNumberOfTracks; ++i)
  {
    if (!(group->m_fWeights[i] > 0))
      continue;
    const Track& t = group->m_pTracks[i];
    if (t.nNumberOfPoints <= 0 || !t.fPoints)
      continue;
    int segment = 0;
    float direction[3] = {0, 0, 0};
    CMyMath::DistanceToPolyline(mf, t.fPoints, t.nNumberOfPoints, &segment, direction);
    const int index = OdfFunc::FindIndex(direction);
    // Guards the histogram: a direction that gets no valid index casts no vote.
    if (index >= 0 && index < OdfFunc::NumberOfDirections)
      histogram[index] += 1;
  }
  short isMax[OdfFunc::NumberOfDirections];
  OdfFunc::FindMaximums(histogram, isMax, out, 3);
}

void TrackGroup::UpdateActorLut()
{
  // The disk table holds one colour per drawn track, computed during the build, so refilling it
  // from the settings would lose them.
  if (!m_pView || m_nColorCode == TrackColorCodeDisk)
    return;
  LookUpTable* lookUp = m_pView->GetLookUpTable();
  if (!lookUp)
    return;
  vtkScalarsToColors* table = NewColorTable(m_nColorCode);
  FillColorTable(lookUp, m_nColorCode, m_dBrightness, m_fSolidColor, m_nScalarIndex, m_listScalarSpectrum,
                 table);
  const bool perBatchRange = m_nColorCode == TrackColorCodeHelixAngle && m_nHelixAlgorithm == 1;
  for (vtkActor* a : m_listActors)
  {
    vtkMapper* mapper = a->GetMapper();
    if (!mapper)
      continue;
    if (perBatchRange)
    {
      // Each batch keeps the value range it was built with.
      vtkNew<vtkLookupTable> copy;
      // The copy is needed because every mapper gets a different range, and one shared table can
      // hold just one. The helix code makes a vtkLookupTable, so the cast succeeds.
      copy->DeepCopy(vtkLookupTable::SafeDownCast(table));
      double range[2] = {0, 1};
      if (vtkScalarsToColors* old = mapper->GetLookupTable())
        std::copy(old->GetRange(), old->GetRange() + 2, range);
      copy->SetTableRange(range);
      // Hue 0 to 1/6 runs from red to yellow. ForceBuild recomputes the entries even where Build
      // would consider the table up to date.
      copy->SetHueRange(0, 1.0 / 6);
      copy->ForceBuild();
      mapper->SetLookupTable(copy);
    }
    else
      mapper->SetLookupTable(table);
  }
  // Drops the local reference; the mappers that took the table keep it alive.
  table->Delete();
}

// ---------------------------------------------------------------- Actors

void TrackGroup::ClearActors()
{
  m_listActors.clear();
}

void TrackGroup::Show(bool show)
{
  m_bVisible = show;
  for (vtkActor* a : m_listActors)
    a->SetVisibility(show);
  m_actorAnnotation->SetVisibility(show);
  // The ODF axes need both conditions: the group is shown and the ODF code is active.
  for (vtkActor* axis : m_actorOdfAxes)
    axis->SetVisibility(show && m_nColorCode == TrackColorCodeOdf);
}

QList<vtkActor*> TrackGroup::GetTrackActors() const
{
  QList<vtkActor*> list;
  for (vtkActor* a : m_listActors)
    list.append(a);
  return list;
}

// Adds the auxiliary actors whether or not they are visible, and the ODF axes for their own code
// alone. The helix axis is not in the list.
QList<vtkActor*> TrackGroup::GetActors() const
{
  QList<vtkActor*> list = GetTrackActors();
  if (m_nColorCode == TrackColorCodeOdf)
    for (vtkActor* axis : m_actorOdfAxes)
      list.append(axis);
  list.append(m_actorFrame);
  for (vtkActor* marker : m_actorFrameMarkers)
    list.append(marker);
  list.append(m_actorSheet);
  return list;
}

// Gives the first batch's table. With helix algorithm 1 each batch has a range of its own, so this
// one does not describe the others.
vtkScalarsToColors* TrackGroup::GetLookupTable() const
{
  if (m_listActors.isEmpty() || !m_listActors.first()->GetMapper())
    return nullptr;
  return m_listActors.first()->GetMapper()->GetLookupTable();
}

void TrackGroup::StartUpdateActors(BaseView* view, bool now)
{
  m_pView = view;
  if (now)
    BuildTrackGroupActors();
  else
  {
    // Counted before the thread starts, so that FinishThreadBuild can compare its serial with the
    // newest request.
    ++m_nBuildRequest;
    m_threadBuildActor.StartBuilding(this, view);
  }
}

void TrackGroup::BuildTrackGroupActors()
{
  // Takes a serial like a threaded build does. If build 4 is still on the thread, this one is 5;
  // when 4 arrives, 4 >= 5 fails and its result is dropped.
  const uint64_t serial = ++m_nBuildRequest;
  std::shared_ptr<BuiltActors> built = MakeActors(m_pView);
  InstallActors(*built);
  m_nBuildInstalled = serial;
  // Any build still on the thread was asked for earlier; its result will be dropped.
  m_bBuilding = false;
}

// Runs on the build thread and touches no installed actor. With announce false it passes on an
// empty result, and installing that clears the track actors. The lambda shares ownership of the
// result, which therefore outlives this call.
void TrackGroup::BuildOnThread(BaseView* view, uint64_t serial, bool announce)
{
  std::shared_ptr<BuiltActors> built = announce ? MakeActors(view) : std::make_shared<BuiltActors>();
  // Queued to the group's (GUI) thread; dropped with the build when the group is deleted first.
  QMetaObject::invokeMethod(
      this, [this, built, view, serial, announce]() { FinishThreadBuild(*built, view, serial, announce); },
      Qt::QueuedConnection);
}

void TrackGroup::FinishThreadBuild(BuiltActors& built, BaseView* view, uint64_t serial, bool announce)
{
  // Results may replace older or equal serials, not newer ones.
  if (serial >= m_nBuildInstalled)
  {
    InstallActors(built);
    m_nBuildInstalled = serial;
  }
  // Just the newest request ends the building state. If 6 finishes while 7 is pending, 6 is
  // installed and shown, but m_bBuilding and m_bNeedRebuild stay for 7 to settle.
  if (serial == m_nBuildRequest)
  {
    m_bBuilding = false;
    if (announce)
      m_bNeedRebuild = false;
  }
  if (announce && view)
    view->UpdateView();
}

void TrackGroup::InstallActors(BuiltActors& built)
{
  ClearActors();
  m_listActors = built.actors;
  built.actors.clear();
  for (vtkActor* a : m_listActors)
  {
    // Visibility and opacity are set again because the user may have changed them while the build
    // was running.
    a->SetVisibility(m_bVisible);
    a->GetProperty()->SetOpacity(m_dOpacity);
  }
  if (built.hasCentre)
  {
    m_actorAnnotation->SetPosition(built.centre);
    m_actorCaption->SetAttachmentPoint(built.centre);
  }
  if (built.odfAxes)
    for (int k = 0; k < kNumberOfOdfAxes; ++k)
    {
      m_lineOdfAxes[k]->SetPoint1(built.odfLines[k]);
      m_lineOdfAxes[k]->SetPoint2(built.odfLines[k] + 3);
    }
  if (built.helix)
    UpdateHelixAxisActor();
  // The frame follows the tracks it was built from; it is rebuilt here, on the GUI thread, because
  // it reads the group's (now installed) selection and its point cache.
  if (IsFrameShown())
    BuildFrameActor();
  for (vtkActor* marker : m_actorFrameMarkers)
    marker->VisibilityOff();
}

// Wraps the arrays and also moves the name annotation, so it belongs on the GUI thread. Threaded
// builds use WrapBatch, which writes to nothing but its arguments.
void TrackGroup::WrapTracksActor(vtkPoints* points, vtkCellArray* cells, vtkDataArray* data,
                                 vtkScalarsToColors* table, vtkActor* actor)
{
  double centre[3];
  WrapBatch(points, cells, data, table, actor, centre);
  m_actorAnnotation->SetPosition(centre);
  m_actorCaption->SetAttachmentPoint(centre);
}

void TrackGroup::WrapBatch(vtkPoints* points, vtkCellArray* cells, vtkDataArray* data,
                           vtkScalarsToColors* table, vtkActor* actor, double* centre) const
{
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetLookupTable(table);
  // Colours are looked up with the table's range. Without this the mapper would use its own scalar
  // range, and the disk table and the per-batch helix ranges would have no effect.
  mapper->UseLookupTableScalarRangeOn();

  vtkNew<vtkPolyData> polydata;
  // The batch reserved space for a full load; this gives the unused part back.
  data->Squeeze();
  points->Squeeze();
  cells->Squeeze();
  polydata->SetPoints(points);
  polydata->SetLines(cells);
  polydata->GetPointData()->SetScalars(data);

  if (m_nShadingMode != ShadingModeLine)
  {
    // The tubes are made here, on the building thread, not later by a render on the GUI thread.
    vtkNew<vtkTubeFilter> tube;
    tube->SetInputData(polydata);
    tube->CappingOn();
    tube->SetNumberOfSides(m_nNumberOfSides);
    // The radius scales with the smallest voxel side: factor 0.05 and 2 mm give tubes of 0.1 mm.
    tube->SetRadius(SmallestVoxelSize() *
                    (m_nShadingMode == ShadingModeShadedLine ? m_dShadedLineRadius : m_dRadius));
    tube->Update();
    vtkNew<vtkPolyData> tubes;
    // Detaches the mapper from the tube filter, so a later render finds finished geometry and the
    // filter can be freed.
    tubes->ShallowCopy(tube->GetOutput());
    mapper->SetInputData(tubes);
    actor->GetProperty()->SetSpecular(0.5);
    actor->GetProperty()->SetSpecularPower(25);
    if (m_nShadingMode == ShadingModeShadedLine)
      actor->GetProperty()->SetRepresentationToWireframe();
  }
  else
    mapper->SetInputData(polydata);

  if (m_nColorCode == TrackColorCodeHelixAngle && m_nHelixAlgorithm == 1)
  {
    if (vtkLookupTable* lut = vtkLookupTable::SafeDownCast(table))
    {
      // Writes the range into the passed table itself, so a table shared by several batches would
      // end up with the last one's range. MakeActors passes a copy per batch for this reason.
      lut->SetTableRange(data->GetRange(0));
      lut->SetHueRange(0, 1.0 / 6);
      lut->ForceBuild();
    }
  }

  actor->SetMapper(mapper);
  actor->GetProperty()->SetAmbient(0);
  actor->GetProperty()->SetDiffuse(1.0);

  double bounds[6];
  // Measured on the centre lines, not on the tubes: the middle of the batch's bounding box.
  polydata->GetBounds(bounds);
  for (int k = 0; k < 3; ++k)
    centre[k] = (bounds[2 * k] + bounds[2 * k + 1]) / 2;
}

// Defaulted here, where LookUpTable is a complete type, as destroying the unique_ptr member
// requires.
TrackGroup::BuildContext::BuildContext() = default;
TrackGroup::BuildContext::~BuildContext() = default;

// Gathers what the track loop needs once per build: the colour table, the weight window, and the
// reference geometry in millimetres. It runs on the calling thread, which may be the build thread.
std::unique_ptr<TrackGroup::BuildContext> TrackGroup::MakeBuildContext(BaseView* view) const
{
  auto ctx = std::make_unique<BuildContext>();
  ctx->code = m_nColorCode;
  // TakeReference adopts the reference from New without adding another, so the table is freed with
  // the context.
  ctx->table.TakeReference(NewColorTable(ctx->code));
  {
    // Stands in when the view has no look-up, so the table is filled either way.
    LookUpTable fallback(ctx->code);
    LookUpTable* lookUp = view && view->GetLookUpTable() ? view->GetLookUpTable() : &fallback;
    ctx->scheme = FillColorTable(lookUp, ctx->code, m_dBrightness, m_fSolidColor, m_nScalarIndex,
                                 m_listScalarSpectrum, ctx->table);
  }
  // Direction indexes depend on the table type only; a look-up of our own keeps other groups' builds out.
  ctx->indexer = std::make_unique<LookUpTable>(ctx->code);
  // Two cases colour every point by its local direction: directional colouring with scheme 2, and
  // the helix angle with helix scheme 1. Others go through the per-track part of ColorOfTrack.
  ctx->perPointPath = (ctx->code == TrackColorCodeDirectional && ctx->scheme == 2) ||
                      (ctx->code == TrackColorCodeHelixAngle && m_nHelixScheme == 1);
  ctx->low = m_dWeightThreshold[0];
  ctx->high = m_dWeightThreshold[1];
  // Half the length of the stubs that mark end points: 2 mm voxels give 0.02 mm.
  ctx->h = float(0.01 * SmallestVoxelSize());
  ctx->voxelX = m_fVoxelSize[0];
  ctx->shadingMode = m_nShadingMode;
  ctx->hideLongSegments = m_bHideLongSegments;
  for (int k = 0; k < 3; ++k)
  {
    ctx->helixCentre[k] = float((m_dHelixCenter[k] + 0.5) * m_fVoxelSize[k]);
    ctx->helixVector[k] = float(m_dHelixVector[k]);
  }

  if (ctx->code == TrackColorCodeDisk || ctx->code == TrackColorCodeDistanceToDisk)
  {
    if (const ROIData* disk = m_pDiskROI.data())
    {
      ctx->hasDisk = true;
      std::copy(disk->m_dNormal, disk->m_dNormal + 3, ctx->N);
      RoiCentreInMM(disk, ctx->M);
      ctx->R = disk->m_dRadiusInMM;
      // The zero direction for hues is the normal crossed with the x axis. A normal along x would
      // give a zero product, so y is used there. For N = (0, 0, 1) the result is (0, 1, 0).
      double ref[3] = {1, 0, 0};
      if (std::fabs(ctx->N[0]) == 1)
      {
        ref[0] = 0;
        ref[1] = 1;
      }
      vtkMath::Cross(ctx->N, ref, ctx->r);
      NormalizeUnlessZero(ctx->r);
    }
    if (ctx->code == TrackColorCodeDisk)
    {
      // One entry per shown track; at least as many as this build will draw.
      int64_t entries = m_nNumberOfShownTracks;
      int64_t inWindow = 0;
      for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
        inWindow += (ctx->low < m_fWeights[i] && m_fWeights[i] <= ctx->high) ? 1 : 0;
      entries = std::max<int64_t>(std::max(entries, inWindow), 1);
      ctx->diskTable = vtkLookupTable::SafeDownCast(ctx->table);
      ctx->diskTable->SetNumberOfTableValues(entries);
      ctx->diskTable->Build();
      // With the range 0 to entries, value k falls on entry k: with 100 entries, track 7 reads
      // entry 7.
      ctx->diskTable->SetTableRange(0, double(entries));
      // White until ColorOfTrack overwrites the entry of a drawn track. This must follow Build,
      // which would otherwise compute its own colours.
      for (vtkIdType e = 0; e < entries; ++e)
        ctx->diskTable->SetTableValue(e, 1, 1, 1, 1);
    }
  }
  if (ctx->code == TrackColorCodeGrid || ctx->code == TrackColorCodeOdf)
  {
    if (const ROIData* centre = m_pCenterROI.data())
      RoiCentreInMM(centre, ctx->M);
    else
      for (int k = 0; k < 3; ++k) // the middle of the volume stands in for a missing reference
        ctx->M[k] = m_nDim[k] * m_fVoxelSize[k] / 2.0;
    if (ctx->code == TrackColorCodeOdf)
      CalculateOdfMaxIndex(const_cast<TrackGroup*>(this), ctx->odfIndexes);
  }
  for (int k = 0; k < 3; ++k)
    ctx->Mf[k] = float(ctx->M[k]);
  return ctx;
}

// Fills out for points first to first + n - 1 of the track. out is reused between tracks, so kind,
// value and rgba are reset here, while values has meaning only when kind is ValuePerPoint. shown
// is the running number of drawn tracks and serves as index into the disk table.
void TrackGroup::ColorOfTrack(const BuildContext& ctx, const Track& t, int first, int n, int64_t shown,
                              TrackColor* out) const
{
  const float* p = t.fPoints + 3 * size_t(first);
  out->kind = ValuePerTrack;
  out->value = 0;
  std::fill(out->rgba, out->rgba + 4, static_cast<unsigned char>(255));
  std::vector<float>& values = out->values;
  if (ctx.perPointPath)
  {
    out->kind = ValuePerPoint;
    values.resize(size_t(n));
    for (int j = 0; j < n; ++j)
    {
      float dir[3] = {0, 0, 0};
      if (n > 1)
      {
        // A point takes the direction of the segment that ends at it, and the first point borrows
        // the one that follows. With three points, 0 and 1 use segment 0-1 and 2 uses segment 1-2.
        const float* a = j == 0 ? p : p + 3 * (j - 1);
        const float* b = j == 0 ? p + 3 : p + 3 * j;
        ptsToVector(a, b, dir);
      }
      FoldToPositiveX(dir);
      if (ctx.code == TrackColorCodeDirectional)
        values[size_t(j)] = ctx.indexer->GetScalar(dir);
      else
      {
        float v = LookUpTable::GetHelixScalar(p + 3 * j, dir, ctx.helixCentre, ctx.helixVector,
                                              m_nHelixAlgorithm, m_bHelixInvert);
        // The other algorithms lose their sign and are scaled by a fixed million; algorithm 0 is
        // passed on as it is.
        values[size_t(j)] = m_nHelixAlgorithm == 0 ? v : std::fabs(v) * 1000000.0f;
      }
    }
    return;
  }

  // The track direction: the middle segment's, or end to end.
  float d[3] = {0, 0, 0}, mid[3] = {p[0], p[1], p[2]};
  const bool middle = ctx.scheme == 1 || (ctx.code == TrackColorCodeHelixAngle && m_nHelixScheme == 0);
  if (n > 1)
  {
    if (middle)
    {
      // The segment m - 1 to m exists for n >= 2: five points give m = 2 and segment 1-2, two
      // points give m = 1 and segment 0-1.
      const int m = n / 2;
      ptsToVector(p + 3 * (m - 1), p + 3 * m, d);
      for (int c = 0; c < 3; ++c)
        mid[c] = (p[3 * (m - 1) + c] + p[3 * m + c]) / 2;
    }
    else
      ptsToVector(p, p + 3 * (n - 1), d);
  }
  FoldToPositiveX(d);

  // If the index is out of range or the track lacks that array, the track falls through to the
  // last branch and is coloured by direction.
  const bool scalarOK = ctx.code == TrackColorCodeScalar && m_nScalarIndex >= 0 &&
                        m_nScalarIndex < t.nNumberOfScalars && t.fScalars && t.fScalars[m_nScalarIndex];
  if (ctx.code == TrackColorCodeHelixAngle && m_nHelixScheme == 0)
    out->value = LookUpTable::GetHelixScalar(mid, d, ctx.helixCentre, ctx.helixVector, m_nHelixAlgorithm,
                                             m_bHelixInvert);
  else if (scalarOK)
  {
    out->kind = ValuePerPoint;
    // Shifted by first, so that the scalars line up with the cut part of the points.
    const float* s = t.fScalars[m_nScalarIndex] + first;
    values.assign(s, s + n);
  }
  else if (ctx.code == TrackColorCodeDisk)
  {
    // The value is a table index, not a measure; the colour itself is written into the table
    // below.
    out->value = float(shown);
    double rgb[3] = {1, 1, 1};
    if (ctx.hasDisk)
    {
      // Starts at the disk centre, which stands for distance 0 and so for no lean towards a hue
      // direction.
      double X[3] = {ctx.M[0], ctx.M[1], ctx.M[2]};
      int segment = 0;
      Track::IntersectWithPlane(p, n, ctx.N, ctx.M, X, &segment);
      double u[3] = {X[0] - ctx.M[0], X[1] - ctx.M[1], X[2] - ctx.M[2]};
      const double dist = vtkMath::Norm(u);
      NormalizeUnlessZero(u);
      // The weighting factor bends the curve from centre to rim. At half the radius, factor 0.5
      // gives saturation 0.5, factor 0 gives 0.25 and factor 1 gives 1. A radius that is not
      // positive gives full saturation.
      double saturation = ctx.R > 0 ? std::pow(dist / ctx.R, 2 * (1 - m_dColorDiskWeightingFactor)) : 1;
      saturation = std::min(std::max(saturation, 0.0), 1.0);
      // Rounding can push the dot product slightly past 1, where acos would return NaN.
      double angle = std::acos(std::min(1.0, std::max(-1.0, vtkMath::Dot(ctx.r, u))));
      double ru[3];
      vtkMath::Cross(ctx.r, u, ru);
      // acos covers half a turn. When the cross product points against the normal, the angle
      // belongs to the other half: a quarter turn gives hue 0.25 one way and 0.75 the other.
      if (vtkMath::Dot(ru, ctx.N) < 0)
        angle = 6.283185307 - angle;
      const double hue = angle * 0.5 / 3.1415926535;
      vtkMath::HSVToRGB(hue, saturation, 1.0, &rgb[0], &rgb[1], &rgb[2]);
    }
    if (ctx.diskTable && shown < ctx.diskTable->GetNumberOfTableValues())
      ctx.diskTable->SetTableValue(shown, rgb[0], rgb[1], rgb[2], 1);
  }
  else if (ctx.code == TrackColorCodeDistanceToDisk)
  {
    out->kind = ValuePerPoint;
    values.assign(size_t(n), 0.0f);
    if (ctx.hasDisk)
    {
      double X[3] = {ctx.M[0], ctx.M[1], ctx.M[2]};
      int f = 0;
      Track::IntersectWithPlane(p, n, ctx.N, ctx.M, X, &f);
      // Keeps f a valid point index whatever the plane test reported.
      f = std::min(std::max(f, 0), n - 1);
      std::vector<double>& arc = out->arc;
      arc.resize(size_t(n));
      arc[0] = 0;
      for (int j = 1; j < n; ++j)
        arc[size_t(j)] = arc[size_t(j - 1)] + Distance3(p + 3 * (j - 1), p + 3 * j);
      // The distance to the crossing runs along the track, then over the gap to X. For points at
      // 0, 1, 2, 3 and a crossing at 1.25, f is 1: point 0 gets 1 - 0 + 0.25 = 1.25 and point 3
      // gets 3 - 2 + 0.75 = 1.75.
      const double toF = Distance3(p + 3 * f, X);
      const double toF1 = f + 1 < n ? Distance3(p + 3 * (f + 1), X) : 0;
      for (int j = 0; j < n; ++j)
      {
        // Reading arc[f + 1] is within bounds, because that side is taken for j > f alone and j is
        // at most n - 1.
        const double a =
            j <= f ? arc[size_t(f)] - arc[size_t(j)] + toF : arc[size_t(j)] - arc[size_t(f + 1)] + toF1;
        // The cosine repeats the colours along the track: at factor 0.1 a full cycle takes about
        // 62.8 mm.
        values[size_t(j)] = float(std::cos(a * m_dColorDistanceFactor));
      }
    }
  }
  else if (ctx.code == TrackColorCodeGrid)
  {
    out->kind = ColorPerTrack;
    int segment = 0;
    float direction[3];
    // The distance is measured from the reference point to this cut part of the track, and the
    // colour combines it with the track's direction d.
    const double dist = CMyMath::DistanceToPolyline(ctx.Mf, p, n, &segment, direction);
    ctx.indexer->GetGridColor(d, dist, m_dColorDistanceFactor, out->rgba);
  }
  else if (ctx.code == TrackColorCodeOdf)
  {
    out->kind = ColorPerTrack;
    int segment = 0;
    float direction[3] = {0, 0, 0};
    // Uses the direction of the segment nearest to the reference point, as CalculateOdfMaxIndex
    // does for its votes, so tracks and axes are compared on the same terms.
    CMyMath::DistanceToPolyline(ctx.Mf, p, n, &segment, direction);
    short axes[3] = {ctx.odfIndexes[0], ctx.odfIndexes[1], ctx.odfIndexes[2]};
    ctx.indexer->GetOdfColor(direction, axes, out->rgba, m_nOdfColorCode);
  }
  else
    out->value = ctx.indexer->GetScalar(d);
}

namespace
{
// Appends the points, colour values and cells of one track (n points from p) to the batch: the whole
// polyline, its two end-point segments, or runs split at long segments or at breaker values.
void AppendTrackCells(const TrackGroup::BuildContext& ctx, const float* p, int n, const float* breakerValues,
                      const TrackGroup::TrackColor& colour, Batch& batch, std::vector<vtkIdType>& run)
{
  // Writes the colour entry that belongs to the point just inserted; j counts from the start of
  // the cut part. Every inserted point needs exactly one call, or points and colours drift apart.
  // ColorPerTrack needs a batch started with rgba.
  auto put = [&](int j)
  {
    if (colour.kind == TrackGroup::ColorPerTrack)
      batch.colors->InsertNextTypedTuple(colour.rgba);
    else
      batch.scalars->InsertNextValue(colour.kind == TrackGroup::ValuePerPoint ? colour.values[size_t(j)]
                                                                              : colour.value);
  };

  // The order of the tests decides which setting wins. With per-point colours, end-point mode
  // beats hidden long segments and breakers; with per-track colours it applies when neither of the
  // two is in use.
  Layout layout = LayoutWhole;
  if (ctx.perPointPath)
  {
    if (ctx.shadingMode == ShadingModeEndPointsOnly)
      layout = LayoutEndPoints;
    else if (ctx.hideLongSegments)
      layout = LayoutRunsAtLongSegments;
    else if (breakerValues)
      layout = LayoutRunsAtBreaks;
  }
  else
  {
    if (ctx.hideLongSegments)
      layout = LayoutRunsAtLongSegments;
    else if (breakerValues)
      layout = LayoutRunsAtBreaks;
    else if (ctx.shadingMode == ShadingModeEndPointsOnly)
      layout = LayoutEndPoints;
  }

  // Point ids count from the start of the batch, so this track's points begin at c0.
  const vtkIdType c0 = batch.count;
  vtkIdType inserted = 0;
  switch (layout)
  {
  case LayoutWhole:
    run.resize(size_t(n));
    for (int j = 0; j < n; ++j)
    {
      batch.xyz->InsertNextTypedTuple(p + 3 * j);
      put(j);
      run[size_t(j)] = c0 + j;
    }
    batch.cells->InsertNextCell(n, run.data());
    inserted = n;
    break;
  case LayoutEndPoints:
    // Each end becomes a stub of length 2 * h centred on the end point and aligned with its
    // segment, which gives a tube filter a direction to work along. A single-point track yields
    // one stub whose two points coincide.
    for (int e = 0; e < (n > 1 ? 2 : 1); ++e)
    {
      const int qi = e == 0 ? 0 : n - 1;
      const int ni = e == 0 ? 1 : n - 2;
      const float* q = p + 3 * qi;
      double v[3] = {0, 0, 0};
      if (n > 1)
      {
        for (int c = 0; c < 3; ++c)
          v[c] = double(p[3 * ni + c]) - q[c];
        NormalizeUnlessZero(v);
      }
      const float a[3] = {float(q[0] - ctx.h * v[0]), float(q[1] - ctx.h * v[1]), float(q[2] - ctx.h * v[2])};
      const float b[3] = {float(q[0] + ctx.h * v[0]), float(q[1] + ctx.h * v[1]), float(q[2] + ctx.h * v[2])};
      batch.xyz->InsertNextTypedTuple(a);
      put(qi);
      batch.xyz->InsertNextTypedTuple(b);
      put(qi);
      const vtkIdType ids[2] = {c0 + inserted, c0 + inserted + 1};
      batch.cells->InsertNextCell(2, ids);
      inserted += 2;
    }
    break;
  case LayoutRunsAtLongSegments:
  case LayoutRunsAtBreaks:
    // A breaking point closes the run it ends, and the next run starts at the following point, so
    // the segment between them is not drawn. Five points with a break at 2 give the cells 0-1-2
    // and 3-4. All points are inserted, even those in no cell, so ids stay c0 + j.
    run.clear();
    for (int j = 0; j < n; ++j)
    {
      batch.xyz->InsertNextTypedTuple(p + 3 * j);
      put(j);
      bool brk;
      if (layout == LayoutRunsAtLongSegments)
      {
        // Looks at the segment after the point; the last point has none and uses the one before. A
        // last point behind a long segment therefore breaks as well, with an empty run, and no
        // one-point cell is made.
        const double len = n < 2 ? 0
                                 : (j + 1 < n ? Distance3(p + 3 * j, p + 3 * (j + 1))
                                              : Distance3(p + 3 * j, p + 3 * (j - 1)));
        brk = len >= ctx.voxelX;
      }
      else
        brk = !(breakerValues[j] == 0); // NaN breaks too
      if (brk)
      {
        if (!run.empty())
        {
          run.push_back(c0 + j);
          batch.cells->InsertNextCell(vtkIdType(run.size()), run.data());
          run.clear();
        }
      }
      else
        run.push_back(c0 + j);
    }
    // Writes the run that reached the end of the track without a break.
    if (!run.empty())
      batch.cells->InsertNextCell(vtkIdType(run.size()), run.data());
    inserted = n;
    break;
  }
  batch.count += inserted;
}
} // namespace

// Const, because it may run on the build thread while the GUI uses the installed actors; results
// go into built. Without a view it returns an empty build.
std::shared_ptr<TrackGroup::BuiltActors> TrackGroup::MakeActors(BaseView* view) const
{
  auto built = std::make_shared<BuiltActors>();
  if (!view)
    return built;

  const std::unique_ptr<BuildContext> context = MakeBuildContext(view);
  const BuildContext& ctx = *context;
  if (ctx.code == TrackColorCodeOdf)
  {
    // The axes start at the reference point and reach 2.5 times the largest voxel side for a unit
    // vector.
    const double s = 2.5 * LargestVoxelSize();
    built->odfAxes = true;
    for (int k = 0; k < kNumberOfOdfAxes; ++k)
    {
      double v[3];
      OdfFunc::GetVector(ctx.odfIndexes[k], v);
      for (int c = 0; c < 3; ++c)
      {
        built->odfLines[k][c] = ctx.M[c];
        built->odfLines[k][3 + c] = ctx.M[c] + s * v[c];
      }
    }
  }

  // Must match the codes for which ColorOfTrack answers ColorPerTrack, since it decides which
  // colour array the batch has.
  const bool rgba = ctx.code == TrackColorCodeGrid || ctx.code == TrackColorCodeOdf;
  // Saves the hash look-up per track when the group has no cuts.
  const bool hasCuts = !m_hashCutRange.isEmpty();
  const int breaker = m_nBreakerScalarIndex;

  Batch batch;
  batch.Start(rgba);
  std::vector<vtkIdType> run; // ids of one cell, reused for every track
  TrackColor colour;          // reused for every track
  int64_t k = 0;              // shown-track index

  // Wraps the current arrays into an actor and starts new ones. The centre is overwritten each
  // time, so the last batch places the annotation.
  auto closeBatch = [&]()
  {
    vtkNew<vtkActor> actor;
    actor->SetVisibility(m_bVisible);
    vtkSmartPointer<vtkScalarsToColors> batchTable = ctx.table;
    if (ctx.code == TrackColorCodeHelixAngle && m_nHelixAlgorithm == 1)
    {
      // Each batch spreads the hues over its own value range.
      vtkNew<vtkLookupTable> copy;
      copy->DeepCopy(vtkLookupTable::SafeDownCast(ctx.table));
      batchTable = copy.Get();
    }
    WrapBatch(batch.points, batch.cells, batch.Data(), batchTable, actor, built->centre);
    built->hasCentre = true;
    actor->GetProperty()->SetOpacity(m_dOpacity);
    built->actors.append(vtkSmartPointer<vtkActor>(actor.Get()));
    batch.Start(rgba);
  };

  for (int64_t i = 0; i < m_nNumberOfTracks; ++i)
  {
    const float w = m_fWeights[i];
    // The lower end is excluded and the upper included: a window from 0 to 1 hides weight 0 and
    // draws weight 1. A NaN weight fails the test and is skipped.
    if (!(ctx.low < w && w <= ctx.high))
      continue;
    const Track& t = m_pTracks[i];
    int first = 0, n = t.nNumberOfPoints;
    if (hasCuts)
    {
      auto it = m_hashCutRange.constFind(int(i));
      if (it != m_hashCutRange.constEnd())
      {
        first = std::max(it->first, 0);
        const int last = std::min(it->last, t.nNumberOfPoints - 1);
        // Both ends belong to the cut: 3 to 7 gives five points. A range outside the track gives
        // zero or less and is skipped below.
        n = last - first + 1;
      }
    }
    if (n <= 0 || !t.fPoints)
      continue;
    // Null unless the track really has the breaker array. Like the scalars, it is shifted by first
    // so that it shares the index of the points.
    const float* breakerValues =
        (breaker >= 0 && breaker < t.nNumberOfScalars && t.fScalars && t.fScalars[breaker])
            ? t.fScalars[breaker] + first
            : nullptr;

    ColorOfTrack(ctx, t, first, n, k, &colour);
    AppendTrackCells(ctx, t.fPoints + 3 * size_t(first), n, breakerValues, colour, batch, run);
    // Tested after a whole track, so no track is split between actors; an actor may exceed the
    // limit by part of its last track.
    if (batch.count > POINT_COUNT_LIMIT)
      closeBatch();
    // Counts drawn tracks, not i, so the entries of the disk table are used without gaps.
    ++k;
  }
  if (batch.count > 0)
    closeBatch();

  // Records the need only; InstallActors updates the axis actor on the GUI thread.
  built->helix = ctx.code == TrackColorCodeHelixAngle;
  return built;
}

// Joins two shapes into one actor: a marker at the helix centre and a thin tube along the helix
// vector that reaches to both sides of it.
void TrackGroup::UpdateHelixAxisActor()
{
  const double s = SmallestVoxelSize();
  double extent = 0;
  for (int k = 0; k < 3; ++k)
    extent = std::max(extent, double(m_nDim[k]) * m_fVoxelSize[k]);
  double C[3], v[3];
  for (int k = 0; k < 3; ++k)
  {
    C[k] = m_dHelixCenter[k] * m_fVoxelSize[k];
    v[k] = m_dHelixVector[k];
  }

  vtkNew<vtkAppendPolyData> append;
  // A picked vector is marked by a flat disc across it, 0.02 * s thick with radius 1.5 * s.
  // Otherwise a small sphere marks the centre.
  if (m_bHelixVectorPicked)
  {
    vtkNew<vtkLineSource> line;
    line->SetPoint1(C[0] - 0.01 * s * v[0], C[1] - 0.01 * s * v[1], C[2] - 0.01 * s * v[2]);
    line->SetPoint2(C[0] + 0.01 * s * v[0], C[1] + 0.01 * s * v[1], C[2] + 0.01 * s * v[2]);
    vtkNew<vtkTubeFilter> tube;
    tube->SetInputConnection(line->GetOutputPort());
    tube->SetNumberOfSides(16);
    tube->SetRadius(1.5 * s);
    tube->CappingOn();
    tube->Update();
    append->AddInputData(tube->GetOutput());
  }
  else
  {
    vtkNew<vtkSphereSource> sphere;
    sphere->SetCenter(C);
    sphere->SetRadius(0.5 * s);
    sphere->Update();
    append->AddInputData(sphere->GetOutput());
  }

  // Finds the axis along which the vector is longest and turns the vector to point up that axis,
  // so the split of the length below matches the centre's position.
  int j = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(v[k]) > std::fabs(v[j]))
      j = k;
  if (v[j] < 0)
    for (double& c : v)
      c = -c;
  const double cj = m_dHelixCenter[j];
  // Avoids a division by zero for an empty dimension.
  const double dj = m_nDim[j] > 0 ? m_nDim[j] : 1;
  vtkNew<vtkLineSource> axis;
  // The length is shared out by where the centre lies on the main axis. With extent 200, dimension
  // 100 and centre 25, a unit vector reaches 50 back and 150 ahead.
  axis->SetPoint1(C[0] - v[0] * extent * cj / dj, C[1] - v[1] * extent * cj / dj,
                  C[2] - v[2] * extent * cj / dj);
  axis->SetPoint2(C[0] + v[0] * extent * (dj - cj) / dj, C[1] + v[1] * extent * (dj - cj) / dj,
                  C[2] + v[2] * extent * (dj - cj) / dj);
  vtkNew<vtkTubeFilter> axisTube;
  axisTube->SetInputConnection(axis->GetOutputPort());
  axisTube->SetNumberOfSides(8);
  axisTube->SetRadius(0.25 * s);
  axisTube->CappingOn();
  axisTube->Update();
  append->AddInputData(axisTube->GetOutput());
  append->Update();

  vtkNew<vtkPolyData> polydata;
  polydata->ShallowCopy(append->GetOutput());
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputData(polydata);
  m_actorHelixAxis->SetMapper(mapper);
}

// ---------------------------------------------------------------- Uncalled builders

namespace
{
void AppendPolyline(const float* points, int n, vtkPoints* pts, vtkCellArray* cells)
{
  // Ids are offset by the points already present, so several tracks can share one point set.
  // InsertNextCell(n) must be followed by exactly n ids, which the loop provides.
  const vtkIdType start = pts->GetNumberOfPoints();
  cells->InsertNextCell(n);
  for (int j = 0; j < n; ++j)
  {
    pts->InsertNextPoint(points + 3 * j);
    cells->InsertCellPoint(start + j);
  }
}

void TubesIntoActor(vtkPoints* pts, vtkCellArray* cells, double radius, vtkActor* actor)
{
  vtkNew<vtkPolyData> polydata;
  polydata->SetPoints(pts);
  polydata->SetLines(cells);
  vtkNew<vtkPolyDataMapper> mapper;
  // With fewer than two points there is nothing to sweep a tube along, so the data goes to the
  // mapper directly and the actor shows no tube.
  if (pts->GetNumberOfPoints() > 1)
  {
    vtkNew<vtkTubeFilter> tube;
    tube->SetInputData(polydata);
    tube->SetNumberOfSides(5);
    tube->SetRadius(radius);
    tube->Update();
    vtkNew<vtkPolyData> tubes;
    tubes->ShallowCopy(tube->GetOutput());
    mapper->SetInputData(tubes);
  }
  else
    mapper->SetInputData(polydata);
  actor->SetMapper(mapper);
  actor->VisibilityOn();
}
} // namespace

void TrackGroup::MakeActorFromIndexList(QList<int>& indexes, vtkActor* actor)
{
  vtkNew<vtkPoints> pts;
  vtkNew<vtkCellArray> cells;
  for (int i : indexes)
    if (i >= 0 && i < m_nNumberOfTracks && m_pTracks[i].nNumberOfPoints > 1)
      AppendPolyline(m_pTracks[i].fPoints, m_pTracks[i].nNumberOfPoints, pts, cells);
  TubesIntoActor(pts, cells, m_fVoxelSize[0] / 20.0, actor);
}

void TrackGroup::MakeActorFromTrackList(QList<Track>& tracks, vtkActor* actor)
{
  vtkNew<vtkPoints> pts;
  vtkNew<vtkCellArray> cells;
  for (const Track& t : tracks)
    if (t.nNumberOfPoints > 1 && t.fPoints)
      AppendPolyline(t.fPoints, t.nNumberOfPoints, pts, cells);
  TubesIntoActor(pts, cells, m_fVoxelSize[0] / 10.0, actor);
}

// Cuts track between the places where a and b come closest to it. The result owns a block from
// malloc, which has to be released with free, not delete. If either place cannot be found, the
// result is a copy of the whole track.
Track TrackGroup::MakeCutTrack(Track& track, Track& a, Track& b)
{
  auto nearest = [&track](const Track& other, int* index, float* position)
  {
    // Acts as infinity; an index of -1 remains when no point of the other track gets closer than
    // this, and the caller tests for that.
    double best = 1000000;
    *index = -1;
    for (int j = 0; j < other.nNumberOfPoints; ++j)
    {
      int idx = -1;
      float pos[3];
      const double dist = track.DistanceToTrack(other.fPoints + 3 * j, &idx, pos);
      if (dist < best)
      {
        best = dist;
        *index = idx;
        std::copy(pos, pos + 3, position);
      }
    }
  };
  int ia = -1, ib = -1;
  float pa[3] = {0, 0, 0}, pb[3] = {0, 0, 0};
  if (a.nNumberOfPoints > 0 && a.fPoints)
    nearest(a, &ia, pa);
  if (b.nNumberOfPoints > 0 && b.fPoints)
    nearest(b, &ib, pb);

  std::vector<float> points;
  if (ia >= 0 && ib >= 0)
  {
    // Orders the two places along the track, whichever of a and b comes first.
    const bool forward = ia < ib;
    const float* head = forward ? pa : pb;
    const float* tail = forward ? pb : pa;
    // Starts one past the lower index: with ia = 2 and ib = 5 the result is pa, points 3, 4 and 5,
    // then pb. Equal indexes leave the two end positions alone.
    const int from = (forward ? ia : ib) + 1, to = forward ? ib : ia;
    points.insert(points.end(), head, head + 3);
    for (int j = from; j <= to && j < track.nNumberOfPoints; ++j)
      points.insert(points.end(), track.fPoints + 3 * j, track.fPoints + 3 * j + 3);
    points.insert(points.end(), tail, tail + 3);
  }
  else if (track.fPoints)
    points.assign(track.fPoints, track.fPoints + 3 * size_t(std::max(track.nNumberOfPoints, 0)));

  Track cut;
  cut.Reset();
  cut.nNumberOfPoints = int(points.size() / 3);
  // Room for at least one point, so an empty track never asks malloc for zero bytes, for which
  // null would be a valid answer.
  cut.fPoints = static_cast<float*>(std::malloc(sizeof(float) * std::max<size_t>(points.size(), 3)));
  if (!cut.fPoints)
  {
    cut.nNumberOfPoints = 0;
    return cut;
  }
  std::copy(points.begin(), points.end(), cut.fPoints);
  const short dim[3] = {short(m_nDim[0]), short(m_nDim[1]), short(m_nDim[2])};
  cut.Update(dim, m_fVoxelSize, false);
  return cut;
}

// ---------------------------------------------------------------- Brief text

QString TrackGroup::GetBriefString() const
{
  QString text;
  QSet<const TrackGroup*> visited;
  AppendBrief(text, visited);
  return text;
}

void TrackGroup::AppendBrief(QString& text, QSet<const TrackGroup*>& visited) const
{
  // Entered before the recursion, so that a group which is its own source is caught too.
  visited.insert(this);
  const QList<TrackFilterByTrackGroup*> groupFilters = GetTrackGroupFilters();
  const TrackGroupData* source = groupFilters.isEmpty() ? nullptr : groupFilters.first()->GetTrackGroup();
  // A chain that comes back to a group already written (a scene or a peer may hand one over) stops there.
  if (const TrackGroup* parent = qobject_cast<const TrackGroup*>(source))
    if (!visited.contains(parent))
    {
      // The source's text comes first, one line per group, so the chain reads from its origin down
      // to this group.
      parent->AppendBrief(text, visited);
      text += '\n';
    }

  text += QString("name(%1);").arg(GetName());
  if (const TrackFilterByProperty* f = GetPropertyFilter(0))
    text += QString("type(%1);").arg(f->m_dLowThreshold > 0 && f->m_dHighThreshold < 2 ? "grid" : "regular");
  // Written even when the source's own line was left out because it had been visited.
  if (source)
    text += QString("from(%1);").arg(source->GetName());
  double length[2];
  // The cast is there because the getter is not const.
  const_cast<TrackGroup*>(this)->GetLengthThreshold(length);
  text += QString("length(%1,%2,%3);")
              .arg(QString::number(length[0]), QString::number(length[1]), GetLengthInMM() ? "mm" : "voxel");
  for (const TrackFilterByROI* f : GetROIFilters())
  {
    const ROIData* roi = f->GetROI();
    // Filters without an ROI and shapes other than spheres leave no trace in the text.
    if (!roi || roi->GetType() != ROITypeSphere)
      continue;
    text += QString("sphere(%1,%2,%3,%4);")
                .arg(roi->m_nCenter[0] + roi->m_nOffset[0])
                .arg(roi->m_nCenter[1] + roi->m_nOffset[1])
                .arg(roi->m_nCenter[2] + roi->m_nOffset[2])
                .arg(QString::number(roi->m_dRadius));
  }
  text += QString("skip(%1);").arg(QString::number(GetSkip()));
  static const char* const renderWords[4] = {"line", "tube", "shaded line", "end point"};
  // The position in the word list is the shading mode's value, so both must keep the same order. A
  // mode outside 0 to 3 is written as "line".
  const int mode = m_nShadingMode >= 0 && m_nShadingMode < 4 ? m_nShadingMode : 0;
  text += QString("render(%1);").arg(renderWords[mode]);
  text += QString("saturation(%1);").arg(QString::number(m_dBrightness));
}
