/*
 * Hands out one guest byte by reference, so callers share it.
 */
#include "port/game/world/scene_mode/scene_game_mode.h"

namespace {

GuestGlobal<u8> g_rival_cue_latch("RivalCueLatch");

}  // namespace

u8& RivalCueLatch() { return g_rival_cue_latch.get(); }
