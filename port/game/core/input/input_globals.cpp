#include "port/game/core/input/input_globals.h"

#include "port/game/core/frame_state/pause_flags.h"

namespace {
const GuestGlobal<be<s32>> g_active_input_layer(0x8252D540);
}  // namespace

be<s32>& ActiveInputLayer() { return g_active_input_layer.get(); }

// The second of the frame's pause bytes, which the frame-flag test reads
// together with the other two.
u8& ControllerPauseFlag() { return FramePauseFlags().b; }
