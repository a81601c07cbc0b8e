#include "port/game/net/online/user_manager.h"

#include <gtest/gtest.h>

#include "kit/system/xam_user.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class UserManagerTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(UserManagerTest, ConstructionReadsTheSlotsAndResetsTheSettings) {
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, 0x0009000000000001ull, "First");
  tol::kernel::SetLocalUser(2, tol::kernel::SigninState::kSignedInToLive, 0x0009000000000003ull, "Third");
  u32 memory = image_.Reserve(kUserManagerSize);
  tol::memory::Fill(memory, 0xAB, kUserManagerSize);
  auto* users = Translate<UserManager>(UserManager::Construct(memory));
  EXPECT_EQ(users->address(), memory);
  const u32 states[4] = {1, 0, 2, 0};
  for (u32 pad = 0; pad < 4; ++pad) {
    EXPECT_EQ(users->signinState[pad].value(), states[pad]) << pad;
    EXPECT_EQ(users->SlotFilled(pad), states[pad] != 0) << pad;
    EXPECT_EQ(users->difficulty[pad], kDefaultDifficulty) << pad;
    EXPECT_EQ(users->region[pad], 0u) << pad;
  }
  EXPECT_FALSE(users->SlotFilled(4));
  EXPECT_STREQ(users->name[2], "Third");
  EXPECT_EQ(users->name[1][0], 0) << "an empty slot has an empty name";
  EXPECT_EQ(users->userId[2].value(), 0x0009000000000003ull);
  EXPECT_EQ(users->userId[3].value(), 0u);
  EXPECT_EQ(users->readPending, 0u);
  EXPECT_EQ(users->readBuffer.value(), 0u);
}

TEST_F(UserManagerTest, OnlineGuestIsAnOnlineSlotUnderAGuestsIdentifier) {
  tol::kernel::SetLocalUser(0, tol::kernel::SigninState::kSignedInLocally, 0x0049000000000001ull, "Local");
  tol::kernel::SetLocalUser(1, tol::kernel::SigninState::kSignedInToLive, 0x0009000000000002ull, "Online");
  tol::kernel::SetLocalUser(2, tol::kernel::SigninState::kSignedInToLive, 0x0049000000000003ull, "Guest");
  tol::kernel::SetLocalUser(3, tol::kernel::SigninState::kSignedInToLive, 0x0089000000000004ull, "Guest two");
  const u32 memory = image_.Reserve(kUserManagerSize);
  *UserManagerInstance() = UserManager::Construct(memory);
  struct Case {
    u8 pad;
    u32 guest;
    const char* what;
  };
  for (const Case& c : {Case{0, 0, "signed in locally, whatever the identifier"}, Case{1, 0, "an ordinary online user"},
                        Case{2, 1, "online, bit 54"}, Case{3, 1, "online, bit 55"},
                        Case{4, 0, "no such slot"}, Case{0xFF, 0, "no such slot"}}) {
    EXPECT_EQ(UserManager::IsOnlineGuest(c.pad), c.guest) << c.what;
  }
  EXPECT_FALSE(IsRefusedUserId(0x0040000000000000ull)) << "bits 48 to 51 must be 9";
  *UserManagerInstance() = 0;
  EXPECT_EQ(UserManager::IsOnlineGuest(2), 0u) << "no manager";
}

}  // namespace
