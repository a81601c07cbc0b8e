// The game's main: the bounded token split and the globals it writes and
// clears.
#include "port/game/system/services/game_main.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "kit/core/function_table.h"
#include "kit/host/cvar.h"
#include "kit/system/call_log.h"
#include "kit/system/command_line.h"
#include "kit/system/xex_image.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_profiles.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/net/online/frame_traffic_history.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/system/services/system_test_support.h"
#include "testing/file_roots.h"
#include "testing/user_data_builder.h"

namespace {

using system_test::QuitAfterFrames;
using system_test::SystemTest;
namespace k = tol::kernel;

// main after what the run time builds before it.
class GameMainTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    RunStaticInitialisers();
  }
};

// Each row gives a command line, the start position and the expected answer, which is the position
// after the last stored token.
TEST_F(GameMainTest, TheTokenListTakesAtMost32TokensAndNothingPastIt) {
  struct Row {
    const char* name;
    std::string line;
    s32 argc;
    s32 end;
    std::vector<std::string> tokens;  // from position argc on; "" is a null entry
  };
  std::string forty;
  for (int i = 0; i < 40; ++i) {
    forty += "t" + std::to_string(i) + " ";
  }
  std::vector<std::string> first32;
  for (int i = 0; i < 32; ++i) {
    first32.push_back("t" + std::to_string(i));
  }
  // An empty line still stores one null entry, because the token is stored before the next one is
  // tested, so the answer is 1. With argc 31, "x" fills the last slot and the loop ends at 32
  // although "y" was already fetched. A start of 32, 40 or -1 never enters the loop and comes back
  // unchanged.
  const Row rows[] = {
      {"empty command line", "", 0, 1, {""}},  {"argc 2 and two tokens", "a b", 2, 4, {"a", "b"}},
      {"forty tokens", forty, 0, 32, first32}, {"argc 31", "x y z", 31, 32, {"x"}},
      {"argc 32", "x y", 32, 32, {}},          {"argc 40", "x y", 40, 40, {}},
      {"negative argc", "x", -1, -1, {}},
  };
  for (const Row& row : rows) {
    k::SetTitleCommandLine(row.line);
    // The extra word sits directly behind the list, so a write one position too far would change
    // it.
    struct List {
      be<u32> tokens[kMainTokenCapacity];
      be<u32> after;
    };
    auto* list = Translate<List>(image_.Reserve(sizeof(List)));
    // A non-zero fill tells an untouched slot from the null entry that an empty command line
    // stores.
    for (auto& t : list->tokens) {
      t = 0xEEEEEEEE;
    }
    list->after = 0xEEEEEEEE;
    EXPECT_EQ(SplitCommandLine(row.argc, list->tokens), row.end) << row.name;
    EXPECT_EQ(list->after.value(), 0xEEEEEEEEu) << row.name << ": nothing past the list";
    for (size_t i = 0; i < row.tokens.size(); ++i) {
      // Rows that start outside the list expect no tokens, so this index is never formed from a
      // start of -1, 32 or 40.
      u32 token = list->tokens[row.argc + static_cast<s32>(i)];
      if (row.tokens[i].empty()) {
        EXPECT_EQ(token, 0u) << row.name;
      } else {
        ASSERT_NE(token, 0u) << row.name;
        EXPECT_STREQ(Translate<char>(token), row.tokens[i].c_str()) << row.name;
      }
    }
    for (s32 i = 0; i < static_cast<s32>(kMainTokenCapacity); ++i) {
      // Slots before the start and after the last token must keep the fill. For a start of -1 with
      // no tokens the second condition holds for every slot, so the whole list is checked.
      if (i < row.argc || i >= row.argc + static_cast<s32>(row.tokens.size())) {
        EXPECT_EQ(list->tokens[i].value(), 0xEEEEEEEEu) << row.name << ": slot " << i;
      }
    }
  }
}

