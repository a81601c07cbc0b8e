// A hosting session's network step with twelve linked peers, each having
// sent one full datagram of keep-alives (the socket drained, every message
// dispatched, the peers ticked, the state packets published and flushed),
// against the test wire reader parsing the same twelve datagrams in host
// memory.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "kit/host/cvar.h"
#include "kit/system/net_socket.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/session/session_paths.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/datagram_socket.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

namespace k = tol::kernel;
namespace wire = orv::testing::wire;

// Times one network step of a host session with a datagram waiting from each of twelve peers, and
// the wire reader on the same bytes. HostSetup writes the session and its peers straight into
// their records as active and linked, so no joining takes place, and opens a socket for the host
// and for each peer on an in-memory network. Every iteration sends with the clock stopped and then
// steps with it running.
constexpr u32 kPeers = 12;
constexpr u32 kNetwork = 0x0A000000;
constexpr k::SessionKeyId kKeyId = {'B', 'E', 'N', 'C', 'H', 'N', 'E', 'T'};
constexpr k::SessionKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// As many empty keep-alives as one datagram holds.
std::vector<u8> FullDatagram() {
  std::vector<wire::Message> messages;
  while (wire::Datagram(messages).size() + 1 <= DatagramSocket::kMaxDatagram) messages.push_back({19, {}});
  // The loop ends only after a message has brought the datagram to kMaxDatagram or beyond, so that
  // last one is removed, which leaves the size at least one byte under the limit.
  messages.pop_back();
  return wire::Datagram(messages);
}

struct HostSetup {
  orv::testing::GuestEnvironment environment;
  orv::testing::ImageBuilder image;
  u32 session = 0;
  u32 key_record = 0;
  u32 data = 0;
  std::vector<u32> sockets;  // each peer's own socket
  std::vector<u32> to_host;  // the host's address record
  std::vector<u8> datagram = FullDatagram();

  HostSetup() {
    image.BytesAt(kMessageLengthWidths, wire::kPlaceholderWidths.data(), 4);
    k::UseMemoryNetwork();
    // The key is registered under the same id that goes into key_record, and Open points every
    // socket at that record, so the host and the peers share one key.
    k::RegisterSessionKey(kKeyId, kKey);
    key_record = image.Reserve(session_key_record::kSize);
    for (u32 i = 0; i < kKeyId.size(); ++i) Store<u8>(key_record + i, kKeyId[i]);
    session = NetSession::Construct(image.Reserve(NetSession::kSize));
    NetSessionRecord& s = NetSessionRecord::At(session);
    s.state = NetSessionState::kActive;
    s.flags |= NetSessionRecord::kFlagHost;
    GetOnlineState().netSession = session;
    Open(1, session + NetSession::kSocket);
    // The host is a peer of its own session, which is why the final count is kPeers + 1.
    s.localPeer = AddPeer(1, 0x400);
    s.hostPeer = s.localPeer;
    for (u32 i = 0; i < kPeers; ++i) {
      // The host has tag 1 and the peers 2 to 13. Their ids run from 0x300 down to 0x2D4, all
      // distinct and below the host's 0x400.
      AddPeer(static_cast<u8>(2 + i), static_cast<u16>(0x300 - 4 * i));
      // AddPeer made the host's record of the peer; this is the peer's own end. Both take the same
      // tag, so the sender's address agrees with the record.
      sockets.push_back(Open(static_cast<u8>(2 + i), image.Reserve(sizeof(DatagramSocket))));
    }
    host_record = image.Reserve(peer_address::kSize);
    Store<u8>(host_record, peer_address::kValid);
    SetAddress(host_record + 1, 1);
    data = image.Reserve(DatagramSocket::kMaxDatagram);
    for (u32 i = 0; i < datagram.size(); ++i) Store<u8>(data + i, datagram[i]);
  }

  void SetAddress(u32 at, u8 tag) const {
    const k::TitleAddress address = k::EncodeTitleAddress({kNetwork | tag, DatagramSocket::kPort});
    for (u32 i = 0; i < address.size(); ++i) Store<u8>(at + i, address[i]);
  }
  u32 Open(u8 tag, u32 socket) const {
    DatagramSocket& s = DatagramSocket::At(socket);
    s.port = DatagramSocket::kPort;
    s.keyRecord = key_record;
    s.handle = DatagramSocket::kClosed;
    // The bind address is a shared flag, not a field of the socket, so it is set just before each
    // one is opened.
    tol::cvar::SetFlag("net_bind_address", fmt::format("10.0.0.{}", tag));
    DatagramSocket::Open(socket);
    return socket;
  }
  u32 AddPeer(u8 tag, u16 id) const {
    const u32 peer = NetSession::AllocatePeer(session);
    NetPeer& p = NetPeer::At(peer);
    SetAddress(peer + NetPeer::kAddress, tag);
    p.addressFlags = NetPeer::kAddressValid;
    p.peerId = id;
    p.linkState = NetPeerState::kLinked;
    p.playerCount = 1;
    p.latencyMs = 20;
    NetSession::SortPeers(session);
    return peer;
  }
  void SendAll() const {
    for (u32 socket : sockets) DatagramSocket::SendTo(socket, data, static_cast<u32>(datagram.size()), host_record);
  }
  // Opening the sockets left the flag at the last peer's address.
  ~HostSetup() { tol::cvar::SetFlag("net_bind_address", "127.0.0.1"); }

  u32 host_record = 0;
};

void SessionNetworkStep(benchmark::State& state) {
  // The setup is local, not static, so each call of this function starts with a new session.
  HostSetup setup;
  for (auto _ : state) {
    state.PauseTiming();
    setup.SendAll();
    state.ResumeTiming();
    NetSession::NetworkStep(setup.session);
  }
  // With a peer gone the steps would have less to do, and the time would no longer stand for
  // twelve peers.
  if (NetSession::ActivePeerCount(setup.session) != kPeers + 1) state.SkipWithError("a peer was dropped");
  state.SetItemsProcessed(state.iterations() * kPeers);
}
BENCHMARK(SessionNetworkStep);

void SessionNetworkStepWireReference(benchmark::State& state) {
  const std::vector<u8> datagram = FullDatagram();
  for (auto _ : state) {
    // The step's pause, so that the ratio compares the work alone.
    state.PauseTiming();
    state.ResumeTiming();
    for (u32 i = 0; i < kPeers; ++i) {
      wire::Parsed parsed = wire::Parse(datagram);
      benchmark::DoNotOptimize(parsed.messages.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kPeers);
}
BENCHMARK(SessionNetworkStepWireReference);

const BenchRatio kRatio("SessionNetworkStep", "SessionNetworkStepWireReference");

}  // namespace
