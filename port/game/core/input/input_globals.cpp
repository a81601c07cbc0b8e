#include "port/game/core/input/input_globals.h"

namespace {
const GuestGlobal<be<s32>> g_active_input_layer(0x8252D540);
const GuestGlobal<u8> g_controller_pause_flag("ControllerPauseFlag");
}  // namespace

be<s32>& ActiveInputLayer() { return g_active_input_layer.get(); }

u8& ControllerPauseFlag() { return g_controller_pause_flag.get(); }
