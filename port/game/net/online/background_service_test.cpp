// The file layer's background service, which every pass of a resource wait
// runs, pumps the online layer: the user manager's profile reads among it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/system/xam_user.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/world/resources/file_system.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// The index under which SetUp places the two scripted functions in the load and unload tables, and
// the kind the test acquires its resource with.
constexpr u32 kScriptedKind = 5;

// The load step's calls by name; it answers "call again" once, then loaded.
std::vector<std::string>& Steps() {
  static std::vector<std::string> steps;
  return steps;
}

// The recorded calls double as the pass counter: the first call makes the size 1 and answers 0,
// the second makes it 2 and answers 1. The list outlives a test, so SetUp clears it or a later
// wait would end after one pass.
s32 TwoPassStep(u32 /*manager*/, u32 entry) {
  Steps().push_back(Translate<char>(Translate<ResourceEntry>(entry)->name));
  return Steps().size() < 2 ? 0 : 1;
}

void NoUnload(u32, u32) {}

class BackgroundServiceTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Steps().clear();
    AssetChunkRegistry::Construct();
    layer_ = FileSystem::Create();
    ASSERT_NE(layer_, 0u);
    FileSystem::Init(layer_);
    // The tables hold guest function addresses, so the host functions are bound to guest entries
    // before they can be stored.
    ResourceLoadStepTable().get()[kScriptedKind] = ImageBuilder::Bind(GuestEntry<&TwoPassStep>, "TwoPassStep");
    ResourceUnloadTable().get()[kScriptedKind] = ImageBuilder::Bind(GuestEntry<&NoUnload>, "NoUnload");
  }
  void TearDown() override {
    FileSystem::Destroy();
    GuestTest::TearDown();
  }

  ImageBuilder image_;
  u32 layer_ = 0;
};

// Pads 0 and 2 are signed in and pad 1 is not, which leaves two reads for the two passes of the
// wait. The values 4 and 6 differ so that each region shows whose read was taken.
TEST_F(BackgroundServiceTest, EveryPassOfAWaitTakesTheUserManagersProfileReads) {
  namespace k = tol::kernel;
  k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "First");
  k::SetLocalUser(2, k::SigninState::kSignedInLocally, 0x0009000000000003ull, "Third");
  k::SetLocalUserSetting(0, 0x10040005, 4);
  k::SetLocalUserSetting(2, 0x10040005, 6);
  *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
  const UserManager& users = *Translate<UserManager>(UserManagerInstance()->value());
  ResourceManager::Acquire(layer_, image_.Text("slow"), kScriptedKind, 0);
  ResourceManager::WaitForResource(layer_, image_.Text("slow"));
  EXPECT_EQ(Steps().size(), 2u) << "two passes";
  EXPECT_EQ(users.region[0], 4u) << "the first pass took pad 0's read";
  EXPECT_EQ(users.region[2], 6u) << "the second pass took pad 2's";
  // One read is taken per pass, so a wait of a single pass would have left pad 2's read pending.
  EXPECT_EQ(users.readPending, 0u);
  *UserManagerInstance() = 0;
}

}  // namespace
