#include "GridGroup.h"

#include "GridElement.h"
#include "GridFilterByLength.h"
#include "GridFilterByROI.h"
#include "Track.h"

#include <QColor>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkFollower.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>

int GridGroup::POINT_COUNT_LIMIT = 200000;

namespace
{
struct WorkingArrays
{
  vtkSmartPointer<vtkPoints> points = vtkSmartPointer<vtkPoints>::New();
  vtkSmartPointer<vtkCellArray> lines = vtkSmartPointer<vtkCellArray>::New();
  vtkSmartPointer<vtkUnsignedCharArray> colors = vtkSmartPointer<vtkUnsignedCharArray>::New();
  WorkingArrays() { colors->SetNumberOfComponents(4); }
};
} // namespace

GridGroup::GridGroup(Track* tracks, GridElement** elements, long count, const int* dim,
                     const float* voxelSize)
    : SceneObjectData(dim, voxelSize), m_tracks(tracks), m_elements(elements), m_nCount(std::max(count, 0L)),
      m_mask(size_t(std::max(count, 0L)))
{
  Reset();
}

GridGroup::~GridGroup() = default;

void GridGroup::Reset()
{
  std::fill(m_mask.begin(), m_mask.end(), 1);
}

void GridGroup::Show(bool show)
{
  m_bVisible = show;
  for (auto& actor : m_actors)
    actor->SetVisibility(show ? 1 : 0);
  if (m_actorAnnotation)
    m_actorAnnotation->SetVisibility(show ? 1 : 0);
  emit VisibilityChanged(show ? 1 : 0);
}

GridFilter* GridGroup::AddFilter(std::unique_ptr<GridFilter> filter)
{
  if (!filter)
    return nullptr;
  GridFilter* f = filter.get();
  m_filters.push_back(std::move(filter));
  connect(f, &GridFilter::Modified, this, &GridGroup::OnFilterModified);
  emit FilterAdded();
  if (f->GetType() == GridFilter::GridFilterTypeROI)
    emit ROIFilterChanged();
  OnFilterModified();
  return f;
}

void GridGroup::RemoveFilter(GridFilter* filter)
{
  auto it =
      std::find_if(m_filters.begin(), m_filters.end(), [filter](const auto& f) { return f.get() == filter; });
  if (it == m_filters.end())
    return;
  std::unique_ptr<GridFilter> removed = std::move(*it);
  m_filters.erase(it);
  emit FilterRemoved();
  if (removed->GetType() == GridFilter::GridFilterTypeROI)
    emit ROIFilterChanged();
  removed.reset();
  OnFilterModified();
}

QList<GridFilter*> GridGroup::GetFilters() const
{
  QList<GridFilter*> list;
  for (const auto& f : m_filters)
    list.append(f.get());
  return list;
}

void GridGroup::GetLengthThreshold(double* th) const
{
  for (const auto& f : m_filters)
    if (f->GetType() == GridFilter::GridFilterTypeLength)
    {
      th[0] = f->GetLowThreshold();
      th[1] = f->GetHighThreshold();
      return;
    }
}

void GridGroup::SetLengthThreshold(double low, double high, bool inMillimetres)
{
  for (const auto& f : m_filters)
    if (f->GetType() == GridFilter::GridFilterTypeLength)
    {
      f->SetThreshold(low, high);
      static_cast<GridFilterByLength*>(f.get())->m_bTestsMillimetres = inMillimetres;
      return;
    }
  auto* length = static_cast<GridFilterByLength*>(AddFilter(std::make_unique<GridFilterByLength>(low, high)));
  length->m_bTestsMillimetres = inMillimetres;
}

void GridGroup::RefreshAllFilters()
{
  Reset();
  std::vector<GridFilter*> enabled;
  for (const auto& f : m_filters)
    if (f->IsEnabled())
      enabled.push_back(f.get());
  for (long i = 0; i < m_nCount; ++i)
    for (GridFilter* f : enabled)
      if (f->Run(this, m_elements[i], i))
        break;
  m_bFiltersChanged = false;
  m_bActorsStale = true;
}

QList<GridFilterByROI*> GridGroup::GetROIFilters() const
{
  QList<GridFilterByROI*> list;
  for (const auto& f : m_filters)
    if (f->GetType() == GridFilter::GridFilterTypeROI)
      list.append(static_cast<GridFilterByROI*>(f.get()));
  return list;
}

GridFilter* GridGroup::GetROIFilter(ROI* roi) const
{
  for (GridFilterByROI* f : GetROIFilters())
    if (f->GetROI() == roi)
      return f;
  return nullptr;
}

void GridGroup::ToggleROIFilter(ROI* roi)
{
  if (GridFilter* f = GetROIFilter(roi))
    RemoveFilter(f);
  else
    AddFilter(std::make_unique<GridFilterByROI>(roi));
}

void GridGroup::OnFilterModified()
{
  m_bFiltersChanged = true;
  emit FilterChanged();
}

void GridGroup::ClearActors()
{
  m_actors.clear();
}

void GridGroup::AppendGridData(GridElement* element, vtkPoints* points, vtkCellArray* lines,
                               vtkUnsignedCharArray* colors)
{
  const float color[4] = {std::fabs(255 * element->fNormal[0]), std::fabs(255 * element->fNormal[1]),
                          std::fabs(255 * element->fNormal[2]), 255};
  for (int list : {1, 0, 3, 2})
    for (int32_t t : element->listTracks[list])
      append_track_data(m_tracks[t], points, lines, colors, color);
  const QColor light = QColor(int(color[0]), int(color[1]), int(color[2])).lighter(150);
  const float boundary[4] = {float(light.red()), float(light.green()), float(light.blue()), 255};
  append_track_data(m_tracks[element->nBoundaryTrack[0]], points, lines, colors, boundary);
  append_track_data(m_tracks[element->nBoundaryTrack[1]], points, lines, colors, boundary);
}

void GridGroup::WrapTracksActor(vtkPoints* points, vtkCellArray* lines, vtkUnsignedCharArray* colors, void*,
                                vtkActor* actor)
{
  vtkNew<vtkPolyData> poly;
  poly->SetPoints(points);
  poly->SetLines(lines);
  poly->GetPointData()->SetScalars(colors);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputData(poly);
  actor->SetMapper(mapper);
}

void GridGroup::BuildActors()
{
  ClearActors();
  auto work = std::make_unique<WorkingArrays>();
  auto close = [&]()
  {
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetVisibility(m_bVisible ? 1 : 0);
    WrapTracksActor(work->points, work->lines, work->colors, nullptr, actor);
    m_actors.push_back(actor);
    work = std::make_unique<WorkingArrays>();
  };
  vtkIdType n = 0;
  for (long i = 0; i < m_nCount; ++i)
  {
    if (m_mask[size_t(i)] <= 0)
      continue;
    AppendGridData(m_elements[i], work->points, work->lines, work->colors);
    n = work->points->GetNumberOfPoints();
    if (n > POINT_COUNT_LIMIT)
    {
      close();
      n = 0;
    }
  }
  if (n > 0)
    close();
  m_bActorsStale = false;
  emit PropChanged();
}

void GridGroup::StartUpdateActors(TrackView*, bool)
{
  BuildActors();
}
