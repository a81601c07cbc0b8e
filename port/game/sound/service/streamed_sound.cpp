/*
 * Builds the streamed sound object, moves it through its states and passes its settings on to the
 * voice it holds. The usual path is Construct, BeginPrepare, AttachData, StartThread, then a stop
 * or the thread's own end, ReleaseStream and Unload. The game side and the streaming thread share
 * the request block, the paused byte and the wake event; a stop clears the running byte and sets
 * the event, and the thread's exit code reports back. Many calls go through the class table
 * registered here, so each slot has to keep the function its callers expect.
 */
#include "port/game/sound/service/streamed_sound.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "kit/core/guest_atomic.h"
#include "kit/core/state_reset.h"
#include "platform/os/platform_sync.h"
#include "platform/os/platform_threads.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace memory = tol::memory;

StreamedSound& S(u32 object) { return *Translate<StreamedSound>(object); }
CommonParameters& P(u32 object) { return S(object).base.common.params; }

u32 RequestOf(u32 object) { return object + offsetof(StreamedSound, request); }
u32 FileOf(u32 request) { return request + offsetof(StreamRequest, file); }
u32 RunningByte(u32 request) { return request + offsetof(StreamRequest, running); }

u32 AnswerZero(u32 /*object*/) { return 0; }

// The streams whose threads run, by stream, for the address space's
// teardown: a looping stream, or one still playing when the game ends, is
// never stopped by the game, and its thread reads the stream's request in
// guest memory.
struct LiveThreads {
  std::mutex lock;
  std::map<u32, u32> byStream;
};
LiveThreads& Live() {
  // Never deleted, so the lock and the map stay usable while other static objects are destroyed at
  // exit.
  static auto* live = new LiveThreads;
  return *live;
}
void NoteThread(u32 object, u32 thread) {
  std::lock_guard guard(Live().lock);
  Live().byStream[object] = thread;
}
void ForgetThread(u32 object) {
  std::lock_guard guard(Live().lock);
  Live().byStream.erase(object);
}

// The class table at its place in the image.
struct StreamedSoundTables {
  StreamedSoundTables() {
    std::array<be<u32>, streamed_sound_slot::kSlots> slots{};
    for (be<u32>& slot : slots) {
      // Each slot starts with the function that answers 0; the common setters and then the puts
      // below replace the ones that need more.
      slot = orv::addr::kStreamedSoundAnswerZero;
    }
    // Slots are byte offsets into the table: kAttachData at 144 becomes index 36, the last of the
    // 37 entries.
    auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
    PutCommonObjectSetters(slots.data());
    put(framework_slot::kDestroy, orv::addr::kStreamedSoundDestroy);
    put(framework_slot::kUpdate, 0x823DCE40);
    put(framework_slot::kStart, orv::addr::kStreamedSoundStartThread);
    put(framework_slot::kStop, orv::addr::kStreamedSoundStop);
    put(framework_slot::kPause, orv::addr::kStreamedSoundPause);
    put(framework_slot::kResume, orv::addr::kStreamedSoundResume);
    put(framework_slot::kApplyAttenuation, orv::addr::kStreamedSoundApplyAttenuation);
    put(framework_slot::kApplyPitch, 0x823DCAC0);
    put(framework_slot::kApply3D, 0x823DCA88);
    put(framework_slot::kApplyPan, 0x823DCA58);
    put(framework_slot::kApplyOutput, 0x823DC9E0);
    // This address is ReleaseStream, so asking whether the sound is finished also lets go of its
    // voice once the thread has ended.
    put(framework_slot::kIsFinished, 0x823DCC08);
    put(streamed_sound_slot::kLend, 0x823DCD10);
    put(streamed_sound_slot::kGiveBack, orv::addr::kStreamedSoundUnload);
    put(streamed_sound_slot::kFirstStart, orv::addr::kStreamedSoundStartThread);
    put(streamed_sound_slot::kTestIdle, orv::addr::kStreamBaseTestIdle);
    put(streamed_sound_slot::kAttachData, orv::addr::kStreamedSoundAttachData);
    memory::RegisterGlobalInitializer(kStreamedSoundClassTable, slots.data(), sizeof(slots));
  }
};
const StreamedSoundTables g_tables;

}  // namespace

GUEST_FUNCTION(orv::addr::kStreamedSoundAnswerZero, AnswerZero);
GUEST_FUNCTION(orv::addr::kStreamBaseTestIdle, StreamBase::TestIdle);

