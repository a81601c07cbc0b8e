/*
 * Tests the keyed datagram path, from the hash and address helpers up to the socket exports. The
 * first tests call the helpers and a MemoryNetwork directly; the fixture's tests go through guest
 * memory, where they place names, key ids and payloads before calling the exports with guest
 * addresses. To send, a test binds a socket, turns the receiver's endpoint into a network address
 * with Resolve, and passes that address to SendTo. The bind address is a process-wide flag, so
 * sockets on different addresses are made by changing it before each bind. The last test uses the
 * host's UDP in place of the in-memory network.
 */
#include "kit/system/net_socket.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/host/cvar.h"
#include "kit/system/sip_hash.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/lossy_relay.h"

namespace {

namespace k = tol::kernel;
using tol::u16;
using tol::u32;
using tol::u64;
using tol::u8;
using tol::memory::Load;
using tol::memory::Store;
using tol::memory::Translate;

constexpr k::SessionKeyId kKeyId = {'K', 'E', 'Y', '-', 'O', 'N', 'E', '!'};
constexpr k::SessionKey kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

TEST(SipHashTest, MatchesThePublishedVectors) {
  std::array<u8, 16> key;
  std::iota(key.begin(), key.end(), u8{0});
  // Fifteen bytes make one full 8-byte word and a 7-byte tail, so both the word loop and the final
  // padded block are covered. The empty message below leaves the final block alone.
  std::vector<u8> message(15);
  std::iota(message.begin(), message.end(), u8{0});
  EXPECT_EQ(tol::SipHash24(key, message), 0xa129ca6149be45e5ull);
  EXPECT_EQ(tol::SipHash24(key, {}), 0x726fdb47dd0e0e31ull);
}

TEST(NetAddressTest, TitleAddressesCarryAnEndpointAndNothingElse) {
  const k::NetEndpoint e{0x7F000002, 1000};
  k::TitleAddress a = k::EncodeTitleAddress(e);
  EXPECT_EQ(k::DecodeTitleAddress(a), e);
  // Index 35 is the last of the 36 bytes. Decoding must refuse stray data there instead of
  // ignoring it.
  a[35] = 1;
  EXPECT_FALSE(k::DecodeTitleAddress(a)) << "a byte past the endpoint";
  // Encoded afresh, so that the next refusal comes from the flipped byte 7 alone and not from the
  // byte set above.
  a = k::EncodeTitleAddress(e);
  a[7] ^= 0xFF;
  EXPECT_FALSE(k::DecodeTitleAddress(a)) << "not the kit's mark";

  struct Row {
    const char* text;
    std::optional<u32> ip;
  };
  const Row rows[] = {{"127.0.0.1", 0x7F000001},
                      {"10.1.2.3", 0x0A010203},
                      {"256.0.0.1", {}},
                      {"1.2.3", {}},
                      {"1.2.3.4.5", {}},
                      {"a.b.c.d", {}},
                      {"", {}},
                      {" 1.2.3.4", {}},
                      {"1..2.3", {}},
                      {"1.2.3.4 ", {}},
                      {"0001.2.3.4", {}}};
  for (const Row& row : rows) EXPECT_EQ(k::ParseIpv4(row.text), row.ip) << "'" << row.text << "'";

  EXPECT_TRUE(k::IsUnicastEndpoint({0x0A000001, 1000}));
  for (const k::NetEndpoint& not_one :
       {k::NetEndpoint{0, 1000}, k::NetEndpoint{0xFFFFFFFF, 1000}, k::NetEndpoint{0xE0000001, 1000},
        k::NetEndpoint{0xEFFFFFFF, 1000}, k::NetEndpoint{0x0A000001, 0}}) {
    EXPECT_FALSE(k::IsUnicastEndpoint(not_one)) << fmt::format("{:08X}:{}", not_one.ipv4, not_one.port);
  }
}

// Received payloads of datagrams numbered by their first byte.
std::vector<u32> Drain(k::MemoryNetwork& network, u32 id) {
  // Filled in order of delivery, so callers can check reordering and duplication as well as loss.
  std::vector<u32> got;
  std::array<u8, 64> buffer;
  k::NetEndpoint from;
  tol::s32 error = 0;
  while (network.Receive(id, from, buffer, error) >= 0) got.push_back(buffer[0]);
  // The loop stops at any negative result; this makes sure it stopped because nothing was left to
  // receive.
  EXPECT_EQ(error, k::kNetErrorWouldBlock);
  return got;
}

TEST(MemoryNetworkTest, FaultsAreSeededAndCounted) {
  const k::NetEndpoint x{0x0A000001, 1000}, y{0x0A000002, 1000};
  const auto run = [&](const k::MemoryNetworkOptions& options, u32 count) {
    // Each run has its own network, so a seed starts its sequence over and both addresses are free
    // to bind again.
    k::MemoryNetwork network(options);
    u32 from = 0, to = 0;
    EXPECT_EQ(network.Bind(x, from), 0);
    EXPECT_EQ(network.Bind(y, to), 0);
    // The number must fit the one payload byte, so counts up to 256 keep the datagrams
    // distinguishable.
    for (u32 i = 0; i < count; ++i) network.Send(from, y, std::vector<u8>{static_cast<u8>(i)});
    // Advancing by the longest possible delay lets every delayed datagram come due before the
    // drain.
    network.Advance(options.max_delay_ms);
    std::vector<u32> got = Drain(network, to);
    EXPECT_EQ(network.sent(), count);
    return std::pair{got, network.lost()};
  };
  const auto [lossy, lost] = run({.seed = 7, .loss = 0.2}, 200);
  EXPECT_EQ(lossy.size() + lost, 200u);
  // At a loss of 0.2, about 40 of 200 are expected to go, with a standard deviation near 5.7. The
  // bounds lie about three and a half deviations from that, and the fixed seed keeps the count
  // from changing between runs.
  EXPECT_GT(lost, 20u);
  EXPECT_LT(lost, 60u);
  EXPECT_TRUE(std::is_sorted(lossy.begin(), lossy.end()));
  EXPECT_EQ(run({.seed = 7, .loss = 0.2}, 200).first, lossy) << "the same seed loses the same datagrams";
  // A copy arrives right behind its original, giving 0, 0, 1, 1. With reordering in the next
  // check, datagram 1 overtakes datagram 0.
  EXPECT_EQ(run({.duplicate = 1}, 2).first, (std::vector<u32>{0, 0, 1, 1}));
  EXPECT_EQ(run({.reorder = 1}, 2).first, (std::vector<u32>{1, 0}));
  const auto [delayed, none_lost] = run({.seed = 3, .max_delay_ms = 100}, 50);
  EXPECT_EQ(delayed.size(), 50u);
  EXPECT_FALSE(std::is_sorted(delayed.begin(), delayed.end())) << "different delays reorder";

  k::MemoryNetwork network({});
  u32 id = 0;
  ASSERT_EQ(network.Bind(x, id), 0);
  u32 again = 0;
  // The refused bind must leave the first socket working, since `id` sends next.
  EXPECT_EQ(network.Bind(x, again), k::kNetErrorAddressInUse);
  network.Send(id, {0x0A000003, 1000}, std::vector<u8>{1});
  EXPECT_EQ(network.undeliverable(), 1u) << "nobody is bound there";
}

// The platform's exports over an in-memory network: sockets bound on the
// bind address flag's address, datagrams under a registered session key.
class NetSocketTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The fixture only borrows the network, to read its counters, and does not delete it.
    network_ = &k::UseMemoryNetwork();
    k::RegisterSessionKey(kKeyId, kKey);
    key_id_ = image_.Bytes(kKeyId.data(), 8);
  }
  void TearDown() override {
    // The flag outlives the test, so an address set by Bound must not carry over into the next
    // one.
    tol::cvar::SetFlag("net_bind_address", "127.0.0.1");
    GuestTest::TearDown();
  }
  u32 Bound(const char* address, u16 port = 1000) {
    tol::cvar::SetFlag("net_bind_address", address);
    const u32 s = k::NetDll_socket(1, 2, 2, 254);
    EXPECT_NE(s, k::kNetInvalidSocket);
    // The name holds address 0, so the socket takes its address from the flag set above. Naming an
    // address outright is refused, as SocketsAnswerThePlatformsErrors checks.
    EXPECT_EQ(k::NetDll_bind(1, s, Name(port, 0), 16), 0) << k::NetDll_WSAGetLastError();
    return s;
  }
  u32 Name(u16 port, u32 address) {
    // A 16-byte socket name in guest memory: the family at offset 0, the port at 2 and the address
    // at 4.
    const u32 name = image_.Reserve(16);
    Store<u16>(name, 2);
    Store<u16>(name + 2, port);
    Store<u32>(name + 4, address);
    return name;
  }
  // The network address of an endpoint under the key, or the error.
  tol::s32 Resolve(const k::NetEndpoint& e, u32& address, u32 key_id = 0) {
    const k::TitleAddress title = k::EncodeTitleAddress(e);
    const u32 at = image_.Bytes(title.data(), 36);
    const u32 out = image_.Reserve(4);
    // A `key_id` of 0 selects the fixture's registered key; any other value is the guest address
    // of an 8-byte id.
    const tol::s32 result = k::NetDll_XNetXnAddrToInAddr(1, at, key_id != 0 ? key_id : key_id_, out);
    // Read back even when the call failed, so the address means something only when the result is
    // 0.
    address = Load<u32>(out);
    return result;
  }
  tol::s32 SendTo(u32 socket, u32 address, u32 n) {
    const u32 data = image_.Reserve(n + 1);
    return k::NetDll_sendto(1, socket, data, static_cast<tol::s32>(n), 0, Name(1000, address), 16);
  }
  tol::s32 Receive(u32 socket, u32 length = 1264, u32* from = nullptr) {
    // The buffer keeps its full size whatever `length` claims, so a test can announce a short
    // buffer without a risk to neighbouring memory.
    const u32 buffer = image_.Reserve(1264);
    const u32 name = image_.Reserve(16);
    const u32 name_length = image_.Words({16});
    const tol::s32 n = k::NetDll_recvfrom(1, socket, buffer, static_cast<tol::s32>(length), 0, name, name_length);
    if (from != nullptr) *from = Load<u32>(name + 4);
    return n;
  }

  k::MemoryNetwork* network_ = nullptr;
  orv::testing::ImageBuilder image_;
  // The guest address of the id's 8 bytes, not the id itself.
  u32 key_id_ = 0;
};

