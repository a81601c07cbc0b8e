#include "port/game/script/natives/instance_natives.h"

#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/instance/script_module_cache.h"
#include "port/game/script/natives/native_values.h"
#include "port/game/script/vm/script_module.h"

namespace {

using Pool = ScriptInstancePool;

constexpr u32 kNoFunction = 0xFFFFFFFF;
constexpr u32 kFullArgumentCount = 3;

// The instance whose machine a handle names, when it runs a module: a
// handle is a bare address a script can forge, and only these are run.
ScriptInstanceSlot* LiveSlotOfHandle(u32 machine) {
  ScriptInstanceSlot* slot = Pool::SlotOfMachine(machine);
  return slot != nullptr && slot->key != 0u && slot->vm.base.module != 0u ? slot : nullptr;
}

}  // namespace

// guest 0x8243F548
void NativeSpawnInstance(ScriptVm* vm, NativeCallRecord* record) {
  const u32 key = record->ArgumentPayload(0);
  const bool full = record->argumentCount == kFullArgumentCount;
  if (record->firstCall != 0) {
    // A module that cannot be had simply leaves no instance.
    Pool::Spawn(key, full ? record->ArgumentPayload(1) : Pool::kDefaultSpawnParameter, 0);
  }
  if (record->ArgumentPayload(2) != 0) {
    // The caller's own slot does not count: an instance waiting for its own
    // module to end would wait for ever.
    const ScriptInstanceSlot* own = Pool::OwnerSlot(vm->address());
    for (u32 i = 0; i < Pool::kSlotCount; ++i) {
      const ScriptInstanceSlot* slot = Pool::Slot(i);
      if (slot != nullptr && slot != own && slot->key == key) {
        if (full) {
          NativeWait(vm);
          return;
        }
        break;
      }
    }
  }
  record->SetResultId(key);
}
GUEST_FUNCTION(0x8243F548, NativeSpawnInstance);

// guest 0x8243F538
void NativeEndInstances(ScriptVm*, NativeCallRecord* record) { Pool::EndByKey(record->ArgumentPayload(0)); }
GUEST_FUNCTION(0x8243F538, NativeEndInstances);

// guest 0x8243EBB0
void NativeIsInstanceRunning(ScriptVm*, NativeCallRecord* record) {
  const u32 key = record->ArgumentPayload(0);
  s32 running = 0;
  for (u32 i = 0; i < Pool::kSlotCount && running == 0; ++i) {
    const ScriptInstanceSlot* slot = Pool::Slot(i);
    running = slot != nullptr && slot->key == key ? 1 : 0;
  }
  record->SetResultInt(running);
}
GUEST_FUNCTION(0x8243EBB0, NativeIsInstanceRunning);

// guest 0x8243EB10
void NativeGetInstanceHandle(ScriptVm*, NativeCallRecord* record) {
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* handle = frame.as<ScriptValue>();
  handle->Construct(Pool::FindVmByKey(record->ArgumentPayload(0)), ScriptType::ObjectAddress);
  record->SetResultCopy(handle);
  handle->Release();
}
GUEST_FUNCTION(0x8243EB10, NativeGetInstanceHandle);

// guest 0x8243EA90
void NativeFindInstanceFunction(ScriptVm*, NativeCallRecord* record) {
  record->SetResultCopy(&NilScriptValue());
  const u32 machine = record->ArgumentPayload(0);
  if (machine == 0) {
    return;
  }
  // Only a slot's machine is read; any other address counts as a machine
  // without a module.
  const ScriptInstanceSlot* slot = Pool::SlotOfMachine(machine);
  const u32 module = slot != nullptr ? u32{slot->vm.base.module} : 0u;
  record->SetResultInt(static_cast<s32>(ScriptModule::FindFunction(record->ArgumentPayload(1), module)));
}
GUEST_FUNCTION(0x8243EA90, NativeFindInstanceFunction);

// guest 0x8243F478
void NativeCallHandleFunction(ScriptVm*, NativeCallRecord* record) {
  ScriptInstanceSlot* slot = LiveSlotOfHandle(record->ArgumentPayload(0));
  const u32 offset = record->ArgumentPayload(1);
  if (slot == nullptr || offset == kNoFunction) {
    record->SetResultCopy(&NilScriptValue());
    return;
  }
  NativeArgumentCopy arguments(record, 2);
  Pool::CallInstance(slot, &record->result, offset, arguments.value());
}
GUEST_FUNCTION(0x8243F478, NativeCallHandleFunction);

// guest 0x8243F3A0
void NativeCallInstanceFunction(ScriptVm*, NativeCallRecord* record) {
  record->SetResultCopy(&NilScriptValue());
  ScriptInstanceSlot* slot = Pool::SlotOfMachine(Pool::FindVmByKey(record->ArgumentPayload(0)));
  if (slot == nullptr) {
    return;
  }
  const u32 offset = ScriptModule::FindFunction(record->ArgumentPayload(1), slot->vm.base.module);
  if (offset == kNoFunction) {
    return;
  }
  if (record->argumentCount == kFullArgumentCount) {
    NativeArgumentCopy arguments(record, 2);
    Pool::CallInstance(slot, &record->result, offset, arguments.value());
  } else {
    Pool::CallInstance(slot, &record->result, offset, nullptr);
  }
}
GUEST_FUNCTION(0x8243F3A0, NativeCallInstanceFunction);

// guest 0x8243F250
void NativeListLoadedModules(ScriptVm*, NativeCallRecord* record) {
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* names = frame.as<ScriptValue>();
  *names = ScriptValue{};
  ScriptModuleCache::ListLoadedModules(names);
  record->SetResultCopy(names);
  names->Release();
}
GUEST_FUNCTION(0x8243F250, NativeListLoadedModules);
