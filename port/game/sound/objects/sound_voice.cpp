#include "port/game/sound/objects/sound_voice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "kit/core/guest_call_inline.h"
#include "kit/core/guest_globals.h"
#include "kit/core/state_reset.h"
#include "platform/audio/audio_3d.h"
#include "platform/audio/audio_formats.h"
#include "platform/os/platform_sync.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/sound_service.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace ae = tol::audio_engine;
using tol::kernel::RtlCriticalSection;

SoundVoice& V(u32 voice) { return *Translate<SoundVoice>(voice); }
CommonParameters& P(u32 voice) { return V(voice).base.common.params; }
u32 At(const void* field) { return tol::memory::HostToGuest(field); }
f32 Zero() { return Load<f32>(kFrameworkZero); }
f32 Unit() { return Load<f32>(kFrameworkUnit); }

// The destroying byte is read by the engine's thread while the main thread
// writes it.
std::atomic_ref<u8> Destroying(SoundVoice& v) { return std::atomic_ref<u8>(v.destroying); }

using VoiceLock = SoundVoiceLock;

// The engine's callbacks take the lock only by trying: the thread that
// destroys the source voice holds it while the engine waits for them.
// False (the lock not taken) once the voice is being destroyed.
bool TryLockUnlessDestroying(SoundVoice& v) {
  while (tol::kernel::RtlTryEnterCriticalSection(&v.lock) == 0) {
    if (Destroying(v).load(std::memory_order_acquire) != 0) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

SoundVoice& VoiceOfCallback(u32 callback) {
  return V(Translate<SoundVoiceCallback>(callback)->lock - offsetof(SoundVoice, lock));
}

u32 Service(u32 voice) { return P(voice).owner; }
const WaveData* Data(u32 voice) {
  const u32 record = P(voice).dataRecord;
  return record != 0u ? Translate<WaveData>(record) : nullptr;
}
u32 Extension(const WaveData& d) { return d.formatRecord; }

s32 Engine(u32 engine_voice, u32 slot) { return GuestVirtualCall<s32>(engine_voice, slot); }
s32 StartOrStop(u32 engine_voice, u32 slot) { return GuestVirtualCall<s32>(engine_voice, slot, 0u, 0u); }
s32 Submit(u32 engine_voice, u32 record, u32 packets) {
  return GuestVirtualCall<s32>(engine_voice, ae::voice_slot::kSubmitBuffer, record, packets);
}

bool InPlayStates(u8 state) { return state >= VoiceBase::kStopped && state <= VoiceBase::kPaused; }

// A float sample rate as the integer the format takes; values no format
// holds become 0, which the engine refuses.
u32 RateOf(f32 rate) {
  if (!(rate >= 0.0f) || rate >= 4294967296.0f) {
    return 0;
  }
  return static_cast<u32>(rate);
}

// The one scratch matrix of the pan, as large as the engine's largest
// channel count.
tol::GuestGlobal<std::array<be<f32>, ae::kMaxChannels>> g_pan_matrix("Voice pan matrix");

void BuildSourceFormat(const WaveData& d, u32 format) {
  const u32 e = Extension(d);
  // Without an extension there is no block alignment: 0, which the engine
  // refuses.
  const u32 block_align = e != 0u ? Load<u32>(e + offsetof(WaveFormatRecord, other.blockAlign)) & 0xFFFF : 0u;
  const u32 bytes_per_second = e != 0u ? Load<u32>(e + offsetof(WaveFormatRecord, other.bytesPerSecond)) : 0u;
  ae::WaveFormat& w = *Translate<ae::WaveFormat>(format);
  w.channels = d.channelCount;
  w.sampleRate = RateOf(d.floatSetting);
  w.bytesPerSecond = bytes_per_second;
  w.blockAlign = static_cast<u16>(block_align);
  w.bitsPerSample = d.formatByte;
  if (d.codecKind == WaveData::kAdpcm) {
    ae::AdpcmWaveFormat& a = *Translate<ae::AdpcmWaveFormat>(format);
    w.tag = ae::kFormatAdpcm;
    w.extraSize = 32;
    const s32 channels = u16{d.channelCount};
    a.samplesPerBlock = static_cast<u16>(channels != 0 ? 2 * static_cast<s32>(block_align) / channels - 12 : 0);
    a.coefficientCount = ae::kAdpcmCoefficientCount;
    for (u32 i = 0; i < ae::kAdpcmCoefficientCount; ++i) {
      a.coefficients[i].first = ae::kAdpcmStandardCoefficients[i][0];
      a.coefficients[i].second = ae::kAdpcmStandardCoefficients[i][1];
    }
    return;
  }
  w.tag = d.codecKind == WaveData::kXwma ? ae::kFormatXwma : ae::kFormatPcm;
  w.extraSize = 0;
}

// The voice's class table at its place in the image.
struct SoundVoiceTables {
  SoundVoiceTables() {
    std::array<be<u32>, sound_voice_slot::kSlots> slots{};
    auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
    PutCommonObjectSetters(slots.data());
    put(framework_slot::kDestroy, orv::addr::kSoundVoiceDestroy);
    put(framework_slot::kUpdate, 0x823DC900);
    put(framework_slot::kStart, 0x823DBF10);
    put(framework_slot::kStop, 0x823DB8E0);
    put(framework_slot::kPause, orv::addr::kSoundVoicePause);
    put(framework_slot::kResume, orv::addr::kSoundVoiceResume);
    put(framework_slot::kApplyAttenuation, 0x823DC7F0);
    put(framework_slot::kApplyPitch, orv::addr::kSoundVoiceApplyPitch);
    put(framework_slot::kApply3D, 0x823DC470);
    put(framework_slot::kApplyPan, orv::addr::kSoundVoiceApplyPan);
    put(framework_slot::kApplyOutput, 0x823DB640);
    put(voice_class_slot::kPollEngine, orv::addr::kSoundVoicePollPosition);
    put(voice_class_slot::kIsEngineActive, 0x823DB588);
    put(voice_class_slot::kSetOption, orv::addr::kVoiceBaseSetOption);
    put(voice_class_slot::kIsEngineHeld, orv::addr::kSoundVoiceIsEngineHeld);
    put(voice_class_slot::kCreateSourceVoice, 0x823DC120);
    put(sound_voice_slot::kResubmitWhole, 0x823DB2B8);
    put(sound_voice_slot::kSubmitStreamChunk, 0x823DB178);
    put(sound_voice_slot::kGetCompletedBufferCount, 0x823DB128);
    put(sound_voice_slot::kSetAuxSendLevel, 0x823DBC40);
    put(voice_class_slot::kOpen, orv::addr::kVoiceBaseOpen);
    put(voice_class_slot::kClose, orv::addr::kVoiceBaseClose);
    put(voice_class_slot::kCreateEngineVoice, orv::addr::kVoiceBaseCreateEngineVoice);
    put(voice_class_slot::kReleaseEngineVoice, orv::addr::kSoundVoiceReleaseEngineVoice);
    put(voice_class_slot::kResetPlayState, orv::addr::kVoiceBaseResetPlayState);
    put(sound_voice_slot::kPlay, 0x823DBDC0);
    tol::memory::RegisterGlobalInitializer(kSoundVoiceClassTable, slots.data(), sizeof(slots));

    std::array<be<u32>, 5> callback{};
    callback[ae::callback_slot::kStreamEnd / 4] = 0x823DB7E8;
    callback[ae::callback_slot::kBufferEnd / 4] = 0x823DB778;
    tol::memory::RegisterGlobalInitializer(kSoundVoiceCallbackClassTable, callback.data(), sizeof(callback));
  }
};
const SoundVoiceTables g_tables;

}  // namespace

namespace {

// One line for each sound-data record the engine would not play: a sound
// started again and again says it once. The records are those of one
// guest address space.
std::mutex g_refused_lock;
std::set<u32> g_refused_records;
const tol::StateResetRegistrar g_refused_reset("refused sound formats", [] {
  std::lock_guard guard(g_refused_lock);
  g_refused_records.clear();
});

void ReportRefusedFormat(u32 data_record, u16 tag) {
  {
    std::lock_guard guard(g_refused_lock);
    if (!g_refused_records.insert(data_record).second) {
      return;
    }
  }
  const WaveData& d = *Translate<WaveData>(data_record);
  const char* kind = d.codecKind == WaveData::kXma2    ? "XMA2"
                     : d.codecKind == WaveData::kXwma  ? "xWMA"
                     : d.codecKind == WaveData::kAdpcm ? "ADPCM"
                                                       : "PCM";
  const std::string_view name =
      d.name != 0u ? std::string_view(Translate<char>(d.name), strnlen(Translate<char>(d.name), 256)) : "(unnamed)";
  TOL_LOG_WARN(GetCoreLogCategory(), "Sound '{}': its {} format {:#06x} cannot be decoded here; it is not played", name,
               kind, tag);
}

}  // namespace

// ---- Construction -------------------------------------------------------

u32 SoundVoice::Construct(u32 memory, u32 name, u32 registry) {
  if (memory == 0) {
    return 0;
  }
  VoiceBase::Construct(memory, name, registry);
  SoundVoice& v = V(memory);
  v.base.common.base.classTable = kSoundVoiceClassTable;
  v.base.common.base.typeNameId = VoiceTypeId();
  v.base.state = VoiceBase::kEmpty;
  v.base.lastCommand = 0;
  v.base.option = 0;
  v.base.engineStopped = 0;
  v.base.common.params.dataRecord = 0;
  v.base.samplesPlayed = 0;
  v.callback.classTable = kSoundVoiceCallbackClassTable;
  v.callback.lock = At(&v.lock);
  tol::kernel::RtlInitializeCriticalSection(&v.lock);
  {
    VoiceLock lock(memory);
    v.engineVoice = 0;
    v.queueRead = 0;
    v.queueWrite = 0;
    v.queued = 0;
    v.endSegments = 0;
    v.buffersCompleted = 0;
    v.completionEvent = 0;
    v.started = 0;
    Destroying(v).store(0, std::memory_order_release);
  }
  DestroySourceVoice(memory);
  return memory;
}
GUEST_FUNCTION(0x823DC908, SoundVoice::Construct);

void SoundVoice::Destruct(u32 voice) {
  SoundVoice& v = V(voice);
  v.base.common.base.classTable = kSoundVoiceClassTable;
  DestroySourceVoice(voice);
  v.base.common.base.identifier = 0;
  v.callback.classTable = kSoundVoiceCallbackClassTable;
  v.base.common.base.classTable = kNamedObjectClassTable;
}
GUEST_FUNCTION(0x823DBBB8, SoundVoice::Destruct);

u32 SoundVoice::Destroy(u32 voice, u32 flags) {
  Destruct(voice);
  if ((flags & 1) != 0) {
    FreeMemory(voice);
  }
  return voice;
}
GUEST_FUNCTION(orv::addr::kSoundVoiceDestroy, SoundVoice::Destroy);

void SoundVoice::DestroySourceVoice(u32 voice) {
  SoundVoice& v = V(voice);
  VoiceLock lock(voice);
  if (v.engineVoice != 0u) {
    Destroying(v).store(1, std::memory_order_release);
    GuestVirtualCall<void>(u32{v.engineVoice}, ae::voice_slot::kDestroy);
    v.engineVoice = 0;
    Destroying(v).store(0, std::memory_order_release);
  }
}
GUEST_FUNCTION(0x823DB700, SoundVoice::DestroySourceVoice);

u32 SoundVoice::CreateSourceVoice(u32 voice, u32 data_record, u8 positioning_mode) {
  if (const u32 code = VoiceBase::BindSource(voice, data_record, positioning_mode); code != 0) {
    return code;
  }
  const u32 service = Service(voice);
  const u32 engine = service != 0u ? u32{Translate<SoundService>(service)->engine} : 0u;
  if (engine == 0) {
    return kNoEngine;
  }
  const WaveData& d = *Translate<WaveData>(data_record);
  const u8 kind = d.codecKind;
  if (kind != WaveData::kPcm && kind != WaveData::kAdpcm && kind != WaveData::kXwma && kind != WaveData::kXma2) {
    return kUnknownKind;
  }
  // File values no source voice can play: no channel, no rate, or ADPCM
  // blocks too small for their per-channel headers.
  const u32 e = Extension(d);
  const u32 block = e != 0u ? Load<u32>(e + offsetof(WaveFormatRecord, other.blockAlign)) & 0xFFFF : 0u;
  if (kind != WaveData::kXma2 &&
      (d.channelCount == 0u || RateOf(d.floatSetting) == 0 ||
       (kind == WaveData::kAdpcm && block < ae::kAdpcmHeaderPerChannel * u32{d.channelCount}))) {
    return kUnknownKind;
  }
  if (positioning_mode == kRefusedMode) {
    return kRefused;
  }

  constexpr u32 kFormatBytes = 52;
  constexpr u32 kSendsAt = 56;
  constexpr u32 kListAt = kSendsAt + 3 * sizeof(ae::SendDescriptor);
  GuestStackFrame frame(kListAt + sizeof(ae::SendList));
  const u32 format = frame.address();
  std::memset(Translate<u8>(format), 0, frame.size());
  if (kind == WaveData::kXma2) {
    if (e == 0) {
      return kRefused;
    }
    std::memcpy(Translate<u8>(format), Translate<u8>(e + offsetof(WaveFormatRecord, xma2Format)), kFormatBytes);
  } else {
    BuildSourceFormat(d, format);
  }
  const SoundService& s = *Translate<SoundService>(service);
  auto* sends = Translate<ae::SendDescriptor>(format + kSendsAt);
  sends[0] = {0, s.masteringVoice};
  sends[1] = {0, ReverbMixer::AuxVoice(s.base.reverbMix, 0)};
  sends[2] = {0, ReverbMixer::AuxVoice(s.base.reverbMix, 1)};
  ae::SendList& list = *Translate<ae::SendList>(format + kListAt);
  list.count = 3;
  list.sends = format + kSendsAt;

  SoundVoice& v = V(voice);
  VoiceLock lock(voice);
  // A voice made twice would lose the first source voice to the engine.
  DestroySourceVoice(voice);
  const s32 status = GuestVirtualCall<s32>(engine, ae::engine_slot::kCreateSourceVoice, At(&v.engineVoice), format, 0u,
                                           Load<f32>(kVoiceMaxFrequencyRatio), At(&v.callback), format + kListAt, 0u);
  v.queueRead = 0;
  v.queueWrite = 0;
  v.queued = 0;
  v.endSegments = 0;
  if (status < 0) {
    ReportRefusedFormat(data_record, Load<u16>(format));
    return kRefused;
  }
  return 0u;
}
GUEST_FUNCTION(0x823DC120, SoundVoice::CreateSourceVoice);

// ---- Play states --------------------------------------------------------

u32 SoundVoice::PlayFromMemory(u32 voice) {
  if (const u32 code = NamedObject::RefreshParams(voice); code != 0) {
    return code;
  }
  SoundVoice& v = V(voice);
  VoiceLock lock(voice);
  if (v.engineVoice == 0u) {
    return kRefused;
  }
  StartOrStop(v.engineVoice, ae::voice_slot::kStop);
  Engine(v.engineVoice, ae::voice_slot::kFlushBuffers);
  v.buffersCompleted = 0;

  const WaveData& d = *Data(voice);
  GuestStackFrame frame(sizeof(ae::BufferRecord));
  ae::BufferRecord& r = *frame.as<ae::BufferRecord>();
  r = {};
  r.flags = ae::kEndOfStream;
  r.bytes = d.dataSize;
  r.data = d.dataPointer;
  if (v.base.option != 0) {
    r.loopCount = ae::kLoopForever;
    const u32 e = Extension(d);
    if (d.codecKind == WaveData::kXma2 && e != 0) {
      r.loopBegin = Load<u32>(e + WaveFormatRecord::kXma2LoopBegin);
      r.loopLength = Load<u32>(e + WaveFormatRecord::kXma2LoopLength);
    }
  }

  SetAuxSendLevel(voice, 0, Zero());
  SetAuxSendLevel(voice, 1, Zero());
  if (P(voice).positioningMode == 1) {
    GuestVirtualCall<u32>(voice, framework_slot::kApply3D);
  } else {
    GuestVirtualCall<u32>(voice, framework_slot::kApplyPitch);
    GuestVirtualCall<u32>(voice, framework_slot::kApplyPan);
    GuestVirtualCall<u32>(voice, framework_slot::kApplyAttenuation);
  }
  if (Submit(v.engineVoice, frame.address(), 0) < 0) {
    return kRefused;
  }
  if (StartOrStop(v.engineVoice, ae::voice_slot::kStart) < 0) {
    return kRefused;
  }
  v.base.state = VoiceBase::kPlaying;
  return 0;
}
GUEST_FUNCTION(0x823DBF10, SoundVoice::PlayFromMemory);

u32 SoundVoice::Play(u32 voice, u32 event) {
  // The streaming thread starts the voice while the main thread updates
  // it. Updates between the start request and the started flag would take
  // the voice for ended and confirm a stop that this start then overwrites
  // with playing: no later update would see the voice end. The update's
  // engine query takes the lock, so the whole start is under it.
  VoiceLock lock(voice);
  if (const u32 code = NamedObject::RefreshParams(voice); code != 0) {
    return code;
  }
  SoundVoice& v = V(voice);
  if (v.engineVoice == 0u) {
    return kRefused;
  }
  v.completionEvent = event;
  v.buffersCompleted = 0;
  if (P(voice).positioningMode == 1) {
    SetAuxSendLevel(voice, 0, Unit());
    SetAuxSendLevel(voice, 1, Unit());
    GuestVirtualCall<u32>(voice, framework_slot::kApply3D);
  } else {
    SetAuxSendLevel(voice, 0, Zero());
    SetAuxSendLevel(voice, 1, Zero());
    GuestVirtualCall<u32>(voice, framework_slot::kApplyPitch);
    GuestVirtualCall<u32>(voice, framework_slot::kApplyPan);
    GuestVirtualCall<u32>(voice, framework_slot::kApplyAttenuation);
  }
  if (StartOrStop(v.engineVoice, ae::voice_slot::kStart) < 0) {
    return kRefused;
  }
  v.started = 1;
  v.base.state = VoiceBase::kPlaying;
  return 0;
}
GUEST_FUNCTION(0x823DBDC0, SoundVoice::Play);

u32 SoundVoice::Stop(u32 voice) {
  SoundVoice& v = V(voice);
  // The state under the lock: a streamed voice's thread starts it and
  // waits for its stop.
  VoiceLock lock(voice);
  v.base.state = VoiceBase::kStopped;
  v.base.lastCommand = VoiceBase::kEngineVoiceCreated;
  P(voice).reservedWord = 0;
  if (v.engineVoice == 0u) {
    return 0;
  }
  Engine(v.engineVoice, ae::voice_slot::kFlushBuffers);
  v.started = 0;
  return StartOrStop(v.engineVoice, ae::voice_slot::kStop) < 0 ? kRefused : 0u;
}
GUEST_FUNCTION(0x823DB8E0, SoundVoice::Stop);

namespace {

// Pause and resume under the voice's lock: the engine voice, when there is
// one, stopped or started, and the held flag following it.
u32 SwitchEngineVoice(u32 voice, u32 slot, u8 stopped) {
  SoundVoice& v = V(voice);
  VoiceLock lock(voice);
  if (v.engineVoice == 0u) {
    return 0;
  }
  if (StartOrStop(v.engineVoice, slot) < 0) {
    return SoundVoice::kRefused;
  }
  v.base.engineStopped = stopped;
  return 0;
}

}  // namespace

u32 SoundVoice::Pause(u32 voice) {
  SoundVoice& v = V(voice);
  // The state's test and change under the lock, as a stream's start sets it.
  VoiceLock lock(voice);
  switch (v.base.state) {
    case VoiceBase::kOpened:
      return VoiceBase::kPauseOpened;
    case VoiceBase::kStopped:
      return VoiceBase::kPauseStopped;
    case VoiceBase::kPaused:
      return VoiceBase::kAlreadyPaused;
    default:
      break;
  }
  v.base.state = VoiceBase::kPaused;
  v.base.lastCommand = VoiceBase::kPauseCommand;
  return SwitchEngineVoice(voice, ae::voice_slot::kStop, 1);
}
GUEST_FUNCTION(orv::addr::kSoundVoicePause, SoundVoice::Pause);

u32 SoundVoice::Resume(u32 voice) {
  SoundVoice& v = V(voice);
  VoiceLock lock(voice);
  if (v.base.state != VoiceBase::kPaused) {
    return VoiceBase::kNotPaused;
  }
  v.base.lastCommand = VoiceBase::kRunning;
  v.base.state = VoiceBase::kPlaying;
  return SwitchEngineVoice(voice, ae::voice_slot::kStart, 0);
}
GUEST_FUNCTION(orv::addr::kSoundVoiceResume, SoundVoice::Resume);

u32 SoundVoice::ReleaseEngineVoice(u32 voice) {
  SoundVoice& v = V(voice);
  if (v.base.state == VoiceBase::kOpened) {
    return VoiceBase::kReleaseOpened;
  }
  if (v.base.state != VoiceBase::kStopped) {
    return VoiceBase::kReleaseNotStopped;
  }
  P(voice).dataRecord = 0;
  v.base.state = VoiceBase::kOpened;
  DestroySourceVoice(voice);
  return 0;
}
GUEST_FUNCTION(orv::addr::kSoundVoiceReleaseEngineVoice, SoundVoice::ReleaseEngineVoice);

u32 SoundVoice::PollPosition(u32 voice) {
  SoundVoice& v = V(voice);
  v.base.samplesPlayed = 0;
  VoiceLock lock(voice);
  if (v.engineVoice != 0u) {
    GuestStackFrame frame(sizeof(ae::VoiceStateRecord));
    *frame.as<ae::VoiceStateRecord>() = {};
    GuestVirtualCall<s32>(v.engineVoice, ae::voice_slot::kGetState, frame.address());
    v.base.samplesPlayed = static_cast<u32>(u64{frame.as<ae::VoiceStateRecord>()->samplesPlayed});
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kSoundVoicePollPosition, SoundVoice::PollPosition);

u32 SoundVoice::IsPlaying(u32 voice) {
  SoundVoice& v = V(voice);
  VoiceLock lock(voice);
  if (v.engineVoice == 0u) {
    return 0;
  }
  GuestStackFrame frame(sizeof(ae::VoiceStateRecord));
  *frame.as<ae::VoiceStateRecord>() = {};
  GuestVirtualCall<s32>(v.engineVoice, ae::voice_slot::kGetState, frame.address());
  if (frame.as<ae::VoiceStateRecord>()->buffersQueued != 0u) {
    return 1;
  }
  const WaveData* d = Data(voice);
  return d != nullptr && d->streamedFlag != 0 && v.started == 1 ? 1u : 0u;
}
GUEST_FUNCTION(0x823DB588, SoundVoice::IsPlaying);

u32 SoundVoice::IsEngineHeld(u32 voice) { return V(voice).base.engineStopped; }
GUEST_FUNCTION(orv::addr::kSoundVoiceIsEngineHeld, SoundVoice::IsEngineHeld);

u32 SoundVoice::Update(u32 voice, u32 elapsed) {
  // The parameters and the state are those a stream's start, on the
  // streaming thread, refreshes and sets under the lock.
  VoiceLock lock(voice);
  return VoiceBase::Update(voice, elapsed);
}
GUEST_FUNCTION(0x823DC900, SoundVoice::Update);

// ---- Submissions --------------------------------------------------------

u32 SoundVoice::ResubmitWhole(u32 voice, u32 data_record) {
  SoundVoice& v = V(voice);
  if (v.base.option != 0) {
    return kRefused;
  }
  VoiceLock lock(voice);
  if (v.engineVoice == 0u || data_record == 0) {
    return kRefused;
  }
  const WaveData& d = *Translate<WaveData>(data_record);
  GuestStackFrame frame(sizeof(ae::BufferRecord));
  ae::BufferRecord& r = *frame.as<ae::BufferRecord>();
  r = {};
  r.flags = ae::kEndOfStream;
  r.bytes = d.dataSize;
  r.data = d.dataPointer;
  return Submit(v.engineVoice, frame.address(), 0) < 0 ? kRefused : 0u;
}
GUEST_FUNCTION(0x823DB2B8, SoundVoice::ResubmitWhole);

void SoundVoice::SubmitStreamChunk(u32 voice, u32 chunk, u32 bytes, u32 position, u8 last) {
  SoundVoice& v = V(voice);
  const WaveData* d = Data(voice);
  GuestStackFrame frame(sizeof(QueuedChunk));
  QueuedChunk& c = *frame.as<QueuedChunk>();
  c = {};
  c.buffer.flags = last != 0 ? ae::kEndOfStream : 0u;
  c.buffer.bytes = bytes;
  c.buffer.data = chunk;
  // Every submission takes the lock: the streaming thread and the main
  // thread both submit, and the queue and its counts are shared.
  VoiceLock lock(voice);
  if (d != nullptr && d->codecKind == WaveData::kXwma) {
    const u32 e = Extension(*d);
    u64 entries_end = 0;
    u64 table_entries = 0;
    if (e != 0) {
      const u32 block = Load<u32>(e + offsetof(WaveFormatRecord, other.blockAlign));
      c.packets.table = Load<u32>(e + offsetof(WaveFormatRecord, other.packetTable)) + 4 * position;
      c.packets.count = block != 0 ? bytes / block : 0u;
      entries_end = u64{position} + u32{c.packets.count};
      table_entries = Load<u32>(e + offsetof(WaveFormatRecord, other.packetTableSize)) / 4;
    }
    // The packets' entries come from file bytes: a range past the table
    // would have the engine read beyond it. The chunk counts as played so
    // that the streaming thread goes on rather than wait for it.
    if (e == 0 || entries_end > table_entries) {
      if (v.rangeWarned == 0) {
        v.rangeWarned = 1;
        TOL_LOG_WARN(GetCoreLogCategory(),
                     "Sound voice {:08X}: xWMA packets {} to {} lie past its table of {}; chunk not played", voice,
                     position, entries_end, table_entries);
      }
      v.buffersCompleted = v.buffersCompleted + 1;
      if (const u32 event = v.completionEvent; event != 0) {
        PlatformSetEvent(event);
      }
      v.started = 0;
      return;
    }
    if (v.endSegments == 0u) {
      if (v.engineVoice != 0u) {
        Submit(v.engineVoice, frame.address(), frame.address() + offsetof(QueuedChunk, packets));
      }
    } else if (v.queued >= kQueueSlots) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Sound voice {:08X}: its {} deferred chunks fill the queue; chunk refused",
                   voice, kQueueSlots);
      return;
    } else {
      const u32 slot = v.queueWrite % kQueueSlots;
      v.queue[slot] = c;
      v.queueWrite = (slot + 1) % kQueueSlots;
      v.queued = static_cast<u8>(v.queued + 1);
    }
    v.endSegments = v.endSegments + (last != 0 ? 1u : 0u);
    v.started = 0;
    return;
  }
  if (v.engineVoice != 0u && Submit(v.engineVoice, frame.address(), 0) >= 0) {
    v.started = 0;
  }
}
GUEST_FUNCTION(0x823DB178, SoundVoice::SubmitStreamChunk);

