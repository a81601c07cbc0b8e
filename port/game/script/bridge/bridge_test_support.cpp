/*
 * Fills guest memory so that scripts can run against it and records what they do. SetUp must come
 * first: it writes the handler names that ScriptComponent::LoadModule looks up and routes native
 * numbers to functions. Module then puts assembled scripts where lookups by name hash find them,
 * and NewMachine and NewComponent supply the records that run them. Scripts report back through
 * See, which appends to the list behind Seens().
 */
#include "port/game/script/bridge/bridge_test_support.h"

#include <cstring>

#include <gtest/gtest.h>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "tools/script_asm/script_asm.h"

namespace bridge_test {

namespace {

using orv::testing::ImageBuilder;

constexpr u32 kNativeArrays = 0x82600000;

void See(ScriptVm* vm, NativeCallRecord* call) {
  // The context word is 0 when no call context is open; machine and owner then stay 0 in the
  // entry.
  const u32 context = Translate<InstanceScriptVm>(vm->address())->contextWord;
  Seen seen{static_cast<s32>(call->ArgumentPayload(0)), 0, 0};
  if (context != 0) {
    seen.machine = Translate<ScriptCallContext>(context)->machine;
    seen.owner = Translate<ScriptCallContext>(context)->owner;
  }
  Seens().push_back(seen);
}

void CallByHash(ScriptVm*, NativeCallRecord* call) {
  InstanceScriptVm::CallFunctionByHash(call->ArgumentPayload(0), call->ArgumentPayload(1));
}

}  // namespace

std::vector<Seen>& Seens() {
  static std::vector<Seen> seen;
  return seen;
}

void BridgeTest::SetUp() {
  GuestTest::SetUp();
  RunStaticInitialisers();
  // The list is a function-local static that outlives each test, so entries of the previous one
  // must go.
  Seens().clear();
  image_.TextAt(kEndHandlerNameText, kEndHandlerName);
  for (u32 i = 0; i < ScriptComponent::kHandlerCount; ++i) {
    image_.WordAt(ScriptComponent::kHandlerNameTable + 4 * i, image_.Text(kHandlerNames[i]));
  }
  orv::testing::NativeTable natives(image_, NativeGroupTable::kAddress, kNativeArrays);
  natives.Bind(kSeeNative, GuestEntry<&See>, "See");
  natives.Bind(kCallByHashNative, GuestEntry<&CallByHash>, "CallByHash");
  // These three are bound by guest address, so a script's call passes through the registered guest
  // entries.
  natives.Put(kUnloadByName, 0x824DCBB0);
  natives.Put(kLoadByName, 0x824DCC70);
  natives.Put(kLoadByNameFlagged, 0x824DCD30);
}

u32 BridgeTest::Module(const std::string& name, const std::string& source) {
  auto result = orv::script_asm::Assemble(source);
  // A fatal assertion needs a void function, so a source that fails to assemble is reported and
  // the code runs on.
  EXPECT_TRUE(result.ok) << name << ": " << result.error;
  const u32 size = static_cast<u32>(result.module.bytes.size());
  const u32 module = image_.Reserve(size, 16);
  tol::memory::Write(module, result.module.bytes.data(), size);
  PrepareScriptModule(module, module, size);
  const u32 record = image_.Reserve(sizeof(ScriptModuleRecord), 16);
  std::memset(Translate<u8>(record), 0, sizeof(ScriptModuleRecord));
  Translate<ScriptModuleRecord>(record)->key = NameId(name);
  Translate<ScriptModuleRecord>(record)->module = module;
  EXPECT_EQ(ScriptModuleTree::Insert(record), 1u) << name;
  return record;
}

u32 BridgeTest::ModuleOf(u32 record) { return Translate<ScriptModuleRecord>(record)->module; }

u32 BridgeTest::NewMachine() {
  const u32 machine = image_.Reserve(sizeof(InstanceScriptVm), 16);
  std::memset(Translate<u8>(machine), 0, sizeof(InstanceScriptVm));
  InstanceScriptVm::Construct(machine);
  return machine;
}

u32 BridgeTest::NewComponent() {
  const u32 component = image_.Reserve(sizeof(ScriptComponent), 16);
  // The fill shows which handler entries LoadModule wrote: those of functions the module lacks
  // still read 0xAAAAAAAA.
  std::memset(Translate<u8>(component), 0xAA, sizeof(ScriptComponent));
  ScriptComponent& c = Component(component);
  c.classTable = ScriptComponent::kClassTable;
  for (u32 i = 0; i < ScriptComponent::kMachineCount; ++i) {
    // The fill must not reach the machines, since LoadModule takes a machine as free only when its
    // module word is 0.
    std::memset(&c.machines[i], 0, sizeof(InstanceScriptVm));
    InstanceScriptVm::Construct(c.MachineAddress(i));
  }
  return component;
}

}  // namespace bridge_test
