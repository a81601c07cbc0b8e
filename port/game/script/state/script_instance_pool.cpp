/*
 * Keeps the script instances in a fixed array of slots in guest memory and drives each from
 * binding to release. Spawn takes the first slot with key 0, binds the module and may run its body
 * up to the first yield; Update resumes yielded bodies and ends the finished ones. Between those
 * steps the hooks call one function by hash in the occupied slots, whether or not the body is
 * still running. AfterRun only clears the running mark; EndInstance, reached from Update or
 * Shutdown, frees the slot.
 */
#include "port/game/script/state/script_instance_pool.h"

#include <cstring>

#include "kit/system/call_log.h"

#include "port/game/core/containers/avl_tree.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/core/util/script_package.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/instance/instance_script_vm.h"

namespace {

const GuestGlobal<u8> g_script_render_flag(0x8267CC5E);
const GuestGlobal<be<u32>> g_current_render_target_set(0x8267D084);

// Slots lie back to back: index 1 is 0x830807C0 + 76 = 0x8308080C.
u32 SlotAddress(u32 index) { return ScriptInstancePool::kSlots + index * sizeof(ScriptInstanceSlot); }

// Ends the instance: its machine lets the module go, the slot is free.
void EndInstance(ScriptInstanceSlot* slot) {
  // The result is released and reset while the module is still bound. The key is cleared last, and
  // that is what lets Spawn take the slot again.
  slot->result.Release();
  slot->result = ScriptValue{};
  slot->vm.UnloadModule();
  slot->vm.runState = ScriptRunState::Idle;
  slot->running = 0;
  slot->key = 0;
}

// Both halves are needed: the key alone marks a slot as taken, but only a bound module gives the
// machine code to run.
bool Occupied(const ScriptInstanceSlot* slot) { return slot->key != 0u && slot->vm.module != 0u; }

// Runs one piece of an instance's top-level code; a run that completed or
// stopped ends the code.
void AfterRun(ScriptInstanceSlot* slot, u32 completed) {
  // The state is read after the run, so a body that yielded keeps its running mark, while an Idle
  // or Stopped one loses it even when completed is 0.
  u32 state = slot->vm.runState;
  if (completed != 0 || state == ScriptRunState::Idle || state == ScriptRunState::Stopped) {
    slot->running = 0;
  }
}

}  // namespace

ScriptInstanceSlot* ScriptInstancePool::Slot(u32 index) {
  // Index 48 or above gives null. The loops here stay below kSlotCount, so they use the pointer
  // without testing it.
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
    // Zeroing has to come before Construct, which would otherwise have its work wiped. The class
    // table is set after both.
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
    // A zero class table means Init has not prepared this machine, so it is built here before a
    // module is loaded.
    if (slot->vm.classTable == 0u) {
      slot->vm.Construct();
      slot->vm.classTable = InstanceScriptVm::ClassTable();
    }
    slot->vm.LoadModule(Translate<ScriptModuleRecord>(record)->module);
    // A failed bind returns before the key is written, so the slot still counts as free.
    if (slot->vm.module == 0u) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Script module {:08X} cannot be bound; no instance", module);
      return 0;
    }
    // The key is set before the body runs, so a Spawn made during that run passes over this slot.
    slot->key = module;
    slot->running = 1;
    TOL_LOG_INFO(GetCoreLogCategory(), "Script instance {} runs module {:08X}", i, module);
    if (start != 0) {
      // A body that finishes in this first run only loses its running mark; the slot stays
      // occupied, and open to hooks, until the next Update.
      AfterRun(slot, slot->vm.RunModuleBody(&slot->result));
    }
    return SlotAddress(i);
  }
  TOL_LOG_WARN(GetCoreLogCategory(), "No free script instance slot for module {:08X}", module);
  return 0;
}

void ScriptInstancePool::Update() {
  tol::system::CallLog::Record("ScriptInstancePool::Update");
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (!Occupied(slot)) {
      continue;
    }
    u32 state = slot->vm.runState;
    if (slot->running != 0 && (state == ScriptRunState::Yielded || state == ScriptRunState::CallAgain)) {
      AfterRun(slot, slot->vm.Resume(&slot->result, ScriptType::Any));
    }
    // Tested after the resume, so code that finishes in this step frees its slot in the same pass,
    // as does code that had already finished inside Spawn.
    if (slot->running == 0) {
      EndInstance(slot);
    }
  }
}

void ScriptInstancePool::Shutdown() {
  tol::system::CallLog::Record("ScriptInstancePool::Shutdown");
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    // Wider than Occupied: either a key or a module is enough, so a half-filled slot is emptied
    // too.
    if (slot->key != 0u || slot->vm.module != 0u) {
      EndInstance(slot);
    }
  }
}

void ScriptInstancePool::ReleaseAll() { Shutdown(); }

void ScriptInstancePool::SpawnByName(u32 name, u32 flag) {
  const char* text = Translate<const char>(name);
  // The scan for the terminator stops at 256 characters, so a longer name is identified by its
  // first 256.
  Spawn(NameId(std::string_view(text, strnlen(text, 256))), 20, flag);
}

void ScriptInstancePool::RunFrameStartHook() {
  tol::system::CallLog::Record("ScriptInstancePool::RunFrameStartHook");
  CallInEvery(ScriptHook::kFrame);
}

void ScriptInstancePool::RunSceneHook() {
  tol::system::CallLog::Record("ScriptInstancePool::RunSceneHook");
  CallInEvery(ScriptHook::kScene);
}

void ScriptInstancePool::RunShadowPassHook() {
  tol::system::CallLog::Record("ScriptInstancePool::RunShadowPassHook");
  CallInEvery(ScriptHook::kShadowPass);
}

void ScriptInstancePool::RunRenderTargetHook() {
  tol::system::CallLog::Record("ScriptInstancePool::RunRenderTargetHook");
  // With the flag clear, the current set is neither ended nor forgotten.
  if (ScriptRenderFlag() == 0) {
    return;
  }
  CallInEvery(ScriptHook::kRenderTarget);
  // Read after the hook, so a set that a script has just begun is ended here as well. Zeroing it
  // afterwards keeps the next call from ending it twice.
  if (CurrentRenderTargetSet() != 0u) {
    RenderTargetSet::End(CurrentRenderTargetSet());
  }
  CurrentRenderTargetSet() = 0;
}

// The event forward of the game object: which modules it reaches and how is
// not described yet, so this least form only records the call.
void ScriptInstancePool::CallInModules(u32) { tol::system::CallLog::Record("ScriptInstancePool::CallInModules"); }

u8& ScriptRenderFlag() { return g_script_render_flag.get(); }
be<u32>& CurrentRenderTargetSet() { return g_current_render_target_set.get(); }

void ScriptInstancePool::CallInEvery(u32 function) {
  for (u32 i = 0; i < kSlotCount; ++i) {
    ScriptInstanceSlot* slot = Slot(i);
    if (!Occupied(slot)) {
      continue;
    }
    s32 offset = slot->vm.FindFunctionByHash(function);
    // A negative offset means the module lacks the function; the slot is skipped and the others
    // are still called.
    if (offset < 0) {
      continue;
    }
    // Each call gets its own result in a guest stack frame, released before the frame goes out of
    // scope.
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
