#pragma once

// The game's debug trace: 64 entries {sequence number, text address}, the
// write index counting on past 64 (the entry is the index mod 64). Scripts
// mark it; the debug report lists it.

#include "port/generated/default/orvendrake_pch.h"

struct TraceEntry {
  be<u32> sequence;
  be<u32> text;
};
static_assert(sizeof(TraceEntry) == 8);
inline constexpr u32 kTraceRingAddress = 0x82663358;
inline constexpr u32 kTraceRingEntries = 64;
inline constexpr u32 kTraceSequenceWord = 0x8267CE20;
inline constexpr u32 kTraceWriteIndexWord = 0x8267CF10;
TraceEntry& TraceRingEntry(u32 index);
be<u32>& TraceSequence();
be<u32>& TraceWriteIndex();
// The checkpoint ring: the ring above, whose 64 positions the debug report
// lists in slot order. Record stores {counter before the step, label} at
// the write index mod 64 and steps both words.
struct Checkpoint {
  static void Record(u32 label);
};