u32 FloorToMultiple(u32 channels, u32 unit) {
  // Integer division rounds down: one channel with unit 36 gives 65536 / 36 = 1820 units, or 65520
  // bytes.
  return unit == 0 ? 0 : (channels * StreamedSound::kChunkPerChannel) / unit * unit;
}

u32 StreamChunkSize(u32 channels, u32 unit) {
  if (unit == 0 || channels == 0) {
    return 0;
  }
  // The cap is 0x20000 for unit 2048. Six channels ask for 0x60000 and get 0x20000, so three
  // chunks fill the ring exactly; one channel stays at 0x10000 and uses half of it.
  const u32 third = StreamedSound::kRingSize / StreamedSound::kRingSlots / unit * unit;
  return std::min(FloorToMultiple(channels, unit), third);
}

// ---- Construction --------------------------------------------------------

// guest 0x823DD670
u32 StreamedSound::Construct(u32 object, u32 name, u32 owner) {
  memory::Fill(object, 0, sizeof(StreamedSound));
  StreamBase::Construct(object, name, owner);
  S(object).base.common.base.classTable = kStreamedSoundClassTable;
  AsyncFile::Setup(FileOf(RequestOf(object)));
  InitBuffers(object);
  return object;
}
GUEST_FUNCTION(0x823DD670, StreamedSound::Construct);

// guest 0x823DD5A0
void StreamedSound::InitBuffers(u32 object) {
  StreamedSound& s = S(object);
  s.base.readiness = 0;
  s.base.state = kIdle;
  s.base.loopFlag = 0;
  s.base.spareFlag = 0;
  s.paused = 0;
  s.thread = 0;
  s.voice = 0;
  s.base.common.params.dataRecord = 0;
  s.chunkSize = 0;
  s.bufferUsed = 0;
  s.wakeEvent = PlatformCreateEvent(0, 0, 0, kStreamedSoundEventName);
  s.bufferSize = kRingSize;
  // The address can be 0. Nothing fails here; the thread tests it before it reads the header and
  // ends without streaming.
  s.buffer = ArenaSwitch() != 0 ? AllocateFrameworkBuffer(kRingSize) : AllocateMemoryAlt(kRingSize);
  s.flag = 0;
}
GUEST_FUNCTION(0x823DD5A0, StreamedSound::InitBuffers);

void StreamedSound::Destruct(u32 object) {
  S(object).base.common.base.classTable = kStreamedSoundClassTable;
  AsyncFile::Destruct(FileOf(RequestOf(object)));
  NamedObject::DestructBase(object);
}

u32 StreamedSound::Destroy(u32 object, u32 flags) {
  // A thread left running would go on writing into the freed object.
  if (const u32 thread = S(object).thread; thread != 0) {
    // The request comes first, since RequestThreadStop does nothing once the thread field is 0;
    // the join then waits until the thread has let go of the request and the ring.
    RequestThreadStop(object);
    PlatformJoinThread(thread);
    S(object).thread = 0;
    ForgetThread(object);
  }
  Destruct(object);
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}
GUEST_FUNCTION(orv::addr::kStreamedSoundDestroy, StreamedSound::Destroy);

// ---- State ----------------------------------------------------------------

// guest 0x823DC9B0
u32 StreamedSound::IsStreamReady(u32 object) {
  // The question itself sets the state to playing, whatever it was and whatever the answer.
  S(object).base.state = kPlaying;
  const u32 state = memory::AtomicLoadU8(object + offsetof(StreamedSound, threadState));
  // 4 is kWaitForRoom, the first state after the header is parsed and the file is placed at its
  // data; 7 is kEnd, however it was reached.
  return state >= 4 && state <= 7 ? 1 : 0;
}
GUEST_FUNCTION(0x823DC9B0, StreamedSound::IsStreamReady);

// guest 0x823DCD10
u32 StreamedSound::BeginPrepare(u32 object) {
  if (S(object).base.state != kIdle) {
    return StreamBase::kNotEmpty;
  }
  S(object).base.state = kPrepared;
  return 0;
}
GUEST_FUNCTION(0x823DCD10, StreamedSound::BeginPrepare);

