#pragma once

// Helpers of the track group display tests: an owned array of track records made from point lists,
// a fake view with its own colour look-up, and accessors of what a built actor hands to VTK.

#include "BaseView.h"
#include "LookUpTable.h"
#include "Track.h"
#include "TrackGroup.h"

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// Track records as the document holds them (malloc'd buffers, measured on the grid).
class TrackSet
{
public:
  TrackSet(int dx = 20, int dy = 20, int dz = 20, float vx = 1, float vy = 1, float vz = 1)
  {
    dim[0] = dx;
    dim[1] = dy;
    dim[2] = dz;
    voxel[0] = vx;
    voxel[1] = vy;
    voxel[2] = vz;
  }
  ~TrackSet()
  {
    for (Track& t : tracks)
      t.Delete();
  }
  TrackSet(const TrackSet&) = delete;
  TrackSet& operator=(const TrackSet&) = delete;

  // points: x, y, z per point; scalars: one array of n values per per-point scalar.
  void Add(const std::vector<float>& points, const std::vector<std::vector<float>>& scalars = {},
           bool measure = true)
  {
    Track t;
    t.Reset();
    const int n = int(points.size() / 3);
    t.nNumberOfPoints = n;
    t.fPoints = static_cast<float*>(std::malloc(sizeof(float) * points.size()));
    std::copy(points.begin(), points.end(), t.fPoints);
    t.nNumberOfScalars = int(scalars.size());
    if (!scalars.empty())
    {
      t.fScalars = static_cast<float**>(std::malloc(sizeof(float*) * scalars.size()));
      for (size_t s = 0; s < scalars.size(); ++s)
      {
        t.fScalars[s] = static_cast<float*>(std::malloc(sizeof(float) * size_t(n)));
        std::copy(scalars[s].begin(), scalars[s].end(), t.fScalars[s]);
      }
    }
    if (measure)
    {
      const short d[3] = {short(dim[0]), short(dim[1]), short(dim[2])};
      t.Update(d, voxel, false);
    }
    tracks.push_back(t);
  }

  // A straight track of n points from `from`, one step apart.
  void AddLine(const float* from, const float* step, int n,
               const std::vector<std::vector<float>>& scalars = {}, bool measure = true)
  {
    std::vector<float> points;
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < 3; ++k)
        points.push_back(from[k] + j * step[k]);
    Add(points, scalars, measure);
  }

  // A group over every track; the set must not grow afterwards.
  std::unique_ptr<TrackGroup> MakeGroup(int breakerIndex = -1)
  {
    return std::make_unique<TrackGroup>(tracks.data(), long(tracks.size()), dim, voxel, breakerIndex, 0);
  }

  std::vector<Track> tracks;
  int dim[3];
  float voxel[3];
};

// The view side of a group: a colour look-up and a count of UpdateView calls.
class FakeView : public BaseView
{
public:
  void UpdateView() override { ++updates; }
  LookUpTable* GetLookUpTable() override { return &lut; }

  LookUpTable lut;
  std::atomic<int> updates{0};
};

inline vtkPolyData* ActorInput(vtkActor* actor)
{
  vtkPolyDataMapper* mapper = vtkPolyDataMapper::SafeDownCast(actor->GetMapper());
  return mapper ? mapper->GetInput() : nullptr;
}

inline std::vector<int> PointCounts(const TrackGroup& group)
{
  std::vector<int> counts;
  for (vtkActor* a : group.m_listActors)
    counts.push_back(int(ActorInput(a)->GetNumberOfPoints()));
  return counts;
}

// The line cells of one actor's input as point id lists.
inline std::vector<std::vector<vtkIdType>> LineCells(vtkActor* actor)
{
  std::vector<std::vector<vtkIdType>> cells;
  vtkCellArray* lines = ActorInput(actor)->GetLines();
  vtkNew<vtkIdList> ids;
  lines->InitTraversal();
  while (lines->GetNextCell(ids))
  {
    std::vector<vtkIdType> cell;
    for (vtkIdType i = 0; i < ids->GetNumberOfIds(); ++i)
      cell.push_back(ids->GetId(i));
    cells.push_back(cell);
  }
  return cells;
}

inline std::vector<float> PointValues(vtkActor* actor)
{
  std::vector<float> values;
  vtkDataArray* data = ActorInput(actor)->GetPointData()->GetScalars();
  for (vtkIdType i = 0; data && i < data->GetNumberOfTuples(); ++i)
    values.push_back(float(data->GetComponent(i, 0)));
  return values;
}

// Runs the event loop until cond holds or the time is up.
inline bool WaitFor(const std::function<bool()>& cond, int milliseconds = 20000)
{
  QElapsedTimer timer;
  timer.start();
  while (!cond())
  {
    if (timer.elapsed() > milliseconds)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}
