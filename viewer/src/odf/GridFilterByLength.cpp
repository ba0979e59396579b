/*
 * Checks the length that GridElement::Update stored, in the unit the flag selects, against the
 * base class's inclusive thresholds.
 */
#include "GridFilterByLength.h"

#include "GridElement.h"

GridFilterByLength::GridFilterByLength(double low, double high) : GridFilter(low, high) {}

bool GridFilterByLength::Test(GridGroup*, GridElement* element, long)
{
  const double value = m_bTestsMillimetres ? element->fLength : element->fLengthInVoxel;
  return value >= m_dLowThreshold && value <= m_dHighThreshold;
}
