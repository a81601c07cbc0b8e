#include "port/game/net/services/game_online_services.h"

#include "kit/system/call_log.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {

// The game's word, read by the online statistics natives.
GuestGlobal<be<u32>> g_instance(0x8267CA60);

u32 Destruct(u32 services, u32 flags) { return GameOnlineServices::DeletingDestructor(services, flags); }
void Poll(u32 services, u32 flags) { GameOnlineServices::Poll(services, flags); }

const GuestClassTable<2> kClassTable("GameOnlineServices class table",
                                     {GuestClassEntry{::GuestEntry<&Destruct>, "Destruct"},
                                      GuestClassEntry{::GuestEntry<&Poll>, "Poll"}});

}  // namespace

void GameOnlineServices::Poll(u32, u32) { tol::system::CallLog::Record("GameOnlineServices::Poll"); }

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
