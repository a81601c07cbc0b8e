/*
 * Holds the match's tuning blocks and sound level, returned by mutable reference so that a write
 * changes the shared value.
 */
#include "port/game/world/match/match_constants.h"

namespace {

GuestGlobal<MatchTuning> g_tuning("MatchTuning");
GuestGlobal<be<f32>> g_sound_level("SoundLevel");
GuestGlobal<SideTuning> g_side_tuning("MatchSideTuning");

}  // namespace

MatchTuning& GetMatchTuning() { return g_tuning.get(); }
be<f32>& SoundLevel() { return g_sound_level.get(); }
SideTuning& GetSideTuning() { return g_side_tuning.get(); }
