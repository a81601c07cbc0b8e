/*
 * Tests the pause bytes in turn, stopping at the first nonzero one.
 */
#include "port/game/core/frame_state/frame_flags.h"

#include "port/game/core/frame_state/pause_flags.h"

u32 AnyFrameFlagSet() {
  const PauseFlags& flags = FramePauseFlags();
  return flags.a != 0 || flags.b != 0 || flags.c != 0 ? 1 : 0;
}
