// The game-state variable tree (an AVL tree of 28-byte nodes in guest
// memory, carved from blocks of 128) against std::map from a name
// identifier to an 8-byte value, over 1000 variables: finding each, and
// setting each one that exists to a new integer.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/function_table.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/instance/state_variable_tree.h"

namespace {

constexpr u32 kVariables = 1000;
constexpr u32 kValueAddress = 0x90000000;  // the setter's value argument

// Name identifiers, as the variables are keyed in the game.
const std::vector<u32>& Keys() {
  static const std::vector<u32> keys = [] {
    std::mt19937 rng(31);
    std::vector<u32> k;
    for (u32 i = 0; i < kVariables; ++i) {
      k.push_back(rng());
    }
    return k;
  }();
  return keys;
}

struct TreeSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;

  TreeSetup() {
    tol::memory::SetCurrent(&memory);
    tol::runtime::ResetImage();
    tol::ResetRegisteredState();
    tol::runtime::InstallImage({0x82110000, 0x3E2B70, 0x82000000, 0x11A0000});
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench state variables");
    RunStaticInitialisers();  // builds the tree
    for (u32 k : Keys()) {
      StateVariableTree::SetValue(k, Value(static_cast<s32>(k)));
    }
  }
  static ScriptValue* Value(s32 v) {
    ScriptValue* value = Translate<ScriptValue>(kValueAddress);
    *value = ScriptValue{static_cast<u32>(v), ScriptType::Int};
    return value;
  }
};

TreeSetup& Tree() {
  static TreeSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

// The host map's value: the same 8-byte tagged value.
struct HostValue {
  u32 payload;
  s32 type;
};

std::map<u32, HostValue> FilledMap() {
  std::map<u32, HostValue> m;
  for (u32 k : Keys()) {
    m.emplace(k, HostValue{k, ScriptType::Int});
  }
  return m;
}

void StateVariableFind(benchmark::State& state) {
  Tree();
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 k : Keys()) {
      sum += Translate<ScriptValue>(StateVariableTree::Find(k))->payload;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kVariables);
}

void StdMapVariableFind(benchmark::State& state) {
  const std::map<u32, HostValue> m = FilledMap();
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 k : Keys()) {
      sum += m.find(k)->second.payload;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kVariables);
}

void StateVariableSet(benchmark::State& state) {
  Tree();
  s32 round = 0;
  for (auto _ : state) {
    for (u32 k : Keys()) {
      StateVariableTree::SetValue(k, TreeSetup::Value(round));
    }
    ++round;
  }
  state.SetItemsProcessed(state.iterations() * kVariables);
}

void StdMapVariableSet(benchmark::State& state) {
  std::map<u32, HostValue> m = FilledMap();
  s32 round = 0;
  for (auto _ : state) {
    for (u32 k : Keys()) {
      m.insert_or_assign(k, HostValue{static_cast<u32>(round), ScriptType::Int});
    }
    benchmark::DoNotOptimize(m.size());
    ++round;
  }
  state.SetItemsProcessed(state.iterations() * kVariables);
}

}  // namespace

BENCHMARK(StateVariableFind);
BENCHMARK(StdMapVariableFind);
BENCHMARK(StateVariableSet);
BENCHMARK(StdMapVariableSet);

static const BenchRatio kStateFindRatio("StateVariableFind", "StdMapVariableFind");
static const BenchRatio kStateSetRatio("StateVariableSet", "StdMapVariableSet");
