/*
 * Checks the build of player records from session slots, the search for the local player and the
 * statistics read from the records. The fixture makes an active session; tests then add peers,
 * mark players as local and point slots at them by handle. A peer has to be added before
 * MakeLocal, which copies the user id AddPeer wrote. The averaging tests skip the session and
 * write rows straight into the table.
 */
#include "port/game/net/online/grouped_record_table.h"

#include <cmath>

#include <gtest/gtest.h>

#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/services/online_utilities.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using R = NetSessionRecord;

class GroupedRecordTableTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    NewSession();
    table_ = image_.Reserve(sizeof(GroupedRecordTable));
  }
  // Local mark 0 against host mark 1 puts the local machine ahead of the host, which
  // HasLocalSlotPlayer requires. Tests that loop over cases call this again to start without the
  // earlier peers and slots.
  void NewSession() {
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize));
    GetOnlineState().netSession = session_;
    S().state = NetSessionState::kActive;
    S().localMark = 0;
    S().hostMark = 1;
  }
  R& S() { return R::At(session_); }
  // A linked peer whose players have user ids id*16 + player and statistic
  // value 1 of row block 0 set to `stat`.
  u32 AddPeer(u16 id, u32 players, u64 stat = 0, u8 present = 1) {
    const u32 peer = NetSession::AllocatePeer(session_);
    NetPeer& p = NetPeer::At(peer);
    p.peerId = id;
    p.playerCount = players;
    p.linkState = NetPeerState::kLinked;
    for (u32 i = 0; i < NetPeer::PlayerRecords(peer); ++i) {
      PeerPlayer& pl = p.players[i];
      // One byte keeps the players apart: peers 4, 8, 12 and 16 start at 64, 128, 192 and, after
      // the cast, 0.
      pl.userId[7] = static_cast<u8>(id * 16 + i);
      // The peer ids used here are multiples of 4, which leaves the low two bits free for the
      // player index; player 1 of peer 8 is 9.
      pl.playerId = static_cast<u16>(id | i);
      pl.present = present;
      SetValue(NetPeer::PlayerAt(peer, i) + offsetof(PeerPlayer, rows), GroupedRecord::kStatValue, stat);
    }
    NetSession::SortPeers(session_);
    return peer;
  }
  static void SetValue(u32 row, u32 index, u64 v) { Store<u64>(row + index * 8, v); }
  void UseSlot(u32 slot, u16 handle) {
    S().slots.entries[slot].handle = handle;
    // A handle alone does not make a slot used; the valid bit in its word does.
    S().slots.entries[slot].word = SlotWord::kValid;
  }
  // The peer's player `i` becomes a local player of the session.
  void MakeLocal(u32 peer, u32 i) {
    LocalPlayerList& list = S().localPlayers;
    std::memcpy(list.entries[list.count].userId, NetPeer::At(peer).players[i].userId, 8);
    ++list.count;
  }
  RecordGroup& G() { return GroupedRecordTable::At(table_).groups[0]; }

  orv::testing::ImageBuilder image_;
  u32 session_ = 0;
  u32 table_ = 0;
};

// For k = 1 the peer is 8 and its handles 8 and 9 go to slots 2 and 3, so record 3 must show
// player id 9 and statistic 100 + 1.
TEST_F(GroupedRecordTableTest, EightRemoteSlotPlayersFillTheGroupWithoutALocalOne) {
  for (u16 k = 0; k < 4; ++k) {
    AddPeer(static_cast<u16>(4 * (k + 1)), 2, 100 + k);
    UseSlot(2 * k, static_cast<u16>(4 * (k + 1)));
    UseSlot(2 * k + 1, static_cast<u16>(4 * (k + 1) + 1));
  }
  EXPECT_EQ(GroupedRecordTable::BuildFromSlots(table_, session_), 0u);
  ASSERT_EQ(G().count, 8u);
  EXPECT_EQ(G().records[3].playerId, 9);
  EXPECT_EQ(G().records[3].userId[7], 8 * 16 + 1);
  EXPECT_EQ(G().records[3].Value(0, 1), 101u);
  EXPECT_EQ(G().records[3].flags, 0);
  // Neither 9 is a possible answer, so the checks prove that Find writes both values even when no
  // local player is there.
  u32 group = 9, record = 9;
  GroupedRecordTable::Find(table_, &group, &record);
  EXPECT_EQ(group, 1u);
  EXPECT_EQ(record, 8u);
  EXPECT_EQ(NetSession::HasLocalSlotPlayer(session_), 0u);
}

TEST_F(GroupedRecordTableTest, ALocalSlotPlayerIsMarkedAndFoundThroughBothNames) {
  AddPeer(4, 1, 7);
  const u32 local = AddPeer(8, 2, 9);
  MakeLocal(local, 1);
  UseSlot(0, 4);
  UseSlot(3, 8);
  UseSlot(5, 9);
  S().slots.entries[6].handle = 8;  // not valid: not used
  EXPECT_EQ(GroupedRecordTable::FillFromSession(table_, session_), 1u);
  ASSERT_EQ(G().count, 3u);
  // Slots 0, 3 and 5 become records 0, 1 and 2: records are packed, so a record's index is not its
  // slot number. The local player is handle 9, the last one.
  EXPECT_EQ(G().records[2].flags, GroupedRecord::kLocal);
  u32 group = 9, record = 9;
  GroupedRecordTable::Find(table_, &group, &record);
  EXPECT_EQ(group, 0u);
  EXPECT_EQ(record, 2u);
  EXPECT_EQ(NetSession::HasLocalSlotPlayer(session_), 1u);
  EXPECT_EQ(NetSession::CountLocalSlotEntries(session_), 1u);
  // Group 0 gets no adjustment: the record's own value.
  EXPECT_EQ(GroupedRecordTable::AdjustedStat(table_, 0, 2, 1, 0), 9);
  // Record 0 is the player of peer 4, whose statistic is 7.
  EXPECT_EQ(GroupedRecordTable::ComputeResultValue(table_, 0, 0, 0, 0), 7u);
}

