/*
 * Prepares a bit message record in guest memory for writing, and can zero its two counters alone.
 */
#include "port/game/net/transport/bit_message_record.h"

// guest 0x824D8520
void BitMessageRecord::Init(u32 record) {
  auto& r = *Translate<BitMessageRecord>(record);
  for (be<u16>& slot : r.slots) {
    slot = 0;
  }
  r.writer.position = 0;
  r.writer.capacity = kCapacityBits;
  r.writer.classTable = BitWriter::PlainClassTable();
  // This is a guest address inside this same record, so a bytewise copy would still write into the
  // original's data.
  r.writer.data = record + static_cast<u32>(offsetof(BitMessageRecord, data));
  r.counterA = 0;
  r.counterB = 0;
}
GUEST_FUNCTION(0x824D8520, BitMessageRecord::Init);

// guest 0x824D8510
void BitMessageRecord::Reset(u32 record) {
  auto& r = *Translate<BitMessageRecord>(record);
  r.counterA = 0;
  r.counterB = 0;
}
GUEST_FUNCTION(0x824D8510, BitMessageRecord::Reset);
