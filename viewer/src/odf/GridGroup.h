#pragma once

#include "SceneObjectData.h"

#include <QList>

#include <vtkSmartPointer.h>

#include <memory>
#include <vector>

class GridElement;
class GridFilter;
class GridFilterByROI;
class ROI;
class TrackView;
class vtkActor;
class vtkCellArray;
class vtkPoints;
class vtkUnsignedCharArray;
struct Track;

// A scene object that draws a set of grid elements as coloured polylines (tinted by each element's
// normal) behind an ordered chain of owned grid filters. It points into the document's track array and
// element list and must not outlive them. GUI thread only.
class GridGroup : public SceneObjectData
{
  Q_OBJECT

public:
  // Points above which the current actor is closed and the next one begun (an element is never split).
  static int POINT_COUNT_LIMIT;

  GridGroup(Track* tracks, GridElement** elements, long count, const int* dim, const float* voxelSize);
  ~GridGroup() override;

  // Every mask byte 1.
  void Reset();
  void Show(bool show);
  // Takes the filter, appends it and marks the group for re-filtering; returns it.
  GridFilter* AddFilter(std::unique_ptr<GridFilter> filter);
  // Removes and deletes the filter; nothing when it is not the group's.
  void RemoveFilter(GridFilter* filter);
  // Low and high of the first length filter; th untouched when there is none.
  void GetLengthThreshold(double* th) const;
  void SetLengthThreshold(double low, double high, bool inMillimetres);
  void RefreshAllFilters();
  QList<GridFilterByROI*> GetROIFilters() const;
  GridFilter* GetROIFilter(ROI* roi) const;
  bool HasROI(ROI* roi) const { return GetROIFilter(roi) != nullptr; }
  void ToggleROIFilter(ROI* roi);
  void ClearActors();
  void AppendGridData(GridElement* element, vtkPoints* points, vtkCellArray* lines,
                      vtkUnsignedCharArray* colors);
  void WrapTracksActor(vtkPoints* points, vtkCellArray* lines, vtkUnsignedCharArray* colors, void* colorMap,
                       vtkActor* actor);
  // Builds the actors at once on the calling thread.
  void StartUpdateActors(TrackView* view, bool force);

  // The document's track array moved (the elements' indexes stay valid).
  void SetTracks(Track* tracks) { m_tracks = tracks; }
  Track* GetTracks() const { return m_tracks; }
  GridElement** GetElements() const { return m_elements; }
  long GetNumberOfElements() const { return m_nCount; }
  // One byte per element: 1 shown, 0 hidden by a filter.
  signed char* GetMask() { return m_mask.data(); }
  const signed char* GetMask() const { return m_mask.data(); }
  QList<GridFilter*> GetFilters() const;
  const std::vector<vtkSmartPointer<vtkActor>>& GetActors() const { return m_actors; }
  bool IsVisible() const { return m_bVisible; }
  bool AreFiltersChanged() const { return m_bFiltersChanged; }
  bool AreActorsStale() const { return m_bActorsStale; }

public slots:
  void BuildActors();
  void OnFilterModified();

signals:
  void FilterChanged();
  void FilterAdded();
  void FilterRemoved();
  void ROIFilterChanged();

private:
  Track* m_tracks;
  GridElement** m_elements;
  long m_nCount;
  std::vector<signed char> m_mask;
  std::vector<vtkSmartPointer<vtkActor>> m_actors;
  bool m_bVisible = true;
  bool m_bActorsStale = false;
  bool m_bFiltersChanged = false;
  std::vector<std::unique_ptr<GridFilter>> m_filters;
};
