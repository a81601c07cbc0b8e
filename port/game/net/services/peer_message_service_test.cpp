/*
 * Tests the service as one machine of a small game, with a simulated session, scripted platform
 * requests and hand-built peer messages. The fixture sets up a hosting machine with one local and
 * one remote player; tests that need a client or another state change those records directly.
 * Frame stands for one game frame, Message and Deliver play the other machine, and Play combines
 * them to bring a hosted run to Playing. Assertions then look at the service's state, the record
 * flags, the packet's bits and the logged platform calls.
 */
#include "port/game/net/services/peer_message_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/channel_table.h"
#include "port/game/net/transport/keyed_entry_table.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using S = PeerMessageServiceRecord;
using MT = MatchSessionTask;
namespace pms = PeerMessageService;
namespace ps = peer_message_state;
namespace ms = match_task_state;
namespace rf = peer_record_flag;

// The last hexadecimal digits, 1 and 2, matter: AddPeer derives the players' statistics from them.
constexpr u64 kLocalUser = 0x0009000000000A01ull;
constexpr u64 kRemoteUser = 0x0009000000000B02ull;
// Peer ids are multiples of 4, because the low two bits of a player id number the players of a
// peer.
constexpr u16 kLocalPeer = 0x0008;
constexpr u16 kRemotePeer = 0x0010;

