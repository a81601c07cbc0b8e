#pragma once

// Sessions for the join tests: a session with its local peer (connected,
// also the host), further peers, addresses and messages built with the
// transport's own writer, and the datagrams a session sent, taken apart.

#include <vector>

#include <gtest/gtest.h>

#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/channel.h"
#include "port/game/net/transport/datagram_link.h"
#include "port/game/net/transport/net_packet.h"
#include "port/game/script/session/session_messages.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace session_test {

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

class SessionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.BytesAt(kMessageLengthWidths, "\x04\x08\x0B\x10", 4);
    DatagramLink::TakeAll();
  }
  void TearDown() override {
    DatagramLink::TakeAll();
    GuestTest::TearDown();
  }

  // A session at `tag`'s address whose local peer (identifier `id`, one
  // player) is connected; settings allow `max` players.
  u32 NewSession(u8 tag, u16 id, u32 max = 8) {
    const u32 session = image_.Reserve(NetSession::kSize);
    Store<u8>(session + NetSession::kSettings, static_cast<u8>(max << 4));
    const u32 local = AddPeer(session, tag, id, NetPeerState::kConnected, 1);
    Store<u32>(session + NetSession::kLocalPeer, local);
    Store<u32>(session + NetSession::kHostPeer, local);
    return session;
  }
  u32 AddPeer(u32 session, u8 tag, u16 id, u32 state, u32 players) {
    const u32 peer = NetSession::AllocatePeer(session);
    EXPECT_NE(peer, 0u);
    SetAddress(peer + NetPeer::kAddress, tag);
    Store<u16>(peer + NetPeer::kIdentifier, id);
    Store<u32>(peer + NetPeer::kState, state);
    Store<u32>(peer + NetPeer::kPlayerCount, players);
    for (u32 p = 0; p < NetPeer::PlayerRecords(peer); ++p) {
      Store<u8>(peer + NetPeer::kPlayers + NetPeer::kPlayerSize * p + NetPeer::kPlayerIdentity, static_cast<u8>(tag + p));
    }
    return peer;
  }
  static void SetAddress(u32 at, u8 tag) {
    for (u32 i = 0; i < NetPeer::kAddressBytes; ++i) Store<u8>(at + i, static_cast<u8>(tag + i));
  }
  // A sender's address record: flags byte, then the address.
  u32 Sender(u8 tag, u8 flags = 0) {
    const u32 record = image_.Reserve(1 + NetPeer::kAddressBytes);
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

  // The messages of every datagram sent so far to the address of `tag`.
  std::vector<Message> SentTo(u8 tag) {
    std::vector<Message> messages;
    for (const DatagramLink::Datagram& d : DatagramLink::TakeAll()) {
      if (d.to[0] != tag) continue;
      Append(messages, d.bytes);
    }
    return messages;
  }
  void Append(std::vector<Message>& messages, const std::vector<u8>& bytes) {
    const u32 data = image_.Reserve(static_cast<u32>(bytes.size()) + 1);
    for (u32 i = 0; i < bytes.size(); ++i) Store<u8>(data + i, bytes[i]);
    const u32 readers = image_.Reserve(2 * sizeof(BitReader) + 4 + sizeof(BitReader));
    const u32 header = readers + 2 * sizeof(BitReader);
    const u32 payload = header + 4;
    SplitDatagram(readers, data, static_cast<u32>(bytes.size()));
    while (Channel::ReadMessageHeader(readers, header, payload) != 0) {
      Message m{Load<u32>(header), {}};
      const BitReader r = BitReader::At(payload);
      for (u32 i = 0; i < r.end; ++i) m.bits.push_back(BitReader::ReadBits(payload, 1));
      messages.push_back(m);
    }
  }

  orv::testing::ImageBuilder image_;
};

}  // namespace session_test
