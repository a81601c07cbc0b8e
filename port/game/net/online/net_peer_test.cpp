/*
 * Checks peer records at the byte level: packets, link state, latency samples, voice attachment
 * and the small per-player operations. The fixture lays records out in an image and hands the
 * 32-bit addresses to the static NetPeer and PeerPlayer functions, so the tests see the same
 * offsets and big-endian fields as the code they call. Wire records are compared bit for bit with
 * ones built separately by the wire helpers, then read back into a second peer. Where a read
 * depends on a player count or session id kind, the test sets it on the receiving peer first,
 * because the record does not carry it.
 */
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/voice_relay.h"
#include "port/game/net/transport/outgoing_packet.h"
#include "port/game/net/transport/reliable_messages.h"
#include "port/game/net/transport/traffic_meter.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

namespace wire = orv::testing::wire;

// The millisecond time the ping test moves by hand. Clock ignores its argument and returns it,
// which lets elapsed times be exact.
u32 g_now = 0;
u32 Clock(u32) { return g_now; }

// Shares one image builder among the helpers, so every address they return lies in the memory of
// the running test.
class NetPeerTest : public orv::testing::GuestTest {
 protected:
  // A bare record for tests that touch only the identifier and the introduction list. Construct is
  // not run, so there are no bound tables, handlers or send routine; 12000 bytes cover the 11880
  // of a NetPeer.
  u32 NewPeer(u16 identifier) {
    const u32 peer = image_.Reserve(12000);
    Store<u16>(peer + NetPeer::kIdentifier, identifier);
    return peer;
  }
  // A constructed peer record.
  u32 Peer() {
    const u32 peer = image_.Reserve(sizeof(NetPeer));
    // Init keeps bits 0-2 of the peer flags and the low bits of the field bytes, so the bytes must
    // be known before Construct runs or later flag comparisons would depend on what was there.
    tol::memory::Fill(peer, 0, sizeof(NetPeer));
    return NetPeer::Construct(peer);
  }
  // An empty writer over its own buffer; the capacity is given in bytes, while the position the
  // tests read counts bits.
  u32 Writer(u32 bytes = 256) {
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, image_.Reserve(bytes), bytes);
    return writer;
  }
  // Copies only the bits below the write position, one at a time, so a comparison also catches a
  // record that is a few bits too long or short, which comparing whole bytes could hide.
  wire::Bits Written(u32 writer) {
    wire::Bits bits;
    for (u32 i = 0; i < BitWriter::At(writer).position; ++i)
      bits.Put(GetBufferBits(1, BitWriter::At(writer).data, i), 1);
    return bits;
  }
  u32 Reader(const wire::Bits& bits) {
    const std::vector<u8> bytes = bits.Bytes();
    // One byte more than the data, so an empty record still gets a real address.
    const u32 data = image_.Reserve(static_cast<u32>(bytes.size()) + 1);
    if (!bytes.empty()) image_.BytesAt(data, bytes.data(), static_cast<u32>(bytes.size()));
    const u32 reader = image_.Reserve(sizeof(BitReader));
    // The limit is the record's own size and not the padded byte count, so reading past a
    // truncated record is noticed at the exact bit.
    BitReader::At(reader) = BitReader{0, bits.size(), 0, data};
    return reader;
  }
  void SetPlayer(u32 peer, u32 i, const wire::PlayerRecord& r) {
    PeerPlayer& p = NetPeer::At(peer).players[i];
    std::fill_n(p.name, 16, 0);
    // Up to 16 characters are stored, which may fill the terminator's place. A 16-character name
    // thus shows that the writer sends 15 and the reader terminates them itself.
    for (u32 c = 0; c < 16 && c < r.name.size(); ++c) p.name[c] = r.name[c];
    p.userFlags = 0x100u | r.flags;  // only the low byte travels
    Store<u64>(NetPeer::PlayerAt(peer, i) + 24, r.userId);
    p.slotWord = r.slotWord;
    p.linkByte = r.linkByte;
    p.linkValue = r.linkValue;
  }
  // Reads the stored count and the two-byte entries directly, without going through the peer's own
  // list functions.
  std::vector<u16> Pending(u32 peer) {
    std::vector<u16> ids;
    for (u32 i = 0; i < Load<u8>(peer + NetPeer::kPendingCount); ++i)
      ids.push_back(Load<u16>(peer + NetPeer::kPendingIds + 2 * i));
    return ids;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(NetPeerTest, TheSendHookAppendsAndSendsAFullPacketFirst) {
  // The length widths of the message header come from this table, so it has to be in the image
  // before the first message is appended.
  image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
  const u32 peer = Peer();
  NetPeer::SetId(peer, 4);
  // In state 0 a type 2 message would be dropped and the packet would stay empty.
  NetPeer::At(peer).linkState = NetPeerState::kLinked;
  const u32 packet = peer + NetPeer::kOutgoing;
  // The peer's reliable sender sends its floor through the hook it is
  // bound to.
  const u32 sender = peer + NetPeer::kReliableSender;
  EXPECT_EQ(ReliableSender::At(sender).sendRoutine, orv::addr::kNetPeerSendHook);
  const u32 writer = image_.Reserve(sizeof(BitWriter));
  BitWriter::Construct(writer, image_.Reserve(256), 256);
  BitWriter::WriteBits(writer, 0xAB, 8);
  ReliableSender::Push(sender, writer, 2, 0, 0);
  ReliableSender::SendPending(sender);
  const u32 used = OutgoingPacket::At(packet).writer.position;
  EXPECT_GT(used, 0u);
  // A packet too full for the next message is sent (no session here: it
  // only empties) and the message opens the next one.
  OutgoingPacket::At(packet).writer.position = OutgoingPacket::kCapacityBits - 8;
  NetPeer::SendHook(2, writer, peer);
  EXPECT_EQ(OutgoingPacket::At(packet).writer.position, 6u + 2u + 4u + 8u) << "type, class, length, payload";
}

TEST_F(NetPeerTest, PendingIdentifiersAreListedOnceAndAtMostThirteen) {
  const u32 peer = NewPeer(4);
  NetPeer::QueueIntroduction(peer, 8);
  NetPeer::QueueIntroduction(peer, 12);
  NetPeer::QueueIntroduction(peer, 8);
  EXPECT_EQ(Pending(peer), (std::vector<u16>{8, 12}));
  // Two identifiers already wait, so eleven more fit: 100 to 110. The remaining nine are dropped
  // without displacing earlier ones.
  for (u16 id = 100; id < 120; ++id) NetPeer::QueueIntroduction(peer, id);
  EXPECT_EQ(Pending(peer).size(), 13u);
  EXPECT_EQ(Pending(peer).back(), 110) << "the list took ids up to its thirteenth";
  EXPECT_EQ(Load<u8>(peer + NetPeer::kPendingCount), 13) << "the count after the thirteenth identifier";
  // The thirteen entries end at offset 360, where the count sits. A fourteenth would overwrite the
  // count and the byte behind it, so both are checked.
  EXPECT_EQ(Load<u8>(peer + NetPeer::kPendingCount + 1), 0) << "nothing past the count";
}

TEST_F(NetPeerTest, ActivePeersAreFoundByIdentifierWithinThirteen) {
  const u32 session = image_.Reserve(4096);
  const u32 peers[] = {NewPeer(0x10), NewPeer(0x30), NewPeer(0x20)};
  for (u32 i = 0; i < 3; ++i) Store<u32>(session + NetSession::kActivePeers + 4 * i, peers[i]);
  Store<u8>(session + NetSession::kActivePeerCount, 3);
  EXPECT_EQ(NetSession::GetPeerById(session, 0x30), peers[1]);
  EXPECT_EQ(NetSession::GetPeerById(session, 0x40), 0u);
  // The stored count is limited on reading, which keeps a walk over the active array inside its
  // thirteen entries.
  Store<u8>(session + NetSession::kActivePeerCount, 200);
  EXPECT_EQ(NetSession::ActivePeerCount(session), 13u) << "a count past the array";

  // Two entries of the active array: descending identifiers order first.
  const u32 a = image_.Words({peers[0]}), b = image_.Words({peers[1]});
  EXPECT_EQ(ComparePeersByIdDescending(a, b), 0x20);
  EXPECT_EQ(ComparePeersByIdDescending(b, a), -0x20);
}

TEST_F(NetPeerTest, InitLeavesAnUnlinkedPeerBoundToItself) {
  const u32 peer = Peer();
  NetPeer& p = NetPeer::At(peer);
  // Every field below is given a value Init must change, or bits it must keep, so a field it
  // skipped would show. The field byte 0x3F becomes 0x7F because the low six bits stay and the top
  // two are replaced by 01.
  p.peerFlags = 0xFF;
  p.linkState = NetPeerState::kLinked;
  p.admission = 3;
  p.fieldBytes[0] = 0x3F;
  p.players[1].voiceActive = 0xFF;
  NetPeer::QueueIntroduction(peer, 8);
  NetPeer::Init(peer);
  EXPECT_EQ(p.peerFlags, 0x07) << "bits 0-2 survive";
  EXPECT_EQ(p.linkState, 0u);
  EXPECT_EQ(p.admission, 0u);
  EXPECT_EQ(p.introducedCount, 0);
  EXPECT_EQ(p.fieldBytes[0], 0x7F) << "the top two bits read 01";
  EXPECT_EQ(p.players[1].voiceActive, 0x7F);
  EXPECT_EQ(p.channelTable.owner, peer);
  EXPECT_EQ(p.channelTable.cursor, ChannelTable::kNoCursor);
  EXPECT_EQ(p.keyedTable.owner, peer);
  EXPECT_EQ(p.sender.sendRoutine, orv::addr::kNetPeerSendHook);
  EXPECT_EQ(p.receiver.sendRoutine, orv::addr::kNetPeerSendHook);
  // Indexed by reliable channel: entry 6 is the admission release. Channels without a handler,
  // including those from 10 to 15, must hold 0.
  const std::vector<u32> installed = {0,
                                      0,
                                      orv::addr::kNetPeerHandleSessionValue,
                                      orv::addr::kNetPeerHandleSessionValueMark,
                                      0,
                                      0,
                                      orv::addr::kNetPeerHandleAdmissionRelease,
                                      0,
                                      orv::addr::kNetPeerHandleChannel8,
                                      orv::addr::kNetPeerHandleChannel9};
  for (u32 c = 0; c < 16; ++c) {
    EXPECT_EQ(p.receiver.handlers[c], c < installed.size() ? installed[c] : 0u) << c;
  }
  EXPECT_EQ(p.receiver.contexts[6], peer);

  // Setting the identifier also renews both players' identifiers, which are the peer's with the
  // player index in bit 0.
  NetPeer::SetId(peer, 0x0010);
  EXPECT_EQ(p.peerId, 0x0010);
  EXPECT_EQ(p.players[0].playerId, 0x0010);
  EXPECT_EQ(p.players[1].playerId, 0x0011);
}

TEST_F(NetPeerTest, StatusRecordsCarryModeCountAndTheSessionId) {
  const u32 peer = Peer();
  NetPeer& p = NetPeer::At(peer);
  p.mode = 2;
  p.playerCount = 2;
  u32 w = Writer();
  NetPeer::WriteStatusByte(peer, w);
  EXPECT_EQ(Written(w), wire::StatusRecord(2, 2));
  // Mode 2 in bits 4-5 gives 0x20 and the count 2 in bits 0-1 gives 0x02.
  EXPECT_EQ(Written(w).Bytes(), std::vector<u8>{0x22});

  p.sessionIdKind = 2;
  Store<u64>(peer + NetPeer::kIdentity, 0x0102030405060708ull);
  w = Writer();
  NetPeer::WriteStatusByte(peer, w);
  EXPECT_EQ(Written(w), wire::StatusRecord(2, 2, 0x0102030405060708ull));

  // One record to read: kind is set on the peer beforehand, the other numbers are expected
  // afterwards, and end is the reader's position in bits.
  struct Row {
    const char* name;
    wire::Bits bits;
    u32 kind, mode, count, mode_class;
    u64 id;
    u32 end;
  };
  // Missing bits read as zero, yet the position still advances by the full width: the cut id keeps
  // its first byte 0xAB, gets seven zero bytes, and the position is 8 + 64 = 72. In 0xFF the count
  // bits hold 3, which is lowered to the two player records that exist.
  for (const Row& r :
       {Row{"0x22", wire::StatusRecord(2, 2), 0, 2, 2, 1, 0, 8},
        Row{"0xFF: three players are two", wire::Bits().Put(0xFF, 8), 0, 3, 2, 2, 0, 8},
        Row{"mode 1", wire::StatusRecord(1, 1), 0, 1, 1, 0, 0, 8},
        Row{"the id for kind 2", wire::StatusRecord(3, 1, 0xAABBCCDDEEFF0011ull), 2, 3, 1, 2, 0xAABBCCDDEEFF0011ull,
            72},
        Row{"the id cut short", wire::StatusRecord(3, 1).Put(0xAB, 8), 2, 3, 1, 2, 0xAB00000000000000ull, 72},
        Row{"an empty record", wire::Bits(), 0, 0, 0, 0, 0, 8}}) {
    SCOPED_TRACE(r.name);
    const u32 q = Peer();
    NetPeer::At(q).sessionIdKind = r.kind;
    const u32 reader = Reader(r.bits);
    NetPeer::ReadStatusByte(q, reader);
    EXPECT_EQ(NetPeer::At(q).mode, r.mode);
    EXPECT_EQ(NetPeer::At(q).playerCount, r.count);
    EXPECT_EQ(NetPeer::At(q).modeClass, r.mode_class);
    EXPECT_EQ(Load<u64>(q + NetPeer::kIdentity), r.id);
    EXPECT_EQ(BitReader::At(reader).position, r.end);
  }
}

// The first name has 16 characters and the flags have a bit above the low eight, so the round trip
// shows what is left behind: the last character and the upper flag bits.
TEST_F(NetPeerTest, PlayerInformationTravelsAndIsReadBack) {
  const std::vector<wire::PlayerRecord> players = {{"Sixteen letters!", 0x5A, 0x0009000000001234ull},
                                                   {"Bo", 0x01, 0x0009000000005678ull}};
  const u32 peer = Peer();
  NetPeer::At(peer).playerCount = 2;
  NetPeer::At(peer).sessionIdKind = 1;
  Store<u64>(peer + NetPeer::kIdentity, 0x1122334455667788ull);
  for (u32 i = 0; i < 2; ++i) SetPlayer(peer, i, players[i]);
  const u32 w = Writer();
  NetPeer::WritePlayerInfo(peer, w);
  const wire::Bits expected = wire::PlayerInformation(players, 0x1122334455667788ull);
  EXPECT_EQ(Written(w), expected);

  const u32 q = Peer();
  NetPeer::At(q).playerCount = 2;
  NetPeer::At(q).sessionIdKind = 1;
  NetPeer::ReadPlayerInfo(q, Reader(expected));
  EXPECT_EQ(Load<u64>(q + NetPeer::kIdentity), 0x1122334455667788ull);
  EXPECT_STREQ(NetPeer::At(q).players[0].name, "Sixteen letters") << "15 characters, terminated";
  EXPECT_STREQ(NetPeer::At(q).players[1].name, "Bo");
  EXPECT_EQ(NetPeer::At(q).players[0].userFlags, 0x5Au);
  EXPECT_EQ(Load<u64>(NetPeer::PlayerAt(q, 1) + 24), 0x0009000000005678ull);

  // Nothing for no players and no id; a truncated record reads zeros.
  const u32 empty = Peer();
  const u32 w2 = Writer();
  NetPeer::WritePlayerInfo(empty, w2);
  EXPECT_EQ(BitWriter::At(w2).position, 0u);
  wire::Bits cut;
  // Skips the 64-bit session id, since the reading peer has kind 0 and expects none. The 100 bits
  // end inside the first name's 120, so everything after it, the second user id included, reads as
  // zero.
  for (u32 i = 0; i < 100; ++i) cut.Put(expected.at(64 + i), 1);
  const u32 r = Peer();
  NetPeer::At(r).playerCount = 2;
  const u32 reader = Reader(cut);
  NetPeer::ReadPlayerInfo(r, reader);
  EXPECT_EQ(BitReader::At(reader).position, 2u * (120 + 8 + 64));
  EXPECT_EQ(Load<u64>(NetPeer::PlayerAt(r, 1) + 24), 0u);
}

// The record is one link byte and then 104 bits for each player, with the link state in the low
// four bits of the byte.
TEST_F(NetPeerTest, LinkStatusCarriesTheStateFlagsAndPlayersLinkFields) {
  const std::vector<wire::PlayerRecord> players = {{"", 0, 0, 0x8000000400000003ull, 0x81, 0xCAFEF00D},
                                                   {"", 0, 0, 0x0000000000000009ull, 0x02, 7}};
  const u32 peer = Peer();
  NetPeer& p = NetPeer::At(peer);
  p.linkState = 7;
  p.playerCount = 2;
  p.peerFlags = NetPeer::kFlagVoiceLinkWanted | NetPeer::kFlagLinkBit5;
  for (u32 i = 0; i < 2; ++i) SetPlayer(peer, i, players[i]);
  const u32 w = Writer();
  NetPeer::WriteLinkStatus(peer, w);
  const wire::Bits expected = wire::LinkStatus(7, true, false, true, players);
  EXPECT_EQ(Written(w), expected);
  EXPECT_EQ(Written(w).Bytes()[0], 0xB7);

  const u32 q = Peer();
  NetPeer::At(q).playerCount = 2;
  // Starts with a link flag the record does not have and with two unrelated low bits. Reading must
  // clear the first, set the two sent flags and leave 0x05 alone, so the link flags are replaced
  // and not merged.
  NetPeer::At(q).peerFlags = NetPeer::kFlagLinkBit4 | 0x05;
  NetPeer::ReadLinkStatus(q, Reader(expected));
  EXPECT_EQ(NetPeer::At(q).linkState, 7u);
  EXPECT_EQ(NetPeer::At(q).peerFlags, NetPeer::kFlagVoiceLinkWanted | NetPeer::kFlagLinkBit5 | 0x05);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(NetPeer::At(q).players[i].slotWord, players[i].slotWord);
    EXPECT_EQ(NetPeer::At(q).players[i].linkByte, players[i].linkByte);
    EXPECT_EQ(NetPeer::At(q).players[i].linkValue, players[i].linkValue);
  }

  struct Row {
    u32 state, count;
    u8 flags, byte;
  };
  // With no flags, the upper four bits follow the player count less one: 1 gives 0 and 0 wraps to
  // 15, hence 0xF3. Two players give 0x10, to which the flag in the last row adds 0x40.
  for (const Row r : {Row{6, 1, 0, 0x06}, Row{3, 0, 0, 0xF3}, Row{7, 2, NetPeer::kFlagLinkBit4, 0x57}}) {
    p.linkState = r.state;
    p.playerCount = r.count;
    p.peerFlags = r.flags;
    const u32 w2 = Writer();
    NetPeer::WriteLinkStatus(peer, w2);
    EXPECT_EQ(Written(w2).Bytes()[0], r.byte) << r.state << " " << r.count;
  }
}

