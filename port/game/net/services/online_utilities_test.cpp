// The row cache and the online code's number services.

#include "port/game/net/services/online_utilities.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/os/system_time.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/services/triple_key_table.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// The table functions take guest addresses, so the table, the row to store, the id and the index
// result each get a block in the guest image. Put and Find reuse these blocks, which means that
// Index gives the result of the latest Find only.
class TripleKeyTableTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    table_ = image_.Reserve(sizeof(TripleKeyTable), 8);
    row_ = image_.Reserve(sizeof(StatsRow), 8);
    id_ = image_.Reserve(8, 8);
    index_ = image_.Reserve(4, 4);
  }
  TripleKeyTable& T() { return *Translate<TripleKeyTable>(table_); }
  // Stores a row of the user id `user` (big-endian in its 8 bytes), stamp and rating.
  void Put(u32 first, u32 second, u64 user, u64 stamp, s64 rating = 0) {
    StatsRow& r = *Translate<StatsRow>(row_);
    // Resets the shared row, so no field of an earlier Put is stored again.
    r = StatsRow{};
    const be<u64> id = user;
    std::memcpy(r.userId, &id, 8);
    r.stamp = stamp;
    r.rating = rating;
    TripleKeyTable::Store(table_, first, second, row_);
  }
  u32 Find(u32 first, u32 second, u64 user) {
    Store<u64>(id_, user);
    return TripleKeyTable::Find(table_, first, second, id_, index_);
  }
  u32 Index() { return Load<u32>(index_); }

  orv::testing::ImageBuilder image_;
  u32 table_ = 0, row_ = 0, id_ = 0, index_ = 0;
};

TEST_F(TripleKeyTableTest, FindMatchesAllThreeKeysAndElseGivesTheCount) {
  // The three rows land in entries 0, 1 and 2. Each pair of neighbours shares some key parts, so a
  // Find that ignored one part would hit the wrong entry. A miss reports index 3, the count.
  Put(0, 3, 0x1111, 50);
  Put(0, 4, 0x1111, 60);
  Put(1, 3, 0x2222, 70);
  struct Case {
    u32 first, second;
    u64 user;
    u32 found, index;
  };
  const Case cases[] = {
      {0, 3, 0x1111, 1, 0}, {0, 4, 0x1111, 1, 1},
      {1, 3, 0x2222, 1, 2}, {0, 3, 0x1112, 0, 3},  // the user id differs in its last byte
      {1, 3, 0x1111, 0, 3}, {0, 5, 0x1111, 0, 3},
  };
  for (const Case& c : cases) {
    // A marker no case expects, so a Find that leaves the index unwritten fails instead of passing
    // on the previous case's value.
    Store<u32>(index_, 0xDEAD);
    EXPECT_EQ(Find(c.first, c.second, c.user), c.found) << c.first << "/" << c.second << "/" << c.user;
    EXPECT_EQ(Index(), c.index);
  }
}

TEST_F(TripleKeyTableTest, StoreOverwritesItsKeyAndAFullTableLosesTheOldestStamp) {
  // Fills the table: entry i holds user 100 + i with stamp 1000 + i, which makes entry 0 the
  // oldest until the stamps are changed below.
  for (u32 i = 0; i < TripleKeyTable::kCapacity; ++i) Put(0, 1, 100 + i, 1000 + i, i);
  // Entries 5 and 9 share the smallest stamp: the lower index goes.
  T().entries[9].row.stamp = 7;
  T().entries[5].row.stamp = 7;
  // User 120 sits in entry 20. The table is full at this point, so a store that did not look for
  // its key first would evict an entry.
  Put(0, 1, 100 + 20, 5000, -1);  // a known key: overwritten in place
  EXPECT_EQ(T().count, 32);
  EXPECT_EQ(T().entries[20].row.rating.value(), -1);
  EXPECT_EQ(TripleKeyTable::FindOldest(table_), 5u);
  Put(2, 1, 999, 6000, 42);  // the 33rd key
  EXPECT_EQ(T().count, 32);
  EXPECT_EQ(Find(2, 1, 999), 1u);
  EXPECT_EQ(Index(), 5u) << "the oldest entry was replaced";
  EXPECT_EQ(T().entries[5].firstKey.value(), 2u);
  EXPECT_EQ(Find(0, 1, 105), 0u) << "its row is gone";
  // User 109 had the same stamp as the evicted user 105 and must survive, since one store replaces
  // one entry.
  EXPECT_EQ(Find(0, 1, 109), 1u);
}