void PutId(u8* bytes, u64 id) {
  // Most significant byte first: i = 0 shifts by 56 and i = 7 by 0, the order in which the service
  // reads ids back.
  for (u32 i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(id >> (56 - 8 * i));
}

// One machine of a two-player game: its local peer with one player and a
// remote peer with one, both in the slots with statistics.
class PeerMessageServiceTest : public orv::testing::GuestTest {
 public:
  void SetUp() override {
    GuestTest::SetUp();
    // Users are process-wide, so those of an earlier test are cleared before this one's is set.
    tol::kernel::ClearLocalUsers();
    tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInToLive, kLocalUser, "Ada");
    PlatformScriptRequests("", RequestOutcome::Success());
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize, 8));
    N().state = NetSessionState::kActive;
    N().hostMark = 1;
    N().localMark = 0;
    local_ = AddPeer(kLocalPeer, {kLocalUser});
    remote_ = AddPeer(kRemotePeer, {kRemoteUser});
    N().localPeer = local_;
    // Hosting is recorded twice: the service's own role comes from the flag, while the sender of a
    // description is compared with the host peer. A test that changes the role must change both.
    N().hostPeer = local_;
    N().flags |= NetSessionRecord::kFlagHost;
    const u32 list = NetSession::GetLocalPlayers(session_);
    // The service looks up a local record's user id in this list to get the user index to join;
    // without the entry the local player would be left out of the join.
    LocalPlayerList::At(list).count = 1;
    LocalPlayerList::At(list).entries[0].userIndex = 0;
    Store<u64>(LocalPlayerList::GetUserId(list, 0), kLocalUser);
    service_ = image_.Reserve(sizeof(S), 8);
    pms::Construct(service_);
  }
  void TearDown() override {
    tol::kernel::ClearLocalUsers();
    GuestTest::TearDown();
  }
  NetSessionRecord& N() { return NetSessionRecord::At(session_); }
  S& Svc() { return S::At(service_); }
  MT& Task() { return Svc().task; }
  u32 AddPeer(u16 id, std::vector<u64> users) {
    const u32 peer = NetSession::AllocatePeer(session_);
    NetPeer::At(peer).peerId = id;
    NetPeer::At(peer).playerCount = static_cast<u32>(users.size());
    NetPeer::At(peer).linkState = NetPeerState::kLinked;
    for (u32 i = 0; i < users.size(); ++i) {
      PeerPlayer& p = NetPeer::At(peer).players[i];
      PutId(p.userId, users[i]);
      // The same id goes into the slot's handle below, which ties the slot to this player.
      p.playerId = static_cast<u16>(id + i);
      p.present = 1;
      // Column A value 1 and column B value 1: what the results carry.
      PutId(p.rows[0] + 8, 0x100 + users[i] % 16);
      // The value's low digit is the user id modulo 16: the local player gets 0x101 and 0x201, the
      // remote one 0x102 and 0x202, so a wrong player or column shows in a result.
      PutId(p.rows[1] + 8, 0x200 + users[i] % 16);
      SlotTable::At(NetSession::GetSlotTable(session_)).entries[slot_].handle = static_cast<u16>(id + i);
      SlotTable::At(NetSession::GetSlotTable(session_)).entries[slot_].word = SlotWord::kValid;
      // The slot index runs on across calls, so peers added later do not overwrite the slots of
      // earlier ones.
      ++slot_;
    }
    // Sorting follows the assignment of the id, and is repeated wherever a test changes one.
    NetSession::SortPeers(session_);
    return peer;
  }
  void Frame() {
    // Requests advance first, so one that completes in this frame is already visible to the
    // service's update.
    PlatformAdvanceRequests();
    pms::Update(service_);
  }
  void Frames(u32 n) {
    for (u32 i = 0; i < n; ++i) Frame();
  }
  // A reader over a message of the kind (kind 0 with the info bytes, nonce
  // and start time).
  u32 Message(u8 kind, u64 nonce = 0, u64 time = 0, u32 info_seed = 0) {
    const u32 writer = image_.Reserve(sizeof(BitWriter), 8);
    BitWriter::Construct(writer, image_.Reserve(256, 8), 256);
    BitWriter::Write(writer, kind, 8);
    if (kind == pms::kKindSessionInfo) {
      // The information bytes count up from the seed, so a byte's expected value follows from its
      // index.
      for (u32 i = 0; i < 60; ++i) BitWriter::Write(writer, (info_seed + i) & 0xFF, 8);
      BitWriter::WriteU64(writer, nonce);
      BitWriter::WriteU64(writer, time);
    }
    const u32 reader = image_.Reserve(sizeof(BitReader), 8);
    // The reader is given the writer's position as its length, so it ends where the message does
    // and the service's length check sees the true size.
    BitReader::Init(reader, BitWriter::GetData(writer), BitWriter::GetPosition(writer), false);
    return reader;
  }
  u32 Deliver(u32 peer, u32 reader) {
    // The call goes through the guest address that the service registers with peers, so the
    // handler's argument order is tested along with its logic.
    return GuestCall<u32>(orv::addr::kPeerMessageServiceOnPeerMessage, reader, peer, service_);
  }
  // A hosted run brought to Playing, the remote machine's ready message
  // delivered once the host waits for it.
  void Play() {
    // The asserts here leave this helper alone, not the test that called it, so a caller has to
    // check HasFatalFailure before going on.
    pms::Begin(service_, session_, 1);
    ASSERT_EQ(Svc().state, ps::kAwaitCreated);
    // The frame limit turns a run that gets stuck into a failed assertion instead of an endless
    // loop.
    for (u32 i = 0; i < 40 && Svc().state != ps::kPlaying; ++i) {
      if (Svc().state == ps::kHostAwaitReady) Deliver(remote_, Message(pms::kKindReady));
      Frame();
    }
    ASSERT_EQ(Svc().state, ps::kPlaying);
  }
  GroupedRecord& Rec(u32 i) { return Svc().players.groups[0].records[i]; }
  u32 PacketBits(u32 bits, u32 offset) { return GetBufferBits(bits, Svc().packet.writer.data, offset); }

  orv::testing::ImageBuilder image_;
  u32 session_ = 0, local_ = 0, remote_ = 0, service_ = 0, slot_ = 0;
};

