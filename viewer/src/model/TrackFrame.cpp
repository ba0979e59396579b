/*
 * Builds two VTK surfaces for a track group: one fitted through a cloud of midpoints between
 * crossing tracks, the other an iso-surface of a float volume. The frame setters store a value in
 * the group and call BuildFrameActor, which fills m_listFramePoints when it is empty, filters it
 * with SelectPoints and hands the remaining cloud to MakeSurfaceFromPointCloud. The cached pairs
 * hold plain distances and coordinates, so new limits need no new search. The sheet shares none of
 * that state and works from its arguments alone.
 */
#include "TrackFrame.h"

#include "CrossingFamilies.h"
#include "TrackGroup.h"

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkContourFilter.h>
#include <vtkCubeSource.h>
#include <vtkFloatArray.h>
#include <vtkGlyph3D.h>
#include <vtkImageData.h>
#include <vtkImageThreshold.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkProperty.h>
#include <vtkReverseSense.h>
#include <vtkSmartPointer.h>
#include <vtkStripper.h>
#include <vtkSurfaceReconstructionFilter.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkTriangleFilter.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// The marker actor of the frame's points (the third frame marker).
const int kFramePointMarker = 2;

// Gives the actor a mapper without input, which drops its hold on the old geometry; the visibility
// flag stays as it was.
void ClearActor(vtkActor* actor)
{
  vtkNew<vtkPolyDataMapper> mapper;
  actor->SetMapper(mapper);
}

} // namespace

TrackFrame::TrackFrame() : m_nPairSearches(0) {}

// Hiding changes just the two visibility flags. The cache and the mappers stay, so showing again
// selects from the stored pairs.
void TrackFrame::SetShowTrackFrame(TrackGroup* group, bool show)
{
  group->m_actorFrame->SetVisibility(show);
  group->m_actorFrameMarkers[kFramePointMarker]->SetVisibility(show);
  if (show)
    BuildFrameActor(group);
}

void TrackFrame::SetCutFrame(TrackGroup* group, bool cut)
{
  group->m_bCutFrame = cut;
  BuildFrameActor(group);
}

void TrackFrame::SetDistanceThreshold(TrackGroup* group, double d)
{
  group->m_dDistanceThreshold = d;
  BuildFrameActor(group);
}

// x1 and y1 are reaches behind the centre, given as positive numbers; SelectPoints negates them.
// With all four at 0 the cloud comes out empty.
void TrackFrame::SetFrameRange(TrackGroup* group, double x1, double x2, double y1, double y2)
{
  group->m_dFrameRange[0] = x1;
  group->m_dFrameRange[1] = x2;
  group->m_dFrameRange[2] = y1;
  group->m_dFrameRange[3] = y2;
  BuildFrameActor(group);
}

// The cache does not record which group or selection filled it. New limits can go straight to
// BuildFrameActor, but changed tracks need this call.
void TrackFrame::RebuildFrameActor(TrackGroup* group)
{
  m_listFramePoints.clear();
  BuildFrameActor(group);
}

