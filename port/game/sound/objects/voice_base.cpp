/*
 * Runs the play state of a voice that has no engine behind it and publishes its functions as guest
 * entries in a class table. Requests such as Pause and RefreshParams write state and lastCommand
 * at once; Update later asks the engine queries through the table and confirms the request or ends
 * the sound. A derived voice replaces table slots, and since Update calls the queries virtually,
 * its answers drive the same state machine. The usual order is Open, BindSource,
 * CreateEngineVoice, RefreshParams, then Update each frame.
 */
#include "port/game/sound/objects/voice_base.h"

#include <array>
#include <cmath>

#include "kit/core/guest_globals.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/system/sound_debug_marker.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/service_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

VoiceBase& V(u32 voice) { return *Translate<VoiceBase>(voice); }
CommonParameters& P(u32 voice) { return V(voice).common.params; }

// Shared by the poll and both engine queries, so a voice with the base table reports neither
// active nor held. Once started, its first Update turns kStartCommand into kRunning and the second
// stops it.
u32 AnswerZero(u32 /*voice*/) { return 0; }
GUEST_FUNCTION(orv::addr::kVoiceBaseAnswerZero, AnswerZero);

std::array<be<u32>, voice_class_slot::kSlots> BuildTable() {
  std::array<be<u32>, voice_class_slot::kSlots> slots{};
  // Slot constants are byte offsets into a table of 4-byte addresses: kOpen, 136, is index 34, and
  // the last slot, 180, is index 45 of 46.
  auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
  // Filled first, so a later put wins wherever both name the same slot.
  PutCommonObjectSetters(slots.data());
  put(framework_slot::kDestroy, orv::addr::kVoiceBaseDestroy);
  // Must equal the address Update is registered under at the end of the file.
  put(framework_slot::kUpdate, 0x823CF318);
  put(framework_slot::kPause, orv::addr::kVoiceBasePause);
  put(framework_slot::kResume, orv::addr::kVoiceBaseResume);
  put(framework_slot::kApplyAttenuation, orv::addr::kVoiceBaseApplyLevel);
  put(framework_slot::kApplyPitch, orv::addr::kVoiceBaseApplyPitch);
  // Output shares ApplyLevel with attenuation, so a call through either slot clears
  // attenuationChanged.
  put(framework_slot::kApplyOutput, orv::addr::kVoiceBaseApplyLevel);
  put(voice_class_slot::kPollEngine, orv::addr::kVoiceBaseAnswerZero);
  put(voice_class_slot::kIsEngineActive, orv::addr::kVoiceBaseAnswerZero);
  put(voice_class_slot::kSetOption, orv::addr::kVoiceBaseSetOption);
  put(voice_class_slot::kIsEngineHeld, orv::addr::kVoiceBaseAnswerZero);
  put(voice_class_slot::kCreateSourceVoice, orv::addr::kVoiceBaseBindSource);
  put(voice_class_slot::kOpen, orv::addr::kVoiceBaseOpen);
  put(voice_class_slot::kClose, orv::addr::kVoiceBaseClose);
  put(voice_class_slot::kCreateEngineVoice, orv::addr::kVoiceBaseCreateEngineVoice);
  put(voice_class_slot::kReleaseEngineVoice, orv::addr::kVoiceBaseReleaseEngineVoice);
  put(voice_class_slot::kResetPlayState, orv::addr::kVoiceBaseResetPlayState);
  return slots;
}

const tol::GuestGlobal<std::array<be<u32>, voice_class_slot::kSlots>> g_table("VoiceBase class table", BuildTable());

// 1 without a data record; otherwise the flag cleared and 1 outside the
// states 2 to 6.
u32 PlayStateQuery(u32 voice, u8 CommonParameters::*flag) {
  CommonParameters& p = P(voice);
  // Leaves before the flag is cleared, so the change stays pending until a record is there.
  if (p.dataRecord == 0u) {
    return 1;
  }
  p.*flag = 0;
  const u8 state = V(voice).state;
  return state >= VoiceBase::kStopped && state <= VoiceBase::kPaused ? 0u : 1u;
}

}  // namespace

u32 VoiceBaseClassTable() { return g_table.address(); }

u32 VoiceBase::Construct(u32 voice, u32 name, u32 owner) {
  NamedObject::Construct(voice, name, owner);
  VoiceBase& v = V(voice);
  v.state = kEmpty;
  v.lastCommand = kStopConfirmed;
  v.option = 0;
  v.engineStopped = 0;
  v.common.params.dataRecord = 0;
  v.samplesPlayed = 0;
  // Written after the base level is constructed; from here on virtual calls on the object go
  // through the voice's table.
  v.common.base.classTable = VoiceBaseClassTable();
  v.common.base.typeNameId = VoiceTypeId();
  return voice;
}

void VoiceBase::Destruct(u32 voice) { NamedObject::DestructBase(voice); }

u32 VoiceBase::Destroy(u32 voice, u32 flags) {
  Destruct(voice);
  if ((flags & 1) != 0) {
    FreeMemory(voice);
  }
  // The address is handed back as a plain number, even when the memory has just been freed.
  return voice;
}
GUEST_FUNCTION(orv::addr::kVoiceBaseDestroy, VoiceBase::Destroy);

