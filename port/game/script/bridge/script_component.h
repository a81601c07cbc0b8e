#pragma once

// The script component: an engine object with two game machines, each able
// to run one module, and a table of nine handler functions gathered from
// the modules loaded into it. Scripts load and unload modules into a
// component by module name through three natives.

#include <type_traits>

#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

struct ScriptComponent {
  static constexpr u32 kClassTable = 0x820EF8AC;
  static constexpr u32 kMachineCount = 2;
  static constexpr u32 kHandlerCount = 9;
  // Nine words of the image: the addresses of the handler names, entry i
  // naming handler i.
  static constexpr u32 kHandlerNameTable = 0x8252B0D8;

  be<u32> classTable;                        // +0
  InstanceScriptVm machines[kMachineCount];  // +4, +60: free while no module is bound
  be<u32> handlerOffsets[kHandlerCount];     // +116: code offset of handler i
  be<u32> handlerMachines[kHandlerCount];    // +152: the machine whose module supplied handler i

  u32 address() const { return tol::memory::HostToGuest(this); }
  u32 MachineAddress(u32 i) const { return machines[i].address(); }

  // guest 0x824DC9D8
  // Binds the record's module to the first free machine (machine 0 first)
  // with the flag as its bind flag, runs its top-level code on behalf of the
  // component and takes the handlers the module defines. 1 when bound; 0
  // for a record of 0 or when both machines are busy, nothing changed.
  static u32 LoadModule(u32 component, u32 record, u32 flag);
  // guest 0x824DC8F8
  // Ends, through its end handler, each machine that runs the record's
  // module; a record of 0 ends both machines. The handler table stays.
  static void UnloadModule(u32 component, u32 record);
  // guest 0x824DCB38
  // LoadModule with the module record of that name identifier, when the
  // module tree has one.
  static void LoadModuleByHash(u32 component, u32 hash, u32 flag);
  // guest 0x824DCAF0
  static void UnloadModuleByHash(u32 component, u32 hash);
  // guest 0x824DC870
  // Unbinds machine 1, then machine 0, without running end handlers.
  static void Destruct(u32 component);
  // guest 0x821354E8
  // Destruct, then FreeMemory when bit 0 of the flags is set.
  static u32 DeletingDestruct(u32 component, u32 flags);
};
static_assert(offsetof(ScriptComponent, machines) == 4 && sizeof(InstanceScriptVm) == 56);
static_assert(offsetof(ScriptComponent, handlerOffsets) == 116 && offsetof(ScriptComponent, handlerMachines) == 152);
static_assert(sizeof(ScriptComponent) == 188);
static_assert(std::is_trivially_copyable_v<ScriptComponent>);

// Argument 0: the component (0: nothing at all is done); argument 1: the
// module name. None answers a result.
namespace ScriptComponentNatives {
// guest 0x824DCBB0
void UnloadModuleByName(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824DCC70
void LoadModuleByName(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824DCD30
void LoadModuleByNameFlagged(ScriptVm* vm, NativeCallRecord* record);
}  // namespace ScriptComponentNatives
