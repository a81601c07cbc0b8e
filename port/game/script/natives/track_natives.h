#pragma once

// The track component's operations the model-track functions call, by
// their place in its class table (an InstanceGroup's, instance_group.h).
// The functions themselves are members of ModelNatives (model_natives.h).

#include "port/game/script/natives/model_natives.h"
#include "port/generated/default/orvendrake_pch.h"

namespace track_component_slot {
inline constexpr u32 kStart = 0x10;  // (component, track, a, b, repeat count, 0.0)
inline constexpr u32 kStop = 0x14;
inline constexpr u32 kRunning = 0x2C;  // a byte: the track still runs
inline constexpr u32 kStateB = 0x30;
inline constexpr u32 kStateC = 0x34;
inline constexpr u32 kFloatA = 0x3C;
inline constexpr u32 kFloatB = 0x40;
}  // namespace track_component_slot
