#pragma once

// The voice bits of a local player's flag byte for one remote slot of a
// peer's voice queue: bit 4 (talk) when the player may communicate and
// has a headset, bit 1 (refused) when the player may not communicate or
// the platform says the pair may not talk. Setting a bit that leaves the
// player no open slot drops the player's queued voice.

#include "port/generated/default/orvendrake_pch.h"

namespace AsyncSlotPool {
// 1 when one of the local player's slots (of the pool's remote talkers)
// has none of bits 0-3 set.
u32 HasIdleSlot(u32 pool, u32 local);
}  // namespace AsyncSlotPool

namespace PlayerRecord {
inline constexpr u8 kTalkBit = 0x10;
inline constexpr u8 kRefusedBit = 0x02;
// `voice_chat` is the relay's voice chat record; without an engine the
// headset question answers no.
void RefreshFlagBit4(u32 voice_chat, u32 players, u32 local, u32 pool, u32 slot);
void RefreshFlagBit1(u32 players, u32 local, u32 pool, u32 slot);
}  // namespace PlayerRecord
