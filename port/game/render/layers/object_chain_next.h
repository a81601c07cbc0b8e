#pragma once

// The next word (+40) of a model or render instance in an object chain, for
// the walks that follow long chains every frame. Their time goes into
// following these links one after the other: the heaps place every model
// and instance below the high range, where a predicted branch keeps the
// range test off that chain of loads.

#include "kit/core/guest_memory.h"
#include "port/game/render/instance/render_instance.h"

namespace ObjectChain {

[[gnu::always_inline]] inline u32 NextOf(u32 element) {
  return tol::memory::LoadLikelyLow<u32>(element + kRenderInstanceNextOffset);
}

// NextOf for an element found at least 64 bytes below the high range: the
// link's load takes the element's place with the offset in its address.
[[gnu::always_inline]] inline u32 NextOfLow(u32 element) {
  return tol::memory::LoadInLowRecord<u32>(element, kRenderInstanceNextOffset);
}

}  // namespace ObjectChain
