#include "port/game/sound/service/sound_system.h"

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_service.h"

namespace {
GuestGlobal<SoundSystemConfig> g_settings("SoundSystemSettings");

constexpr u16 kMostVoices = 128;
constexpr u16 kMostStreams = 8;
}  // namespace

GuestGlobal<SoundSystemConfig>& SoundSystemSettings() { return g_settings; }

// guest 0x824DA770
u32 InitSoundSystem(const SoundSystemConfig* config) {
  if (config == nullptr || config->block == 0u) {
    return 1;
  }
  *g_settings = *config;
  if (ObjectSystem::InitGlobals(config->name, config->firstSize, config->blockSize, config->word8, config->block,
                                config->flag) != 0) {
    return 1;
  }
  const u32 memory = AllocateMemory(sizeof(SoundService));
  if (memory == 0) {
    return 1;
  }
  const u32 service = SoundService::Construct(memory);
  const u32 table = config->sizeTable;
  if (GuestVirtualCall<u32>(service, service_slot::kInitialise, table) != 0) {
    GuestVirtualCall<void>(service, framework_slot::kDestroy, 1u);
    return 1;
  }
  ServiceListCounts& counts = *Translate<ServiceListCounts>(table);
  if (counts.voices > kMostVoices) {
    counts.voices = kMostVoices;
  }
  if (counts.streams > kMostStreams) {
    counts.streams = kMostStreams;
  }
  return ObjectSystem::SetUp(service, counts.voices, counts.streams);
}

// The framework set-up (least form until the framework's start-up is
// built): the service becomes the registry; its arenas, the command queue,
// the object lists, the voices and the streams come with that start-up.
u32 ObjectSystem::SetUp(u32 service, u16 /*voices*/, u16 /*streams*/) {
  if (service == 0) {
    return 1;
  }
  ObjectRegistryInstance() = service;
  return 0;
}

void ObjectSystem::ResetLookupCaches() { tol::system::CallLog::Record("ObjectSystem::ResetLookupCaches"); }

// guest 0x824DA620
u32 ObjectSystem::CreateVoice(u32 name) {
  const u32 registry = ObjectRegistryInstance();
  const u32 memory = AllocateFrameworkMemory(sizeof(SoundVoice));
  if (memory == 0) {
    return 0;
  }
  const u32 voice = SoundVoice::Construct(memory, name, registry);
  if (voice != 0) {
    ServiceObject::AddPositioned(ObjectRegistryInstance(), voice);
  }
  return voice;
}
GUEST_FUNCTION(0x824DA620, ObjectSystem::CreateVoice);
