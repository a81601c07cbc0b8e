#pragma once

// The objects that natives made and scripts hold as bare addresses (type-7
// values): text buffers and render-target sets. A script can keep such a
// value after the object is destroyed, or make one from any number, so the
// natives act only on addresses their own set still holds.

#include <array>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct LiveObjectList {
  static constexpr u32 kCapacity = 256;

  be<u32> count;
  std::array<be<u32>, kCapacity> objects;

  bool Contains(u32 object) const;
  // False when the list is full; the object is not kept then.
  bool Add(u32 object);
  // False when the object was not in the list.
  bool Remove(u32 object);
};
static_assert(std::is_trivially_copyable_v<LiveObjectList>);

// The text buffers NativeCreateTextBuffer made and no script destroyed yet.
LiveObjectList& LiveTextBuffers();
// The render-target sets NativeCreateRenderTargetSet made and no script
// destroyed yet.
LiveObjectList& LiveRenderTargetSets();

// The avatar models NativeCreateAvatarModel made and no script released yet.
LiveObjectList& LiveAvatarModels();

// The cameras NativeCreateCamera made and no script deleted yet.
LiveObjectList& LiveCameras();

// A type-7 value {object, 7} as the result, with the reference its
// descriptor takes while it is handed over.
struct NativeCallRecord;
void SetResultObjectAddress(NativeCallRecord* record, u32 object);
