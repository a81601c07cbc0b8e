/*
 * Builds, destroys and dispatches racer objects that live in guest memory and are addressed by
 * 32-bit guest addresses. Racers come in four kinds: a constructor fills the shared part through
 * Racer::Construct, then kinds 1 to 3 lay their own class table, kind number, records and sounds
 * over it at the same address. Virtual calls go through those tables, whose entries use the
 * address constants that the GUEST_FUNCTION lines bind to host functions. Teardown is shared by
 * all kinds and picks the kind's own sounds by kindIndex. The vibration effects are stored inside
 * the racer and handed to the input manager by address, so they must be unbound before the racer's
 * memory is freed.
 */
#include "port/game/world/racer/racer.h"

#include <array>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/lists/engine_lists.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/transition_state.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// Placeholders for the image's values; a loaded image brings its own.
GuestGlobal<RacerConstants> g_constants("RacerConstants", RacerConstants{
                                                              .pose3Acceleration = be<f32>(0.5f),
                                                              .probeSpeed = be<f32>(40.0f),
                                                              .itemCapacity = be<f32>(10.0f),
                                                              .bodyRadius = be<f32>(1.5f),
                                                              .kind1BodyRadius = be<f32>(2.0f),
                                                              .trailBandHalfWidth = be<f32>(0.3f),
                                                              .trailBandStep = be<f32>(0.1f),
                                                              .motionSwitchNone = be<f32>(-1.0f),
                                                              .vibrationD1 = be<f32>(0.1f),
                                                              .vibrationD2 = be<f32>(0.25f),
                                                              .vibrationD3 = be<f32>(0.1f),
                                                              .vibrationD4 = be<f32>(0.2f),
                                                              .vibrationD5 = be<f32>(0.5f),
                                                              .soundFadeTime = be<f32>(0.25f),
                                                              .engineSoundFadeTime = be<f32>(0.5f),
                                                              .lowPitch = be<f32>(0.5f),
                                                              .pitchRampFactor = be<f32>(2.0f),
                                                              .particleStepFactor = be<f32>(1.0f),
                                                              .steerDeadBandLow = be<f32>(-0.25f),
                                                              .steerLowerLimit = be<f32>(-1.0f),
                                                              .halfFactor = be<f32>(0.5f),
                                                          });

// The sound instance's stop operation.
constexpr u32 kSoundStop = framework_slot::kStop;
// A pad slot past the input manager's controllers: no controller.
constexpr s32 kNoController = 16;

Racer& R(u32 racer) { return Racer::At(racer); }

// Human players are numbers 1 to 4. The 0 that Construct stores therefore counts as not human, as
// does a number of 5 or more.
bool IsHumanNumber(u32 number) {
  const s32 n = static_cast<s32>(number);
  return n >= 1 && n <= 4;
}

// Null while the system services have no instance, so the result has to be tested before use, as
// Destroy, PlayVibration and StopVibration do.
InputManager* Input() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}

// The controller a human player's effects play on: players 1 and 2 use the
// game state's pads, players 3 and 4 controller 0.
s32 PlayerController(u32 number) {
  // Numbers 3 and 4 return before the game state is looked at, so they get controller 0 even when
  // no state exists. Below, 1 takes pairZeroId and anything else takes pairOneId, including 0,
  // which is why the racer methods check IsHumanNumber before calling.
  if (number >= 3) {
    return 0;
  }
  const u32 game = GameAppInstance();
  // The game app keeps the guest address of its state object at byte offset 20. Either link can be
  // zero, and both cases end in kNoController.
  const u32 state = game != 0 ? Load<u32>(game + 20) : 0u;
  if (state == 0) {
    return kNoController;
  }
  const GameStateObject& g = *Translate<GameStateObject>(state);
  return static_cast<s32>(u32{number == 1 ? g.pairZeroId : g.pairOneId});
}

