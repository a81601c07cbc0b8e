#include "port/game/script/bridge/script_component.h"

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_value.h"

namespace {

ScriptComponent& At(u32 component) { return *Translate<ScriptComponent>(component); }

u32 ModuleOf(u32 record) { return Translate<ScriptModuleRecord>(record)->module; }

// The module record of a zero-terminated module name, or 0.
u32 RecordOfName(u32 name) {
  const u32 length = static_cast<u32>(GuestTextAt(name).size());
  return ScriptModuleTree::Find(HashNameLookup2(name, length, kNameSeed));
}

// The natives' common steps: nothing at all for a component of 0, nothing
// for a name that no loaded module carries.
template <typename Action>
void WithNamedRecord(NativeCallRecord* call, Action action) {
  const u32 component = call->ArgumentPayload(0);
  if (component == 0) {
    return;
  }
  // The game hashed whatever word came as the name; a value that is no
  // text would be read as one from wherever it points, so it names nothing.
  const ScriptValue name = call->Argument(1);
  if (!name.IsText()) {
    return;
  }
  if (const u32 record = RecordOfName(name.payload); record != 0) {
    action(component, record);
  }
}

}  // namespace

// guest 0x824DC9D8
u32 ScriptComponent::LoadModule(u32 component, u32 record, u32 flag) {
  if (record == 0) {
    return 0;
  }
  ScriptComponent& c = At(component);
  u32 index = 0;
  while (index < kMachineCount && c.machines[index].base.module != 0u) {
    ++index;
  }
  if (index == kMachineCount) {
    return 0;
  }
  InstanceScriptVm& m = c.machines[index];
  const u32 machine = c.MachineAddress(index);
  m.base.LoadModule(ModuleOf(record));
  // A module the machine refuses is not bound: the machine stays free and
  // the answer says so (the game would answer 1 with nothing bound).
  if (m.base.module == 0u) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Script component {:08X}: module {:08X} cannot be bound", component,
                 ModuleOf(record));
    return 0;
  }
  m.bindFlag = static_cast<u8>(flag);
  {
    LocalScriptResult result;
    m.waitCounter = 0;
    ScopedCallContext context(machine, component);
    // A top level that suspends stays suspended: nothing here ticks it.
    m.base.CallAtOffsetWithLocals(result.value());
  }
  // Handlers that the module lacks keep the entries they had, so a handler
  // may stay with the other machine.
  for (u32 i = 0; i < kHandlerCount; ++i) {
    const u32 name = Load<u32>(kHandlerNameTable + 4 * i);
    const u32 length = static_cast<u32>(GuestTextAt(name).size());
    const u32 offset = ScriptModule::FindFunction(HashNameLookup2(name, length, kNameSeed), m.base.module);
    if (static_cast<s32>(offset) >= 0) {
      c.handlerOffsets[i] = offset;
      c.handlerMachines[i] = machine;
    }
  }
  return 1;
}
GUEST_FUNCTION(0x824DC9D8, ScriptComponent::LoadModule);

// guest 0x824DC8F8
void ScriptComponent::UnloadModule(u32 component, u32 record) {
  ScriptComponent& c = At(component);
  for (u32 i = 0; i < kMachineCount; ++i) {
    const u32 module = c.machines[i].base.module;
    if (record == 0 || (module != 0 && module == ModuleOf(record))) {
      InstanceScriptVm::RunEndHandlerAndUnload(c.MachineAddress(i), 0);
    }
  }
}
GUEST_FUNCTION(0x824DC8F8, ScriptComponent::UnloadModule);

// guest 0x824DCB38
void ScriptComponent::LoadModuleByHash(u32 component, u32 hash, u32 flag) {
  if (const u32 record = ScriptModuleTree::Find(hash); record != 0) {
    LoadModule(component, record, flag);
  }
}
GUEST_FUNCTION(0x824DCB38, ScriptComponent::LoadModuleByHash);

// guest 0x824DCAF0
void ScriptComponent::UnloadModuleByHash(u32 component, u32 hash) {
  // An unknown name does nothing; it must not become the record 0 that
  // ends both machines.
  if (const u32 record = ScriptModuleTree::Find(hash); record != 0) {
    UnloadModule(component, record);
  }
}
GUEST_FUNCTION(0x824DCAF0, ScriptComponent::UnloadModuleByHash);

// guest 0x824DC870
void ScriptComponent::Destruct(u32 component) {
  ScriptComponent& c = At(component);
  c.classTable = kClassTable;
  InstanceScriptVm::Destruct(c.MachineAddress(1));
  InstanceScriptVm::Destruct(c.MachineAddress(0));
}
GUEST_FUNCTION(0x824DC870, ScriptComponent::Destruct);

// guest 0x821354E8
u32 ScriptComponent::DeletingDestruct(u32 component, u32 flags) {
  return DeletingDestructor<&ScriptComponent::Destruct>(component, flags);
}
GUEST_FUNCTION(0x821354E8, ScriptComponent::DeletingDestruct);

// guest 0x824DCBB0
void ScriptComponentNatives::UnloadModuleByName(ScriptVm*, NativeCallRecord* call) {
  WithNamedRecord(call, [](u32 component, u32 record) { ScriptComponent::UnloadModule(component, record); });
}
GUEST_FUNCTION(0x824DCBB0, ScriptComponentNatives::UnloadModuleByName);

// guest 0x824DCC70
void ScriptComponentNatives::LoadModuleByName(ScriptVm*, NativeCallRecord* call) {
  WithNamedRecord(call, [](u32 component, u32 record) { ScriptComponent::LoadModule(component, record, 0); });
}
GUEST_FUNCTION(0x824DCC70, ScriptComponentNatives::LoadModuleByName);

// guest 0x824DCD30
void ScriptComponentNatives::LoadModuleByNameFlagged(ScriptVm*, NativeCallRecord* call) {
  WithNamedRecord(call, [](u32 component, u32 record) { ScriptComponent::LoadModule(component, record, 1); });
}
GUEST_FUNCTION(0x824DCD30, ScriptComponentNatives::LoadModuleByNameFlagged);
