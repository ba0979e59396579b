#pragma once

// Hands a new filter to a group and keeps a pointer to it for the checks that follow (null when the
// group refused it, which destroys it).

#include "TrackFilter.h"
#include "TrackGroupData.h"

#include <memory>
#include <utility>

template <class Filter> Filter* HandOver(TrackGroupData& group, std::unique_ptr<Filter> filter)
{
  Filter* held = filter.get();
  return group.AddFilter(std::move(filter)) ? held : nullptr;
}
