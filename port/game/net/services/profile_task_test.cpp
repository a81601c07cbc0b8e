// The profile tasks over the kit's users, the players' profile files and
// the platform's asynchronous requests.

#include "port/game/net/services/profile_task.h"

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/achievement_manager.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_profiles.h"
#include "platform/online/platform_requests.h"
#include "port/game/net/online/user_manager.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
using PT = ProfileTask;

// SetUp loads the profiles under this title, and the lookups below search the same one.
constexpr u32 kTitle = 0x4F520001;

// The clock the profiles stamp unlocks with; time() reads a coarser one that
// can lag it across a second's edge.
u64 NowSeconds() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Runs one task for the player on pad 0 against the platform's profiles, collecting each unlock
// event as a pair of pad and achievement.
class ProfileTaskTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    PlatformLoadProfiles(kTitle);
    SetPlayer("Ann", 0x0009000000000A11ull);
    task_ = image_.Reserve(sizeof(PT), 8);
    // Init keeps the earned flags, the sent flags and the setting bits, so they have to be zeroed
    // here.
    std::memset(&T(), 0, sizeof(PT));
    // With the creation count at 0 the task gets user index 0, the pad that SetPlayer fills.
    Store<u32>(0x8315DE14, 0);
    PT::Init(task_);
    // As the application does: each newly earned achievement goes to the
    // kit's manager, whose events the toast shows.
    manager_ = std::make_unique<tol::system::AchievementManager>();
    manager_->RegisterNotificationCallback(
        [this](const tol::system::AchievementEvent& e) { toasts_.emplace_back(e.user_index, e.achievement_id); });
    PlatformSetAchievementListener([this](u32 pad, u32 id) { manager_->Unlock(pad, id); });
  }
  void TearDown() override {
    // The listener captures the fixture and uses its manager, so it is taken away before either is
    // destroyed.
    PlatformSetAchievementListener({});
    PlatformClearRequestScripts();
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    roots_.reset();
    GuestTest::TearDown();
  }
  // The player on pad 0, as the profiles and the user manager see it.
  void SetPlayer(const std::string& name, u64 id) {
    UserProfile p;
    p.userId = id;
    p.name = name;
    p.pad = 0;
    p.signIn = k::SigninState::kSignedInToLive;
    std::vector<UserProfile> profiles{p};
    // Earlier players stay in the list without a pad, so their achievements can still be looked
    // up. A player set again keeps the stored titles.
    for (const UserProfile& old : PlatformProfiles()) {
      if (old.userId != id) {
        profiles.push_back(old);
        profiles.back().pad = -1;
      } else {
        profiles[0].titles = old.titles;
      }
    }
    // The profiles are in place before the new user manager is constructed over them.
    PlatformSetProfiles(profiles);
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize, 8));
  }
  // A request started by Update is finished by the advance after it, and the next frame's Update
  // polls it. Three frames from a fresh task are the read, its poll and one pass through kReady.
  void Frames(u32 n) {
    for (u32 i = 0; i < n; ++i) {
      PT::Update(task_);
      PlatformAdvanceRequests();
    }
  }
  // A player without this title, or an unknown one, gives an empty map.
  std::map<u32, u64> UnlockedAt(u64 id) {
    for (const UserProfile& p : PlatformProfiles()) {
      if (p.userId == id) {
        auto it = p.titles.find(kTitle);
        return it != p.titles.end() ? it->second.unlockedAt : std::map<u32, u64>{};
      }
    }
    return {};
  }
  std::set<u32> Earned(u64 id) {
    for (const UserProfile& p : PlatformProfiles()) {
      if (p.userId == id) {
        auto it = p.titles.find(kTitle);
        return it != p.titles.end() ? it->second.achievements : std::set<u32>{};
      }
    }
    return {};
  }
  PT& T() { return PT::At(task_); }
  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  orv::testing::ImageBuilder image_;
  u32 task_ = 0;
  std::unique_ptr<tol::system::AchievementManager> manager_;
  std::vector<std::pair<u32, u32>> toasts_;
};

// The fixture's own task took number 0, so this one gets 1 and its user bits become 7: index 1
// above the two kept flags.
TEST_F(ProfileTaskTest, TheUserIndexComesFromTheCreationOrder) {
  const u32 second = image_.Reserve(sizeof(PT), 8);
  Translate<PT>(second)->userBits = 0x03;
  PT::Init(second);
  EXPECT_EQ(Translate<PT>(second)->UserIndex(), 1u);
  EXPECT_EQ(Translate<PT>(second)->userBits & 3, 3) << "the setting bits are kept";
}

