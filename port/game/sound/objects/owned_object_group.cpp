#include "port/game/sound/objects/owned_object_group.h"

#include "port/game/core/containers/engine_class_ops.h"
#include "port/generated/default/port_addresses.h"

void OwnedObjectGroup::Destruct(u32 group) {
  Translate<NamedObject>(group)->classTable = kOwnedObjectGroupClassTable;
  OwnedObject::Destruct(group);
}
GUEST_FUNCTION(0x823E00D0, OwnedObjectGroup::Destruct);

u32 OwnedObjectGroup::Destroy(u32 group, u32 flags) { return DeletingDestructor<&Destruct>(group, flags); }
GUEST_FUNCTION(orv::addr::kOwnedObjectGroupDestroy, OwnedObjectGroup::Destroy);
