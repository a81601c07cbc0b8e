#include "port/game/net/online/net_session.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/net/online/local_player_list.h"

namespace {

GuestGlobal<LocalPlayerList> g_local_players("SessionLocalPlayers");

}  // namespace

u32 NetSession::IsActive() { return 0; }

u32 NetSession::Construct(u32 memory) {
  tol::system::CallLog::Record("NetSession::Construct");
  if (memory != 0) {
    std::memset(Translate<u8>(memory), 0, kSize);
  }
  return memory;
}

void NetSession::Destroy(u32) { tol::system::CallLog::Record("NetSession::Destroy"); }
void NetSession::Update(u32) { tol::system::CallLog::Record("NetSession::Update"); }
void NetSession::RemoveHandlerFromPeers(u32) { tol::system::CallLog::Record("NetSession::RemoveHandlerFromPeers"); }

u32 NetSession::IsOptionFlag4Set(u32) { return 0; }
u32 NetSession::IsOptionFlag2Set(u32) { return 0; }
u32 NetSession::IsOptionFlag1Set(u32) { return 0; }
u32 NetSession::GetNegotiation(u32) { return 0; }
u32 NetSession::LocalPrecedesHost(u32) { return 0; }
u32 NetSession::GetLocalPlayers(u32) { return g_local_players.address(); }
void NetSession::BeginPeerChoice(u32, u32) { tol::system::CallLog::Record("NetSession::BeginPeerChoice"); }
void NetSession::ReceiveSlotRequest(u32, u32, u32) { tol::system::CallLog::Record("NetSession::ReceiveSlotRequest"); }
void NetSession::ReceiveSlotAnswer(u32, u32, u32) { tol::system::CallLog::Record("NetSession::ReceiveSlotAnswer"); }
void NetSession::RememberUserId(u32, u32) { tol::system::CallLog::Record("NetSession::RememberUserId"); }