u32 SoundVoice::GetCompletedBufferCount(u32 voice) {
  VoiceLock lock(voice);
  return V(voice).buffersCompleted;
}
GUEST_FUNCTION(0x823DB128, SoundVoice::GetCompletedBufferCount);

void SoundVoiceCallback::OnBufferEnd(u32 callback, u32 /*context*/) {
  SoundVoice& v = VoiceOfCallback(callback);
  if (Destroying(v).load(std::memory_order_acquire) != 0 || !TryLockUnlessDestroying(v)) {
    return;
  }
  v.buffersCompleted = v.buffersCompleted + 1;
  const u32 event = v.completionEvent;
  if (event != 0) {
    PlatformSetEvent(event);
  }
  tol::kernel::RtlLeaveCriticalSection(&v.lock);
}
GUEST_FUNCTION(0x823DB778, SoundVoiceCallback::OnBufferEnd);

void SoundVoiceCallback::OnStreamEnd(u32 callback) {
  SoundVoice& v = VoiceOfCallback(callback);
  if (!TryLockUnlessDestroying(v)) {
    return;
  }
  bool end_submitted = false;
  while (v.queued != 0 && !end_submitted) {
    const u32 slot = v.queueRead % SoundVoice::kQueueSlots;
    QueuedChunk& c = v.queue[slot];
    if (v.engineVoice != 0u) {
      Submit(v.engineVoice, At(&c.buffer), At(&c.packets));
    }
    end_submitted = (c.buffer.flags & ae::kEndOfStream) != 0;
    v.queueRead = (slot + 1) % SoundVoice::kQueueSlots;
    v.queued = static_cast<u8>(v.queued - 1);
  }
  // Memory sounds and streams of other kinds end without a counted
  // segment: the count stays at 0 rather than wrap and hold every later
  // chunk back.
  if (v.endSegments != 0u) {
    v.endSegments = v.endSegments - 1;
  }
  tol::kernel::RtlLeaveCriticalSection(&v.lock);
}
GUEST_FUNCTION(0x823DB7E8, SoundVoiceCallback::OnStreamEnd);

