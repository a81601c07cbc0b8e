// Two transport instances in one process over the host's own UDP on the
// loopback: one hosts, the other joins through real sockets; the same pair
// through a relay that drops a fifth of what it carries; and a relay that
// stands unseen between nodes. Nothing on the machine's network is changed;
// where low ports need a privilege the title's port is bound above them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <set>
#include <vector>

#include "kit/system/net_socket.h"
#include "port/game/net/session/session_fixture.h"
#include "port/game/net/session/session_join.h"
#include "port/game/net/session/session_paths.h"
#include "port/game/net/transport/traffic_meter.h"
#include "testing/lossy_relay.h"
#include "testing/wire_builder.h"

namespace {

namespace k = tol::kernel;
using session_test::Message;
using session_test::Received;

// Drives the sessions step by step: a test appends a message to a peer's outgoing packet, flushes
// it, collects the datagrams at the other tag's address with Take and, where the session should
// react, hands them to ProcessDatagram through Process. Nothing moves between two sessions unless
// the test makes both halves happen.
class SessionLinkTest : public session_test::SessionTest {
 protected:
  // Reads only the first count of a meter. The tests compare it with the summed datagram sizes
  // plus 46 for each datagram.
  static u32 Meter(u32 meter) { return TrafficMeter::At(meter).counts[0]; }
  // The 16-bit counter each message of the link tests carries.
  u32 WriteCounter(u32 value) {
    // The full 16 bits are written, so the receiving side must take exactly 16 from the payload to
    // get the value back.
    const u32 writer = Writer();
    BitWriter::WriteBits(writer, value, 16);
    return writer;
  }
  void Process(u32 session, const Received& d) {
    // The extra byte keeps the reservation above zero even for an empty datagram.
    const u32 data = image_.Reserve(static_cast<u32>(d.bytes.size()) + 1);
    for (u32 i = 0; i < d.bytes.size(); ++i) Store<u8>(data + i, d.bytes[i]);
    // The receiving session is selected before its datagram is processed, because several sessions
    // share this process.
    UseSession(session);
    NetSession::ProcessDatagram(session, data, static_cast<u32>(d.bytes.size()), d.sender);
  }
  static bool SameAddress(u32 record, const k::NetEndpoint& e) {
    // The record is a flag byte followed by the encoded address, so the comparison starts at
    // record + 1. Equal address bytes without the valid flag still do not count as a match.
    const k::TitleAddress a = k::EncodeTitleAddress(e);
    for (u32 i = 0; i < a.size(); ++i) {
      if (Load<u8>(record + 1 + i) != a[i]) return false;
    }
    return (Load<u8>(record) & peer_address::kValid) != 0;
  }
};

TEST_F(SessionLinkTest, TwoSessionsJoinOverTheHostsLoopback) {
  constexpr u8 kHost = 2, kJoiner = 3;
  ASSERT_TRUE(UseHostLoopback({kHost, kJoiner})) << "no free loopback addresses";
  const u32 host = NewSession(kHost, 0x100);
  const u32 joiner = NewSession(kJoiner, 0);
  const u32 to_host = AddPeer(joiner, kHost, 0x100, NetPeerState::kAnnounced, 1);
  // This is a fixed address, not an offset into a session. With 0x100 as the last identifier given
  // out, the joiner is expected to get 0x104, which both the host's peer record and the acceptance
  // payload are checked for.
  Store<u16>(NetSession::kLastPeerId, 0x100);
  u32 bytes_sent = 0, datagrams = 0;

  // The joiner's request goes out through its socket.
  const u32 request = Writer();
  NetPeer::WriteStatusByte(Load<u32>(joiner + NetSession::kLocalPeer), request);
  ASSERT_EQ(OutgoingPacket::AppendMessage(to_host + NetPeer::kOutgoing, SessionMessage::kJoinRequest, request), 1u);
  UseSession(joiner);
  NetPeer::FlushPacket(to_host);

  const std::vector<Received> at_host = Take(kHost);
  ASSERT_EQ(at_host.size(), 1u);
  EXPECT_TRUE(SameAddress(at_host[0].sender, Endpoint(kJoiner))) << "from the joiner's address";
  bytes_sent += static_cast<u32>(at_host[0].bytes.size());
  ++datagrams;
  Process(host, at_host[0]);
  ASSERT_EQ(NetSession::ActivePeerCount(host), 2u);
  const u32 peer = NetSession::FindPeerByAddress(host, at_host[0].sender);
  ASSERT_NE(peer, 0u);
  EXPECT_EQ(Load<u16>(peer + NetPeer::kIdentifier), 0x104u);

  // The host's acceptance comes back the same way.
  UseSession(host);
  NetSession::SendJoinReply(host, peer);
  NetSession::FlushPeers(host);
  const std::vector<Received> at_joiner = Take(kJoiner);
  ASSERT_EQ(at_joiner.size(), 1u);
  EXPECT_TRUE(SameAddress(at_joiner[0].sender, Endpoint(kHost)));
  bytes_sent += static_cast<u32>(at_joiner[0].bytes.size());
  ++datagrams;
  const orv::testing::wire::Parsed parsed = orv::testing::wire::Parse(at_joiner[0].bytes);
  ASSERT_TRUE(parsed.whole);
  ASSERT_EQ(parsed.messages.size(), 1u);
  EXPECT_EQ(parsed.messages[0].type, SessionMessage::kJoinAcceptance);
  orv::testing::wire::Cursor cursor(parsed.messages[0].payload);
  EXPECT_EQ(cursor.Take(16), 0x104u) << "the joiner's new identifier";

  // Both sessions run in one process and share the two meters, so each meter covers the request
  // and the acceptance together. Datagrams of 20 and 30 bytes would make 50 + 2 * 46 = 142 on
  // either meter.
  EXPECT_EQ(Meter(TrafficMeter::SendMeter()), bytes_sent + 46 * datagrams);
  EXPECT_EQ(Meter(TrafficMeter::ReceiveMeter()), bytes_sent + 46 * datagrams);

  // A join request under another session's key never reaches the host.
  const std::vector<u8> join =
      orv::testing::wire::Datagram({{SessionMessage::kJoinRequest, orv::testing::wire::Bits().Put(1, 8)}});
  const k::SessionKeyId other_id = {'O', 'T', 'H', 'E', 'R', 'K', 'E', 'Y'};
  // Port 0 lets the system choose a free port.
  const int stranger = orv::testing::BindHostSocket({network_base_ | 9, 0});
  ASSERT_GE(stranger, 0);
  // The same join request goes out in three forms: sealed under another id, sealed under the
  // session's id with a different key argument, and not sealed at all. The unkeyed count of 3
  // below stands for one of each.
  orv::testing::SendHostDatagram(stranger, Endpoint(kHost), k::SealDatagram(other_id, session_test::kKey, join));
  orv::testing::SendHostDatagram(stranger, Endpoint(kHost),
                                 k::SealDatagram(session_test::kKeyId, k::SessionKey{}, join));
  orv::testing::SendHostDatagram(stranger, Endpoint(kHost), join);
  orv::testing::CloseHostSocket(stranger);
  EXPECT_TRUE(Take(kHost).empty());
  EXPECT_EQ(k::GetNetSocketCounters().unkeyed, 3u);
  EXPECT_EQ(NetSession::ActivePeerCount(host), 2u) << "no peer for the stranger";
  // The total is the one from before the stranger sent anything, so refused datagrams add neither
  // their bytes nor their 46 to the receive meter.
  EXPECT_EQ(Meter(TrafficMeter::ReceiveMeter()), bytes_sent + 46 * datagrams);
}

TEST_F(SessionLinkTest, ARelayThatDropsAFifthPassesTheRestInOrder) {
  constexpr u8 kA = 4, kB = 5, kRelay = 6;
  ASSERT_TRUE(UseHostLoopback({kA, kB})) << "no free loopback addresses";
  const u32 a = NewSession(kA, 0x100);
  const u32 b = NewSession(kB, 0x104);
  constexpr u32 kSeed = 0x2020;
  orv::testing::LossyRelay relay(network_base_ | kRelay, Endpoint(kA), Endpoint(kB), 0.2, kSeed);
  // Each reaches the other at the relay's socket that stands for it.
  const u32 a_to_b = AddPeer(a, kB, 0x104, NetPeerState::kAnnounced, 1);
  const u32 b_to_a = AddPeer(b, kA, 0x100, NetPeerState::kAnnounced, 1);
  // Only the address bytes of the two peer records are replaced; their identifiers stay 0x104 and
  // 0x100. ForA is the relay's socket that A both sends to and hears from, so the same endpoint is
  // the expected sender when A's datagrams are taken below.
  for (const auto& [peer, endpoint] : {std::pair{a_to_b, relay.ForA()}, std::pair{b_to_a, relay.ForB()}}) {
    const k::TitleAddress address = k::EncodeTitleAddress(endpoint);
    for (u32 i = 0; i < address.size(); ++i) Store<u8>(peer + NetPeer::kAddress + i, address[i]);
  }

  constexpr u32 kRounds = 200;
  constexpr u32 kType = 30;
  std::map<u8, std::vector<u32>> counters;
  u32 sent_bytes = 0, received_bytes = 0, received = 0;
  for (u32 round = 0; round < kRounds; ++round) {
    for (const auto& [session, peer] : {std::pair{a, a_to_b}, std::pair{b, b_to_a}}) {
      ASSERT_EQ(OutgoingPacket::AppendMessage(peer + NetPeer::kOutgoing, kType, WriteCounter(round)), 1u);
      // The size is read before the flush, while the message is still in the packet. Each datagram
      // must later parse to exactly one message, so nothing may carry over from one round to the
      // next.
      sent_bytes += OutgoingPacket::ByteSize(peer + NetPeer::kOutgoing);
      UseSession(session);
      NetPeer::FlushPacket(peer);
    }
    relay.Pump();
    for (const auto& [tag, from] : {std::pair{kA, relay.ForA()}, std::pair{kB, relay.ForB()}}) {
      for (const Received& d : Take(tag)) {
        ASSERT_TRUE(SameAddress(d.sender, from)) << "from the relay's socket for the other";
        const orv::testing::wire::Parsed parsed = orv::testing::wire::Parse(d.bytes);
        ASSERT_TRUE(parsed.whole);
        ASSERT_EQ(parsed.messages.size(), 1u);
        ASSERT_EQ(parsed.messages[0].type, kType);
        orv::testing::wire::Cursor cursor(parsed.messages[0].payload);
        counters[tag].push_back(static_cast<u32>(cursor.Take(16)));
        received_bytes += static_cast<u32>(d.bytes.size());
        ++received;
      }
    }
  }
  SCOPED_TRACE(fmt::format("relay seed {:#x}", kSeed));
  EXPECT_EQ(relay.passed() + relay.dropped(), 2 * kRounds);
  EXPECT_EQ(received, relay.passed());
  // Of 400 datagrams a fifth is 80; the bounds accept 41 to 119.
  EXPECT_GT(relay.dropped(), 2 * kRounds / 10);
  EXPECT_LT(relay.dropped(), 2 * kRounds * 3 / 10);
  for (const auto& [tag, values] : counters) {
    // A strict comparison rejects a repeated counter as well as a swapped one, while gaps left by
    // dropped datagrams pass: 3, 5, 6 is accepted, 3, 5, 5 is not.
    for (size_t i = 1; i < values.size(); ++i) EXPECT_LT(values[i - 1], values[i]) << "in order, each once";
  }
  // The send meter includes what the relay dropped, since the sender cannot tell; the receive
  // meter covers only what came through.
  EXPECT_EQ(Meter(TrafficMeter::SendMeter()), sent_bytes + 46 * 2 * kRounds);
  EXPECT_EQ(Meter(TrafficMeter::ReceiveMeter()), received_bytes + 46 * received);
}

TEST_F(SessionLinkTest, ARelayBetweenNodesDropsDuplicatesAndReordersWhileEachSeesTheOthersOwnAddress) {
  // A node's real socket sits at its tag with the 0x100 bit added, so A binds at 0x107 within the
  // network while the relay holds 7, the address B sees.
  constexpr u32 kA = 7, kB = 8, kBehind = 0x100, kStranger = 9;
  ASSERT_TRUE(UseHostLoopback({kA, kB, kBehind | kA, kBehind | kB, kStranger})) << "no free loopback addresses";
  const k::NetEndpoint a{network_base_ | kA, host_port_}, b{network_base_ | kB, host_port_};
  const k::NetEndpoint a_behind{network_base_ | kBehind | kA, host_port_},
      b_behind{network_base_ | kBehind | kB, host_port_};
  const int from_a = orv::testing::BindHostSocket(a_behind);
  const int at_b = orv::testing::BindHostSocket(b_behind);
  const int stranger = orv::testing::BindHostSocket({network_base_ | kStranger, 0});
  ASSERT_TRUE(from_a >= 0 && at_b >= 0 && stranger >= 0);
  {
    // One longer than the relay's buffer is recorded at its own length.
    orv::testing::TransparentRelay plain({{a, a_behind}, {b, b_behind}}, {});
    orv::testing::SendHostDatagram(from_a, b, std::vector<u8>(3000, 0));
    plain.Pump();
    EXPECT_EQ(plain.largest(), 3000u);
    EXPECT_EQ(plain.passed(), 1u);
    std::array<u8, 4096> buffer;
    // Empties B's socket so the 3000-byte datagram is not counted in the run below. The loop ends
    // only when recv returns a negative value, so the socket must not block when it is empty.
    // Closing the block then destroys the first relay before the second is built on the same
    // addresses.
    while (::recv(at_b, buffer.data(), buffer.size(), 0) >= 0) {
    }
  }
  constexpr u32 kSeed = 0x1741;
  orv::testing::TransparentRelay relay({{a, a_behind}, {b, b_behind}},
                                       {.drop = 0.1, .duplicate = 0.05, .window = 4, .seed = kSeed});
  SCOPED_TRACE(fmt::format("relay seed {:#x}", kSeed));

  constexpr u32 kSent = 300;
  std::vector<u32> received;
  u32 out_of_order = 0;
  const auto take = [&] {
    std::array<u8, 4096> buffer;
    sockaddr_in source{};
    socklen_t length = sizeof(source);
    ssize_t n;
    while ((n = ::recvfrom(at_b, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&source), &length)) >=
           0) {
      EXPECT_EQ((k::NetEndpoint{ntohl(source.sin_addr.s_addr), ntohs(source.sin_port)}), a) << "from A's own address";
      EXPECT_EQ(n, 4);
      // The counter travels high byte first: 299 is sent as 1 and 43, and 1 << 8 | 43 gives 299
      // again.
      const u32 value = u32{buffer[0]} << 8 | buffer[1];
      // Compares with the datagram just before only. The run 7, 5, 6 counts once, and an equal
      // value, a duplicate arriving directly after its original, does not count.
      out_of_order += !received.empty() && value < received.back() ? 1 : 0;
      received.push_back(value);
      // recvfrom overwrites the length with the size it stored, so it is set again before the next
      // call.
      length = sizeof(source);
    }
  };
  for (u32 i = 0; i < kSent; ++i) {
    const std::array<u8, 4> bytes = {static_cast<u8>(i >> 8), static_cast<u8>(i), 0, 0};
    orv::testing::SendHostDatagram(from_a, b, bytes);
    orv::testing::SendHostDatagram(stranger, b, bytes);  // not a node: never relayed
    relay.Pump();
    take();
  }
  // There are as many extra pumps as the window is long. A datagram still held in the relay would
  // be in neither the copies nor the drops, and the final sum would fall short of kSent.
  for (u32 i = 0; i < 4; ++i) relay.Pump();  // the last ones held
  take();

  EXPECT_EQ(relay.largest(), 4u);
  // A duplicated datagram counts twice in passed(). With 30 dropped and 14 duplicated, 270
  // distinct values arrive in 284 datagrams.
  EXPECT_EQ(received.size(), relay.passed());
  // The expected number of drops is 30; the bounds accept 16 to 59.
  EXPECT_GT(relay.dropped(), kSent / 20);
  EXPECT_LT(relay.dropped(), kSent / 5);
  EXPECT_GT(relay.duplicated(), 0u);
  EXPECT_GT(relay.reordered(), 0u);
  EXPECT_GT(out_of_order, 0u);
  std::map<u32, u32> copies;
  for (const u32 value : received) ++copies[value];
  u32 twice = 0;
  for (const auto& [value, n] : copies) {
    EXPECT_LT(value, kSent);
    EXPECT_LE(n, 2u) << value;
    twice += n == 2 ? 1 : 0;
  }
  EXPECT_EQ(twice, relay.duplicated());
  EXPECT_EQ(copies.size() + relay.dropped(), kSent) << "each sent one passed or dropped";
  for (const int s : {from_a, at_b, stranger}) orv::testing::CloseHostSocket(s);
}

}  // namespace
