// Definition texts and entry tables: a text from the input, in a guarded
// block, read by the base definition reader and by the entry-table reader,
// whose table is then read out entry by entry and item by item.

#include "fuzz/fuzz_support.h"
#include "port/game/core/containers/pooled_containers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/util/entry_table_reader.h"
#include "port/game/sound/definitions/definition_reader.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kBaseReader = orv::testing::kScratchStart;
constexpr u32 kTableReader = orv::testing::kScratchStart + 0x1000;

// The readers' records come from the allocators, made once.
void SetUp() { InitGlobalAllocators(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::testing::GuardedInput text({data, size}, 1);
  ObjectDefinitionReader::Construct(kBaseReader, 0);
  DefinitionReader::Parse(kBaseReader, text.address(), text.size());

  EntryTableReader::Construct(kTableReader, 0x12345678);
  DefinitionReader::Parse(kTableReader, text.address(), text.size());
  const EntryTableReader& reader = *Translate<EntryTableReader>(kTableReader);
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
  EntryTableReader::Destruct(kTableReader, 0);
  return 0;
}