TEST_F(PeerMessageServiceTest, TheHostDescribesItsSessionWaitsForTheOtherMachineAndStartsWithEveryoneReady) {
  pms::Begin(service_, session_, 1);
  ASSERT_EQ(Svc().state, ps::kAwaitCreated);
  EXPECT_EQ(Svc().players.groups[0].count, 2u);
  // Compared whole, not masked: at the start the local player must not be ready yet.
  EXPECT_EQ(Rec(0).flags, rf::kLocal);
  for (u32 peer : {local_, remote_}) {
    EXPECT_EQ(KeyedEntryTable::Contains(peer + NetPeer::kKeyedTable, S::kMessageKey), 1u);
    EXPECT_EQ(ChannelTable::Find(peer + NetPeer::kChannelTable, S::kMessageKey, nullptr), 1u);
  }
  EXPECT_EQ(pms::IsBusy(service_), 1u);

  // The loop ends on its own because the host cannot pass kHostAwaitReady without the remote
  // player's message.
  for (u32 i = 0; i < 10 && Svc().state < ps::kHostAwaitReady; ++i) Frame();
  ASSERT_EQ(Svc().state, ps::kHostAwaitReady);
  // The description went out: kind 0, the 60 bytes, the nonce high half
  // first, then the start time.
  const u64 nonce = Task().base.nonce;
  ASSERT_NE(nonce, 0u);
  EXPECT_EQ(Svc().sessionParams.nonce, nonce);
  // Ten bits come before the kind, which puts it at bit 10 and the information at bit 18. The
  // nonce follows 480 bits later at 498, and its low half at 530.
  EXPECT_EQ(PacketBits(8, 10), 0u);
  EXPECT_EQ(PacketBits(8, 18), Task().base.sessionInfo[0]);
  EXPECT_EQ(PacketBits(32, 18 + 480), static_cast<u32>(nonce >> 32));
  EXPECT_EQ(PacketBits(32, 18 + 512), static_cast<u32>(nonce));
  EXPECT_NE(Svc().sessionParams.startTime, 0u);

  // Extra frames show that the host really waits and was not just observed on its way through the
  // state.
  Frames(5);
  EXPECT_EQ(Svc().state, ps::kHostAwaitReady) << "the remote player's machine has not announced itself";
  EXPECT_EQ(Deliver(remote_, Message(pms::kKindReady)), 0u);
  EXPECT_EQ(Rec(1).flags & rf::kReady, rf::kReady);
  EXPECT_EQ(Rec(0).flags & rf::kReady, 0) << "the local player becomes ready with this machine's own message";
  for (u32 i = 0; i < 10 && Svc().state != ps::kPlaying; ++i) Frame();
  ASSERT_EQ(Svc().state, ps::kPlaying);
  EXPECT_EQ(Rec(0).flags & rf::kReady, rf::kReady);
  EXPECT_EQ(PacketBits(8, 10), 1u) << "the ready message replaced the description";
  // Ten leading bits and an 8-bit kind make 18, so nothing of the longer description is left in
  // the packet.
  EXPECT_EQ(Svc().packet.writer.position, 18u);

  const auto calls = PlatformSessionCalls();
  const auto has = [&](const std::string& prefix) {
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("OnlineSessionCreate flags=0x35"));
  EXPECT_TRUE(has(fmt::format("OnlineSessionJoinById {:#x} {:#018x}:public", Task().base.handle, kRemoteUser)));
  EXPECT_TRUE(has(fmt::format("OnlineSessionRegister {:#x} nonce={:#018x}", Task().base.handle, nonce)));
  EXPECT_TRUE(has("OnlineSessionStart"));

  // In Playing the service is busy only with a result asked for.
  EXPECT_EQ(pms::IsBusy(service_), 0u);
  pms::RequestResult(service_, 4);
  EXPECT_EQ(pms::IsBusy(service_), 1u);
}

// One way for play to end, with the flags, results and state it should lead to.
struct EndCase {
  const char* what;
  std::function<void(PeerMessageServiceTest&)> end;
  u8 local, remote;  // result bits afterwards, Ready and Local left out
  std::vector<PlatformGameResult> results;
  // The state in which the service leaves kWritingResults: straight to ending, or first through
  // the leaving of departed players.
  s32 after;
};

