#pragma once

// A racer: one participant of a race scene, a scene object that moves along
// the track's x axis, changes lanes along y, plays its engine and effect
// sounds through ten slots and drives its player's controller vibration.
// Kind 0 is this record alone; kinds 1 to 3 add a few fields of their own.

#include <cstddef>
#include <type_traits>

#include "port/game/core/input/vibration.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_polygon.h"
#include "port/generated/default/orvendrake_pch.h"

// The rail the racer is on: the outline contact the rail query fills.
using RailContact = OutlineContact;

inline constexpr u32 kRacerTrailSamples = 250;
inline constexpr u32 kRacerItemCategories = 15;
inline constexpr u32 kRacerVibrationEffects = 9;
inline constexpr u32 kRacerSoundSlots = 10;
// The default animation of the model holder.
inline constexpr u32 kRacerDefaultAnimation = 0xF7050A5B;

enum class PitchRampState : u32 { RampingDown = 0, Low = 1, RampingUp = 2, High = 3 };

enum class SoundSlotState : s32 { Off = 0, StartRequested = 1, Full = 2, FadingIn = 3, FadingOut = 4 };

struct SoundSlot {
  be<s32> state;     // SoundSlotState
  be<u32> instance;  // 0 when none was acquired, 0xDEADBEEF after release
  be<f32> level;     // linear, 0..1
  be<f32> rate;      // level change per frame of the running fade
};
static_assert(sizeof(SoundSlot) == 16);

// One source per motor; the input manager reads them in place.
struct VibrationEffect {
  VibrationEnvelope first;   // motor output 0x29
  VibrationEnvelope second;  // motor output 0x2A
};
static_assert(sizeof(VibrationEffect) == 40);

struct Racer {
  SceneObject base;           // +0x000
  be<u32> kindIndex;          // +0x478
  be<u32> tuning;             // +0x47C: the TuningRecord in use
  be<f32> pose3Acceleration;  // +0x480
  be<f32> pose3Duration;      // +0x484
  be<f32> probeSpeed;         // +0x488
  be<f32> itemCapacity;       // +0x48C
  be<f32> pose3Timer;         // +0x490
  be<f32> effectTimer;        // +0x494
  u8 steerActive;             // +0x498
  u8 pad499[3];
  be<f32> catchUpBonus;        // +0x49C
  be<f32> speedControl;        // +0x4A0
  be<f32> speed;               // +0x4A4
  be<f32> steer;               // +0x4A8
  be<f32> steerSmoothed;       // +0x4AC
  be<f32> laneY;               // +0x4B0
  be<s32> contactTimer;        // +0x4B4
  be<s32> contactTimerReload;  // +0x4B8
  be<f32> bodyRadius;          // +0x4BC
  be<f32> heading[2];          // +0x4C0
  be<u32> colour;              // +0x4C8: ARGB of the debug drawing
  be<u32> padIndex;            // +0x4CC
  be<u32> laneIndex;           // +0x4D0
  be<u32> pose;                // +0x4D4
  be<u32> playerNumber;        // +0x4D8: 1..4 a human player, else the computer
  be<u32> runState;            // +0x4DC
  be<u32> effectState;         // +0x4E0
  be<u32> lastToggleZone;      // +0x4E4
  u8 trailWrapped;             // +0x4E8
  u8 pad4E9[3];
  be<u32> trailWriteIndex;                   // +0x4EC
  be<u32> trailOldest;                       // +0x4F0: counted on without limit, used modulo 250
  be<u32> trailNewest;                       // +0x4F4: likewise
  be<f32> trailBandHalfWidth;                // +0x4F8
  be<f32> trailBandStep;                     // +0x4FC
  be<s32> trailLength;                       // +0x500: samples the drawing and slipstream read
  be<f32> trail[kRacerTrailSamples][2];      // +0x504
  be<u32> itemCounts[kRacerItemCategories];  // +0xCD4
  RailContact railContact;                   // +0xD10
  be<u32> modelHolder;                       // +0xD44: the AnimatedModel
  be<u32> effectModel;                       // +0xD48: a ModelObject
  u8 freeItemUse;                            // +0xD4C
  u8 padD4D[3];
  be<u32> railSoundState;  // +0xD50: 1 idle
  be<u32> railSounds[3];   // +0xD54: loop, start, end
  u8 prevOnRail;           // +0xD60
  u8 padD61[3];
  be<u32> fourthSound;          // +0xD64
  be<s32> sectionIndex;         // +0xD68
  be<u32> directionSectors[2];  // +0xD6C
  be<u32> period;               // +0xD74
  be<u32> periodCount;          // +0xD78
  be<u32> defaultColour;        // +0xD7C
  u8 inPlay;                    // +0xD80
  u8 padD81[3];
  be<f32> motionSwitchX;  // +0xD84
  u8 racing;              // +0xD88: takes part in the leader search
  u8 spawnMark;           // +0xD89
  u8 padD8A[2];
  be<u32> caughtCounter;                                     // +0xD8C
  be<f32> trailTimer[4];                                     // +0xD90
  VibrationEffect vibrationEffects[kRacerVibrationEffects];  // +0xDA0
  SoundSlot soundSlots[kRacerSoundSlots];                    // +0xF08
  be<f32> distanceLevel;                                     // +0xFA8
  be<f32> gain;                                              // +0xFAC
  be<u32> pitchRampState;                                    // +0xFB0
  be<f32> pitchScale;                                        // +0xFB4
  be<f32> pitchRampRate;                                     // +0xFB8
  u8 muted;                                                  // +0xFBC
  u8 padFBD[3];
  be<u32> caughtFrames;      // +0xFC0
  be<s32> soundHoldCounter;  // +0xFC4

