/*
 * Checks application start-up and window handling at two levels: in process, on a TolApp driven
 * through subclasses and a fake window, and from outside, by running the built program through a
 * shell and reading its output and exit code. The in-process cases share process-wide state: the
 * flags, the logger and environment variables. A case therefore sets its flags, and where it needs
 * one its configuration file, before SetupEnvironment, and reads the resulting paths or log level
 * only afterwards. Table-driven cases reset the flags at the start of each row, so that no row
 * inherits the settings of the one before.
 */
#include "port/app/tol_app.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "kit/host/cvar.h"
#include "kit/host/filesystem.h"
#include "kit/host/kit_flags.h"
#include "kit/host/windowed_app_context.h"
#include "kit/system/keyboard_pad.h"
#include "port/app/orvendrake_app.h"

namespace {

TEST(LogicalSizeTest, CeilingOfPhysicalTimesReferenceOverDpi) {
  struct Row {
    tol::u32 physical, dpi, reference, logical;
  };
  // The result is physical * reference / dpi, rounded up: 1281 * 96 / 192 is 640.5 and gives 641.
  // In the last row the full quotient is 0x1FFFFFFFE, and the expected value is its low 32 bits; a
  // product cut to 32 bits before the division would give a different number.
  const Row rows[] = {
      {1280, 96, 96, 1280},                                    // reference DPI: unchanged
      {1280, 0, 96, 1280},                                     // DPI 0 counts as the reference
      {1281, 192, 96, 641},                                    // rounds up
      {1280, 192, 96, 640}, {1000, 144, 96, 667},              // 666.67 rounds up
      {0, 144, 96, 0},      {0xFFFFFFFF, 48, 96, 0xFFFFFFFE},  // 64-bit product does not wrap
  };
  for (const Row& r : rows) {
    EXPECT_EQ(LogicalFromPhysical(r.physical, r.dpi, r.reference), r.logical)
        << r.physical << " at " << r.dpi << " dpi";
  }
}

// The fields are public so that a test can change the window between two events. The defaults are
// chosen for whole results: 144 dpi against the reference 96 is a scale of 1.5, and 1920 x 1080
// becomes 1280 x 720.
class FakeWindow : public tol::ui::Window {
 public:
  bool open = true;
  tol::u32 width = 1920, height = 1080, dpi = 144;
  bool IsOpen() const override { return open; }
  bool HasFocus() const override { return true; }
  tol::u32 GetActualPhysicalWidth() const override { return width; }
  tol::u32 GetActualPhysicalHeight() const override { return height; }
  tol::u32 GetDpi() const override { return dpi; }
};

// Sizes and scale keep only the latest call, while the flags keep every call in order, so a
// repeated or swapped focus notification would show.
class RecordingApp : public TolApp {
 public:
  explicit RecordingApp(tol::ui::WindowedAppContext& context) : TolApp(context, "orvendrake", OrvendrakeImageInfo()) {}
  void OnPhysicalSizeChanged(tol::u32 w, tol::u32 h) override { physical = {w, h}; }
  void OnLogicalSizeChanged(tol::u32 w, tol::u32 h) override { logical = {w, h}; }
  void OnDpiScaleChanged(float s) override { scale = s; }
  void OnWindowFlagChanged(bool f) override { flags.push_back(f); }
  std::pair<tol::u32, tol::u32> physical{}, logical{};
  float scale = 0;
  std::vector<bool> flags;
};

class TolAppTest : public ::testing::Test {
 protected:
  // Flags outlive a single test, so they are cleared here and again in TearDown; a value left by
  // another test would change what start-up resolves. A failed assertion here keeps the test body
  // from running without a working context.
  void SetUp() override {
    tol::cvar::ResetForTesting();
    ASSERT_TRUE(context_.Initialize());
  }
  void TearDown() override { tol::cvar::ResetForTesting(); }
  tol::ui::SDLWindowedAppContext context_;
};

TEST_F(TolAppTest, ResizeAndDpiChangesAreForwardedWithTheirArithmetic) {
  RecordingApp app(context_);
  auto window = std::make_unique<FakeWindow>();
  // Taken before the move, because the local pointer is empty afterwards; the app holds the window
  // and the test goes on changing it through this one.
  FakeWindow* w = window.get();
  app.set_window_for_testing(std::move(window));
  tol::ui::UIEvent event{w};
  app.OnResize(event);
  EXPECT_EQ(app.physical, (std::pair<tol::u32, tol::u32>{1920, 1080}));
  EXPECT_EQ(app.logical, (std::pair<tol::u32, tol::u32>{1280, 720}));
  app.OnDpiChanged(event);
  EXPECT_FLOAT_EQ(app.scale, 1.5f);
  // A DPI of 0 counts as the reference, so the scale is 1.0 and not 0.
  w->dpi = 0;
  app.OnDpiChanged(event);
  EXPECT_FLOAT_EQ(app.scale, 1.0f);
  // Width and height still hold 1920 and 1080, so the zeros below can only come from the app
  // asking whether the window is open.
  w->open = false;
  app.OnResize(event);
  EXPECT_EQ(app.physical, (std::pair<tol::u32, tol::u32>{0, 0})) << "a closed window reports 0 x 0";
  app.OnGotFocus(event);
  app.OnLostFocus(event);
  // Both focus events arrive at the same hook: true for the gain, then false for the loss.
  EXPECT_EQ(app.flags, (std::vector<bool>{true, false}));
}

TEST_F(TolAppTest, PositionalArgumentsMapToDeclaredNamesOnly) {
  EXPECT_TRUE(MapPositionalOptions({}, {}).empty());
  EXPECT_TRUE(MapPositionalOptions({}, {"a", "b"}).empty());
  // Names and arguments pair up by position until the shorter list ends: "z" has no name and is
  // dropped.
  auto options = MapPositionalOptions({"target", "mode"}, {"x", "y", "z"});
  // Checked before the lookups below, since operator[] on a map inserts a missing key and would
  // change the size.
  EXPECT_EQ(options.size(), 2u);
  EXPECT_EQ(options["target"], "x");
  EXPECT_EQ(options["mode"], "y");
}

TEST_F(TolAppTest, DefaultPathsComeFromTheUserFolder) {
  struct Row {
    const char* name;
    const char* user_flag;
    const char* cache_flag;
    std::string user;
    std::string cache;
  };
  // Fixes the base folder, so the expected paths do not depend on the account that runs the test.
  setenv("XDG_DATA_HOME", "/home/someone/data", 1);
  const Row rows[] = {
      {"no flags", "", "", "/home/someone/data/orvendrake", "/home/someone/data/orvendrake/cache"},
      {"user given", "/u", "", "/u", "/u/cache"},
      {"both given", "/u", "/c", "/u", "/c"},
  };
  for (const Row& row : rows) {
    tol::cvar::ResetForTesting();
    // An empty value counts as not given, which is how the first row reaches the defaults. The
    // cache default follows the resolved user folder: "/u" gives "/u/cache".
    tol::cvar::SetFlag("user_data_root", row.user_flag);
    tol::cvar::SetFlag("cache_root", row.cache_flag);
    RecordingApp app(context_);
    ASSERT_TRUE(app.SetupEnvironment()) << row.name;
    EXPECT_EQ(app.user_data_root(), row.user) << row.name;
    EXPECT_EQ(app.cache_root(), row.cache) << row.name;
    EXPECT_TRUE(app.game_data_root().empty()) << row.name;
    EXPECT_TRUE(app.update_data_root().empty()) << row.name;
    EXPECT_EQ(app.config_path().filename(), "orvendrake.toml") << row.name;
    ASSERT_NE(app.log_sink(), nullptr);
  }
  unsetenv("XDG_DATA_HOME");
}

// An application of its own name, so that its configuration file beside the
// test binary is this test's alone.
class NamedApp : public TolApp {
 public:
  // The name decides both the configuration file's name and the default user folder:
  // "config_paths_app" reads config_paths_app.toml and defaults to config_paths_app under the data
  // home.
  NamedApp(tol::ui::WindowedAppContext& context, std::string name)
      : TolApp(context, std::move(name), OrvendrakeImageInfo()) {}
};

// The configuration file beside the executable, removed again at the end.
class ScopedConfigFile {
 public:
  ScopedConfigFile(const std::string& app_name, const std::string& text)
      : path_(tol::filesystem::GetExecutableFolder() / (app_name + ".toml")) {
    // The temporary stream closes at the end of this statement, so the text is fully written
    // before an app opens the file.
    std::ofstream(path_) << text;
  }
  // Runs also when a failed assertion leaves the test early, so no file stays behind to configure
  // a later run.
  ~ScopedConfigFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Roots set in the configuration file apply, below the command line and the
// environment, which arrive first in the program.
TEST_F(TolAppTest, RootsFromTheConfigFileApplyBelowCommandLineAndEnvironment) {
  struct Row {
    const char* name;
    const char* file;
    std::vector<std::pair<const char*, tol::cvar::Source>> earlier;  // flag=value set before start-up
    std::string game, user, cache, update, metadata;
  };
  constexpr auto kCommandLine = tol::cvar::Source::kCommandLine;
  constexpr auto kEnvironment = tol::cvar::Source::kEnvironment;
  setenv("XDG_DATA_HOME", "/home/someone/data", 1);
  const Row rows[] = {
      {"top-level keys",
       "game_data_root = \"/file/game\"\nuser_data_root = \"/file/user\"\n",
       {},
       "/file/game",
       "/file/user",
       "/file/user/cache",
       "",
       ""},
      {"keys in the Paths table",
       "[Paths]\ncache_root = \"/file/cache\"\nupdate_data_root = \"/file/update\"\n"
       "metadata_root = \"/file/meta\"\n",
       {},
       "",
       "/home/someone/data/config_paths_app",
       "/file/cache",
       "/file/update",
       "/file/meta"},
      {"environment over file",
       "game_data_root = \"/file/game\"\nuser_data_root = \"/file/user\"\n",
       {{"user_data_root=/env/user", kEnvironment}},
       "/file/game",
       "/env/user",
       "/env/user/cache",
       "",
       ""},
      {"command line over environment and file",
       "game_data_root = \"/file/game\"\n",
       {{"game_data_root=/env/game", kEnvironment}, {"game_data_root=/cli/game", kCommandLine}},
       "/cli/game",
       "/home/someone/data/config_paths_app",
       "/home/someone/data/config_paths_app/cache",
       "",
       ""},
  };
  for (const Row& row : rows) {
    tol::cvar::ResetForTesting();
    for (const auto& [setting, source] : row.earlier) {
      std::string text = setting;
      // Splits at the first '=': "user_data_root=/env/user" becomes the flag user_data_root with
      // the value /env/user.
      size_t eq = text.find('=');
      ASSERT_TRUE(tol::cvar::SetFlag(text.substr(0, eq), text.substr(eq + 1), source)) << row.name;
    }
    // Must exist before SetupEnvironment reads it. A new file is written for each row and removed
    // at the end of that row.
    ScopedConfigFile file("config_paths_app", row.file);
    NamedApp app(context_, "config_paths_app");
    ASSERT_TRUE(app.SetupEnvironment()) << row.name;
    EXPECT_EQ(app.config_path(), file.path()) << row.name;
    EXPECT_EQ(app.game_data_root(), row.game) << row.name;
    EXPECT_EQ(app.user_data_root(), row.user) << row.name;
    // A cache root that is not set derives from the user root that won, not from the file's: with
    // /env/user over /file/user it is /env/user/cache.
    EXPECT_EQ(app.cache_root(), row.cache) << row.name;
    EXPECT_EQ(app.update_data_root(), row.update) << row.name;
    EXPECT_EQ(app.metadata_root(), row.metadata) << row.name;
    EXPECT_EQ(app.path_config().game_data_root, row.game) << row.name << ": the stored configuration too";
  }
  unsetenv("XDG_DATA_HOME");
  tol::ResetLoggingForTesting();
}

TEST_F(TolAppTest, VerboseTurnsOnlyTheExactLevelInfoIntoTrace) {
  struct Row {
    const char* level;
    spdlog::level::level_enum expected;
  };
  const Row rows[] = {
      {"info", spdlog::level::trace},
      {"debug", spdlog::level::debug},
      {"INFO", spdlog::level::info},  // not "info": unknown, reported, stays info
  };
  for (const Row& row : rows) {
    tol::cvar::ResetForTesting();
    tol::cvar::SetFlag("log_level", row.level);
    // Set in every row, so only the level text varies: verbose lifts "info" to trace but leaves an
    // explicit "debug" alone.
    tol::cvar::SetFlag("log_verbose", "true");
    RecordingApp app(context_);
    ASSERT_TRUE(app.SetupEnvironment());
    EXPECT_EQ(tol::GetLogger()->level(), row.expected) << row.level;
  }
  tol::ResetLoggingForTesting();
}

TEST_F(TolAppTest, EmptyOrMissingGameDataRootFailsConstruction) {
  RecordingApp app(context_);
  tol::PathConfig config;
  EXPECT_FALSE(app.ConstructRuntime(config));
  // The first call fails on an empty root, this one on a folder that does not exist; both report
  // false to the caller.
  config.game_data_root = "/nonexistent/game/data";
  EXPECT_FALSE(app.ConstructRuntime(config));
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The part must not be empty, or
// the search would find the same place again without end.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Without a display the message box would print to standard error, where
// the log line is already: each failure is printed once, by whichever of
// the two reaches the terminal.
TEST(StartupFailureTest, PrintedOnceWithoutADisplay) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  struct Row {
    const char* name;
    spdlog::level::level_enum core_level;
    const char* printed_as;
  };
  const Row rows[] = {
      {"the log line shows", spdlog::level::info, "[core] [error] Startup test failure"},
      {"the log line is filtered out", spdlog::level::off, "[error] Startup test failure"},
  };
  for (const Row& row : rows) {
    tol::SetCategoryLevel("core", row.core_level);
    ::testing::internal::CaptureStderr();
    ReportStartupFailure("Startup test failure");
    // Ends the capture, so it comes before the checks, whose own messages then go to the real
    // standard error.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountOf(err, "Startup test failure"), 1u) << row.name << ":\n" << err;
    EXPECT_NE(err.find(row.printed_as), std::string::npos) << row.name << ":\n" << err;
  }
  tol::ResetLoggingForTesting();
  unsetenv("SDL_VIDEODRIVER");
}

// The real program, run with `arguments` and without a display.
struct ProgramRun {
  // Stays -1 when the program could not be run or did not exit normally; a real exit code is never
  // negative.
  int exit_code = -1;
  std::string output;  // standard output and standard error
};

ProgramRun RunProgram(const std::string& arguments) {
  // The shell splits the arguments, sets the video driver for this one command, and joins standard
  // error to standard output, the only stream the pipe carries.
  std::string command = std::string("SDL_VIDEODRIVER=dummy ") + ORVENDRAKE_BINARY + " " + arguments + " 2>&1";
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    return run;
  }
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
    run.output.append(buffer, n);
  }
  // Called after reading to the end, since a program with a full pipe would block and never exit.
  // The result is a wait status, from which the exit code still has to be extracted.
  int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// With no game data it fails start-up and exits with 1.
TEST(ProgramTest, StartsAndExitsWithOneWithoutGameData) {
  ProgramRun run = RunProgram("");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(CountOf(run.output, "--game_data_root was not provided."), 1u) << run.output;
}

// A forgotten path: the next flag is not taken as the folder.
TEST(ProgramTest, AFlagAfterAFlagThatNeedsAValueIsNotItsValue) {
  ProgramRun run = RunProgram("--game_data_root --fullscreen");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("Flag --game_data_root needs a value, but the next argument '--fullscreen' is a flag"),
            std::string::npos)
      << run.output;
  // The refused value leaves the root unset, so start-up also reports it as missing, once.
  EXPECT_EQ(CountOf(run.output, "--game_data_root was not provided."), 1u) << run.output;
  EXPECT_EQ(run.output.find("does not exist: --fullscreen"), std::string::npos) << run.output;
}

