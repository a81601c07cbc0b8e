#pragma once

// The record a data loader keeps for one published chunk stream: the six
// block slots of a packed resource and the UI data that its chunk handlers
// build (texture index, table lists). The resource manager allocates it on
// its own for one kind of resource; the packed-block reader embeds it. Only
// the layout and the starting values belong here; its users name the fields.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ChunkReadState {
  u8 flagA;              // +0: starts 0
  u8 flagB;              // +1: starts 0
  u8 keptBytes[2];       // +2: left alone
  be<u32> words[18];     // +4: start 0
  u8 keptArea[600];      // +76: left alone
  be<u32> wordsB[3];     // +676: start 0
  be<u32> growthStep;    // +688: starts 1024
  be<u32> wordsC[4];     // +692: start 0
  be<u32> keptWord;      // +708: left alone
  be<u32> wordD;         // +712: starts 0
  be<u32> groups[3][3];  // +716: the first two words of each group start 0; the third word
                         // of the first two groups is left alone, the last word starts 0
};
static_assert(sizeof(ChunkReadState) == 752);
static_assert(offsetof(ChunkReadState, keptArea) == 76 && offsetof(ChunkReadState, wordsB) == 676);
static_assert(offsetof(ChunkReadState, growthStep) == 688 && offsetof(ChunkReadState, keptWord) == 708);
static_assert(offsetof(ChunkReadState, groups) == 716);
static_assert(std::is_trivially_copyable_v<ChunkReadState>);

inline constexpr u32 kChunkReadStateGrowthStep = 1024;

// Puts the record at `record` into its starting state; never allocates.
void ClearChunkReadState(u32 record);