TEST_F(GameMainTest, MainStartsTheGameRunsTheLoopAndClearsTheGlobalPointers) {
  k::SetTitleCommandLine("game:\\default.xex");
  s32 result;
  {
    // GameMain returns only when the frame loop ends, so the quit request has to be in place
    // before the call and stay alive through it.
    QuitAfterFrames quit(3);
    result = GameMain(0, 0);
  }
  EXPECT_EQ(result, 0);
  // The game and system objects live in GameMain's own stack frame, so pointers to them would
  // dangle after it returns. The user manager comes from the allocator instead and keeps its
  // pointer.
  EXPECT_EQ(GameAppInstance().value(), 0u);
  EXPECT_EQ(SystemServicesInstance().value(), 0u);
  EXPECT_NE(UserManagerInstance()->value(), 0u) << "the user manager stays";
  for (auto* mask : {&VectorMaskA(), &VectorMaskB()}) {
    const auto& lanes = **mask;
    EXPECT_EQ((std::vector<u32>{lanes[0], lanes[1], lanes[2], lanes[3]}),
              (std::vector<u32>{0x00000000, 0x3F800000, 0xFFFFFFFF, 0x7FFFFFFF}));
  }
  EXPECT_GE(gpu().presents().size(), 3u);
  EXPECT_STREQ(Translate<char>(k::ExLoadedCommandLine()), "game:\\default.xex") << "one token, no terminator added";
}

// Follows a sound fade and the online block through a short run, then runs the exit routines
// separately to see the online objects released.
TEST_F(GameMainTest, TheGameStateStepsEveryFixedStepAndTheExitListReleasesTheOnlineBlockOnce) {
  k::SetTitleCommandLine("game:\\default.xex");
  // A fade-out under way when the game starts: one step of 0.25 a frame.
  StateHandles& handles = GetStateHandles();
  handles.mainHandle = kNoHandle;
  handles.stateHandle = kNoHandle;
  handles.secondHandle = kNoHandle;
  handles.activeHandle = kNoHandle;
  handles.fadeState = static_cast<u32>(FadeState::kFadingOut);
  handles.mainLevel = 1.0f;
  // With a floor of 0 and steps of 0.25, the fade from 1.0 takes exactly four fixed steps.
  Store<f32>(state_sound::kFadeStep, 0.25f);
  Store<f32>(state_sound::kFloorLevel, 0.0f);
  s32 result;
  {
    // The online block's traffic history closes one entry per poll.
    u32 polled = 0;
    {
      // Frames run unpaced, so the fixed steps come with the host's time.
      QuitAfterFrames quit(3, [&polled] {
        // The history's address can still be 0, so it is tested before the record is read. The
        // highest count seen is kept for the check after the run.
        if (const u32 history = OnlineState::GetBufferObject(); history != 0) {
          polled = std::max<u32>(polled, FrameTrafficHistoryRecord::At(history).frameCount);
        }
        // The word is read raw, without the guest byte order, which is enough because it is only
        // compared with zero.
        return std::atomic_ref<u32>(*Translate<u32>(GameClock::kAddress + offsetof(GameClock, elapsed))).load() != 0;
      });
      result = GameMain(0, 0);
    }
    EXPECT_GE(polled, 2u) << "the online block is polled every frame";
  }
  EXPECT_EQ(result, 0);
  // The number of fixed steps depends on the host's speed, so the expected fade is worked out from
  // the count that really ran.
  const u32 steps = GetGameClock().elapsed;
  EXPECT_GT(steps, 0u);
  EXPECT_EQ(steps, GetFrameCounters().activeFrameCounter) << "one game-state step per fixed step";
  // Three steps leave 1.0 - 0.75 = 0.25 and the fade still in state 4; from four steps on the
  // level stays at 0 and the state is 5.
  const f32 expected = steps >= 4 ? 0.0f : 1.0f - 0.25f * static_cast<f32>(steps);
  EXPECT_FLOAT_EQ(handles.mainLevel, expected);
  EXPECT_EQ(handles.fadeState, steps >= 4 ? 5u : 4u);

  const OnlineState& online = GetOnlineState();
  EXPECT_NE(online.flags & OnlineState::kCreatedBit, 0) << "start-up created the online objects";
  EXPECT_NE(online.netSession, 0u);
  EXPECT_NE(online.search, 0u);
  // The log starts only now, so the calls it holds come from the exit routines and not from the
  // game's run.
  tol::system::ScopedCallLog exit_log;
  RunExitRoutines();
  // The session's platform-session task cancels its requests before the
  // network layers close.
  const std::vector<std::string> exit_calls = exit_log.Only({"PlatformCancelOverlapped", "OnlineNetCleanup"});
  // Only the first and last calls are fixed; the number of cancelled requests between them may
  // vary.
  ASSERT_GE(exit_calls.size(), 2u);
  EXPECT_EQ(exit_calls.back(), "OnlineNetCleanup");
  EXPECT_EQ(exit_calls.front(), "PlatformCancelOverlapped");
  EXPECT_EQ(online.netSession, 0u);
  EXPECT_EQ(online.search, 0u);
  // The command line outlives the test, so it is emptied for whichever test runs next.
  k::SetTitleCommandLine("");
}