// The operations later work fills; each has its own entry meanwhile.
void RacerInitialiseEmpty(u32 /*racer*/, u32 /*a*/, u32 /*b*/, u32 /*c*/) {}
// The base class's operation with an empty body.
void RacerNoOperation(u32 /*racer*/) {}

}  // namespace

// Pairs guest addresses with host functions. The class tables further down refer to operations by
// the same constants, so a function changed here changes for every table that holds its address.
GUEST_FUNCTION(a::kRacerInitialise, RacerInitialiseEmpty);
GUEST_FUNCTION(a::kRacerAdvance, Racer::UpdateTrailAndParts);
GUEST_FUNCTION(a::kRacerPlace, Racer::Place);
GUEST_FUNCTION(a::kRacerKind1Place, RacerKind1::Place);
GUEST_FUNCTION(a::kRacerKind2Place, RacerKind2::Place);
GUEST_FUNCTION(a::kRacerKind3Place, RacerKind3::Place);
GUEST_FUNCTION(a::kRacerReset, Racer::Reset);
GUEST_FUNCTION(a::kRacerKind2Reset, RacerKind2::Reset);
GUEST_FUNCTION(a::kRacerKind3Reset, RacerKind3::Reset);
GUEST_FUNCTION(a::kRacerAltModeChanged, Racer::StartPitchRamp);
GUEST_FUNCTION(a::kRacerProbeAhead, Racer::ProbeAhead);
GUEST_FUNCTION(a::kRacerPostControl, Racer::UpdateSteeringBase);
GUEST_FUNCTION(a::kRacerKind1Steering, RacerKind1::UpdateSteering);
GUEST_FUNCTION(a::kRacerKind2Steering, RacerKind2::UpdateSteering);
// This is kind 0's step; kinds 1 to 3 have their own on the next three lines, and KindEntries
// takes the choice as an argument without a default.
GUEST_FUNCTION(a::kRacerKindStep, Racer::UpdateSounds);
GUEST_FUNCTION(a::kRacerKind1Step, RacerKind1::UpdateSoundLevels);
GUEST_FUNCTION(a::kRacerKind2Step, RacerKind2::UpdateSoundLevels);
GUEST_FUNCTION(a::kRacerKind3Step, RacerKind3::UpdateSoundLevels);
GUEST_FUNCTION(a::kRacerNoOperation, RacerNoOperation);
GUEST_FUNCTION(a::kRacerDeletingDestructor, Racer::DeletingDestructor);
GUEST_FUNCTION(a::kRacerIsPlayerOne, Racer::IsPlayerOne);
GUEST_FUNCTION(a::kRacerIsPlayerTwo, Racer::IsPlayerTwo);