  u32 address() const { return tol::memory::HostToGuest(this); }
  static Racer& At(u32 racer) { return *Translate<Racer>(racer); }

  static u32 Construct(u32 block, u32 scene);
  // Virtual 0: Destroy, and with bit 0 of the flags the block is freed.
  static u32 DeletingDestructor(u32 racer, u32 flags);
  static void Destroy(u32 racer);
  // Virtual 10: into play at `start` (two f32) with the pad, the lane, the
  // tuning record and the colour.
  static void Place(u32 racer, u32 start, u32 pad, u32 lane, u32 tuning, u32 colour);
  static void StopVibration(u32 racer, u32 effect);

  static u32 IsPlayerOne(u32 racer);
  static u32 IsPlayerTwo(u32 racer);
  static u32 IsHuman(u32 racer);
  static u32 CanInteractWith(u32 racer, u32 other);
  static void InitVibrationEffects(u32 racer);
  static void PlayVibration(u32 racer, u32 effect);

  // The sound slots.
  static void FadeInSound(u32 racer, u32 slot, f32 seconds);
  static void FadeOutSound(u32 racer, u32 slot, f32 seconds);
  static void FadeOutAllSounds(u32 racer, u8 mute, f32 seconds);
  static void InitSoundSlots(u32 racer);
  static void ReleaseSounds(u32 racer);
  static void StopLoopSounds(u32 racer);
  static void NotifySoundSlots(u32 racer);
  static void UpdateSoundHold(u32 racer);
  // Virtual 15 of kind 0, and the start of every kind's: the pitch ramp,
  // the loop sounds' pitch, then each slot's state, engine pitch and level.
  static void UpdateSounds(u32 racer);
  // Off the rail: its sounds stop, the owner's screen effects clear and
  // every slot's instance hears the halt.
  static void HaltRailSounds(u32 racer);
  // Virtual 12 (the alternate mode changed): a nonzero flag ramps the pitch
  // down, zero ramps it up.
  static void StartPitchRamp(u32 racer, u8 down);
  static void StartPitchRampUp(u32 racer);
  static void StartPitchRampDown(u32 racer);

