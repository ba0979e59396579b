#pragma once

// How a track must meet a region (a slab of slices, an ROI): the integers are stored in scene files,
// sent to peers and shown by the property panels.
enum TrackTestMode
{
  TrackTestModeAnyPart = 0,
  TrackTestModeEitherEnd = 1,
  TrackTestModeBothEnds = 2,
  TrackTestModeNoPart = 3
};
