// Datagrams from other machines, received by a hosting session: the first
// input byte picks the sender (a new address, a connected peer or a joining
// one), the rest is the datagram, placed between no-access pages. The
// session then sends its replies and rebuilds its state packets. Its peer
// table and every pending list stay within their thirteen entries.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/net_packet.h"
#include "port/game/script/session/session_paths.h"
#include "port/game/script/session/session_state_packets.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

constexpr u32 kSenders = 3;

u32 g_session = 0;
u32 g_senders[kSenders] = {};

u32 AddPeer(u8 tag, u16 id, u32 state) {
  const u32 peer = NetSession::AllocatePeer(g_session);
  for (u32 i = 0; i < NetPeer::kAddressBytes; ++i) Store<u8>(peer + NetPeer::kAddress + i, static_cast<u8>(tag + i));
  Store<u8>(peer + NetPeer::kAddressFlags, NetPeer::kAddressValid);
  Store<u16>(peer + NetPeer::kIdentifier, id);
  Store<u32>(peer + NetPeer::kState, state);
  Store<u32>(peer + NetPeer::kPlayerCount, 1);
  NetSession::SortPeers(g_session);
  return peer;
}

void SetUp() {
  static orv::testing::ImageBuilder image;
  for (u32 i = 0; i < kMessageLengthClasses; ++i) Store<u8>(kMessageLengthWidths + i, orv::testing::wire::kPlaceholderWidths[i]);
  g_session = NetSession::Construct(image.Reserve(NetSession::kSize));
  Store<u32>(g_session + NetSession::kState, NetSession::kActiveState);
  const u32 local = AddPeer(0x10, 0x100, NetPeerState::kAnnounced);
  Store<u32>(g_session + NetSession::kLocalPeer, local);
  Store<u32>(g_session + NetSession::kHostPeer, local);
  AddPeer(0x40, 0x104, NetPeerState::kAnnounced);
  AddPeer(0x70, 0x108, NetPeerState::kUnlinked);
  const u8 tags[kSenders] = {0xA0, 0x40, 0x70};
  for (u32 s = 0; s < kSenders; ++s) {
    g_senders[s] = image.Reserve(1 + NetPeer::kAddressBytes);
    for (u32 i = 0; i < NetPeer::kAddressBytes; ++i) Store<u8>(g_senders[s] + 1 + i, static_cast<u8>(tags[s] + i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size == 0 || size > 0x10000) {
    return 0;
  }
  const u32 sender = g_senders[data[0] % kSenders];
  const orv::testing::GuardedInput input({data + 1, size - 1});
  NetSession::ProcessDatagram(g_session, input.address(), input.size(), sender);
  NetSession::SendToPeers(g_session);
  NetSession::RebuildStatePackets(g_session);
  if (Load<u8>(g_session + NetSession::kActivePeerCount) > NetSession::kMaxPeers) {
    orv::fuzz::Fail("the active peer count passes thirteen");
  }
  for (u32 i = 0; i < NetSession::ActivePeerCount(g_session); ++i) {
    const u32 peer = NetSession::ActivePeer(g_session, i);
    if (peer < g_session + NetSession::kPeerSlots ||
        peer >= g_session + NetSession::kPeerSlots + NetSession::kMaxPeers * NetSession::kPeerSlotSize) {
      orv::fuzz::Fail(fmt::format("active entry {} is no peer slot", i));
    }
    if (Load<u8>(peer + NetPeer::kPendingCount) > NetPeer::kMaxPendingIds) {
      orv::fuzz::Fail(fmt::format("peer {} lists more than thirteen pending identifiers", i));
    }
  }
  return 0;
}
