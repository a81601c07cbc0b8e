#include "port/game/render/layers/model_instantiation.h"

#include <algorithm>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/layers/object_lists.h"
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

void NodeList::InstantiateAllChildren(u32 owner, u32 source, u32 /*flag*/, u32 /*vector*/) {
  if (owner == 0 || source == 0) {
    return;
  }
  const u32 count = std::min(Load<u32>(source + kChildCountOffset), kMaxChildRecords);
  ObjectLists& lists = *Translate<ObjectLists>(owner);
  u32 last = lists.models;
  for (u32 guard = 0; last != 0 && ModelObject::At(last).next != 0 && guard < (1u << 16); ++guard) {
    last = ModelObject::At(last).next;
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 record = source + kChildRecordsOffset + i * kChildRecordSize;
    const u32 model = InstantiateByName(0, Load<u32>(record), 0);
    if (model == 0) {
      continue;
    }
    if (last == 0) {
      lists.models = model;
    } else {
      ModelObject::At(last).next = model;
    }
    last = model;
  }
}