TEST_F(NetPeerTest, PingRepliesBecomeLatencySamples) {
  // The table reaches just as far as the time entry and the other slots stay 0, so the clock is
  // the one service that can be called here.
  std::vector<u32> slots(system_slot::kGetTimeMs / 4 + 1, 0);
  slots[system_slot::kGetTimeMs / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&Clock>, "PeerClock");
  SystemServicesInstance() = image_.Object(image_.DispatchTable(slots), kSystemServicesBaseSize);
  struct Row {
    const char* name;
    u32 latency, elapsed, after;
  };
  // A sample is half the elapsed time, rounded down. The first one is taken whole, later ones are
  // averaged with the stored value: 102 ms gives 51, and (100 + 51) / 2 is 75. A result of 0 is
  // raised to 1 because a latency of 0 means no sample yet. The last elapsed value is -16 as a
  // signed number and is rejected.
  for (const Row& r : {Row{"701 ms: 350 is taken", 0, 701, 350}, Row{"703 ms: 351 is not", 0, 703, 0},
                       Row{"1 ms: 0 counts as 1", 0, 1, 1}, Row{"100 and 51", 100, 102, 75},
                       Row{"a reply from the future", 40, 0xFFFFFFF0u, 40}}) {
    SCOPED_TRACE(r.name);
    const u32 peer = Peer();
    NetPeer::At(peer).latencyMs = static_cast<u16>(r.latency);
    g_now = 1000;
    const u32 tag = NetPeer::NextPingTag(peer);
    g_now = 1000 + r.elapsed;
    NetPeer::ApplyPingReply(peer, tag + 1);  // an unknown tag
    EXPECT_EQ(NetPeer::At(peer).latencyMs, r.latency);
    NetPeer::ApplyPingReply(peer, tag);
    EXPECT_EQ(NetPeer::At(peer).latencyMs, r.after);
  }
  // Slots wrap from 63 to 0, tags from 255 to 0.
  const u32 peer = Peer();
  // The new tag is the previous slot's tag plus one, kept to 8 bits, and is stored in the
  // following slot.
  NetPeer::At(peer).pingIndex = 63;
  NetPeer::At(peer).pingTag[63] = 255;
  EXPECT_EQ(NetPeer::NextPingTag(peer), 0u);
  EXPECT_EQ(NetPeer::At(peer).pingIndex, 0);
  EXPECT_EQ(NetPeer::NextPingTag(peer), 1u);
  // The instance is global while the object belongs to this test's image, so it is cleared before
  // the test ends.
  SystemServicesInstance() = 0;
}

