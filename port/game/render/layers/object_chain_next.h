#pragma once

// The next word (+40) of a model or render instance in an object chain, for
// the walks that follow long chains every frame. Their time goes into
// following these links one after the other; below the high range, where
// the heaps place every model and instance, a predicted branch keeps the
// range test off that chain of loads. The word read is the one
// Load<u32>(element + 40) reads, in either range.

#include <cstring>

#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"
#include "port/game/render/instance/render_instance.h"

namespace ObjectChain {

[[gnu::always_inline]] inline u32 NextOf(u32 element) {
  const u32 at = element + kRenderInstanceNextOffset;
  u32 raw;
  if (at < tol::layout::kHighRangeStart) [[likely]] {
    std::memcpy(&raw, tol::memory::Base() + at, sizeof(raw));
  } else {
    std::memcpy(&raw, tol::memory::TranslateRaw(at), sizeof(raw));
  }
  return __builtin_bswap32(raw);
}

}  // namespace ObjectChain
