#include "port/game/script/natives/system_natives.h"

#include "port/game/core/system/system_services_base.h"
#include "port/game/world/frame/frame_globals.h"

// guest 0x8243F7D0
void NativeSetSystemByteFour(ScriptVm*, NativeCallRecord*) {
  u32 system = SystemServicesInstance();
  if (system == 0) {
    return;
  }
  TOL_LOG_INFO(GetCoreLogCategory(), "A script asks the game to end on frame {}", FramesRun().value());
  Translate<SystemServicesBase>(system)->statusByte = 1;
}
GUEST_FUNCTION(0x8243F7D0, NativeSetSystemByteFour);
