#pragma once

// What the match's flow reads beside the match record: the players' win
// counts, the frame update's tuning values and constants, the clock cues'
// handles and thresholds, the stage's and the overlay's names, and the node
// set's match values that the node family does not lay out yet.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The players' results of the game object's player block: which player
// plays each side and the matches each player won.
struct PlayerResults {
  be<s32> sidePlayer[2];  // +0: entry 0 credited when the result flag is set
  be<s32> winCount[2];    // +8: by player index 0 and 1
  be<u32> rumbleTable;    // +16
};
static_assert(sizeof(PlayerResults) == 20);
static_assert(std::is_trivially_copyable_v<PlayerResults>);

PlayerResults& GetPlayerResults();

// The frame update's tuning values and the image constants it alone names;
// zero until set.
struct MatchFlowTuning {
  be<f32> aimGain;             // +0
  be<f32> preRollStep;         // +4
  be<f32> aimRetention;        // +8
  be<f32> aimWeightRetention;  // +12
  be<f32> stickScaleX;         // +16
  be<f32> stickScaleY;         // +20
  be<f32> pullScaleX;          // +24
  be<f32> pullScaleY;          // +28
  be<f32> cameraRetention;     // +32
  be<f32> shakeDecay;          // +36
  be<f32> swayAmplitude;       // +40
  be<f32> swayPeriod;          // +44
  be<u32> cameraTuneA;         // +48: copied as a word
  be<f32> cameraTuneB;         // +52
  be<f32> transferRateNumA;    // +56
  be<f32> transferRateDenA;    // +60
  be<f32> transferRateNumB;    // +64
  be<f32> transferRateDenB;    // +68
};
static_assert(sizeof(MatchFlowTuning) == 72);

MatchFlowTuning& GetMatchFlowTuning();

// The pre-roll timer of phase 4, one global float.
be<f32>& PreRollTimer();

// The node set's match values: the sides' unlock times, the per-frame
// income with its factor, the sides' transfer factors and the alternate
// gain. One record, for the match's one node set.
struct MatchSetValues {
  be<f32> firstUnlockTime;       // +0
  be<f32> secondUnlockTime;      // +4
  be<f32> income;                // +8: cleared by the match every frame
  be<f32> incomeFactor;          // +12
  be<f32> firstTransferFactor;   // +16
  be<f32> secondTransferFactor;  // +20
  be<f32> alternateGain;         // +24
};
static_assert(sizeof(MatchSetValues) == 28);

MatchSetValues& GetMatchSetValues();

// The meters' parameter records that the match reset refills from.
u32 FirstMeterParams();
u32 SecondMeterParams();

namespace match_flow {

// Events the phase machine and the small operations send.
inline constexpr u32 kEventReady = 21;
inline constexpr u32 kEventGo = 22;
inline constexpr u32 kEventPlay = 23;
inline constexpr u32 kEventCountdown = 26;
inline constexpr u32 kEventActionState = 27;
inline constexpr u32 kEventFinished = 29;

// Phases of the mode.
inline constexpr s32 kPhaseWaiting = 2;
inline constexpr s32 kPhaseReady = 3;
inline constexpr s32 kPhasePreRoll = 4;
inline constexpr s32 kPhaseGo = 5;
inline constexpr s32 kPhasePlaying = 6;
inline constexpr s32 kPhaseResult = 7;
inline constexpr s32 kPhaseFinished = 8;

// The node set's result states.
inline constexpr s32 kResultRunning = 1;
inline constexpr s32 kResultFirst = 2;
inline constexpr s32 kResultSecond = 3;

// The clock cues' sound handles and their thresholds on the fraction of
// the match left (64-bit constants of the game image; the port's values).
inline constexpr u32 kHandleEarly = 0x59EEB6D2;
inline constexpr u32 kHandleMiddle = 0x644867D2;
inline constexpr u32 kHandleLate = 0x56413484;
inline constexpr u32 kHandleCue = 0xD9510BD9;
inline constexpr double kEarlyAbove = 0.5;
inline constexpr double kLateAtOrBelow = 0.3;

// The two cue sounds.
inline constexpr u32 kCueAHandle = 0x9EB4C69D;
inline constexpr u32 kCueBHandle = 0xD0A36B3C;

// The input channels of the camera's stick drive.
inline constexpr s32 kStickChannelX = 11;
inline constexpr s32 kStickChannelY = 12;

// The camera's mode word while the match drives it.
inline constexpr u32 kDrivenCameraMode = 2;

// The stage node's definitions and the overlay's child entry.
inline constexpr u32 kStageNameA = 0xBCFDF2D3;
inline constexpr u32 kStageNameB = 0x4EA111AF;
// The image's overlay model names are not known: the port names slot i
// kOverlayNameBase + i.
inline constexpr u32 kOverlayNameBase = 0x0E0E0000;
inline constexpr u32 kOverlayChildEntry = 0x8AB16D64;

// The overlay models' animations.
inline constexpr u32 kOpenAnimation = 0xB363364E;
inline constexpr u32 kIdleAnimation = 0xF7050A5B;
inline constexpr u32 kReleaseAnimation = 0x54840A5A;

// Slot roles of the overlay.
inline constexpr s32 kClockSlot = 3;
inline constexpr s32 kFirstMeterSlot = 4;
inline constexpr s32 kSecondMeterSlot = 12;
inline constexpr s32 kFirstCounterSlot = 11;
inline constexpr s32 kSecondCounterSlot = 19;
inline constexpr s32 kPairFirstSlot = 20;
inline constexpr s32 kPairSecondSlot = 28;
inline constexpr u32 kPairCount = 8;
// The slot lists end at this value (or any above it).
inline constexpr u8 kSlotListEnd = 36;

}  // namespace match_flow

// The input channels the controller's frame step reads: Start begins the
// match and ends it on its result, the confirm button (A) lets it go.
namespace match_controller {
inline constexpr s32 kStartChannel = 28;
inline constexpr s32 kConfirmChannel = 31;
}  // namespace match_controller

// The overlay's image data: a name identifier per slot, the name of every
// created instance, and the two sides' slot lists; the stage node's
// instance name.
u32 OverlayModelNames();
u32 OverlayInstanceName();
u32 SideSlotsFirst();
u32 SideSlotsSecond();
u32 StageInstanceName();
// The layout record the stage drawing installs when none is current.
u32 DefaultLayoutRecord();
// The camera-override byte: while set the stage drawing puts its camera
// into the override table (the view slots) and draws the node layer.
u8& MatchCameraOverrideByte();