// Messages make a flush due at once, even a single bit in the packet, while voice data alone is
// held back until its fifth tick.
TEST_F(NetPeerTest, AFlushIsDueForMessagesOrVoiceWaitingFiveTicks) {
  const u32 peer = Peer();
  NetPeer& p = NetPeer::At(peer);
  EXPECT_EQ(NetPeer::NeedsFlush(peer), 0u);
  p.voiceQueue.remoteCount = 1;
  p.voiceQueue.ticksWithData = 4;
  EXPECT_EQ(NetPeer::NeedsFlush(peer), 0u);
  p.voiceQueue.ticksWithData = 5;
  EXPECT_EQ(NetPeer::NeedsFlush(peer), 1u);
  // The tick count stays at 5, so with no remote talkers the result can come only from the packet.
  p.voiceQueue.remoteCount = 0;
  p.packet.writer.position = 1;
  EXPECT_EQ(NetPeer::NeedsFlush(peer), 1u);
}

TEST_F(NetPeerTest, TheLinkStateGatesWhatIsSent) {
  image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
  const u32 peer = Peer();
  const u32 w = Writer();
  // A small payload, so that the messages appended one after another below all fit in one packet
  // and the position only grows.
  BitWriter::WriteBits(w, 0x3, 2);
  for (const u32 type : {2u, 11u, 19u, 22u, 23u}) {
    NetPeer::SendMessage(peer, type, w);
    EXPECT_EQ(NetPeer::At(peer).packet.writer.position, 0u) << type;
  }
  for (const u32 type : {14u, 15u, 20u, 21u}) {
    const u32 before = NetPeer::At(peer).packet.writer.position;
    NetPeer::SendMessage(peer, type, w);
    EXPECT_GT(NetPeer::At(peer).packet.writer.position, before) << type;
  }
  NetPeer::At(peer).linkState = NetPeerState::kAnnounced;
  const u32 before = NetPeer::At(peer).packet.writer.position;
  NetPeer::SendMessage(peer, 2, w);
  EXPECT_GT(NetPeer::At(peer).packet.writer.position, before);
}

