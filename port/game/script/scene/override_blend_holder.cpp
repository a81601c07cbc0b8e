#include "port/game/script/scene/override_blend_holder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "port/game/core/maths/float_array_kernels.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/world/blend/arena_block.h"
#include "port/game/world/blend/array_batch.h"

namespace {

constexpr u32 kEvaluateBlockSlot = 4;
constexpr u32 kEvaluateElementSlot = 12;
constexpr u32 kContextWord = 36;
// Elements evaluated per scratch frame: the game reserved room for all of
// them on its stack at once, which a large count would run past the stack's
// end. The elements are independent, so chunks give the same result.
constexpr u32 kScratchChunk = 64;

using Lanes = std::array<f32, 4>;

Lanes LoadLanes(const be<f32> (&v)[4]) { return {v[0], v[1], v[2], v[3]}; }
void StoreLanes(be<f32> (&v)[4], const Lanes& l) {
  for (int i = 0; i < 4; ++i) {
    v[i] = l[i];
  }
}

// t * (1 - W) + d * W, lane by lane.
Lanes Mix(const Lanes& t, const Lanes& d, f32 w, f32 rest) {
  Lanes r;
  for (int i = 0; i < 4; ++i) {
    r[i] = std::fmaf(t[i], rest, d[i] * w);
  }
  return r;
}

// t's rotation toward d's along the shorter arc, normalised with one
// Newton-Raphson step on the reciprocal square root.
Lanes Nlerp(const Lanes& t, Lanes d, f32 w) {
  const f32 dot = t[0] * d[0] + t[1] * d[1] + t[2] * d[2] + t[3] * d[3];
  if (!(dot >= 0.0f)) {  // negative or not a number
    for (f32& lane : d) {
      lane = -lane;
    }
  }
  Lanes q;
  for (int i = 0; i < 4; ++i) {
    q[i] = t[i] + (d[i] - t[i]) * w;
  }
  const f32 l = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  const f32 y = 1.0f / std::sqrt(l);
  const f32 m = y * (1.5f - (0.5f * l) * (y * y));
  return {q[0] * m, q[1] * m, q[2] * m, q[3] * m};
}

void EvaluateElement(u32 source, u32 element, u32 context_word, u32 code, f32 time) {
  GuestVirtualCall<void>(source, kEvaluateElementSlot, element, context_word, code & 0xFF, time);
}

}  // namespace

namespace {
void HolderNothing(u32 /*holder*/) {}
// The holder's table at the image's place, unless the image brought it:
// slot 1 applies a whole block, as every blend operator's does.
const GuestClassTable<2> kHolderClass(kOverrideBlendHolderClassTable,
                                      {GUEST_CLASS_ENTRY(HolderNothing),
                                       GUEST_CLASS_ADDRESS(0x824CD468, "OverrideBlendHolder::ApplyBlock")});
}  // namespace

// guest 0x824CD230
void OverrideBlendHolder::Construct(u32 holder) {
  OverrideBlendHolder& h = *Translate<OverrideBlendHolder>(holder);
  h.classTable = kHolderClass.address();
  h.firstApplication = 1;
}
GUEST_FUNCTION(0x824CD230, OverrideBlendHolder::Construct);

// guest 0x824CD468
void OverrideBlendHolder::ApplyBlock(u32 holder, u32 block, u32 source, f32 time, f32 weight) {
  OverrideBlendHolder& h = *Translate<OverrideBlendHolder>(holder);
  if (source == 0) {
    return;
  }
  const ArenaBlock& b = ArenaBlock::At(block);
  if (h.firstApplication != 0) {
    GuestVirtualCall<void>(source, kEvaluateBlockSlot, u32{b.transforms[0]}, u32{b.fiveFloats[0]}, u32{b.words[0]},
                           u32{b.bytes[0]}, Load<u32>(b.context + kContextWord), u32{b.context}, 0u, time);
    h.firstApplication = 0;
    return;
  }
  ArrayBatch::RunA(source, b.context, b.transforms[0], b.fiveFloats[0], b.transformCount, b.fiveFloatCount, b.wordCount,
                   b.byteCount, time, weight);
}
GUEST_FUNCTION(0x824CD468, OverrideBlendHolder::ApplyBlock);

// guest 0x824CD248
void OverrideBlendHolder::ApplyTransforms(u32 holder, u32 block, u32 source, u32 count, u32 codes, f32 time,
                                          f32 weight) {
  OverrideBlendHolder& h = *Translate<OverrideBlendHolder>(holder);
  const ArenaBlock& b = ArenaBlock::At(block);
  const u32 targets = b.transforms[0];
  if (h.firstApplication != 0) {
    if (source == 0) {
      return;
    }
    const u32 context_word = Load<u32>(b.context + kContextWord);
    for (u32 i = 0; i < count; ++i) {
      EvaluateElement(source, targets + i * sizeof(TransformElement), context_word, Load<u32>(codes + i * 4), time);
    }
    h.firstApplication = 0;
    return;
  }
  // The game evaluated through a null source here; without one the targets
  // stay as they are.
  if (source == 0 || count == 0) {
    return;
  }
  const u32 context_word = Load<u32>(b.context + kContextWord);
  const f32 rest = 1.0f - weight;
  GuestStackFrame frame(kScratchChunk * sizeof(TransformElement) + 16);
  const u32 scratch = (frame.address() + 15) & ~15u;
  for (u32 first = 0; first < count; first += kScratchChunk) {
    const u32 chunk = std::min(kScratchChunk, count - first);
    for (u32 i = 0; i < chunk; ++i) {
      EvaluateElement(source, scratch + i * sizeof(TransformElement), context_word, Load<u32>(codes + (first + i) * 4),
                      time);
    }
    for (u32 i = 0; i < chunk; ++i) {
      TransformElement& t = *Translate<TransformElement>(targets + (first + i) * sizeof(TransformElement));
      const TransformElement& d = *Translate<TransformElement>(scratch + i * sizeof(TransformElement));
      StoreLanes(t.first, Mix(LoadLanes(t.first), LoadLanes(d.first), weight, rest));
      StoreLanes(t.third, Mix(LoadLanes(t.third), LoadLanes(d.third), weight, rest));
      StoreLanes(t.rotation, Nlerp(LoadLanes(t.rotation), LoadLanes(d.rotation), weight));
    }
  }
}
GUEST_FUNCTION(0x824CD248, OverrideBlendHolder::ApplyTransforms);
