#include "port/game/sound/framework/named_object.h"

#include <array>

#include "port/game/core/util/name_hash.h"

namespace {
const GuestGlobal<std::array<be<u32>, 4>> g_named_object_table("NamedObject class table");
}  // namespace

u32 NamedObjectClassTable() { return g_named_object_table.address(); }

u32 SoundDataObject::ClassId() { return NameId(kClassName); }