TEST_F(NetSocketTest, ADatagramTravelsUnderItsKeyAndComesFromAConvertibleAddress) {
  const u32 a = Bound("10.0.0.1");
  const u32 b = Bound("10.0.0.2");
  u32 to = 0;
  ASSERT_EQ(Resolve({0x0A000002, 1000}, to), 0);
  EXPECT_EQ(SendTo(a, to, 300), 300);
  u32 from = 0;
  EXPECT_EQ(Receive(b, 1264, &from), 300);
  // `from` is the network address the receiver was given for the sender. Converting it back must
  // yield the sender's endpoint and the id of the key the datagram came under.
  const u32 title = image_.Reserve(36), key = image_.Reserve(8);
  ASSERT_EQ(k::NetDll_XNetInAddrToXnAddr(1, from, title, key), 0);
  EXPECT_EQ(k::DecodeTitleAddress(std::span<const u8, 36>(Translate<u8>(title), 36)),
            (k::NetEndpoint{0x0A000001, 1000}));
  EXPECT_EQ(Load<u64>(key), Load<u64>(key_id_));
  EXPECT_NE(k::NetDll_XNetInAddrToXnAddr(1, 0x1234, title, 0), 0) << "an address never given out";

  // The queue is empty again, and the socket answers at once instead of waiting.
  EXPECT_EQ(Receive(b), -1);
  EXPECT_EQ(k::NetDll_WSAGetLastError(), k::kNetErrorWouldBlock);
  EXPECT_EQ(SendTo(a, to, 10), 10);
  // Ten bytes do not fit in nine. The datagram is consumed all the same, which the last receive of
  // this test confirms.
  EXPECT_EQ(Receive(b, 9), -1) << "the title's buffer is too small";
  EXPECT_EQ(k::NetDll_WSAGetLastError(), k::kNetErrorMessageSize);
  EXPECT_EQ(Receive(b), -1) << "and the datagram is gone";
}

