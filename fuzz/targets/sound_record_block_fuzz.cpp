// Blocks of stored framework records from a data file: the block from the
// input (optionally in the other byte order) fenced off behind, loaded in
// the bank pass and then in pass 0 into a fixture registry whose classes
// relocate their texts and chains as the game's link methods do. Every
// record registered must lie inside the block; attenuated records of a
// swapped block get their settings swapped back inside their 216 bytes.

#include "fuzz/fuzz_support.h"
#include "port/game/sound/framework/framework_types.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/service/object_registry.h"
#include "port/generated/default/port_addresses.h"
#include "testing/bare_registry.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"
#include "tools/definition_image/definition_image_builder.h"

namespace {

constexpr u32 kRegistry = orv::testing::kScratchStart;
constexpr u32 kTable = kRegistry + 0x400;
constexpr u32 kKindTables = kRegistry + 0x600;
constexpr u32 kArrays = kRegistry + 0x800;
constexpr s32 kListCapacity = 64;

u32 g_end = 0;

void Relocate(u32 word, u32 start) {
  if (const u32 offset = Load<u32>(word); offset != 0) Store<u32>(word, offset + start);
}
// The link methods relocate only what lies inside the block: the loader
// answers for the rest.
u32 LinkBank(u32 record, u32 start) {
  Relocate(record + 12, start);
  return 0;
}
GUEST_FUNCTION(orv::addr::kRecordBlockFuzzLinkBank, LinkBank);
u32 LinkLinked(u32 record, u32 start, u32 /*registry*/) {
  Relocate(record + 40, start);
  return 0;
}
GUEST_FUNCTION(orv::addr::kRecordBlockFuzzLinkLinked, LinkLinked);
// An attenuated record of a block in the other byte order gets its
// settings block swapped, as the class's byte-order fix-up does.
bool g_swapped = false;
u32 LinkObject(u32 record, u32 /*start*/, u32 /*registry*/) {
  if (record + sizeof(AttenuatedObject) > g_end) {
    orv::fuzz::Fail("an attenuated record past the block's end");
  }
  if (g_swapped) {
    AttenuatedObject::ReverseOwnFields(record);
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kRecordBlockFuzzLinkObject, LinkObject);
u32 LinkGroup(u32 record, u32 start, u32 /*registry*/) {
  Relocate(record + 192, start);
  u32 floor = record + 204;
  for (u32 node = Load<u32>(record + 192); node >= floor && node <= g_end - 8 && g_end >= 8;
       node = Load<u32>(node + 4)) {
    Relocate(node + 4, start);
    floor = node + 8;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kRecordBlockFuzzLinkGroup, LinkGroup);

void SetUp() {
  orv::testing::InstallBareRegistry(kRegistry, kTable);
  ServiceObject& s = *Translate<ServiceObject>(kRegistry);
  u32 array = kArrays;
  for (IndexedList* list : {&s.loading, &s.members, &s.registered}) {
    list->data = array;
    list->capacity = kListCapacity;
    array += kListCapacity * 4;
  }
  const u32 ids[] = {orv::tools::kFixtureBankId, orv::tools::kFixtureLinkedId, orv::tools::kFixtureAttenuatedId,
                     orv::tools::kFixtureGroupId};
  const u32 words[] = {kBankTypeWord, kLinkedRecordTypeWord, kAttenuatedObjectTypeWord, kOwnedObjectGroupTypeWord};
  const u32 slots[] = {32, 40, 108, 108};
  const u32 links[] = {orv::addr::kRecordBlockFuzzLinkBank, orv::addr::kRecordBlockFuzzLinkLinked,
                       orv::addr::kRecordBlockFuzzLinkObject, orv::addr::kRecordBlockFuzzLinkGroup};
  for (u32 i = 0; i < 4; ++i) {
    const u32 table = kKindTables + i * 0x80;
    Store<u32>(table + slots[i], links[i]);
    Store<u32>(words[i], ids[i]);
    FrameworkTypes::RegisterDispatchTable(ids[i], table);
  }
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
  const u32 start = input.address();
  const u32 end = start + input.size();
  if ((options & 1) != 0) {
    for (u32 p = start; p + 4 <= end; p += 4) Store<u32>(p, __builtin_bswap32(Load<u32>(p)));
  }
  g_end = end;
  g_swapped = (options & 1) != 0;
  ObjectRegistry::LoadRecordBlock(kRegistry, start, end, 1);
  ObjectRegistry::LoadRecordBlock(kRegistry, start, end, 0);
  const ServiceObject& s = *Translate<ServiceObject>(kRegistry);
  for (const IndexedList* list : {&s.loading, &s.members, &s.registered}) {
    if (list->size < 0 || list->size > list->capacity) {
      orv::fuzz::Fail("a list count outside its capacity");
    }
    for (s32 i = 0; i < list->size; ++i) {
      const u32 record = Load<u32>(list->data + static_cast<u32>(i) * 4);
      if (record < start || record >= end || (record & 3) != 0) {
        orv::fuzz::Fail("a registered record outside the block");
      }
    }
  }
  return 0;
}
