/*
 * Grows the staged record array, hands it over, and frees whatever was not handed over.
 * ReleaseTracks nulls the pointer and both counts, so the destructor, running FreeTracks
 * afterwards, finds nothing left to free twice.
 */
#include "StagedTrackData.h"

#include "GridElement.h"

#include <cstdint>
#include <cstdlib>

StagedTrackData::~StagedTrackData()
{
  FreeTracks();
  for (float** holder : earlierScalarHolders)
  {
    if (!holder)
      continue;
    for (int i = 0; i < fileScalarCount; ++i)
      std::free(holder[i]);
    std::free(holder);
  }
  for (float* p : earlierProperties)
    std::free(p);
}

bool StagedTrackData::ReserveTracks(int64_t capacity)
{
  if (capacity <= trackCapacity)
    return true;
  if (uint64_t(capacity) > uint64_t(SIZE_MAX / sizeof(Track)))
    return false;
  Track* grown =
      static_cast<Track*>(std::realloc(static_cast<void*>(tracks), sizeof(Track) * size_t(capacity)));
  if (!grown)
    return false;
  tracks = grown;
  trackCapacity = capacity;
  return true;
}

Track* StagedTrackData::ReleaseTracks()
{
  Track* released = tracks;
  tracks = nullptr;
  trackCount = 0;
  trackCapacity = 0;
  return released;
}

void StagedTrackData::FreeTracks()
{
  // Slots from trackCount up to trackCapacity are raw memory from realloc, so Delete must not
  // reach them.
  for (int64_t i = 0; i < trackCount; ++i)
    tracks[i].Delete();
  std::free(tracks);
  ReleaseTracks();
}