namespace {

// The thread's handle closed once it has ended (with exit code 1 unless
// any code will do); false while it runs.
bool CloseEndedThread(u32 object, bool any_code) {
  StreamedSound& s = S(object);
  be<u32> code = 0;
  // A failed query counts as still running, so the handle is kept and the caller can try again.
  if (PlatformGetExitCodeThread(s.thread, &code) == 0) {
    return false;
  }
  if (code == kPlatformStillActive || (!any_code && code != 1)) {
    return false;
  }
  // The thread has ended, so the join has nothing left to wait for. Clearing the field and the map
  // entry together keeps StopAllThreads from joining it a second time.
  PlatformJoinThread(s.thread);
  s.thread = 0;
  ForgetThread(object);
  return true;
}

}  // namespace

// guest 0x823DCC08
u32 StreamedSound::ReleaseStream(u32 object) {
  StreamedSound& s = S(object);
  // The thread has to be gone first, since it submits chunks to the voice closed below. On 0
  // nothing has changed and the caller can ask again.
  if (s.thread != 0 && !CloseEndedThread(object, true)) {
    return 0;
  }
  if (const u32 voice = s.voice; voice != 0) {
    GuestVirtualCall<u32>(voice, framework_slot::kStop);
    GuestVirtualCall<u32>(voice, voice_class_slot::kReleaseEngineVoice);
    GuestVirtualCall<u32>(voice, voice_class_slot::kClose);
  }
  s.voice = 0;
  if (const u32 record = s.base.common.params.dataRecord; record != 0) {
    // The pointer leads to this object's ring, which the record should not refer to once the voice
    // is released.
    Translate<WaveData>(record)->dataPointer = 0;
  }
  s.base.state = kPrepared;
  return 1;
}
GUEST_FUNCTION(0x823DCC08, StreamedSound::ReleaseStream);

u32 StreamedSound::Unload(u32 object) { return StreamBase::Unload(object); }
GUEST_FUNCTION(orv::addr::kStreamedSoundUnload, StreamedSound::Unload);

// guest 0x823DCE40
u32 StreamedSound::UpdateStream(u32 object, u32 /*elapsed*/) {
  NamedObject::ReadParamPairs(object);
  StreamedSound& s = S(object);
  if (const u32 voice = s.voice; voice != 0 && s.paused != 0) {
    // The streaming thread starts the voice under its lock.
    SoundVoiceLock hold(voice);
    // A pause can be set before the voice has started; finding it playing here means the pause did
    // not hold, so it is sent again.
    if (Translate<VoiceBase>(voice)->state == VoiceBase::kPlaying) {
      GuestVirtualCall<u32>(voice, framework_slot::kPause);
    }
  }
  if (s.thread != 0 && CloseEndedThread(object, false)) {
    // The thread answers 1 on every path, so its end, whether by a stop or after the last chunk,
    // moves the sound to finished.
    s.base.state = kFinished;
  }
  return 0;
}
GUEST_FUNCTION(0x823DCE40, StreamedSound::UpdateStream);

// guest 0x823DCB90
u32 StreamedSound::StopVoice(u32 object) {
  StreamedSound& s = S(object);
  s.base.readiness = 0;
  if (s.voice == 0) {
    return 1;
  }
  if (GuestVirtualCall<u32>(s.voice, framework_slot::kStop) != 0) {
    return 1;
  }
  s.base.state = kFinished;
  return 0;
}
GUEST_FUNCTION(0x823DCB90, StreamedSound::StopVoice);

u32 StreamedSound::Stop(u32 object) {
  // The voice's answer is kept for the caller. The thread is only asked to end, not joined, so
  // ReleaseStream may answer 0 for a while after a stop.
  const u32 answer = StopVoice(object);
  // A looping stream's thread never ends by itself, and its give-back
  // waits for the thread.
  RequestThreadStop(object);
  return answer;
}
GUEST_FUNCTION(orv::addr::kStreamedSoundStop, StreamedSound::Stop);

// ---- Voice and thread -------------------------------------------------------

u32 StreamedSound::AttachData(u32 object, u32 data_record, u8 positioning_mode) {
  StreamedSound& s = S(object);
  if (s.base.state != kPrepared || data_record == 0) {
    return 1;
  }
  const WaveData& d = *Translate<WaveData>(data_record);
  if (d.streamedFlag == 0 || d.name == 0u) {
    return 1;
  }
  const u32 owner = s.base.common.params.owner;
  if (owner == 0) {
    return 1;
  }
  GuestStackFrame frame(4);
  // Zeroed first, so a call that answers 0 but stores no voice is caught by the second test.
  Store<u32>(frame.address(), 0);
  if (GuestVirtualCall<u32>(owner, service_slot::kAcquireVoice, frame.address(), 0u, 0u, 0u, ~0u) != 0 ||
      Load<u32>(frame.address()) == 0) {
    return 1;
  }
  // Nothing in the object is written before this point, so each refusal above leaves it as it was.
  s.base.common.params.dataRecord = data_record;
  s.base.common.params.positioningMode = positioning_mode;
  s.base.state = kVoiceTaken;
  s.paused = 0;
  s.voice = Load<u32>(frame.address());
  return 0;
}
GUEST_FUNCTION(orv::addr::kStreamedSoundAttachData, StreamedSound::AttachData);