u32 VoiceBase::Open(u32 voice) {
  VoiceBase& v = V(voice);
  if (v.state != kEmpty) {
    return kNotEmpty;
  }
  v.state = kOpened;
  return 0;
}
GUEST_FUNCTION(orv::addr::kVoiceBaseOpen, VoiceBase::Open);

u32 VoiceBase::Close(u32 voice) {
  VoiceBase& v = V(voice);
  if (v.state == kEmpty) {
    return kAlreadyEmpty;
  }
  // A voice from kStopped on has to pass through ReleaseEngineVoice, which leads back to kOpened,
  // before it can close.
  if (v.state != kOpened) {
    return kBusy;
  }
  v.state = kEmpty;
  return 0;
}
GUEST_FUNCTION(orv::addr::kVoiceBaseClose, VoiceBase::Close);

u32 VoiceBase::CreateEngineVoice(u32 voice) {
  VoiceBase& v = V(voice);
  // No state is refused: a playing voice also drops to kStopped with a 0 answer.
  v.state = kStopped;
  v.lastCommand = kEngineVoiceCreated;
  v.common.params.reservedWord = 0;
  return 0;
}
GUEST_FUNCTION(orv::addr::kVoiceBaseCreateEngineVoice, VoiceBase::CreateEngineVoice);

u32 VoiceBase::ReleaseEngineVoice(u32 voice) {
  VoiceBase& v = V(voice);
  if (v.state == kOpened) {
    return kReleaseOpened;
  }
  // An empty voice ends up here too and answers 14, not 13.
  if (v.state != kStopped) {
    return kReleaseNotStopped;
  }
  v.common.params.dataRecord = 0;
  v.state = kOpened;
  return 0;
}
GUEST_FUNCTION(orv::addr::kVoiceBaseReleaseEngineVoice, VoiceBase::ReleaseEngineVoice);

u32 VoiceBase::Pause(u32 voice) {
  VoiceBase& v = V(voice);
  switch (v.state) {
    case kOpened:
      return kPauseOpened;
    case kStopped:
      return kPauseStopped;
    case kPaused:
      return kAlreadyPaused;
    // Takes in kEmpty, kStartRequested, kPlaying and the unnamed state 5. The state says paused at
    // once, while lastCommand stays kPauseCommand until Update sees the engine hold.
    default:
      v.state = kPaused;
      v.lastCommand = kPauseCommand;
      return 0;
  }
}
GUEST_FUNCTION(orv::addr::kVoiceBasePause, VoiceBase::Pause);

u32 VoiceBase::Resume(u32 voice) {
  VoiceBase& v = V(voice);
  if (v.state != kPaused) {
    return kNotPaused;
  }
  v.state = kPlaying;
  // Goes straight to kRunning with no confirmation step, so an Update that finds the engine
  // neither active nor held takes the sound as ended.
  v.lastCommand = kRunning;
  return 0;
}
GUEST_FUNCTION(orv::addr::kVoiceBaseResume, VoiceBase::Resume);

u32 VoiceBase::SetOption(u32 voice, u8 value) {
  VoiceBase& v = V(voice);
  if (v.state > kStopped) {
    return kOptionWhilePlaying;
  }
  v.option = value;
  return 0;
}
GUEST_FUNCTION(orv::addr::kVoiceBaseSetOption, VoiceBase::SetOption);

u32 VoiceBase::ApplyLevel(u32 voice) { return PlayStateQuery(voice, &CommonParameters::attenuationChanged); }
GUEST_FUNCTION(orv::addr::kVoiceBaseApplyLevel, VoiceBase::ApplyLevel);

u32 VoiceBase::ApplyPitch(u32 voice) { return PlayStateQuery(voice, &CommonParameters::pitchChanged); }
GUEST_FUNCTION(orv::addr::kVoiceBaseApplyPitch, VoiceBase::ApplyPitch);

u32 VoiceBase::BindSource(u32 voice, u32 data_record, u8 positioning_mode) {
  if (data_record == 0) {
    return kNoSource;
  }
  VoiceBase& v = V(voice);
  // The state is tested before the record is read, so an empty voice answers 9 even for a record
  // without data.
  if (v.state == kEmpty) {
    return kNeverOpened;
  }
  if (v.state != kOpened) {
    return kNotOpened;
  }
  const WaveData& d = *Translate<WaveData>(data_record);
  if (d.dataPointer == 0u) {
    return kNoSource;
  }
  if (d.dataSize == 0u) {
    return kEmptySource;
  }
  // The state stays kOpened, so another record may be bound over this one.
  v.common.params.dataRecord = data_record;
  v.common.params.positioningMode = positioning_mode;
  return 0;
}
GUEST_FUNCTION(orv::addr::kVoiceBaseBindSource, VoiceBase::BindSource);

