#include "port/game/sound/framework/named_object.h"

#include "port/game/core/util/name_hash.h"

u32 NamedObjectClassTable() { return kNamedObjectClassTable; }

u32 SoundDataObject::ClassId() { return NameId(kClassName); }