  // The item counts.
  static u32 CountItems(u32 racer);
  static void ClearItems(u32 racer);
  static u32 TryAddItem(u32 racer, u32 category);
  static u32 TryUseItem(u32 racer, s32 category);
  static void GrantStartItems(u32 racer);

  // The class tables of the four kinds.
  static u32 ClassTable(u32 kind);

  // The trail: a ring of past positions, its drawing, and the progress
  // along the track.
  static void ResetTrail(u32 racer);
  // Virtual 7: a trail sample, the particle step in the alternate mode and
  // the two attached models' advance with the scene's time vector.
  static void UpdateTrailAndParts(u32 racer, u32 vector);
  static void DrawTrail(u32 racer);
  static f32 GetTrackProgress(u32 racer);

  // The steering smoothing, and virtual 14 of kinds 0 and 3 (kinds 1 and 2
  // have their own entries).
  static void UpdateSteering(u32 racer);
  static void UpdateSteeringBase(u32 racer);

  // Once per pooled racer: the model holder named `name`, the effect
  // model, the loop sounds, the generator's seed and the sound slots.
  static void SetUpVariant(u32 racer, u32 name);
  // Virtual 11: back to the start of its lane, shown.
  static void Reset(u32 racer);

  // Virtual 3 of every kind: the section index, the run-state step, the
  // placement of the holder's and the effect model, the kind step and the
  // debug circle.
  static void Update(u32 racer);
  // The racing state's control step: the player's controller (or the
  // computer control), the effect's timer, then the post-control step; a
  // missing controller skips the pad steps only.
  static void ApplyPadControl(u32 racer);
  // The sweep against the scene's lines, the zones' effects and the rail
  // ride's feedback.
  static void UpdateRailContact(u32 racer);
  // The motion along the rail or free, and the speed's step towards the
  // pose's target; `vector` is the scene's time vector.
  static void UpdateSpeed(u32 racer, u32 vector);
  // Rails and zones. The contact reaction: the effect, sound and vibration
  // of the zone the racer is attached to, for the contact vector (two f32);
  // `first` is 1 when the racer has just attached.
  static void ReactToContact(u32 racer, const ScenePoint* vector, u8 first);
  // Sweeps the motion of this frame through the scene's line objects and
  // attaches to what it crosses; nothing while on a rail.
  static void TryAttachToRail(u32 racer, const ScenePoint* position, const ScenePoint* motion);
  // One frame along the attached rail's polyline.
  static void FollowRail(u32 racer);
  // Shown 1 shows the effect model and starts the effect, 0 hides it;
  // the effect state takes the value either way.
  static void SetEffectModelShown(u32 racer, u32 shown);
  // One frame of a caught racer's retirement: 1 once its trail is empty.
  static u32 UpdateRetirement(u32 racer);
  // Virtual 4: the holder's model, the effect model while shown and, with
  // debug drawing on, the trail. Virtual 5 draws nothing.
  static void Draw(u32 racer);
  static void DrawAlt(u32 racer);

  // An item object of the definition `key` dropped at the racer, which
  // becomes its holder; nothing when the key has no definition.
  static void DropItem(u32 racer, u32 key);

  // The pose picks the holder's animation and, for a human racer, the
  // engine sound layer heard.
  static void SetPose(u32 racer, u32 pose);
  // Virtual 13 of kind 0, and the start of the other kinds' computer
  // control: one frame's move along the heading tested against the scene,
  // which sets the steering round what it would hit.
  static void ProbeAhead(u32 racer);
  // The scene's crossing query from start to end (two f32 each); the final
  // point takes the end point. Answers the object hit, or 0.
  static u32 SweepWithDebugLines(u32 racer, u32 start, u32 end, u32 contact, u32 final_point);

