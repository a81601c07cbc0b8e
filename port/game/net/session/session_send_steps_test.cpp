// The session's own messages between two sessions on an in-memory network:
// pings, keep-alives, the player packet and the slot-word exchange.

#include <vector>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/net/online/slot_word_arbiter.h"
#include "port/game/net/session/session_fixture.h"
#include "port/game/script/vm/script_value.h"

namespace {

using session_test::Message;

// Two sessions, each holding a linked peer that stands for the other. A test calls a handler on
// one side with a reader it has filled itself, then looks at the queued entries, the peer's packet
// writer or the messages that arrived. Reliable answers are read from the sender's entries, while
// unreliable messages need Flush to go out.
class SessionSendStepsTest : public session_test::SessionTest {
 protected:
  static constexpr u8 kHost = 1, kClient = 2;
  void SetUp() override {
    SessionTest::SetUp();
    host_ = NewSession(kHost, 4);
    client_ = NewSession(kClient, 8);
    // The host flag is what tells the two sessions apart; host_ keeps it as NewSession left it.
    // The cast is needed because ~ widens the flag to int.
    S(client_).flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
    UseSession(host_);
    client_at_host_ = AddPeer(host_, kClient, 8, NetPeerState::kLinked, 1);
    UseSession(client_);
    host_at_client_ = AddPeer(client_, kHost, 4, NetPeerState::kLinked, 1);
    // ReceiveSlotAnswer takes answers from the host's peer and ignores those from another, so the
    // client must know which peer that is.
    Store<u32>(client_ + NetSession::kHostPeer, host_at_client_);
  }
  static NetSessionRecord& S(u32 session) { return NetSessionRecord::At(session); }
  static NetPeer& P(u32 peer) { return NetPeer::At(peer); }
  // Sends what the peer holds and answers the messages that arrived at `tag`.
  std::vector<Message> Flush(u32 session, u32 peer, u8 tag) {
    UseSession(session);
    NetPeer::FlushPacket(peer);
    return SentTo(tag);
  }
  // A word of the requesting local player k asking for `value`.
  static u64 Request(u32 k, u32 value) { return (u64{1} << 63) | (u64{k} << 58) | (u64{value} << 26); }
  // Gives a reader over the 64 bits of w, written by the bit writer, so that the handlers parse a
  // word as they would from a message.
  u32 WordReader(u64 w) {
    return Payload([&](u32 writer) { BitWriter::WriteU64(writer, w); });
  }
  // The 64-bit words of the reliable kind-9 answers the host queued.
  std::vector<u64> QueuedAnswers(u32 peer) {
    std::vector<u64> words;
    const u32 sender = peer + NetPeer::kReliableSender;
    for (u32 i = 0; i < ReliableSender::kMaxEntries; ++i) {
      const ReliableEntry& e = Translate<ReliableSender>(sender)->entries[i];
      // An answer is 80 bits long: two leading bytes, then the 64-bit word. The length test also
      // drops other entries on the channel, and the loop below reads from byte 2 for the same
      // reason.
      if (e.channel != NetSession::kSlotAnswerChannel || e.writer.position != 80) continue;
      u64 w = 0;
      // The most significant byte comes first: the byte at offset 2 is shifted by seven more
      // rounds and ends in bits 56 to 63.
      for (u32 b = 0; b < 8; ++b) w = (w << 8) | Load<u8>(e.writer.data + 2 + b);
      words.push_back(w);
    }
    return words;
  }
  // A missing variable gives -1, so it can't be mistaken for a stored 0, which is the value of a
  // refusal.
  s32 AnswerVariable() {
    const u32 value = StateVariableTree::Find(NetSession::SlotAnswerVariable());
    return value == 0 ? -1 : static_cast<s32>(Translate<ScriptValue>(value)->payload.value());
  }

  u32 host_ = 0, client_ = 0, client_at_host_ = 0, host_at_client_ = 0;
};

TEST_F(SessionSendStepsTest, APingIsAnsweredWithItsTagButNotToAnUnlinkedPeer) {
  UseSession(host_);
  NetSession::AnswerPing(Payload([](u32 w) { BitWriter::WriteBits(w, 0xA5, 8); }), client_at_host_);
  const std::vector<Message> got = Flush(host_, client_at_host_, kClient);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, NetSession::kPongMessage);
  u32 at = 0;
  EXPECT_EQ(got[0].Take(at, 8), 0xA5u);