TEST_F(GroupedRecordTableTest, UnresolvedOrEmptySlotPlayersEndBothScans) {
  struct Case {
    const char* what;
    u16 handle;
    u8 present;
    u32 state;
    u8 local_mark;
  } cases[] = {
      {"player index beyond the peer's one player", 5, 1, NetSessionState::kActive, 0},
      {"no such peer", 12, 1, NetSessionState::kActive, 0},
      {"no statistics yet", 4, 0, NetSessionState::kActive, 0},
  };
  for (const Case& c : cases) {
    NewSession();
    const u32 peer = AddPeer(4, 1, 5, c.present);
    MakeLocal(peer, 0);
    AddPeer(8, 1, 6);
    // The good player goes first, so the build has one record when slot 1 ends it. The local
    // player is peer 4's, which no case resolves, and the scan must answer 0 without looking
    // further.
    UseSlot(0, 8);
    UseSlot(1, c.handle);
    EXPECT_EQ(GroupedRecordTable::BuildFromSlots(table_, session_), 0u) << c.what;
    EXPECT_EQ(G().count, 1u) << c.what << ": the records before it stay";
    EXPECT_EQ(NetSession::HasLocalSlotPlayer(session_), 0u) << c.what;
  }
}

TEST_F(GroupedRecordTableTest, AnInactiveSessionLeavesTheTableAlone) {
  const u32 peer = AddPeer(4, 1, 5);
  MakeLocal(peer, 0);
  UseSlot(0, 4);
  // A count no build made here; finding it unchanged shows that the inactive session returned
  // before the group was reset.
  G().count = 5;
  S().state = NetSessionState::kConnecting;
  EXPECT_EQ(GroupedRecordTable::BuildFromSlots(table_, session_), 0u);
  EXPECT_EQ(G().count, 5u);
  EXPECT_EQ(NetSession::HasLocalSlotPlayer(session_), 0u);
  // Active, but the local machine not ahead of the host.
  S().state = NetSessionState::kActive;
  // With 2 against the host's 1 the two functions part: the scan refuses, while the build, which
  // tests only that the session is active, finds the local player.
  S().localMark = 2;
  EXPECT_EQ(NetSession::HasLocalSlotPlayer(session_), 0u);
  EXPECT_EQ(GroupedRecordTable::BuildFromSlots(table_, session_), 1u);
}

TEST_F(GroupedRecordTableTest, AveragesTakeTheChosenRowBlock) {
  G().count = 3;
  const u64 first[] = {10, 20, 31};
  const u64 second[] = {1, 2, 4};
  for (u32 i = 0; i < 3; ++i) {
    const u32 record = table_ + offsetof(RecordGroup, records) + i * sizeof(GroupedRecord);
    SetValue(record + offsetof(GroupedRecord, rows), 1, first[i]);
    // The second block starts 80 bytes after the first. Its values 1, 2 and 4 add up to 7, and 7 /
    // 3 gives the 2 expected below, so mixing up the blocks would show.
    SetValue(record + offsetof(GroupedRecord, rows) + 80, 1, second[i]);
  }
  u64 average = 0;
  f32 weight = 0;
  GroupedRecordTable::AverageStat(table_, 0, &average, &weight);
  EXPECT_EQ(average, 20u);
  EXPECT_FLOAT_EQ(weight, static_cast<f32>(rating::kGroupWeight / 3.0));
  GroupedRecordTable::AverageStat(table_, 1, &average, &weight);
  EXPECT_EQ(average, 2u);
  EXPECT_EQ(GroupedRecordTable::AdjustedStat(table_, 0, 2, 0, 1), 4);
  G().count = 0;
  GroupedRecordTable::AverageStat(table_, 0, &average, &weight);
  EXPECT_EQ(average, 0u);
  EXPECT_TRUE(std::isinf(weight));
  // Indexes outside the one group answer 0 instead of reading past it.
  EXPECT_EQ(GroupedRecordTable::AdjustedStat(table_, 1, 0, 0, 0), 0);
  // 8 is the first index past the records, and also what Find gives for a full group without a
  // local player.
  EXPECT_EQ(GroupedRecordTable::AdjustedStat(table_, 0, 8, 0, 0), 0);
}

TEST_F(GroupedRecordTableTest, AnyRowValueLooksAtValueTwoOfTheSecondBlock) {
  G().count = 2;
  // The rows of record 1, not record 0, so the walk has to go past the first record to find the
  // value.
  const u32 second = table_ + offsetof(RecordGroup, records) + sizeof(GroupedRecord) + offsetof(GroupedRecord, rows);
  SetValue(second, 2, 1);  // first block: not looked at
  EXPECT_EQ(GroupedRecordTable::AnyRowValueSet(table_), 0u);
  SetValue(second + 80, 2, 1);
  EXPECT_EQ(GroupedRecordTable::AnyRecordHasValue(table_), 1u);
  // Record 1 still has its value set but now lies beyond the count, so it must no longer be seen.
  G().count = 1;
  EXPECT_EQ(GroupedRecordTable::AnyRowValueSet(table_), 0u);
}

}  // namespace
