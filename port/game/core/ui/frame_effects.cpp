#include "port/game/core/ui/frame_effects.h"

#include "port/game/core/containers/guest_code_call.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/ui/ui_tables.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Reached only through the class table.
void EmptyOperation(u32 /*effect*/) {}
u32 AnswerZero(u32 /*effect*/) { return 0; }

const GuestClassTable<3> kWobbleClass("WobbleEffect class table",
                                      {GUEST_CLASS_ENTRY(EmptyOperation), GUEST_CLASS_ENTRY(AnswerZero),
                                       GUEST_CLASS_ENTRY(WobbleEffect::Update)});

// Both run before main; neither has an address of its own in the image.
void ConstructWobbleEffect() { WobbleEffect::Construct(); }
const StaticInitialiserRegistrar kWobbleInit(orv::addr::kWobbleEffectConstructEntry, &ConstructWobbleEffect);
const StaticInitialiserRegistrar kStaticsInit(orv::addr::kUiResourceStaticsEntry, &InitUiResourceStatics);

}  // namespace

GUEST_FUNCTION(orv::addr::kWobbleEffectConstructEntry, ConstructWobbleEffect);

void FrameEffects::UpdateAll() {
  for (u32 i = 0; i < kFrameEffectSlotCount; ++i) {
    const u32 object = Load<u32>(kFrameEffectSlots + i * 4);
    if (object != 0) {
      CallClassSlotIfKnown(object, kFrameEffectUpdateSlot);
    }
  }
}

u32 WobbleEffect::Construct() {
  WobbleEffect& e = *Translate<WobbleEffect>(kInstance);
  e.classTable = kWobbleClass.address();
  e.startAngle = kWobbleInitialAngle;
  e.angle = kWobbleInitialAngle;
  return kInstance;
}

f32 WobbleEffect::Update(u32 effect) {
  WobbleEffect& e = *Translate<WobbleEffect>(effect);
  f32 angle = e.angle + kWobbleAngleStep;
  if (angle > kWobbleWrapLimit) {
    angle = angle - kWobbleWrapAmount;
  }
  e.angle = angle;
  return angle;
}

void InitUiResourceStatics() {
  InitTableList(kUiResourceTableList);
  for (u32 i = 0; i < kFrameEffectSlotCount; ++i) {
    Store<u32>(kFrameEffectSlots + i * 4, 0);
  }
  InstallPhaseTicker();
}

GUEST_FUNCTION(orv::addr::kUiResourceStaticsEntry, InitUiResourceStatics);

void InstallPhaseTicker() { Store<u32>(kFrameEffectSlots, WobbleEffect::kInstance); }