  // One frame of free travel from `point` (in and out, two f32); the
  // velocity {forward, lateral} goes to `velocity`.
  static void AdvanceFree(u32 racer, u32 point, u32 velocity, f32 frame_time);
  // 1 while the racer keeps its rail; a predicted point off the rail's
  // outline detaches it.
  static u32 StepOnRail(u32 racer);

  // 1 while the racer drives inside the trail of a racer ahead.
  static u32 CheckSlipstream(u32 racer);
};
static_assert(sizeof(Racer) == 0xFC8);
static_assert(offsetof(Racer, kindIndex) == 0x478 && offsetof(Racer, playerNumber) == 0x4D8);
static_assert(offsetof(Racer, trail) == 0x504 && offsetof(Racer, itemCounts) == 0xCD4);
static_assert(offsetof(Racer, railContact) == 0xD10 && offsetof(Racer, modelHolder) == 0xD44);
static_assert(offsetof(Racer, railSoundState) == 0xD50 && offsetof(Racer, railSounds) == 0xD54);
static_assert(offsetof(Racer, prevOnRail) == 0xD60 && offsetof(Racer, racing) == 0xD88);
static_assert(offsetof(Racer, trailTimer) % 16 == 0 && offsetof(Racer, vibrationEffects) == 0xDA0);
static_assert(offsetof(Racer, soundSlots) == 0xF08 && offsetof(Racer, muted) == 0xFBC);
static_assert(offsetof(Racer, soundHoldCounter) == 0xFC4);
static_assert(offsetof(Racer, base) + offsetof(SceneObject, x) == 0x424);
static_assert(std::is_trivially_copyable_v<Racer>);

struct RacerKind1 {
  Racer racer;           // +0x000
  be<u32> records;       // +0xFC8: record 0 of the kind's tuning table
  be<s32> bumpCooldown;  // +0xFCC
  u8 directSteer;        // +0xFD0
  u8 aheadLatched;       // +0xFD1
  u8 padFD2[2];
  be<s32> aheadCounter;  // +0xFD4
  be<u32> firstSound;    // +0xFD8: started by the placement
  be<u32> bumpSound;     // +0xFDC

  static RacerKind1& At(u32 racer) { return *Translate<RacerKind1>(racer); }
  static u32 Construct(u32 block, u32 scene);
  static void Place(u32 racer, u32 start, u32 pad, u32 lane, u32 tuning, u32 colour);
  // Virtual 14: the input unchanged while directSteer is set.
  static void UpdateSteering(u32 racer);
  // Virtual 13: the probe, then the hunt for player one.
  static void DriveComputer(u32 racer);
  // Virtual 15: the common sound update, then the gain and pitch to both
  // kind sounds.
  static void UpdateSoundLevels(u32 racer);
};
static_assert(sizeof(RacerKind1) == 0xFE0 && offsetof(RacerKind1, firstSound) == 0xFD8);

struct RacerKind2 {
  Racer racer;      // +0x000
  be<u32> records;  // +0xFC8
  u8 kindByte;      // +0xFCC
  u8 directSteer;   // +0xFCD
  u8 padFCE[2];
  be<f32> ramTargetX;   // +0xFD0
  be<f32> ramTargetY;   // +0xFD4
  be<u32> rammerState;  // +0xFD8
  be<u32> crashRate;    // +0xFDC: written at the crash before it is read
  be<u32> crashFrames;  // +0xFE0
  be<u32> crashLength;  // +0xFE4
  u8 shoveDone;         // +0xFE8
  u8 sideSwitched;      // +0xFE9
  u8 padFEA[2];
  be<u32> firstSound;  // +0xFEC
  be<u32> crashSound;  // +0xFF0