TEST_F(TripleKeyTableTest, LookupCopiesTheRowOnAHitOnly) {
  Put(0, 2, 0xAB, 77, 9);
  const u32 out = image_.Reserve(sizeof(StatsRow), 8);
  // A known fill pattern makes any write to the output row on a miss visible.
  tol::memory::Fill(out, 0xEE, sizeof(StatsRow));
  Store<u64>(id_, 0xAC);
  EXPECT_EQ(TripleKeyTable::Lookup(table_, 0, 2, id_, out), 0u);
  EXPECT_EQ(Load<u8>(out + 40), 0xEE) << "untouched on a miss";
  Store<u64>(id_, 0xAB);
  EXPECT_EQ(TripleKeyTable::Lookup(table_, 0, 2, id_, out), 1u);
  EXPECT_EQ(Translate<StatsRow>(out)->stamp.value(), 77u);
  EXPECT_EQ(Translate<StatsRow>(out)->rating.value(), 9);
}

TEST_F(TripleKeyTableTest, TheGlobalTableStartsAndClearsEmpty) {
  TripleKeyTable::Clear();
  EXPECT_EQ(Translate<TripleKeyTable>(TripleKeyTable::Global())->count, 0);
}

TEST(OnlineUtilities, WrapDifferenceFoldsTheRangeAndFlagsFarAhead) {
  struct Case {
    u32 a, b, bits;
    s32 expected;
  };
  // With 10 bits the range is 1024 and half of it 512. 0 - 513 lies below -512 and wraps to 511,
  // while exactly 512 and -512 come back unchanged because both comparisons are strict. With 16
  // bits 0x8001 is one past the half and answers -0x10000. 42 has bit 5 set just as 32 does, so
  // its range is 0 too and 2 - 7 stays -5.
  const Case cases[] = {
      {5, 1020, 10, 9},
      {1020, 5, 10, -1024},
      {512, 0, 10, 512},
      {0, 513, 10, 511},
      {0, 512, 10, -512},
      {3, 3, 10, 0},
      {0, 0x8000, 16, -0x8000},
      {0x8001, 0, 16, -0x10000},
      // Bit 5 set: the range is 0, so any step ahead reads as -0 and one behind stays.
      {7, 2, 32, 0},
      {2, 7, 32, -5},
      {2, 7, 42, -5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapDifference(c.a, c.b, c.bits), c.expected) << c.a << " " << c.b << " " << c.bits;
  }
}

TEST(OnlineUtilities, IsBelowUnsignedComparesAllSixtyFourBits) {
  EXPECT_EQ(IsBelowUnsigned(1, 2), 1u);
  EXPECT_EQ(IsBelowUnsigned(2, 2), 0u);
  // Read as signed, the second value would be the most negative number and the answer would be 0.
  EXPECT_EQ(IsBelowUnsigned(0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull), 1u) << "unsigned, not signed";
  // Comparing only the low words would put 0 below 0xFFFFFFFF and answer 1.
  EXPECT_EQ(IsBelowUnsigned(0x100000000ull, 0xFFFFFFFFull), 0u) << "the high word counts";
}

TEST(OnlineUtilities, SystemTimeCountsHundredNanosecondsSince1601) {
  const u64 before = static_cast<u64>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count()) +
                     kSecondsFrom1601To1970;
  // The reading is taken between two readings of the standard clock. Dividing by 10,000,000 turns
  // 100-ns units into whole seconds; all three are cut to seconds, so equal values have to pass.
  const u64 t = GetSystemTimeU64();
  const u64 after = static_cast<u64>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count()) +
                    kSecondsFrom1601To1970;
  EXPECT_GE(t / 10'000'000, before);
  EXPECT_LE(t / 10'000'000, after);
}

