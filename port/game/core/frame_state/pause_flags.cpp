/*
 * Gives typed access to the pause bytes at their fixed guest address.
 */
#include "port/game/core/frame_state/pause_flags.h"

namespace {

const GuestGlobal<PauseFlags> g_pause_flags(kPauseFlagsAddress);

}  // namespace

PauseFlags& FramePauseFlags() { return g_pause_flags.get(); }