TEST_F(NetPeerTest, LinkedStatesAndTheVoiceLinkWanted) {
  const u32 peer = Peer();
  NetPeer& p = NetPeer::At(peer);
  struct Row {
    u32 state, after;
    u8 linked, kind, flags;
    u32 wanted;
  };
  // No session here: the local machine never precedes the host.
  for (const Row r : {Row{7, 6, 1, 3, 0, 0}, Row{8, 8, 1, 3, 0, 0}, Row{3, 3, 1, 3, 0, 0}, Row{6, 6, 1, 3, 0, 0}}) {
    p.linkState = r.state;
    p.linked = r.linked;
    p.connectionKind = r.kind;
    p.peerFlags = static_cast<u8>(r.flags | NetPeer::kFlagVoiceLinkWanted);
    NetPeer::UpdateLinkState(peer);
    EXPECT_EQ(p.linkState, r.after) << r.state;
    EXPECT_EQ((p.peerFlags & NetPeer::kFlagVoiceLinkWanted) != 0, r.wanted != 0) << r.state;
  }
  struct Want {
    u32 state;
    u8 linked, kind, flags;
    u32 wanted;
  };
  // The first row meets all four conditions: state 7, linked, connection kind 3 and link bit 4
  // clear. Each later row breaks exactly one of them.
  for (const Want r : {Want{7, 1, 3, 0, 1}, Want{7, 0, 3, 0, 0}, Want{7, 1, 2, 0, 0},
                       Want{7, 1, 3, NetPeer::kFlagLinkBit4, 0}, Want{6, 1, 3, 0, 0}}) {
    p.linkState = r.state;
    p.linked = r.linked;
    p.connectionKind = r.kind;
    p.peerFlags = r.flags;
    EXPECT_EQ(NetPeer::IsVoiceLinkWanted(peer), r.wanted);
  }
}

