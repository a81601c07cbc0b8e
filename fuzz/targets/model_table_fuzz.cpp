// Files the kind-2 loader reads: the input in a block of allocator A of
// exactly its size, as the single-file read leaves it, handed to the
// model-file table registration. A file that is no table stays byte for
// byte as read; a registered one names only entries, names and model files
// inside its block, and unregistering it leaves the map as empty as it was.

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/resources/identifier_registries.h"
#include "port/game/render/resources/model_table_loader.h"

namespace {

void SetUp() {
  InitGlobalAllocators();
  GlobalIdMap::Construct();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const u32 file = orv::fuzz::InAllocatorA({data, size});
  HoldingAllocation block;
  if (file == 0 || !FindHoldingAllocation(file, &block)) {
    return 0;
  }
  const u32 length = static_cast<u32>(size);
  if (RegisterLoadedModelTable(file, length) != nullptr) {
    if (std::memcmp(Translate<u8>(file), data, size) != 0) {
      orv::fuzz::Fail("a file that is no table was written");
    }
    if (GlobalIdMap::Map().Count() != 0) {
      orv::fuzz::Fail("a file that is no table registered something");
    }
    return 0;
  }
  const u32 count = Load<u32>(file);
  for (u32 i = 0; i < count; ++i) {
    const RegistrationEntry& e = *Translate<RegistrationEntry>(file + 4 + 16 * i);
    if ((e.name != 0u && !block.Holds(e.name, 1)) || (e.object != 0u && !block.Holds(e.object, 4))) {
      orv::fuzz::Fail(fmt::format("entry {} leads outside its file", i));
    }
  }
  const OrderedMap map = GlobalIdMap::Map();
  for (u32 node = map.Begin(); node != map.Head(); node = map.Next(node)) {
    const u32 entry = map.N(node).value;
    if (entry < file + 4 || (entry - file - 4) % 16 != 0 || !block.Holds(entry, 16)) {
      orv::fuzz::Fail("the map holds an entry outside the table");
    }
  }
  GlobalIdMap::UnregisterTable(file);
  if (GlobalIdMap::Map().Count() != 0) {
    orv::fuzz::Fail("unregistering the table left nodes behind");
  }
  return 0;
}