TEST_F(NetSocketTest, SendsToNoSingleHostAreRefused) {
  const u32 a = Bound("10.0.0.1");
  u32 address = 0;
  for (const k::NetEndpoint& e : {k::NetEndpoint{0, 1000}, k::NetEndpoint{0xFFFFFFFF, 1000},
                                  k::NetEndpoint{0xE0000005, 1000}, k::NetEndpoint{0x0A000002, 0}}) {
    EXPECT_NE(Resolve(e, address), 0) << fmt::format("{:08X}:{}", e.ipv4, e.port);
  }
  EXPECT_EQ(SendTo(a, 0, 4), -1) << "the any address";
  EXPECT_EQ(k::NetDll_WSAGetLastError(), k::kNetErrorUnreachable);
  EXPECT_EQ(SendTo(a, 0x00C0FFFF, 4), -1) << "an address never given out";
  // The four endpoints that Resolve refused and the two failed sends make six: refused conversions
  // count too. None of them reached the network, as the next check shows.
  EXPECT_EQ(k::GetNetSocketCounters().refused_sends, 6u);
  EXPECT_EQ(network_->sent(), 0u);

  const u32 other = image_.Bytes("OTHERKEY", 8);
  EXPECT_EQ(Resolve({0x0A000002, 1000}, address, other), k::kNetErrorAccess) << "a key that is not registered";
  ASSERT_EQ(Resolve({0x0A000002, 1000}, address), 0);
  // The address was resolved while the key was registered. Sending needs the key again, so a
  // resolved address does not outlive it.
  k::UnregisterSessionKey(kKeyId);
  EXPECT_EQ(SendTo(a, address, 4), -1) << "the key went away";
  EXPECT_EQ(k::NetDll_WSAGetLastError(), k::kNetErrorAccess);
}