namespace {

using RacerEntries = std::array<GuestClassEntry, racer_class_slot::kCount>;
using RacerClassTable = GuestClassTable<racer_class_slot::kCount>;

// The base reset and steering unless a kind brings its own.
RacerEntries KindEntries(GuestClassEntry place, GuestClassEntry kind_step,
                         GuestClassEntry reset = GUEST_CLASS_ADDRESS(a::kRacerReset, "Racer::Reset"),
                         GuestClassEntry steering = GUEST_CLASS_ADDRESS(a::kRacerPostControl,
                                                                        "Racer::UpdateSteeringBase"),
                         GuestClassEntry computer = GUEST_CLASS_ADDRESS(a::kRacerProbeAhead, "Racer::ProbeAhead")) {
  namespace s = racer_class_slot;
  // The fill has to come first: it gives every slot a callable entry, and the assignments after it
  // replace the ones a racer implements. A virtual call on a slot not named below then runs
  // RacerNoOperation instead of jumping to an empty entry.
  RacerEntries e;
  e.fill(GUEST_CLASS_ADDRESS(a::kRacerNoOperation, "RacerNoOperation"));
  e[s::kDestroy] = GUEST_CLASS_ADDRESS(a::kRacerDeletingDestructor, "Racer::DeletingDestructor");
  e[s::kInitialise] = GUEST_CLASS_ADDRESS(a::kRacerInitialise, "RacerInitialiseEmpty");
  e[s::kUpdate] = GUEST_CLASS_ADDRESS(a::kRacerUpdate, "Racer::Update");
  e[s::kDraw] = GUEST_CLASS_ADDRESS(a::kRacerDraw, "Racer::Draw");
  e[s::kDrawAlt] = GUEST_CLASS_ADDRESS(a::kRacerDrawAlt, "Racer::DrawAlt");
  e[s::kAdvance] = GUEST_CLASS_ADDRESS(a::kRacerAdvance, "Racer::UpdateTrailAndParts");
  e[s::kClassCode] = GUEST_CLASS_ADDRESS(a::kSceneObjectGetKind, "SceneObject::GetKind");
  e[9] = GUEST_CLASS_ADDRESS(a::kSceneObjectSetKind, "SceneObject::SetKind");
  e[s::kPlace] = place;
  e[s::kReset] = reset;
  e[s::kAltModeChanged] = GUEST_CLASS_ADDRESS(a::kRacerAltModeChanged, "Racer::StartPitchRamp");
  e[s::kComputerControl] = computer;
  // The steering runs right after the input is set, before the rail step.
  e[s::kPostControl] = steering;
  // No default exists for this slot or for kPlace, so a new kind has to state both, while reset,
  // steering and computer control fall back to the base versions.
  e[s::kKindStep] = kind_step;
  e[s::kIsPlayerOne] = GUEST_CLASS_ADDRESS(a::kRacerIsPlayerOne, "Racer::IsPlayerOne");
  e[s::kIsPlayerTwo] = GUEST_CLASS_ADDRESS(a::kRacerIsPlayerTwo, "Racer::IsPlayerTwo");
  return e;
}

// Kind 0's computer control is the probe alone; the other kinds run it
// first in their own.
RacerEntries WithComputerControl(RacerEntries e, GuestClassEntry control) {
  // The entries arrive by value, so this changes a copy and leaves the caller's array as it was.
  e[racer_class_slot::kComputerControl] = control;
  return e;
}

// Indexed by kind number, so the order must match the kindIndex values the constructors write. The
// arguments of KindEntries are positional with computer control last, so kinds 1 and 3 spell out
// base entries they share, such as Racer::Reset for kind 1 and Racer::UpdateSteeringBase for kind
// 3, just to reach it.
const RacerClassTable kRacerClasses[4] = {
    RacerClassTable("RacerClassTable",
                    WithComputerControl(KindEntries(GUEST_CLASS_ADDRESS(a::kRacerPlace, "Racer::Place"),
                                                    GUEST_CLASS_ADDRESS(a::kRacerKindStep, "Racer::UpdateSounds")),
                                        GUEST_CLASS_ADDRESS(a::kRacerProbeAhead, "Racer::ProbeAhead"))),
    RacerClassTable("RacerKind1ClassTable",
                    KindEntries(GUEST_CLASS_ADDRESS(a::kRacerKind1Place, "RacerKind1::Place"),
                                GUEST_CLASS_ADDRESS(a::kRacerKind1Step, "RacerKind1::UpdateSoundLevels"),
                                GUEST_CLASS_ADDRESS(a::kRacerReset, "Racer::Reset"),
                                GUEST_CLASS_ADDRESS(a::kRacerKind1Steering, "RacerKind1::UpdateSteering"),
                                GUEST_CLASS_ADDRESS(a::kRacerKind1DriveComputer, "RacerKind1::DriveComputer"))),
    RacerClassTable("RacerKind2ClassTable",
                    KindEntries(GUEST_CLASS_ADDRESS(a::kRacerKind2Place, "RacerKind2::Place"),
                                GUEST_CLASS_ADDRESS(a::kRacerKind2Step, "RacerKind2::UpdateSoundLevels"),
                                GUEST_CLASS_ADDRESS(a::kRacerKind2Reset, "RacerKind2::Reset"),
                                GUEST_CLASS_ADDRESS(a::kRacerKind2Steering, "RacerKind2::UpdateSteering"),
                                GUEST_CLASS_ADDRESS(a::kRacerKind2DriveComputer, "RacerKind2::DriveComputer"))),
    RacerClassTable("RacerKind3ClassTable",
                    KindEntries(GUEST_CLASS_ADDRESS(a::kRacerKind3Place, "RacerKind3::Place"),
                                GUEST_CLASS_ADDRESS(a::kRacerKind3Step, "RacerKind3::UpdateSoundLevels"),
                                GUEST_CLASS_ADDRESS(a::kRacerKind3Reset, "RacerKind3::Reset"),
                                GUEST_CLASS_ADDRESS(a::kRacerPostControl, "Racer::UpdateSteeringBase"),
                                GUEST_CLASS_ADDRESS(a::kRacerKind3DriveComputer, "RacerKind3::DriveComputer"))),
};

}  // namespace

