#pragma once

#include "GridFilter.h"

// Passes an element whose summed track length (millimetres or voxels) lies in [low, high].
class GridFilterByLength : public GridFilter
{
  Q_OBJECT

public:
  GridFilterByLength(double low, double high);

  int GetType() const override { return GridFilterTypeLength; }
  bool Test(GridGroup* group, GridElement* element, long index) override;

  // Written by the owning group (GridGroup::SetLengthThreshold); no signal.
  bool m_bTestsMillimetres = false;
};
