/*
 * Runs DatagramSocket against an in-memory network, with the sockets, key records, buffers and
 * peer records all reserved in guest memory. A typical test opens sockets on chosen host
 * addresses, sends from one, receives on the other, then compares the return values with the
 * traffic meters and the network's counters. The address a socket binds comes from a flag shared
 * by the whole process, so it has to be set before the open that uses it, and teardown puts it
 * back to loopback.
 */
#include "port/game/net/transport/datagram_socket.h"

#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/host/cvar.h"
#include "kit/system/net_socket.h"
#include "port/game/net/transport/traffic_meter.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;

constexpr k::SessionKeyId kKeyId = {'S', 'E', 'S', 'S', 'I', 'O', 'N', '1'};
constexpr k::SessionKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Registered with the same key bytes as kKeyId, so a datagram under it differs from the session's
// own by identifier alone.
constexpr k::SessionKeyId kOtherKeyId = {'S', 'E', 'S', 'S', 'I', 'O', 'N', '2'};

constexpr u32 kHostA = 0x0A000001;  // 10.0.0.1
constexpr u32 kHostB = 0x0A000002;

// Two sockets of the session's kind on an in-memory network, each bound
// on its own address, under one registered session key.
class DatagramSocketTest : public orv::testing::GuestTest {
 protected:
  // Both sockets share one key record and start closed. Tests open them through OpenOn, because
  // the host address is settled at open time.
  void SetUp() override {
    GuestTest::SetUp();
    network_ = &k::UseMemoryNetwork();
    k::RegisterSessionKey(kKeyId, kKey);
    key_record_ = KeyRecord(kKeyId, 0);
    a_ = NewSocket(key_record_);
    b_ = NewSocket(key_record_);
  }
  void TearDown() override {
    tol::cvar::SetFlag("net_bind_address", "127.0.0.1");
    GuestTest::TearDown();
  }
  u32 KeyRecord(const k::SessionKeyId& id, u8 flags) {
    const u32 record = image_.Reserve(session_key_record::kSize);
    for (u32 i = 0; i < id.size(); ++i) Store<u8>(record + i, id[i]);
    Store<u8>(record + session_key_record::kFlags, flags);
    return record;
  }
  // The handle is set to kClosed explicitly: any other value, zero included, reads as an open
  // handle, and Open acts only on a closed socket.
  u32 NewSocket(u32 key_record) {
    const u32 socket = image_.Reserve(sizeof(DatagramSocket));
    DatagramSocket& s = DatagramSocket::At(socket);
    s.port = DatagramSocket::kPort;
    s.keyRecord = key_record;
    s.handle = DatagramSocket::kClosed;
    return socket;
  }
  // Opens the socket bound on the host address.
  void OpenOn(u32 socket, u32 host) {
    tol::cvar::SetFlag("net_bind_address",
                       fmt::format("{}.{}.{}.{}", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF));
    DatagramSocket::Open(socket);
  }
  // A peer address record naming the host's port 1000.
  u32 Record(u32 host) {
    const u32 record = image_.Reserve(peer_address::kSize);
    Store<u8>(record, peer_address::kValid);
    const k::TitleAddress address = k::EncodeTitleAddress({host, DatagramSocket::kPort});
    for (u32 i = 0; i < address.size(); ++i) Store<u8>(record + 1 + i, address[i]);
    return record;
  }
  // Byte i holds first + i, wrapping past 255. The extra byte keeps the reservation non-empty when
  // n is 0.
  u32 Bytes(u32 n, u8 first) {
    const u32 data = image_.Reserve(n + 1);
    for (u32 i = 0; i < n; ++i) Store<u8>(data + i, static_cast<u8>(first + i));
    return data;
  }
  struct Received {
    bool got;
    u32 length;
    u32 record;
  };
  // Each call reserves a fresh buffer, length and record, so nothing from an earlier datagram
  // shows through. The length means something only when `got` is true, and received_ points at the
  // data of the latest call only.
  Received Receive(u32 socket) {
    const u32 buffer = image_.Reserve(DatagramSocket::kMaxDatagram);
    const u32 length = image_.Reserve(4);
    const u32 record = image_.Reserve(peer_address::kSize);
    const bool got = DatagramSocket::ReceiveFrom(socket, buffer, length, record);
    received_ = buffer;
    return {got, Load<u32>(length), record};
  }
  static u32 Count(u32 meter) { return TrafficMeter::At(meter).counts[0]; }