TEST_F(NetPeerTest, PlayersAttachToTheVoiceChannelOnce) {
  const u32 peer = Peer();
  NetPeer& p = NetPeer::At(peer);
  p.playerCount = 2;
  Store<u64>(NetPeer::PlayerAt(peer, 0) + 24, 0x0009000000000001ull);
  Store<u64>(NetPeer::PlayerAt(peer, 1) + 24, 0x0009000000000002ull);
  NetPeer::AttachPlayers(peer);
  EXPECT_EQ(p.voiceQueue.remoteCount, 2);
  // The remote talkers stand at the start of the voice queue, each beginning with its user id, so
  // one talker's size leads to the second player.
  EXPECT_EQ(Load<u64>(NetPeer::kVoiceQueue + peer + sizeof(RemoteTalker)), 0x0009000000000002ull);
  ASSERT_EQ(p.channelTable.count, 1);
  EXPECT_EQ(p.channelTable.entries[0].key, NetPeer::kVoiceKey);
  EXPECT_EQ(p.channelTable.entries[0].packet, PeerVoiceQueue::FlagPacketOf(peer + NetPeer::kVoiceQueue));
  ASSERT_EQ(p.keyedTable.count, 1);
  EXPECT_EQ(p.keyedTable.entries[0].handler, orv::addr::kNetPeerOnVoiceChannel);

  // Key 39 present, or full tables: nothing is added twice.
  NetPeer::AttachPlayers(peer);
  EXPECT_EQ(p.channelTable.count, 1);
  EXPECT_EQ(p.keyedTable.count, 1);
  const u32 full = Peer();
  NetPeer::At(full).playerCount = 1;
  // Sixteen entries fill the channel table. The check comes before any change, so the keyed table
  // and the voice queue stay untouched too and no half-attached peer is left.
  NetPeer::At(full).channelTable.count = 16;
  NetPeer::AttachPlayers(full);
  EXPECT_EQ(NetPeer::At(full).keyedTable.count, 0);
  EXPECT_EQ(NetPeer::At(full).voiceQueue.remoteCount, 0);

  // Re-linking the same players leaves the queue; a changed one renews it.
  p.voiceQueue.locals[0].blockFlags[0] = 0;
  NetPeer::RelinkPlayers(peer);
  EXPECT_EQ(p.voiceQueue.locals[0].blockFlags[0], 0) << "unchanged";
  Store<u64>(NetPeer::PlayerAt(peer, 1) + 24, 0x0009000000000003ull);
  NetPeer::RelinkPlayers(peer);
  EXPECT_EQ(p.voiceQueue.locals[0].blockFlags[0], 1) << "attached again";
  EXPECT_EQ(Load<u64>(NetPeer::kVoiceQueue + peer + sizeof(RemoteTalker)), 0x0009000000000003ull);
}

