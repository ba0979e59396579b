#pragma once

#include <cstdint>
#include <vector>

// The stored part of a grid element, and one record of a grid file: a centre and the track indexes of
// a small bundle of tracks that meet there. Track indexes point into a track array (the document's).
class GridDataElement
{
public:
  float fCenter[3] = {0, 0, 0}; // millimetres, LPS
  int32_t nBoundaryTrack[2] = {0, 0};
  std::vector<int32_t> listTracks[4];

  // Every track index of the element: the two boundary tracks, then lists 1 to 4 in order.
  template <typename F> void ForEachTrack(F&& f) const
  {
    f(nBoundaryTrack[0]);
    f(nBoundaryTrack[1]);
    for (const auto& list : listTracks)
      for (int32_t t : list)
        f(t);
  }
};