  orv::testing::ImageBuilder image_;
  k::MemoryNetwork* network_ = nullptr;
  u32 key_record_ = 0, a_ = 0, b_ = 0, received_ = 0;
};

// The handle must still be closed after both a send and a receive: a zero key record has to stop
// the call before it opens anything.
TEST_F(DatagramSocketTest, WithoutAKeyRecordTheSocketDoesNothing) {
  const u32 s = NewSocket(0);
  EXPECT_FALSE(DatagramSocket::SendTo(s, Bytes(4, 1), 4, Record(kHostB)));
  EXPECT_FALSE(Receive(s).got);
  EXPECT_EQ(DatagramSocket::At(s).handle, DatagramSocket::kClosed) << "never opened";
  EXPECT_EQ(network_->sent(), 0u);
}

TEST_F(DatagramSocketTest, ADatagramReachesThePeerWithItsSendersAddress) {
  OpenOn(a_, kHostA);
  OpenOn(b_, kHostB);
  ASSERT_NE(DatagramSocket::At(a_).handle, DatagramSocket::kClosed);
  EXPECT_TRUE(DatagramSocket::SendTo(a_, Bytes(100, 7), 100, Record(kHostB)));
  EXPECT_EQ(Count(TrafficMeter::SendMeter()), 146u) << "100 bytes and 46 of headers";

  const Received r = Receive(b_);
  ASSERT_TRUE(r.got);
  EXPECT_EQ(r.length, 100u);
  for (u32 i = 0; i < 100; ++i) ASSERT_EQ(Load<u8>(received_ + i), static_cast<u8>(7 + i)) << "byte " << i;
  EXPECT_EQ(Load<u8>(r.record) & peer_address::kValid, peer_address::kValid);
  const k::TitleAddress a = k::EncodeTitleAddress({kHostA, DatagramSocket::kPort});
  for (u32 i = 0; i < a.size(); ++i) ASSERT_EQ(Load<u8>(r.record + 1 + i), a[i]) << "address byte " << i;
  EXPECT_EQ(Count(TrafficMeter::ReceiveMeter()), 146u);

  // An empty receive must leave the meter alone, so the total stays at the first datagram's 146.
  EXPECT_FALSE(Receive(b_).got) << "nothing more waits";
  EXPECT_EQ(Count(TrafficMeter::ReceiveMeter()), 146u);
}

TEST_F(DatagramSocketTest, AnUnusableKeyStopsSendsButNotReceives) {
  const u32 unusable = NewSocket(KeyRecord(kKeyId, session_key_record::kUnusable));
  OpenOn(unusable, kHostA);
  OpenOn(b_, kHostB);
  // The usual failure of a send under this flag: the peer's title address cannot be resolved, so
  // neither the network nor the meter moves.
  EXPECT_FALSE(DatagramSocket::SendTo(unusable, Bytes(8, 0), 8, Record(kHostB)));
  EXPECT_EQ(network_->sent(), 0u) << "nothing sent";
  EXPECT_EQ(Count(TrafficMeter::SendMeter()), 0u);
  EXPECT_TRUE(DatagramSocket::SendTo(b_, Bytes(8, 0), 8, Record(kHostA)));
  EXPECT_TRUE(Receive(unusable).got);
}

// The platform lets only the session's members reach the port: whatever
// comes without the session's key is dropped before the game sees it.
TEST_F(DatagramSocketTest, DatagramsWithoutTheSessionsKeyAreDroppedAndCounted) {
  k::RegisterSessionKey(kOtherKeyId, kKey);
  const u32 other = NewSocket(KeyRecord(kOtherKeyId, 0));
  OpenOn(other, 0x0A000003);
  OpenOn(b_, kHostB);
  ASSERT_TRUE(DatagramSocket::SendTo(other, Bytes(8, 0), 8, Record(kHostB)));
  // The order matters: the datagram is sent while its key is registered and read after the key is
  // gone, so it reaches B sealed under an identifier nobody knows any more.
  k::UnregisterSessionKey(kOtherKeyId);
  const k::NetEndpoint from{0x0A000009, 1000}, to{kHostB, DatagramSocket::kPort};
  network_->Inject(from, to, std::vector<u8>(40, 0x11));                                     // no header
  std::vector<u8> forged = k::SealDatagram(kKeyId, k::SessionKey{}, std::vector<u8>(8, 1));  // the wrong key
  network_->Inject(from, to, forged);
  std::vector<u8> oversized = k::SealDatagram(kKeyId, kKey, std::vector<u8>(1265, 2));
  network_->Inject(from, to, oversized);
  // One call must get past all four bad datagrams and still report nothing.
  EXPECT_FALSE(Receive(b_).got);
  EXPECT_EQ(Count(TrafficMeter::ReceiveMeter()), 0u);
  const k::NetSocketCounters counters = k::GetNetSocketCounters();
  // The three are the datagram whose identifier was unregistered, the 40 raw bytes and the one
  // sealed under the wrong key. The 1265-byte one has the right key and is one byte over the
  // limit, so it counts as oversized instead.
  EXPECT_EQ(counters.unkeyed, 3u);
  EXPECT_EQ(counters.oversized, 1u);

  network_->Inject(from, to, k::SealDatagram(kKeyId, kKey, std::vector<u8>(1264, 3)));
  const Received r = Receive(b_);
  EXPECT_TRUE(r.got) << "the session's own, of the largest size";
  EXPECT_EQ(r.length, 1264u);
}

