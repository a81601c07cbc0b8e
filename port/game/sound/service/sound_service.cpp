/*
 * Creates, runs and tears down the guest-memory object that joins the platform audio engine to the
 * sound framework's registry. Construct makes the engine and reads its devices; Initialise must
 * follow, and adds the lists, mastering voice, 3-D calculator, mixer and notification listener.
 * Guest callers reach these functions through a class table that starts as the base class's and
 * has some slots replaced. The listener pose kept in the base part is turned into a matrix by
 * UpdateListenerTransform and copied to the calculator's record by CommitListener, both under one
 * lock.
 */
#include "port/game/sound/service/sound_service.h"

#include <array>
#include <cstring>
#include <mutex>

#include "kit/core/guest_globals.h"
#include "platform/audio/audio_3d.h"
#include "platform/audio/audio_engine.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace ae = tol::audio_engine;

// The service is passed around as a 32-bit guest address. This gives the host view of it, and At
// turns a field back into an address that guest calls can take.
SoundService& Service(u32 service) { return *Translate<SoundService>(service); }
u32 At(const void* field) { return tol::memory::HostToGuest(field); }

// The device record in use, or null when there is none to read.
const ae::DeviceDetails* DeviceInUse(const SoundService& s) {
  // The index starts at 0, so an empty list is caught by the second test as well: 0 >= 0.
  if (s.deviceDetails == 0u || s.deviceIndex >= s.deviceCount) {
    return nullptr;
  }
  return Translate<ae::DeviceDetails>(s.deviceDetails + s.deviceIndex * SoundService::kDeviceRecordSize);
}

// The service object's three set-up steps after its lists, which the sound
// service does not fill (least form: they answer 0).
u32 SetupStep(u32 /*service*/) { return 0; }
GUEST_FUNCTION(orv::addr::kSoundServiceSetupStep, SetupStep);
// The two operations of the service that answer 0 and do nothing.
u32 AnswerZero(u32 /*service*/) { return 0; }
GUEST_FUNCTION(orv::addr::kSoundServiceAnswerZero, AnswerZero);

std::array<be<u32>, kServiceObjectTableSlots> BuildTable() {
  // Starting from the base class's slots keeps its behaviour wherever nothing is put below.
  std::array<be<u32>, kServiceObjectTableSlots> slots = ServiceObjectTableSlots();
  // Slot constants are byte offsets into a table of four-byte words: kGetListenerMatrix, 104,
  // lands at index 26.
  auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
  put(framework_slot::kDestroy, orv::addr::kSoundServiceDestroy);
  // The literal addresses here and below must equal those that Update, ForwardToBase and
  // CommitListener are registered under further down, or the slot would lead elsewhere.
  put(service_slot::kUpdate, 0x823DDFD0);
  put(service_slot::kInitialise, orv::addr::kSoundServiceInitialise);
  put(service_slot::kSetupStepA, orv::addr::kSoundServiceSetupStep);
  put(service_slot::kSetupStepB, orv::addr::kSoundServiceSetupStep);
  put(service_slot::kSetupStepC, orv::addr::kSoundServiceSetupStep);
  put(service_slot::kReset, 0x823DD9F0);
  put(service_slot::kApplyListener, 0x823DD8C0);
  put(service_slot::kQuery, orv::addr::kSoundServiceAnswerZero);
  put(sound_service_slot::kGetListenerMatrix, orv::addr::kSoundServiceGetListenerMatrix);
  put(sound_service_slot::kGetOutputSampleRate, orv::addr::kSoundServiceGetOutputSampleRate);
  put(sound_service_slot::kGetOutputChannelCount, orv::addr::kSoundServiceGetOutputChannelCount);
  return slots;
}

const tol::GuestGlobal<std::array<be<u32>, kServiceObjectTableSlots>> g_table("SoundService class table", BuildTable());

}  // namespace

u32 SoundServiceClassTable() { return g_table.address(); }

