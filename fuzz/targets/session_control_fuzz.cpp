// Payloads other machines send to a session's state machine and its
// statistics exchange, read on the host and on a client. The first input
// byte picks the machine (bit 7 set: the client), the reader (bits 0-1: a
// control message, a status report, a key-36 statistics message), the
// sender (bit 2 set: a peer that is not the host) and the phase (bits 3-5,
// 1 to 6); the rest is the payload, placed between no-access pages. The
// machine then steps once. The member lists stay within twelve entries,
// the pending list too, and a statistics message stores only into the
// sender's two player records.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/session_state_machine.h"
#include "port/game/net/online/session_stats_exchange.h"
#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

namespace ssm = SessionStateMachine;
using M = SessionStateMachineRecord;

struct Machine {
  u32 session, machine, host, other;
};
Machine g_host{}, g_client{};

u32 AddPeer(u32 session, u16 id, u32 state) {
  const u32 peer = NetSession::AllocatePeer(session);
  Store<u16>(peer + NetPeer::kIdentifier, id);
  Store<u32>(peer + NetPeer::kState, state);
  Store<u32>(peer + NetPeer::kPlayerCount, 2);
  NetSession::SortPeers(session);
  return peer;
}

Machine Build(orv::testing::ImageBuilder& image, bool hosting) {
  Machine m{};
  m.session = NetSession::Construct(image.Reserve(NetSession::kSize));
  NetSessionRecord& s = NetSessionRecord::At(m.session);
  s.state = NetSessionState::kActive;
  s.hostMark = 1;
  const u32 local = AddPeer(m.session, hosting ? 0x100 : 0x104, NetPeerState::kLinked);
  const u32 remote = AddPeer(m.session, hosting ? 0x104 : 0x100, NetPeerState::kLinked);
  m.other = AddPeer(m.session, 0x108, NetPeerState::kLinked);
  s.localPeer = local;
  s.hostPeer = hosting ? local : remote;
  m.host = s.hostPeer;
  if (hosting) s.flags |= NetSessionRecord::kFlagHost;
  m.machine = image.Reserve(ssm::kSize);
  ssm::Construct(m.machine);
  ssm::Attach(m.machine, m.session);
  return m;
}

void SetUp() {
  static orv::testing::ImageBuilder image;
  for (u32 i = 0; i < kMessageLengthClasses; ++i)
    Store<u8>(kMessageLengthWidths + i, orv::testing::wire::kPlaceholderWidths[i]);
  g_host = Build(image, true);
  g_client = Build(image, false);
}

void Reset(const Machine& m, u32 phase) {
  M& r = M::At(m.machine);
  r.state = static_cast<SessionPhase>(phase);  // any word, a phase or not
  r.flags = M::kFlagListEstablished | M::kFlagStart;
  r.memberCount = 3;
  r.members[0].handle = 0x100;
  r.members[1].handle = 0x104;
  r.members[2].handle = 0x108;
  for (u32 i = 0; i < 3; ++i) r.members[i].reportedState = ssm::kReportedReady;
  r.turnsLeft = 5;
  r.turnsPerCycle = 5;
  r.pendingCount = 0;
  for (u32 i = 0; i < NetSession::ActivePeerCount(m.session); ++i) {
    NetPeer& p = NetPeer::At(NetSession::ActivePeer(m.session, i));
    for (PeerPlayer& player : p.players) player.present = 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size == 0 || size > 0x1000) {
    return 0;
  }
  const Machine& m = (data[0] & 0x80) != 0 ? g_client : g_host;
  const u32 reader_kind = data[0] & 3;
  const u32 sender = (data[0] & 4) != 0 ? m.other : m.host;
  Reset(m, 1 + ((data[0] >> 3) & 7) % 6);
  const orv::testing::GuardedInput input({data + 1, size - 1});
  orv::testing::ImageBuilder scratch;
  const u32 reader = scratch.Reserve(sizeof(BitReader));
  BitReader::Init(reader, input.address(), input.size(), true);
  switch (reader_kind) {
    case 0:
      ssm::ReceiveControlMessage(reader, sender, m.machine);
      break;
    case 1:
      ssm::ReceiveStatus(m.machine, reader, sender);
      break;
    default:
      SessionStatsExchange::ReceivePlayerStats(reader, sender);
      break;
  }
  ssm::Step(m.machine);
  const M& r = M::At(m.machine);
  if (r.memberCount > M::kMaxMembers) orv::fuzz::Fail(fmt::format("{} members", r.memberCount));
  if (r.pendingCount > M::kMaxMembers) orv::fuzz::Fail(fmt::format("{} pending members", r.pendingCount));
  if (sender == m.other && reader_kind == 0 && r.pendingCount != 0) orv::fuzz::Fail("a list taken from a non-host");
  for (u32 i = 0; i < NetSession::ActivePeerCount(m.session); ++i) {
    const u32 peer = NetSession::ActivePeer(m.session, i);
    if (peer != sender && reader_kind >= 2 && NetPeer::At(peer).players[0].present != 0) {
      orv::fuzz::Fail("statistics stored for a peer that sent none");
    }
  }
  return 0;
}
