// Machines in one guest memory enter one session through their
// matchmaking tasks: three search-or-host tasks (the first finds nothing and
// hosts, the others find its session and join it), and a search-and-join
// task that finds a friend's hosted session through the friends search and
// the host's published quality-of-service data.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/net_socket.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_friends.h"
#include "platform/online/platform_qos.h"
#include "platform/online/platform_sessions.h"
#include "port/game/net/online/matchmaking_tasks.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/platform_session.h"
#include "port/game/net/session/session_fixture.h"
#include "testing/guest_test.h"
#include "testing/machine_harness.h"

namespace {

using orv::testing::MachineHarness;
using H = SearchOrHostTaskRecord;

// Steps several machines frame by frame until their matchmaking tasks have brought them into one
// active session. In the search-or-host test the platform search is played by hand: AddWithTask
// leaves a search pending and FinishSearch ends it, with machine 0 as the only possible host.
// Frame updates each task as its own machine before all machines advance together, so tasks_[m]
// must belong to machine m and every machine needs a task there. The friends test adds its
// machines directly and therefore runs its own loop instead of Frame.
class MatchmakingRunTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    machines_ = std::make_unique<MachineHarness>(image_, network_base_);
    capture_ = std::make_unique<orv::testing::ScopedLogCapture>();
  }
  void TearDown() override {
    const std::vector<int> levels = capture_->Levels();
    const std::vector<std::string> messages = capture_->Messages();
    // Levels and messages run in parallel, one pair per captured entry. Any entry of level 4 or
    // higher fails the test, even when all its own checks passed.
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_LT(levels[i], 4) << messages[i];
    // The capture ends before the machines are destroyed, so what they log while going away is not
    // collected.
    capture_.reset();
    machines_.reset();
    SessionTest::TearDown();
  }
  // A machine with a started task whose search is still running.
  void AddWithTask(u8 tag) {
    const u32 m = machines_->Add(tag);
    const u32 task = SearchOrHostTask::Construct(image_.Reserve(SearchOrHostTask::kSize, 8), machines_->session(m));
    H& t = H::At(task);
    // The task works from its own copies of the machine's player list and session settings, so
    // both are filled in before its first update.
    std::memcpy(&t.players, Translate<u8>(machines_->players(m)), sizeof(LocalPlayerList));
    std::memcpy(t.hostDescription, Translate<u8>(machines_->session(m) + NetSession::kSettings),
                sizeof(t.hostDescription));
    t.state = H::kSearching;
    // These values make the search look under way: the results state, the pending flag and a
    // non-zero request word. Update then keeps waiting until FinishSearch clears the flag and the
    // word.
    Search(task).state = MatchmakingSearch::kResults;
    Search(task).flags = MatchmakingSearch::kPending;
    Store<u32>(task + SearchOrHostTask::kSearchOffset + offsetof(MatchmakingSearch, request), 997);
    tasks_.push_back(task);
  }
  static MatchmakingSearch& Search(u32 task) { return MatchmakingSearch::At(task + SearchOrHostTask::kSearchOffset); }
  // The platform search of machine m ends: nothing, or the host's session.
  void FinishSearch(u32 m, bool found_host) {
    MatchmakingSearch& s = Search(tasks_[m]);
    s.flags = 0;
    Store<u32>(tasks_[m] + SearchOrHostTask::kSearchOffset + offsetof(MatchmakingSearch, request), 0);
    s.state = MatchmakingSearch::kFinished;
    s.foundCount = found_host ? 1 : 0;
    // Without a host the found count of 0 is the whole answer, and the session entry is left
    // unfilled.
    if (!found_host) return;
    // The host is taken to be machine 0, so its session must already be running when a search ends
    // with a find.
    const u32 host_link = machines_->session(0) + offsetof(NetSessionRecord, platform);
    const u32 found = tasks_[m] + SearchOrHostTask::kSearchOffset + offsetof(MatchmakingSearch, foundSessions);
    std::memcpy(Translate<u8>(found), Translate<u8>(PlatformSessionLink::GetDescription(host_link)),
                OnlineSessionTask::kDescriptionBytes);
    const tol::kernel::TitleAddress address = tol::kernel::EncodeTitleAddress(Endpoint(machines_->tag(0)));
    // Overwrites the part of the copied description that starts at byte 8 with the address of
    // machine 0's endpoint, so that a joining machine reaches it on the test network.
    std::memcpy(Translate<u8>(found + 8), address.data(), address.size());
  }
  void Frame() {
    for (u32 m = 0; m < machines_->count(); ++m) {
      // The update runs inside As because the tasks share one process and each must act as its own
      // machine.
      machines_->As(m, [&] { SearchOrHostTask::Update(tasks_[m]); });
    }
    machines_->FrameAll();
  }
  u32 State(u32 m) const { return H::At(tasks_[m]).state; }

  std::unique_ptr<MachineHarness> machines_;
  std::unique_ptr<orv::testing::ScopedLogCapture> capture_;
  std::vector<u32> tasks_;
};

