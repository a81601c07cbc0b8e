// Message 37 payloads other machines send to a game's peer message service,
// read on the host and on a client. The first input byte picks the machine
// (bit 7 set: the client), the sender (bit 2 set: a peer that does not
// host) and the service's state (bits 3-6, 1 to 12); the rest is the
// payload, placed between no-access pages. A description is taken only
// from the host and only whole; a ready message marks only the sender's
// players.

#include <cstring>

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/services/peer_message_service.h"
#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

using S = PeerMessageServiceRecord;
namespace pms = PeerMessageService;

struct Machine {
  u32 session, service, host, other;
};
Machine g_host{}, g_client{};

u32 AddPeer(u32 session, u16 id) {
  const u32 peer = NetSession::AllocatePeer(session);
  NetPeer::At(peer).peerId = id;
  NetPeer::At(peer).playerCount = 1;
  NetPeer::At(peer).linkState = NetPeerState::kLinked;
  NetSession::SortPeers(session);
  return peer;
}

Machine Build(orv::testing::ImageBuilder& image, bool hosting) {
  Machine m{};
  m.session = NetSession::Construct(image.Reserve(NetSession::kSize, 8));
  NetSessionRecord& s = NetSessionRecord::At(m.session);
  s.state = NetSessionState::kActive;
  const u32 local = AddPeer(m.session, hosting ? 0x100 : 0x104);
  const u32 remote = AddPeer(m.session, hosting ? 0x104 : 0x100);
  m.other = AddPeer(m.session, 0x108);
  s.localPeer = local;
  s.hostPeer = hosting ? local : remote;
  m.host = s.hostPeer;
  if (hosting) s.flags |= NetSessionRecord::kFlagHost;
  m.service = image.Reserve(sizeof(S), 8);
  pms::Construct(m.service);
  return m;
}

void SetUp() {
  static orv::testing::ImageBuilder image;
  g_host = Build(image, true);
  g_client = Build(image, false);
}

void Reset(const Machine& m, s32 state) {
  S& s = S::At(m.service);
  s.session = m.session;
  s.state = state;
  s.sessionParams.nonce = 0;
  s.players.groups[0].count = 3;
  const u16 handles[3] = {0x100, 0x104, 0x108};
  for (u32 i = 0; i < 3; ++i) {
    s.players.groups[0].records[i].playerId = handles[i];
    s.players.groups[0].records[i].flags = 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size == 0 || size > 0x1000) {
    return 0;
  }
  const Machine& m = (data[0] & 0x80) != 0 ? g_client : g_host;
  const u32 sender = (data[0] & 4) != 0 ? m.other : m.host;
  const s32 state = 1 + static_cast<s32>(((data[0] >> 3) & 15) % 12);
  Reset(m, state);
  const orv::testing::GuardedInput input({data + 1, size - 1});
  orv::testing::ImageBuilder scratch;
  const u32 reader = scratch.Reserve(sizeof(BitReader));
  BitReader::Init(reader, input.address(), input.size(), true);
  const u32 answer = pms::OnPeerMessage(reader, sender, m.service);
  const S& s = S::At(m.service);
  const bool from_host = sender == m.host && m.host != NetSessionRecord::At(m.session).localPeer;
  if (answer != 0 && !from_host) orv::fuzz::Fail("a description taken from a peer that does not host");
  if (answer == 0 && s.sessionParams.nonce != 0u) orv::fuzz::Fail("a nonce kept from a message not taken");
  if (s.state != state) orv::fuzz::Fail(fmt::format("state {} after a message in {}", s.state.value(), state));
  const u16 sender_id = NetPeer::At(sender).peerId;
  for (u32 i = 0; i < 3; ++i) {
    const GroupedRecord& r = s.players.groups[0].records[i];
    if ((r.flags & peer_record_flag::kReady) != 0 && r.playerId != sender_id) {
      orv::fuzz::Fail("a ready mark for a peer that sent nothing");
    }
  }
  return 0;
}
