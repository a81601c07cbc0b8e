#include "port/game/script/state/script_instance_pool.h"

#include <cstring>

#include "kit/system/call_log.h"

#include "port/game/core/containers/avl_tree.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/core/util/script_package.h"
#include "port/game/script/instance/instance_script_vm.h"

namespace {

u32 SlotAddress(u32 index) { return ScriptInstancePool::kSlots + index * sizeof(ScriptInstanceSlot); }

// Ends the instance: its machine lets the module go, the slot is free.
void EndInstance(ScriptInstanceSlot* slot) {
  slot->result.Release();
  slot->result = ScriptValue{};
  slot->vm.UnloadModule();
  slot->vm.runState = ScriptRunState::Idle;
  slot->running = 0;
  slot->key = 0;
}

bool Occupied(const ScriptInstanceSlot* slot) { return slot->key != 0u && slot->vm.module != 0u; }

// Runs one piece of an instance's top-level code; a run that completed or
// stopped ends the code.
void AfterRun(ScriptInstanceSlot* slot, u32 completed) {
  u32 state = slot->vm.runState;
  if (completed != 0 || state == ScriptRunState::Idle || state == ScriptRunState::Stopped) {
    slot->running = 0;
  }
}

}  // namespace

ScriptInstanceSlot* ScriptInstancePool::Slot(u32 index) {
  if (!GuestCheck(index < kSlotCount)) {
    return nullptr;
  }
  return Translate<ScriptInstanceSlot>(SlotAddress(index));
}

void ScriptInstancePool::Init() {
  tol::system::CallLog::Record("ScriptInstancePool::Init");
  for (u32 i = 0; i < kSlotCount; ++i) {
    Store<u32>(kSlotPointers + i * 4, SlotAddress(i));
    auto* slot = Translate<ScriptInstanceSlot>(SlotAddress(i));
    if (slot->vm.module != 0u) {
      continue;  // a slot in use keeps its instance
    }
    std::memset(static_cast<void*>(slot), 0, sizeof(ScriptInstanceSlot));
    slot->vm.Construct();
    slot->vm.classTable = InstanceScriptVm::ClassTable();
  }
}

u32 ScriptInstancePool::Spawn(u32 module, u32, u32 start) {
  tol::system::CallLog::Record("ScriptInstancePool::Spawn");
  u32 record = ScriptModuleTree::Find(module);
  if (record == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Script module {:08X} is not loaded; no instance", module);
    return 0;
  }
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (slot->key != 0u) {
      continue;
    }
    if (slot->vm.classTable == 0u) {
      slot->vm.Construct();
      slot->vm.classTable = InstanceScriptVm::ClassTable();
    }
    slot->vm.LoadModule(Translate<ScriptModuleRecord>(record)->module);
    if (slot->vm.module == 0u) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Script module {:08X} cannot be bound; no instance", module);
      return 0;
    }
    slot->key = module;
    slot->running = 1;
    TOL_LOG_INFO(GetCoreLogCategory(), "Script instance {} runs module {:08X}", i, module);
    if (start != 0) {
      AfterRun(slot, slot->vm.RunModuleBody(&slot->result));
    }
    return SlotAddress(i);
  }
  TOL_LOG_WARN(GetCoreLogCategory(), "No free script instance slot for module {:08X}", module);
  return 0;
}

void ScriptInstancePool::UpdateAll() {
  tol::system::CallLog::Record("ScriptInstancePool::UpdateAll");
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (!Occupied(slot)) {
      continue;
    }
    u32 state = slot->vm.runState;
    if (slot->running != 0 && (state == ScriptRunState::Yielded || state == ScriptRunState::CallAgain)) {
      AfterRun(slot, slot->vm.Resume(&slot->result, ScriptType::Any));
    }
    if (slot->running == 0) {
      EndInstance(slot);
    }
  }
}

void ScriptInstancePool::UnloadAll() {
  tol::system::CallLog::Record("ScriptInstancePool::UnloadAll");
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (slot->key != 0u || slot->vm.module != 0u) {
      EndInstance(slot);
    }
  }
}

void ScriptInstancePool::ReleaseAll() { UnloadAll(); }

void ScriptInstancePool::SpawnByName(u32 name, u32 flag) {
  const char* text = Translate<const char>(name);
  Spawn(NameId(std::string_view(text, strnlen(text, 256))), 20, flag);
}

void ScriptInstancePool::RunFrameHook() {
  tol::system::CallLog::Record("ScriptInstancePool::RunFrameHook");
  CallInEvery(ScriptHook::kFrame);
}

void ScriptInstancePool::RunSceneHook() {
  tol::system::CallLog::Record("ScriptInstancePool::RunSceneHook");
  CallInEvery(ScriptHook::kScene);
}

void ScriptInstancePool::CallInEvery(u32 function) {
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (!Occupied(slot)) {
      continue;
    }
    s32 offset = slot->vm.FindFunctionByHash(function);
    if (offset < 0) {
      continue;
    }
    GuestStackFrame frame(sizeof(ScriptValue));
    auto* out = frame.as<ScriptValue>();
    *out = ScriptValue{};
    slot->vm.CallAtOffset(out, static_cast<u32>(offset));
    out->Release();
  }
}

u32 ScriptInstancePool::Count() {
  u32 n = 0;
  for (u32 i = 0; i < kSlotCount; ++i) {
    n += Occupied(Slot(i)) ? 1 : 0;
  }
  return n;
}
