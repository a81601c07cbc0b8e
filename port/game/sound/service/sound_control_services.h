#pragma once

// The least form of the script clock the framework's synchronous runs
// advance, and the level-to-attenuation conversion the control routines
// use. The play lists, the sequencer and the action root are in
// sound/actions/.

#include <type_traits>

#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/actions/object_list.h"
#include "port/game/sound/actions/sequencer.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/orvendrake_pch.h"

namespace Clock {
void Update(u32 value);
u32 Elapsed();
}  // namespace Clock

// GainToAttenuationU16's image constants.
inline constexpr u32 kAttenuationFloorDouble = 0x820E3BF0;
inline constexpr u32 kAttenuationFactorFloat = 0x820E3BEC;
inline constexpr u32 kAttenuationLimitFloat = 0x820B8A5C;