// Clears the same play fields as Construct from any state, but leaves name, owner, class table and
// type identifier alone.
void VoiceBase::ResetPlayState(u32 voice) {
  VoiceBase& v = V(voice);
  v.state = kEmpty;
  v.lastCommand = kStopConfirmed;
  v.option = 0;
  v.engineStopped = 0;
  v.common.params.dataRecord = 0;
  v.samplesPlayed = 0;
}
GUEST_FUNCTION(orv::addr::kVoiceBaseResetPlayState, VoiceBase::ResetPlayState);

f32 VoiceBase::SquaredListenerDistance(u32 voice) {
  const CommonParameters& p = P(voice);
  // Without an owner the listener stands at the origin.
  f32 listener[3] = {0.0f, 0.0f, 0.0f};
  if (p.owner != 0u) {
    const ServiceObject& owner = *Translate<ServiceObject>(p.owner);
    for (u32 i = 0; i < 3; ++i) {
      listener[i] = owner.listenerPosition[i];
    }
  }
  const f32 dx = f32{p.position[0]} - listener[0];
  const f32 dy = f32{p.position[1]} - listener[1];
  const f32 dz = f32{p.position[2]} - listener[2];
  const f32 zz = dz * dz;
  // The z square is rounded on its own, then x and y are fused in that order. Another order can
  // change the last bit. A voice at (4, 6, 3) and a listener at (1, 2, 3) give 9 + 16 + 0 = 25.
  return std::fma(dy, dy, std::fma(dx, dx, zz));
}

u32 NamedObject::RefreshParams(u32 voice) {
  VoiceBase& v = V(voice);
  // The start is recorded before the record is tested, so a voice without data also enters
  // kStartRequested although the answer is 1.
  v.state = VoiceBase::kStartRequested;
  v.lastCommand = VoiceBase::kStartCommand;
  v.engineStopped = 0;
  CommonParameters& p = v.common.params;
  p.pitchBase = Load<f32>(kFrameworkUnit);
  const f32 d = VoiceBase::SquaredListenerDistance(voice);
  p.listenerDistance = d;
  // Both distances start equal, so the voice begins with no movement between them.
  p.listenerDistanceCopy = d;
  if (p.dataRecord == 0u) {
    return 1;
  }
  NamedObject::ReadParamPairs(voice);
  return 0;
}
GUEST_FUNCTION(orv::addr::kNamedObjectRefreshParams, NamedObject::RefreshParams);

u32 VoiceBase::Update(u32 voice, u32 /*elapsed*/) {
  if (V(voice).state < kStartRequested) {
    return 0;
  }
  NamedObject::ReadParamPairs(voice);
  CommonParameters& p = P(voice);
  if (p.owner != 0u && Translate<ServiceObject>(p.owner)->flags[1] != 0) {
    p.pitchBase = Load<f32>(kFrameworkUnit);
    const f32 d = SquaredListenerDistance(voice);
    p.listenerDistance = d;
    p.listenerDistanceCopy = d;
  }
  // The 3-D step of the update: the distance factor of a positioned voice.
  NamedObject::UpdateDistanceFactor(voice);
  GuestVirtualCall<u32>(voice, voice_class_slot::kPollEngine);
  // Only the low byte of the answer counts: 0x100 would read as not active.
  const u8 active = static_cast<u8>(GuestVirtualCall<u32>(voice, voice_class_slot::kIsEngineActive));
  const u8 held = static_cast<u8>(GuestVirtualCall<u32>(voice, voice_class_slot::kIsEngineHeld));

  VoiceBase& v = V(voice);
  if (active != 0) {
    // An active engine confirms a start or a resume. A pause needs the hold as well; until then
    // the voice keeps kPauseCommand.
    if (v.lastCommand == kStartCommand || v.lastCommand == kResumeCommand) {
      v.state = kPlaying;
      v.lastCommand = kRunning;
    } else if (v.lastCommand == kPauseCommand && held != 0) {
      v.state = kPaused;
      v.lastCommand = kPauseConfirmed;
    }
  } else if (held != 0) {
    if (v.lastCommand == kPauseCommand) {
      v.state = kPaused;
      v.lastCommand = kPauseConfirmed;
    }
  } else if (v.lastCommand == kStartCommand) {
    // A started engine voice may not be active yet, so the first idle update only moves
    // lastCommand on and the state stays 3. A second one finds kRunning below and stops the voice.
    v.lastCommand = kRunning;
  } else if (v.lastCommand == kRunning || v.lastCommand == kEngineVoiceCreated) {
    // The sound has run out. Pause and resume commands match no branch here, so a paused voice
    // stays as it is.
    v.state = kStopped;
    v.lastCommand = kStopConfirmed;
  }

  // Comes after the reconciliation, so the marker's running flag shows this frame's result.
  if (SoundDebugDisplaySwitch() != 0 && p.positioningMode != 0) {
    ShowSoundDebugMarker(p.position[0], p.position[1], p.position[2], p.minimumDistance, p.maximumDistance,
                         v.lastCommand == kRunning ? 1 : 0);
  }
  return 0;
}
GUEST_FUNCTION(0x823CF318, VoiceBase::Update);
