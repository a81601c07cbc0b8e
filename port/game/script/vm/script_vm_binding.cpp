// The machine's module reference, function lookup by name and its current
// source name.

#include <cstring>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/script_decoded_code.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"

void ScriptVm::SetModule(u32 new_module) {
  if (module != 0) {
    ScriptModule& old = ScriptModule::At(module);
    if (GuestCheck(old.referenceCount > 0)) {
      old.referenceCount = old.referenceCount - 1;
    }
    // With no machine left on it, the module's memory may go at any time.
    if (old.referenceCount <= 0 && module != new_module) {
      ScriptCodeCache::Forget(module);
    }
  }
  module = new_module;
  if (new_module != 0) {
    ScriptModule& m = ScriptModule::At(new_module);
    // The count comes with the loaded module: it wraps as the guest's add does.
    m.referenceCount = static_cast<s32>(static_cast<u32>(m.referenceCount.value()) + 1u);
  }
}

u32 ScriptVm::GetModule() { return module; }

s32 ScriptVm::FindFunctionByName(u32 name_text) {
  u32 length = static_cast<u32>(GuestTextAt(name_text).size());
  return FindFunctionByHash(HashNameLookup2(name_text, length, kNameSeed));
}

s32 ScriptVm::FindFunctionByHash(u32 hash) { return static_cast<s32>(ScriptModule::FindFunction(hash, module)); }

void ScriptVm::SetSourceName(u32 byte_offset) {
  if (module == 0) {
    return;
  }
  // The table has no count of its own: an entry is good when it and the
  // text it names lie inside the module's block.
  u32 extent = ScriptModule::PreparedExtent(module);
  u64 entry = u64{ScriptModule::At(module).sourceNameTableOffset} + byte_offset;
  if (!GuestCheck(entry + 4 <= extent)) {
    return;
  }
  u32 offset = Load<u32>(module + static_cast<u32>(entry));
  if (!GuestCheck(offset < extent &&
                  std::memchr(Translate<const char>(module + offset), 0, extent - offset) != nullptr)) {
    return;
  }
  sourceName = module + offset;
}