// The rating change written out once more, in the plain order of its steps.
s32 ReferenceRatingChange(u64 own, u64 other, bool won, f32 x, f32 y) {
  using namespace rating;
  const double a = static_cast<double>(own), b = static_cast<double>(other);
  const double expected = kWon / (std::pow(kBase, (kScale * b - kScale * a) * kExponentScale) + kWon);
  const double k = x > kFewPlayersWeight ? 25 : (kScale * a > kSettledRating ? 15 : 10);
  // The limit is -k * (-2 * y), so k 25 and y 0.25 allow a gain of 12.5 at most. Losses are
  // negative and never reach it.
  const double r = std::min(k * ((won ? kWon : kLost) - expected), -k * (kCapScale * y)) * kResultScale;
  // Clamps before truncating, while ComputeRatingChange truncates first. As a is a whole number
  // both orders agree: own 3 with -12.5 gives -3 either way.
  const double clamped = std::max(r, -a);
  return static_cast<s32>(std::trunc(clamped));
}

TEST(OnlineUtilities, RatingChangeFollowsTheExpectedScoreUpdateOverAGrid) {
  // 2399 and 2401 lie on either side of the settled rating, where k changes from 10 to 15. 0, 3
  // and 10 are small enough for a loss to run into the own value.
  const u64 values[] = {0, 3, 10, 400, 1000, 1500, 2399, 2401, 3000, 100000};
  // 0.5 equals kFewPlayersWeight and is not above it, so of these weights only 1.0 selects k 25.
  const f32 weights[] = {0.25f, 0.5f, 1.0f};
  for (u64 a : values)
    for (u64 b : values)
      for (int won = 0; won < 2; ++won)
        for (f32 x : weights)
          for (f32 y : weights) {
            EXPECT_EQ(ComputeRatingChange(a, b, static_cast<u8>(won), x, y), ReferenceRatingChange(a, b, won, x, y))
                << a << " vs " << b << " won " << won << " weights " << x << " " << y;
          }
}

TEST(OnlineUtilities, RatingChangeNeverTakesMoreThanTheOwnValue) {
  struct Case {
    u64 own, other;
    s32 expected;
  };
  // Equal sides, lost, K 25: -12.5 truncates to -12; a side of 3 loses 3 at most.
  const Case cases[] = {{1000, 1000, -12}, {3, 3, -3}, {3, 100000, 0}, {0, 1000, 0}};
  for (const Case& c : cases) EXPECT_EQ(ComputeRatingChange(c.own, c.other, 0, 1.0f, 1.0f), c.expected) << c.own;
  // 12.5 truncates towards zero, so a win gives 12 just as a loss takes 12.
  EXPECT_EQ(ComputeRatingChange(1000, 1000, 1, 1.0f, 1.0f), 12) << "a win between equals";
}

class InvitationTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(InvitationTest, OnlyTheActiveSessionsOwnHostIsNotAnotherSession) {
  const u32 session = image_.Reserve(sizeof(NetSessionRecord), 8);
  NetSessionRecord& s = *Translate<NetSessionRecord>(session);
  // The same bytes 1 to 36 go to offset 8 of the session description and to offset 16 of the
  // record, the two ranges that IsOtherSessionHost compares.
  for (u32 i = 0; i < 36; ++i) s.platform.task.description[8 + i] = static_cast<u8>(i + 1);
  const u32 record = image_.Reserve(64, 4);
  for (u32 i = 0; i < 36; ++i) Store<u8>(record + 16 + i, static_cast<u8>(i + 1));
  EXPECT_EQ(IsOtherSessionHost(record), 1u) << "no session";
  GetOnlineState().netSession = session;
  struct Case {
    u32 state;
    bool same;
    u32 expected;
  };
  // The last three cases keep the matching address, so the state alone makes them answer 1.
  const Case cases[] = {{NetSessionState::kActive, true, 0},
                        {NetSessionState::kActive, false, 1},
                        {2, true, 1},
                        {0, true, 1},
                        {4, true, 1}};
  for (const Case& c : cases) {
    s.state = c.state;
    // Changing only byte 35 shows that the comparison runs to the end of the address; 36 is the
    // matching value.
    Store<u8>(record + 16 + 35, c.same ? 36 : 99);  // the address's last byte
    EXPECT_EQ(IsOtherSessionHost(record), c.expected) << c.state << " " << c.same;
  }
  // The session lies in this test's image, so the global state must not keep its address for later
  // tests.
  GetOnlineState().netSession = 0;
}

}  // namespace
