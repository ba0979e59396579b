/*
 * Holds what concrete grid filters share: two thresholds, an enabled flag and an identifier drawn
 * from a process-wide list, which the destructor gives back. Run applies the subclass's Test to
 * one entry of the group's mask, and Modified() announces changed settings.
 */
#include "GridFilter.h"

#include "GridGroup.h"

#include <QRandomGenerator>

#include <cmath>

QList<int> GridFilter::m_nExistingIDs;

GridFilter::GridFilter(double low, double high) : QObject(nullptr)
{
  m_dLowThreshold = low;
  m_dHighThreshold = high;
  m_bEnabled = true;
  AssignID();
}

GridFilter::GridFilter(const GridFilter* other)
    : QObject(nullptr), m_dLowThreshold(other->m_dLowThreshold), m_dHighThreshold(other->m_dHighThreshold),
      m_bEnabled(other->m_bEnabled)
{
  AssignID();
}

GridFilter::~GridFilter()
{
  m_nExistingIDs.removeOne(m_nID);
}

void GridFilter::AssignID()
{
  // Masking with 0x7fffffff keeps the identifier non-negative, and drawing again on a clash keeps
  // it unique among live filters.
  int id;
  do
    id = int(QRandomGenerator::global()->generate() & 0x7fffffff);
  while (m_nExistingIDs.contains(id));
  m_nExistingIDs.append(id);
  m_nID = id;
}

void GridFilter::SetEnabled(bool enabled)
{
  if (enabled == m_bEnabled)
    return;
  m_bEnabled = enabled;
  emit Modified();
}

void GridFilter::SetThreshold(double low, double high)
{
  // Both values are stored in either case; a move below 1e-6 only withholds the signal.
  const bool changed = std::fabs(low - m_dLowThreshold) >= 1e-6 || std::fabs(high - m_dHighThreshold) >= 1e-6;
  m_dLowThreshold = low;
  m_dHighThreshold = high;
  if (changed)
    emit Modified();
}

void GridFilter::SetThreshold(const double* th)
{
  SetThreshold(th[0], th[1]);
}

bool GridFilter::Run(GridGroup* group, GridElement* element, long index)
{
  signed char* mask = group->GetMask();
  if (mask[index] == 0)
    return false;
  if (Test(group, element, index))
    return false;
  if (mask[index] > 0)
    mask[index] = 0;
  return true;
}
