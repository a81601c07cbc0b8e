#pragma once

// The list of cameras scripts may use, kept in ascending identifier order:
// {first, last, count}, each camera linked towards the end at +16 and
// towards the start at +20, its key (the identifier) at +192.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct SortedCameraList {
  static constexpr u32 kAddress = 0x83081720;
  static constexpr u32 kNextOffset = 16;
  static constexpr u32 kPreviousOffset = 20;
  static constexpr u32 kKeyOffset = 192;

  be<u32> first;  // +0
  be<u32> last;   // +4
  be<u32> count;  // +8

  static SortedCameraList& Get() { return *Translate<SortedCameraList>(kAddress); }
};
static_assert(sizeof(SortedCameraList) == 12);
static_assert(std::is_trivially_copyable_v<SortedCameraList>);

// guest 0x8212E9A0
// Moves an entry already linked into the camera list towards the start
// while its key is smaller than its neighbour's, or towards the end while
// it is greater (keys compared unsigned). At most one step per listed
// entry, so a list whose count is wrong cannot keep it moving.
void SortedListInsertByKey(u32 entry);