// Returns the live global, not a copy. Racer::Construct copies several values into the racer, so a
// later change to those reaches only racers built afterwards.
RacerConstants& TheRacerConstants() { return *g_constants; }

InputManager* RacerInputManager() { return Input(); }
// Does no check of its own: a number outside 1 to 4 still yields a controller, so test for a human
// player first.
s32 RacerPlayerController(u32 number) { return PlayerController(number); }

// Resolves the name to an object, then acquires by that object's own identifier, not by the name
// passed in. The result is what the constructors store and later give to StopRacerSound; it is 0
// when the name is not found.
u32 AcquireRacerSound(u32 name) {
  const u32 object = ObjectRegistry::FindTypedCached(name);
  if (object == 0) {
    return 0;
  }
  return ObjectRegistry::AcquireById(ObjectRegistry::Instance(), Translate<NamedObject>(object)->identifier);
}

// Tolerates teardown in any order: a registry that is already gone, a sound that was never set, or
// an identifier that no longer resolves all end in no call. The sound is looked up afresh because
// only its identifier is stored.
void StopRacerSound(u32 identifier) {
  if (ObjectRegistry::Instance() == 0 || identifier == ObjectRegistry::kNoIdentifier) {
    return;
  }
  if (const u32 sound = ObjectRegistry::FindTypedCached(identifier); sound != 0) {
    GuestVirtualCall<void>(sound, kSoundStop);
  }
}

// Kinds 0 to 3 give a table's guest address; 4 and above give 0, which must not be stored as a
// class table. The parameter is unsigned, so a negative kind also lands in the 0 case.
u32 Racer::ClassTable(u32 kind) { return kind < 4 ? kRacerClasses[kind].address() : 0u; }

