#include "port/game/sound/framework/named_object.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/util/name_hash.h"

u32 NamedObjectClassTable() { return kNamedObjectClassTable; }

// guest 0x82148C50
u32 NamedObject::Destroy(u32 object, u32 flags) {
  NamedObject& o = *Translate<NamedObject>(object);
  o.identifier = 0;
  o.classTable = kNamedObjectClassTable;
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}
GUEST_FUNCTION(0x82148C50, NamedObject::Destroy);

u32 SoundDataObject::ClassId() { return NameId(kClassName); }

// guest 0x824C5328
void NamedObject::ResetVtable(u32 object) { Translate<NamedObject>(object)->classTable = kNamedObjectClassTable; }
GUEST_FUNCTION(0x824C5328, NamedObject::ResetVtable);