u32 SoundService::Construct(u32 service) {
  ServiceObject::Construct(service);
  SoundService& s = Service(service);
  // Stored after the base's constructor has run, so that this class's slots are the ones in force
  // from here on.
  s.base.base.classTable = SoundServiceClassTable();
  // Initialise and Destruct tell what exists by comparing these fields with 0. The engine field in
  // particular has to be 0 before the creation call, because its status is ignored and the field
  // alone shows a failure.
  s.engine = 0;
  s.masteringVoice = 0;
  s.deviceDetails = 0;
  s.deviceCount = 0;
  s.deviceIndex = 0;
  ae::AudioEngineCreate(At(&s.engine), 0, kEngineProcessor);  // the status is not tested
  if (s.engine != 0u) {
    GuestVirtualCall<s32>(s.engine, ae::engine_slot::kGetDeviceCount, At(&s.deviceCount));
    const u32 count = s.deviceCount;
    // At the limit of 4021504 devices the product still fits. One more would wrap round to 44
    // bytes, and the loop below would write far past such a block, so the largest 32-bit size is
    // asked for instead.
    const u32 bytes = count > kMaxDeviceCount ? 0xFFFFFFFFu : count * kDeviceRecordSize;
    s.deviceDetails = AllocatorA().Allocate(bytes, 0);
    // Without the array the list is empty; a count left beside no array
    // would send readers past it.
    if (s.deviceDetails == 0u) {
      s.deviceCount = 0;
    }
    for (u32 i = 0; i < s.deviceCount; ++i) {
      GuestVirtualCall<s32>(s.engine, ae::engine_slot::kGetDeviceDetails, i, s.deviceDetails + i * kDeviceRecordSize);
    }
  }
  s.listenerCone = 0;
  s.base.reverbMix = 0;
  s.notificationListener = 0;
  // Stands until Initialise can ask the media player, and stays if that query fails.
  s.musicPlaybackFlag = 1;
  const f32 zero = Load<f32>(kFrameworkZero);
  for (u32 i = 0; i < 3; ++i) {
    s.listenerFront[i] = zero;
    s.listenerTop[i] = zero;
    s.listenerPosition[i] = zero;
    s.listenerVelocity[i] = zero;
  }
  // Set after the loop, which clears every component: front becomes (0, 0, 1) and top (0, 1, 0).
  s.listenerFront[2] = kListenerOrientation;
  s.listenerTop[1] = kListenerOrientation;
  return service;
}
GUEST_FUNCTION(0x823DE970, SoundService::Construct);

void SoundService::Destruct(u32 service) {
  SoundService& s = Service(service);
  // Each release is guarded by its field and clears it afterwards, so a service that was
  // constructed but never initialised can be torn down too.
  if (s.deviceDetails != 0u) {
    AllocatorA().Free(s.deviceDetails);
    s.deviceDetails = 0;
    s.deviceCount = 0;
  }
  // Comes before the mastering voice and the engine go, since the objects' voices are heard
  // through them.
  ObjectRegistry::StopObjectsInArena(service, 0);
  if (s.notificationListener != 0u) {
    PlatformCloseHandle(s.notificationListener);
    s.notificationListener = 0;
  }
  if (s.masteringVoice != 0u) {
    GuestVirtualCall<void>(s.masteringVoice, ae::voice_slot::kDestroy);
    s.masteringVoice = 0;
  }
  if (s.engine != 0u) {
    GuestVirtualCall<u32>(s.engine, ae::engine_slot::kRelease);
    s.engine = 0;
  }
  // The registry part's teardown; the lists' memory belongs to the arenas
  // and allocators that gave it.
  ObjectRegistry::Teardown(service);
}

void SoundService::Destroy(u32 service, u32 flags) {
  Destruct(service);
  if ((flags & 1) != 0) {
    FreeMemory(service);
  }
}
GUEST_FUNCTION(orv::addr::kSoundServiceDestroy, SoundService::Destroy);

