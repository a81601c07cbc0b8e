#include "port/game/render/layers/model_instantiation.h"

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/game_objects/model_object.h"

// guest 0x8248D408
u32 InstantiateByName(u32 /*owner*/, u32 identifier, u32 name) {
  tol::system::CallLog::Record(fmt::format("InstantiateByName {:08X}", identifier));
  const u32 model = AllocateMemory(sizeof(ModelObject));
  if (model == 0) {
    return 0;
  }
  ModelObject::Construct(model, name);
  if (name == 0) {
    ModelObject::At(model).nameHash = identifier;
  }
  return model;
}
GUEST_FUNCTION(0x8248D408, InstantiateByName);
