// The script interpreter against Lua 5.4 on the same two loops: an
// arithmetic loop (a sum over a counter, two additions and a comparison per
// turn) and a call loop (a one-argument function called in a loop). Both
// run as one script function called from the host, with the loop's
// variables kept in the module's variable slots (Lua: locals).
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
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"
#include "tools/script_asm/script_asm.h"

namespace {

// Times two loops in the script machine and in Lua, and reports an error when the last result is
// wrong. Script() builds the guest side once: it assembles the text, copies the module into guest
// memory, loads it and runs its body. RunScript then finds a function's offset by name and calls
// it with a one-element argument array. Script() has to come first in a script run, because it
// makes the guest memory current.
constexpr s32 kTurns = 100000;

// Slot 0 holds i in both functions and slot 1 holds s. The slots belong to the module and are
// shared, so each function clears those it uses before its loop. With n = 3, arith adds 0, 1 and 2
// and returns 3.
constexpr const char* kScript = R"(
    .variables 2
    .function arith
    .function calls
        end
    arith:                      ; s = 0; i = 0; while i < n: s += i; i += 1
        push.int8 0
        var.store 0
        push.int8 0
        var.store 1
    arith_loop:
        var.push 0
        arg 1
        lt
        jump.false arith_done
        var.push 1
        var.push 0
        add
        var.store 1
        var.push 0
        push.int8 1
        add
        var.store 0
        jump arith_loop
    arith_done:
        var.push 1
        return
    calls:                      ; i = 0; while i < n: i = add1(i)
        push.int8 0
        var.store 0
    calls_loop:
        var.push 0
        arg 1
        lt
        jump.false calls_done
        push.zero
        var.push 0
        call 1, add1
        var.store 0
        jump calls_loop
    calls_done:
        var.push 0
        return
    add1:
        arg 1
        push.int8 1
        add
        return
)";

// arith and calls are globals because RunLua fetches them by name; add1 is local, so calls reaches
// it as an upvalue, without a global lookup on each turn.
constexpr const char* kLua = R"(
function arith(n)
  local s = 0
  local i = 0
  while i < n do
    s = s + i
    i = i + 1
  end
  return s
end
local function add1(x) return x + 1 end
function calls(n)
  local i = 0
  while i < n do i = add1(i) end
  return i
end
)";

// The machine has to fit in the 256 bytes below kArgsAddress. The result value lies at
// kArgsAddress and the argument array's value 8 bytes above it.
constexpr u32 kVmAddress = 0x90000000;
constexpr u32 kArgsAddress = 0x90000100;
constexpr u32 kModuleAddress = 0x90010000;

struct ScriptSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  ScriptVm* vm = nullptr;
  u32 module = 0;

  ScriptSetup() {
    tol::memory::SetCurrent(&memory);
    tol::runtime::ResetImage();
    tol::ResetRegisteredState();
    tol::runtime::InstallImage({0x82110000, 0x3E2B70, 0x82000000, 0x11A0000});
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench main");
    RunStaticInitialisers();
    auto assembled = orv::script_asm::Assemble(kScript);
    if (!assembled.ok) {
      fmt::print(stderr, "script bench: {}\n", assembled.error);
      std::abort();
    }
    const auto& bytes = assembled.module.bytes;
    tol::memory::Write(kModuleAddress, bytes.data(), static_cast<u32>(bytes.size()));
    module = kModuleAddress;
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    vm = Translate<ScriptVm>(kVmAddress);
    vm->Construct();
    vm->LoadModule(module);
    ScriptValue* out = Translate<ScriptValue>(kArgsAddress);
    *out = ScriptValue{};
    vm->RunModuleBody(out);
  }
};

ScriptSetup& Script() {
  static ScriptSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

// A one-element array of n, the argument of a call.
ScriptValue* Arguments(s32 n) {
  ScriptValue* args = Translate<ScriptValue>(kArgsAddress + 8);
  // The array is made once; later runs find its type already set and only overwrite element 0.
  if (args->type != ScriptType::Array) {
    ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), args, 1);
  }
  ScriptValue number{static_cast<u32>(n), ScriptType::Int};
  ScriptArray::SetByIndex(ScriptArray::Descriptor(), args, 0, &number);
  return args;
}

void RunScript(benchmark::State& state, const char* function, s32 expected) {
  ScriptSetup& s = Script();
  // The script's lookup is done once, outside the timed loop; Lua's lookup by name is inside it,
  // one for every 100000 turns.
  u32 offset = ScriptModule::FindFunction(NameId(function), s.module);
  ScriptValue* out = Translate<ScriptValue>(kArgsAddress);
  ScriptValue* args = Arguments(kTurns);
  for (auto _ : state) {
    s.vm->CallAtOffsetWithArgs(out, offset, args);
    benchmark::DoNotOptimize(out->payload.value());
  }
  if (out->ToInt() != expected) {
    state.SkipWithError("the script computed something else");
  }
}

struct LuaSetup {
  lua_State* L = luaL_newstate();
  LuaSetup() {
    if (luaL_dostring(L, kLua) != LUA_OK) {
      fmt::print(stderr, "script bench: {}\n", lua_tostring(L, -1));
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
    // The call takes the function and its argument off the stack and leaves one result, which the
    // pop removes, so the stack does not grow from one iteration to the next.
    lua_getglobal(L, function);
    lua_pushinteger(L, kTurns);
    lua_call(L, 1, 1);
    result = lua_tointeger(L, -1);
    lua_pop(L, 1);
    benchmark::DoNotOptimize(result);
  }
  // The script's integers are 32-bit; Lua's are 64-bit.
  if (static_cast<s32>(result) != expected) {
    state.SkipWithError("Lua computed something else");
  }
}

// The sum is 4999950000, too large for 32 bits. The product is taken in 64 bits and the cast keeps
// the low 32, 704982704, the value a wrapping 32-bit sum arrives at.
constexpr s32 kSum = static_cast<s32>(static_cast<s64>(kTurns) * (kTurns - 1) / 2);

void ScriptArithmeticLoop(benchmark::State& state) { RunScript(state, "arith", kSum); }
void LuaArithmeticLoop(benchmark::State& state) { RunLua(state, "arith", kSum); }
// calls counts i up to n and returns it, so the expected result is the turn count itself.
void ScriptCallLoop(benchmark::State& state) { RunScript(state, "calls", kTurns); }
void LuaCallLoop(benchmark::State& state) { RunLua(state, "calls", kTurns); }

BENCHMARK(ScriptArithmeticLoop);
BENCHMARK(LuaArithmeticLoop);
BENCHMARK(ScriptCallLoop);
BENCHMARK(LuaCallLoop);

const BenchRatio kArithmetic("ScriptArithmeticLoop", "LuaArithmeticLoop");
const BenchRatio kCalls("ScriptCallLoop", "LuaCallLoop");

}  // namespace
