// The script assembler, with the loader as its cross-check: a source text
// from the input is assembled, and a module the assembler makes must be one
// that preparation accepts and a machine binds.

#include <string_view>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_vm.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

constexpr u32 kMachine = orv::testing::kScratchStart;
// Longer sources only repeat what shorter ones reach, more slowly.
constexpr size_t kMaxSource = 16384;

void SetUp() {
  InitGlobalAllocators();
  RunStaticInitialisers();
  Translate<ScriptVm>(kMachine)->Construct();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxSource) {
    return 0;
  }
  orv::fuzz::InputScope scope(&SetUp);
  const orv::script_asm::Result result =
      orv::script_asm::Assemble(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result.ok) {
    return 0;
  }
  orv::testing::GuardedInput module(result.module.bytes);
  PrepareScriptModule(module.address(), module.address(), module.size());
  if (ScriptModule::PreparedExtent(module.address()) == 0) {
    orv::fuzz::Fail("the loader refuses a module the assembler made");
  }
  for (const auto& [label, id] : result.module.functions) {
    if (ScriptModule::FindFunction(id, module.address()) != result.module.labels.at(label)) {
      orv::fuzz::Fail("a function of the assembled module is not found at its label");
    }
  }
  ScriptVm& vm = *Translate<ScriptVm>(kMachine);
  vm.LoadModule(module.address());
  if (vm.module != module.address()) {
    orv::fuzz::Fail("a machine does not bind a module the assembler made");
  }
  vm.UnloadModule();
  return 0;
}