int TrackFrame::BuildFrameActor(TrackGroup* group)
{
  CrossingFamilies families;
  // Needed with a filled cache too, because SelectPoints measures from the centre.
  int result = families.FindReference(group);
  if (result != CrossingOK)
    return result;
  const float* vs = group->m_fVoxelSize;
  const double* c = families.centre;

  if (m_listFramePoints.isEmpty())
  {
    // A failed run returns before the old mean tracks are released, so they stay in place. A run
    // without pairs leaves the list empty, and the next build searches again.
    result = families.Run(group, nullptr);
    if (result != CrossingOK)
      return result;
    ++m_nPairSearches;
    group->m_trackFrameMeanA.Delete();
    group->m_trackFrameMeanB.Delete();
    Track& ma = group->m_trackFrameMeanA;
    Track& mb = group->m_trackFrameMeanB;
    families.TakeMeanTracks(&ma, &mb);

    short voxel[3];
    for (int k = 0; k < 3; ++k)
      voxel[k] = short(int(c[k] / vs[k] + 0.5));
    const int iA0 = ma.GetVoxelListIndex(voxel);
    const int iB0 = mb.GetVoxelListIndex(voxel);

    // Signed distance from the centre along the mean track, negative behind the centre voxel.
    auto coordinate = [c](const NearestApproach& r, int origin) {
      // The size is the straight-line distance to the mean point; the track index supplies the
      // sign. An offset of (3, 4, 0) gives 5, or -5 when meanIndex lies before the origin.
      double s = 0;
      for (int k = 0; k < 3; ++k)
        s += (r.meanPoint[k] - c[k]) * (r.meanPoint[k] - c[k]);
      s = std::sqrt(s);
      return float(r.meanIndex < origin ? -s : s);
    };

    const Track* tracks = group->GetTracks();
    for (int i = 0; i < families.familyA.size(); ++i)
    {
      const Track& a = tracks[families.familyA[i]];
      // u depends on the first family's track alone, so it is computed once per row. Pair (i, j)
      // is stored at i * familyB.size() + j.
      const float u = coordinate(families.approachA[i], iA0);
      for (int j = 0; j < families.familyB.size(); ++j)
      {
        const Track& b = tracks[families.familyB[j]];
        int ib = 0, ia = 0;
        float qb[3], qa[3];
        PointData p;
        p.d = a.DistanceBetweenTrack(b, &ib, qb, &ia, qa);
        p.x = (qa[0] + qb[0]) / 2;
        p.y = (qa[1] + qb[1]) / 2;
        p.z = (qa[2] + qb[2]) / 2;
        p.u = u;
        p.v = coordinate(families.approachB[j], iB0);
        m_listFramePoints.append(p);
      }
    }
  }

  const std::vector<double> cloud =
      SelectPoints(m_listFramePoints, group->m_dFrameRange, group->m_dDistanceThreshold, vs[0], c);
  MakeSurfaceFromPointCloud(cloud, vs[0], group->m_surfaceFilter, group->m_actorFrame,
                            group->m_actorFrameMarkers[kFramePointMarker]);
  return CrossingOK;
}

std::vector<double> TrackFrame::SelectPoints(const QList<PointData>& pairs, const double range[4],
                                             double threshold, double voxelSizeX, const double centre[3])
{
  std::vector<double> cloud;
  const double gap = voxelSizeX * threshold;
  for (const PointData& p : pairs)
  {
    // The negated less-than drops a NaN gap too. Threshold 1.5 with 2 mm voxels keeps gaps below 3
    // mm.
    if (!(p.d < gap))
      continue;
    // Both ends count as inside: a range of 2 and 3 with 2 mm voxels keeps u from -4 to 6.
    if (p.u < -range[0] * voxelSizeX || p.u > range[1] * voxelSizeX)
      continue;
    if (p.v < -range[2] * voxelSizeX || p.v > range[3] * voxelSizeX)
      continue;
    const double m[3] = {p.x, p.y, p.z};
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
      d2 += (m[k] - centre[k]) * (m[k] - centre[k]);
    // The midpoint must lie within twice the larger frame coordinate. With u = 3 and v = -4 the
    // limit is 8 mm, and exactly 8 is rejected; u = v = 0 rejects even a point on the centre.
    const double r = 2 * std::max(std::fabs(double(p.u)), std::fabs(double(p.v)));
    if (!(d2 < r * r))
      continue;
    cloud.insert(cloud.end(), m, m + 3);
  }
  return cloud;
}

