/*
 * Runs the statistics exchange against a session and peers laid out in guest memory and an online
 * service whose replies are scripted. The fixture signs in two users, adds a local peer for them
 * and constructs the exchange. A full run is then Begin, PlatformAdvanceRequests to let the read
 * progress, and Step to let the exchange act on it. Other tests write the record's fields directly
 * to reach a state without the steps before it. Results are read back from the exchange record,
 * the packet's bits and the peers' player records.
 */
#include "port/game/net/online/session_stats_exchange.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_stats.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/triple_key_table.h"
#include "port/game/net/transport/keyed_entry_table.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
namespace sse = SessionStatsExchange;
using X = SessionStatsExchangeRecord;
using PMS = PeerMessageServiceRecord;

// The second byte is 0x09: its low nibble is 9, but neither of its top two bits is set, so both
// ids are unmarked and Begin accepts them.
constexpr u64 kUserA = 0x0009000000000A01ull;
constexpr u64 kUserB = 0x0009000000000B02ull;

// Holds guest addresses rather than host pointers. The user manager, the local users and the
// online service script live outside the fixture, so TearDown puts them back before the next test.
class SessionStatsExchangeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
    // The manager must already exist, because SignIn refreshes it through the instance pointer.
    // Pads 0 and 2 leave a gap, so a player's position in the list (0, 1) differs from the pad
    // number (0, 2).
    SignIn(0, kUserA, "Ada");
    SignIn(2, kUserB, "Bea");
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize));
    GetOnlineState().netSession = session_;
    S().state = NetSessionState::kActive;
    S().hostMark = 1;
    local_ = AddPeer(0x0008, 2);
    S().localPeer = S().hostPeer = local_;
    LocalPlayerList::Add(NetSession::GetLocalPlayers(session_), 0);
    LocalPlayerList::Add(NetSession::GetLocalPlayers(session_), 2);
    exchange_ = sse::Construct(image_.Reserve(sse::kSize));
  }
  void TearDown() override {
    PlatformScriptOnlineService(0, 1245);
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  void SignIn(u32 pad, u64 id, const char* name) {
    k::SetLocalUser(pad, k::SigninState::kSignedInToLive, id, name);
    Translate<UserManager>(UserManagerInstance()->value())->RefreshSlots();
  }
  NetSessionRecord& S() { return NetSessionRecord::At(session_); }
  X& Ex() { return X::At(exchange_); }
  // Gives the peer an id, a player count and a linked state before sorting. Tests keep using the
  // returned address after later peers are added and sorted, so they rely on sorting to leave the
  // record where it is.
  u32 AddPeer(u16 id, u32 players) {
    const u32 peer = NetSession::AllocatePeer(session_);
    NetPeer::At(peer).peerId = id;
    NetPeer::At(peer).playerCount = players;
    NetPeer::At(peer).linkState = NetPeerState::kLinked;
    NetSession::SortPeers(session_);
    return peer;
  }
  // A reader over records of {index, first word, value, time}, cut to
  // `bits` when given.
  u32 Records(std::initializer_list<std::array<u64, 4>> records, u32 bits = 0) {
    // One record takes 8 + 32 + 64 + 64 = 168 bits, or 21 bytes, so the 256-byte buffer has room
    // for twelve.
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, image_.Reserve(256), 256);
    for (const auto& r : records) {
      BitWriter::Write(writer, static_cast<u32>(r[0]), 8);
      BitWriter::Write(writer, static_cast<u32>(r[1]), 32);
      BitWriter::WriteU64(writer, r[2]);
      BitWriter::WriteU64(writer, r[3]);
    }
    const u32 reader = image_.Reserve(sizeof(BitReader));
    // A length of 0 means all that was written, so a cut to zero bits cannot be asked for. A
    // smaller length hides the tail, although its bits are still in the buffer.
    BitReader::Init(reader, BitWriter::GetData(writer), bits != 0 ? bits : BitWriter::GetPosition(writer), false);
    return reader;
  }
  static const StatsRow& Row(u32 peer, u32 player) {
    return *Translate<StatsRow>(NetPeer::PlayerAt(peer, player) + offsetof(PeerPlayer, rows));
  }
  // The service's row for the user: first word and value.
  void ServiceRow(u64 user, u32 rank, s64 value) {
    std::array<u8, kStatsRowBytes> row{};
    StatsRow r{};
    r.rank = rank;
    r.rating = value;
    r.stamp = 1;
    // Stores the id with its highest byte first. For kUserA, i = 1 shifts by 48 and gives 0x09,
    // and i = 7 shifts by 0 and gives 0x01.
    for (u32 i = 0; i < 8; ++i) r.userId[i] = static_cast<u8>(user >> (56 - 8 * i));
    std::memcpy(row.data(), &r, sizeof(r));
    PlatformSetStatisticsRow(0, row);
    // The service's replies carry no stamp: a row is known held when the
    // row cache keeps it.
    const u32 at = image_.Reserve(sizeof(StatsRow), 8);
    *Translate<StatsRow>(at) = r;
    TripleKeyTable::Store(TripleKeyTable::Global(), 0, 0, at);
  }

  orv::testing::ImageBuilder image_;
  u32 session_ = 0, local_ = 0, exchange_ = 0;
};