TEST_F(MatchmakingRunTest, TheFirstMachineHostsAndTheOthersJoinIt) {
  for (u8 tag = 1; tag <= 3; ++tag) AddWithTask(tag);
  for (u32 i = 0; i < 3; ++i) Frame();
  for (u32 m = 0; m < 3; ++m) EXPECT_EQ(State(m), H::kSearching) << "machine " << m << " still searching";

  FinishSearch(0, false);
  u32 frame = 0;
  for (; frame < 300 && State(0) != H::kInSession; ++frame) Frame();
  // An assertion and not an expectation, since the following steps copy the description of this
  // machine's session.
  ASSERT_EQ(State(0), H::kInSession) << "nothing found: the first machine hosts";
  EXPECT_NE(NetSessionRecord::At(machines_->session(0)).flags & NetSessionRecord::kFlagHost, 0);

  // Both searches end before the next frame, so the two machines join at the same time and the
  // host has to admit them side by side.
  FinishSearch(1, true);
  FinishSearch(2, true);
  for (frame = 0; frame < 600 && (State(1) != H::kInSession || State(2) != H::kInSession); ++frame) Frame();
  EXPECT_EQ(State(1), H::kInSession) << "joined the host's session";
  EXPECT_EQ(State(2), H::kInSession);
  // A task can be in the session before its machine knows all the others. The extra frames let the
  // peers find each other, and each machine then counts three, itself included.
  for (u32 i = 0; i < 100; ++i) Frame();
  for (u32 m = 0; m < 3; ++m) {
    EXPECT_EQ(Load<u32>(machines_->session(m) + NetSession::kState), NetSessionState::kActive) << "machine " << m;
    EXPECT_EQ(NetSession::ActivePeerCount(machines_->session(m)), 3u) << "machine " << m << " sees all three";
  }
}