std::vector<EndCase> EndCases() {
  // Mode 1 is the one Play begins with, and a run starts at result row 0; both must agree with the
  // identifier expected in the entries.
  const u32 mode_id = pms::ResultIdentifier(1, 0);
  return {
      {"the session ends",
       [](PeerMessageServiceTest& t) { t.N().state = NetSessionState::kEnded; },
       rf::kResultC,
       rf::kResultB | rf::kResultD,
       {},
       ps::kAwaitEnded},
      {"the session is lost",
       [](PeerMessageServiceTest& t) { t.N().state = NetSessionState::kIdle; },
       rf::kResultB | rf::kResultD,
       rf::kResultC,
       {},
       ps::kAwaitEnded},
      {"an even result",
       [](PeerMessageServiceTest& t) { pms::RequestResult(t.service_, 6); },
       rf::kResultA | rf::kResultC | rf::kResultD,
       rf::kResultA | rf::kResultC | rf::kResultD,
       {{mode_id, 0x101}, {mode_id, 0x201}},
       ps::kAwaitEnded},
      {"an odd result",
       [](PeerMessageServiceTest& t) { pms::RequestResult(t.service_, 7); },
       rf::kResultB | rf::kResultC,
       rf::kResultB | rf::kResultC,
       {},
       ps::kAwaitEnded},
      {"a departure before a requested result",
       [](PeerMessageServiceTest& t) {
         // Both events fall in the same frame. The expected flags show the departure winning: the
         // remote player has 0x20, 0x08 and 0x02, the local one has 0x04 rather than result bit A,
         // and so no entries are written.
         pms::RequestResult(t.service_, 6);
         NetPeer::At(t.remote_).linkState = NetPeerState::kClosed;
       },
       rf::kResultC,
       rf::kDeparted | rf::kResultB | rf::kResultD,
       {},
       ps::kAwaitLeave},
  };
}

// The parameter is an index into EndCases, not the case itself.
class PeerMessageResultsTest : public PeerMessageServiceTest, public ::testing::WithParamInterface<u32> {};

TEST_P(PeerMessageResultsTest, TheEndOfPlayMarksEveryPlayerAndWritesTheirResults) {
  const EndCase c = EndCases().at(GetParam());
  {
    // Play asserts inside a helper, so a failure there has to be checked here to stop the test.
    Play();
    if (HasFatalFailure()) return;
    Frames(3);
    EXPECT_EQ(Svc().state, ps::kPlaying) << c.what << ": nothing happens while play goes on";
    // The count is taken before the end is triggered, so that the check after one frame can show
    // the first write has been issued but not completed.
    const size_t writes = PlatformSessionStatsWrites().size();
    c.end(*this);
    Frame();
    EXPECT_EQ(Svc().state, ps::kWritingResults) << c.what;
    EXPECT_EQ(PlatformSessionStatsWrites().size(), writes) << c.what << ": the first write runs";
    // The mask 0x3E keeps the departed bit and the four result bits, 0x20 to 0x02, and drops Local
    // (0x80) and Ready (0x40).
    EXPECT_EQ(Rec(0).flags & 0x3E, c.local) << c.what;
    EXPECT_EQ(Rec(1).flags & 0x3E, c.remote) << c.what;
    for (u32 i = 0; i < 20 && Svc().state == ps::kWritingResults; ++i) Frame();
    EXPECT_EQ(Svc().state, c.after) << c.what;
    EXPECT_EQ(PlatformGameResults(), c.results) << c.what << ": only a local player with bit 0x10 has entries";
    std::vector<u64> written;
    // The list covers both records in table order, so a player skipped or written twice would
    // show.
    for (const auto& w : PlatformSessionStatsWrites()) written.push_back(w.userId);
    EXPECT_EQ(written, (std::vector<u64>{kLocalUser, kRemoteUser})) << c.what << ": every player is written";
    // Both expected exits, kAwaitLeave and kAwaitEnded, must lead on to kFinished within the
    // limit.
    for (u32 i = 0; i < 20 && Svc().state != ps::kFinished; ++i) Frame();
    EXPECT_EQ(Svc().state, ps::kFinished) << c.what;
    EXPECT_EQ(Svc().session, 0u);
  }
}
// The range gives the indexes 0 to 4, one per entry of EndCases; an added case is not run until
// the upper bound grows with it.
INSTANTIATE_TEST_SUITE_P(EveryEnd, PeerMessageResultsTest, ::testing::Range(0u, 5u));