TEST_F(SessionStatsExchangeTest, ConstructionLeavesTheLandedFieldsWhereTheShutdownFindsThem) {
  EXPECT_EQ(Ex().state, 0u);
  EXPECT_TRUE(NetPacket::IsPacketClass(Load<u32>(exchange_ + sse::kBitWriterTableOffset)));
  EXPECT_EQ(Ex().packet.channel, sse::kPacketChannel);
  EXPECT_EQ(Ex().service.packet.channel, PMS::kPacketChannel);
  EXPECT_EQ(sse::kServiceOffset, 0x8C0u);
  EXPECT_EQ(PeerMessageHost::kSize, 7976u);
}

TEST_F(SessionStatsExchangeTest, ARunSendsEveryLocalPlayersRecordAndStoresItsOwn) {
  ServiceRow(kUserA, 3, 0x0000000500000007ll);
  PlatformScriptOnlineService(2, 0);
  const u32 remote = AddPeer(0x0010, 1);
  SessionStatsRead::Begin(exchange_, session_, TripleKeyTable::Global());
  ASSERT_EQ(Ex().state, sse::kReading);
  EXPECT_EQ(Ex().players.count, 2);
  EXPECT_EQ(Ex().query.state, LeaderboardQuery::kPending);
  PlatformAdvanceRequests();
  // The handlers are already on the remote peer while this read is pending, so a peer that
  // finishes sooner can deliver its records before this machine sends its own.
  sse::Step(exchange_);
  EXPECT_EQ(Ex().state, sse::kReading) << "the read still pending";
  EXPECT_EQ(KeyedEntryTable::Contains(remote + NetPeer::kKeyedTable, sse::kMessageKey), 1u);
  EXPECT_EQ(ChannelTable::Find(remote + NetPeer::kChannelTable, sse::kMessageKey, nullptr), 1u);
  PlatformAdvanceRequests();
  sse::Step(exchange_);
  ASSERT_EQ(Ex().state, sse::kSent);
  // The packet: the sequence, then two records of 168 bits.
  EXPECT_EQ(Ex().packet.writer.position, 10u + 2 * sse::kRecordBits);
  const u32 data = Ex().packet.writer.data;
  // After the 10-bit sequence the first record has its index at bit 10, its first word at 18, the
  // value's high half at 50 and low half at 82, and the time at 114. The second record therefore
  // starts at 10 + 168 = 178.
  EXPECT_EQ(GetBufferBits(8, data, 10), 0u);
  EXPECT_EQ(GetBufferBits(32, data, 18), 3u);
  EXPECT_EQ(GetBufferBits(32, data, 50), 5u);
  EXPECT_EQ(GetBufferBits(32, data, 82), 7u);
  // The index is the position in the local player list, not the pad: the second player is on pad 2
  // but sends 1.
  EXPECT_EQ(GetBufferBits(8, data, 178), 1u) << "the second player's index";
  EXPECT_EQ(GetBufferBits(32, data, 186), 0u) << "a player without a row sends zeros";
  // The sender fills its own peer record as well. Player 1 has no row, yet is marked present with
  // zeros, so presence does not mean that the service had statistics.
  EXPECT_EQ(NetPeer::At(local_).players[0].present, 1);
  EXPECT_EQ(Row(local_, 0).rating, 0x0000000500000007ll);
  EXPECT_EQ(NetPeer::At(local_).players[1].present, 1);
  EXPECT_EQ(Row(local_, 1).rank, 0u);
  // The service waits for a local slot player.
  sse::Step(exchange_);
  EXPECT_EQ(Ex().state, sse::kSent);
  std::memcpy(NetPeer::At(local_).players[0].userId,
              Translate<u8>(LocalPlayerList::GetUserId(NetSession::GetLocalPlayers(session_), 0)), 8);
  // A slot is used only with both a non-zero handle and a valid word, so both are set. The handle
  // 0x0008 is the id given to the local peer.
  S().slots.entries[0].handle = 0x0008;
  S().slots.entries[0].word = SlotWord::kValid;
  S().localMark = 0;
  sse::Step(exchange_);
  ASSERT_EQ(Ex().state, sse::kServiceRunning);
  EXPECT_EQ(Ex().service.session, session_);
  EXPECT_EQ(Ex().service.state, peer_message_state::kAwaitSessionInfo) << "a client waits for the host";
  // The network session ends before the host's description came: the
  // service fails and the exchange is done.
  S().state = NetSessionState::kEnded;
  sse::Step(exchange_);
  EXPECT_EQ(Ex().service.state, peer_message_state::kFailed);
  EXPECT_EQ(Ex().state, sse::kDone);
  S().state = NetSessionState::kActive;
  EXPECT_EQ(sse::IsFinished(exchange_), 1u);
  EXPECT_EQ(sse::IsBusy(exchange_), 0u);
  // Reset takes key 36 out of both of the remote peer's tables and drops the session, undoing what
  // the run installed.
  sse::Reset(exchange_);
  EXPECT_EQ(KeyedEntryTable::Contains(remote + NetPeer::kKeyedTable, sse::kMessageKey), 0u);
  EXPECT_EQ(ChannelTable::Find(remote + NetPeer::kChannelTable, sse::kMessageKey, nullptr), 0u);
  EXPECT_EQ(Ex().session, 0u);
}