  // The first pong has been flushed, so a writer position of 0 after the second ping shows that
  // nothing was queued for the unlinked peer.
  P(client_at_host_).linkState = NetPeerState::kUnlinked;
  NetSession::AnswerPing(Payload([](u32 w) { BitWriter::WriteBits(w, 0xA5, 8); }), client_at_host_);
  EXPECT_EQ(P(client_at_host_).packet.writer.position, 0u);
}

TEST_F(SessionSendStepsTest, KeepAlivesGoAfterTwelveQuietTicksToPeersWithNothingToFlush) {
  struct Row {
    u32 ticks;
    u32 link;
    bool holds_bits;
    bool sent;
  } rows[] = {
      {11, NetPeerState::kLinked, false, false},   {12, NetPeerState::kLinked, false, true},
      {12, NetPeerState::kLinked, true, false},    {12, NetPeerState::kClosed, false, false},
      {40, NetPeerState::kUnlinked, false, false},
  };
  UseSession(host_);
  const u32 local = S(host_).localPeer;
  P(local).tickCount8B = 0;
  for (const Row& row : rows) {
    NetPeer& p = P(client_at_host_);
    // Rows share one peer and nothing is flushed between them. Without this, the keep-alive of one
    // row would count as held bits in the next.
    p.packet.writer.position = 0;
    p.linkState = row.link;
    p.tickCount8B = static_cast<u8>(row.ticks);
    if (row.holds_bits) NetPeer::SendMessage(client_at_host_, 22, Writer());
    // Taken after the row's own message is queued, so that the comparison sees just what
    // SendKeepAlives adds.
    const u32 before = p.packet.writer.position;
    NetSession::SendKeepAlives(host_);
    EXPECT_EQ(p.packet.writer.position != before, row.sent) << row.ticks << " " << row.link;
  }
}

TEST_F(SessionSendStepsTest, AClaimOfMoreThanTwoPlayersChangesNothing) {
  P(host_at_client_).playerCount = 1;
  const u32 reader = Payload([](u32 w) { BitWriter::WriteBits(w, 3, 8); });
  // The handler returns 1 even for the refused count of 3; the refusal shows only in the player
  // count, which stays at 1.
  EXPECT_EQ(NetSession::OnKey35(reader, host_at_client_, client_), 1u);
  EXPECT_EQ(P(host_at_client_).playerCount, 1u);
}

TEST_F(SessionSendStepsTest, TheSlotInfoOfTheDefaultsIsTheDescriptionThenTwoZeroNibbles) {
  const u32 session = NetSession::Construct(image_.Reserve(NetSession::kSize));
  const u32 writer = Writer();
  NetSession::WriteSlotInfo(session, writer);
  // 31 description bytes are 248 bits, and the two nibbles bring them to 256. Both nibbles
  // therefore share byte 31, the last one checked below.
  EXPECT_EQ(BitWriter::At(writer).position, 256u);
  const u8 head[] = {0x68, 0x00, 0x02, 0x00, 0x19, 0x80, 0x00, 0x00};
  const u32 data = BitWriter::At(writer).data;
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(Load<u8>(data + i), head[i]) << i;
  EXPECT_EQ(Load<u8>(data + 16), 63) << "the first record's mark";
  EXPECT_EQ(Load<u8>(data + 31), 0) << "no open slots, no players";
}

TEST_F(SessionSendStepsTest, TheHostGrantsAFreeWordRefusesATakenOneAndRecordsAtMostSevenGrants) {
  UseSession(host_);
  const u32 arbiter = host_ + offsetof(NetSessionRecord, arbiter);
  // Eight different values, 0x101 to 0x108, so no request clashes with another. All eight are
  // granted, but the record of grants stops at seven.
  for (u32 v = 1; v <= 8; ++v)
    NetSession::ReceiveSlotRequest(host_, WordReader(Request(0, 0x100 + v)), client_at_host_);
  // Player 1 asks for the value player 0 was granted first. Its word is 0x8400000404000000: bit
  // 63, 1 shifted to bit 58 and 0x101 shifted to bit 26.
  NetSession::ReceiveSlotRequest(host_, WordReader(Request(1, 0x101)), client_at_host_);
  EXPECT_EQ(SlotWordArbiter::At(arbiter).grantCount, 7);
  const std::vector<u64> answers = QueuedAnswers(client_at_host_);
  ASSERT_EQ(answers.size(), 9u);
  // A grant is the request's own word with bit 62 set; a refusal sends the word back with that bit
  // clear.
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(answers[i], Request(0, 0x101 + i) | (u64{1} << 62)) << "granted " << i;
  EXPECT_EQ(answers[8], Request(1, 0x101)) << "taken by an earlier grant";
}

