// A racer against the scene's line objects: the sweep that attaches it to
// a rail or a zone, the zone's effect, and the feedback of a rail ride (the
// ride animation, the start, loop and end sounds, player one's indicator
// and the controller vibration).

#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/racer/racer_rails.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_types/animated_model.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

// Placeholders for the image's values; a loaded image brings its own.
GuestGlobal<RacerRailConstants> g_rail_constants("RacerRailConstants", RacerRailConstants{
                                                                           .railGain = be<f32>(1.0f),
                                                                           .indicatorR1 = be<f32>(0.3f),
                                                                           .indicatorR2 = be<f32>(0.2f),
                                                                           .indicatorR3 = be<f32>(0.1f),
                                                                           .indicatorR4 = be<f32>(0.05f),
                                                                           .epsilon = be<f32>(1.0e-4f),
                                                                           .backdropRateFactor = be<f32>(1.0f),
                                                                       });

constexpr u32 kRailOffSound = 0;
constexpr u32 kRailMidSound = 1;
constexpr u32 kRailRideSound = 2;
constexpr u32 kDashSoundSlot = 9;
constexpr u32 kRideVibration = 0;
// The tuning record's minimum speed.
constexpr u32 kTuningMinimumSpeed = 0x18;
constexpr u32 kDashPose = 3;
constexpr u32 kRailPose = 0;

// The values index railSounds, and PlayRailSound walks 0 to 2 to stop the others, so the numbering
// must stay dense.
enum RailSound : u32 { kLoop = 0, kStart = 1, kEnd = 2 };

// StepRideFeedback goes to Starting when a ride begins and to Idle when it ends; StepRailSounds
// turns Starting into Looping. Neither leaves Disabled.
enum class RailSoundState : u32 { Disabled = 0, Idle = 1, Starting = 2, Looping = 3 };

Racer& R(u32 racer) { return Racer::At(racer); }

bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

void StartHolderAnimation(u32 holder, u32 animation) {
  if (holder == 0) {
    return;
  }
  const AnimatedModel& h = AnimatedModel::At(holder);
  if (h.state > 0 && h.animationId != animation) {
    AnimatedModel::StartAnimation(holder, animation, kRepeatForever, 0);
  }
}

// Only the flag and the line are cleared, the rest of the record keeps its last values. With the
// flag at 0, TryAttachToRail sweeps again on the next update.
void ClearContact(RailContact& contact) {
  contact.byte24 = 0;
  contact.word00 = 0;
}

// The zone's effect; answers whether the contact goes with it.
bool ApplyZone(u32 racer, u32 zone, u32 line) {
  Racer& r = R(racer);
  const f32 engine_fade = TheRacerConstants().engineSoundFadeTime;
  switch (zone) {
    case rail_zone::kCappedRail:
      if (IsHumanNumber(r.playerNumber)) {
        Racer::FadeInSound(racer, kRailRideSound, engine_fade);
        Racer::FadeOutSound(racer, kRailMidSound, engine_fade);
        Racer::FadeOutSound(racer, kRailOffSound, engine_fade);
      }
      // Returning false keeps the line in the contact, so this case runs again on each update
      // until the contact is cleared.
      r.pose = kRailPose;
      return false;
    case rail_zone::kPlainRail:
      return false;
    case rail_zone::kHazard:
      // A hazard laid by the racer itself does not slow it, and without a tuning record the speed
      // is left as it is. The contact is dropped in all of these cases.
      if (RailSourceObject(line) != racer && r.tuning != 0u) {
        r.speed = Load<f32>(r.tuning + kTuningMinimumSpeed);
      }
      return true;
    case rail_zone::kEffectToggle:
      // Remembering the line keeps a zone crossed over several updates from switching the effect
      // back and forth: while the same line is recorded it does nothing more.
      if (RailSourceObject(line) != racer && r.lastToggleZone != line) {
        // An effectState other than 0 or 1 changes nothing, though the line is still recorded
        // below.
        if (r.effectState == 0u) {
          Racer::SetEffectModelShown(racer, 1);
        } else if (r.effectState == 1u) {
          Racer::SetEffectModelShown(racer, 0);
        }
        r.lastToggleZone = line;
      }
      return true;
    case rail_zone::kDashPad:
      r.pose3Timer = f32{r.pose3Duration};
      Racer::FadeInSound(racer, kDashSoundSlot, TheRacerConstants().soundFadeTime);
      StartHolderAnimation(r.modelHolder, kRailDashAnimation);
      if (IsHumanNumber(r.playerNumber)) {
        Racer::FadeOutSound(racer, kRailRideSound, engine_fade);
        Racer::FadeOutSound(racer, kRailMidSound, engine_fade);
        Racer::FadeInSound(racer, kRailOffSound, engine_fade);
      }
      r.pose = kDashPose;
      return true;
    default:
      // Item pick-ups: the zone type is the item's category.
      Racer::TryAddItem(racer, zone);
      // The result of the grant is not looked at, so the contact goes even when the item is
      // refused.
      return true;
  }
}

