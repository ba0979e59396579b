/*
 * Answers lookups over the fixed direction table by plain scans. FindIndex compares a folded
 * vector with the rows, FindMaximums compares neighbouring samples pair by pair and then picks the
 * strongest survivors, and GetVector copies a row. The only shared state is the pair of table
 * references, fetched on first use.
 */
#include "OdfFunc.h"

#include "DirectionTable.h"

#include <algorithm>

namespace
{

// The generator builds the tables once; these references spare the lookups its accessor calls.
const std::array<double, 3>* Rows()
{
  static const std::array<double, 3>* rows = DirectionTable::Vectors().data();
  return rows;
}

const std::vector<std::array<short, 2>>& Pairs()
{
  static const std::vector<std::array<short, 2>>& pairs = DirectionTable::NeighborPairs();
  return pairs;
}

} // namespace

int OdfFunc::FindIndex(double* v)
{
  double a = v[0], b = v[1], c = v[2];
  // An axis has no sign: (-1, 0, 0) is looked up as (1, 0, 0).
  if (a < 0) // a NaN x stays as it is and then matches no row
  {
    a = -a;
    b = -b;
    c = -c;
  }
  const std::array<double, 3>* rows = Rows();
  // Higher than any dot product within the box, so the first row that passes the box test is
  // taken.
  double best = 1000;
  int index = 0;
  for (int i = 0; i < NumberOfDirections; i++)
  {
    const double* r = rows[i].data();
    double dx = a - r[0], dy = b - r[1], dz = c - r[2];
    if (dx > -0.15 && dx < 0.15 && dy > -0.15 && dy < 0.15 && dz > -0.15 && dz < 0.15)
    {
      double d = r[0] * a + r[1] * b + r[2] * c;
      if (best > d)
      {
        best = d;
        index = i;
      }
    }
  }
  return index;
}

int OdfFunc::FindIndex(float* v)
{
  double d[3] = {v[0], v[1], v[2]};
  return FindIndex(d);
}

void OdfFunc::FindMaximums(double* odf, short* isMax, short* maxIndexes, int count)
{
  short flags[NumberOfDirections];
  std::fill(flags, flags + NumberOfDirections, short(1));
  // Each pair clears exactly one flag: for the pair (3, 7) with equal values, row 7 loses.
  for (const auto& pair : Pairs())
  {
    if (odf[pair[1]] > odf[pair[0]])
      flags[pair[0]] = 0;
    else
      flags[pair[1]] = 0;
  }
  if (isMax)
    std::copy(flags, flags + NumberOfDirections, isMax);
  if (!maxIndexes)
    return;

  double values[NumberOfDirections];
  double minimum = odf[0];
  for (int i = 0; i < NumberOfDirections; i++)
  {
    values[i] = odf[i];
    if (odf[i] < minimum)
      minimum = odf[i];
  }
  // Rows that are not peaks sink to the minimum, as does a peak once it is picked. When nothing
  // stands above the minimum the scan stays at row 0.
  for (int i = 0; i < NumberOfDirections; i++)
    if (!flags[i])
      values[i] = minimum;
  for (int n = 0; n < count; n++)
  {
    int best = 0;
    for (int i = 1; i < NumberOfDirections; i++)
      if (values[i] > values[best])
        best = i;
    maxIndexes[n] = short(best);
    values[best] = minimum;
  }
}

void OdfFunc::GetVector(int index, double* out)
{
  const double* r = Rows()[index].data();
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

void OdfFunc::GetVector(int index, float* out)
{
  const double* r = Rows()[index].data();
  out[0] = float(r[0]);
  out[1] = float(r[1]);
  out[2] = float(r[2]);
}