TEST(ProgramTest, HelpListsTheFlagsAndExitsWithZero) {
  ProgramRun run = RunProgram("--help");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("--game_data_root"), std::string::npos);
}

// The pad's keys under a category of their own, each with its default.
TEST(ProgramTest, HelpListsThePadKeysUnderTheirOwnCategory) {
  ProgramRun run = RunProgram("--help");
  ASSERT_EQ(run.exit_code, 0);
  const size_t begin = run.output.find("\nPad keys:\n");
  ASSERT_NE(begin, std::string::npos) << run.output;
  // The heading with its two line breaks is 11 characters; starting after it keeps the search from
  // matching the heading's own colon. Without a later category the end is npos, and a line that is
  // not found still fails the range check below.
  const size_t end = run.output.find(":\n  --", begin + 11);  // the next category's first line
  for (const tol::input::PadKey& key : tol::input::kPadKeys) {
    std::string line = fmt::format("  --{} (default: \"{}\")\n", key.flag, key.default_key);
    size_t at = run.output.find(line);
    EXPECT_TRUE(at > begin && at < end) << line << run.output;
  }
  EXPECT_EQ(run.output.find("--bind_console", begin), run.output.npos) << "the overlays' keys are apart";
}

// A configuration giving one key to the pad and an overlay does not start.
TEST(ProgramTest, AKeyOfThePadAndAnOverlayIsRefusedAtStartUp) {
  // Only the pad's key is given here; the overlay flag already holds F7, so the clash appears
  // without naming that flag.
  ProgramRun run = RunProgram("--gpu_plugin=sdl --bind_pad_back=F7");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(CountOf(run.output, "--bind_pad_back and --bind_achievements name the same key ('F7')"), 1u) << run.output;
}

}  // namespace