// Constructs in place in memory the caller has already allocated and returns the same address. The
// result is a complete kind 0 racer, which the kind constructors then turn into their own.
u32 Racer::Construct(u32 block, u32 scene) {
  SceneObject::Construct(block, scene);
  Racer& r = R(block);
  const RacerConstants& c = TheRacerConstants();
  const f32 k0 = SceneZero();
  const f32 k1 = SceneOne();
  // Written after the base constructor so that the racer's table is the one that stands. Kinds 1
  // to 3 replace it once this function returns; until then a virtual call would reach kind 0's
  // entries.
  r.base.classTable = ClassTable(0);
  r.kindIndex = 0;
  r.tuning = RacerTuningRecord(0, 0);
  r.pose3Acceleration = c.pose3Acceleration;
  r.pose3Duration = k1;
  r.probeSpeed = c.probeSpeed;
  r.itemCapacity = c.itemCapacity;
  r.effectTimer = k0;
  r.steerActive = 0;
  r.catchUpBonus = k0;
  r.speedControl = k0;
  r.speed = k0;
  r.contactTimer = 0;
  r.contactTimerReload = kRacerContactTimerReload;
  r.bodyRadius = c.bodyRadius;
  r.heading[0] = k0;
  r.heading[1] = k0;
  r.playerNumber = 0;
  r.runState = 0;
  r.effectState = 0;
  r.lastToggleZone = 0;
  r.trailWrapped = 0;
  // The trail starts as an empty ring. The next write goes to sample 0, and trailNewest is the
  // last sample because that is the one just before 0 when the index wraps.
  r.trailWriteIndex = 0;
  r.trailOldest = 0;
  r.trailNewest = kRacerTrailSamples - 1;
  r.trailBandHalfWidth = c.trailBandHalfWidth;
  r.trailBandStep = c.trailBandStep;
  r.trailLength = static_cast<s32>(kRacerTrailSamples);
  for (auto& sample : r.trail) {
    sample[0] = 0.0f;
    sample[1] = 0.0f;
  }
  for (be<u32>& count : r.itemCounts) {
    count = 0;
  }
  RailContact& rail = r.railContact;
  // Resets the whole record first, covering the members not named below; placed later, it would
  // wipe the values set here, such as direction 1.
  rail = RailContact{};
  rail.normal[0] = rail.normal[1] = k0;
  rail.tangent[0] = rail.tangent[1] = k0;
  rail.kept14[0] = rail.kept14[1] = rail.kept14[2] = k0;
  rail.referenceHeight = k0;
  rail.direction = 1;
  r.modelHolder = 0;
  r.effectModel = 0;
  r.sectionIndex = 0;
  r.directionSectors[0] = 0;
  r.directionSectors[1] = 0;
  r.period = 1;
  r.periodCount = 0;
  r.inPlay = 0;
  r.motionSwitchX = c.motionSwitchNone;
  r.racing = 0;
  r.spawnMark = 0;
  r.caughtCounter = 0;
  for (be<f32>& v : r.trailTimer) {
    v = 0.0f;
  }
  r.distanceLevel = k1;
  r.gain = k1;
  r.caughtFrames = kRacerCaughtFrames;
  r.soundHoldCounter = 0;
  r.base.extentFlag = 0;
  // The class code is the same for all four kinds, so it tells a racer from other scene objects
  // but not one kind from another; kindIndex does that.
  r.base.kind = kRacerClassCode;
  // Has to follow the assignment of pose3Duration above, which it reads as the length of effect 4.
  InitVibrationEffects(block);
  return block;
}

// Serves every kind, since all four tables share the same destroy entry. The class table goes back
// to kind 0, but kindIndex is left alone because the switch below still needs it to find the
// kind's sounds.
void Racer::Destroy(u32 racer) {
  Racer& r = R(racer);
  r.base.classTable = ClassTable(0);
  // The input manager reads the effects in place: unbind them before the
  // memory can go.
  if (IsHumanNumber(r.playerNumber)) {
    if (InputManager* input = Input(); input != nullptr) {
      // The pad is worked out again here, not remembered from when an effect was played. If the
      // game state has already gone, players 1 and 2 resolve to kNoController and the resets go
      // out with that slot.
      const s32 pad = PlayerController(r.playerNumber);
      for (u32 j = 0; j < kRacerVibrationEffects; ++j) {
        input->ResetVibrationEntry(pad, static_cast<s32>(j), 0);
      }
    }
  }
  if (r.modelHolder != 0u) {
    ReleaseOwnedBuffer(r.modelHolder);
    // Zeroed after release, like effectModel below, so that the field never holds the address of
    // something already given back.
    r.modelHolder = 0;
  }
  if (r.effectModel != 0u) {
    // Calls slot 0 with flag 1, the same convention as DeletingDestructor below: bit 0 asks the
    // object to free its memory after destroying itself.
    GuestVirtualCall<u32>(r.effectModel, 0, 1u);
    r.effectModel = 0;
  }
  ReleaseSounds(racer);
  for (const be<u32>& sound : r.railSounds) {
    StopRacerSound(sound);
  }
  StopRacerSound(r.fourthSound);
  // The kinds' own sounds would play on after the racer is gone.
  switch (u32{r.kindIndex}) {
    case 1:
      StopRacerSound(RacerKind1::At(racer).firstSound);
      StopRacerSound(RacerKind1::At(racer).bumpSound);
      break;
    case 2:
      StopRacerSound(RacerKind2::At(racer).firstSound);
      StopRacerSound(RacerKind2::At(racer).crashSound);
      break;
    case 3:
      StopRacerSound(RacerKind3::At(racer).kindSound);
      break;
    default:
      break;
  }
  // The base goes last because everything above still reads the racer's fields.
  SceneObject::DestroyBase(racer);
}

