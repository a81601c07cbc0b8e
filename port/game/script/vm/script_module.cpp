#include "port/game/script/vm/script_module.h"

#include <cstring>

#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_type.h"

void ScriptModule::Prepare(u32 module) {
  ScriptModuleHeader& header = *Translate<ScriptModuleHeader>(module);
  if (!GuestCheck(std::strncmp(header.signature, kScriptModuleSignature, kScriptModuleSignatureLength) == 0)) {
    return;
  }
  if (header.prepared != 0) {
    return;
  }
  u32 table = module + header.valueTableOffset;
  s32 count = Load<s32>(table);
  for (s32 i = 0; i < count; ++i) {
    FixUpValue(table + 4 + static_cast<u32>(i) * 8);
  }
  header.prepared = 1;
}

void ScriptModule::FixUpValue(u32 value) {
  u32 type = Load<u32>(value + 4);
  if ((type & kStoredValueFixUpFlag) == 0) {
    return;
  }
  type &= 0x7F;
  Store<u32>(value + 4, type);
  s32 code = static_cast<s32>(type);
  if (code == ScriptType::String || code == ScriptType::StaticString) {
    Store<u32>(value, value + Load<u32>(value));
    return;
  }
  if (code == ScriptType::Nil || !ScriptTypeRegistry::CheckCode(code)) {
    return;
  }
  if (u32 descriptor = ScriptTypeRegistry::DescriptorOf(code)) {
    GuestVirtualCall(descriptor, ScriptTypeSlot::FixUpLoadedValue, value);
  }
}