TEST_F(PeerMessageServiceTest, AClientTakesTheDescriptionOnlyFromTheHostAndRegistersWithItsNonce) {
  // The fixture's machine becomes a client: it loses the host flag, and the remote peer takes over
  // as host.
  N().flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
  N().hostPeer = remote_;
  pms::Begin(service_, session_, 0);
  ASSERT_EQ(Svc().state, ps::kAwaitSessionInfo);
  Frames(3);
  EXPECT_EQ(Svc().state, ps::kAwaitSessionInfo) << "no description yet";

  // Kind 0 from a peer that does not host changes nothing.
  const u32 stranger = AddPeer(0x0020, {});
  // The message is complete and well formed, so the sender is the sole reason for refusing it. The
  // next delivery tries this machine's own peer, which is not the host either.
  EXPECT_EQ(Deliver(stranger, Message(0, 0x1111222233334444ull, 5, 7)), 0u);
  EXPECT_EQ(Deliver(local_, Message(0, 0x1111222233334444ull, 5, 7)), 0u);
  EXPECT_EQ(Svc().sessionParams.nonce, 0u);
  Frame();
  EXPECT_EQ(Svc().state, ps::kAwaitSessionInfo);

  // A description cut short is not taken.
  const u32 cut = Message(1);
  // A ready message is just its 8-bit kind. Turning that byte into 0 makes a description with no
  // body, against the 608 bits required.
  Store<u8>(BitReader::At(cut).data, 0);
  // Sent by the real host, so that the length check is what refuses it.
  EXPECT_EQ(Deliver(remote_, cut), 0u);
  EXPECT_EQ(Svc().sessionParams.nonce, 0u);

  // The host's: read whole, 64-bit fields high half first.
  EXPECT_EQ(Deliver(remote_, Message(0, 0x0102030405060708ull, 0x1122334455667788ull, 0x40)), 1u);
  EXPECT_EQ(Svc().sessionParams.nonce, 0x0102030405060708ull);
  EXPECT_EQ(Svc().sessionParams.startTime, 0x1122334455667788ull);
  // The seed is 0x40 and the byte counts up by its index, so the last of the 60 is 0x40 + 59 =
  // 0x7B.
  EXPECT_EQ(Svc().sessionParams.sessionInfo[59], 0x40 + 59);
  Frame();
  EXPECT_EQ(Svc().state, ps::kAwaitCreated);
  // A client's task is armed with the service's own parameter block, where a host's gets 0.
  EXPECT_EQ(Task().params, service_ + offsetof(S, sessionParams));
  for (u32 i = 0; i < 10 && Svc().state < ps::kAwaitAllReady; ++i) Frame();
  ASSERT_EQ(Svc().state, ps::kAwaitAllReady) << "a client waits for nobody before registering";
  const auto calls = PlatformSessionCalls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) {
    return c.find("OnlineSessionRegister") == 0 && c.find("nonce=0x0102030405060708") != std::string::npos;
  }));
  EXPECT_EQ(PacketBits(8, 10), 1u) << "its own ready message";
  // The local player is ready by now, so the remote record is what holds the start back.
  Frames(3);
  EXPECT_EQ(Svc().state, ps::kAwaitAllReady) << "the host's player is not ready";
  Deliver(remote_, Message(1));
  for (u32 i = 0; i < 5 && Svc().state != ps::kPlaying; ++i) Frame();
  EXPECT_EQ(Svc().state, ps::kPlaying);
}

TEST_F(PeerMessageServiceTest, MessagesAreIgnoredWhileTheServiceOrTheSessionIsNotRunning) {
  struct Case {
    const char* what;
    s32 state;
    u32 sessionState;
    bool bound;
  } cases[] = {
      {"idle", ps::kIdle, NetSessionState::kActive, true},
      {"failed", ps::kFailed, NetSessionState::kActive, true},
      {"the session ending", ps::kAwaitAllReady, NetSessionState::kEnded, true},
      {"no session", ps::kAwaitAllReady, NetSessionState::kActive, false},
  };
  // This run is there to fill the player records; the loop then overwrites the state and the
  // session for its cases.
  pms::Begin(service_, session_, 0);
  for (const Case& c : cases) {
    Svc().state = c.state;
    // Each case breaks one condition of the message handler and leaves the others met, so a check
    // that goes missing shows up under its own name.
    Svc().session = c.bound ? session_ : 0u;
    N().state = c.sessionState;
    // Cleared on each pass, so a flag set wrongly by one case cannot be blamed on the next.
    Rec(1).flags = 0;
    EXPECT_EQ(Deliver(remote_, Message(1)), 0u) << c.what;
    EXPECT_EQ(Rec(1).flags, 0) << c.what;
  }
}

