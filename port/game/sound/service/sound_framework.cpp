#include "port/game/sound/service/sound_framework.h"

#include <cstring>

namespace {

GuestGlobal<be<u32>> g_object_registry(0x8267D6F0);
GuestGlobal<be<u32>> g_sound_service("SoundService instance");

}  // namespace

be<u32>& ObjectRegistryInstance() { return g_object_registry.get(); }
be<u32>& SoundServiceInstance() { return g_sound_service.get(); }

u32 ObjectRegistry::FindById(u32 /*registry*/, u32 /*identifier*/) { return 0; }
void ObjectRegistry::BeginBatch(u32 /*registry*/) {}
void ObjectRegistry::EndBatch(u32 /*registry*/) {}

u32 ObjectSystem::LoadDefinitionFile(u32 /*path*/, u32 /*flags*/) { return ObjectRegistryInstance() == 0 ? 1u : 0u; }

bool SoundService::RequestsSettled(u32 /*service*/) { return true; }

u32 SoundService::OpenBankFromMemory(u32 bank, u32 buffer, u32 size) {
  constexpr u32 kSignatureSize = sizeof(kWaveBankSignature) - 1;
  if (bank == 0 || buffer == 0 || size < kSignatureSize ||
      std::memcmp(Translate<char>(buffer), kWaveBankSignature, kSignatureSize) != 0) {
    return 1;
  }
  BankObject& b = *Translate<BankObject>(bank);
  b.size = size;
  b.opened = 1;
  return 0;
}

u32 BankObject::Construct(u32 block, u32 registry) {
  if (block == 0) {
    return 0;
  }
  BankObject& b = *Translate<BankObject>(block);
  b.type = kBankObjectType;
  b.registry = registry;
  b.size = 0;
  b.opened = 0;
  return block;
}

void BankObject::Destruct(u32 bank) {
  BankObject& b = *Translate<BankObject>(bank);
  b.type = 0;
  b.opened = 0;
}

void HandleObject::SetAttenuation(u32 /*handle*/, u32 /*value*/) {}
void HandleObject::SetActive(u32 /*handle*/, u32 /*flag*/) {}

u32 ObjectRegistryFindCached(u32 /*identifier*/) { return 0; }

