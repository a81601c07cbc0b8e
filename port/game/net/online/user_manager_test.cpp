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

}  // namespace