void TrackFrame::MakeSurfaceFromPointCloud(const std::vector<double>& points, double tolerance,
                                           vtkSurfaceReconstructionFilter* filter, vtkActor* target,
                                           vtkActor* markers)
{
  if (points.size() < 3)
  {
    ClearActor(target);
    ClearActor(markers);
    return;
  }

  vtkNew<vtkPoints> cloudPoints;
  vtkNew<vtkCellArray> vertices;
  const vtkIdType n = vtkIdType(points.size() / 3);
  for (vtkIdType i = 0; i < n; ++i)
  {
    cloudPoints->InsertNextPoint(&points[size_t(3 * i)]);
    // vtkCleanPolyData drops points that no cell uses, so every point gets a vertex cell.
    vertices->InsertNextCell(1, &i);
  }
  vtkNew<vtkPolyData> cloud;
  cloud->SetPoints(cloudPoints);
  cloud->SetVerts(vertices);

  vtkNew<vtkCleanPolyData> clean;
  clean->SetInputData(cloud);
  // Without this the tolerance would be taken as a fraction of the bounding box instead of
  // millimetres.
  clean->ToleranceIsAbsoluteOn();
  clean->SetAbsoluteTolerance(tolerance);
  clean->Update();

  vtkNew<vtkCubeSource> cube;
  cube->SetXLength(tolerance / 10);
  cube->SetYLength(tolerance / 10);
  cube->SetZLength(tolerance / 10);
  vtkNew<vtkGlyph3D> glyph;
  glyph->SetInputConnection(clean->GetOutputPort());
  glyph->SetSourceConnection(cube->GetOutputPort());
  glyph->Update();
  vtkNew<vtkPolyDataMapper> markerMapper;
  markerMapper->SetInputConnection(glyph->GetOutputPort());
  markerMapper->ScalarVisibilityOff();
  markers->SetMapper(markerMapper);
  markers->GetProperty()->SetColor(0, 1, 0);

  // The filter belongs to the caller and is reused. Input and spacing are set here; its
  // neighbourhood size stays as the caller chose it.
  filter->SetInputConnection(clean->GetOutputPort());
  filter->SetSampleSpacing(tolerance);
  filter->Update();
  vtkNew<vtkContourFilter> contour;
  contour->SetInputConnection(filter->GetOutputPort());
  contour->SetValue(0, 0.0);
  vtkNew<vtkReverseSense> reverse;
  reverse->SetInputConnection(contour->GetOutputPort());
  reverse->ReverseCellsOn();
  reverse->ReverseNormalsOn();
  reverse->Update();

  // Both inputs are read as finished data, not through pipeline connections, so clean and reverse
  // must have been updated by now.
  vtkPolyData* placed = transform_back(clean->GetOutput()->GetPoints(), reverse->GetOutput());

  vtkNew<vtkTriangleFilter> triangles;
  triangles->SetInputData(placed);
  vtkNew<vtkStripper> stripper;
  stripper->SetInputConnection(triangles->GetOutputPort());
  vtkNew<vtkWindowedSincPolyDataFilter> smoother;
  smoother->SetInputConnection(stripper->GetOutputPort());
  smoother->SetNumberOfIterations(15);
  smoother->BoundarySmoothingOff();
  smoother->FeatureEdgeSmoothingOff();
  smoother->SetFeatureAngle(120);
  smoother->SetPassBand(0.001);
  smoother->NonManifoldSmoothingOn();
  smoother->NormalizeCoordinatesOn();
  smoother->Update();
  // transform_back handed over a reference. It is dropped after the last Update, when the smoothed
  // result no longer depends on it.
  placed->Delete();

  vtkNew<vtkPolyData> surface;
  // The shallow copy cuts the mapper off from the filter chain, which can then be freed.
  surface->ShallowCopy(smoother->GetOutput());
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputData(surface);
  mapper->ScalarVisibilityOff();
  target->SetMapper(mapper);
  // A non-empty cloud makes the target visible even if it was hidden; the empty path above leaves
  // visibility alone.
  target->VisibilityOn();
  target->GetProperty()->SetPointSize(5);
}

vtkPolyData* transform_back(vtkPoints* cloud, vtkPolyData* surface)
{
  vtkPolyData* out = vtkPolyData::New();
  double p[6], s[6];
  if (!cloud || cloud->GetNumberOfPoints() == 0 || surface->GetNumberOfPoints() == 0)
  {
    out->DeepCopy(surface);
    return out;
  }
  cloud->GetBounds(p);
  surface->GetBounds(s);
  // Keeps the division below from a zero or NaN extent.
  if (!(s[1] - s[0] > 0))
  {
    out->DeepCopy(surface);
    return out;
  }
  // One factor for all axes: a cloud from x = 10 to 30 and a surface from 5 to 15 give k = 2, so x
  // = 15 moves to (15 - 5) * 2 + 10 = 30.
  const double k = (p[1] - p[0]) / (s[1] - s[0]);
  vtkNew<vtkTransform> transform;
  // Makes the three steps apply in the order written; the default order would reverse them.
  transform->PostMultiply();
  transform->Translate(-s[0], -s[2], -s[4]);
  transform->Scale(k, k, k);
  transform->Translate(p[0], p[2], p[4]);
  vtkNew<vtkTransformPolyDataFilter> filter;
  filter->SetInputData(surface);
  filter->SetTransform(transform);
  filter->Update();
  out->ShallowCopy(filter->GetOutput());
  return out;
}