TEST_F(SessionStatsExchangeTest, BeginRefusesBusyInactiveOrMarkedRuns) {
  PlatformScriptOnlineService(5, 0);
  // A refused Begin must leave the record alone. Had it gone ahead, the session's two local
  // players would have been copied and the count would be 2.
  Ex().state = sse::kReading;
  SessionStatsRead::Begin(exchange_, session_, 0);
  EXPECT_EQ(Ex().players.count, 0) << "busy: nothing changes";
  Ex().state = sse::kIdle;
  S().state = NetSessionState::kConnecting;
  SessionStatsRead::Begin(exchange_, session_, 0);
  EXPECT_EQ(Ex().state, sse::kDone) << "an inactive session ends even an idle exchange";
  S().state = NetSessionState::kActive;
  SessionStatsRead::Begin(exchange_, session_, 0);
  EXPECT_EQ(Ex().state, sse::kDone) << "finished stays finished";
  sse::Clear(exchange_);
  // Changes the second byte from 0x09 to 0x49 (0100 1001), which sets one of its top two bits
  // beside the low nibble of 9 and so marks the id.
  LocalPlayerList::At(NetSession::GetLocalPlayers(session_)).entries[0].userId[1] = 0x49;
  SessionStatsRead::Begin(exchange_, session_, 0);
  EXPECT_EQ(Ex().state, sse::kDone) << "a marked first player";
  // A pending read re-checks the session and the stop request each frame.
  for (u32 stop : {0u, 1u}) {
    sse::Clear(exchange_);
    LocalPlayerList::At(NetSession::GetLocalPlayers(session_)).entries[0].userId[1] = 0;
    // The player count and the query state are emptied by hand, so both passes begin alike
    // whatever Clear leaves in them.
    Ex().players.count = 0;
    Ex().query.state = 0;
    SessionStatsRead::Begin(exchange_, session_, 0);
    ASSERT_EQ(Ex().state, sse::kReading);
    sse::Step(exchange_);
    EXPECT_EQ(Ex().state, sse::kReading);
    Ex().stopRequest = stop;
    // Each pass has one cause only: with stop 0 the session ends, and with stop 1 the session
    // stays active and the stop request alone ends the run.
    if (stop == 0) S().state = NetSessionState::kEnded;
    sse::Step(exchange_);
    EXPECT_EQ(Ex().state, sse::kDone) << stop;
    S().state = NetSessionState::kActive;
    sse::Reset(exchange_);
  }
}

