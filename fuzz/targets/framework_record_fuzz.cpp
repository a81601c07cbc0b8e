// Framework records from data blocks: a record from the input, cut where
// the input ends and fenced off behind, put into its byte order, linked
// against a fixture registry and stored back, with and without the other
// byte order.

#include "fuzz/fuzz_support.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/record_links.h"
#include "port/generated/default/port_addresses.h"
#include "testing/bare_registry.h"
#include "testing/framework_record_builder.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kRegistry = orv::testing::kScratchStart;
constexpr u32 kTable = kRegistry + 0x400;
constexpr u32 kEntries = kRegistry + 0x600;
constexpr u32 kArrays = kRegistry + 0x800;

u32 Entry(u32 index) { return kEntries + index * 16; }

// The registry: its class table's lock and unlock are the service
// object's, one entry per fixture identifier in the list its look-up
// searches.
void SetUp() {
  orv::testing::InstallBareRegistry(kRegistry, kTable);
  ServiceObject& s = *Translate<ServiceObject>(kRegistry);
  const u32 ids[] = {orv::testing::kFixtureSlotEntryId, orv::testing::kFixtureDataRecordId,
                     orv::testing::kFixtureRegisteredId, orv::testing::kFixtureSourceId};
  for (u32 i = 0; i < 4; ++i) {
    Translate<NamedObject>(Entry(i))->identifier = ids[i];
  }
  auto list = [](IndexedList& l, u32 array, std::initializer_list<u32> entries) {
    l.data = array;
    l.capacity = 4;
    u32 n = 0;
    for (u32 e : entries) Store<u32>(array + 4 * n++, e);
    l.size = static_cast<s32>(n);
  };
  list(s.secondSlots, kArrays, {Entry(0)});
  list(s.members, kArrays + 0x10, {Entry(1)});
  list(s.registered, kArrays + 0x20, {Entry(2), Entry(3)});
}

bool IsFixtureEntry(u32 value) {
  for (u32 i = 0; i < 4; ++i) {
    if (value == Entry(i)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u8 options = in.U8();
  const auto bytes = in.Rest();
  if (bytes.empty()) {
    return 0;
  }
  orv::testing::GuardedInput input(bytes, 4);
  const u32 record = input.address();
  const RecordBlock block{record, record + input.size()};
  if ((options & 2) != 0) {
    record_order::SwapRecordFieldsWithin(record, block);
  }
  StoredRecordLinks::LinkStoredIdsWithin(record, block, kRegistry);
  for (u32 offset : {StoredRecordLinks::kLinkedSlotEntry, StoredRecordLinks::kDataRecord,
                     StoredRecordLinks::kRegisteredLink, StoredRecordLinks::kSource}) {
    if (block.Holds(record + offset, 4)) {
      const u32 linked = Load<u32>(record + offset);
      if (linked != 0 && !IsFixtureEntry(linked)) {
        orv::fuzz::Fail("a link points at something the registry does not hold");
      }
    }
  }
  StoredRecordLinks::StoreLinksAsIdsWithin(record, block, options & 1);
  return 0;
}
