/*
 * Keeps the port's script natives in a map by identifier and dispatches a machine's native calls
 * through it. Registrar objects fill the map during static initialisation; afterwards the class
 * table's native slot passes each call to CallNative, which looks up the identifier and hands the
 * function the translated call record. The quit native is registered here in the same way.
 */
#include "port/game/script/natives/script_natives.h"

#include <map>

#include "kit/host/report_once.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/world/frame/frame_globals.h"

namespace {

struct NativeEntry {
  ScriptNativeFunction function;
  const char* name;
};

// The map is a local static, built on first use, so a registrar in another source file can add to
// it whatever order the files' static objects are initialised in.
std::map<u32, NativeEntry>& Natives() {
  static std::map<u32, NativeEntry> natives;
  return natives;
}

void CallNativeSlot(ScriptVm* vm, u32 id, u32 record) { GameScriptVm::CallNative(vm, id, record); }

u32 UnusedSlot(ScriptVm* vm) { return vm->UnusedOperation(); }
u32 AllocateSlot(ScriptVm* vm, u32 size, u32 tag) { return vm->AllocateMemory(size, tag); }
void FreeSlot(ScriptVm* vm, u32 block) { vm->FreeMemory(block); }

const GuestClassTable<ScriptVmSlot::Count> kGameClassTable("Game script machine class table",
                                                           {GUEST_CLASS_ENTRY(UnusedSlot),
                                                            GUEST_CLASS_ENTRY(AllocateSlot),
                                                            GUEST_CLASS_ENTRY(FreeSlot),
                                                            GUEST_CLASS_ENTRY(CallNativeSlot)});

bool FirstReportOf(u32 id) {
  static tol::ReportOnce reported;
  return reported.First(id);
}

const ScriptNativeRegistrar kRequestQuit(ScriptNativeId::kRequestQuit, &NativeRequestQuit, "RequestQuit");

}  // namespace

// Registering an identifier twice replaces the earlier function without a report, so identifiers
// must be unique.
ScriptNativeRegistrar::ScriptNativeRegistrar(u32 id, ScriptNativeFunction function, const char* name) {
  Natives()[id] = {function, name};
}

u32 GameScriptVm::ClassTable() { return kGameClassTable.address(); }

// For an unknown identifier the record is not touched, and the script carries on with the result
// the machine prepared.
void GameScriptVm::CallNative(ScriptVm* vm, u32 id, u32 record) {
  auto it = Natives().find(id);
  if (it == Natives().end()) {
    if (FirstReportOf(id)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Script native {:04X} is not implemented; it answers nil", id);
    }
    return;
  }
  it->second.function(vm, Translate<NativeCallRecord>(record));
}

void NativeRequestQuit(ScriptVm*, NativeCallRecord*) {
  u32 system = SystemServicesInstance();
  if (system == 0) {
    return;
  }
  TOL_LOG_INFO(GetCoreLogCategory(), "A script asks the game to end on frame {}", FramesRun().value());
  Translate<SystemServicesBase>(system)->statusByte = 1;
}
