/*
 * Runs elements through the filter chain into a byte mask and draws those still set as polyline
 * actors. A filter change only raises a flag and a signal; RefreshAllFilters then rewrites the
 * mask and marks the actors stale, and BuildActors reads the mask to replace them. Building before
 * refreshing would draw the previous selection. BuildActors goes over the elements twice, first to
 * measure and then to fill, so mask and tracks must stay the same in between.
 */
#include "GridGroup.h"

#include "GridElement.h"
#include "GridFilterByLength.h"
#include "GridFilterByROI.h"
#include "Track.h"

#include <QColor>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkFollower.h>
#include <vtkIdTypeArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>

int GridGroup::POINT_COUNT_LIMIT = 200000;

// A negative count is taken as 0, so the mask has exactly m_nCount bytes. No actor exists until
// BuildActors runs.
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
  // Taken before the move empties the argument; the address stays valid however the vector grows,
  // because the vector holds pointers.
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
  // Keeps the filter alive after it has left the chain, since its type is still read below and
  // slots of FilterRemoved may still hold its address.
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

// Reuses the first length filter, so repeated calls do not lengthen the chain; one is added only
// when there is none.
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
  // Needed first: Run skips a byte that is already 0, so an element hidden by the last pass could
  // never come back.
  Reset();
  std::vector<GridFilter*> enabled;
  for (const auto& f : m_filters)
    if (f->IsEnabled())
      enabled.push_back(f.get());
  // Stops at the first filter that hides the element, so cheap filters placed early spare the
  // later ones their tests.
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
  // A null roi matches the first filter whose ROI has been destroyed, as GetROI then returns null
  // too.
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
  // Only marks the group, so several changes in a row can be served by one RefreshAllFilters.
  m_bFiltersChanged = true;
  emit FilterChanged();
}

void GridGroup::ClearActors()
{
  // Drops the group's references only; an actor that a renderer still holds lives on until it is
  // removed there.
  m_actors.clear();
}

namespace
{
// The colours of an element's tracks: its normal as RGB, and that lighter for its two boundary tracks.
void ElementColors(const GridElement* element, float inner[4], float boundary[4])
{
  // The sign is dropped, so opposite normals share a colour: (0, -1, 0) gives (0, 255, 0).
  for (int k = 0; k < 3; ++k)
    inner[k] = std::fabs(255 * element->fNormal[k]);
  inner[3] = 255;
  // Lightening multiplies the HSV value by 1.5, so an element with a zero normal stays black on
  // its boundary tracks too.
  const QColor light = QColor(int(inner[0]), int(inner[1]), int(inner[2])).lighter(150);
  boundary[0] = float(light.red());
  boundary[1] = float(light.green());
  boundary[2] = float(light.blue());
  boundary[3] = 255;
}

// Every track of an element in drawing order (lists 1, 0, 3, 2, then the two boundary tracks), with
// whether it is a boundary track.
template <class F> void ForEachDrawnTrack(const GridElement* element, F f)
{
  for (int list : {1, 0, 3, 2})
    for (int32_t t : element->listTracks[list])
      f(t, false);
  f(element->nBoundaryTrack[0], true);
  f(element->nBoundaryTrack[1], true);
}
} // namespace

void GridGroup::AppendGridData(GridElement* element, vtkPoints* points, vtkCellArray* lines,
                               vtkUnsignedCharArray* colors)
{
  float inner[4], boundary[4];
  ElementColors(element, inner, boundary);
  ForEachDrawnTrack(element, [&](int32_t t, bool edge)
                    { append_track_data(m_tracks[t], points, lines, colors, edge ? boundary : inner); });
}

void GridGroup::WrapTracksActor(vtkPoints* points, vtkCellArray* lines, vtkUnsignedCharArray* colors, void*,
                                vtkActor* actor)
{
  vtkNew<vtkPolyData> poly;
  poly->SetPoints(points);
  poly->SetLines(lines);
  // With the mapper's default colour mode, unsigned char scalars are used as colours directly,
  // without a lookup table.
  poly->GetPointData()->SetScalars(colors);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputData(poly);
  actor->SetMapper(mapper);
}

