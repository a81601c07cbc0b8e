/*
 * Edits a slot record in guest memory by its address, checking slot numbers before any slot write.
 */
#include "port/game/net/services/fifty_slot_record.h"

#include <cstring>

namespace {

FiftySlotRecord& At(u32 record) { return *Translate<FiftySlotRecord>(record); }

}  // namespace

void FiftySlotRecord::Init(u32 record) {
  FiftySlotRecord& r = At(record);
  // Only the three arrays are cleared; kind and flags keep what the memory held.
  std::memset(r.present, 0, sizeof(r.present));
  std::memset(r.spare, 0, sizeof(r.spare));
  std::memset(r.values, 0, sizeof(r.values));
}

void FiftySlotRecord::MarkPresent(u32 record, u32 slot) {
  if (slot < kSlots) {
    At(record).present[slot] = 1;
  }
}

void FiftySlotRecord::SetValue(u32 record, u32 slot, u32 value) {
  if (slot < kSlots) {
    At(record).values[slot] = value;
    At(record).present[slot] = 1;
  }
}

void FiftySlotRecord::SetKind3(u32 record) {
  // The word is big-endian, so clearing it and storing 3 in its first byte reads back as
  // 0x03000000.
  At(record).kind = 0;
  *reinterpret_cast<u8*>(&At(record).kind) = 3;
}

void FiftySlotRecord::MarkFlag(u32 record) { At(record).flags |= 0x80; }