  static RacerKind2& At(u32 racer) { return *Translate<RacerKind2>(racer); }
  static u32 Construct(u32 block, u32 scene);
  static void Place(u32 racer, u32 start, u32 pad, u32 lane, u32 tuning, u32 colour);
  // Virtual 14, as kind 1's.
  static void UpdateSteering(u32 racer);
  // Virtual 11: the base reset, then the rammer's own fields.
  static void Reset(u32 racer);
  // Virtual 13: the probe, then one step of approach, charge, crash, shove
  // or retirement against player one.
  static void DriveComputer(u32 racer);
  // Virtual 15, as kind 1's.
  static void UpdateSoundLevels(u32 racer);
};
static_assert(sizeof(RacerKind2) == 0xFF4 && offsetof(RacerKind2, firstSound) == 0xFEC);

struct RacerKind3 {
  Racer racer;           // +0x000
  be<u32> records;       // +0xFC8
  be<u32> dropperState;  // +0xFCC
  be<f32> dropX;         // +0xFD0
  be<u32> kindSound;     // +0xFD4

  static RacerKind3& At(u32 racer) { return *Translate<RacerKind3>(racer); }
  static u32 Construct(u32 block, u32 scene);
  static void Place(u32 racer, u32 start, u32 pad, u32 lane, u32 tuning, u32 colour);
  // Virtual 11: the base reset, then the dropper's own fields.
  static void Reset(u32 racer);
  // Virtual 13: the probe, then one step of stalking, dropping or waiting
  // ahead of player one.
  static void DriveComputer(u32 racer);
  // Virtual 15: the common sound update, then the gain and pitch to the
  // kind sound.
  static void UpdateSoundLevels(u32 racer);
};
static_assert(sizeof(RacerKind3) == 0xFD8 && offsetof(RacerKind3, kindSound) == 0xFD4);

// Sizes the scene allocates for each kind.
inline constexpr u32 kRacerKindSizes[4] = {sizeof(Racer), sizeof(RacerKind1), sizeof(RacerKind2), sizeof(RacerKind3)};

// The class-table slots of the racers.
namespace racer_class_slot {
inline constexpr u32 kDestroy = 0;
inline constexpr u32 kInitialise = 1;
inline constexpr u32 kUpdate = 3;
inline constexpr u32 kDraw = 4;
inline constexpr u32 kDrawAlt = 5;
inline constexpr u32 kAdvance = 7;
inline constexpr u32 kClassCode = 8;
inline constexpr u32 kPlace = 10;
inline constexpr u32 kReset = 11;
inline constexpr u32 kAltModeChanged = 12;
inline constexpr u32 kComputerControl = 13;
inline constexpr u32 kPostControl = 14;
inline constexpr u32 kKindStep = 15;
inline constexpr u32 kIsPlayerOne = 16;
inline constexpr u32 kIsPlayerTwo = 17;
inline constexpr u32 kCount = 18;
}  // namespace racer_class_slot

// The kinds' sound names and the racer's fixed values.
inline constexpr u32 kRacerKind1Sounds[2] = {0x4BFE5224, 0x66CB3315};
inline constexpr u32 kRacerKind2Sounds[2] = {0xC39304C3, 0x44BC9261};
inline constexpr u32 kRacerKind3Sound = 0x4BFE5224;
inline constexpr u32 kRacerClassCode = 1;
inline constexpr s32 kRacerContactTimerReload = 30;
inline constexpr u32 kRacerCaughtFrames = 15;

// The engine layers' pitch over the steering input:
// ((steer + 1) x factorA) x factorB + offset, the last step fused (the
// image's values; placeholders in the port's own image).
struct RacerEnginePitch {
  be<f32> factorA;
  be<f32> factorB;
  be<f32> offset;
};
RacerEnginePitch& TheRacerEnginePitch();

