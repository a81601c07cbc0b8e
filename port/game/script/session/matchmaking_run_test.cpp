// Three machines in one guest memory enter one session through their
// search-or-host tasks: the first finds nothing and hosts, the others find
// its session and join it.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/net_socket.h"
#include "port/game/net/online/matchmaking_tasks.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/platform_session.h"
#include "port/game/script/session/session_fixture.h"
#include "testing/guest_test.h"
#include "testing/machine_harness.h"

namespace {

using orv::testing::MachineHarness;
using H = SearchOrHostTaskRecord;

// Index m means the same machine in machines_ and tasks_, because AddWithTask extends both
// together. Machine 0 is the one whose session FinishSearch hands to the others, so the host has
// to be added first.
class MatchmakingRunTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    machines_ = std::make_unique<MachineHarness>(image_, key_record_, network_base_);
    capture_ = std::make_unique<orv::testing::ScopedLogCapture>();
  }
  void TearDown() override {
    const std::vector<int> levels = capture_->Levels();
    const std::vector<std::string> messages = capture_->Messages();
    // A captured message of level 4 or above fails the test and shows its text. The log has to be
    // read before the capture is reset.
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_LT(levels[i], 4) << messages[i];
    capture_.reset();
    machines_.reset();
    SessionTest::TearDown();
  }
  // A machine with a started task whose search is still running.
  void AddWithTask(u8 tag) {
    const u32 m = machines_->Add(tag);
    const u32 task = SearchOrHostTask::Construct(image_.Reserve(SearchOrHostTask::kSize, 8), machines_->session(m));
    H& t = H::At(task);
    std::memcpy(&t.players, Translate<u8>(machines_->players(m)), sizeof(LocalPlayerList));
    std::memcpy(t.hostDescription, Translate<u8>(machines_->session(m) + NetSession::kSettings), sizeof(t.hostDescription));
    t.state = H::kSearching;
    // The pending flag and the non-zero request below make up a platform search under way;
    // FinishSearch later clears both and sets the finished state.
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
    if (!found_host) return;
    const u32 host_link = machines_->session(0) + offsetof(NetSessionRecord, platform);
    const u32 found = tasks_[m] + SearchOrHostTask::kSearchOffset + offsetof(MatchmakingSearch, foundSessions);
    // The description goes in first and the host's encoded address second, so the address wins
    // from offset 8 on if the two copies overlap.
    std::memcpy(Translate<u8>(found), Translate<u8>(PlatformSessionLink::GetDescription(host_link)),
                OnlineSessionTask::kDescriptionBytes);
    const tol::kernel::TitleAddress address = tol::kernel::EncodeTitleAddress(Endpoint(machines_->tag(0)));
    std::memcpy(Translate<u8>(found + 8), address.data(), address.size());
  }
  void Frame() {
    // Each task updates inside As for its own machine, and FrameAll runs once after the last task
    // has had its update.
    for (u32 m = 0; m < machines_->count(); ++m) {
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

  // The host's search ends alone and first: FinishSearch with found_host copies the description of
  // session 0, so machine 0 has to be hosting before the others may find it.
  FinishSearch(0, false);
  u32 frame = 0;
  for (; frame < 300 && State(0) != H::kInSession; ++frame) Frame();
  ASSERT_EQ(State(0), H::kInSession) << "nothing found: the first machine hosts";
  EXPECT_NE(NetSessionRecord::At(machines_->session(0)).flags & NetSessionRecord::kFlagHost, 0);

  FinishSearch(1, true);
  FinishSearch(2, true);
  // Both joins run side by side and share the limit of 600 frames; the loop ends early once both
  // tasks are in session.
  for (frame = 0; frame < 600 && (State(1) != H::kInSession || State(2) != H::kInSession); ++frame) Frame();
  EXPECT_EQ(State(1), H::kInSession) << "joined the host's session";
  EXPECT_EQ(State(2), H::kInSession);
  // The extra frames give the peer states time to spread before the three sessions are checked:
  // one host and two joiners make three active peers on each machine.
  for (u32 i = 0; i < 100; ++i) Frame();
  for (u32 m = 0; m < 3; ++m) {
    EXPECT_EQ(Load<u32>(machines_->session(m) + NetSession::kState), NetSessionState::kActive) << "machine " << m;
    EXPECT_EQ(NetSession::ActivePeerCount(machines_->session(m)), 3u) << "machine " << m << " sees all three";
  }
}

}  // namespace