// ---- Apply operations ---------------------------------------------------

f32 SoundVoice::VolumeFor(s32 attenuation) {
  const s32 a = std::min(attenuation, s32{kSilentAttenuation});
  const f32 exponent = static_cast<f32>(a) * Load<f32>(kVolumeExponentScale);
  return static_cast<f32>(std::pow(Load<f64>(kVolumeBase), static_cast<f64>(exponent)));
}

u32 SoundVoice::ApplyVolume(u32 voice) {
  CommonParameters& p = P(voice);
  if (p.dataRecord == 0u) {
    return kRefused;
  }
  p.attenuationChanged = 0;
  if (!InPlayStates(V(voice).base.state)) {
    return kRefused;
  }
  SoundVoice& v = V(voice);
  VoiceLock lock(voice);
  if (v.engineVoice != 0u) {
    const s16 attenuation = static_cast<s16>(NamedObject::GetAttenuation(voice));
    GuestVirtualCall<s32>(v.engineVoice, ae::voice_slot::kSetVolume, VolumeFor(attenuation), 0u);
  }
  return 0;
}
GUEST_FUNCTION(0x823DC7F0, SoundVoice::ApplyVolume);

f32 SoundVoice::ComputePitchRatio(u32 voice) {
  const CommonParameters& p = P(voice);
  const f32 unit = Unit();
  const f32 shifted = f32{p.pitchBase} - unit;
  f32 base = shifted + unit;
  if (base < kPitchBaseLowest) {
    base = kPitchBaseLowest;
  } else if (base > kPitchBaseHighest) {
    base = kPitchBaseHighest;
  }
  const f32 t = f32{p.pitchFactorB} * f32{p.pitchFactorC};
  const f32 u = f32{p.pitchFactorA} * t;
  return u * base;
}

