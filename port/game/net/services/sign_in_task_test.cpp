/*
 * Runs the sign-in task frame by frame against the kit's local users and the platform's user
 * contexts. Frame ticks the platform before it steps the task, so a request started in one frame
 * can be seen finished by the next frame's Poll. Want goes through OnlineSettings::SetPlayerMask,
 * whose bytes +5 and +8 are the task's wantedValue and wantedUsers.
 */
#include "port/game/net/services/sign_in_task.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_users.h"
#include "port/game/net/services/signin_watch.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;

class SignInTaskTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    task_ = image_.Reserve(sizeof(SignInTask));
    SignInTask::Init(task_);
  }
  SignInTask& T() { return SignInTask::At(task_); }
  // One frame: the platform's tick, then the task's step.
  void Frame() {
    PlatformAdvanceRequests();
    SignInTask::Update(task_);
  }
  static std::optional<u32> Presence(u32 pad) { return PlatformUserContext(pad, SignInTask::kPresenceContext); }
  // What a script native asks for: the value, for the pads whose byte is 1.
  void Want(u8 value, std::array<u8, 4> pads) {
    const u32 table = image_.Reserve(4);
    for (u32 i = 0; i < 4; ++i) {
      Store<u8>(table + i, pads[i]);
    }
    // The task itself is passed as the settings record; the mask drops pads without a signed-in
    // user, so users must be set before the wish is stated.
    OnlineSettings::SetPlayerMask(task_, value, table);
  }

  orv::testing::ImageBuilder image_;
  u32 task_ = 0;
};

TEST_F(SignInTaskTest, WithNobodySignedInTheStartRepeats) {
  EXPECT_EQ(T().wantedValue, 6u) << "a first check starts no second pass";
  for (int frame = 0; frame < 3; ++frame) {
    Frame();
    EXPECT_EQ(T().step, 1u) << frame;
  }
  // Begin skipped all four pads, so nothing was started and nothing can move the step on.
  EXPECT_EQ(PlatformRunningRequestCount(), 0u);
  EXPECT_FALSE(Presence(0).has_value());
}

TEST_F(SignInTaskTest, APassWritesTheWishForListedUsersAndSixForTheOthers) {
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "First");
  k::SetLocalUser(2, k::SigninState::kSignedInToLive, 0x0009000000000003ull, "Third");
  Frame();  // the first pass at creation
  EXPECT_EQ(T().step, 2u);
  EXPECT_EQ(Presence(0), 6u);
  EXPECT_EQ(Presence(2), 6u);
  EXPECT_FALSE(Presence(1).has_value()) << "nobody on pad 1";
  Frame();
  EXPECT_EQ(T().step, 0u) << "all four blocks finished";

  // The table names pads 1 and 2, but only 0 and 2 are signed in, so bit 2 alone is left.
  Want(200, {0, 1, 1, 0});
  EXPECT_EQ(T().wantedUsers, 0b0100u) << "pad 1 is not signed in";
  Frame();
  EXPECT_EQ(T().step, 1u) << "the check saw the wish";
  EXPECT_EQ(T().appliedValue, 200u);
  Frame();
  EXPECT_EQ(Presence(2), 0xFFFFFFC8u) << "a value above 127 goes as a negative word";
  EXPECT_EQ(Presence(0), 6u);

  // Stated while the step is 2: the next frame only polls, the one after runs Check, and the third
  // writes the value 3.
  Want(3, {1, 0, 1, 0});
  Frame();
  EXPECT_EQ(T().step, 0u) << "the running pass ends first";
  EXPECT_EQ(Presence(0), 6u) << "the new wish waits for the check";
  Frame();
  Frame();
  EXPECT_EQ(Presence(0), 3u);
  EXPECT_EQ(Presence(2), 3u);
}

TEST_F(SignInTaskTest, AFinishedRequestEndsThePassWhateverItsResult) {
  k::SetLocalUser(1, k::SigninState::kSignedInLocally, 0x0009000000000002ull, "Second");
  struct Row {
    const char* what;
    RequestOutcome outcome;
    u8 step_after;
  };
  const Row rows[] = {
      {"success", RequestOutcome::Success(), 0},
      {"an error", RequestOutcome::Error(kOnlineServiceUnavailable), 0},
      {"still running", RequestOutcome::Never(), 2},
  };
  for (const Row& r : rows) {
    PlatformScriptRequests("user.context", r.outcome);
    SignInTask::Init(task_);
    Frame();
    ASSERT_EQ(T().step, 2u) << r.what;
    Frame();
    // The second frame shows that a finished pass stays at 0, as Check finds nothing changed, and
    // that the unfinished one goes on waiting.
    Frame();
    EXPECT_EQ(T().step, r.step_after) << r.what;
    for (u32 pad = 0; pad < 4; ++pad) {
      // The request that never finishes still refers to the task's block, so it is cancelled
      // before the next Init clears that memory.
      PlatformCancelOverlapped(tol::memory::HostToGuest(T().requests[pad]));
    }
  }
  PlatformClearRequestScripts();
}

TEST_F(SignInTaskTest, ChangedUsersStartAPassOfTheSameWish) {
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "First");
  Frame();
  Frame();
  ASSERT_EQ(T().step, 0u);
  Frame();
  EXPECT_EQ(T().step, 0u) << "nothing changed";
  k::SetLocalUser(3, k::SigninState::kSignedInLocally, 0x0009000000000004ull, "Fourth");
  // The wish is still 6 for everybody, so this flag alone makes Check start the pass that reaches
  // pad 3.
  T().usersChanged = 1;
  Frame();
  EXPECT_EQ(T().usersChanged, 0u);
  EXPECT_EQ(T().step, 1u);
  Frame();
  EXPECT_EQ(Presence(3), 6u);
}

}  // namespace
