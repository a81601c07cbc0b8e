#include "port/game/net/online/net_peer.h"

#include <algorithm>

namespace {

u32 IdOf(u32 peer) { return Load<u16>(peer + NetPeer::kIdentifier); }

}  // namespace

u32 NetSession::ActivePeerCount(u32 session) {
  return std::min<u32>(Load<u8>(session + kActivePeerCount), kMaxPeers);
}

u32 NetSession::ActivePeer(u32 session, u32 index) { return Load<u32>(session + kActivePeers + 4 * index); }

// guest 0x824950B8
u32 NetSession::GetPeerById(u32 session, u32 identifier) {
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    if (const u32 peer = ActivePeer(session, i); peer != 0 && IdOf(peer) == (identifier & 0xFFFF)) {
      return peer;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x824950B8, NetSession::GetPeerById);

// guest 0x82490EB8
void NetPeer::AddPendingId(u32 peer, u32 identifier) {
  const u32 count = std::min<u32>(Load<u8>(peer + kPendingCount), kMaxPendingIds);
  for (u32 i = 0; i < count; ++i) {
    if (Load<u16>(peer + kPendingIds + 2 * i) == (identifier & 0xFFFF)) {
      return;
    }
  }
  if (count >= kMaxPendingIds) {
    return;
  }
  Store<u16>(peer + kPendingIds + 2 * count, static_cast<u16>(identifier));
  Store<u8>(peer + kPendingCount, static_cast<u8>(count + 1));
}
GUEST_FUNCTION(0x82490EB8, NetPeer::AddPendingId);

// guest 0x82494AD0
s32 ComparePeersByIdDescending(u32 a, u32 b) {
  return static_cast<s32>(IdOf(Load<u32>(b))) - static_cast<s32>(IdOf(Load<u32>(a)));
}
GUEST_FUNCTION(0x82494AD0, ComparePeersByIdDescending);
