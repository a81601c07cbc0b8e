// The sign-in watcher over the kit's local users and the system's sign-in
// notifications.

#include "port/game/net/services/signin_watch.h"

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_online_layers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
namespace st = SignInWatchStatus;

// The recorded id decides between the two signed-out reasons, so the cases need an id that is
// refused and one that is not.
constexpr u64 kAnn = 0x0009000000000A11ull;
constexpr u64 kBo = 0x0009000000000A12ull;
constexpr u64 kGuest = 0x00C9000000000A13ull;  // a refused id

// Each test starts with no local users and a freshly constructed watcher in guest memory; the
// tests sign users in and out and call the steps by hand.
class SignInWatcherTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    watcher_ = image_.Reserve(sizeof(SignInWatcher), 8);
    // The filler shows up any field that Construct leaves alone and a test then relies on. The
    // mask is such a field, so it is zeroed separately below.
    std::memset(&W(), 0xEE, sizeof(SignInWatcher));
    SignInWatcher::Construct(watcher_);
    W().watchMask = 0;
  }
  void TearDown() override {
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  SignInWatcher& W() { return SignInWatcher::At(watcher_); }
  orv::testing::ImageBuilder image_;
  u32 watcher_ = 0;
};

TEST_F(SignInWatcherTest, AnEmptyMaskWatchesAtOnceWithoutAskingThePlatform) {
  tol::system::ScopedCallLog log;
  SignInWatcher::Watch(watcher_, 0);
  EXPECT_EQ(W().watchStatus, st::kWatching);
  EXPECT_NE(W().listener.value(), 0u);
  // With no bit set the pad loop asks about nobody, yet the status becomes watching and the
  // listener is created.
  EXPECT_TRUE(log.Only({"XamUserGetSigninState"}).empty());
  W().enabled = 1;
  SignInWatcher::Pump(watcher_);
  EXPECT_EQ(SignInWatcher::TakeRegained(watcher_, 1), 1u);
  EXPECT_EQ(SignInWatcher::TakeRegained(watcher_, 1), 0u);
  EXPECT_EQ(W().onlineLatch, 1);
}

// Pads are walked upwards, so pad 3 overwrites the reason pad 1 gave. Only in the last case, where
// user 3 stays online, does pad 1's reason stand.
TEST_F(SignInWatcherTest, SignInChangesGiveTheLastWatchedUsersReason) {
  struct Case {
    const char* name;
    k::SigninState user1, user3;
    u64 id3;
    s8 reason;
  };
  for (const Case& c : {
           Case{"user 3 signed out, user 1 local", k::SigninState::kSignedInLocally, k::SigninState::kNotSignedIn, kBo,
                SignInLostReason::kSignedOut},
           Case{"user 3 a guest signed out", k::SigninState::kSignedInLocally, k::SigninState::kNotSignedIn, kGuest,
                SignInLostReason::kSignedOutRefused},
           Case{"user 3 local, user 1 signed out", k::SigninState::kNotSignedIn, k::SigninState::kSignedInLocally, kBo,
                SignInLostReason::kNowLocal},
           Case{"only user 1 signed out", k::SigninState::kNotSignedIn, k::SigninState::kSignedInToLive, kBo,
                SignInLostReason::kSignedOut},
       }) {
    SCOPED_TRACE(c.name);
    SignInWatcher::Construct(watcher_);
    k::SetLocalUser(1, k::SigninState::kSignedInToLive, kAnn, "Ann");
    k::SetLocalUser(3, k::SigninState::kSignedInToLive, c.id3, "Bo");
    // Bits 1 and 3: the two users set above.
    SignInWatcher::Watch(watcher_, 0b1010);
    ASSERT_EQ(W().watchStatus, st::kWatching);
    EXPECT_EQ(W().watchedIds[3].value(), c.id3);
    W().enabled = 1;
    // This first refresh sets the latch; without it the later loss would raise no lost event.
    SignInWatcher::Pump(watcher_);
    EXPECT_EQ(W().regainedEvent, 1);
    k::SetLocalUser(1, c.user1, kAnn, "Ann");
    k::SetLocalUser(3, c.user3, c.id3, "Bo");
    PlatformPostNotification(11, 0);  // another system notification: no effect
    PlatformPostNotification(10, 0);
    // The refresh in this call still sees the watching status. The loss is found after it, so the
    // event comes with the next Pump.
    SignInWatcher::Pump(watcher_);
    EXPECT_EQ(W().watchStatus, st::kLost);
    EXPECT_EQ(W().lostReason, c.reason);
    SignInWatcher::Pump(watcher_);  // the refresh reports it and retries, still lost
    EXPECT_EQ(SignInWatcher::TakeLost(watcher_, 0), 1u);
    EXPECT_EQ(SignInWatcher::TakeLost(watcher_, 0), 1u) << "clear 0 leaves the event";
    EXPECT_EQ(SignInWatcher::TakeLost(watcher_, 1), 1u);
    EXPECT_EQ(SignInWatcher::TakeLost(watcher_, 1), 0u);
    EXPECT_EQ(W().lostReason, c.reason) << "a failed retry keeps the reason";
    SignInWatcher::CloseListener(watcher_);
    // CloseListener leaves the closed handle in the word, and Construct at the top of the loop
    // would only zero it there; clearing it keeps the word from naming a closed listener.
    W().listener = 0;
  }
}

TEST_F(SignInWatcherTest, ALostWatchRecoversOnlyWhileEnabled) {
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, kAnn, "Ann");
  SignInWatcher::Watch(watcher_, 1);
  EXPECT_EQ(W().watchStatus, st::kLost);
  EXPECT_EQ(W().lostReason, SignInLostReason::kNotOnlineAtStart);
  EXPECT_EQ(W().watchMask, 0) << "a first failed watch keeps no mask";
  EXPECT_EQ(W().listener.value(), 0u);
  // The status is already lost, so the users are not checked and the mask is stored, which gives
  // Refresh something to retry.
  SignInWatcher::Watch(watcher_, 1);
  EXPECT_EQ(W().watchMask, 1) << "a lost watcher only takes the mask";
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, kAnn, "Ann");
  // The user is online by now, but with `enabled` at 0 there is no Refresh, and Pump returns
  // because the status is not watching.
  SignInWatcher::Pump(watcher_);
  EXPECT_EQ(W().watchStatus, st::kLost) << "disabled: neither reported nor retried";
  W().enabled = 1;
  // The latch was never set, so this refresh raises no lost event; it only retries and gets back
  // to watching. The regained event follows one Pump later.
  SignInWatcher::Pump(watcher_);
  EXPECT_EQ(W().watchStatus, st::kWatching);
  SignInWatcher::Pump(watcher_);
  EXPECT_EQ(W().regainedEvent, 1);
  SignInWatcher::ClearEvents(watcher_);
  EXPECT_EQ(W().regainedEvent + W().lostEvent + W().onlineLatch, 0);
  SignInWatcher::CloseListener(watcher_);
}

}  // namespace