u32 SoundVoice::ApplyPitch(u32 voice) {
  CommonParameters& p = P(voice);
  if (p.dataRecord == 0u) {
    return kRefused;
  }
  p.pitchChanged = 0;
  if (!InPlayStates(V(voice).base.state)) {
    return kRefused;
  }
  SoundVoice& v = V(voice);
  VoiceLock lock(voice);
  if (v.engineVoice != 0u) {
    GuestVirtualCall<s32>(v.engineVoice, ae::voice_slot::kSetFrequencyRatio, ComputePitchRatio(voice), 0u);
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kSoundVoiceApplyPitch, SoundVoice::ApplyPitch);

u32 SoundVoice::ApplyPan(u32 voice) {
  CommonParameters& p = P(voice);
  const WaveData* d = Data(voice);
  if (p.positioningMode == 0 && d != nullptr && d->channelCount == 1) {
    const u32 service = Service(voice);
    // The matrix has room for the engine's largest channel count and
    // nothing is written past the n entries sent.
    const u32 n = std::min(service != 0u ? SoundService::GetOutputChannelCount(service) : 0u, ae::kMaxChannels);
    std::array<be<f32>, ae::kMaxChannels>& m = g_pan_matrix.get();
    for (u32 i = 0; i < n; ++i) {
      m[i] = 0.0f;
    }
    const f32 right = kPanHalf * (kPanOne + f32{p.pan});
    const f32 left = kPanOne - right;
    if (n > 0) {
      m[0] = left;
    }
    if (n > 1) {
      m[1] = right;
    }
    SoundVoice& v = V(voice);
    VoiceLock lock(voice);
    if (v.engineVoice != 0u && service != 0u) {
      GuestVirtualCall<s32>(v.engineVoice, ae::voice_slot::kSetOutputMatrix,
                            u32{Translate<SoundService>(service)->masteringVoice}, 1u, n, g_pan_matrix.address(), 0u);
    }
  }
  p.panChanged = 0;
  return 0;
}
GUEST_FUNCTION(orv::addr::kSoundVoiceApplyPan, SoundVoice::ApplyPan);

namespace {

// Room for two destination channels of the most source channels the
// engine takes, so a wider source reads only the zero levels.
constexpr u32 kSendEntries = 2 * ae::kMaxChannels;

// A send's matrix at `at`: the level on both destination channels of a
// mono source, on the diagonal of a stereo one, zero elsewhere.
void FillSendMatrix(u32 at, u32 channels, f32 level) {
  // Every 3-D voice sets both sends every frame: one range check for the
  // whole block rather than one a word.
  std::fill_n(Translate<be<f32>>(at), kSendEntries, be<f32>(Zero()));
  if (channels == 1) {
    Store<f32>(at, level);
    Store<f32>(at + 4, level);
  } else if (channels == 2) {
    Store<f32>(at, level);
    Store<f32>(at + 8, level);
  }
}

// Hands send `send`'s matrix to the engine voice; the voice's lock held.
// `lookups`: the update's, which sets several matrices of one engine voice.
u32 SendMatrixToEngine(u32 voice, u32 send, u32 channels, u32 matrix, tol::runtime::WalkLookups& lookups) {
  const u32 service = Service(voice);
  const u32 destination =
      service != 0u ? ReverbMixer::AuxVoice(Translate<SoundService>(service)->base.reverbMix, send) : 0u;
  const SoundVoice& v = V(voice);
  // A null destination would name the voice's only output to the engine:
  // without its reverb voice the send is not set, rather than the main
  // output's levels replaced.
  if (v.engineVoice == 0u || destination == 0) {
    return SoundVoice::kRefused;
  }
  const s32 status = tol::abi::GuestVirtualCallInWalk<s32>(lookups, v.engineVoice, ae::voice_slot::kSetOutputMatrix,
                                                           destination, channels, 2u, matrix, 0u);
  return status == 0 ? 0u : SoundVoice::kRefused;
}

// Both sends at one level, as two SetAuxSendLevel calls set them, from one
// matrix; the voice's lock held.
void SetBothSends(u32 voice, f32 level, tol::runtime::WalkLookups& lookups) {
  const WaveData* d = Data(voice);
  if (d == nullptr) {
    return;
  }
  tol::cpu::InlineStackFrame frame(kSendEntries * 4);
  const u32 channels = d->channelCount;
  FillSendMatrix(frame.address(), channels, level);
  SendMatrixToEngine(voice, 0, channels, frame.address(), lookups);
  SendMatrixToEngine(voice, 1, channels, frame.address(), lookups);
}

}  // namespace

u32 SoundVoice::SetAuxSendLevel(u32 voice, u32 send, f32 level) {
  const WaveData* d = Data(voice);
  if (d == nullptr) {
    return kRefused;
  }
  tol::cpu::InlineStackFrame frame(kSendEntries * 4);
  const u32 channels = d->channelCount;
  FillSendMatrix(frame.address(), channels, level);
  VoiceLock lock(voice);
  tol::runtime::WalkLookups lookups;
  return SendMatrixToEngine(voice, send, channels, frame.address(), lookups);
}
GUEST_FUNCTION(0x823DBC40, SoundVoice::SetAuxSendLevel);

u32 SoundVoice::ReapplyAll(u32 voice) {
  CommonParameters& p = P(voice);
  if (p.dataRecord == 0u) {
    return kRefused;
  }
  p.attenuationChanged = 0;
  p.panChanged = 0;
  p.positionChanged = 0;
  if (V(voice).base.state < VoiceBase::kStopped) {
    return kRefused;
  }
  GuestVirtualCall<u32>(voice, framework_slot::kApplyAttenuation);
  GuestVirtualCall<u32>(voice, p.positioningMode == 1 ? framework_slot::kApply3D : framework_slot::kApplyPan);
  return 0;
}
GUEST_FUNCTION(0x823DB640, SoundVoice::ReapplyAll);

// ---- Positioned voices --------------------------------------------------

namespace {
// A service without a listener transform is said once, not for every
// update of every voice.
std::atomic<bool> g_no_listener_logged{false};
const tol::StateResetRegistrar g_no_listener_reset("sound voice listener warning",
                                                   [] { g_no_listener_logged.store(false); });
}  // namespace

namespace {

struct ListenerSpacePoint {
  f32 x, z, d, h;
};

// A point in the listener space of a 4x4 matrix; compiled into each of its
// caller's clones.
[[gnu::always_inline]] inline ListenerSpacePoint ToListenerSpace(f32 px, f32 py, f32 pz, const f32* m) {
  const f32 x = std::fma(pz, m[8], std::fma(py, m[4], px * m[0])) + m[12];
  const f32 y = std::fma(pz, m[9], std::fma(py, m[5], px * m[1])) + m[13];
  const f32 z = std::fma(pz, m[10], std::fma(py, m[6], px * m[2])) + m[14];
  return {x, z, std::sqrt(std::fma(z, z, std::fma(y, y, x * x))), std::sqrt(std::fma(z, z, x * x))};
}

}  // namespace

ORV_FMA_CLONES void ListenerSpaceDistance(u32 point, u32 side_ratio, u32 forward_ratio, u32 distance, u32 matrix) {
  // The matrix's rows and the point as blocks: one translation each
  // rather than one a word.
  const be<f32>* rows = Translate<be<f32>>(matrix);
  f32 m[15];
#pragma GCC unroll 16
  for (u32 i = 0; i < 15; ++i) {
    m[i] = (i & 3) == 3 ? 0.0f : f32{rows[i]};
  }
  const be<f32>* at = Translate<be<f32>>(point);
  const auto [x, z, d, h] = ToListenerSpace(at[0], at[1], at[2], m);
  Store<f32>(distance, d);
  const f32 zero = Load<f32>(kFrameworkZero);
  if (h == zero || std::isnan(h)) {
    Store<f32>(side_ratio, zero);
    Store<f32>(forward_ratio, zero);
    return;
  }
  Store<f32>(side_ratio, x / h);
  Store<f32>(forward_ratio, z / d);
}
GUEST_FUNCTION(0x823DBCF8, ListenerSpaceDistance);

f32 DistanceRolloff(f32 distance, f32 near, f32 far) {
  const f32 unit = Load<f32>(kFrameworkUnit);
  if (!(distance > near)) {
    return unit;
  }
  if (distance < far) {
    const f32 into = distance - near;
    const f32 span = far - near;
    return unit - into / span;
  }
  return Load<f32>(kFrameworkZero);
}

u32 SoundVoice::Update3D(u32 voice) {
  CommonParameters& p = P(voice);
  const u32 service = Service(voice);
  if (p.positioningMode == 1 && service != 0u) {
    const f32 zero = Zero();
    const f32 unit = Unit();
    constexpr u32 kResultAt = sizeof(ae::Emitter3D);
    constexpr u32 kVectorsAt = kResultAt + sizeof(ae::Result3D);
    constexpr u32 kScratchAt = kVectorsAt + 4 * 12;
    tol::cpu::InlineStackFrame frame(kScratchAt + 12);
    const u32 emitter_at = frame.address();
    ae::Emitter3D& e = *Translate<ae::Emitter3D>(emitter_at);
    // Every field written once: clearing the record first takes a string
    // store, slow to start for every voice.
    e.cone = 0;
    e.channelAzimuths = 0;
    std::fill_n(e.curves, 5, be<u32>(0u));
    e.front = {zero, zero, unit};
    e.top = {zero, unit, zero};
    e.position = {p.position[0], p.position[1], p.position[2]};
    e.velocity = {p.velocity[0], p.velocity[1], p.velocity[2]};
    e.innerRadius = p.minimumDistance;
    e.innerRadiusAngle = zero;
    e.channelCount = 1;
    e.channelRadius = zero;
    e.curveDistanceScaler = Load<f32>(kCurveDistanceScaler);
    e.dopplerScaler = unit;
    // The shared level array holds the engine's largest channel count.
    const u32 destinations = std::min(SoundService::GetOutputChannelCount(service), kVoiceLevelArrayEntries);
    ae::Result3D& r = *Translate<ae::Result3D>(emitter_at + kResultAt);
    r.levels = kVoiceLevelArray;
    r.delays = 0;
    r.sourceChannels = 1;
    r.destinationChannels = destinations;
    std::memset(static_cast<void*>(&r.lowPassDirect), 0, sizeof(r) - offsetof(ae::Result3D, lowPassDirect));
    SoundService& s = *Translate<SoundService>(service);
    ae::AudioEngineCalculate3D(At(s.calculator3D), At(s.listenerFront), emitter_at, 0x21, emitter_at + kResultAt);

    const u32 vectors = emitter_at + kVectorsAt;
    std::fill_n(Translate<be<f32>>(vectors), 12, be<f32>(zero));
    tol::abi::GuestVirtualCallInline<u32>(service, service_slot::kGetListener, vectors, vectors + 12, vectors + 24,
                                          vectors + 36);
    // Without a listener transform the voice counts as at the listener.
    const u32 scratch = emitter_at + kScratchAt;
    Store<f32>(scratch + 8, zero);
    const u32 matrix = tol::abi::GuestVirtualCallInline<u32>(service, sound_service_slot::kGetListenerMatrix);
    if (matrix != 0) {
      ListenerSpaceDistance(At(p.position), scratch, scratch + 4, scratch + 8, matrix);
    } else if (!g_no_listener_logged.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Sound service {:08X} has no listener transform: positioned voices play at distance 0", service);
    }
    const f32 g = DistanceRolloff(Load<f32>(scratch + 8), p.minimumDistance, p.maximumDistance);

    SoundVoice& v = V(voice);
    VoiceLock lock(voice);
    if (v.engineVoice != 0u) {
      // The output matrix and both sends under one hold of the engine's
      // lock.
      const ae::VoiceMatrixRun run(v.engineVoice);
      be<f32>* levels = Translate<be<f32>>(kVoiceLevelArray);
      for (u32 i = 0; i < destinations; ++i) {
        levels[i] = levels[i] * g;
      }
      // The three matrices go through one slot of one engine voice.
      tol::runtime::WalkLookups lookups;
      tol::abi::GuestVirtualCallInWalk<s32>(lookups, v.engineVoice, ae::voice_slot::kSetOutputMatrix,
                                            u32{s.masteringVoice}, 1u, destinations, kVoiceLevelArray, 0u);
      SetBothSends(voice, g, lookups);
    }
  }
  p.positionChanged = 0;
  return 0;
}
GUEST_FUNCTION(0x823DC470, SoundVoice::Update3D);