u32 SoundService::Initialise(u32 service, u32 table) {
  // The lists are built before anything can fail, so a service that answers 1 already has them and
  // its engine, and the caller still has to destroy it.
  ObjectRegistry::InitialiseLists(service, table);
  SoundService& s = Service(service);
  // No engine (its creation failed) is a mastering voice that was not made.
  if (s.engine == 0u || GuestVirtualCall<s32>(s.engine, ae::engine_slot::kCreateMasteringVoice, At(&s.masteringVoice),
                                              0u, 0u, 0u, u32{s.deviceIndex}, 0u) < 0) {
    return 1;
  }
  u32 mask = ae::kSpeakerStereo;
  if (const ae::DeviceDetails* device = DeviceInUse(s)) {
    mask = device->channelMask;
  } else {
    TOL_LOG_WARN(GetCoreLogCategory(), "No output device record: the 3-D calculator assumes stereo speakers");
  }
  ae::AudioEngineInitialize3D(mask, kSpeedOfSound, At(s.calculator3D));

  u32 memory = 0;
  // With the arena switch on and no current arena nothing is allocated. The service then runs
  // without a mixer: reverbMix keeps the 0 from Construct and the answer is still 0.
  if (ArenaSwitch() == 0 || CurrentArena() != 0u) {
    memory = AllocateFrameworkMemory(sizeof(ReverbMixer));
  }
  if (memory != 0) {
    const u32 mixer = ReverbMixer::Construct(memory, service);
    ReverbMixer::Initialise(mixer);
    ReverbControl& m = Translate<ReverbMixer>(mixer)->control;
    // Just the first level is stored, and only when the array exists and fadeCount is not 0.
    if (m.targetMainLevels != 0u && m.fadeCount != 0u) {
      Store<f32>(m.targetMainLevels, kFirstMainLevel);
    }
    if (m.targetReverbLevels != 0u && m.fadeCount != 0u) {
      Store<f32>(m.targetReverbLevels, kFirstReverbLevel);
    }
    m.levelsDirty = 1;
    s.base.reverbMix = mixer;
  }

  // Created before the state is queried, so that a change arriving between the two waits in the
  // listener's queue and is picked up by Update.
  s.notificationListener = PlatformCreateNotificationListener(kMusicPlayerAreas);
  if (s.notificationListener != 0u) {
    GuestStackFrame frame(4);
    if (PlatformQueryPlaybackController(frame.address()) == 0) {
      // A state of 1 gives 1; any other value gives 0.
      s.musicPlaybackFlag = Load<u32>(frame.address()) == 1 ? 1 : 0;
    }
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kSoundServiceInitialise, SoundService::Initialise);

u32 SoundService::GetOutputSampleRate(u32 service) {
  const ae::DeviceDetails* device = DeviceInUse(Service(service));
  return device != nullptr ? u32{device->sampleRate} : 0u;
}
GUEST_FUNCTION(orv::addr::kSoundServiceGetOutputSampleRate, SoundService::GetOutputSampleRate);

u32 SoundService::GetOutputChannelCount(u32 service) {
  const ae::DeviceDetails* device = DeviceInUse(Service(service));
  return device != nullptr ? u32{device->channels} : 0u;
}
GUEST_FUNCTION(orv::addr::kSoundServiceGetOutputChannelCount, SoundService::GetOutputChannelCount);

// Answers an address inside the service, not a copy: the contents change with each transform
// update, and the address is good only as long as the service.
u32 SoundService::GetListenerMatrix(u32 service) { return At(Service(service).listenerMatrix); }
GUEST_FUNCTION(orv::addr::kSoundServiceGetListenerMatrix, SoundService::GetListenerMatrix);

u32 SoundService::Update(u32 service, u32 elapsed) {
  UpdateListenerTransform(service, elapsed);
  // A nonzero answer leaves before the notification is fetched, so it stays queued for a later
  // update.
  if (const u32 answer = ObjectRegistry::UpdateFramework(service, elapsed); answer != 0) {
    return answer;
  }
  SoundService& s = Service(service);
  if (s.notificationListener != 0u) {
    GuestStackFrame frame(8);
    // Asking for one notification id leaves others in the queue. The id is written at offset 0 of
    // the frame and its parameter at 4.
    if (XNotifyGetNext(s.notificationListener, kPlaybackControllerChanged, frame.address(), frame.address() + 4) != 0) {
      s.musicPlaybackFlag = Load<u32>(frame.address() + 4) == 1 ? 1 : 0;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x823DDFD0, SoundService::Update);

void SoundService::UpdateListenerTransform(u32 service, u32 /*elapsed*/) {
  ServiceObject& s = Service(service).base;
  // The same lock as in CommitListener, held over the whole computation so that the pose cannot be
  // changed halfway by another holder.
  const std::lock_guard listener(ServiceObject::ListenerLock());
  ServiceObject::ComputeListenerMatrix(At(Service(service).listenerMatrix), At(s.listenerPosition),
                                       At(s.listenerVelocity), At(s.listenerUp), At(s.listenerFront));
}
GUEST_FUNCTION(0x823DD730, SoundService::UpdateListenerTransform);

u32 SoundService::CommitListener(u32 service) {
  SoundService& s = Service(service);
  const std::lock_guard listener(ServiceObject::ListenerLock());
  // Cleared under the lock that covers the copy, so a pose set under that lock afterwards raises
  // the flag anew and is not lost.
  s.base.listenerChanged = 0;
  for (u32 i = 0; i < 3; ++i) {
    s.listenerFront[i] = f32{s.base.listenerFront[i]};
    s.listenerTop[i] = f32{s.base.listenerUp[i]};
    s.listenerPosition[i] = f32{s.base.listenerPosition[i]};
    s.listenerVelocity[i] = f32{s.base.listenerVelocity[i]};
  }
  return 0;
}
GUEST_FUNCTION(0x823DD8C0, SoundService::CommitListener);

u32 SoundService::ForwardToBase(u32 service) {
  ServiceObject::Reset(service);
  return 0;
}
GUEST_FUNCTION(0x823DD9F0, SoundService::ForwardToBase);
