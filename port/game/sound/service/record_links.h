#pragma once

// Framework records in stored and linked form. A record read from a data
// block holds identifiers in its link fields; linking turns them into the
// records the registry finds, storing turns them back and, when asked,
// reverses the byte order of the record's fields and drops the class table
// so that the stored record starts with its type-name identifier. Beside
// them, the reset of the per-entry state words of an object list and the
// two forwarders to the registry's own operations.

#include "port/generated/default/orvendrake_pch.h"

// The guest range a record was read into; fields outside it are neither
// read nor written.
struct RecordBlock {
  u32 start = 0;
  u32 end = 0;  // one past the last byte
  bool Holds(u32 address, u32 width) const { return address >= start && address <= end && width <= end - address; }
};

// The bounds a record used in place may not leave: the region of the
// framework's arena that holds the address, else the allocation that does.
// False when neither does.
bool FindHoldingBlock(u32 address, RecordBlock* out);

// The common object level's image steps (the owned object's resolution of
// stored identifiers and preparation of its image run them).
struct StoredRecordLinks {
  // The link fields, in the order they are converted.
  static constexpr u32 kLinkedSlotEntry = 36;  // found by FindByIdLocked
  static constexpr u32 kDataRecord = 48;       // the linked records' search
  static constexpr u32 kRegisteredLink = 52;   // found by FindById
  static constexpr u32 kSource = 112;          // found by FindById
  static constexpr u32 kOwner = 116;
  // The bytes of the record that the links and the byte order touch.
  static constexpr u32 kRecordSize = 120;

  // guest 0x823EA620
  // Identifiers to records, through the registry, which becomes the owner;
  // an identifier the registry does not know leaves 0.
  static void LinkStoredIds(u32 record, u32 unused, u32 registry);
  // guest 0x823EA6B0
  // Records to their identifiers; with the flag's low byte set, the fields
  // in the other byte order and the words +4..+15 moved to +0.
  static void StoreLinksAsIds(u32 record, u32 unused, u32 flag);
  // The same within the record's block: a field outside it is left as it
  // is and logged.
  static void LinkStoredIdsWithin(u32 record, RecordBlock block, u32 registry);
  static void StoreLinksAsIdsWithin(u32 record, RecordBlock block, u32 flag);
};

namespace record_order {

// guest 0x823EA510
// Reverses the bytes of the header and base fields of the record: the words
// +4 and +8, the body +12..+91, the word +96, the halves +100 and +108 and
// the words +112 and +116. The class table, +92..+95, +102..+107 and
// +110..+111 stay as they are.
void SwapRecordFields(u32 record);
// guest 0x823EA238
// Reverses the body that starts at +12 of a record: seventeen words, two
// halves and two words (the record's +12..+91).
void SwapRecordBody(u32 body);

// Within the record's block: a field outside it is left and logged.
void SwapRecordFieldsWithin(u32 record, RecordBlock block);

}  // namespace record_order

namespace ObjectList {
// guest 0x823E8EA8
// Walks the list {array, count, capacity, cursor} with its cursor: every
// element gets stamp at +50 and 0 at +56; unless value is -1 also value at
// +52, and with value 0 the stamp at +48 first.
void ResetEntryStates(u32 list, u32 value, u16 stamp);
}  // namespace ObjectList
