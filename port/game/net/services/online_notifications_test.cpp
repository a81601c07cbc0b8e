// The notification receiver over the platform's listener, invitations and
// custom actions.

#include "port/game/net/services/online_notifications.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/online/platform_invites.h"
#include "platform/online/platform_online_layers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace on = OnlineNotifications;

// Builds a session whose bytes count up from `first`, so a check of the first and last byte shows
// that all 60 arrived in place: Session(1) ends in 60.
std::array<u8, 60> Session(u8 first) {
  std::array<u8, 60> s{};
  for (u32 i = 0; i < s.size(); ++i) s[i] = static_cast<u8>(first + i);
  return s;
}

// Gives each test its own guest object, already through Init, so it starts with no pending join
// and with the listener that Pump will read.
class OnlineNotificationsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    object_ = image_.Reserve(sizeof(on::Fields), 8);
    on::Init(object_);
  }
  on::Fields& O() { return *Translate<on::Fields>(object_); }
  orv::testing::ImageBuilder image_;
  u32 object_ = 0;
};

// All three events are queued before the single Pump, so the first one fills the pending join and
// the other two are drained and dropped.
TEST_F(OnlineNotificationsTest, OnlyTheFirstJoinEventIsKept) {
  PlatformAcceptInvite(2, 0x0009000000000B01ull, Session(1), true);
  PlatformAcceptInvite(1, 0x0009000000000B02ull, Session(100), false);
  PlatformPressCustomAction(0, 2, 0x77, {});
  on::Pump(object_);
  EXPECT_EQ(O().pendingJoin.value(), 1u) << "a game invitation";
  EXPECT_EQ(O().joinUser, 2);
  EXPECT_EQ(O().joinTarget.session[0], 1);
  EXPECT_EQ(O().joinTarget.session[59], 60);
  EXPECT_EQ(O().joinTarget.userId.value(), 0x0009000000000B01ull);

  struct Case {
    const char* name;
    bool from_game;
    u32 kind;
  };
  for (const Case& c : {Case{"from a game invitation", true, 1}, Case{"from elsewhere", false, 4}}) {
    SCOPED_TRACE(c.name);
    // Pump never clears a pending join itself; without this line Take would drop the next
    // invitation and the old kind would remain.
    O().pendingJoin = 0;
    PlatformAcceptInvite(3, 0x55, Session(9), c.from_game);
    on::Pump(object_);
    EXPECT_EQ(O().pendingJoin.value(), c.kind);
    EXPECT_EQ(O().joinUser, 3);
  }
}

TEST_F(OnlineNotificationsTest, CustomActionsBecomeJoinsOrRememberTheCard) {
  // Action 3 with a payload shorter than a session description.
  PlatformPressCustomAction(1, 3, 0x0009000000000C03ull, {0xAA, 0xBB, 0xCC});
  on::Pump(object_);
  ASSERT_EQ(O().pendingJoin.value(), 2u);
  EXPECT_EQ(O().joinUser, 1);
  EXPECT_EQ(O().joinTarget.session[2], 0xCC);
  EXPECT_EQ(O().joinTarget.session[3], 0) << "missing bytes read as 0";
  EXPECT_EQ(O().joinTarget.session[59], 0);
  EXPECT_EQ(O().joinTarget.userId.value(), 0x0009000000000C03ull);

  // A payload longer than 256 bytes is cut to 256.
  O().pendingJoin = 0;
  // The fill value matters twice: it shows that the cut payload still covers the whole session,
  // and it is the older content that the action 2 step expects to find from byte 8 on.
  std::vector<u8> big(400, 0x11);
  PlatformPressCustomAction(0, 3, 0x5, big);
  on::Pump(object_);
  EXPECT_EQ(O().joinTarget.session[59], 0x11);

  // Action 2 writes only the first 8 bytes.
  O().pendingJoin = 0;
  // Eight different bytes make the order visible; the lowest one, 8, must end up at index 7.
  PlatformPressCustomAction(2, 2, 0x0102030405060708ull, {});
  on::Pump(object_);
  EXPECT_EQ(O().pendingJoin.value(), 3u);
  EXPECT_EQ(O().joinTarget.session[7], 8);
  EXPECT_EQ(O().joinTarget.session[8], 0x11) << "the rest keeps older content";
  EXPECT_EQ(O().notifyFlags & on::kCardPressed, 0);

  // Action 0 remembers the card's player.
  PlatformPressCustomAction(3, 0, 0x99, {});
  on::Pump(object_);
  EXPECT_NE(O().notifyFlags & on::kCardPressed, 0);
  EXPECT_EQ(O().cardUserId.value(), 0x99u);
  EXPECT_EQ(O().joinUser, 2) << "no join";
}

TEST_F(OnlineNotificationsTest, TheGuideClosingSetsActionZeroWithoutText) {
  struct Step {
    u32 parameter;
    bool open;
    size_t actions;
  };
  // `actions` is a running total of the custom actions set, so it grows only on the two closing
  // steps and stays at 1 when the guide opens again.
  for (const Step& s : {Step{1, true, 0}, Step{0, false, 1}, Step{1, true, 1}, Step{0, false, 2}}) {
    SCOPED_TRACE(s.parameter);
    // Opening the guide leaves this bit alone, so it is cleared by hand; otherwise the third step
    // would still see it from the second.
    O().notifyFlags &= static_cast<u8>(~on::kActionCleared);
    PlatformPostNotification(9, s.parameter);
    PlatformPostNotification(0x0A000001, 0);  // another identifier: consumed without effect
    on::Pump(object_);
    EXPECT_EQ(on::IsGuideOpen(object_), s.open ? 1u : 0u);
    EXPECT_EQ((O().notifyFlags & on::kActionCleared) != 0, !s.open);
    EXPECT_EQ(PlatformCustomActions().size(), s.actions);
  }
  // The null text address passed by Pump shows up in the platform's record as an absent text.
  EXPECT_EQ(PlatformCustomActions().back(), (PlatformCustomAction{0, std::nullopt, 1}));
  EXPECT_EQ(O().pendingJoin.value(), 0u);
}

TEST_F(OnlineNotificationsTest, ListenerResetAndClearKeepWhatThePartsSay) {
  // Sets all three named bits at once, so that Reset can be seen to remove 0x80 and 0x40 and leave
  // 0x20.
  O().notifyFlags = 0xE0;
  O().pendingJoin = 4;
  // The handle is saved first because Reset zeroes the field, and the lookup below needs it to
  // show that the listener still exists.
  const u32 first = O().listener;
  on::Reset(object_);
  EXPECT_EQ(O().listener.value(), 0u);
  EXPECT_EQ(O().notifyFlags, 0x20) << "the guide bit stays";
  EXPECT_EQ(O().pendingJoin.value(), 4u);
  EXPECT_NE(PlatformFindNotificationListener(first), nullptr) << "not closed";
  on::OpenListener(object_);
  // The guide bit survived Reset, so it is OpenListener that clears it here.
  EXPECT_EQ(on::IsGuideOpen(object_), 0u);
  EXPECT_NE(O().listener.value(), 0u);
  on::ClearCustomAction(object_);
  EXPECT_NE(O().notifyFlags & on::kActionCleared, 0);
}

}  // namespace
