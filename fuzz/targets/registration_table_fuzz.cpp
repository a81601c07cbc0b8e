// Registration tables of loaded data: a table from the input in a block of
// allocator A of exactly its size, as the loaders leave one (an object word
// that is an offset inside the block made an address, as the kind-2 step
// makes it; others stay as read), registered in the global identifier map,
// which fixes each model file up by its own address, and in registry C,
// looked up entry by entry and unregistered again. Every node registered
// names an entry inside the table's block, every object kept lies inside
// it, and both maps end as empty as they began.

#include <vector>

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/resources/identifier_registries.h"
#include "port/game/render/resources/model_file.h"

namespace {

void SetUp() {
  InitGlobalAllocators();
  GlobalIdMap::Construct();
  ObjectTypeRegistryC::Construct();
}

// Every node's value is the address of a whole 16-byte entry of the table.
void CheckNodesLieInTable(const OrderedMap& map, const HoldingAllocation& block, u32 table, const char* registry) {
  for (u32 node = map.Begin(); node != map.Head(); node = map.Next(node)) {
    const u32 entry = map.N(node).value;
    if (entry < table + 4 || (entry - table - 4) % 16 != 0 || !block.Holds(entry, 16)) {
      orv::fuzz::Fail(fmt::format("{} holds an entry outside its table", registry));
    }
    if (Load<u32>(entry) != map.N(node).key) {
      orv::fuzz::Fail(fmt::format("{} keys an entry by another identifier", registry));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const u32 table = orv::fuzz::InAllocatorA({data, size});
  HoldingAllocation block;
  if (table == 0 || !FindHoldingAllocation(table, &block)) {
    return 0;
  }
  const u32 count = Load<u32>(table);
  const bool fits = size >= 4 && u64{count} * sizeof(RegistrationEntry) <= size - 4;
  std::vector<u32> inside(fits ? count : 0, 0);
  for (u32 i = 0; i < inside.size(); ++i) {
    RegistrationEntry& e = *Translate<RegistrationEntry>(table + 4 + 16 * i);
    if (e.object != 0u && e.object < size) {
      e.object = table + e.object;
      inside[i] = 1;
    }
  }
  GlobalIdMap::RegisterTable(table, table);
  for (u32 i = 0; i < inside.size(); ++i) {
    const u32 object = Translate<RegistrationEntry>(table + 4 + 16 * i)->object;
    if (inside[i] != 0 && object != 0 && !block.Holds(object, sizeof(ModelFile))) {
      orv::fuzz::Fail(fmt::format("entry {} keeps a model file outside its block", i));
    }
  }
  ObjectTypeRegistryC::RegisterTable(table);
  CheckNodesLieInTable(GlobalIdMap::Map(), block, table, "the global identifier map");
  CheckNodesLieInTable(ObjectTypeRegistryC::Map(), block, table, "registry C");
  const u32 registered = GlobalIdMap::Map().Count();
  for (u32 i = 0; i < registered; ++i) {
    if (GlobalIdMap::Find(Load<u32>(table + 4 + 16 * i)) == 0) {
      orv::fuzz::Fail("a registered identifier is not found");
    }
  }
  GlobalIdMap::UnregisterTable(table);
  ObjectTypeRegistryC::UnregisterTable(table);
  if (GlobalIdMap::Map().Count() != 0 || ObjectTypeRegistryC::Map().Count() != 0) {
    orv::fuzz::Fail("unregistering the table left nodes behind");
  }
  return 0;
}