u32 RailAttenuation(const Racer& r) {
  return GainToAttenuationU16(f32{r.distanceLevel} * f32{TheRacerRailConstants().railGain});
}

// Player one's rail indicator in a one-player scene: the owner's widget and
// its screen-effect values. An owner without its widget or its holder skips
// those writes.
void SetIndicator(const Racer& r, bool riding) {
  const u32 scene = r.base.scene;
  if (scene == 0 || Scene::At(scene).twoPlayer != 0 || r.playerNumber != 1u) {
    return;
  }
  const u32 owner = Scene::At(scene).owner;
  if (owner == 0) {
    return;
  }
  SceneGameMode& m = SceneGameMode::At(owner);
  // The widget and the holder are checked separately: an owner without the widget still gets its
  // pulse, and one without the holder still shows the widget.
  if (const u32 widget = m.indicatorWidget; widget != 0u) {
    Translate<UiWidget>(widget)->shown = riding ? 1 : 0;
  }
  const u32 holder = m.introCamera;
  if (holder == 0) {
    return;
  }
  const RacerRailConstants& c = TheRacerRailConstants();
  if (riding) {
    // When a ride begins, a pulse that is not yet back at zero is left to run, its decay included.
    // The end of a ride has no such test and always writes the pulse again, with R4 as its decay.
    if (f32{m.introCameraPulse} != SceneZero()) {
      return;
    }
    m.introCameraPulseDecay = SceneZero();
  } else {
    m.introCameraPulseDecay = f32{c.indicatorR4};
  }
  m.introCameraPulse = f32{c.indicatorR1};
  m.pulseParamA = f32{c.indicatorR2};
  m.pulseParamB = f32{c.indicatorR3};
  // Copies of the three fields just set, written as consecutive floats so the holder matches the
  // mode at once.
  Store<f32>(holder + scene_owner::kHolderPulseFloats, m.introCameraPulse);
  Store<f32>(holder + scene_owner::kHolderPulseFloats + 4, m.pulseParamA);
  Store<f32>(holder + scene_owner::kHolderPulseFloats + 8, m.pulseParamB);
}

// One of the rail sounds plays from where it is, the other two stop.
void PlayRailSound(const Racer& r, RailSound sound) {
  HandleObject::SetActive(r.railSounds[sound], 0);
  HandleObject::CallSlot28(r.railSounds[sound], RailAttenuation(r));
  for (u32 other = 0; other < 3; ++other) {
    if (other != sound) {
      HandleObject::CallSlot64(r.railSounds[other]);
    }
  }
}

void StepRideFeedback(u32 racer) {
  Racer& r = R(racer);
  const bool on = r.railContact.byte24 != 0;
  const bool before = r.prevOnRail != 0;
  // Acts only on a change, so animation, sounds and vibration are triggered once per ride and not
  // on each update. A Disabled racer gets none of it, but prevOnRail below is still kept up to
  // date.
  if (on != before && r.railSoundState != static_cast<u32>(RailSoundState::Disabled)) {
    StartHolderAnimation(r.modelHolder, on ? kRailRideAnimation : kRacerDefaultAnimation);
    r.railSoundState = static_cast<u32>(on ? RailSoundState::Starting : RailSoundState::Idle);
    SetIndicator(r, on);
    // Muting holds back the sounds alone; the state, the indicator and the vibration still follow
    // the ride.
    if (r.muted == 0) {
      PlayRailSound(r, on ? kStart : kEnd);
    }
    if (on) {
      Racer::PlayVibration(racer, kRideVibration);
    } else {
      Racer::StopVibration(racer, kRideVibration);
    }
  }
  // Must come after the comparison above, which needs the previous value. SetPose also reads it to
  // keep the ride animation running.
  r.prevOnRail = r.railContact.byte24;
}

// The start sound hands over to the loop once it has played out.
void StepRailSounds(Racer& r) {
  // A muted racer stays in Starting, so the hand-over can still take place once it is no longer
  // muted.
  if (r.railSoundState != static_cast<u32>(RailSoundState::Starting) || r.muted != 0) {
    return;
  }
  const u32 level = RailAttenuation(r);
  HandleObject::CallSlot28(r.railSounds[kLoop], level);
  HandleObject::SetActive(r.railSounds[kLoop], 0);
  const u32 start = ObjectRegistry::FindTypedCached(r.railSounds[kStart]);
  // Only the low byte of the answer counts. If the start sound is not found or is still playing,
  // the state stays Starting and the next update tries again.
  if (start == 0 || (GuestVirtualCall<u32>(start, HandleObject::kIsPlayingSlot) & 0xFF) != 0) {
    return;
  }
  GuestVirtualCall<void>(start, HandleObject::kStopSlot);
  HandleObject::CallSlot64(r.railSounds[kEnd]);
  HandleObject::SetActive(r.railSounds[kLoop], 1);
  HandleObject::CallSlot28(r.railSounds[kLoop], level);
  // Set last, so the hand-over above runs once per ride.
  r.railSoundState = static_cast<u32>(RailSoundState::Looping);
}

}  // namespace

