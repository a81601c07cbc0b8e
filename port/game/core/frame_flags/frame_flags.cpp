/*
 * Folds the three pause bytes into a single 0 or 1.
 */
#include "port/game/core/frame_flags/frame_flags.h"

#include "port/game/core/frame_flags/pause_flags.h"

u32 AnyFrameFlagSet() {
  const PauseFlags& flags = FramePauseFlags();
  return flags.a != 0 || flags.b != 0 || flags.c != 0 ? 1 : 0;
}
