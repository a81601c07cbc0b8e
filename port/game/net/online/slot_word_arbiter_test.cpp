/*
 * Runs the arbiter inside a net session built in guest memory, with one local and one remote peer
 * of two players each. The tests fill the slot table, rebuild the in-use list from it, and then
 * ask for values or record grants. Requested words go through a single guest cell that each
 * request overwrites. Time is set by hand on two frame counters, so that expiry can be told apart
 * from the effect of a pause.
 */
#include "port/game/net/online/slot_word_arbiter.h"

#include <cstring>

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/render/layers/frame_step.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using R = NetSessionRecord;

// Has the same form as the words the rebuild writes, so an in-use entry can be compared with it
// directly.
u64 Word(u32 value) { return SlotWord::kValid | (u64{value} << SlotWord::kValueShift); }

// The arbiter under test is the one embedded in the session record, not a separate object, so
// session and arbiter share the same slot table and peers.
class SlotWordArbiterTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize));
    GetOnlineState().netSession = session_;
    arbiter_ = session_ + offsetof(R, arbiter);
    word_ = image_.Reserve(8);
    // Peer ids are multiples of 4 because a slot handle keeps the player index in the low two
    // bits.
    local_ = Peer(0x40);
    remote_ = Peer(0x20);
    R::At(session_).localPeer = local_;
    SetNow(1000, 1000);
  }
  R& S() { return R::At(session_); }
  SlotWordArbiter& A() { return SlotWordArbiter::At(arbiter_); }
  u32 Peer(u16 id) {
    const u32 peer = NetSession::AllocatePeer(session_);
    NetPeer::SetId(peer, id);
    NetPeer::At(peer).playerCount = 2;
    NetPeer::At(peer).linkState = NetPeerState::kLinked;
    NetSession::SortPeers(session_);
    return peer;
  }
  // Slot i held by player `index` of the peer, who carries the value.
  void Hold(u32 slot, u32 peer, u32 index, u32 value, bool slot_valid = true) {
    S().slots.entries[slot].handle = static_cast<u16>(NetPeer::At(peer).peerId | index);
    S().slots.entries[slot].word = slot_valid ? SlotWord::kValid : 0;
    NetPeer::At(peer).players[index].slotWord = Word(value);
  }
  void Rebuild() { SlotWordArbiter::RebuildInUse(arbiter_, session_, NetSession::GetSlotTable(session_)); }
  u32 Available(u32 value) {
    Store<u64>(word_, Word(value));
    return SlotWordArbiter::IsAvailable(arbiter_, word_);
  }
  // Records without asking IsAvailable first, so a test can grant any value, even one that is
  // taken.
  void Grant(u32 value) {
    Store<u64>(word_, Word(value));
    SlotWordArbiter::RecordGrant(arbiter_, word_);
  }
  static void SetNow(u32 frames, u32 unpaused) {
    GetFrameCounters().frameCounter = frames;
    GetFrameCounters().activeFrameCounter = unpaused;
  }

  orv::testing::ImageBuilder image_;
  u32 session_ = 0, arbiter_ = 0, word_ = 0, local_ = 0, remote_ = 0;
};

TEST_F(SlotWordArbiterTest, TheFourNamesHaveTheirLengthsAndHashWithTheNameSeed) {
  // The length 3 leaves out the terminator. The hash is compared for this name; the other three
  // are checked by length.
  EXPECT_EQ(SlotWordName::SharedA(), HashNameLookup2Bytes(reinterpret_cast<const u8*>("all"), 3, 0x04C11DB7));
  EXPECT_EQ(std::strlen(SlotWordName::kSharedNameB), 6u);
  EXPECT_EQ(std::strlen(SlotWordName::kPairNameA), 7u);
  EXPECT_EQ(std::strlen(SlotWordName::kPairNameB), 11u);
}