RacerRailConstants& TheRacerRailConstants() { return *g_rail_constants; }

// Unlike ClearContact, this resets the whole record, and direction begins at 1 instead of 0.
void ClearRailContactRecord(RailContact& contact) {
  const f32 k0 = SceneZero();
  contact = RailContact{};
  contact.normal[0] = contact.normal[1] = k0;
  contact.tangent[0] = contact.tangent[1] = k0;
  contact.kept14[0] = contact.kept14[1] = contact.kept14[2] = k0;
  contact.referenceHeight = k0;
  contact.direction = 1;
}

void Racer::TryAttachToRail(u32 racer, const ScenePoint* position, const ScenePoint* motion) {
  Racer& r = R(racer);
  RailContact& c = r.railContact;
  // While a contact is held no new sweep is made, so the ridden line cannot be swapped for another
  // one on the way.
  if (c.byte24 != 0) {
    return;
  }
  // Half a frame's motion on each side makes the sweep one full step long, centred on the racer. A
  // step of 0.25 and a motion of 40 from x 0 sweep from -5 to 5.
  const f32 h = RacerFrameStep() * 0.5f;
  GuestStackFrame frame(16);
  ScenePoint* ends = Translate<ScenePoint>(frame.address());
  const f32 px = position->x;
  const f32 py = position->y;
  const f32 vx = motion->x;
  const f32 vy = motion->y;
  // The sweep runs from behind the racer to ahead of it.
  ends[0].x = px - vx * h;
  ends[0].y = py - vy * h;
  ends[1].x = px + vx * h;
  ends[1].y = py + vy * h;
  // The crossing point is the pair of floats before the reference height.
  c.kept14[2] = px;
  // Together with the line above, this presets the crossing to the racer's own position, so if the
  // query leaves the point unwritten the racer is put back where it stood.
  c.referenceHeight = py;
  // The query writes two floats here: the last element of kept14 and then referenceHeight. The two
  // must stay adjacent in RailContact, or the y would land in another field.
  const u32 crossing = r.address() + offsetof(Racer, railContact) + offsetof(RailContact, kept14) + 8;
  const bool human = IsHumanNumber(r.playerNumber);
  u32 rail = r.base.scene != 0u ? Scene::FindRailCrossing(r.base.scene, frame.address(), frame.address() + 8, crossing,
                                                          r.sectionIndex, human ? 1 : 0)
                                : 0u;
  c.word00 = rail;
  c.byte24 = rail != 0 ? 1 : 0;
  if (rail == 0) {
    return;
  }
  // When the line found has a linked one, that one is recorded, and so later updates ask it for
  // its kind.
  if (const u32 linked = RailLinkedLine(rail); linked != 0) {
    rail = linked;
    c.word00 = rail;
  }
  // The racer is moved onto the crossing first, because the polygon step below is handed the
  // address of this position along with the contact record.
  r.base.x = f32{c.kept14[2]};
  r.base.y = f32{c.referenceHeight};
  SceneObject::SimulatePolygon(rail, r.address() + offsetof(Racer, base) + offsetof(SceneObject, x),
                               r.address() + offsetof(Racer, railContact), human ? 1 : 0);
  ScenePoint v;
  v.x = f32{c.normal[0]};
  // The y is turned round for the reaction: a normal of (0, 1) is passed on as (0, -1).
  v.y = -f32{c.normal[1]};
  Racer::ReactToContact(racer, &v, 1);
}

// The order matters: attach, apply the zone, then compare with the last update. The racer's
// heading is used as the motion of the sweep.
void Racer::UpdateRailContact(u32 racer) {
  Racer& r = R(racer);
  {
    ScenePoint p;
    p.x = f32{r.base.x};
    p.y = f32{r.base.y};
    ScenePoint v;
    v.x = f32{r.heading[0]};
    v.y = f32{r.heading[1]};
    TryAttachToRail(racer, &p, &v);
  }
  if (const u32 line = r.railContact.word00; line != 0u) {
    const u32 zone = GuestVirtualCall<u32>(line, scene_slot::kGetKind);
    // A kind above kDashPad has no effect and leaves the contact in place.
    if (zone <= rail_zone::kDashPad && ApplyZone(racer, zone, line)) {
      ClearContact(r.railContact);
    }
  }
  // Runs after the zone has had its say, so a pick-up or dash pad whose contact was just cleared
  // does not count as the start of a ride.
  StepRideFeedback(racer);
  // Comes second, so a start sound requested in this update is already followed up here, with its
  // loop's level set.
  StepRailSounds(r);
}