void TrackFrame::RebuildSheetActor(const int dim[3], const float voxelSize[3], const float* phase,
                                   const float* magnitude, double phaseThreshold, double magThreshold,
                                   vtkActor* sheet)
{
  vtkPolyDataMapper* mapper = vtkPolyDataMapper::SafeDownCast(sheet->GetMapper());
  if (!phase || !magnitude)
  {
    // No map computed yet: nothing to show.
    if (mapper)
    {
      vtkNew<vtkPolyData> empty;
      mapper->SetInputData(empty);
      mapper->ScalarVisibilityOn();
    }
    return;
  }

  vtkNew<vtkImageData> image;
  image->SetDimensions(dim[0], dim[1], dim[2]);
  image->SetSpacing(voxelSize[0], voxelSize[1], voxelSize[2]);
  image->SetOrigin(0, 0, 0);
  image->AllocateScalars(VTK_FLOAT, 1);
  const size_t voxels = size_t(dim[0]) * size_t(dim[1]) * size_t(dim[2]);
  // Both arrays must hold dim[0] * dim[1] * dim[2] floats with x running fastest, the order
  // vtkImageData uses.
  std::memcpy(image->GetScalarPointer(), phase, voxels * sizeof(float));

  vtkNew<vtkImageThreshold> threshold;
  threshold->SetInputData(image);
  threshold->ThresholdByUpper(phaseThreshold);
  threshold->SetInValue(1);
  threshold->SetOutValue(0);
  threshold->ReplaceInOn();
  threshold->ReplaceOutOn();
  vtkNew<vtkContourFilter> contour;
  contour->SetInputConnection(threshold->GetOutputPort());
  // On a 0/1 image the value 0.5 puts the surface halfway between neighbours: with 2 mm spacing,
  // an inside voxel at x = 4 and an outside one at 6 give x = 5.
  contour->SetValue(0, 0.5);
  vtkNew<vtkReverseSense> reverse;
  reverse->SetInputConnection(contour->GetOutputPort());
  reverse->ReverseCellsOn();
  vtkNew<vtkPolyDataNormals> normals;
  normals->SetInputConnection(reverse->GetOutputPort());
  normals->SetFeatureAngle(90);
  vtkNew<vtkStripper> stripper;
  stripper->SetInputConnection(normals->GetOutputPort());
  stripper->Update();

  vtkNew<vtkPolyData> surface;
  surface->ShallowCopy(stripper->GetOutput());
  const vtkIdType n = surface->GetNumberOfPoints();
  if (n > 0)
  {
    vtkNew<vtkFloatArray> scalars;
    scalars->SetNumberOfValues(n);
    const int64_t total = int64_t(voxels);
    for (vtkIdType i = 0; i < n; ++i)
    {
      double x[3];
      surface->GetPoint(i, x);
      // Truncates to the voxel at or below the point. In a 10 x 20 slice grid, voxel (1, 2, 3)
      // gives (3 * 20 + 2) * 10 + 1 = 621.
      const int64_t index = (int64_t(int(x[2] / voxelSize[2])) * dim[1] + int(x[1] / voxelSize[1])) * dim[0] +
                            int(x[0] / voxelSize[0]);
      const bool painted = index >= 0 && index < total && magnitude[index] > magThreshold;
      // The values 0 and 1 select the two entries of the table made by TrackGroup::SetSheetColor,
      // where entry 0 is transparent.
      scalars->SetValue(i, painted ? 1.0f : 0.0f);
    }
    surface->GetPointData()->SetScalars(scalars);
  }
  if (mapper)
  {
    mapper->SetInputData(surface); // no points: an empty sheet
    mapper->ScalarVisibilityOn();
  }
}