u32 StreamedSound::StartThread(u32 object) {
  StreamedSound& s = S(object);
  s.base.readiness = 0;
  const u32 voice = s.voice;
  if (voice == 0) {
    return 1;
  }
  {
    // A second start finds the thread running, which starts the voice
    // under its lock from the same parameters.
    SoundVoiceLock hold(voice);
    // The Apply functions behind these slots take the voice's lock again, so the lock has to allow
    // a second hold by the same thread.
    GuestVirtualCall<u32>(object, framework_slot::kApplyPitch);
    GuestVirtualCall<u32>(object, framework_slot::kApplyPan);
    GuestVirtualCall<u32>(object, framework_slot::kApply3D);
    GuestVirtualCall<u32>(object, framework_slot::kApplyAttenuation);
    Translate<CommonObject>(voice)->params.linkedObject = u32{P(object).linkedObject};
    GuestVirtualCall<u32>(voice, framework_slot::kSetOptionB, u32{P(object).optionB});
  }
  if (s.thread != 0) {
    return 0;
  }
  s.base.state = kPlaying;
  // A signal left over from an earlier stop would end the new thread's first wait at once.
  PlatformResetEvent(s.wakeEvent);
  StreamRequest& r = s.request;
  // The clear supplies the closing zero, since the copy below brings only the characters. A name
  // of 261 characters fits; at 262 no room is left for the zero.
  std::memset(r.fileName, 0, sizeof(r.fileName));
  if (const u32 record = P(object).dataRecord; record != 0 && Translate<WaveData>(record)->name != 0u) {
    const char* name = Translate<char>(Translate<WaveData>(record)->name);
    const size_t length = strnlen(name, kFileNameRoom);
    // A cut name would open another file, or none.
    if (length == kFileNameRoom) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Streamed sound {:08X}: its file name does not fit {} bytes; not streamed",
                   object, kFileNameRoom);
      s.base.state = kVoiceTaken;
      return 1;
    }
    std::memcpy(r.fileName, name, length);
  }
  // Without this, IsStreamReady could answer from the state an earlier run left behind.
  memory::AtomicStoreU8(object + offsetof(StreamedSound, threadState), 0);
  r.voice = voice;
  r.stream = object;
  r.buffer = u32{s.buffer};
  r.wakeEvent = u32{s.wakeEvent};
  r.running = 1;
  r.loop = s.base.loopFlag;
  const u32 request = RequestOf(object);
  // Created suspended, so the handle is stored and listed and the affinity is set before the first
  // step. The request is complete by then, as the thread reads it without a lock.
  const u32 thread = PlatformCreateThreadWithExitCode(
      0, [request] { return StreamThreadMain(request); }, kPlatformThreadCreateSuspended);
  if (thread == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Streamed sound {}: its streaming thread could not be made", r.fileName);
    s.base.state = kVoiceTaken;
    return 1;
  }
  s.thread = thread;
  NoteThread(object, thread);
  PlatformSetThreadAffinity(thread, kHardwareThread);
  PlatformResumeThread(thread);
  return 0;
}
GUEST_FUNCTION(orv::addr::kStreamedSoundStartThread, StreamedSound::StartThread);

u32 StreamedSound::RequestThreadStop(u32 object) {
  StreamedSound& s = S(object);
  if (s.thread != 0) {
    // The byte is cleared before the event is set; the other way round, the thread could wake,
    // still read 1 and go back to waiting.
    memory::AtomicStoreU8(RunningByte(RequestOf(object)), 0);
    PlatformSetEvent(s.wakeEvent);
  }
  return 0;
}

void StreamedSound::StopAllThreads() {
  std::map<u32, u32> live;
  {
    std::lock_guard guard(Live().lock);
    // Taking the whole map at once empties it and lets the joins below run without the lock.
    live.swap(Live().byStream);
  }
  if (memory::Base() == nullptr) {
    return;
  }
  for (const auto& [object, thread] : live) {
    // A stream that no longer names its thread lies in an address space
    // already gone: there is no running byte left to clear.
    if (S(object).thread != thread) {
      continue;
    }
    RequestThreadStop(object);
    PlatformJoinThread(thread);
    S(object).thread = 0;
  }
}

