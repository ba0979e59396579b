#pragma once

#include "GridFilter.h"

// Passes elements by a slab of voxel slices along one axis: mode 0 ("Any Part") when the element's
// voxel box overlaps the slab, 1 ("Seed Point") when its centre voxel lies in it, any other mode ("No
// Part") when the box misses it.
class GridFilterBySlice : public GridFilter
{
  Q_OBJECT

public:
  GridFilterBySlice(int plane, int slice, int thickness);

  int GetType() const override { return GridFilterTypeSlice; }
  bool Test(GridGroup* group, GridElement* element, long index) override;

  int GetPlane() const { return m_nPlane; }
  int GetSlice() const { return m_nSlice; }
  int GetThickness() const { return m_nThickness; }
  int GetTestMode() const { return m_nTestMode; }
  int GetFrameVisibility() const { return m_nFrameVisibility; }

  void SetPlane(int plane);
  void SetSlice(int slice);
  void SetThickness(int thickness);
  void SetTestMode(int mode);
  // Shown at the view's next prop rebuild; no signal.
  void SetFrameVisibility(int visibility) { m_nFrameVisibility = visibility; }

private:
  int m_nPlane;
  int m_nSlice;
  int m_nThickness;
  int m_nTestMode = TestModeAnyPart;
  int m_nFrameVisibility = 1;
};
