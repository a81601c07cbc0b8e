/*
 * Builds the class table for placed-sound records and fills such a record with its defaults.
 * Construct writes the table address, the base type id and a zero identifier, then runs
 * ResetDefaults, which can also be called alone to reset a record without touching its base or
 * soundId. Table slots that are not named stay 0.
 */
#include "port/game/sound/objects/sound_placement.h"

#include <array>

#include "kit/core/guest_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names.h"
#include "port/generated/default/port_addresses.h"

namespace {

std::array<be<u32>, 6> Table() {
  std::array<be<u32>, 6> slots{};
  slots[framework_slot::kDestroy / 4] = 0x82148C50;
  slots[framework_slot::kReverseByteOrder / 4] = orv::addr::kNamedObjectReverseByteOrder;
  slots[framework_slot::kSetId / 4] = orv::addr::kNamedObjectSetId;
  return slots;
}
const tol::GuestGlobal<std::array<be<u32>, 6>> g_table("SoundPlacement class table", Table());

}  // namespace

u32 SoundPlacementClassTable() { return g_table.address(); }

u32 SoundPlacement::Construct(u32 record) {
  SoundInstanceRecord& r = *Translate<SoundInstanceRecord>(record);
  r.base.classTable = SoundPlacementClassTable();
  r.base.typeNameId = NamedObjectTypeId();
  r.base.identifier = 0;
  SoundInstanceRecord::ResetDefaults(record);
  r.unused38[0] = r.unused38[1] = 0;
  r.unused58[0] = r.unused58[1] = 0;
  return record;
}

// The zero, unit and maximum-distance defaults are read from guest memory at each reset, while
// kPlacementSecondValue is a compile-time constant.
void SoundInstanceRecord::ResetDefaults(u32 record) {
  SoundInstanceRecord& r = *Translate<SoundInstanceRecord>(record);
  r.reservedWord = 0;
  for (be<f32>& c : r.position) {
    c = Load<f32>(kFrameworkZero);
  }
  r.pairFirst = Load<f32>(kFrameworkMaximumDistance);
  r.pairSecond = kPlacementSecondValue;
  r.level = 0;
  r.pitch = Load<f32>(kFrameworkUnit);
  r.positioningMode = 1;
  r.secondId = -1;
  r.flagA = 1;
  r.flagB = 1;
  r.extraValue = 0;
}

u32 SoundInstanceRecord::SetNameText(u32 record, u32 text) { return NamedObject::SetName(record, text, 1); }

void SoundInstanceRecord::Destruct(u32 record) { NamedObject::DestructBase(record); }
