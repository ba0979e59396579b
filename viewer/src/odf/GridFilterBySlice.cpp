/*
 * Compares an element's voxel box or centre voxel along one axis with a slab of slices. The
 * setters here emit Modified() only when the value differs, so repeated calls cost no
 * re-filtering.
 */
#include "GridFilterBySlice.h"

#include "GridElement.h"

GridFilterBySlice::GridFilterBySlice(int plane, int slice, int thickness)
    : GridFilter(0, 0), m_nPlane(plane), m_nSlice(slice), m_nThickness(thickness)
{
}

bool GridFilterBySlice::Test(GridGroup*, GridElement* element, long)
{
  // The plane indexes three-component fields: anything else passes rather than reading past them.
  if (m_nPlane < 0 || m_nPlane > 2)
    return true;
  const int p = m_nPlane;
  // The slab is half-open: slice 10 with thickness 2 covers 10 and 11. A box from 11 to 14
  // therefore overlaps it, while one from 12 to 14 misses it.
  const int first = m_nSlice, end = m_nSlice + m_nThickness;
  switch (m_nTestMode)
  {
  case TestModeAnyPart:
    return element->nVoxelBounds[0][p] < end && element->nVoxelBounds[1][p] >= first;
  case TestModeSeedPoint:
    return element->nCenterVoxel[p] >= first && element->nCenterVoxel[p] < end;
  default:
    return element->nVoxelBounds[0][p] >= end || element->nVoxelBounds[1][p] < first;
  }
}

void GridFilterBySlice::SetPlane(int plane)
{
  if (plane == m_nPlane)
    return;
  m_nPlane = plane;
  emit Modified();
}

void GridFilterBySlice::SetSlice(int slice)
{
  if (slice == m_nSlice)
    return;
  m_nSlice = slice;
  emit Modified();
}

void GridFilterBySlice::SetThickness(int thickness)
{
  if (thickness == m_nThickness)
    return;
  m_nThickness = thickness;
  emit Modified();
}

void GridFilterBySlice::SetTestMode(int mode)
{
  if (mode == m_nTestMode)
    return;
  m_nTestMode = mode;
  emit Modified();
}
