#include "port/game/world/race/blend_bytes.h"

#include <cmath>

#include "port/game/core/containers/float_to_int.h"
#include "port/game/world/scene/scene_constants.h"

namespace {

// The channel scale and the packing scale of the least form.
constexpr f32 kChannelScale = 1.0f / 255.0f;
constexpr f32 kPackScale = 255.0f;
// The colour the blend moves toward: opaque red, channels as fractions.
constexpr f32 kTarget[4] = {1.0f, 1.0f, 0.0f, 0.0f};

u32 PackChannel(f32 value) {
  const s32 v = TruncateToS32(static_cast<f32>(static_cast<f64>(kPackScale) * static_cast<f64>(value)));
  const u32 bits = static_cast<u32>(v);
  return bits <= 255 ? bits : 255u;
}

}  // namespace

// guest 0x824CD658
u32 BlendBytesByClampedFloat(u32 colour, f32 weight) {
  f32 s = weight;
  if (s > SceneOne()) {
    s = SceneOne();
  }
  if (s <= SceneZero()) {
    s = SceneZero();
  }
  const f32 u = SceneOne() - s;
  u32 packed = 0;
  for (int i = 0; i < 4; ++i) {
    const f32 byte = static_cast<f32>((colour >> (24 - 8 * i)) & 0xFF);
    const f32 channel = std::fmaf(kTarget[i], s, byte * u * kChannelScale);
    packed = (packed << 8) | PackChannel(channel);
  }
  return packed;
}
GUEST_FUNCTION(0x824CD658, BlendBytesByClampedFloat);