TEST_F(ProfileTaskTest, AMissingSettingLeavesTheDefaultsAndAWrittenOneIsReadBack) {
  Frames(3);
  ASSERT_EQ(T().state.value(), PT::kReady);
  EXPECT_EQ(std::vector<u8>(T().settingValue, T().settingValue + 4), (std::vector<u8>{3, 0, 0, 0}));
  T().settingValue[1] = 0x42;
  T().userBits |= PT::kSettingDirty;
  // The first frame starts the write, the second sees it succeed and the third finds nothing left
  // to do.
  Frames(3);
  EXPECT_EQ(T().state.value(), PT::kReady);
  EXPECT_EQ(T().userBits & PT::kSettingDirty, 0);

  // A fresh task reads it back, from the profile file of a rebuilt kit.
  k::ClearLocalUsers();
  PlatformLoadProfiles(kTitle);
  *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize, 8));
  // The task is zeroed, so the 0x42 expected below can come only from the profile.
  std::memset(&T(), 0, sizeof(PT));
  Store<u32>(0x8315DE14, 0);
  PT::Init(task_);
  Frames(3);
  EXPECT_EQ(T().settingValue[0], 3);
  EXPECT_EQ(T().settingValue[1], 0x42);
  EXPECT_EQ(T().userBits & PT::kSettingMissing, 0);
}

TEST_F(ProfileTaskTest, AchievementsGoOneAtATimeLowestFirstAndStayInTheProfile) {
  Frames(3);
  const u64 before = NowSeconds();
  // Set out of order, to show that the index decides the order of sending and not the time of
  // earning.
  for (u32 i : {2u, 0u, 49u}) T().earned[i] = 1;
  std::vector<u32> order;
  // Each achievement takes two frames, one to send and one to poll, so three need six of these
  // twelve.
  for (u32 f = 0; f < 12; ++f) {
    PT::Update(task_);
    // The state is kWaitAchievement only in the frame that sent the request, since the next one
    // polls it to its end. Each identifier is therefore noted once.
    if (T().state == PT::kWaitAchievement) order.push_back(Load<u32>(task_ + offsetof(PT, buffer) + 4));
    PlatformAdvanceRequests();
  }
  const s8* ids = Translate<s8>(ProfileTaskData::AchievementTable());
  EXPECT_EQ(order, (std::vector<u32>{static_cast<u32>(ids[0]), static_cast<u32>(ids[2]), static_cast<u32>(ids[49])}));
  EXPECT_EQ(T().sent[0] + T().sent[2] + T().sent[49], 3);
  const u64 after = NowSeconds();
  // Indexes 0, 2 and 49 are achievements 1, 3 and 50, all on pad 0.
  EXPECT_EQ(toasts_, (std::vector<std::pair<u32, u32>>{{0, 1}, {0, 3}, {0, 50}}));
  // The kit is torn down and rebuilt from the files.
  k::ClearLocalUsers();
  PlatformLoadProfiles(kTitle);
  EXPECT_EQ(Earned(0x0009000000000A11ull), (std::set<u32>{1, 3, 50}));
  const std::map<u32, u64> times = UnlockedAt(0x0009000000000A11ull);
  ASSERT_EQ(times.size(), 3u);
  for (const auto& [id, at] : times) {
    EXPECT_GE(at, before) << id;
    EXPECT_LE(at, after) << id;
  }
  // Written once: a second write of an earned achievement changes nothing.
  EXPECT_FALSE(PlatformStoreAchievement(0, 3));
  EXPECT_EQ(UnlockedAt(0x0009000000000A11ull), times);

  // Another player in the slot: nothing of Ann's is sent for Bo.
  SetPlayer("Bo", 0x0009000000000B22ull);
  // Earned and not yet sent, this flag would go out under Bo's name if the task missed the change
  // of player.
  T().earned[5] = 1;
  T().sent[5] = 0;
  // The first frame notices the new name, the second starts the read and clears the sent flags,
  // the third completes it and the fourth finds nothing to send.
  Frames(4);
  EXPECT_EQ(T().earned[5], 0) << "a new player clears the earned flags";
  EXPECT_EQ(T().sent[0], 0);
  // Further frames give a late request the chance to show up in Bo's profile or among the toasts.
  Frames(4);
  EXPECT_TRUE(Earned(0x0009000000000B22ull).empty());
  EXPECT_EQ(toasts_.size(), 3u);
}

TEST_F(ProfileTaskTest, FailedWritesAreRetried) {
  Frames(3);
  T().earned[4] = 1;
  PlatformScriptRequests("profile.achievements", RequestOutcome::Error(1627));
  // The first frame sends the achievement and the second sees the error, which clears the sent
  // flag and returns to kReadSetting.
  Frames(2);
  EXPECT_EQ(T().state.value(), PT::kReadSetting);
  EXPECT_EQ(T().sent[4], 0) << "a failed write is sent again";
  PlatformClearRequestScripts();
  // The retry needs four frames: a new read, its poll, the write and its poll. The flag at index 4
  // arrives as achievement 5.
  Frames(8);
  EXPECT_EQ(T().sent[4], 1);
  EXPECT_EQ(Earned(0x0009000000000A11ull), (std::set<u32>{5}));

  T().settingValue[2] = 7;
  T().userBits |= PT::kSettingDirty;
  PlatformScriptRequests("profile.write", RequestOutcome::Error(1627));
  // BeginWrite clears the dirty bit as it sends, so finding it set after the second frame shows
  // that PollFinal put it back.
  Frames(2);
  EXPECT_NE(T().userBits & PT::kSettingDirty, 0) << "a failed setting write is written again";
  PlatformClearRequestScripts();
  Frames(8);
  EXPECT_EQ(T().userBits & PT::kSettingDirty, 0);
}

}  // namespace
