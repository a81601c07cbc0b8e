// The friends query over the platform's friends lists.

#include "port/game/net/services/user_query.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
#include "platform/online/platform_friends.h"
#include "platform/online/platform_requests.h"
#include "port/game/net/online/local_player_list.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;

constexpr u64 kAnn = 0x0009000000000A11ull;
constexpr u64 kRefused = 0x00C9000000000B22ull;  // a guest's id: bits 48-51 are 9, bit 54 set

// Gives each test a freshly constructed query and a player list in guest memory. Local users are
// cleared before and after, because they live outside the fixture and would leak into the next
// test.
class UserQueryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    query_ = image_.Reserve(sizeof(UserQuery), 8);
    list_ = image_.Reserve(sizeof(LocalPlayerList), 8);
    UserQuery::Construct(query_);
  }
  void TearDown() override {
    // Cancelled before anything else is taken down, so that no batch is left running for a query
    // whose test is over.
    UserQuery::Cancel(query_);
    PlatformClearRequestScripts();
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  // Lists the users (index, id) for the query.
  void List(std::vector<std::pair<u8, u64>> users) {
    LocalPlayerList& l = LocalPlayerList::At(list_);
    std::memset(&l, 0, sizeof(l));
    // The count takes the full size even though at most four entries are written.
    l.count = static_cast<u8>(users.size());
    for (size_t i = 0; i < users.size() && i < 4; ++i) {
      l.entries[i].userIndex = users[i].first;
      // Stores the id most significant byte first, the guest's order: for kAnn, b = 0 shifts by 56
      // and gives 0x00, b = 1 gives 0x09 and b = 7 gives 0x11.
      for (u32 b = 0; b < 8; ++b) l.entries[i].userId[b] = static_cast<u8>(users[i].second >> (56 - 8 * b));
    }
  }
  // Steps the query until it leaves the running state, a frame between steps.
  u32 Run(u32 most = 20) {
    // The bound makes a query that never finishes return kRunning and fail the caller's check
    // instead of hanging the test.
    for (u32 i = 0; i < most && Q().state == UserQuery::kRunning; ++i) {
      UserQuery::Step(query_);
      PlatformAdvanceRequests();
    }
    return Q().state;
  }
  UserQuery& Q() { return UserQuery::At(query_); }
  orv::testing::ImageBuilder image_;
  u32 query_ = 0, list_ = 0;
};

TEST_F(UserQueryTest, EachGroupKeepsTheVisibleFriendsOfItsUser) {
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, kAnn, "Ann");
  k::SetLocalUser(2, k::SigninState::kSignedInToLive, 0x0009000000000A12ull, "Cy");
  std::vector<PlatformFriend> ann;
  // Dee is in this game with a session id whose only nonzero byte is the last, which catches a
  // session check that looks at the first byte alone. The last friend has a low state bit set,
  // another title and no session, so he must be kept but count as neither.
  ann.push_back({0x51, "Dee", 0, {0, 0, 0, 0, 0, 0, 0, 7}, kGameTitleId});
  ann.push_back({0x52, "Hidden", 0x80000000u, {}, 0});
  ann.push_back({0x53, "Away", 0x40000000u, {}, 0});
  ann.push_back({0x54, "EveryLongName123", 0x00000001u, {}, 0x12345678});
  PlatformSetFriendList(0, ann);
  PlatformSetFriends(2, {0x61});
  // Local user 2 is the second entry and so fills group 1: the friend readers take the position in
  // the list, while Contains takes the user index.
  List({{0, kAnn}, {2, 0x0009000000000A12ull}});
  UserQuery::Begin(query_, list_);
  ASSERT_EQ(Run(), UserQuery::kFinished);
  ASSERT_EQ(UserQuery::FriendCount(query_, 0), 2u) << "friends with bit 31 or 30 of their state use no slot";
  EXPECT_EQ(UserQuery::FriendId(query_, 0, 0), 0x51u);
  EXPECT_EQ(UserQuery::FriendId(query_, 0, 1), 0x54u);
  EXPECT_STREQ(Translate<char>(UserQuery::FriendName(query_, 0, 0)), "Dee");
  EXPECT_EQ(Q().groups[0].sameTitle[0], 1);
  EXPECT_EQ(Q().groups[0].sameTitle[1], 0);
  EXPECT_EQ(UserQuery::FriendHasSession(query_, 0, 0), 1u) << "a session id whose first byte is 0";
  EXPECT_EQ(UserQuery::FriendHasSession(query_, 0, 1), 0u);
  EXPECT_EQ(UserQuery::FriendCount(query_, 1), 1u);
  EXPECT_EQ(Q().enumerator.value(), 0u) << "each group's enumerator is closed once read";

  struct Case {
    u32 user;
    u64 id;
    u32 answer;
  };
  // Friend 0x54 belongs to user 0 only, so asking for user 2 must not find it in the other group.
  // User 1 was never listed, and 9 is no local user index at all.
  for (const Case& c : {Case{0, 0x54, 1}, Case{2, 0x61, 1}, Case{2, 0x54, 0}, Case{1, 0x54, 0}, Case{9, 0x51, 0}}) {
    EXPECT_EQ(UserQuery::Contains(query_, c.user, c.id), c.answer) << c.user << " " << c.id;
  }
}

