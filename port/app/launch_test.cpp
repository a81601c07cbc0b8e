// Whole start-up paths of the application, in process: a synthetic game data
// folder whose default.xex starts at a host function registered here.
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "kit/core/function_table.h"
#include "kit/host/cvar.h"
#include "kit/system/xex_image.h"
#include "port/app/orvendrake_app.h"
#include "testing/guest_test.h"

namespace {

// Starts the application in process on a small image whose entry address belongs to a host
// function registered here, and checks the exit code, the log and how often the entry ran. The
// entries share a run counter and a release flag with the tests, and the fixture gives each test
// its own folder and fresh flags. Most tests go through Run; those that must act between start-up
// and the end of the loop take its steps themselves.
constexpr tol::u32 kReturningEntry = 0x82110200;
// No registrar below names this address, so launching an image that starts here must fail.
constexpr tol::u32 kUnregisteredEntry = 0x82110204;
constexpr tol::u32 kWaitingEntry = 0x82110208;
constexpr tol::u32 kAnsweringEntry = 0x8211020C;

// Atomic, like the flag below, because the entry runs on a thread of its own while the test's
// thread pumps the loop and reads it.
std::atomic<int> g_entry_runs{0};
std::atomic<bool> g_release_waiting{false};

void ReturningEntry(tol::PPCContext&, tol::u8*) { g_entry_runs++; }

// main answered 3.
void AnsweringEntry(tol::PPCContext& ctx, tol::u8*) {
  g_entry_runs++;
  ctx.r[3].u64 = 3;
}

// Runs until the test lets it go.
void WaitingEntry(tol::PPCContext&, tol::u8*) {
  g_entry_runs++;
  while (!g_release_waiting.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The registrars are namespace-scope objects, so the addresses are bound before any test starts.
const tol::runtime::GuestFunctionRegistrar kEntry(kReturningEntry, &ReturningEntry, "ReturningEntry");
const tol::runtime::GuestFunctionRegistrar kWaiting(kWaitingEntry, &WaitingEntry, "WaitingEntry");
const tol::runtime::GuestFunctionRegistrar kAnswering(kAnsweringEntry, &AnsweringEntry, "AnsweringEntry");

// A title that answers no path configuration at first and resumes later.
class DeferredApp : public TolApp {
 public:
  explicit DeferredApp(tol::ui::WindowedAppContext& context) : TolApp(context, "orvendrake", OrvendrakeImageInfo()) {}
  // Keeps the offered configuration and the callback, so the test can choose when to resume and
  // with which paths.
  std::optional<tol::PathConfig> GetPathConfig(const tol::PathConfig& stored, ResumeCallback resume) override {
    stored_ = stored;
    resume_ = std::move(resume);
    return std::nullopt;
  }
  tol::PathConfig stored_;
  ResumeCallback resume_;
};

class LaunchTest : public ::testing::Test {
 protected:
  // Only the user folder is set here. game_data_root stays unset, because one of the failure rows
  // depends on its absence.
  void SetUp() override {
    tol::cvar::ResetForTesting();
    // The process id and the test's name keep tests that run at the same time in separate folders.
    root_ = std::filesystem::temp_directory_path() / ("launch_test_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "game");
    tol::cvar::SetFlag("user_data_root", (root_ / "user").string());
    g_entry_runs = 0;
  }
  void TearDown() override {
    tol::cvar::ResetForTesting();
    std::filesystem::remove_all(root_);
  }

  // The image body is 0x1000 zero bytes; the entry address alone decides which host function runs,
  // or that none does.
  void WriteXex(tol::u32 entry) {
    tol::system::XexWriteOptions options;
    options.entry_point = entry;
    options.title_id = 0x4F520001;
    auto file = tol::system::WriteXex(std::vector<tol::u8>(0x1000, 0), options);
    std::ofstream(root_ / "game" / "default.xex", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }

  // WinMain's steps after the context: answers the exit code.
  int Run() {
    tol::ui::SDLWindowedAppContext context;
    EXPECT_TRUE(context.Initialize());
    // Declared after the context, so the app is destroyed first and never outlives the context it
    // was given.
    auto app = CreateOrvendrakeApp(context);
    // Stays 1 when OnInitialize fails, so start-up failures answer 1 without the loop having run.
    int code = 1;
    if (app->OnInitialize()) {
      code = context.RunMainMessageLoop();
    }
    context.ExecutePendingFunctionsFromUIThread(false);
    app->OnDestroy();
    return code;
  }

  std::filesystem::path root_;
};

TEST_F(LaunchTest, AnEntryThatReturnsEndsWithExecutionCompleteAndExitZero) {
  WriteXex(kReturningEntry);
  tol::cvar::SetFlag("game_data_root", (root_ / "game").string());
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(Run(), 0);
  // The counter shows that the host function really ran, which the exit code alone would not.
  EXPECT_EQ(g_entry_runs, 1);
  EXPECT_TRUE(log.Contains("Execution complete"));
  EXPECT_TRUE(log.Contains("Initializing shader storage") == false) << "no GPU system: no shader storage";
}

TEST_F(LaunchTest, TheEntryPointsAnswerBecomesTheExitCode) {
  WriteXex(kAnsweringEntry);
  tol::cvar::SetFlag("game_data_root", (root_ / "game").string());
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(g_entry_runs, 1);
}

TEST_F(LaunchTest, StartUpFailuresGiveTheirMessagesAndExitOne) {
  struct Row {
    const char* name;
    // Run after the flags are reset, so a row sets only what its own failure needs.
    std::function<void()> prepare;
    std::string message;
  };
  // The rows share one folder and their order matters: "no default.xex" has to come before the row
  // that makes a folder of that name, and the damaged row removes that folder before it writes its
  // file.
  const Row rows[] = {
      {"no game data root", [] {}, "--game_data_root was not provided."},
      {"root missing", [&] { tol::cvar::SetFlag("game_data_root", (root_ / "nowhere").string()); },
       "--game_data_root does not exist: " + (root_ / "nowhere").string()},
      {"root is a file",
       [&] {
         std::ofstream(root_ / "file") << "x";
         tol::cvar::SetFlag("game_data_root", (root_ / "file").string());
       },
       "--game_data_root is not a folder: " + (root_ / "file").string()},
      {"the user data folder is a file",
       [&] {
         std::ofstream(root_ / "file") << "x";
         tol::cvar::SetFlag("game_data_root", (root_ / "game").string());
         tol::cvar::SetFlag("user_data_root", (root_ / "file").string());
       },
       "--user_data_root is not a folder: " + (root_ / "file").string()},
      {"no default.xex", [&] { tol::cvar::SetFlag("game_data_root", (root_ / "game").string()); },
       "Entrypoint XEX not found: " + (root_ / "game" / "default.xex").string()},
      {"default.xex is a folder",
       [&] {
         std::filesystem::create_directories(root_ / "game" / "default.xex");
         tol::cvar::SetFlag("game_data_root", (root_ / "game").string());
       },
       "Entrypoint XEX not found: " + (root_ / "game" / "default.xex").string()},
      {"damaged default.xex",
       [&] {
         std::filesystem::remove_all(root_ / "game" / "default.xex");
         std::ofstream(root_ / "game" / "default.xex") << "garbage";
         tol::cvar::SetFlag("game_data_root", (root_ / "game").string());
       },
       "Failed to load XEX (game:\\default.xex): C000007B"},
  };
  for (const Row& row : rows) {
    // Resetting for each row keeps one row's flags from hiding the next row's failure. The user
    // folder is set again before prepare, so that a row can still replace it.
    tol::cvar::ResetForTesting();
    tol::cvar::SetFlag("user_data_root", (root_ / "user").string());
    row.prepare();
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(Run(), 1) << row.name;
    EXPECT_TRUE(log.Contains(row.message)) << row.name << ": expected " << row.message;
  }
}

TEST_F(LaunchTest, AFailedLaunchEndsTheLoopWithOneNotTheNormalCode) {
  WriteXex(kUnregisteredEntry);
  tol::cvar::SetFlag("game_data_root", (root_ / "game").string());
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(Run(), 1);
  // Run also answers 1 when OnInitialize fails; this message shows that it was the launch that
  // failed.
  EXPECT_TRUE(log.Contains("Failed to launch module"));
}

TEST_F(LaunchTest, AFailedResumeEndsTheLoopWithOne) {
  tol::ui::SDLWindowedAppContext context;
  ASSERT_TRUE(context.Initialize());
  DeferredApp app(context);
  ASSERT_TRUE(app.OnInitialize()) << "no configuration yet: the loop runs meanwhile";
  EXPECT_EQ(app.runtime(), nullptr);
  // Starts from the configuration the app offered and changes only the game folder, so the missing
  // folder is the one reason to fail.
  tol::PathConfig config = app.stored_;
  config.game_data_root = root_ / "nowhere";
  // Handed over before the loop starts. The lambda holds app and config by reference, and both
  // live until after the loop has ended.
  context.CallInUIThread([&] { app.resume_(config); });
  EXPECT_EQ(context.RunMainMessageLoop(), 1);
  app.OnDestroy();
}

TEST_F(LaunchTest, ARunningModuleKeepsItsRuntime) {
  WriteXex(kWaitingEntry);
  tol::cvar::SetFlag("game_data_root", (root_ / "game").string());
  // SetUp does not reset this flag; left true by an earlier run of the test, it would let the
  // entry return at once.
  g_release_waiting = false;
  tol::ui::SDLWindowedAppContext context;
  ASSERT_TRUE(context.Initialize());
  auto app = CreateOrvendrakeApp(context);
  ASSERT_TRUE(app->OnInitialize());
  // The loop is pumped by hand until the entry has started, so the checks below are made while the
  // module is surely running.
  while (g_entry_runs.load() == 0) {
    context.PumpOnce(1);
  }
  tol::Runtime* running = app->runtime();
  EXPECT_FALSE(app->ConstructRuntime(app->path_config())) << "refused while the module runs";
  EXPECT_EQ(app->runtime(), running);
  // With the module still running this must do nothing, which the unchanged run count shows.
  app->LaunchModuleTask();
  EXPECT_EQ(g_entry_runs.load(), 1) << "no second launch";
  // Must come before the loop is run: the loop ends when the entry returns, and the entry waits
  // for this flag.
  g_release_waiting = true;
  EXPECT_EQ(context.RunMainMessageLoop(), 0);
  context.ExecutePendingFunctionsFromUIThread(false);
  app->OnDestroy();
}

TEST_F(LaunchTest, ClosingTheWindowExitsZeroAtOnce) {
  // In this style gtest starts the test program again for the child instead of going on from a
  // bare fork, which suits a process that may have threads. The child therefore goes through SetUp
  // itself, and its own process id gives it a separate folder.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  tol::ui::SDLWindowedAppContext context;
  ASSERT_TRUE(context.Initialize());
  auto app = CreateOrvendrakeApp(context);
  tol::ui::UIEvent event;
  // The child ends without TearDown: it removes its own folder first.
  EXPECT_EXIT(
      {
        std::filesystem::remove_all(root_);
        app->OnClosing(event);
      },
      ::testing::ExitedWithCode(0), "Title terminated; hard-exiting process.");
}

}  // namespace
