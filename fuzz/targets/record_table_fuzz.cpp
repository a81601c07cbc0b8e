// Named-record tables: the input is a table file, placed in a guarded block
// of its own size and relocated inside it. A refused table is left byte for
// byte as it was; an accepted one is walked through every lookup (records,
// sub-records, values, text values), which must stay inside the block, and
// a second relocation changes nothing.

#include <vector>

#include "fuzz/fuzz_support.h"
#include "port/game/render/frame_extras/record_table.h"
#include "testing/guest_guards.h"

namespace {

std::vector<u8> Read(const orv::testing::GuardedInput& in) {
  std::vector<u8> out(in.size());
  if (!out.empty()) {
    tol::memory::Read(out.data(), in.address(), in.size());
  }
  return out;
}

void SetUp() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  orv::testing::GuardedInput table(in.Rest(), 4);
  const HoldingAllocation bounds{table.address(), table.size()};
  const std::vector<u8> before = Read(table);
  RecordTableReader reader;
  RecordTableReader::Init(&reader);
  reader.data = table.size() != 0 ? table.address() : 0;
  if (!RecordTable::RelocateWithin(&reader, bounds)) {
    if (Read(table) != before) {
      orv::fuzz::Fail("a refused table was written");
    }
    if (RecordTable::FindMainRecord(&reader) != 0) {
      orv::fuzz::Fail("a refused table answered a record");
    }
    return 0;
  }
  const u32 base = table.address();
  const u32 records = Load<u32>(base + 4);
  for (u32 r = 0; r < records; ++r) {
    const u32 record = RecordTable::FindRecord(&reader, Load<u32>(base + 8 + r * 8));
    if (!bounds.Holds(record, 4) || !bounds.Holds(record, 4 + 4 * Load<u32>(record))) {
      orv::fuzz::Fail("a record lies outside the block");
    }
    for (u32 s = 0; s < Load<u32>(record); ++s) {
      const u32 sub = RecordTable::FindSubRecord(record, Load<u32>(Load<u32>(record + 4 + 4 * s) + 4));
      if (!bounds.Holds(sub, 8)) {
        orv::fuzz::Fail("a sub-record lies outside the block");
      }
      const u32 values = Load<u32>(sub);
      for (u32 e = 0; e < Load<u32>(values); ++e) {
        const NamedValueEntry* entry = NamedValueTable::Find(sub, Load<u32>(values + 4 + 12 * e));
        if (entry == nullptr || !bounds.Holds(tol::memory::HostToGuest(entry), 12)) {
          orv::fuzz::Fail("a value lies outside the block");
        }
        if (entry->type == reader.typeIds[kRecordTextType] && !bounds.Holds(entry->value, 1)) {
          orv::fuzz::Fail("a text value leads outside the block");
        }
      }
    }
  }
  RecordTable::FindMainRecord(&reader);
  const std::vector<u8> relocated = Read(table);
  RecordTableReader again;
  RecordTableReader::Init(&again);
  again.data = base;
  if (!RecordTable::RelocateWithin(&again, bounds) || Read(table) != relocated) {
    orv::fuzz::Fail("a relocated table was refused or changed when opened again");
  }
  return 0;
}