TEST_F(NetPeerTest, SmallOperationsOfPeersAndPlayers) {
  const u32 peer = Peer();
  NetPeer& p = NetPeer::At(peer);
  // The counters wrap at their own width and do not stop at the maximum, so 255 ticks are followed
  // by 0.
  p.tickCount8A = 255;
  p.tickCount8B = 3;
  p.tickCount16 = 0xFFFF;
  NetPeer::AdvanceTickCounts(peer);
  EXPECT_EQ(p.tickCount8A, 0);
  EXPECT_EQ(p.tickCount8B, 4);
  EXPECT_EQ(p.tickCount16, 0);
  EXPECT_EQ(p.tickCount32, 1u);
  for (const auto& [mode, cls] : std::vector<std::pair<u32, u32>>{{0, 0}, {1, 0}, {2, 1}, {3, 2}}) {
    p.mode = mode;
    NetPeer::UpdateModeClass(peer);
    EXPECT_EQ(p.modeClass, cls) << mode;
  }
  NetPeer::QueueIntroduction(peer, 8);
  NetPeer::QueueIntroduction(peer, 12);
  const u32 out = image_.Reserve(4);
  ASSERT_EQ(NetPeer::HasIntroducedIds(peer), 1u);
  NetPeer::PopIntroducedId(out, peer);
  EXPECT_EQ(Load<u16>(out), 12) << "last in, first out";
  NetPeer::PopIntroducedId(out, peer);
  // The list is already empty, so the destination keeps the 8 from the previous call; a caller has
  // to ask HasIntroducedIds first to know whether a value was taken.
  NetPeer::PopIntroducedId(out, peer);
  EXPECT_EQ(Load<u16>(out), 8) << "nothing taken from an empty list";
  NetPeer::ClearReliableHandler(peer, 6);
  EXPECT_EQ(p.receiver.handlers[6], 0u);
  EXPECT_EQ(p.receiver.contexts[6], peer) << "the context stays";

  const u32 player = NetPeer::PlayerAt(peer, 0);
  PeerPlayer::StartVoiceHold(player);
  // The hold starts at 30, so the 31st tick checks that the countdown rests at 0 and does not wrap
  // to 255.
  for (u32 i = 0; i < 31; ++i) PeerPlayer::TickVoiceHold(player);
  EXPECT_EQ(p.players[0].voiceHold, 0);
  p.players[0].voiceActive = 0x81;
  // Only bit 0 of the value counts, so 2 clears the active bit. The low bit of the stored byte
  // survives both calls.
  PeerPlayer::SetVoiceActive(player, 2);
  EXPECT_EQ(p.players[0].voiceActive, 0x01);
  PeerPlayer::SetVoiceActive(player, 1);
  EXPECT_EQ(p.players[0].voiceActive, 0x81);
  const u32 row = image_.Reserve(80);
  Store<u64>(row, 0x1234);
  PeerPlayer::SetRow(player, row);
  EXPECT_EQ(PeerPlayer::IsPresent(player), 1u);
  EXPECT_EQ(Load<u64>(PeerPlayer::GetRow(player, 0)), 0x1234u);
  EXPECT_EQ(PeerPlayer::GetRow(player, 1), PeerPlayer::GetRow(player, 0) + 80);

  // 104 bits of link fields carry to another record.
  p.players[0].slotWord = 0x8000000400000001ull;
  p.players[0].linkByte = 0x42;
  p.players[0].linkValue = 0xDEADBEEF;
  const u32 w = Writer();
  PeerPlayer::WriteLinkFields(player, w);
  EXPECT_EQ(BitWriter::At(w).position, 104u);
  // Reads into the second player of a different peer, which shows that the fields carry no player
  // index and land wherever the caller points.
  const u32 other = NetPeer::PlayerAt(Peer(), 1);
  PeerPlayer::ReadLinkFields(other, Reader(Written(w)));
  EXPECT_EQ(PeerPlayer::At(other).slotWord, 0x8000000400000001ull);
  EXPECT_EQ(PeerPlayer::At(other).linkByte, 0x42);
  EXPECT_EQ(PeerPlayer::At(other).linkValue, 0xDEADBEEFu);
  EXPECT_EQ(PeerPlayer::HasValidSlotWord(other), 1u);

  const u32 a = image_.Reserve(4), b = image_.Reserve(4);
  // The two handles differ only in bit 0, the player index, so they compare as the same peer;
  // 0x0108 belongs to a later one.
  Store<u16>(a, 0x0104);
  Store<u16>(b, 0x0105);
  EXPECT_EQ(ComparePlayerHandlePeers(image_.Words({a}), image_.Words({b})), 0);
  Store<u16>(b, 0x0108);
  EXPECT_LT(ComparePlayerHandlePeers(image_.Words({a}), image_.Words({b})), 0);
  const u32 byte = image_.Reserve(4);
  SetFlagBit5(byte);
  SetFlagBit5(0);
  EXPECT_EQ(Load<u8>(byte), 0x20);
}

// The acknowledgement moves only a nonzero admission to 1, so a peer whose admission is already 0
// is not changed by it.
TEST_F(NetPeerTest, TheReleaseAcknowledgedReleasesTheAdmissionOnce) {
  const u32 peer = Peer();
  NetPeer::OnAdmissionReleaseAcked(6, 0, peer, 0);
  EXPECT_EQ(NetPeer::GetAdmission(peer), 0u) << "0 stays 0";
  NetPeer::SetAdmission(peer, 2);
  NetPeer::OnAdmissionReleaseAcked(6, 0, peer, 0);
  EXPECT_EQ(NetPeer::GetAdmission(peer), 1u);
  NetPeer::OnAdmissionReleaseAcked(6, 0, 0, 0);  // no peer: nothing
}

}  // namespace
