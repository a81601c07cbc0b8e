// Putting a racer into play at a start position, and the kinds' versions
// with their colours, sounds and extra items.

#include "port/game/sound/service/handle_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene_types/animated_model.h"

namespace {

constexpr u32 kKind1Colour = 0xFF00FF00;
constexpr u32 kKind2Colour = 0xFFFFFF00;
constexpr u32 kKind3Colour = 0xFFC800C8;
constexpr s32 kHolderRepeatForever = 0x7FFFFFFF;
constexpr u32 kNormalPose = 2;
// The kind-3 record's count of extra item grants.
constexpr u32 kExtraGrantsOffset = 0x80;

Racer& R(u32 racer) { return Racer::At(racer); }

// The number is compared as signed, so 0, 5 and any value with the top bit set all fall outside 1
// to 4 and count as not human.
bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

void StartKindSound(u32 racer, u32 sound) {
  if (R(racer).muted == 0) {
    HandleObject::SetActive(sound, 1);
  }
}

}  // namespace

void Racer::Place(u32 racer, u32 start, u32 pad, u32 lane, u32 tuning, u32 colour) {
  Racer& r = R(racer);
  {
    // Only the second float of the offset is kept, as the lane's y, and it is read while the frame
    // is still in scope.
    GuestStackFrame frame(16);
    GetStartOffset(frame.address(), lane);
    r.laneY = Load<f32>(frame.address() + 4);
  }
  const f32 k0 = SceneZero();
  r.tuning = tuning;
  r.pose = kNormalPose;
  r.base.z = SceneFloat(kSceneTrackHeight);
  r.speed = k0;
  r.base.x = Load<f32>(start);
  r.base.y = Load<f32>(start + 4);
  r.steer = k0;
  r.steerSmoothed = k0;
  r.colour = colour;
  r.defaultColour = colour;
  r.pitchScale = SceneOne();
  r.padIndex = pad;
  r.laneIndex = lane;
  // Cleared before the test below, which lets the default animation start only while this is 0.
  r.prevOnRail = 0;
  r.freeItemUse = 0;
  GrantStartItems(racer);
  if (r.prevOnRail == 0 && r.modelHolder != 0u) {
    const AnimatedModel& holder = AnimatedModel::At(r.modelHolder);
    // A holder whose state is not above 0 is left alone, and one already on the default animation
    // is not started over.
    if (s32{holder.state} > 0 && holder.animationId != kRacerDefaultAnimation) {
      AnimatedModel::StartAnimation(r.modelHolder, kRacerDefaultAnimation, kHolderRepeatForever, 0);
    }
  }
  // The same choice of layers as SetPose makes for pose 2: slot 1 fades in, slots 2 and 0 fade
  // out. Other racers' slots are not touched.
  if (IsHumanNumber(r.playerNumber)) {
    const f32 fade = TheRacerConstants().engineSoundFadeTime;
    FadeOutSound(racer, 2, fade);
    FadeInSound(racer, 1, fade);
    FadeOutSound(racer, 0, fade);
  }
  r.pose = kNormalPose;
}

// The caller's colour is ignored: the kind's own goes to the base placement, which stores it as
// both current and default colour.
void RacerKind1::Place(u32 racer, u32 start, u32 pad, u32 lane, u32 tuning, u32 /*colour*/) {
  Racer::Place(racer, start, pad, lane, tuning, kKind1Colour);
  StartKindSound(racer, At(racer).firstSound);
}

void RacerKind2::Place(u32 racer, u32 start, u32 pad, u32 lane, u32 tuning, u32 /*colour*/) {
  Racer::Place(racer, start, pad, lane, tuning, kKind2Colour);
  StartKindSound(racer, At(racer).firstSound);
}

void RacerKind3::Place(u32 racer, u32 start, u32 pad, u32 lane, u32 tuning, u32 /*colour*/) {
  Racer::Place(racer, start, pad, lane, tuning, kKind3Colour);
  const RacerKind3& k = At(racer);
  // Without a record the count is -1, which gives no pass at all, while a stored 0 still gives
  // one. The bound is computed in 64 bits, so adding 1 to the largest s32 cannot overflow.
  const s32 extra = k.records != 0u ? Load<s32>(k.records + kExtraGrantsOffset) : -1;
  // n + 1 passes; once both categories are refused the rest would add
  // nothing, so a huge count stops there.
  for (s64 i = 0; i < static_cast<s64>(extra) + 1; ++i) {
    // Both categories are tried in each pass before the test, so a refusal of category 3 does not
    // keep category 4 from being granted.
    const u32 a = Racer::TryAddItem(racer, 3);
    const u32 b = Racer::TryAddItem(racer, 4);
    if (a == 0 && b == 0) {
      break;
    }
  }
  StartKindSound(racer, k.kindSound);
}
