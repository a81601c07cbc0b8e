/*
 * Keeps the debug trace in fixed guest memory. Record reads both counters, steps them, then stores
 * the old sequence number and the text at the old write index modulo 64, so index 64 overwrites
 * entry 0.
 */
#include "port/game/render/frame_extras/checkpoint_ring.h"

#include <array>

namespace {

const GuestGlobal<std::array<TraceEntry, kTraceRingEntries>> g_trace_ring(kTraceRingAddress);
const GuestGlobal<be<u32>> g_trace_sequence(kTraceSequenceWord);
const GuestGlobal<be<u32>> g_trace_write_index(kTraceWriteIndexWord);

}  // namespace

TraceEntry& TraceRingEntry(u32 index) { return g_trace_ring.get()[index % kTraceRingEntries]; }
be<u32>& TraceSequence() { return g_trace_sequence.get(); }
be<u32>& TraceWriteIndex() { return g_trace_write_index.get(); }

void Checkpoint::Record(u32 text) {
  const u32 index = TraceWriteIndex();
  const u32 sequence = TraceSequence();
  TraceSequence() = sequence + 1;
  TraceWriteIndex() = index + 1;
  TraceEntry& entry = TraceRingEntry(index);
  entry.sequence = sequence;
  entry.text = text;
}
