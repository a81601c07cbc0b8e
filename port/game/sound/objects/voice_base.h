#pragma once

// The base of the framework's voices: the play-state machine (empty,
// opened, engine voice created, start requested, playing, paused) on the
// common object level, answering every transition with the framework's
// codes. The derived voice adds the engine voice and overrides the
// transitions that reach the engine; the per-frame update reconciles the
// state with what the derived voice reports of its engine voice.

#include <cstddef>
#include <type_traits>

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct VoiceBase {
  CommonObject common;    // +0
  u8 state;               // +120: kEmpty .. kPaused
  u8 lastCommand;         // +121: the last requested or confirmed transition
  u8 option;              // +122: the loop flag of memory sounds; set only up to kStopped
  u8 engineStopped;       // +123: 1 after a pause stopped the engine voice
  be<u32> samplesPlayed;  // +124

  // state
  static constexpr u8 kEmpty = 0;
  static constexpr u8 kOpened = 1;
  static constexpr u8 kStopped = 2;  // the engine voice exists
  static constexpr u8 kStartRequested = 3;
  static constexpr u8 kPlaying = 4;
  static constexpr u8 kPaused = 6;
  // lastCommand
  static constexpr u8 kStopConfirmed = 0;
  static constexpr u8 kStartCommand = 1;
  static constexpr u8 kRunning = 2;
  static constexpr u8 kEngineVoiceCreated = 3;
  static constexpr u8 kPauseCommand = 4;
  static constexpr u8 kPauseConfirmed = 5;
  static constexpr u8 kResumeCommand = 6;

  // Result codes.
  static constexpr u32 kNotPaused = 5;
  static constexpr u32 kNotEmpty = 6;
  static constexpr u32 kAlreadyEmpty = 7;
  static constexpr u32 kNeverOpened = 9;
  static constexpr u32 kNotOpened = 11;
  static constexpr u32 kBusy = 12;
  static constexpr u32 kReleaseOpened = 13;
  static constexpr u32 kReleaseNotStopped = 14;
  static constexpr u32 kPauseStopped = 3;
  static constexpr u32 kAlreadyPaused = 4;
  static constexpr u32 kOptionWhilePlaying = 27;
  static constexpr u32 kPauseOpened = 28;
  static constexpr u32 kNoSource = 29;
  static constexpr u32 kEmptySource = 30;

  // NamedObject::Construct, every field of the voice 0, no data record,
  // the class table and the voices' type-name identifier. Answers this.
  static u32 Construct(u32 voice, u32 name, u32 owner);
  // The base table back, identifier 0.
  static void Destruct(u32 voice);
  // Destroy slot: Destruct, then frees the memory when bit 0 is set.
  static u32 Destroy(u32 voice, u32 flags);

  static u32 Open(u32 voice);
  static u32 Close(u32 voice);
  static u32 CreateEngineVoice(u32 voice);
  static u32 ReleaseEngineVoice(u32 voice);
  static u32 Pause(u32 voice);
  static u32 Resume(u32 voice);
  static u32 SetOption(u32 voice, u8 value);
  // The play-state queries: 1 without a data record; otherwise clear the
  // attenuation (ApplyLevel) or pitch (ApplyPitch) changed flag and answer
  // 1 in states 0, 1 and above 6, 0 in states 2 to 6.
  static u32 ApplyLevel(u32 voice);
  static u32 ApplyPitch(u32 voice);
  // Gives an opened voice its data record and positioning mode: 29 without
  // a record, 9 in state 0, 11 in any state but 1, 29 when the record has
  // no data, 30 when its size is 0; checked in that order. 0 when bound.
  static u32 BindSource(u32 voice, u32 data_record, u8 positioning_mode);
  // State, last command, option and engine-stopped 0, no data record,
  // samples played 0.
  static void ResetPlayState(u32 voice);

  // guest 0x823CF318
  // The per-frame update: from state 3 on, the parameters are refreshed,
  // the engine asked and the state reconciled with its answers. Answers 0.
  static u32 Update(u32 voice, u32 elapsed);

  // The squared distance to the owner's listener, in single precision with
  // the game's fused steps.
  static f32 SquaredListenerDistance(u32 voice);
};
static_assert(offsetof(VoiceBase, state) == 120 && offsetof(VoiceBase, option) == 122);
static_assert(offsetof(VoiceBase, engineStopped) == 123 && offsetof(VoiceBase, samplesPlayed) == 124);
static_assert(sizeof(VoiceBase) == 128);
static_assert(std::is_trivially_copyable_v<VoiceBase>);

// The voice classes' own slots, after the framework's. Their places in the
// image's voice table are inferred where no text gives them; the engine
// queries are those the update asks.
namespace voice_class_slot {
using tol::u32;
inline constexpr u32 kPollEngine = 108;  // inferred
inline constexpr u32 kIsEngineActive = framework_slot::kIsBusy;
inline constexpr u32 kSetOption = framework_slot::kSetLooping;  // (u8)
// The registry claims a free voice through Open and takes it back
// through Close.
inline constexpr u32 kOpen = 136;
inline constexpr u32 kClose = 140;
inline constexpr u32 kCreateSourceVoice = 144;   // (data record, positioning mode)
inline constexpr u32 kIsEngineHeld = 164;        // inferred
inline constexpr u32 kCreateEngineVoice = 172;   // inferred
inline constexpr u32 kReleaseEngineVoice = 176;  // inferred
inline constexpr u32 kResetPlayState = 180;      // inferred
inline constexpr u32 kSlots = 46;
}  // namespace voice_class_slot

// The voices' type-name identifier word; the voice class keeps it.
inline constexpr u32 kVoiceTypeWord = 0x8315DB3C;
inline u32 VoiceTypeId() { return Load<u32>(kVoiceTypeWord); }

// The base voice's class table (the port's; the image's place is not
// known).
u32 VoiceBaseClassTable();
