#pragma once

// The records the match mode embeds: the sides' meters, cursors and action
// state machines, the heads-up display block, the sound voices and the
// effect lists.

#include <cstddef>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct GuestVector4;

// A side's regenerating meter.
struct SideMeter {
  be<f32> maximum;       // +0
  be<f32> value;         // +4: what the side can spend
  be<f32> clock;         // +8: time toward the next regeneration step
  be<f32> displayValue;  // +12: smoothed fill fraction
  be<f32> pending;       // +16: still to flow into value
  u8 locked;             // +20
  u8 pad21[3];
  be<u32> record;  // +24: SideMeterParams

  static void Init(SideMeter* meter, u32 record, u8 locked);
  static void Update(SideMeter* meter, f32 dt, f32 gain, f32 transfer);
  static void UpdateDisplay(SideMeter* meter);
};
static_assert(sizeof(SideMeter) == 28 && offsetof(SideMeter, record) == 24);
static_assert(std::is_trivially_copyable_v<SideMeter>);

// A meter's parameter record, read in place from static data.
struct SideMeterParams {
  be<f32> displayRate;  // +0: share of the remaining distance per update
  be<f32> period;       // +4
  be<f32> increment;    // +8
  be<f32> maximum;      // +12
};
static_assert(sizeof(SideMeterParams) == 16);

// A side's cursor.
struct SideAimBlock {
  be<f32> x;             // +0
  be<f32> y;             // +4
  be<f32> freeX;         // +8
  be<f32> freeY;         // +12
  be<f32> showProgress;  // +16
  be<f32> angle;         // +20
  be<f32> intensity;     // +24
  be<s32> targetMark;    // +28
  u8 side;               // +32
  u8 wantVisible;        // +33
  u8 instant;            // +34
  u8 targetUsable;       // +35
  u8 shotDone;           // +36
  u8 pad37[3];
  be<s32> phase;        // +40
  be<f32> fade;         // +44
  be<f32> t;            // +48
  be<f32> rate;         // +52
  be<f32> startX;       // +56
  be<f32> startY;       // +60
  be<f32> snapX;        // +64
  be<f32> snapY;        // +68
  be<f32> bounds[4];    // +72: left, top, right, bottom
  be<s32> hoveredCell;  // +88

  // Puts the cursor back at its start inside the rectangle {left, top,
  // right, bottom} (at the centre of the cell there, with a node set) in
  // phase 0.
  static void Reset(SideAimBlock* block, u32 rectangle, u32 side, u32 node_set);
  static void ResetTo(SideAimBlock* block, const f32 rect[4], u8 side, u32 node_set);
  // Both reset onto {Zero, Zero, One, One} for side 0 without a node set.
  static SideAimBlock* Construct(SideAimBlock* block);
  static void ResetDefault(SideAimBlock* block);
  // One frame: `aim` is the free position's change per second, `progress`
  // the side action's progress.
  static void Step(SideAimBlock* block, u8 can_target, u32 node_set, const f32 aim[2], f32 dt, f32 progress);
  static void Show(SideAimBlock* block, u8 instant);
  static void Hide(SideAimBlock* block, u8 instant);
  // On: glide onto the snap point over `duration`; off: back to free.
  static void SetCharge(SideAimBlock* block, bool on, f32 duration);
  // Queues the outer and inner cursor sprites (entries 35 and 36 of the
  // match's sprite table at `sprites`), turned opposite ways (aim_cursor.cpp).
  static void DrawMarker(const SideAimBlock* block, u32 sprites);
  // 1 when the firing animation started.
  static u8 TryFire(SideAimBlock* block);
  // The cursor in [-1, 1] over the rectangle (a quarter turn on when
  // rotated) and its intensity.
  static void GetNormalisedPosition(const SideAimBlock* block, const f32 rect[4], u8 rotated, f32 out[3]);
};
static_assert(sizeof(SideAimBlock) == 92 && offsetof(SideAimBlock, phase) == 40);
static_assert(offsetof(SideAimBlock, hoveredCell) == 88);
static_assert(std::is_trivially_copyable_v<SideAimBlock>);