void GridGroup::BuildActors()
{
  ClearActors();
  // The sizes of every actor first, then each actor's arrays are filled once at their final size:
  // grown point by point they would be copied again at every doubling.
  struct Chunk
  {
    // Element range [first, end). It may contain hidden elements, which the counts below leave
    // out.
    long first = 0, end = 0;
    vtkIdType points = 0, lines = 0;
  };
  std::vector<Chunk> chunks;
  Chunk chunk;
  for (long i = 0; i < m_nCount; ++i)
  {
    if (m_mask[size_t(i)] <= 0)
      continue;
    // A chunk without points begins at this element, which keeps hidden elements before it out of
    // the range.
    if (chunk.points == 0)
      chunk.first = i;
    ForEachDrawnTrack(m_elements[i],
                      [&](int32_t t, bool)
                      {
                        chunk.points += m_tracks[t].nNumberOfPoints;
                        ++chunk.lines;
                      });
    chunk.end = i + 1;
    // An element is never split: the actor closes after the element that takes it over the limit.
    if (chunk.points > POINT_COUNT_LIMIT)
    {
      // With the limit at 200000, a chunk of 199000 points that takes an element of 3000 closes at
      // 202000; one that reaches exactly 200000 stays open.
      chunks.push_back(chunk);
      chunk = Chunk();
    }
  }
  // The remainder below the limit; when every element is hidden there is no chunk and no actor.
  if (chunk.points > 0)
    chunks.push_back(chunk);

  for (const Chunk& c : chunks)
  {
    vtkNew<vtkPoints> points;
    points->SetDataTypeToFloat();
    points->SetNumberOfPoints(c.points);
    auto* p = static_cast<float*>(points->GetVoidPointer(0));
    vtkNew<vtkUnsignedCharArray> colors;
    colors->SetNumberOfComponents(4);
    colors->SetNumberOfTuples(c.points);
    unsigned char* rgba = colors->GetPointer(0);
    vtkNew<vtkIdTypeArray> offsets, connectivity;
    // One offset per line plus a closing one: tracks of 3 and 2 points give offsets 0, 3, 5 and
    // connectivity 0 to 4.
    offsets->SetNumberOfTuples(c.lines + 1);
    connectivity->SetNumberOfTuples(c.points);
    vtkIdType* off = offsets->GetPointer(0);
    vtkIdType* conn = connectivity->GetPointer(0);
    vtkIdType n = 0;
    *off++ = 0;
    for (long i = c.first; i < c.end; ++i)
    {
      // Must match the test of the measuring pass, or the writes below would run past arrays sized
      // from its counts.
      if (m_mask[size_t(i)] <= 0)
        continue;
      float inner[4], boundary[4];
      ElementColors(m_elements[i], inner, boundary);
      unsigned char colour[2][4];
      for (int k = 0; k < 4; ++k)
      {
        colour[0][k] = static_cast<unsigned char>(inner[k]);
        colour[1][k] = static_cast<unsigned char>(boundary[k]);
      }
      ForEachDrawnTrack(m_elements[i],
                        [&](int32_t t, bool edge)
                        {
                          const Track& track = m_tracks[t];
                          const int count = track.nNumberOfPoints;
                          // n counts the points already written for this actor, so the coordinates
                          // of this track start at float 3 * n.
                          std::copy(track.fPoints, track.fPoints + 3 * count, p + 3 * n);
                          for (int k = 0; k < count; ++k)
                          {
                            std::copy(colour[edge], colour[edge] + 4, rgba + 4 * (n + k));
                            *conn++ = n + k;
                          }
                          // Advanced before the offset is stored, so that offset is both the end
                          // of this line and the start of the next.
                          n += count;
                          *off++ = n;
                        });
    }
    vtkNew<vtkCellArray> lines;
    lines->SetData(offsets, connectivity);
    auto actor = vtkSmartPointer<vtkActor>::New();
    // Show reaches only the actors that exist when it is called, so new ones take over the current
    // state here.
    actor->SetVisibility(m_bVisible ? 1 : 0);
    WrapTracksActor(points, lines, colors, nullptr, actor);
    m_actors.push_back(actor);
  }
  // Cleared before the signal, so a slot that asks AreActorsStale sees the finished state.
  m_bActorsStale = false;
  emit PropChanged();
}

void GridGroup::StartUpdateActors(TrackView*, bool)
{
  BuildActors();
}