TEST_F(SessionStatsExchangeTest, ReceivedRecordsAreReadWholeAndStoredPerPlayer) {
  const u32 peer = AddPeer(0x0010, 2);
  struct Case {
    const char* what;
    u32 reader;
    u32 answer;
    // Cutting at 268 bits leaves one whole record, which is kept. Cutting at 104 leaves the index,
    // first word and value complete (8 + 32 + 64) with only the time absent, and still nothing is
    // stored. Running out of bits answers 1; only a bad index answers 0.
    u32 stored;  // players stored
  } cases[] = {
      {"two records", Records({{{0, 4, 0x0000000100000002ull, 9}}, {{1, 5, 6, 9}}}), 1, 2},
      {"a cut second record", Records({{{0, 4, 0x0000000100000002ull, 9}}, {{1, 5, 6, 9}}}, 168 + 100), 1, 1},
      {"a cut first record", Records({{{0, 4, 2, 9}}}, 104), 1, 0},
      {"an index beyond the peer's players", Records({{{0, 4, 0x0000000100000002ull, 9}}, {{2, 5, 6, 9}}}), 0, 1},
      {"an index beyond the two records", Records({{{200, 4, 2, 9}}}), 0, 0},
  };
  for (const Case& c : cases) {
    for (u32 i = 0; i < 2; ++i) {
      NetPeer::At(peer).players[i].present = 0;
      std::memset(NetPeer::At(peer).players[i].rows, 0, 160);
    }
    // Goes through the handler's guest address with a context of 0, so the result has to come from
    // the reader and the peer alone.
    EXPECT_EQ(GuestCall<u32>(orv::addr::kSessionStatsExchangeOnStatsMessage, c.reader, peer, 0u), c.answer) << c.what;
    u32 stored = 0;
    for (u32 i = 0; i < 2; ++i) stored += NetPeer::At(peer).players[i].present;
    EXPECT_EQ(stored, c.stored) << c.what;
    if (c.stored >= 1) {
      EXPECT_EQ(Row(peer, 0).rank, 4u) << c.what;
      // The halves differ on purpose: reading the high half twice would give 0x0000000100000001.
      EXPECT_EQ(Row(peer, 0).rating, 0x0000000100000002ll) << c.what << ": the low half read from its own bits";
      EXPECT_EQ(Row(peer, 0).stamp, 0u) << c.what << ": the time is not kept";
    }
  }
  // As an unsigned index, -1 is 0xFFFFFFFF and lies beyond the peer's two players. A signed
  // comparison would place it below the count.
  EXPECT_EQ(StorePlayerStats(peer, static_cast<u32>(-1), Records({})), 0u);
}

