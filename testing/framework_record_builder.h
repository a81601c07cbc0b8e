#pragma once

// Framework records in their stored form, as a data block holds them: a
// 120-byte record whose link fields (+36, +48, +52, +112) hold
// identifiers, big-endian, or in the other byte order. The fixture
// identifiers name the entries a fixture registry holds: one in the second
// slot list, one among the linked records, two in the registry list.

#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

inline constexpr tol::u32 kFixtureSlotEntryId = 0x51070001;
inline constexpr tol::u32 kFixtureDataRecordId = 0x51070002;
inline constexpr tol::u32 kFixtureRegisteredId = 0x51070003;
inline constexpr tol::u32 kFixtureSourceId = 0x51070004;

struct StoredRecordFields {
  tol::u32 typeCode = 0x820F0770;
  tol::u32 typeNameId = 0x2F1A0B3C;
  tol::u32 identifier = 0x0BEC0001;
  tol::u32 slotEntry = kFixtureSlotEntryId;    // +36
  tol::u32 dataRecord = kFixtureDataRecordId;  // +48
  tol::u32 registered = kFixtureRegisteredId;  // +52
  tol::u32 source = kFixtureSourceId;          // +112
  bool otherByteOrder = false;
  // Bytes kept from the start; the rest of the block is missing.
  tol::u32 size = 120;
};

std::vector<tol::u8> StoredFrameworkRecord(const StoredRecordFields& fields);

}  // namespace orv::testing
