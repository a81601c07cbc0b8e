#include "port/app/tol_app.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "kit/host/cvar.h"
#include "kit/host/kit_flags.h"
#include "kit/host/windowed_app_context.h"
#include "port/app/orvendrake_app.h"

namespace {

TEST(LogicalSizeTest, CeilingOfPhysicalTimesReferenceOverDpi) {
  struct Row {
    tol::u32 physical, dpi, reference, logical;
  };
  const Row rows[] = {
      {1280, 96, 96, 1280},   // reference DPI: unchanged
      {1280, 0, 96, 1280},    // DPI 0 counts as the reference
      {1281, 192, 96, 641},   // rounds up
      {1280, 192, 96, 640},
      {1000, 144, 96, 667},   // 666.67 rounds up
      {0, 144, 96, 0},
      {0xFFFFFFFF, 48, 96, 0xFFFFFFFE},  // 64-bit product does not wrap
  };
  for (const Row& r : rows) {
    EXPECT_EQ(LogicalFromPhysical(r.physical, r.dpi, r.reference), r.logical)
        << r.physical << " at " << r.dpi << " dpi";
  }
}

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

class RecordingApp : public TolApp {
 public:
  explicit RecordingApp(tol::ui::WindowedAppContext& context)
      : TolApp(context, "orvendrake", OrvendrakeImageInfo()) {}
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
  FakeWindow* w = window.get();
  app.set_window_for_testing(std::move(window));
  tol::ui::UIEvent event{w};
  app.OnResize(event);
  EXPECT_EQ(app.physical, (std::pair<tol::u32, tol::u32>{1920, 1080}));
  EXPECT_EQ(app.logical, (std::pair<tol::u32, tol::u32>{1280, 720}));
  app.OnDpiChanged(event);
  EXPECT_FLOAT_EQ(app.scale, 1.5f);
  w->dpi = 0;
  app.OnDpiChanged(event);
  EXPECT_FLOAT_EQ(app.scale, 1.0f);
  w->open = false;
  app.OnResize(event);
  EXPECT_EQ(app.physical, (std::pair<tol::u32, tol::u32>{0, 0})) << "a closed window reports 0 x 0";
  app.OnGotFocus(event);
  app.OnLostFocus(event);
  EXPECT_EQ(app.flags, (std::vector<bool>{true, false}));
}

TEST_F(TolAppTest, PositionalArgumentsMapToDeclaredNamesOnly) {
  EXPECT_TRUE(MapPositionalOptions({}, {}).empty());
  EXPECT_TRUE(MapPositionalOptions({}, {"a", "b"}).empty());
  auto options = MapPositionalOptions({"target", "mode"}, {"x", "y", "z"});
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
  setenv("XDG_DATA_HOME", "/home/someone/data", 1);
  const Row rows[] = {
      {"no flags", "", "", "/home/someone/data/orvendrake", "/home/someone/data/orvendrake/cache"},
      {"user given", "/u", "", "/u", "/u/cache"},
      {"both given", "/u", "/c", "/u", "/c"},
  };
  for (const Row& row : rows) {
    tol::cvar::ResetForTesting();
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
  config.game_data_root = "/nonexistent/game/data";
  EXPECT_FALSE(app.ConstructRuntime(config));
}

// The real program: with no game data it fails start-up and exits with 1.
TEST(ProgramTest, StartsAndExitsWithOneWithoutGameData) {
  std::string command = std::string("SDL_VIDEODRIVER=dummy ") + ORVENDRAKE_BINARY + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
    output.append(buffer, n);
  }
  int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(output.find("--game_data_root was not provided."), std::string::npos) << output;
}

TEST(ProgramTest, HelpListsTheFlagsAndExitsWithZero) {
  std::string command = std::string(ORVENDRAKE_BINARY) + " --help";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
    output.append(buffer, n);
  }
  int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(output.find("--game_data_root"), std::string::npos);
}

}  // namespace