TEST_F(SessionStatsExchangeTest, BusyFollowsThePendingValueAndTheService) {
  struct Case {
    u32 state;
    u8 pending;
    s32 service;
    u8 requested;
    u32 busy;
  } cases[] = {
      {0, 1, 5, 0, 0},  {4, 1, 5, 0, 0},  {1, 0, 0, 0, 1}, {2, 1, 0, 0, 1}, {3, 1, 14, 0, 1}, {3, 0, 0, 0, 0},
      {3, 0, 13, 0, 0}, {3, 0, 14, 0, 0}, {3, 0, 9, 0, 0}, {3, 0, 9, 1, 1}, {2, 0, 5, 0, 1},
  };
  // States 0 and 4 are idle even with a value pending, and states 1 and 2 are busy whatever the
  // service does. In state 3 the answer is 1 when a value is pending or when the service, in state
  // 9, has a result requested.
  for (const Case& c : cases) {
    Ex().state = c.state;
    Ex().pendingFlag = c.pending;
    Ex().service.state = c.service;
    Ex().service.resultRequested = c.requested;
    EXPECT_EQ(sse::IsBusy(exchange_), c.busy) << c.state << " " << int{c.pending} << " " << c.service;
  }
  // In state 3 the pending value goes to the service.
  Ex().state = sse::kServiceRunning;
  Ex().service.state = peer_message_state::kPlaying;
  Ex().service.session = session_;
  Ex().service.resultRequested = 0;
  Ex().pendingFlag = 1;
  Ex().pendingValue = 42;
  sse::Step(exchange_);
  EXPECT_EQ(Ex().service.resultValue, 42u);
  EXPECT_EQ(Ex().service.resultRequested, 1);
  EXPECT_EQ(Ex().pendingFlag, 0);
  EXPECT_EQ(sse::IsRunning(exchange_), 1u);
}

TEST_F(SessionStatsExchangeTest, ResetCancelsAnOutstandingReadFirst) {
  Ex().state = sse::kReading;
  Ex().query.state = LeaderboardQuery::kPending;
  Ex().query.pendingFlag = LeaderboardQuery::kOutstanding;
  // The request word lies inside the exchange record, so a read left outstanding could complete
  // into a record already reset. Reset leaves the word as cancelled, not zero, while the query's
  // flag and state are cleared.
  Store<u32>(exchange_ + sse::kRequestOffset, kOnlineRequestPending);
  sse::Reset(exchange_);
  EXPECT_EQ(Load<u32>(exchange_ + sse::kRequestOffset), kOnlineRequestCancelled);
  EXPECT_EQ(Ex().query.pendingFlag, 0);
  EXPECT_EQ(Ex().query.state, 0u);
  EXPECT_EQ(Ex().state, 0u);
}

TEST_F(SessionStatsExchangeTest, PeersWithFullTablesAreLeftWithoutTheHandler) {
  const u32 full = AddPeer(0x0010, 1);
  for (u32 key = 0; key < KeyedEntryTable::kMaxEntries; ++key) {
    // Keys from 100 upwards stay clear of key 36, so the table fills without already holding the
    // handler.
    KeyedEntryTable::Add(full + NetPeer::kKeyedTable, 100 + key, 0, 0);
  }
  const u32 channels_full = AddPeer(0x0014, 1);
  for (u32 key = 0; key < ChannelTable::kMaxEntries; ++key) {
    ChannelTable::Add(channels_full + NetPeer::kChannelTable, 100 + key, exchange_);
  }
  Ex().session = session_;
  sse::InstallHandlers(exchange_);
  sse::InstallHandlers(exchange_);
  // The handler needs an entry in both tables. When either one is full, the other must not keep a
  // lone entry for key 36.
  EXPECT_EQ(ChannelTable::Find(full + NetPeer::kChannelTable, sse::kMessageKey, nullptr), 0u);
  EXPECT_EQ(KeyedEntryTable::Contains(channels_full + NetPeer::kKeyedTable, sse::kMessageKey), 0u);
  EXPECT_EQ(KeyedEntryTable::At(local_ + NetPeer::kKeyedTable).count, 1) << "installed once";
}

}  // namespace