// Bit 0 of flags decides whether the memory is freed too: 1 destroys and frees, while 0 or 2 only
// destroys and leaves the block to the caller. After a free, the returned address must not be read
// through.
u32 Racer::DeletingDestructor(u32 racer, u32 flags) {
  Destroy(racer);
  if ((flags & 1) != 0) {
    FreeMemory(racer);
  }
  return racer;
}

// The shared constructor must run first, because it writes table 0, kindIndex 0 and the common
// body radius, all of which are replaced here. The sounds acquired at the end are stopped by the
// matching case in Destroy, so a sound added here needs a line there.
u32 RacerKind1::Construct(u32 block, u32 scene) {
  Racer::Construct(block, scene);
  RacerKind1& k = At(block);
  k.racer.base.classTable = Racer::ClassTable(1);
  k.racer.kindIndex = 1;
  k.records = RacerTuningRecord(1, 0);
  k.bumpCooldown = 0;
  k.directSteer = 0;
  k.aheadLatched = 0;
  k.aheadCounter = 0;
  // Overrides the common radius set moments earlier; with the placeholder constants it goes from
  // 1.5 to 2.0. Kinds 2 and 3 keep the common one.
  k.racer.bodyRadius = TheRacerConstants().kind1BodyRadius;
  k.firstSound = AcquireRacerSound(kRacerKind1Sounds[0]);
  k.bumpSound = AcquireRacerSound(kRacerKind1Sounds[1]);
  return block;
}

// Follows the same order as kind 1: shared part first, then the kind's identity, state and sounds.
// Destroy's case 2 stops firstSound and crashSound.
u32 RacerKind2::Construct(u32 block, u32 scene) {
  Racer::Construct(block, scene);
  RacerKind2& k = At(block);
  k.racer.base.classTable = Racer::ClassTable(2);
  k.racer.kindIndex = 2;
  k.records = RacerTuningRecord(2, 0);
  k.kindByte = 0;
  k.directSteer = 0;
  k.ramTargetX = 0.0f;
  k.ramTargetY = 0.0f;
  k.rammerState = 0;
  k.crashFrames = 0;
  k.crashLength = 0;
  k.shoveDone = 0;
  k.sideSwitched = 0;
  k.firstSound = AcquireRacerSound(kRacerKind2Sounds[0]);
  k.crashSound = AcquireRacerSound(kRacerKind2Sounds[1]);
  return block;
}

// Kind 3 has a single sound of its own, which Destroy's case 3 stops.
u32 RacerKind3::Construct(u32 block, u32 scene) {
  Racer::Construct(block, scene);
  RacerKind3& k = At(block);
  k.racer.base.classTable = Racer::ClassTable(3);
  k.racer.kindIndex = 3;
  k.records = RacerTuningRecord(3, 0);
  k.dropperState = 0;
  k.dropX = 0.0f;
  k.kindSound = AcquireRacerSound(kRacerKind3Sound);
  return block;
}