TEST_F(SessionSendStepsTest, OnlyTheHostAnswersSlotRequests) {
  UseSession(client_);
  NetSession::ReceiveSlotRequest(client_, WordReader(Request(0, 0x100)), host_at_client_);
  EXPECT_TRUE(QueuedAnswers(host_at_client_).empty());
}

TEST_F(SessionSendStepsTest, ASlotAnswerFromTheHostStoresTheWordOrRefusesAndClearsTheAskedFlag) {
  UseSession(client_);
  LocalPlayerList& players = S(client_).localPlayers;
  players.count = 1;
  // The one local player has list index 0 but user index 3. The row asking for player 3 is
  // refused, which shows that the number in the word is a list index.
  players.entries[0].userIndex = 3;
  struct Row {
    u64 word;
    bool from_host;
    // The value expected in the answer variable; -1 marks a row where it must stay as it was.
    s32 variable;
    u64 stored;
  } rows[] = {
      {Request(0, 0x55) | (u64{1} << 62), true, 1, Request(0, 0x55) | (u64{1} << 62)},
      {Request(0, 0x66), true, 0, 0},
      {Request(3, 0x77) | (u64{1} << 62), true, 0, 0},  // no local player 3
      {Request(0, 0x88) | (u64{1} << 62), false, -1, 0},
  };
  for (const Row& row : rows) {
    players.entries[0].slotWord = 0;
    // The word is kept both in the local player list and in the local peer's players, so both
    // copies are cleared here and checked below.
    P(S(client_).localPeer).players[0].slotWord = 0;
    // 9 is neither the 1 of a grant nor the 0 of a refusal, so an ignored answer leaves it
    // visible.
    StateVariableTree::SetByteValue(NetSession::SlotAnswerVariable(), 9);
    S(client_).flags |= NetSessionRecord::kFlagSlotAsked;
    const u32 from = row.from_host ? host_at_client_ : AddPeer(client_, 7, 12, NetPeerState::kLinked, 1);
    NetSession::ReceiveSlotAnswer(client_, WordReader(row.word), from);
    EXPECT_EQ(AnswerVariable(), row.variable < 0 ? 9 : row.variable) << std::hex << row.word;
    EXPECT_EQ(players.entries[0].slotWord, row.stored) << std::hex << row.word;
    EXPECT_EQ(P(S(client_).localPeer).players[0].slotWord, row.stored);
    // An answer from the host ends the request whether it grants or refuses. One from another peer
    // leaves the flag set, as the request is still open.
    EXPECT_EQ((S(client_).flags & NetSessionRecord::kFlagSlotAsked) != 0, !row.from_host);
  }
}

TEST_F(SessionSendStepsTest, ClientsRemoveOnlyTheStatusKeysOfAPeerThatIsNotTheHost) {
  UseSession(client_);
  const u32 other = AddPeer(client_, 7, 12, NetPeerState::kLinked, 1);
  const u32 keyed = other + NetPeer::kKeyedTable;
  for (u32 key = 32; key <= 35; ++key) NetPeer::AddKeyedHandler(other, key, 0x82000000, 0);
  NetSession::UnregisterPeerHandlers(client_, other);
  // Contains gives a non-zero result for a key that is present: 32 and 33 must survive, while 34
  // and 35 go.
  EXPECT_NE(KeyedEntryTable::Contains(keyed, 32), 0u);
  EXPECT_NE(KeyedEntryTable::Contains(keyed, 33), 0u);
  EXPECT_EQ(KeyedEntryTable::Contains(keyed, 34), 0u);
  EXPECT_EQ(KeyedEntryTable::Contains(keyed, 35), 0u);
}

}  // namespace