TEST_F(PeerMessageServiceTest, BeginRefusesWhatItCannotRunAndRegistersEachPeerOnce) {
  // A peer with two players gets one entry in each table.
  const u32 pair = AddPeer(0x0030, {0x0009000000000C03ull, 0x0009000000000C04ull});
  pms::Begin(service_, session_, 0);
  ASSERT_EQ(Svc().state, ps::kAwaitCreated);
  // The two players have ids 0x0030 and 0x0031, which both reduce to peer 0x0030, so the second
  // finds the message registered.
  EXPECT_EQ(KeyedEntryTable::At(pair + NetPeer::kKeyedTable).count, 1u);
  EXPECT_EQ(ChannelTable::At(pair + NetPeer::kChannelTable).count, 1u);

  pms::Begin(service_, session_, 0);
  EXPECT_EQ(Svc().state, ps::kFailed) << "a run under way";
  // Now the state is failed and not running, so this call is stopped by a different check from the
  // one before.
  pms::Begin(service_, session_, 0);
  EXPECT_EQ(Svc().state, ps::kFailed) << "a failed service waits for its reset";
  pms::Reset(service_);
  EXPECT_EQ(Svc().state, ps::kIdle);
  EXPECT_EQ(KeyedEntryTable::Contains(pair + NetPeer::kKeyedTable, S::kMessageKey), 0u) << "registrations removed";
  EXPECT_EQ(Task().base.handle, 0u) << "the task aborted";

  // With this mark no slot counts as local, so Begin fails before it gathers players or registers
  // anything.
  N().localMark = 2;
  pms::Begin(service_, session_, 0);
  EXPECT_EQ(Svc().state, ps::kFailed) << "no local player in the slots";
  pms::Reset(service_);
  N().localMark = 0;

  // A full handler table fails the run; a player whose peer is missing is
  // passed over.
  for (u32 key = 0; KeyedEntryTable::At(remote_ + NetPeer::kKeyedTable).count < KeyedEntryTable::kMaxEntries; ++key) {
    // Keys from 100 upwards do not collide with the message's key 37; a collision would look like
    // an existing registration, and the full table would go unnoticed.
    KeyedEntryTable::Add(remote_ + NetPeer::kKeyedTable, 100 + key, orv::addr::kPeerMessageServiceOnPeerMessage, 0);
  }
  pms::Begin(service_, session_, 0);
  EXPECT_EQ(Svc().state, ps::kFailed) << "a full handler table";
  pms::Reset(service_);
  // The filler entries have other keys, so Reset leaves them and the test has to clear the table
  // itself.
  KeyedEntryTable::Clear(remote_ + NetPeer::kKeyedTable);
  pms::Begin(service_, session_, 0);
  ASSERT_EQ(Svc().state, ps::kAwaitCreated);
  pms::Reset(service_);
  NetPeer::At(pair).peerId = 0x0040;
  NetSession::SortPeers(session_);
  // Record 2 is the first player of the pair. Its id still points to peer 0x0030 after the peer
  // has moved to 0x0040, so the lookup finds nothing.
  Svc().players.groups[0].records[2].playerId = 0x0030;
  Svc().session = session_;
  // Reset cleared the session and state, so both are set by hand to call the registration alone.
  Svc().state = ps::kAwaitCreated;
  pms::RegisterWithPeers(service_);
  EXPECT_EQ(Svc().state, ps::kAwaitCreated) << "a peer not found is skipped";
  EXPECT_EQ(KeyedEntryTable::Contains(remote_ + NetPeer::kKeyedTable, S::kMessageKey), 1u);
}

