#pragma once

// Calls through guest code addresses that the game reads from data: hooks
// and class-table slots. A target nothing is registered for is logged and
// skipped, never called.

#include "kit/core/guest_layout.h"
#include "port/generated/default/orvendrake_pch.h"

// True when the object's first word is a class table of the game image or
// one the port built in its globals block, and that table's first slot
// leads to a registered function: the least an object handed in from
// outside (a script's argument) must show before game code calls it.
inline bool HasKnownClassTable(u32 object) {
  if (object == 0) {
    return false;
  }
  const u32 table = Load<u32>(object);
  const tol::runtime::ImageRanges& image = tol::runtime::CurrentImage();
  const bool in_image = table - image.image_base < image.image_size;
  const bool in_globals = table >= tol::layout::kGlobalsStart && table < tol::layout::kGlobalsEnd;
  if (table == 0 || !(in_image || in_globals)) {
    return false;
  }
  const u32 first = Load<u32>(table);
  return first != 0 && tol::runtime::LookupFunction(first) != nullptr;
}

// True when the call was made.
template <typename... Args>
bool CallGuestCodeIfKnown(u32 target, Args... args) {
  if (target == 0 || tol::runtime::LookupFunction(target) == nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Nothing is registered at guest code {:08X}; the call is skipped", target);
    return false;
  }
  GuestCall<void>(target, args...);
  return true;
}

// Slot `slot_offset` (bytes) of the class table of the object at `object`,
// with the object as the first argument.
template <typename... Args>
bool CallClassSlotIfKnown(u32 object, u32 slot_offset, Args... args) {
  u32 table = Load<u32>(object);
  if (table == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Object {:08X} has no class table; slot +{} is skipped", object, slot_offset);
    return false;
  }
  return CallGuestCodeIfKnown(Load<u32>(table + slot_offset), object, args...);
}
