#include "port/game/net/services/game_online_services.h"

#include "kit/system/call_log.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

// The game's word, read by the online statistics natives.
GuestGlobal<be<u32>> g_instance(0x8267CA60);

u32 Destruct(u32 services, u32 flags) { return GameOnlineServices::DeletingDestructor(services, flags); }

// The operations the natives reach: the online services behind them are
// not built, so each records its call; those that answer, answer 0 (no
// request runs), and those given a call record leave its result alone.
void WithRecordA(u32, u32) { tol::system::CallLog::Record("GameOnlineServices::WithRecordA"); }
void WithRecordB(u32, u32) { tol::system::CallLog::Record("GameOnlineServices::WithRecordB"); }
s32 ThreeArgumentsA(u32, u32, u32, u32) {
  tol::system::CallLog::Record("GameOnlineServices::ThreeArgumentsA");
  return 0;
}
s32 ThreeArgumentsB(u32, u32, u32, u32) {
  tol::system::CallLog::Record("GameOnlineServices::ThreeArgumentsB");
  return 0;
}

const GuestClassTable<5> kClassTable("GameOnlineServices class table",
                                     {GuestClassEntry{::GuestEntry<&Destruct>, "Destruct"},
                                      GuestClassEntry{::GuestEntry<&WithRecordA>, "WithRecordA"},
                                      GuestClassEntry{::GuestEntry<&WithRecordB>, "WithRecordB"},
                                      GuestClassEntry{::GuestEntry<&ThreeArgumentsA>, "ThreeArgumentsA"},
                                      GuestClassEntry{::GuestEntry<&ThreeArgumentsB>, "ThreeArgumentsB"}});

}  // namespace

u32 GameOnlineServices::DeletingDestructor(u32 services, u32 flags) {
  if (GameOnlineServicesInstance() == services) {
    GameOnlineServicesInstance() = 0;
  }
  if ((flags & 1) != 0) {
    AllocatorA().Free(services);
  }
  return services;
}

u32 GameOnlineServices::ClassTable() { return kClassTable.address(); }
be<u32>& GameOnlineServicesInstance() { return g_instance.get(); }