TEST_F(NetSocketTest, SocketsAnswerThePlatformsErrors) {
  const u32 s = k::NetDll_socket(1, 2, 2, 254);
  const u32 on = image_.Words({1}), off = image_.Words({0});
  Bound("10.0.0.1");
  struct Row {
    const char* name;
    std::function<tol::s32()> call;
    tol::s32 error;
  };
  // All the binds here fail, so `s` stays unbound and no row changes the outcome of another. The
  // calls are stored and run later, so that each error is read straight after the call that set
  // it.
  const Row rows[] = {
      {"another family", [&] { return static_cast<tol::s32>(k::NetDll_socket(1, 23, 2, 254)); }, k::kNetErrorFamily},
      {"a stream socket", [&] { return static_cast<tol::s32>(k::NetDll_socket(1, 2, 1, 6)); },
       k::kNetErrorNotSupported},
      {"receive before bind", [&] { return Receive(s); }, k::kNetErrorInvalid},
      {"bind to a named address", [&] { return k::NetDll_bind(1, s, Name(1000, 0x0A000001), 16); },
       k::kNetErrorAddressUnavailable},
      {"bind with a short name", [&] { return k::NetDll_bind(1, s, Name(1000, 0), 8); }, k::kNetErrorFault},
      {"bind where another is bound", [&] { return k::NetDll_bind(1, s, Name(1000, 0), 16); },
       k::kNetErrorAddressInUse},
      {"switch to blocking", [&] { return k::NetDll_ioctlsocket(1, s, k::kNetSwitchNonBlocking, off); },
       k::kNetErrorNotSupported},
      {"another command", [&] { return k::NetDll_ioctlsocket(1, s, 0x4004667F, on); }, k::kNetErrorInvalid},
      {"close an unknown socket", [&] { return k::NetDll_closesocket(1, 0x7777); }, k::kNetErrorNotSocket},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), -1);
    EXPECT_EQ(k::NetDll_WSAGetLastError(), row.error);
  }
  // After all the refusals `s` is still a valid socket: it accepts non-blocking mode and closes.
  EXPECT_EQ(k::NetDll_ioctlsocket(1, s, k::kNetSwitchNonBlocking, on), 0);
  EXPECT_EQ(k::NetDll_closesocket(1, s), 0);
}