namespace {
// Building this object at startup registers StopAllThreads with the state reset.
const tol::StateResetRegistrar kStopStreamThreads("streaming threads", StreamedSound::StopAllThreads);
}  // namespace

u32 StreamedSound::Pause(u32 object) {
  const u32 voice = S(object).voice;
  if (voice == 0) {
    S(object).paused = 1;
    return 0;
  }
  // The streaming thread reads the byte once it has started the voice.
  const SoundVoiceLock hold(voice);
  // The byte outlasts the call: PrepareStreamRing and UpdateStream read it to pause a voice that
  // starts later.
  S(object).paused = 1;
  return GuestVirtualCall<u32>(voice, framework_slot::kPause);
}
GUEST_FUNCTION(orv::addr::kStreamedSoundPause, StreamedSound::Pause);

u32 StreamedSound::Resume(u32 object) {
  const u32 voice = S(object).voice;
  if (voice == 0) {
    S(object).paused = 0;
    return 0;
  }
  const SoundVoiceLock hold(voice);
  S(object).paused = 0;
  return GuestVirtualCall<u32>(voice, framework_slot::kResume);
}
GUEST_FUNCTION(orv::addr::kStreamedSoundResume, StreamedSound::Resume);

// ---- Forwarders -------------------------------------------------------------

// guest 0x823DCAC0
u32 StreamedSound::ApplyPitch(u32 object) {
  const u32 voice = S(object).voice;
  if (voice == 0) {
    return 0;
  }
  const f32 pitch = f32{P(object).pitchFactorA} * f32{P(object).pitchFactorB};
  const SoundVoiceLock hold(voice);
  return GuestVirtualCall<u32>(voice, framework_slot::kSetPitch, pitch);
}
GUEST_FUNCTION(0x823DCAC0, StreamedSound::ApplyPitch);

// guest 0x823DCA58
u32 StreamedSound::ApplyPan(u32 object) {
  const u32 voice = S(object).voice;
  if (voice == 0) {
    return 0;
  }
  const SoundVoiceLock hold(voice);
  return GuestVirtualCall<u32>(voice, framework_slot::kSetPan, f32{P(object).pan});
}
GUEST_FUNCTION(0x823DCA58, StreamedSound::ApplyPan);

// guest 0x823DCA88
u32 StreamedSound::Apply3D(u32 object) {
  const u32 voice = S(object).voice;
  if (voice == 0) {
    return 0;
  }
  const SoundVoiceLock hold(voice);
  return GuestVirtualCall<u32>(voice, framework_slot::kSetPosition, object + offsetof(CommonObject, params.position),
                               object + offsetof(CommonObject, params.velocity));
}
GUEST_FUNCTION(0x823DCA88, StreamedSound::Apply3D);

u32 StreamedSound::ApplyAttenuation(u32 object) {
  const u32 voice = S(object).voice;
  if (voice == 0) {
    return 0;
  }
  // The sum wraps to 16 bits: 0xFF38 (-200) plus 0xFF9C (-100) is 0x1FED4, cut to 0xFED4, or -300.
  // It is passed zero-extended, so the sign shows only when the low half is read as signed.
  const s16 sum = static_cast<s16>(u16{P(object).attenuationA} + u16{P(object).attenuationB});
  const SoundVoiceLock hold(voice);
  return GuestVirtualCall<u32>(voice, framework_slot::kSetAttenuation, static_cast<u32>(static_cast<u16>(sum)));
}
GUEST_FUNCTION(orv::addr::kStreamedSoundApplyAttenuation, StreamedSound::ApplyAttenuation);

// guest 0x823DC9E0
u32 StreamedSound::ReapplyAll(u32 object) {
  GuestVirtualCall<u32>(object, framework_slot::kApplyAttenuation);
  GuestVirtualCall<u32>(object, framework_slot::kApplyPan);
  GuestVirtualCall<u32>(object, framework_slot::kApply3D);
  CommonParameters& p = P(object);
  // Cleared even without a voice, when the calls above do nothing; StartThread pushes the values
  // again once there is one.
  p.attenuationChanged = 0;
  p.panChanged = 0;
  p.positionChanged = 0;
  return 0;
}
GUEST_FUNCTION(0x823DC9E0, StreamedSound::ReapplyAll);
