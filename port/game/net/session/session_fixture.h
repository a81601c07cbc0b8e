#pragma once

// Sessions for the join tests: a session with its local peer (connected,
// also the host), further peers, addresses and messages built with the
// transport's own writer, and the datagrams a session sent, taken apart.
// Every machine of a test has a tag: its network address is 10.0.0.tag on
// an in-memory network (unless a test takes another), where sessions and listeners for the other tags
// are bound. A peer's flush sends through the global session's socket, so
// each step runs as the session that would take it.

#include <initializer_list>
#include <map>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/host/cvar.h"
#include "kit/system/net_socket.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/services/online_records.h"
#include "port/game/net/session/session_messages.h"
#include "port/game/net/session/session_paths.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/datagram_socket.h"
#include "port/game/net/transport/net_packet.h"
#include "port/game/net/transport/outgoing_packet.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/lossy_relay.h"
#include "testing/wire_builder.h"

namespace session_test {

inline constexpr tol::kernel::SessionKeyId kKeyId = {'S', 'E', 'S', 'S', 'I', 'O', 'N', '!'};
inline constexpr tol::kernel::SessionKey kKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                                 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

struct Message {
  u32 type;
  std::vector<u32> bits;  // the payload, one bit per entry
  // The next n bits of the payload, from `at`, which moves on.
  u32 Take(u32& at, u32 n) const {
    u32 v = 0;
    for (u32 i = 0; i < n; ++i, ++at) v = (v << 1) | (at < bits.size() ? bits[at] : 0u);
    return v;
  }
};

// A datagram a socket received, with the record of its sender.
struct Received {
  std::vector<u8> bytes;
  u32 sender;
};

class SessionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
    network_ = &tol::kernel::UseMemoryNetwork();
    tol::kernel::RegisterSessionKey(kKeyId, kKey);
    key_record_ = image_.Reserve(session_key_record::kSize);
    for (u32 i = 0; i < kKeyId.size(); ++i) Store<u8>(key_record_ + i, kKeyId[i]);
  }
  void TearDown() override {
    tol::cvar::SetFlag("net_bind_address", "127.0.0.1");
    // The host's sockets are closed before their network is let go.
    network_ = &tol::kernel::UseMemoryNetwork();
    loopback_.Release();
    GuestTest::TearDown();
  }

  // The host's own UDP instead, on a loopback network the test holds to
  // its end where every tag's address is free; the title's port is bound
  // above the low ports where those need a privilege. False when no
  // network is free.
  bool UseHostLoopback(std::initializer_list<u32> tags) {
    const s32 offset = orv::testing::LoopbackPortOffset();
    tol::kernel::UseHostNetwork({.port_offset = offset});
    host_port_ = static_cast<u16>(DatagramSocket::kPort + offset);
    loopback_ = orv::testing::LoopbackNetworkClaim(tags, host_port_);
    network_base_ = loopback_.network();
    return network_base_ != 0;
  }

  tol::kernel::NetEndpoint Endpoint(u8 tag) const { return {network_base_ | tag, host_port_}; }

  // An active hosting session at `tag`'s address whose local peer
  // (identifier `id`, one player) is connected; settings allow `max` players (at least
  // 2). Its socket is open on its address and it becomes the global session.
  u32 NewSession(u8 tag, u16 id, u32 max = 8) {
    const u32 session = NetSession::Construct(image_.Reserve(NetSession::kSize));
    Store<u32>(session + NetSession::kState, NetSession::kActiveState);
    Store<u8>(session + NetSession::kSettings, static_cast<u8>(((max - 2) << 4) | max));
    // Its platform session runs under the test's key: the link registered
    // that session's id as it does once a platform session runs.
    const u32 platform_id = image_.Reserve(kKeyId.size());
    for (u32 i = 0; i < kKeyId.size(); ++i) Store<u8>(platform_id + i, kKeyId[i]);
    SetOnceValue::Set(PlatformSessionLink::GetSessionKey(session + offsetof(NetSessionRecord, platform)), platform_id);
    OpenSocket(tag, session + NetSession::kSocket);
    // The first receive pass gives the socket its port and key.
    NetSession::ReceiveDatagrams(session);
    UseSession(session);
    const u32 local = AddPeer(session, tag, id, NetPeerState::kAnnounced, 1);
    Store<u32>(session + NetSession::kLocalPeer, local);
    Store<u32>(session + NetSession::kHostPeer, local);
    NetSessionRecord::At(session).flags |= NetSessionRecord::kFlagHost;
    return session;
  }
  static void UseSession(u32 session) { GetOnlineState().netSession = session; }

  u32 AddPeer(u32 session, u8 tag, u16 id, u32 state, u32 players) {
    const u32 peer = NetSession::AllocatePeer(session);
    EXPECT_NE(peer, 0u);
    SetAddress(peer + NetPeer::kAddress, tag);
    Store<u8>(peer + NetPeer::kAddressFlags, NetPeer::kAddressValid);
    Store<u16>(peer + NetPeer::kIdentifier, id);
    NetSession::SortPeers(session);
    Store<u32>(peer + NetPeer::kState, state);
    Store<u32>(peer + NetPeer::kPlayerCount, players);
    for (u32 p = 0; p < NetPeer::PlayerRecords(peer); ++p) {
      Store<u8>(peer + NetPeer::kPlayers + NetPeer::kPlayerSize * p + NetPeer::kPlayerIdentity,
                static_cast<u8>(tag + p));
    }
    Listen(tag);
    return peer;
  }
  // A machine that is no session of the test still listens on its address,
  // its socket under the test's key as its own session would give it.
  void Listen(u8 tag) {
    if (sockets_.contains(tag)) return;
    const u32 socket = image_.Reserve(sizeof(DatagramSocket));
    DatagramSocket::At(socket).keyRecord = key_record_;
    OpenSocket(tag, socket);
  }
  // The title address of `tag`'s machine.
  void SetAddress(u32 at, u8 tag) const {
    const tol::kernel::TitleAddress address = tol::kernel::EncodeTitleAddress(Endpoint(tag));
    for (u32 i = 0; i < address.size(); ++i) Store<u8>(at + i, address[i]);
  }
  // A sender's address record: flags byte, then the address.
  u32 Sender(u8 tag, u8 flags = 0) {
    const u32 record = image_.Reserve(peer_address::kSize);
    Store<u8>(record, flags);
    SetAddress(record + 1, tag);
    return record;
  }
  // A reader over the bits written into a fresh writer by `write`.
  template <typename F>
  u32 Payload(F&& write) {
    const u32 writer = Writer();
    write(writer);
    const u32 reader = image_.Reserve(sizeof(BitReader));
    BitReader::At(reader) = BitReader{0, BitWriter::At(writer).position, 0, BitWriter::At(writer).data};
    return reader;
  }
  u32 Writer() {
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, image_.Reserve(256), 256);
    return writer;
  }

  // Every datagram waiting at `tag`'s socket.
  std::vector<Received> Take(u8 tag) {
    std::vector<Received> got;
    if (!sockets_.contains(tag)) return got;
    const u32 buffer = image_.Reserve(DatagramSocket::kMaxDatagram);
    const u32 length = image_.Reserve(4);
    while (true) {
      const u32 record = image_.Reserve(peer_address::kSize);
      if (!DatagramSocket::ReceiveFrom(sockets_.at(tag), buffer, length, record)) break;
      const u32 n = Load<u32>(length);
      got.push_back({std::vector<u8>(Translate<u8>(buffer), Translate<u8>(buffer) + n), record});
    }
    return got;
  }
  // The messages of every datagram sent so far to the address of `tag`.
  std::vector<Message> SentTo(u8 tag) {
    std::vector<Message> messages;
    for (const Received& d : Take(tag)) Append(messages, d.bytes);
    return messages;
  }
  void Append(std::vector<Message>& messages, const std::vector<u8>& bytes) {
    const u32 data = image_.Reserve(static_cast<u32>(bytes.size()) + 1);
    for (u32 i = 0; i < bytes.size(); ++i) Store<u8>(data + i, bytes[i]);
    const u32 readers = image_.Reserve(2 * sizeof(BitReader) + 4 + sizeof(BitReader));
    const u32 header = readers + 2 * sizeof(BitReader);
    const u32 payload = header + 4;
    SplitDatagram(readers, data, static_cast<u32>(bytes.size()));
    while (ReadNextMessage(readers, header, payload) != 0) {
      Message m{Load<u32>(header), {}};
      const BitReader r = BitReader::At(payload);
      for (u32 i = 0; i < r.end; ++i) m.bits.push_back(BitReader::ReadBits(payload, 1));
      messages.push_back(m);
    }
  }

  orv::testing::ImageBuilder image_;
  tol::kernel::MemoryNetwork* network_ = nullptr;
  u32 key_record_ = 0;
  std::map<u8, u32> sockets_;  // by tag: the socket bound on its address
  // Tags are the last byte of the machines' addresses; the port is where
  // the title's port is bound.
  u32 network_base_ = 0x0A000000;
  u16 host_port_ = DatagramSocket::kPort;

 private:
  orv::testing::LoopbackNetworkClaim loopback_;

  // The socket record opened on `tag`'s address; one that held the address
  // before is closed.
  void OpenSocket(u8 tag, u32 socket) {
    if (const auto it = sockets_.find(tag); it != sockets_.end()) {
      DatagramSocket& old = DatagramSocket::At(it->second);
      if (old.handle != DatagramSocket::kClosed) tol::kernel::NetDll_closesocket(1, old.handle);
      old.handle = DatagramSocket::kClosed;
    }
    DatagramSocket& s = DatagramSocket::At(socket);
    s.port = DatagramSocket::kPort;
    s.handle = DatagramSocket::kClosed;
    const u32 ip = Endpoint(tag).ipv4;
    tol::cvar::SetFlag("net_bind_address",
                       fmt::format("{}.{}.{}.{}", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF));
    DatagramSocket::Open(socket);
    EXPECT_NE(s.handle, DatagramSocket::kClosed) << "tag " << u32{tag};
    sockets_[tag] = socket;
  }
};

}  // namespace session_test
