#pragma once

#include <QtGlobal>

#include <vector>

// An object made at the address of one deleted before. The allocator hands a freed block back for a later
// request of the same size, though not always to the first one: make() is called until an object lands at
// the address, and the misses are then handed to drop(). When none lands there within the tries (a
// sanitizer's allocator holds freed blocks back), the first one made is kept instead, so that a test goes
// on with an object elsewhere and checks the same outcome.
template <class Make, class Drop>
auto MakeAtAddress(quintptr address, Make make, Drop drop, int tries = 512) -> decltype(make())
{
  using Pointer = decltype(make());
  std::vector<Pointer> misses;
  Pointer found = nullptr;
  for (int i = 0; i < tries && !found; ++i)
  {
    Pointer p = make();
    if (!p)
      break;
    if (reinterpret_cast<quintptr>(p) == address)
      found = p;
    else
      misses.push_back(p);
  }
  if (!found && !misses.empty())
  {
    found = misses.front();
    misses.erase(misses.begin());
  }
  for (Pointer p : misses)
    drop(p);
  return found;
}
