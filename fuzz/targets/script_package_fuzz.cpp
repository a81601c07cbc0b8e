// Script packages: a package block from the input, held in a block of
// allocator A as the file layer leaves it, registered, its modules found by
// their keys and bound to a machine, unregistered, registered again (its
// offsets are resolved by then) and unregistered. Unregistering must take
// every record out of the module tree.

#include "fuzz/fuzz_support.h"
#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_vm.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kMachine = orv::testing::kScratchStart;

void SetUp() {
  InitGlobalAllocators();
  RunStaticInitialisers();
  Translate<ScriptVm>(kMachine)->Construct();
}

void BindEach(u32 block, u32 registered) {
  if (registered == 0) {
    return;
  }
  const u32 records = Load<u32>(block + 8);
  const s32 count = Load<s32>(block + 12);
  ScriptVm& vm = *Translate<ScriptVm>(kMachine);
  for (s32 i = 0; i < count && i < 64; ++i) {
    const u32 key = Load<u32>(records + static_cast<u32>(i) * 32 + 16);
    if (const u32 record = ScriptModuleTree::Find(key); record != 0) {
      vm.LoadModule(Load<u32>(record + 28));
      vm.UnloadModule();
    }
  }
}

void ExpectTreeEmpty(const char* when) {
  if (Load<u32>(ScriptModuleTree::kRootSlot) != 0) {
    orv::fuzz::Fail(when);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const u32 block = orv::fuzz::InAllocatorA({data, size});
  if (block == 0) {
    return 0;
  }
  BindEach(block, ScriptPackage::Register(block));
  ScriptPackage::Unregister(block);
  ExpectTreeEmpty("a record stayed in the module tree after its package was unregistered");
  BindEach(block, ScriptPackage::Register(block));
  ScriptPackage::Unregister(block);
  ExpectTreeEmpty("a record of a package registered again stayed in the module tree");
  FreeMemory(block);
  return 0;
}
