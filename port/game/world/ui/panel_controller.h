#pragma once

// The results panel's controller that the panel code of the game modes
// plays: the widget registered under the controller's key. Its transition
// is the widget's play between keys, through its class table (the kind's
// own copy there: (start, loop-back and end key, ease, passes, recursion
// word)), and it is busy while the widget plays.

#include "port/game/world/ui/ui_widget.h"
#include "port/generated/default/orvendrake_pch.h"

namespace PanelController {

inline u32 PlayTransition(u32 controller, u32 from_key, u32 to_key, u32 second_to_key, u32 ease, s32 passes,
                          u32 recursion) {
  return GuestVirtualCall<u32>(controller, ui_slot::kInvoke, from_key, to_key, second_to_key, ease,
                               static_cast<u32>(passes), recursion);
}

// The byte the panel code tests before it starts the idle transition.
inline bool TransitionBusy(u32 controller) { return Translate<UiWidget>(controller)->playing != 0; }

}  // namespace PanelController
