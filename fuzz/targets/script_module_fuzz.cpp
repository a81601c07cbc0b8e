// The script module loader: a module from the input in a guarded block of
// its own, prepared, looked up by the identifiers its function table gives
// and by others, bound to a machine and unbound. A module preparation
// accepts must bind; one it refuses must not.

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_vm.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

// The machine the modules are bound to, in the image builder's range.
constexpr u32 kMachine = orv::testing::kScratchStart;

void SetUp() {
  InitGlobalAllocators();
  RunStaticInitialisers();
  Translate<ScriptVm>(kMachine)->Construct();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const u32 vm = kMachine;

  orv::testing::GuardedInput module({data, size});
  PrepareScriptModule(module.address(), module.address(), module.size());
  const bool prepared = ScriptModule::PreparedExtent(module.address()) != 0;
  if (prepared) {
    const ScriptModule& m = ScriptModule::At(module.address());
    const u32 table = module.address() + m.functionTableOffset;
    const s32 count = Load<s32>(table);
    for (s32 i = 0; i < count && i < 64; ++i) {
      const u32 id = Load<u32>(table + 4 + static_cast<u32>(i) * 8);
      if (ScriptModule::FindFunction(id, module.address()) >= static_cast<u32>(s32{m.codeSize})) {
        orv::fuzz::Fail("a listed function was not found inside the code");
      }
    }
  }
  ScriptModule::FindFunction(0x12345678, module.address());
  ScriptVm& machine = *Translate<ScriptVm>(vm);
  machine.LoadModule(module.address());
  if ((machine.module != 0) != prepared) {
    orv::fuzz::Fail("a machine bound a module that preparation refused, or refused one it accepted");
  }
  machine.LoadModule(module.address());  // again: the same binding
  machine.UnloadModule();
  return 0;
}
