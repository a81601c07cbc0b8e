// Native calls from scripts against Lua 5.4 calling a C function: a loop
// that calls a native answering a constant, and a loop that calls a native
// echoing its argument (i = echo(i) + 1). The script runs on the game's
// machine class, so each call goes through the interpreter's call record,
// the class's native slot and the native group table of the image.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdlib>

#include <fmt/format.h>

#include "bench/ratio.h"
#include "kit/core/function_table.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_type.h"
#include "tools/script_asm/script_asm.h"

namespace {

// Measures the cost of calling out of a script by running loops of kTurns calls, so that entering
// the script function once per iteration hardly counts. NativeSetup assembles the script, installs
// two host functions where the interpreter looks for natives, and loads the module; LuaSetup does
// the equivalent for Lua. Both are built once and shared by their two benchmarks. RunScript and
// RunLua time the calls and afterwards check the last result, so a loop that computes the wrong
// thing is reported as an error and not as a time.
constexpr s32 kTurns = 100000;
constexpr s32 kConstant = 42;

// The number after native selects the function: 0x0301 is group 3, entry 1, and 0x0302 is group 3,
// entry 2, matching what NativeSetup stores. The constant loop returns the last native result, 42;
// the echo loop gains 1 per turn and so returns the turn count itself.
constexpr const char* kScript = R"(
    .variables 2
    .function constant
    .function echo
        end
    constant:                   ; i = 0; while i < n: x = k(); i += 1
        push.int8 0
        var.store 0
    constant_loop:
        var.push 0
        arg 1
        lt
        jump.false constant_done
        native 0, 0x0301
        var.store 1
        var.push 0
        push.int8 1
        add
        var.store 0
        jump constant_loop
    constant_done:
        var.push 1
        return
    echo:                       ; i = 0; while i < n: i = echo(i) + 1
        push.int8 0
        var.store 0
    echo_loop:
        var.push 0
        arg 1
        lt
        jump.false echo_done
        var.push 0
        native 1, 0x0302
        push.int8 1
        add
        var.store 0
        jump echo_loop
    echo_done:
        var.push 0
        return
)";

// The first line copies the globals k and e into locals when the chunk runs, so the loops call
// them as upvalues without a global lookup on each turn.
constexpr const char* kLua = R"(
local k, e = k, e
function constant(n)
  local x
  local i = 0
  while i < n do
    x = k()
    i = i + 1
  end
  return x
end
function echo(n)
  local i = 0
  while i < n do i = e(i) + 1 end
  return i
end
)";

void NativeConstant(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(kConstant); }
// The argument goes through a local copy, so writing the result does not depend on the record's
// argument storage staying unchanged.
void NativeEcho(ScriptVm*, NativeCallRecord* record) {
  ScriptValue argument = record->Argument(0);
  record->SetResultCopy(&argument);
}

constexpr u32 kVmAddress = 0x90000000;
constexpr u32 kArgsAddress = 0x90000100;
constexpr u32 kModuleAddress = 0x90010000;
// The group array of the natives: image data.
constexpr u32 kGroupArray = 0x82600000;
// Code addresses the port leaves free, near the end of the code range.
constexpr u32 kConstantNative = 0x824F2B00;
// The code range installed below ends at 0x82110000 + 0x3E2B70 = 0x824F2B70, so the two addresses
// lie 0x70 and 0x6C bytes before its end.
constexpr u32 kEchoNative = 0x824F2B04;

// Binds F to a guest address and returns the value to store in the group array. An address that
// already has a function aborts the run, because the benchmark would otherwise clash with a
// function of the port.
template <auto F>
u32 Register(u32 address, const char* name) {
  if (tol::runtime::LookupFunction(address) != nullptr) {
    fmt::print(stderr, "native bench: guest {:08X} is taken\n", address);
    std::abort();
  }
  return tol::runtime::RegisterHostFunction(GuestEntry<F>, address, name);
}