// The image's values the construction reads (placeholders in the port's
// own image).
struct RacerConstants {
  be<f32> pose3Acceleration;
  be<f32> probeSpeed;
  be<f32> itemCapacity;
  be<f32> bodyRadius;
  be<f32> kind1BodyRadius;
  be<f32> trailBandHalfWidth;
  be<f32> trailBandStep;
  be<f32> motionSwitchNone;
  // The hold times of the vibration effects, in seconds.
  be<f32> vibrationD1;
  be<f32> vibrationD2;
  be<f32> vibrationD3;
  be<f32> vibrationD4;
  be<f32> vibrationD5;
  // The fade times of the sound slots: the common one and the engine
  // layers'.
  be<f32> soundFadeTime;
  be<f32> engineSoundFadeTime;
  // The pitch ramp's lowest scale and its change per second.
  be<f32> lowPitch;
  be<f32> pitchRampFactor;
  // The particle step's factor on the time step in the alternate mode.
  be<f32> particleStepFactor;
  // The lower bound of the steering's dead band (the upper one is the
  // common sound fade time) and the lower limit of the smoothed steering.
  be<f32> steerDeadBandLow;
  be<f32> steerLowerLimit;
  // The game state's half factor: the effect model's scale.
  be<f32> halfFactor;
};
RacerConstants& TheRacerConstants();

// Stops the sound instance when the registry exists and resolves it.
void StopRacerSound(u32 identifier);
// An instance of the named sound object, or 0 when it is not registered.
u32 AcquireRacerSound(u32 name);

// The trail's colour where the chaser has already passed a human racer.
inline constexpr u32 kRacerTrailCaughtColour = 0xFF25AFC4;
// The effect model's name identifier and the loop sounds' names.
inline constexpr u32 kRacerEffectModelId = 0x0F6E17C4;
inline constexpr u32 kRacerRailLoopSound = 0x2C58EC12;
inline constexpr u32 kRacerRailStartSound = 0x55EFB032;
inline constexpr u32 kRacerRailEndSound = 0x9B97EF3B;
inline constexpr u32 kRacerFourthLoopSound = 0xF7814C3C;
// The fixed effect model name of the game image (a placeholder text).
u32 RacerEffectModelNameText();
// The frame time step: the first float of the frame time vector.
f32 RacerFrameStep();

// 1 while the game state's controller is the scene game mode and its scene
// is frozen: the racers then neither steer nor move.
u32 IsRaceHeld();
// The debug-draw byte: while set, racers and the scene draw their debug
// circles and lines.
u8& RaceDebugDraw();
// The focus distance the camera takes when a new rival is announced (the
// game state's value; a placeholder in the port's image).
be<f32>& RacerFocusDistance();

// The image's and the game state's values of the control, probe and free
// motion steps (placeholders in the port's own image). The probe's side
// steering is the smoothed steering's lower limit; of the roll sectors'
// bounds, the fourth sector starts at the aim radius and the fifth ends at
// the half factor, so neither has a field of its own here.
struct RacerControlConstants {
  // The scale of the camera's roll angle, and the sectors' bounds.
  be<f32> rollScale;
  be<f32> sectorB1;
  be<f32> sectorB2;
  be<f32> sectorB3;
  be<f32> sectorB4;
  be<f32> sectorB5;
  be<f32> sectorB6;
  be<f32> sectorB8;
  be<f32> sectorB10;
  // The computer racers' aim radius (also sector 4's lower bound).
  be<f32> nearRadius;
  // The steering factor while the effect is on, also sector 7's lower
  // bound and one of a computer racer's two restart steerings.
  be<f32> effectFactor;
  // The fraction of the move below which the rest after a contact blocks.
  be<f32> restFraction;
  // An obstacle whose lower edge is not above this limit leaves the probe
  // no room below it.
  be<f32> probeLowerLimit;
  // The track's lateral limits of the free motion.
  be<f32> laneYMax;
  be<f32> laneYMin;
};
RacerControlConstants& TheRacerControlConstants();

// The system object's input manager, or null.
struct InputManager;
InputManager* RacerInputManager();
// The controller slot of a human player: players 1 and 2 take the game
// state's controllers, 3 and 4 controller 0; past the slots without a
// game state.
s32 RacerPlayerController(u32 number);
// Items added to each start count of a human racer; 0 by default.
be<u32>& BonusStartItems();
