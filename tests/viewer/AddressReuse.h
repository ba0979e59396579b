#pragma once

#include <QtGlobal>

#include <vector>

// An object made at the address of one deleted before, for tests that show a stale pointer is not taken
// for a later object. The allocator hands a freed block back for a later request of the same size, though
// not always to the first one: make() is called until an object lands at the address, and the misses are
// then handed to drop(). Null when none lands there within the tries (a sanitizer's allocator holds freed
// blocks back): an object elsewhere cannot show the fault, so the test skips with kAddressNotReused.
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
  for (Pointer p : misses)
    drop(p);
  return found;
}

inline constexpr char kAddressNotReused[] =
    "the allocator gave no new object the freed address (a sanitizer's allocator holds freed blocks back), "
    "so a stale pointer cannot meet a later object here";