TEST_F(GameMainTest, TheUserManagerTakesTheProfileFilesUsersAndFollowsTheirNotificationsEveryFrame) {
  k::SetTitleCommandLine("game:\\default.xex");
  orv::testing::ScopedFileRoots roots;
  // The two users sit on pads 1 and 3, not 0 and 1, so code that confused a profile's place in the
  // list with its pad number would fail the checks below.
  UserProfile online;
  online.userId = 0x0009000000000A01ull;
  online.name = "Ann";
  online.pad = 1;
  online.signIn = k::SigninState::kSignedInToLive;
  online.privileges = {251};
  // The value 0x0103 has a non-zero second byte, so a region of 3 shows that only the low byte is
  // used.
  online.settings = {{0x10040005, 0x0103}, {0x10040015, 1}};
  UserProfile local;
  local.userId = 0x0009000000000A02ull;
  local.name = "Bo";
  local.pad = 3;
  local.settings = {{0x10040028, 1}};
  orv::testing::UserDataBuilder(roots.user()).Profiles({online, local});
  // Users already present are dropped first, so the count of two signed-in users comes from the
  // profile files alone.
  k::ClearLocalUsers();
  PlatformLoadProfiles(0x4F520001);

  orv::testing::ScopedLogCapture log;
  s32 result;
  {
    // Sign-in, storage and profile changes once two frames have run; the
    // quit waits three frames more so that the reads they start finish.
    std::atomic<size_t> posted_at{0};
    QuitAfterFrames quit(2, [&posted_at] {
      const size_t frames = GpuRecorder::Get().presents().size();
      if (posted_at == 0) {
        for (u32 id : {10u, 11u, 14u}) {
          PlatformPostNotification(id, 0);
        }
        posted_at = frames;
      }
      return frames >= posted_at + 3;
    });
    result = GameMain(0, 0);
  }
  EXPECT_EQ(result, 0);
  ASSERT_NE(UserManagerInstance()->value(), 0u);
  const UserManager& m = *Translate<UserManager>(UserManagerInstance()->value());
  EXPECT_EQ(UserManager::CountSignedInUsers(), 2u);
  EXPECT_STREQ(m.name[1], "Ann");
  EXPECT_STREQ(m.name[3], "Bo");
  EXPECT_EQ(m.userId[1].value(), online.userId);
  EXPECT_EQ(UserManager::GetRegion(1), 3u) << "the setting's low byte";
  EXPECT_EQ(UserManager::GetDifficulty(1), kDifficultyMap[1]);
  EXPECT_EQ(m.brakeControl[3], 1u) << "pad 3's read followed pad 1's";
  EXPECT_EQ(UserManager::IsProfileReadPending(), 0u);
  EXPECT_EQ(UserManager::CanCommunicate(1), 1u) << "friends-only communications";
  {
    // Two scratch words take each notification's id and parameter. Collecting the ids, rather than
    // counting them, makes a failure name whatever was left in the queue.
    orv::testing::ImageBuilder scratch;
    const u32 words = scratch.Reserve(8);
    std::vector<u32> left;
    while (XNotifyGetNext(m.listener, 0, words, words + 4) != 0) {
      left.push_back(Load<u32>(words));
    }
    EXPECT_EQ(left, std::vector<u32>{}) << "the frames drained the listener";
  }
  // spdlog's levels rise with severity, so staying below err rules out critical lines as well.
  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::err)) << "no error line";
  }
  k::SetTitleCommandLine("");
}

// A synthetic image whose entry point is the run time's start-up calling main.
}  // namespace