TEST_F(NetSocketTest, TheTitlesOwnAddressIsTheBindAddress) {
  const u32 title = image_.Reserve(36);
  tol::cvar::SetFlag("net_bind_address", "127.0.0.3");
  EXPECT_NE(k::NetDll_XNetGetTitleXnAddr(1, title), 0u);
  EXPECT_EQ(k::DecodeTitleAddress(std::span<const u8, 36>(Translate<u8>(title), 36)),
            (k::NetEndpoint{0x7F000003, 1000}));
  orv::testing::ScopedLogCapture log;
  tol::cvar::SetFlag("net_bind_address", "localhost");
  EXPECT_NE(k::NetDll_XNetGetTitleXnAddr(1, title), 0u);
  EXPECT_EQ(k::DecodeTitleAddress(std::span<const u8, 36>(Translate<u8>(title), 36)),
            (k::NetEndpoint{0x7F000001, 1000}));
  EXPECT_TRUE(log.Contains("--net_bind_address 'localhost' is not the IPv4 address of one host"));
}

// The host's own UDP on the loopback, datagrams in and out of the kit's
// sockets and raw ones from the test.
TEST_F(NetSocketTest, TheHostsUdpCarriesKeyedDatagramsAndDropsTheRest) {
  const tol::s32 offset = orv::testing::LoopbackPortOffset();
  k::UseHostNetwork({.port_offset = offset});
  // The title goes on using port 1000, while on the host that port appears shifted by the offset.
  // Endpoints seen from outside, such as `at_b`, therefore carry the shifted port.
  const u16 port = static_cast<u16>(1000 + offset);
  const orv::testing::LoopbackNetworkClaim loopback({8, 9}, port);
  const u32 network = loopback.network();
  ASSERT_NE(network, 0u) << "no free loopback addresses";
  const auto text = [&](u32 tag) {
    // The tag is the last octet: a network of 0x7F050600 with tag 8 gives 127.5.6.8.
    return fmt::format("127.{}.{}.{}", (network >> 16) & 0xFF, (network >> 8) & 0xFF, tag);
  };
  const u32 a = Bound(text(8).c_str());
  const u32 b = Bound(text(9).c_str());
  const k::NetEndpoint at_b{network | 9, port};
  u32 to = 0;
  ASSERT_EQ(Resolve(at_b, to), 0);
  EXPECT_EQ(SendTo(a, to, 1264), 1264);

  // Shares the address of `a`, but port 0 lets the host pick a free port.
  const int raw = orv::testing::BindHostSocket({network | 8, 0});
  ASSERT_GE(raw, 0);
  orv::testing::SendHostDatagram(raw, at_b, std::vector<u8>(30, 0x42));
  orv::testing::SendHostDatagram(raw, at_b, k::SealDatagram(kKeyId, kKey, std::vector<u8>(1300, 1)));
  // The one valid raw datagram goes last, so once it arrives the unkeyed and the oversized one
  // ahead of it have been handled and counted.
  orv::testing::SendHostDatagram(raw, at_b, k::SealDatagram(kKeyId, kKey, std::vector<u8>(7, 1)));
  orv::testing::CloseHostSocket(raw);

  tol::s32 n = -1;
  std::vector<tol::s32> got;
  // The host delivers in its own time and Receive does not wait, so the test polls, with a bound
  // that ends it if a datagram never comes.
  for (int tries = 0; tries < 2000 && got.size() < 2; ++tries) {
    n = Receive(b);
    if (n >= 0) got.push_back(n);
  }
  EXPECT_EQ(got, (std::vector<tol::s32>{1264, 7}));
  const k::NetSocketCounters counters = k::GetNetSocketCounters();
  EXPECT_EQ(counters.unkeyed, 1u);
  EXPECT_EQ(counters.oversized, 1u);
}

}  // namespace