// The member order matters: thread is declared after memory and is therefore destroyed before it.
struct NativeSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  ScriptVm* vm = nullptr;
  u32 module = 0;

  NativeSetup() {
    tol::memory::SetCurrent(&memory);
    tol::runtime::ResetImage();
    tol::ResetRegisteredState();
    tol::runtime::InstallImage({0x82110000, 0x3E2B70, 0x82000000, 0x11A0000});
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench natives");
    // Runs before the group entry is stored, so whatever the initialisers may write there cannot
    // replace the benchmark's group.
    RunStaticInitialisers();
    // The natives sit in the code range, as the game's do, where a call
    // finds them through the indirect-call table.
    Store<u32>(NativeGroupTable::EntryAddress(3), kGroupArray);
    // Entries are 4 bytes wide and indexed by the low byte of the native number, so 0x0301 is
    // found at offset 4 and 0x0302 at offset 8.
    Store<u32>(kGroupArray + 1 * 4, Register<&NativeConstant>(kConstantNative, "NativeConstant"));
    Store<u32>(kGroupArray + 2 * 4, Register<&NativeEcho>(kEchoNative, "NativeEcho"));
    auto assembled = orv::script_asm::Assemble(kScript);
    if (!assembled.ok) {
      fmt::print(stderr, "native bench: {}\n", assembled.error);
      std::abort();
    }
    const auto& bytes = assembled.module.bytes;
    tol::memory::Write(kModuleAddress, bytes.data(), static_cast<u32>(bytes.size()));
    module = kModuleAddress;
    // The assembled bytes must already be in guest memory, as the module is prepared in place and
    // then loaded from the same address.
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    InstanceScriptVm::Construct(kVmAddress);
    vm = &Translate<InstanceScriptVm>(kVmAddress)->base;
    vm->LoadModule(module);
    ScriptValue* out = Translate<ScriptValue>(kArgsAddress);
    *out = ScriptValue{};
    // The module body is just the end at the top of the script; the timed functions are called
    // later by offset.
    vm->RunModuleBody(out);
  }
};

NativeSetup& Natives() {
  static NativeSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void RunScript(benchmark::State& state, const char* function, s32 expected) {
  NativeSetup& s = Natives();
  // Looked up once outside the timed loop, since the offset stays the same for all iterations.
  u32 offset = ScriptModule::FindFunction(NameId(function), s.module);
  ScriptValue* out = Translate<ScriptValue>(kArgsAddress);
  ScriptValue* args = Translate<ScriptValue>(kArgsAddress + 8);
  // The argument array outlives a run in the shared guest memory, so a later run reuses it and
  // only overwrites its entry.
  if (args->type != ScriptType::Array) {
    ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), args, 1);
  }
  ScriptValue turns{static_cast<u32>(kTurns), ScriptType::Int};
  // Index 0 of the array is what the script reads as arg 1.
  ScriptArray::SetByIndex(ScriptArray::Descriptor(), args, 0, &turns);
  for (auto _ : state) {
    s.vm->CallAtOffsetWithArgs(out, offset, args);
    benchmark::DoNotOptimize(out->payload.value());
  }
  if (out->ToInt() != expected) {
    state.SkipWithError("the script computed something else");
  }
  state.SetItemsProcessed(state.iterations() * kTurns);
}

int LuaConstant(lua_State* L) {
  lua_pushinteger(L, kConstant);
  return 1;
}
int LuaEcho(lua_State* L) {
  // Cuts or pads the stack to exactly one value, which is then the top one and is returned as the
  // result.
  lua_settop(L, 1);
  return 1;
}

struct LuaSetup {
  lua_State* L = luaL_newstate();
  LuaSetup() {
    // Both functions must be registered before the chunk runs, because its first line captures
    // them; registered later, the locals would hold nil.
    lua_register(L, "k", &LuaConstant);
    lua_register(L, "e", &LuaEcho);
    if (luaL_dostring(L, kLua) != LUA_OK) {
      fmt::print(stderr, "native bench: {}\n", lua_tostring(L, -1));
      std::abort();
    }
  }
  ~LuaSetup() { lua_close(L); }
};

void RunLua(benchmark::State& state, const char* function, s32 expected) {
  static LuaSetup lua;
  lua_State* L = lua.L;
  lua_Integer result = 0;
  for (auto _ : state) {
    lua_getglobal(L, function);
    lua_pushinteger(L, kTurns);
    lua_call(L, 1, 1);
    result = lua_tointeger(L, -1);
    // Keeps the stack level across iterations; without it every call would leave a result behind.
    lua_pop(L, 1);
    benchmark::DoNotOptimize(result);
  }
  if (static_cast<s32>(result) != expected) {
    state.SkipWithError("Lua computed something else");
  }
  // An item is one turn, that is one native call with its loop overhead, as in RunScript.
  state.SetItemsProcessed(state.iterations() * kTurns);
}

void ScriptConstantNativeLoop(benchmark::State& state) { RunScript(state, "constant", kConstant); }
void LuaConstantFunctionLoop(benchmark::State& state) { RunLua(state, "constant", kConstant); }
void ScriptEchoNativeLoop(benchmark::State& state) { RunScript(state, "echo", kTurns); }
void LuaEchoFunctionLoop(benchmark::State& state) { RunLua(state, "echo", kTurns); }

BENCHMARK(ScriptConstantNativeLoop);
BENCHMARK(LuaConstantFunctionLoop);
BENCHMARK(ScriptEchoNativeLoop);
BENCHMARK(LuaEchoFunctionLoop);

// The names must match the registered benchmarks, with the script side first and Lua second.
const BenchRatio kConstantCalls("ScriptConstantNativeLoop", "LuaConstantFunctionLoop");
const BenchRatio kEchoCalls("ScriptEchoNativeLoop", "LuaEchoFunctionLoop");

}  // namespace
