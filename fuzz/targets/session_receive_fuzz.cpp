// Datagrams from other machines, received by a hosting or a joined session:
// the first input byte picks the session (bit 7 set: the client) and the
// sender (the rest modulo 3: a new address, the host's or a connected peer,
// a joining one), the rest is the datagram, placed between no-access pages.
// The host then sends its replies and rebuilds its state packets; the
// client takes its step towards the host and its joining step. Every peer
// table and pending list stays within its thirteen entries, and the client
// keeps its local and host peers.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/session/session_paths.h"
#include "port/game/net/session/session_state_packets.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/net_packet.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

constexpr u32 kSenders = 3;

u32 g_session = 0;
u32 g_client = 0;
u32 g_senders[kSenders] = {};

u32 AddPeer(u32 session, u8 tag, u16 id, u32 state) {
  const u32 peer = NetSession::AllocatePeer(session);
  for (u32 i = 0; i < NetPeer::kAddressBytes; ++i) Store<u8>(peer + NetPeer::kAddress + i, static_cast<u8>(tag + i));
  Store<u8>(peer + NetPeer::kAddressFlags, NetPeer::kAddressValid);
  Store<u16>(peer + NetPeer::kIdentifier, id);
  Store<u32>(peer + NetPeer::kState, state);
  Store<u32>(peer + NetPeer::kPlayerCount, 1);
  NetSession::SortPeers(session);
  return peer;
}

void SetUp() {
  static orv::testing::ImageBuilder image;
  for (u32 i = 0; i < kMessageLengthClasses; ++i)
    Store<u8>(kMessageLengthWidths + i, orv::testing::wire::kPlaceholderWidths[i]);
  g_session = NetSession::Construct(image.Reserve(NetSession::kSize));
  Store<u32>(g_session + NetSession::kState, NetSession::kActiveState);
  const u32 local = AddPeer(g_session, 0x10, 0x100, NetPeerState::kAnnounced);
  Store<u32>(g_session + NetSession::kLocalPeer, local);
  Store<u32>(g_session + NetSession::kHostPeer, local);
  NetSessionRecord::At(g_session).flags |= NetSessionRecord::kFlagHost;
  AddPeer(g_session, 0x40, 0x104, NetPeerState::kAnnounced);
  AddPeer(g_session, 0x70, 0x108, NetPeerState::kUnlinked);

  // The client: linked to the host at 0x40, still joining, one machine of
  // the host's first list present.
  g_client = NetSession::Construct(image.Reserve(NetSession::kSize));
  NetSessionRecord& c = NetSessionRecord::At(g_client);
  c.state = NetSessionState::kActive;
  c.localPeer = AddPeer(g_client, 0x10, 0x100, 2);
  c.hostPeer = AddPeer(g_client, 0x40, 0x104, NetPeerState::kLinked);
  AddPeer(g_client, 0x70, 0x108, NetPeerState::kAnnounced);
  for (u32 i = 0; i < NetSession::ActivePeerCount(g_client); ++i) {
    NetPeer::RegisterHandlers(g_client, NetSession::ActivePeer(g_client, i));
  }
  c.idListB[0] = 0x108;
  c.idListB[1] = 0x104;
  c.idCountB = 2;
  c.idCursorA = NetSessionRecord::kNoCursor;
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
  const bool client = (data[0] & 0x80) != 0;
  const u32 session = client ? g_client : g_session;
  const u32 sender = g_senders[(data[0] & 0x7F) % kSenders];
  const orv::testing::GuardedInput input({data + 1, size - 1});
  NetSession::ProcessDatagram(session, input.address(), input.size(), sender);
  if (client) {
    NetSession::UpdateHostLink(session);
    if (const u32 local = NetSessionRecord::At(session).localPeer;
        local != 0 && Load<u32>(local + NetPeer::kState) == 2) {
      NetSession::StepJoining(session);
    }
  } else {
    NetSession::RebuildStatePackets(session);
  }
  NetSession::SendToPeers(session);
  const NetSessionRecord& s = NetSessionRecord::At(session);
  if (s.peerCount > NetSession::kMaxPeers) orv::fuzz::Fail("the active peer count passes thirteen");
  if (s.idCountA > NetSession::kMaxPeers || s.idCountB > NetSession::kMaxPeers) {
    orv::fuzz::Fail("an identifier list passes thirteen");
  }
  if (client && (s.localPeer == 0 || s.hostPeer == 0)) orv::fuzz::Fail("the client lost its local or host peer");
  for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
    const u32 peer = NetSession::ActivePeer(session, i);
    if (peer < session + NetSession::kPeerSlots ||
        peer >= session + NetSession::kPeerSlots + NetSession::kMaxPeers * NetSession::kPeerSlotSize) {
      orv::fuzz::Fail(fmt::format("active entry {} is no peer slot", i));
    }
    if (Load<u8>(peer + NetPeer::kPendingCount) > NetPeer::kMaxPendingIds) {
      orv::fuzz::Fail(fmt::format("peer {} lists more than thirteen pending identifiers", i));
    }
  }
  return 0;
}
