#pragma once

// A plain record that assembles a message of at most 560 bits in place: two
// 16-bit counters, sixteen 16-bit slots and a bit writer over 70 bytes of
// the record itself.

#include <type_traits>

#include "port/game/net/transport/bit_stream.h"
#include "port/generated/default/orvendrake_pch.h"

struct BitMessageRecord {
  be<u16> counterA;   // +0x00
  be<u16> counterB;   // +0x02
  be<u16> slots[16];  // +0x04
  BitWriter writer;   // +0x24
  u8 data[70];        // +0x34

  static constexpr u32 kCapacityBits = 560;

  // guest 0x824D8520: slots cleared, the writer at position 0 over the
  // record's own data, both counters 0; the data bytes are kept.
  static void Init(u32 record);
  // guest 0x824D8510: both counters 0, nothing else.
  static void Reset(u32 record);
};
static_assert(offsetof(BitMessageRecord, writer) == 0x24 && offsetof(BitMessageRecord, data) == 0x34);
static_assert(offsetof(BitMessageRecord, data) + sizeof(BitMessageRecord::data) == 122);
static_assert(std::is_trivially_copyable_v<BitMessageRecord>);