u32 Racer::IsPlayerOne(u32 racer) { return R(racer).playerNumber == 1u ? 1u : 0u; }
u32 Racer::IsPlayerTwo(u32 racer) { return R(racer).playerNumber == 2u ? 1u : 0u; }
u32 Racer::IsHuman(u32 racer) { return IsHumanNumber(R(racer).playerNumber) ? 1u : 0u; }

// The answer depends on who asks. A human racer gets 1 for any other racer, but a computer racer
// gets 1 only for a human and only while its own racing flag is 0. So with player 2 and a racing
// computer racer, the first call order gives 1 and the reverse gives 0. The other racer's flag is
// not consulted.
u32 Racer::CanInteractWith(u32 racer, u32 other) {
  if (other == 0 || other == racer) {
    return 0;
  }
  if (IsHuman(racer) != 0) {
    return 1;
  }
  if (R(racer).racing != 0) {
    return 0;
  }
  return IsHuman(other);
}

// The shape rows and the lengths below are parallel lists, and their index is the effect number
// that PlayVibration and StopVibration take. Inserting a row in one means inserting it in the
// other and renumbering callers. Effect 4, for example, is shape 1 with one repeat, the release
// flag set and a length of pose3Duration.
void Racer::InitVibrationEffects(u32 racer) {
  struct Shape {
    u32 shape;
    u32 repeats;
    bool release;
  };
  static constexpr Shape kShapes[kRacerVibrationEffects] = {
      {1, 2000, false}, {2, 1, false}, {0, 10000, false}, {1, 1, false}, {1, 1, true},
      {0, 1, false},    {0, 1, false}, {0, 2000, false},  {2, 1, false},
  };
  Racer& r = R(racer);
  const RacerConstants& c = TheRacerConstants();
  // Some lengths are shared: effects 0 and 7 use vibrationD1, and 3, 5 and 6 use vibrationD4, so
  // tuning one constant changes all its effects. Lengths are read once here, so a later change to
  // pose3Duration does not reach effect 4 unless this runs again.
  const f32 seconds[kRacerVibrationEffects] = {
      c.vibrationD1, c.vibrationD2, c.vibrationD3, c.vibrationD4, r.pose3Duration,
      c.vibrationD4, c.vibrationD4, c.vibrationD1, c.vibrationD5,
  };
  for (u32 j = 0; j < kRacerVibrationEffects; ++j) {
    VibrationEffect& e = r.vibrationEffects[j];
    // The two halves of an effect sit inside the racer, so their host addresses are converted to
    // the guest addresses the call expects.
    TransitionState::Step(tol::memory::HostToGuest(&e.first), tol::memory::HostToGuest(&e.second), kShapes[j].shape, 0,
                          kShapes[j].repeats, kShapes[j].release ? 1 : 0, static_cast<f64>(seconds[j]));
  }
}

// Computer racers and unknown effect numbers are ignored; the range check also guards the array
// index below. The effect number doubles as the input manager's entry number, which is how
// StopVibration and Destroy find the entry again.
void Racer::PlayVibration(u32 racer, u32 effect) {
  const Racer& r = R(racer);
  if (!IsHumanNumber(r.playerNumber) || effect >= kRacerVibrationEffects) {
    return;
  }
  if (InputManager* input = Input(); input != nullptr) {
    const VibrationEffect& e = r.vibrationEffects[effect];
    input->SetVibrationPair(PlayerController(r.playerNumber), static_cast<s32>(effect),
                            tol::memory::HostToGuest(&e.first), tol::memory::HostToGuest(&e.second));
  }
}

// Works by entry number alone and does not touch the effect stored in the racer. The last argument
// is 1 here but 0 in Destroy, so the two resets are different requests.
void Racer::StopVibration(u32 racer, u32 effect) {
  const Racer& r = R(racer);
  if (!IsHumanNumber(r.playerNumber)) {
    return;
  }
  if (InputManager* input = Input(); input != nullptr) {
    input->ResetVibrationEntry(PlayerController(r.playerNumber), static_cast<s32>(effect), 1);
  }
}
