#include "port/game/sound/service/sound_framework.h"

namespace {

GuestGlobal<be<u32>> g_object_registry(0x8267D6F0);
GuestGlobal<be<u32>> g_sound_service("SoundService instance");

}  // namespace

be<u32>& ObjectRegistryInstance() { return g_object_registry.get(); }
be<u32>& SoundServiceInstance() { return g_sound_service.get(); }

u32 ObjectRegistry::FindById(u32 /*registry*/, u32 /*identifier*/) { return 0; }
u32 ObjectRegistry::FindTypedCached(u32 /*identifier*/) { return 0; }
void ObjectRegistry::BeginBatch(u32 /*registry*/) {}
void ObjectRegistry::EndBatch(u32 /*registry*/) {}

u32 ObjectSystem::LoadDefinitionFile(u32 /*path*/, u32 /*flags*/) { return ObjectRegistryInstance() == 0 ? 1u : 0u; }

void ActionSystem::Run(u32 /*ticks*/) {}

bool SoundService::RequestsSettled(u32 /*service*/) { return true; }

u32 HandleObject::IsPrimaryKind(u32 /*handle*/) { return 0; }
void HandleObject::SetAttenuation(u32 /*handle*/, u32 /*value*/) {}
void HandleObject::SetActive(u32 /*handle*/, u32 /*flag*/) {}

u32 ObjectRegistryFindCached(u32 /*identifier*/) { return 0; }

u16 GainToAttenuationU16(f32 /*gain*/) { return kSilentAttenuation; }
