// Definition texts and entry tables: a text from the input, in a guarded
// block, read by the object definition reader (into a registry whose lists
// it fills) and by the entry-table reader, whose table is then read out
// entry by entry and item by item.

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/definitions/definition_reader.h"
#include "port/game/sound/definitions/entry_table_reader.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/game/sound/service/service_object.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

constexpr s32 kListCapacity = 16;

u32 g_object_reader = 0;
u32 g_table_reader = 0;
u32 g_registry = 0;

void NoLock(u32 /*registry*/, u32 /*lock_class*/) {}
// A voice pool's voices: the service makes none.
void NoVoice(u32 /*registry*/, u32 out, u32, u32, u32, u32) { Store<u32>(out, 0); }

// The readers' records come from the allocators, made once; so does the
// registry.
void SetUp() {
  InitGlobalAllocators();
  orv::testing::ImageBuilder image;
  g_object_reader = image.Reserve(sizeof(ObjectDefinitionReader), 16);
  g_table_reader = image.Reserve(sizeof(EntryTableReader), 16);
  std::vector<u32> slots(service_slot::kAcquireVoice / 4 + 1, 0);
  slots[service_slot::kLock / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&NoLock>, "Lock");
  slots[service_slot::kUnlock / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&NoLock>, "Unlock");
  slots[service_slot::kAcquireVoice / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&NoVoice>, "MakeVoice");
  g_registry = image.Reserve(sizeof(ServiceObject), 16);
  std::memset(Translate<u8>(g_registry), 0, sizeof(ServiceObject));
  ServiceObject& r = *Translate<ServiceObject>(g_registry);
  r.base.classTable = image.DispatchTable(slots);
  for (IndexedList* list : {&r.loading, &r.searchable, &r.firstSlots, &r.secondSlots, &r.members, &r.classNine}) {
    list->data = image.Reserve(kListCapacity * 4, 4);
    std::memset(Translate<u8>(list->data), 0, kListCapacity * 4);
    list->capacity = kListCapacity;
    list->cursor = -1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::testing::GuardedInput text({data, size}, 1);
  ObjectDefinitionReader::Construct(g_object_reader, g_registry);
  DefinitionReader::Parse(g_object_reader, text.address(), text.size());
  ServiceObject& registry = *Translate<ServiceObject>(g_registry);
  for (IndexedList* list : {&registry.loading, &registry.searchable, &registry.firstSlots, &registry.secondSlots,
                            &registry.members, &registry.classNine}) {
    if (list->size > list->capacity) {
      orv::fuzz::Fail("a registry list holds more entries than it has room for");
    }
  }

  EntryTableReader::Construct(g_table_reader, 0x12345678);
  DefinitionReader::Parse(g_table_reader, text.address(), text.size());
  const EntryTableReader& reader = *Translate<EntryTableReader>(g_table_reader);
  if (reader.table != 0) {
    const PooledArray& table = *Translate<PooledArray>(reader.table);
    if (table.size > table.capacity) {
      orv::fuzz::Fail("the entry table holds more entries than it has room for");
    }
    for (s32 i = 0; i < table.size; ++i) {
      const u32 entry = Load<u32>(table.data + 4 * static_cast<u32>(i));
      const EntryTableRecord& e = *Translate<EntryTableRecord>(entry);
      for (u32 k = 0; k < e.itemCount; ++k) {
        Load<f32>(e.items + k * sizeof(EntryTableItem) + 12);
      }
    }
  }
  EntryTableReader::Destruct(g_table_reader, 0);
  return 0;
}
