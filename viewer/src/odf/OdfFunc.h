#pragma once

// Lookups over the fixed table of 181 ODF sampling directions (rows with x >= 0, sorted by x, y, z).
// The rows, the sphere mesh and the neighbour pairs come from DirectionTable, the same generator that
// writes the reconstruction tables and the viewer's embedded resources.
class OdfFunc
{
public:
  enum
  {
    NumberOfDirections = 181
  };

  OdfFunc() {}

  // The table row for an axis: v is folded to x >= 0; among the rows whose components each lie
  // within 0.15 of v's, the one with the smallest dot product with v (lowest row on a tie); 0 when
  // no row is that close.
  static int FindIndex(double* v);
  static int FindIndex(float* v);

  // Local maxima of a function sampled on the 181 rows: a row is a peak unless a neighbour holds a
  // larger value (the second of a pair loses a tie). isMax (181 flags) and maxIndexes (the count
  // strongest peaks, falling value, lower row first on a tie, 0 once the peaks are used up) may be null.
  static void FindMaximums(double* odf, short* isMax, short* maxIndexes, int count);

  // The three components of a row; index must lie in 0 to 180.
  static void GetVector(int index, double* out);
  static void GetVector(int index, float* out);
};
