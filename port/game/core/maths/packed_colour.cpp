/*
 * Blends two packed colours byte by byte, top channel first, shifting each truncated result in
 * below the earlier ones.
 */
#include "port/game/core/maths/packed_colour.h"

#include <cmath>

#include "port/game/core/maths/float_to_int.h"

namespace {

s32 LerpChannel(u32 a, u32 b, u32 shift, f32 t) {
  f32 from = static_cast<f32>((a >> shift) & 0xFF) * kColourChannelScale;
  f32 to = static_cast<f32>((b >> shift) & 0xFF) * kColourChannelScale;
  // The fused multiply-add rounds once, after the sum.
  f32 value = std::fmaf(to - from, t, from);
  return TruncateToS32(value * kColourOutputScale);
}

}  // namespace

u32 LerpPackedColour(u32 a, u32 b, f32 t) {
  u32 colour = static_cast<u32>(LerpChannel(a, b, 24, t));
  for (u32 shift : {16u, 8u, 0u}) {
    colour = (colour << 8) | static_cast<u32>(LerpChannel(a, b, shift, t));
  }
  return colour;
}