TEST_F(UserQueryTest, AHundredFriendsFillAGroupAndTheEmptyEndLeavesItEmpty) {
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, kAnn, "Ann");
  k::SetLocalUser(1, k::SigninState::kSignedInToLive, 0x0009000000000A13ull, "Bo");
  std::vector<u64> ids;
  // Thirty more than a group holds. The last one kept is slot 99 with id 0x1063; the ids from
  // 0x1064 on must not appear.
  for (u64 i = 0; i < 130; ++i) ids.push_back(0x1000 + i);
  PlatformSetFriends(0, ids);
  PlatformSetFriends(1, {});
  List({{0, kAnn}, {1, 0x0009000000000A13ull}});
  UserQuery::Begin(query_, list_);
  ASSERT_EQ(Run(), UserQuery::kFinished) << "result 18 with no records is no failure";
  EXPECT_EQ(UserQuery::FriendCount(query_, 0), 100u) << "only the first batch is read";
  EXPECT_EQ(UserQuery::FriendId(query_, 0, 99), 0x1000u + 99);
  EXPECT_EQ(UserQuery::FriendCount(query_, 1), 0u);
}

TEST_F(UserQueryTest, ARefusedUserGetsAnEmptyGroupAndTheNextStartsInTheSameStep) {
  k::SetLocalUser(1, k::SigninState::kSignedInToLive, kAnn, "Ann");
  PlatformSetFriends(1, {0x77});
  List({{0, kRefused}, {1, kAnn}});
  UserQuery::Begin(query_, list_);
  // A stale count planted after Begin, so the 0 expected below can only come from the step that
  // skips the refused user.
  Q().groups[0].friendCount = 9;
  UserQuery::Step(query_);
  EXPECT_EQ(UserQuery::FriendCount(query_, 0), 0u);
  EXPECT_NE(Q().flags & UserQuery::kBatchRunning, 0) << "the second user's batch runs";
  EXPECT_EQ(Q().currentGroup, 1);
  EXPECT_EQ(Run(), UserQuery::kFinished);
  EXPECT_EQ(UserQuery::Contains(query_, 1, 0x77), 1u);
}

TEST_F(UserQueryTest, BadRequestsAndFailedBatchesFail) {
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, kAnn, "Ann");
  PlatformSetFriends(0, {0x51});
  struct Case {
    const char* name;
    u8 count;
    bool signed_in;
    bool batch_fails;
  };
  for (const Case& c : {Case{"no users", 0, true, false}, Case{"five users", 5, true, false},
                        Case{"the user is not online", 1, false, false}, Case{"the batch fails", 1, true, true}}) {
    SCOPED_TRACE(c.name);
    // Cancel comes before Construct so that a batch or enumerator left by the previous case is let
    // go while the record still names it.
    UserQuery::Cancel(query_);
    UserQuery::Construct(query_);
    if (!c.signed_in) k::SetLocalUser(0, k::SigninState::kSignedInLocally, kAnn, "Ann");
    if (c.batch_fails) PlatformScriptRequests("online.enumerate", RequestOutcome::Error(1627));
    List({{0, kAnn}});
    // Overrides the count that List stored: the list has one real entry, yet claims none or five
    // in the first two cases.
    LocalPlayerList::At(list_).count = c.count;
    UserQuery::Begin(query_, list_);
    EXPECT_EQ(Run(), UserQuery::kFailed);
    // Undoes the case's own setup, so the next case starts with the user online and no scripted
    // failure.
    k::SetLocalUser(0, k::SigninState::kSignedInToLive, kAnn, "Ann");
    PlatformClearRequestScripts();
  }
  // Begin on a running query fails it and leaves its batch alone.
  List({{0, kAnn}});
  UserQuery::Construct(query_);
  UserQuery::Begin(query_, list_);
  // This step gets the batch under way; without it the second Begin would meet a running query but
  // no request to leave alone.
  UserQuery::Step(query_);
  UserQuery::Begin(query_, list_);
  EXPECT_EQ(Q().state.value(), UserQuery::kFailed);
  EXPECT_EQ(PlatformRunningRequestCount(), 1u);
}

TEST_F(UserQueryTest, ReadersOutsideTheQueryAnswerZeroOrAZeroRecord) {
  // Group 4 and index 100 are the first values past each limit. Unchecked, id 100 would be read at
  // 8 + 100 * 8 = 808, where the names begin. The all-ones pair covers values whose offset
  // arithmetic would wrap around.
  for (auto [group, i] : {std::pair<u32, u32>{4, 0}, {0, 100}, {0xFFFFFFFF, 0xFFFFFFFF}}) {
    EXPECT_EQ(UserQuery::FriendId(query_, group, i), 0u);
    EXPECT_EQ(UserQuery::FriendHasSession(query_, group, i), 0u);
    // The session and name readers answer an address, so even a bad index has to yield one that
    // can be read and holds zeros.
    EXPECT_EQ(Load<u64>(UserQuery::FriendSession(query_, group, i)), 0u);
    EXPECT_EQ(Load<u8>(UserQuery::FriendName(query_, group, i)), 0u);
  }
  EXPECT_EQ(UserQuery::FriendCount(query_, 7), 0u);
}

}  // namespace