TEST_F(SlotWordArbiterTest, SharedNamesAreAlwaysFreeAndPairNamesExcludeEachOtherOnlyForRemoteHolders) {
  const u32 a = SlotWordName::PairA(), b = SlotWordName::PairB();
  struct Row {
    const char* name;
    bool remote;  // the holder
    u32 held, asked, expected;
  };
  const Row rows[] = {
      {"shared A held remotely", true, SlotWordName::SharedA(), SlotWordName::SharedA(), 1},
      {"shared B held locally", false, SlotWordName::SharedB(), SlotWordName::SharedB(), 1},
      {"the same value", true, 77, 77, 0},
      {"the same value, locally", false, 77, 77, 0},
      {"another value", true, 77, 78, 1},
      {"remote A blocks B", true, a, b, 0},
      {"remote B blocks A", true, b, a, 0},
      {"local A lets B", false, a, b, 1},
      {"local B lets A", false, b, a, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One slot is filled per row. A slotWord left on the other peer by an earlier row does no
    // harm, since no slot leads to it any more.
    S().slots = SlotTable{};
    Hold(0, row.remote ? remote_ : local_, 0, row.held);
    Rebuild();
    // Proves that the held value reached the list, so an answer of 1 comes from the rules and not
    // from an empty list.
    ASSERT_EQ(A().inUseCount, 1);
    EXPECT_EQ(Available(row.asked), row.expected);
  }
}

TEST_F(SlotWordArbiterTest, APairHolderIsFoundByItsValueWhenTheRebuildSkippedASlot) {
  // Slot 0 is the local player's but not valid, so the in-use list starts
  // with slot 1's remote holder of pair name A.
  Hold(0, local_, 0, 55, false);
  Hold(1, remote_, 1, SlotWordName::PairA());
  Rebuild();
  ASSERT_EQ(A().inUseCount, 1);
  // In-use entry 0 belongs to slot 1. Taking its index for a slot number would lead to slot 0,
  // which is the local peer's, and B would be let through.
  EXPECT_EQ(Available(SlotWordName::PairB()), 0u);
}

TEST_F(SlotWordArbiterTest, SevenGrantsAreRecordedAndGrantedValuesAreTaken) {
  // The values are 101 to 108, of which the last finds seven grants standing.
  for (u32 v = 1; v <= 8; ++v) Grant(100 + v);
  EXPECT_EQ(A().grantCount, 7);
  EXPECT_EQ(A().grants[6].stamp, 1000u);
  for (u32 v = 1; v <= 7; ++v) EXPECT_EQ(Available(100 + v), 0u) << v;
  EXPECT_EQ(Available(108), 1u) << "the eighth was refused a record";
  // The slot table now shows two of them: their grants go at the rebuild.
  Hold(0, remote_, 0, 103);
  Hold(1, local_, 0, 107);
  // Slot 0 drops 103 at index 2 and 107 moves there from the end; slot 1 then finds 107 at index 2
  // and 106 takes its place. Seven grants become five, and the search still works on the shuffled
  // list.
  Rebuild();
  EXPECT_EQ(A().grantCount, 5);
  EXPECT_EQ(A().inUseCount, 2);
  EXPECT_EQ(Available(103), 0u) << "now in use";
  S().slots = SlotTable{};
  Rebuild();
  // The grant for 103 went when the table showed it, so the value is free as soon as the slot is
  // empty, with no lifetime to wait out.
  EXPECT_EQ(Available(103), 1u);
}

TEST_F(SlotWordArbiterTest, GrantsAgeOnTheUpdateCounterAndExpireOnePerRebuild) {
  const u32 life = Load<u32>(GetGrantLifetimeAddress());
  ASSERT_EQ(life, kGrantLifetimePlaceholder);
  // 600 frames of pause before the grants: the unpaused counter lags.
  SetNow(5000, 4400);
  Grant(1);
  Grant(2);
  Grant(3);
  // Exactly 600 frames after the grants, and expiry needs more than 600. Measured on the unpaused
  // counter, 4410 - 5000 would wrap to a huge age and a grant would go here.
  SetNow(5000 + 2 * life, 4400 + 10);
  Rebuild();
  EXPECT_EQ(A().grantCount, 3) << "still within twice the lifetime after the pause";
  SetNow(5001 + 2 * life, 4400 + 11);
  // All three are now 601 frames old, but a rebuild returns after the first expired grant it
  // removes, so three rebuilds are needed.
  Rebuild();
  EXPECT_EQ(A().grantCount, 2) << "one expired";
  Rebuild();
  EXPECT_EQ(A().grantCount, 1);
  Rebuild();
  EXPECT_EQ(A().grantCount, 0);
}

TEST_F(SlotWordArbiterTest, TheRebuildStopsAtTheSessionsPlayerCountAndSkipsSlotsWithoutAPlayer) {
  // One player in each peer gives the session two, so the rebuild looks at slots 0 and 1.
  NetPeer::At(remote_).playerCount = 1;
  NetPeer::At(local_).playerCount = 1;
  Hold(0, remote_, 1, 10);             // player 1 of a one-player peer
  S().slots.entries[1].handle = 0x0C;  // no such peer
  S().slots.entries[1].word = SlotWord::kValid;
  Hold(2, local_, 0, 12);  // past the two players of the session
  Rebuild();
  EXPECT_EQ(A().inUseCount, 0);
  // Makes player 1 of the remote peer real and raises the session to three players, which brings
  // slot 2 within reach as well.
  NetPeer::At(remote_).playerCount = 2;
  Rebuild();
  EXPECT_EQ(A().inUseCount, 2) << "slots 0 and 2 within three players, slot 1 has none";
  // Slot 1 leaves no gap: 10 from slot 0 and 12 from slot 2 are stored side by side.
  EXPECT_EQ(A().inUse[0], Word(10));
}

TEST_F(SlotWordArbiterTest, KeysPlayerWordsAndTheResets) {
  A().keyCount = 3;
  // Key 0 is all ones; keys 1 and 2 are equal, to show how duplicates are shared out.
  for (u32 k = 0; k < 3; ++k) std::memset(A().keys[k], k == 0 ? 1 : 7, 8);
  const u32 marks = image_.Reserve(25);
  const u32 key = image_.Reserve(8);
  for (u32 i = 0; i < 8; ++i) Store<u8>(key + i, 7);
  // The first call marks key 1, the second key 2, and the third finds no clear mark left and
  // changes nothing.
  SlotWordArbiter::MarkKey(arbiter_, marks, key);
  SlotWordArbiter::MarkKey(arbiter_, marks, key);
  SlotWordArbiter::MarkKey(arbiter_, marks, key);
  EXPECT_EQ(Load<u8>(marks + 0), 0);
  EXPECT_EQ(Load<u8>(marks + 1), 1);
  EXPECT_EQ(Load<u8>(marks + 2), 1);

  Hold(0, remote_, 0, 30);
  Rebuild();
  // This player sits in no slot; the check needs just the player's address and the word stored
  // there.
  const u32 player = NetPeer::PlayerAt(local_, 0);
  NetPeer::At(local_).players[0].slotWord = Word(30);
  EXPECT_EQ(SlotWordArbiter::IsPlayerWordFree(arbiter_, player), 0u);
  NetPeer::At(local_).players[0].slotWord = Word(31);
  EXPECT_EQ(SlotWordArbiter::IsPlayerWordFree(arbiter_, player), 1u);
  NetPeer::At(local_).players[0].slotWord = 0;
  EXPECT_EQ(SlotWordArbiter::IsPlayerWordFree(arbiter_, player), 0u) << "not valid";

  SlotWordArbiter::SetGroups(arbiter_, 8, 4);
  // Gives Reset a grant to clear, so the zero grantCount below means something.
  Grant(5);
  SlotWordArbiter::Reset(arbiter_);
  EXPECT_EQ(A().targetCount, 8);
  EXPECT_EQ(A().groupCount, 0);
  EXPECT_EQ(A().grantCount, 0);
  EXPECT_EQ(A().inUseCount, 0);
  EXPECT_EQ(A().keyCount, 0);
  EXPECT_EQ(A().flag, 1);
}

}  // namespace