TEST_F(PeerMessageServiceTest, TheRunFailsWhenTheSessionLeavesBeforeTheStartButNotAfter) {
  struct Case {
    s32 state;
    bool fails;
  } cases[] = {{ps::kAwaitSessionInfo, true},
               {ps::kHostAwaitReady, true},
               {ps::kAwaitAllReady, true},
               {ps::kAwaitStarted, false},
               {ps::kAwaitLeave, false}};
  // The states straddle the limit: 7 is the last in which a lost session is fatal, 8 the first in
  // which it is not.
  for (const Case& c : cases) {
    pms::Reset(service_);
    N().state = NetSessionState::kActive;
    pms::Begin(service_, session_, 0);
    // The state is forced after a normal Begin, so the records and the task are those of a real
    // run.
    Svc().state = c.state;
    N().state = NetSessionState::kEnded;
    Frame();
    EXPECT_EQ(Svc().state == ps::kFailed, c.fails) << c.state;
  }
  // A failing task fails the service at its next step.
  pms::Reset(service_);
  N().state = NetSessionState::kActive;
  pms::Begin(service_, session_, 0);
  // The network session is active again here, so the failure can be put down to the task.
  Task().state = ms::kFaulted;
  Frame();
  EXPECT_EQ(Svc().state, ps::kFailed);
}

TEST_F(PeerMessageServiceTest, BusyFollowsTheStates) {
  struct Case {
    s32 state;
    u8 requested;
    u32 busy;
  } cases[] = {{0, 1, 0}, {13, 1, 0}, {14, 1, 0}, {9, 0, 0}, {9, 1, 1}, {1, 0, 1}, {10, 0, 1}, {12, 0, 1}};
  // The request flag is also set in states 0, 13 and 14, to show that it counts in Playing (9)
  // alone.
  for (const Case& c : cases) {
    Svc().state = c.state;
    Svc().resultRequested = c.requested;
    EXPECT_EQ(pms::IsBusy(service_), c.busy) << c.state;
  }
}

TEST_F(PeerMessageServiceTest, TheGroupedRecordOperationsAnswerTheSameThroughBothNames) {
  pms::Begin(service_, session_, 0);
  const u32 table = service_ + offsetof(S, players);
  EXPECT_EQ(NetSession::CountLocalSlotEntries(session_), NetSession::HasLocalSlotPlayer(session_));
  // Both columns are compared, since the two names must agree for either result value.
  for (u32 column : {0u, 1u}) {
    EXPECT_EQ(GroupedRecordTable::ComputeResultValue(table, 0, 1, 1, column),
              static_cast<u64>(GroupedRecordTable::AdjustedStat(table, 0, 1, 1, column)));
  }
  // Record 1 is the remote player, whose id ends in 2, so column B gives 0x200 + 2.
  EXPECT_EQ(GroupedRecordTable::ComputeResultValue(table, 0, 1, 0, 1), 0x202u);
  EXPECT_EQ(GroupedRecordTable::AnyRecordHasValue(table), GroupedRecordTable::AnyRowValueSet(table));
  // The result of the record at the cursor, through the results pass's two names.
  Rec(0).flags |= rf::kResultA;
  // The cursor selects the local player's record, which has been given result bit A; without that
  // bit no entry would be added.
  Svc().cursorRecord = 0;
  Svc().resultEntryCount = 0;
  pms::BuildRecordResult(service_, 0);
  pms::FillPlayerStatWrite(service_, 1);
  ASSERT_EQ(Svc().resultEntryCount, 2);
  // An entry is 12 bytes, a 4-byte identifier and then the value. The first value is therefore at
  // offset 4 and the second at 12 + 4 = 16.
  EXPECT_EQ(Load<u64>(service_ + offsetof(S, resultEntries) + 4), 0x101u);
  EXPECT_EQ(Load<u64>(service_ + offsetof(S, resultEntries) + 16), 0x201u);
  // The entry buffer is 24 bytes, room for exactly two entries, so a third call must leave the
  // count as it is.
  pms::BuildRecordResult(service_, 0);
  EXPECT_EQ(Svc().resultEntryCount, 2) << "two entries at most";
}

}  // namespace
