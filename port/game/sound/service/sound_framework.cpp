#include "port/game/sound/service/sound_framework.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "kit/core/guest_atomic.h"
#include "kit/system/call_log.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/generated/default/port_addresses.h"

namespace {

GuestGlobal<be<u32>> g_object_registry(ObjectRegistry::kInstanceWord);
GuestGlobal<SoundServiceRunState> g_run_state("SoundService run state");

}  // namespace

be<u32>& ObjectRegistryInstance() { return g_object_registry.get(); }
be<u32>& SoundServiceInstance() { return g_object_registry.get(); }
SoundServiceRunState& ServiceRunState() { return g_run_state.get(); }
u32 ServiceRunStateAddress() { return g_run_state.address(); }

void ObjectRegistry::BeginBatch(u32 /*registry*/) {}
void ObjectRegistry::EndBatch(u32 /*registry*/) {}

// The streaming threads' request counts; the bank is a least form beside
// them. A definition load the resource layer posted is a request of the
// service too: it is settled once the command queue has run it.
bool SoundService::RequestsSettled(u32 service) {
  // The streaming threads count their requests as they go.
  const u32 counts = ServiceRunStateAddress();
  return service == 0 || (tol::memory::AtomicLoadU32(counts + offsetof(SoundServiceRunState, requestsIssued)) ==
                              tol::memory::AtomicLoadU32(counts + offsetof(SoundServiceRunState, requestsCompleted)) &&
                          CommandQueue::IsEmpty() != 0);
}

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

// The frame's memory report is the arenas' scaled report.
void SoundMemory::Report() { MemoryArena::ReportAllScaled(); }

// No text ties these to an operation of the service: the state answers 0,
// the others record their calls.
u32 ObjectRegistry::GetState(u32) { return 0; }
void ObjectRegistry::Clear(u32) { tol::system::CallLog::Record("ObjectRegistry::Clear"); }
void ObjectRegistry::ShutdownStage(u32) { tol::system::CallLog::Record("ObjectRegistry::ShutdownStage"); }
void ObjectSystem::DumpObjects() {}
u32 ObjectSystem::ActivateThirdList() {
  const u32 sequencer = ThirdList();
  if (sequencer == 0) {
    return 0;
  }
  const u8 state = Load<u8>(sequencer + kSequencerRunStateOffset);
  if (state != 0 && state != 2) {
    return state;
  }
  // A sequencer whose list could not be made runs without one.
  if (const u32 list = Load<u32>(sequencer + kSequencerListOffset); list != 0) {
    const u8 list_state = Load<u8>(list + kSequencerRunStateOffset);
    if (list_state == 0 || list_state == 2) {
      Store<u8>(list + kSequencerRunStateOffset, 1);
    }
  }
  Store<u8>(sequencer + kSequencerRunStateOffset, 1);
  return 1;
}
GUEST_FUNCTION(0x823DAA50, ObjectSystem::ActivateThirdList);
