#pragma once

#include "GridFilter.h"

#include <QPointer>

class ROI;

// Passes elements by a region of interest (not owned): mode 0 ("Any Part") when some track of the
// element meets it, 1 ("Seed Point") when the element's centre voxel lies in it, 2 ("No Part") when
// no track meets it. Once the ROI is gone the filter passes every element.
class GridFilterByROI : public GridFilter
{
  Q_OBJECT

public:
  explicit GridFilterByROI(ROI* roi);

  int GetType() const override { return GridFilterTypeROI; }
  bool Test(GridGroup* group, GridElement* element, long index) override;

  ROI* GetROI() const;
  int GetTestMode() const { return m_nTestMode; }
  // Emits Modified() also for the same ROI: the view uses it to re-filter after the ROI changed.
  void SetROI(ROI* roi);
  void SetTestMode(int mode);

private:
  QPointer<ROI> m_pROI;
  int m_nTestMode = TestModeAnyPart;
};
