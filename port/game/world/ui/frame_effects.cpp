/*
 * Runs a fixed table of effect objects, held as guest addresses, and fills it at start-up. Two
 * registered initialisers write the same address into the first slot, so it ends up the same
 * whichever runs first, but only one of them zeroes the table. A zero word marks an empty slot,
 * which the update pass skips.
 */
#include "port/game/world/ui/frame_effects.h"

#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/wobble_effect.h"
#include "port/generated/default/port_addresses.h"

namespace {

const StaticInitialiserRegistrar kStaticsInit(orv::addr::kUiResourceStaticsEntry, &InitUiResourceStatics);
const StaticInitialiserRegistrar kKeyedBlockInit(0x824E0070, &InitKeyedRegistryBlock);
// The block's destructor is one of the image's empty ones.
constexpr u32 kKeyedRegistryBlockDestructor = 0x824E2A90;

}  // namespace

void FrameEffects::UpdateAll() {
  for (u32 i = 0; i < kFrameEffectSlotCount; ++i) {
    const u32 object = Load<u32>(kFrameEffectSlots + i * 4);
    if (object != 0) {
      CallClassSlotIfKnown(object, kFrameEffectUpdateSlot);
    }
  }
}

void InitUiResourceStatics() {
  InitTableList(kUiResourceTableList);
  InstallPhaseTicker();
}

// guest 0x824E0070
void InitKeyedRegistryBlock() {
  for (u32 i = 0; i < kFrameEffectSlotCount; ++i) {
    Store<u32>(kFrameEffectSlots + i * 4, 0);
  }
  // Has to follow the loop above, which would otherwise wipe the first slot again.
  Store<u32>(kFrameEffectSlots, WobbleEffect::kInstance);
  RegisterExitRoutine(kKeyedRegistryBlockDestructor);
}
GUEST_FUNCTION(0x824E0070, InitKeyedRegistryBlock);

GUEST_FUNCTION(orv::addr::kUiResourceStaticsEntry, InitUiResourceStatics);

void InstallPhaseTicker() { Store<u32>(kFrameEffectSlots, WobbleEffect::kInstance); }
