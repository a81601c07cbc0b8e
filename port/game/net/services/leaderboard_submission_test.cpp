// Score submissions and their chains against the platform's scripted
// statistics service, with the kit's local users. Reads end at the
// platform's ticks; writes go through the player statistics writer's
// session into the service's store.

#include "port/game/net/services/leaderboard_submission.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "platform/online/platform_stats.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/services/triple_key_table.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
using Sub = LeaderboardSubmission;

constexpr u64 kAnn = 0x0009000000000A11ull;
constexpr u64 kBo = 0x0008000000000B22ull;
constexpr u64 kMarked = 0x00C9000000000C33ull;  // second byte 0xC9: a guest id
constexpr u32 kView = 7;

class LeaderboardSubmissionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    k::SetLocalUser(0, k::SigninState::kSignedInToLive, kAnn, "Ann");
    k::SetLocalUser(1, k::SigninState::kSignedInToLive, kBo, "Bartholomew-Longname");
    k::SetLocalUser(2, k::SigninState::kSignedInToLive, kMarked, "Guest");
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
    cache_ = image_.Reserve(sizeof(TripleKeyTable), 8);
    PlatformScriptOnlineService(1, 0);
    // The writers' sessions succeed; the reads keep the service's script.
    for (const char* kind : {"session.create", "session.join", "session.start", "session.stats", "session.results",
                             "session.end", "session.leave", "session.delete"}) {
      PlatformScriptRequests(kind, RequestOutcome::Success());
    }
  }
  void TearDown() override {
    PlatformClearRequestScripts();
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  u32 List(std::vector<u32> pads) {
    const u32 list = image_.Reserve(sizeof(LocalPlayerList), 8);
    for (u32 pad : pads) EXPECT_EQ(LocalPlayerList::Add(list, pad), 1u) << pad;
    return list;
  }
  u32 New(u32 next = 0) {
    const u32 s = AllocatorA().Allocate(sizeof(Sub), 0);
    EXPECT_NE(s, 0u);
    return Sub::Construct(s, next);
  }
  // A row the service holds and the row cache keeps with its stamp: the
  // service's replies carry no stamp, so only a cached row is known to be
  // held.
  void Hold(u32 view, u64 user, s64 value, u64 stamp) {
    std::array<u8, kStatsRowBytes> row{};
    StatsRow r{};
    r.rank = 1;
    r.rating = value;
    r.stamp = stamp;
    const be<u64> id = user;
    std::memcpy(r.userId, &id, 8);
    std::memcpy(row.data(), &r, sizeof(r));
    PlatformSetStatisticsRow(view, row);
    const u32 at = image_.Reserve(sizeof(StatsRow), 8);
    *Translate<StatsRow>(at) = r;
    TripleKeyTable::Store(cache_, 0, view, at);
  }
  // The value the service's store holds (the placeholder spec
  // of view v names view id v), or -1.
  static s64 HeldValue(u32 view, u64 user) {
    for (const PlatformStatsEntry& e : PlatformStatsView(view)) {
      if (e.userId == user) return e.rating;
    }
    return -1;
  }
  static size_t Calls(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& c : PlatformSessionCalls()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  static u32 State(u32 s) { return Translate<Sub>(s)->state; }
  // Updates the head until it leaves states 1 to 4; the states it passed.
  static std::vector<u32> Run(u32 head) {
    std::vector<u32> states{State(head)};
    for (int i = 0; i < 80 && Sub::IsRunning(head); ++i) {
      PlatformAdvanceRequests();
      Sub::Update(head);
      if (states.back() != State(head)) states.push_back(State(head));
    }
    return states;
  }

  orv::testing::ImageBuilder image_;
  u32 cache_ = 0;
};

TEST_F(LeaderboardSubmissionTest, HigherStoredValuesAreNotOverwritten) {
  Hold(kView, kAnn, 500, 11);
  const u32 s = New();
  Sub::Begin(s, List({0}), cache_, 0, kView, 400, 3, 0.5);
  // Each step on its own, to see the states an update passes through.
  std::vector<u32> states{State(s)};
  PlatformAdvanceRequests();
  Sub::StepRead(s);
  states.push_back(State(s));
  Sub::Update(s);
  states.push_back(State(s));
  Sub::StepWrite(s);
  states.push_back(State(s));
  Sub::Update(s);
  states.push_back(State(s));
  EXPECT_EQ(states, (std::vector<u32>{1, 3, 2, 4, 5}));
  EXPECT_EQ(HeldValue(kView, kAnn), 500);
  EXPECT_EQ(Translate<Sub>(s)->write.state.value(), 0u) << "no write started";
  Sub::Release(s);
  AllocatorA().Free(s);
}

TEST_F(LeaderboardSubmissionTest, OnlyAbsentOrLowerRowsAreWritten) {
  struct Case {
    const char* what;
    bool held;
    s64 stored, posted;
    bool written;
  };
  const Case cases[] = {
      {"absent row, any value", false, 0, -50, true},
      {"lower stored value", true, 10, 11, true},
      {"equal values", true, 10, 10, false},
      {"higher stored value", true, 12, 11, false},
  };
  u32 view = 20;  // a view of its own for each case
  for (const Case& c : cases) {
    ++view;
    if (c.held) Hold(view, kAnn, c.stored, 5);
    const u32 s = New();
    Sub::Begin(s, List({0}), cache_, 0, view, c.posted, 9, 2.25);
    EXPECT_EQ(Run(s).back(), Sub::kSucceeded) << c.what;
    EXPECT_EQ(HeldValue(view, kAnn), c.written ? c.posted : (c.held ? c.stored : -1)) << c.what;
    if (c.written) {
      const StatsRow& row = Translate<Sub>(s)->rows[0];
      EXPECT_NE(row.stamp.value(), 0u) << c.what << ": stamped";
      EXPECT_EQ(row.column1, 9);
      EXPECT_EQ(row.Column2AsDouble(), 2.25);
      u32 index = image_.Reserve(4, 4);
      EXPECT_EQ(TripleKeyTable::Find(cache_, 0, view, s + offsetof(Sub, rows) + 40, index), 1u)
          << c.what << ": the written row is cached";
    }
    Sub::Release(s);
    AllocatorA().Free(s);
  }
}

TEST_F(LeaderboardSubmissionTest, RowsTakeTheNameCutTo15AndSkipLaterMarkedPlayers) {
  const u32 s = New();
  Sub::Begin(s, List({0, 1, 2}), cache_, 0, kView, 1, 0, 0);
  const Sub& sub = *Translate<Sub>(s);
  ASSERT_EQ(sub.players.count, 2) << "the guest behind two members is skipped";
  EXPECT_EQ(State(s), Sub::kReading);
  EXPECT_EQ(std::string(sub.rows[1].name), "Bartholomew-Lon");
  u8 id[8];
  const be<u64> bo = kBo;
  std::memcpy(id, &bo, 8);
  EXPECT_EQ(std::memcmp(sub.rows[1].userId, id, 8), 0);
  Sub::Release(s);
  AllocatorA().Free(s);
  // A marked first player fails at once.
  const u32 t = New();
  Sub::Begin(t, List({2}), cache_, 0, kView, 1, 0, 0);
  EXPECT_EQ(State(t), Sub::kFailed);
  Sub::Release(t);
  AllocatorA().Free(t);
}

TEST_F(LeaderboardSubmissionTest, AChainReadsTogetherWritesTogetherAndSucceedsAsAWhole) {
  // Two polls per request: the tail's read ends a frame after the others start.
  PlatformScriptOnlineService(2, 0);
  const u32 c = New();
  Sub::Begin(c, List({0}), cache_, 0, 3, 30, 0, 0);
  const u32 b = New(c);
  Sub::Begin(b, List({0}), cache_, 0, 4, 40, 0, 0);
  const u32 a = New(b);
  Sub::Begin(a, List({1}), cache_, 0, 5, 50, 0, 0);
  EXPECT_EQ(Translate<Sub>(b)->follower, 1);
  EXPECT_EQ(Translate<Sub>(a)->follower, 0);
  EXPECT_EQ(Translate<Sub>(a)->write.partner.value(), b + offsetof(Sub, write));
  const size_t ends = Calls("OnlineSessionEnd");
  EXPECT_EQ(Translate<Sub>(c)->write.drivesTask, 0);
  PlatformAdvanceRequests();
  Sub::Update(a);  // first poll of every read
  EXPECT_EQ(State(a), Sub::kReading);
  PlatformAdvanceRequests();
  Sub::Update(a);  // every read ends: all three move to writing together
  EXPECT_EQ(State(c), Sub::kWriting);
  EXPECT_EQ(State(b), Sub::kWriting);
  EXPECT_EQ(State(a), Sub::kWriting);
  Sub::Update(a);
  EXPECT_EQ(State(c), Sub::kWritten) << "followers report written at once";
  EXPECT_EQ(State(b), Sub::kWritten);
  EXPECT_EQ(State(a), Sub::kWriting) << "the head's writer carries the chain";
  EXPECT_EQ(Run(a).back(), Sub::kSucceeded);
  EXPECT_EQ(State(b), Sub::kSucceeded);
  EXPECT_EQ(State(c), Sub::kSucceeded);
  // A session writes its own players' rows: Ann's two views go through one,
  // Bo's through another.
  EXPECT_EQ(Calls("OnlineSessionEnd"), ends + 2);
  EXPECT_EQ(HeldValue(3, kAnn), 30);
  EXPECT_EQ(HeldValue(4, kAnn), 40);
  EXPECT_EQ(HeldValue(5, kBo), 50);
  Sub::Release(a);
  EXPECT_EQ(Translate<Sub>(a)->next.value(), 0u) << "the chain behind was freed";
  AllocatorA().Free(a);
}

TEST_F(LeaderboardSubmissionTest, MembersWithNothingToWriteLoseNoneOfTheChainsWrites) {
  // A member whose stored value is higher has an idle writer: neither the
  // head's nor a middle one's may keep the writes behind it from being made.
  struct Case {
    const char* what;
    bool writes[3];  // head, middle, tail
  };
  const Case cases[] = {
      {"only the tail writes", {false, false, true}},   {"the middle writes nothing", {true, false, true}},
      {"only the middle writes", {false, true, false}}, {"the head writes nothing", {false, true, true}},
      {"nobody writes", {false, false, false}},         {"everybody writes", {true, true, true}},
  };
  u32 view = 30;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const size_t writes_before = Calls("OnlineSessionWriteStats"), ends_before = Calls("OnlineSessionEnd");
    u32 views[3], members[3];
    u32 next = 0;
    for (int m = 2; m >= 0; --m) {  // the tail is constructed first
      views[m] = ++view;
      if (!k.writes[m]) Hold(views[m], kAnn, 1000, 9);
      members[m] = New(next);
      Sub::Begin(members[m], List({0}), cache_, 0, views[m], 100 + m, 0, 0);
      next = members[m];
    }
    EXPECT_EQ(Run(members[0]).back(), Sub::kSucceeded);
    size_t writing = 0;
    for (int m = 0; m < 3; ++m) {
      EXPECT_EQ(State(members[m]), Sub::kSucceeded) << m;
      EXPECT_EQ(HeldValue(views[m], kAnn), k.writes[m] ? 100 + m : 1000) << m;
      writing += k.writes[m] ? 1 : 0;
    }
    EXPECT_EQ(Calls("OnlineSessionWriteStats") - writes_before, writing);
    EXPECT_EQ(Calls("OnlineSessionEnd") - ends_before, writing != 0 ? 1u : 0u) << "one session for the chain's writes";
    Sub::Release(members[0]);
    AllocatorA().Free(members[0]);
  }
}

TEST_F(LeaderboardSubmissionTest, AFailedMemberFailsTheHead) {
  const u32 c = New();
  Sub::Begin(c, List({0}), cache_, 0, 3, 30, 0, 0);
  const u32 b = New(c);
  Sub::Begin(b, List({0}), cache_, 0, 4, 40, 0, 0);
  Translate<Sub>(c)->state = Sub::kFailed;  // its read failed
  const u32 a = New(b);
  Sub::Begin(a, List({0}), cache_, 0, 5, 50, 0, 0);
  EXPECT_EQ(State(a), Sub::kReading) << "only the member directly behind is tested at Begin";
  EXPECT_EQ(Run(a).back(), Sub::kFailed);
  Sub::Release(a);
  AllocatorA().Free(a);
  // A refused read fails the submission.
  PlatformScriptOnlineService(1, 5);
  const u32 d = New();
  Sub::Begin(d, List({0}), cache_, 0, 3, 30, 0, 0);
  EXPECT_EQ(Run(d), (std::vector<u32>{1, 6}));
  Sub::Release(d);
  AllocatorA().Free(d);
}

}  // namespace
