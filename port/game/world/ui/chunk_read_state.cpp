/*
 * Resets a record field by field instead of clearing it whole, so the kept bytes, area and words
 * survive.
 */
#include "port/game/world/ui/chunk_read_state.h"

void ClearChunkReadState(u32 record) {
  ChunkReadState& s = *Translate<ChunkReadState>(record);
  s.flagA = 0;
  s.flagB = 0;
  for (be<u32>& w : s.words) w = 0;
  for (be<u32>& w : s.wordsB) w = 0;
  s.growthStep = kChunkReadStateGrowthStep;
  for (be<u32>& w : s.wordsC) w = 0;
  s.wordD = 0;
  for (u32 g = 0; g < 3; ++g) {
    s.groups[g][0] = 0;
    s.groups[g][1] = 0;
  }
  // The loop leaves every third word alone; this one alone starts 0.
  s.groups[2][2] = 0;
}
