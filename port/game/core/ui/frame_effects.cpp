/*
 * Prepares the table list and the effect slots at start-up and gives the objects in the slots
 * their update once per call of UpdateAll.
 */
#include "port/game/core/ui/frame_effects.h"

#include "port/game/core/containers/guest_code_call.h"
#include "port/game/core/ui/ui_tables.h"
#include "port/game/core/ui/wobble_effect.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/generated/default/port_addresses.h"

namespace {

const StaticInitialiserRegistrar kStaticsInit(orv::addr::kUiResourceStaticsEntry, &InitUiResourceStatics);

}  // namespace

void FrameEffects::UpdateAll() {
  for (u32 i = 0; i < kFrameEffectSlotCount; ++i) {
    // Read afresh on each pass, so an object that an earlier update puts into a later slot runs in
    // the same call.
    const u32 object = Load<u32>(kFrameEffectSlots + i * 4);
    if (object != 0) {
      CallClassSlotIfKnown(object, kFrameEffectUpdateSlot);
    }
  }
}

void InitUiResourceStatics() {
  InitTableList(kUiResourceTableList);
  for (u32 i = 0; i < kFrameEffectSlotCount; ++i) {
    Store<u32>(kFrameEffectSlots + i * 4, 0);
  }
  // Has to follow the loop, which would clear the first slot again.
  InstallPhaseTicker();
}

GUEST_FUNCTION(orv::addr::kUiResourceStaticsEntry, InitUiResourceStatics);

void InstallPhaseTicker() { Store<u32>(kFrameEffectSlots, WobbleEffect::kInstance); }