TEST_F(MatchmakingRunTest, AFriendsHostedSessionIsFoundThroughItsProbeAndJoined) {
  namespace k = tol::kernel;
  using J = SearchJoinTaskRecord;
  constexpr u64 kAnn = 0x0009000000000A11ull;
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, kAnn, "Ann");
  const u32 host = machines_->Add(1);
  const u32 guest = machines_->Add(2);
  machines_->Host(host);
  const u32 host_link = machines_->session(host) + offsetof(NetSessionRecord, platform);
  // True once some quality-of-service listener has data. An empty one does not count, because the
  // guest's probe would learn nothing from it.
  auto published = [&] {
    for (const PlatformQosListenView& l : PlatformQosListens()) {
      if (!l.data.empty()) return true;
    }
    return false;
  };
  // Waits for both the running platform session and the published data, for at most 300 frames;
  // the assertions after the loop tell which of the two is absent.
  for (u32 i = 0; i < 300 && !(PlatformSessionLink::IsRunning(host_link) != 0 && published()); ++i) {
    machines_->FrameAll();
  }
  ASSERT_NE(PlatformSessionLink::IsRunning(host_link), 0u);
  ASSERT_TRUE(published()) << "the host's session task publishes its slots";
  ASSERT_EQ(Load<u32>(machines_->session(host) + NetSession::kState), NetSessionState::kActive);
  const u32 host_description = PlatformSessionLink::GetDescription(host_link);
  // Read before the guest joins, since joining takes a slot and the found entry is compared with
  // the count from before.
  const u32 open = static_cast<u32>(NetSession::GetOpenSlots(machines_->session(host), 0));

  // The guest's friend plays in the host's session.
  PlatformFriend buddy{0x0009000000000F01ull, "Buddy", 0, {}, kGameTitleId};
  // The first eight bytes of the host's description go into the friend entry. They are the link
  // from the friend to the hosted session.
  tol::memory::Read(buddy.session.data(), host_description, 8);
  PlatformSetFriendList(0, {buddy});

  const u32 task = image_.Reserve(SearchJoinTask::kSize, 8);
  const u32 search = task + SearchJoinTask::kSearchOffset;
  // Sets the task directly to searching, with the friends query begun for its players and one
  // group to search. All of it runs as the guest, whose session and player list the task uses.
  machines_->As(guest, [&] {
    SearchJoinTask::Construct(task, machines_->session(guest));
    std::memcpy(&J::At(task).players, Translate<u8>(machines_->players(guest)), sizeof(LocalPlayerList));
    UserQuery::Begin(search + offsetof(MatchmakingSearch, friendsQuery), task + offsetof(J, players));
    MatchmakingSearch::At(search).groupCount = 1;
    MatchmakingSearch::At(search).state = MatchmakingSearch::kStart;
    J::At(task).state = J::kSearching;
  });
  std::vector<u32> search_states{MatchmakingSearch::At(search).state};
  for (u32 i = 0; i < 600 && J::At(task).state != J::kJoined && J::At(task).state != J::kEnded; ++i) {
    machines_->As(guest, [&] { SearchJoinTask::Update(task); });
    // Adds a state only when it differs from the last one seen, so the list shows the path and not
    // the number of frames. A state entered and left within one update would not appear.
    if (search_states.back() != MatchmakingSearch::At(search).state) {
      search_states.push_back(MatchmakingSearch::At(search).state);
    }
    machines_->FrameAll();
  }
  EXPECT_EQ(search_states,
            (std::vector<u32>{MatchmakingSearch::kStart, MatchmakingSearch::kFriends, MatchmakingSearch::kFinished}));
  ASSERT_EQ(MatchmakingSearch::At(search).foundCount, 1);
  const FoundSession& found = MatchmakingSearch::At(search).foundSessions[0];
  EXPECT_EQ(std::memcmp(found.sessionInfo, Translate<u8>(host_description), FoundSession::kKeyBytes), 0);
  // The id comes from the host's side, while the name checked below is the friend's: the entry
  // combines the probe's data with the friends list.
  EXPECT_EQ(found.hostId.value(), kAnn) << "the host's member";
  EXPECT_EQ(std::memcmp(&found.hostSettings, Translate<u8>(machines_->session(host) + NetSession::kSettings), 16), 0)
      << "the host's published settings";
  // The high four bits hold the open slots and the low four the players. Seven open slots and one
  // player would give 0x71.
  EXPECT_EQ(found.playerCounts, static_cast<u8>((open & 0xF) << 4 | 1)) << "open slots, the host's one player";
  EXPECT_STREQ(found.hostName, "Buddy");
  EXPECT_EQ(found.roundTripMs.value(), kQosRoundTripMs);
  EXPECT_EQ(PlatformQosResultCount(), 0u) << "the probe is released";

  ASSERT_EQ(J::At(task).state, J::kJoined) << "result " << J::At(task).result;
  for (u32 i = 0; i < 60; ++i) machines_->FrameAll();
  for (u32 m : {host, guest}) {
    EXPECT_EQ(Load<u32>(machines_->session(m) + NetSession::kState), NetSessionState::kActive) << "machine " << m;
    EXPECT_EQ(NetSession::ActivePeerCount(machines_->session(m)), 2u) << "machine " << m << " sees both";
  }
  machines_->As(guest, [&] { SearchJoinTask::Release(task); });
  // The user table belongs to the process and not to the fixture, so Ann has to be signed out
  // here.
  k::ClearLocalUsers();
}

}  // namespace
