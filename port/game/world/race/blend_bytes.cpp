/*
 * Blends a packed colour toward a target by a weight: each byte becomes a fraction, is mixed with
 * its channel's target and goes to PackColorFromFloats. At weight 0 the channels keep their
 * values; at 1 they equal the targets.
 */
#include "port/game/world/race/blend_bytes.h"

#include <cmath>

#include "port/game/script/bridge/colour_packing.h"
#include "port/game/world/scene/scene_constants.h"

namespace {

GuestGlobal<BlendBytesConstants> g_constants("BlendBytesConstants", BlendBytesConstants{
                                                                        .channelScale = be<f32>(1.0f / 255.0f),
                                                                        .redTarget = be<f32>(1.0f),
                                                                    });

}  // namespace

BlendBytesConstants& BlendConstants() { return *g_constants; }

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
  const f32 w = g_constants->channelScale;
  const f32 targets[4] = {SceneOne(), g_constants->redTarget, SceneZero(), SceneZero()};
  f32 channels[4];
  // Walks from the top byte down. With weight 0.5 and the placeholder scale, a byte of 255 aimed
  // at 0 gives 255 x 0.5 / 255 = 0.5.
  for (int i = 0; i < 4; ++i) {
    const f32 byte = static_cast<f32>((colour >> (24 - 8 * i)) & 0xFF);
    const f32 scaled = static_cast<f32>(byte * u) * w;
    channels[i] = std::fmaf(targets[i], s, scaled);
  }
  return PackColorFromFloats(channels[0], channels[1], channels[2], channels[3]);
}
GUEST_FUNCTION(0x824CD658, BlendBytesByClampedFloat);
