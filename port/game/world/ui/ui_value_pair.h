#pragma once

// The two-word {value, link} records the widget classes keep, and the
// small operations the texture widget's module holds for them.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct UiValuePair {
  be<u32> value;  // +0
  be<u32> link;   // +4

  static void Clear(u32 pair);
  // The word at `cursor` and the cursor just past it.
  static void ReadFromCursor(u32 pair, u32 cursor);
  // Clears both words when the link is set.
  static void ClearIfLinked(u32 pair);
  static void ClearLink(u32 pair);
};
static_assert(sizeof(UiValuePair) == 8);
static_assert(std::is_trivially_copyable_v<UiValuePair>);