// A side's charged action.
struct SideActionState {
  be<f32> targetX;  // +0
  be<f32> targetY;  // +4
  u8 ready;         // +8
  u8 waitRelease;   // +9
  u8 pad10[2];
  be<s32> state;          // +12: 0 aim, 1 aim after a cancel, 2 charge, 3 fire, 4 recover
  be<s32> previousState;  // +16
  be<f32> progress;       // +20
  be<s32> target;         // +24: -1 none
  be<f32> reloadTime;     // +28
  be<f32> reloadClock;    // +32
  be<f32> holdTime;       // +36
  be<s32> used;           // +40
  be<s32> allowed;        // +44
  be<s32> actionCap;      // +48
  u8 limited;             // +52
  u8 alwaysShow;          // +53
  u8 liveInput;           // +54
  u8 pad55;
};
static_assert(sizeof(SideActionState) == 56 && offsetof(SideActionState, state) == 12);
static_assert(offsetof(SideActionState, liveInput) == 54);
static_assert(std::is_trivially_copyable_v<SideActionState>);

struct OverlaySlot {
  u8 enabled;  // +0
  u8 pad1[3];
  be<s32> state;  // +4: 0 off, 1 opening, 2 shown, 3 closing
  be<u32> model;  // +8

  // Starts what request 1 (open), 2 (shown) or 3 (close) asks of the slot
  // of this index (mode_overlay.cpp).
  static void PlayAnimation(s32 index, OverlaySlot* slot, s32 request);
};
static_assert(sizeof(OverlaySlot) == 12);

inline constexpr u32 kOverlaySlotCount = 36;

// The heads-up display block.
struct ModeOverlay {
  be<u32> liveModels;                    // +0
  be<u32> pendingModels;                 // +4
  be<u32> instances;                     // +8
  OverlaySlot slots[kOverlaySlotCount];  // +12
  be<s32> mode;                          // +444: 0 closed, 1 opening, 2 open, 3 closing
  be<s32> pairPhase[8];                  // +448
  u8 firstAvailable[4];                  // +480
  u8 secondAvailable[4];                 // +484
  u8 firstPlaced[4];                     // +488
  u8 secondPlaced[4];                    // +492
  be<s32> actionsShown[2];               // +496
  be<s32> actionCount[2];                // +504
  be<f32> firstMeterShown;               // +512
  be<f32> secondMeterShown;              // +516
  be<f32> clockFraction;                 // +520

  u32 address() const { return tol::memory::HostToGuest(this); }

  // The model set (mode_overlay.cpp).
  static void Init(ModeOverlay* overlay);
  static void Load(ModeOverlay* overlay, u32 stage_scene);
  static void Clear(ModeOverlay* overlay);
  static void Destroy(ModeOverlay* overlay);
  static void CreateSlotModel(ModeOverlay* overlay, s32 index, u32 stage_scene, OverlaySlot* slot);
  static void Draw(ModeOverlay* overlay);
  static void ApplyVector(ModeOverlay* overlay, const GuestVector4* vector);
  static void SetLaneAvailable(ModeOverlay* overlay, bool first, s32 lane, u8 value);
  static void MarkLanePlaced(ModeOverlay* overlay, bool first, s32 lane);
  static u8 SetClockEnabled(ModeOverlay* overlay, u8 value);
  static void SetFirstSideEnabled(ModeOverlay* overlay, u8 value);
  static void SetSecondSideEnabled(ModeOverlay* overlay, u8 value);
  static bool IsOpen(const ModeOverlay* overlay);
  // Opening, closing and the frame update.
  static void Open(ModeOverlay* overlay);
  static void Close(ModeOverlay* overlay);
  static void Update(ModeOverlay* overlay);
  static void SetGaugePosition(ModeOverlay* overlay, s32 index, f32 fraction);
};
static_assert(sizeof(ModeOverlay) == 524 && offsetof(ModeOverlay, mode) == 444);
static_assert(offsetof(ModeOverlay, clockFraction) == 520);
static_assert(std::is_trivially_copyable_v<ModeOverlay>);

// One voice of a sound group: a framework sound object bound by handle.
struct SoundGroupVoice {
  be<u32> tag;       // +0: 0 when free or fading out
  be<u32> handle;    // +4
  be<f32> fadeTime;  // +8
  be<f32> elapsed;   // +12
  be<u32> state;     // +16: sound_voice_state
};
static_assert(sizeof(SoundGroupVoice) == 20);

namespace sound_voice_state {
inline constexpr u32 kIdle = 0;
inline constexpr u32 kSteady = 1;
inline constexpr u32 kFadingIn = 2;
inline constexpr u32 kFadingOut = 3;
}  // namespace sound_voice_state

// A two-ended list of effect instances {head, tail}.
struct EffectList {
  be<u32> head;
  be<u32> tail;
};
static_assert(sizeof(EffectList) == 8);