TEST_F(DatagramSocketTest, ASenderWhoseAddressDoesNotConvertLeavesTheRecordAlone) {
  OpenOn(b_, kHostB);
  // Fill the platform's table of addresses.
  const u32 id = image_.Bytes(kKeyId.data(), 8);
  const u32 title = image_.Reserve(36);
  const u32 out = image_.Reserve(4);
  // Converts one new address after another from 0x0B000001 up until the platform refuses. The
  // range stays clear of 0x0A000009, the sender used below, so that sender cannot already have an
  // entry. The assertion ends the loop if the table never fills.
  for (u32 n = 1;; ++n) {
    const k::TitleAddress address = k::EncodeTitleAddress({0x0B000000 + n, 1000});
    for (u32 i = 0; i < 36; ++i) Store<u8>(title + i, address[i]);
    if (k::NetDll_XNetXnAddrToInAddr(1, title, id, out) != 0) break;
    ASSERT_LT(n, 100000u);
  }
  network_->Inject({0x0A000009, 1000}, {kHostB, DatagramSocket::kPort},
                   k::SealDatagram(kKeyId, kKey, std::vector<u8>(5, 9)));
  const Received r = Receive(b_);
  EXPECT_TRUE(r.got) << "reported as received";
  EXPECT_EQ(r.length, 5u);
  EXPECT_EQ(Load<u8>(r.record) & peer_address::kValid, 0) << "but not from a known address";
  // 5 bytes and 46 of overhead: the datagram is metered even though its sender could not be named.
  EXPECT_EQ(Count(TrafficMeter::ReceiveMeter()), 51u);
}

TEST_F(DatagramSocketTest, AFailedOpenLeavesTheSocketClosedForTheNextTry) {
  // Something else holds B's address and port.
  tol::cvar::SetFlag("net_bind_address", "10.0.0.2");
  const u32 holder = k::NetDll_socket(1, 2, 2, 254);
  const u32 name = image_.Reserve(16);
  // Only the family and port go into the name; the host comes from the flag set above.
  Store<u16>(name, 2);
  Store<u16>(name + 2, 1000);
  ASSERT_EQ(k::NetDll_bind(1, holder, name, 16), 0);

  OpenOn(b_, kHostB);
  EXPECT_EQ(DatagramSocket::At(b_).handle, DatagramSocket::kClosed);
  // The receive tries the open again and fails again, since the holder still has the port.
  EXPECT_FALSE(Receive(b_).got);
  k::NetDll_closesocket(1, holder);
  // There is no call to Open here: the receive itself opens the closed socket once the port is
  // free.
  EXPECT_FALSE(Receive(b_).got) << "opened this time, with nothing waiting";
  EXPECT_NE(DatagramSocket::At(b_).handle, DatagramSocket::kClosed);
}

// 1265 is one more than kMaxDatagram. A refused send must not be metered either.
TEST_F(DatagramSocketTest, ADatagramLongerThanThePlatformTakesIsNotSent) {
  OpenOn(a_, kHostA);
  EXPECT_FALSE(DatagramSocket::SendTo(a_, Bytes(1265, 0), 1265, Record(kHostB)));
  EXPECT_EQ(network_->sent(), 0u);
  EXPECT_EQ(Count(TrafficMeter::SendMeter()), 0u);
}

}  // namespace
