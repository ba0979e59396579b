/*
 * Passes each element's ROI test the group's track array and the chosen mode, and emits Modified()
 * when either setting is replaced.
 */
#include "GridFilterByROI.h"

#include "GridElement.h"
#include "GridGroup.h"
#include "ROI.h"

GridFilterByROI::GridFilterByROI(ROI* roi) : GridFilter(0, 0), m_pROI(roi) {}

ROI* GridFilterByROI::GetROI() const
{
  return m_pROI.data();
}

bool GridFilterByROI::Test(GridGroup* group, GridElement* element, long)
{
  // QPointer turns null once the ROI is destroyed.
  if (!m_pROI)
    return true;
  return element->IsIntersectedWithROI(group->GetTracks(), m_pROI.data(), m_nTestMode);
}

void GridFilterByROI::SetROI(ROI* roi)
{
  m_pROI = roi;
  emit Modified();
}

void GridFilterByROI::SetTestMode(int mode)
{
  if (mode == m_nTestMode)
    return;
  m_nTestMode = mode;
  emit Modified();
}
