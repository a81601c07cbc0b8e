/*
 * Checks the splash at three levels: its timing and layout arithmetic as plain functions, the
 * dialog drawn by a real drawer, and the app's decision to show it before launching. The drawn
 * tests move a hand-set nanosecond clock forward and then pump or paint a frame, so nothing waits
 * on real time. The launch tests work in a temporary directory, where they create or leave out the
 * branding image, and run the deferred tasks by hand to see each step. The last fixture repeats
 * the launch under OpenGL to count live textures.
 */
#include "port/app/splash_dialog.h"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "kit/host/ui/host_gpu_objects.h"
#include "kit/host/ui/ui_test_support.h"
#include "port/app/orvendrake_app.h"
#include "testing/guest_test.h"

namespace {

using tol::ui::testing::DrawerTest;

// The test clocks count nanoseconds, so 200 * kMs is 0.2 s.
constexpr tol::s64 kMs = 1'000'000;

// Returns void because ASSERT_NE needs it; a failed write ends this helper, while the calling test
// runs on.
void WritePng(const std::filesystem::path& path, int width, int height) {
  std::filesystem::create_directories(path.parent_path());
  std::vector<tol::u8> pixels(static_cast<size_t>(width) * height * 4, 0xC0);
  ASSERT_NE(stbi_write_png(path.string().c_str(), width, height, 4, pixels.data(), width * 4), 0);
}

// A fresh working directory for the branding image, left again at the end.
class ScopedWorkingDirectory {
 public:
  ScopedWorkingDirectory() : previous_(std::filesystem::current_path()) {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/splash_test_XXXXXX";
    path_ = mkdtemp(pattern);
    std::filesystem::current_path(path_);
  }
  ~ScopedWorkingDirectory() {
    // The directory is left before it is removed, so the process never stands in a deleted one.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

TEST(SplashTimingTest, FadesInThenHoldsThenFadesOut) {
  struct Row {
    float t;
    float alpha;
  };
  // The rows include both ends of the hold: 0.45 and 2.5 fall in neither fade, as Alpha compares
  // strictly, and give exactly 1.
  const Row rows[] = {{0.0f, 0.0f}, {0.225f, 0.5f}, {0.45f, 1.0f}, {1.5f, 1.0f},
                      {2.5f, 1.0f}, {2.75f, 0.5f},  {3.0f, 0.0f}};
  for (const Row& r : rows) {
    EXPECT_FLOAT_EQ(SplashDialog::Alpha(r.t), r.alpha) << "t = " << r.t;
  }
}

// At 2.75 s the opacity is (3.0 - 2.75) * 2 = 0.5, which truncates to byte 127, 0x7F at the top of
// each colour.
TEST(SplashLayoutTest, HalfOpacityGivesAlphaByte127InEveryColour) {
  SplashDialog::Layout l =
      SplashDialog::ComputeLayout(SplashDialog::Alpha(2.75f), ImVec2(1280, 720), 13.0f, true, 200.0f, 100.0f);
  EXPECT_EQ(l.alpha_byte, 127u);
  EXPECT_EQ(l.logo_colour, 0x7FFFFFFFu);
  EXPECT_EQ(l.title_colour, 0x7FC8BEB4u);
  EXPECT_EQ(l.small_colour, 0x7F8A8078u);
  EXPECT_EQ(SplashDialog::ComputeLayout(1.7f, ImVec2(1280, 720), 13.0f, false, 1, 1).alpha_byte, 255u)
      << "opacity is clamped";
}

TEST(SplashLayoutTest, ScaleFollowsTheDisplayHeightFrom720Up) {
  struct Row {
    ImVec2 display;
    float scale;
  };
  // The 360 line row would scale to 0.5 and is held at 1. At 1440 lines the notice lies at 1440 -
  // 64 * 2 = 1312.
  const Row rows[] = {{ImVec2(1280, 720), 1.0f}, {ImVec2(2560, 1440), 2.0f}, {ImVec2(640, 360), 1.0f}};
  for (const Row& r : rows) {
    SplashDialog::Layout l = SplashDialog::ComputeLayout(1.0f, r.display, 13.0f, false, 1, 1);
    EXPECT_FLOAT_EQ(l.scale, r.scale) << r.display.y;
    EXPECT_FLOAT_EQ(l.title_font_size, 2.0f * r.scale * 13.0f) << r.display.y;
    EXPECT_FLOAT_EQ(l.small_font_size, 1.4f * r.scale * 13.0f) << r.display.y;
    EXPECT_FLOAT_EQ(l.notice_top, r.display.y - 64.0f * r.scale) << r.display.y;
    EXPECT_FLOAT_EQ(l.disclaimer_top, r.display.y - 40.0f * r.scale) << r.display.y;
  }
  EXPECT_FLOAT_EQ(SplashDialog::ComputeLayout(1.0f, ImVec2(2560, 1440), 13.0f, false, 1, 1).title_font_size,
                  4.0f * 13.0f)
      << "four times the font size at 1440 lines";
}

TEST(SplashLayoutTest, LogoIsCentredAtNearlyHalfHeightAndTextFollowsIt) {
  SplashDialog::Layout l = SplashDialog::ComputeLayout(1.0f, ImVec2(1280, 720), 13.0f, true, 200.0f, 100.0f);
  // 0.46 of the width, keeping the image's proportions.
  EXPECT_NEAR(l.logo_min.x, 345.6f, 1e-3f);
  // 0.46 * 1280 is 588.8, which leaves (1280 - 588.8) / 2 = 345.6 on each side.
  EXPECT_NEAR(l.logo_max.x - l.logo_min.x, 588.8f, 1e-3f);
  EXPECT_NEAR(l.logo_max.y - l.logo_min.y, 294.4f, 1e-3f);
  EXPECT_NEAR(l.logo_min.y, 331.2f - 147.2f, 1e-3f);
  // The logo's centre is at 0.46 * 720 = 331.2; half its height and the 30 pixel gap put the title
  // at 508.4.
  EXPECT_NEAR(l.title_top, 331.2f + 147.2f + 30.0f, 1e-3f);
  SplashDialog::Layout bare = SplashDialog::ComputeLayout(1.0f, ImVec2(1280, 720), 13.0f, false, 1, 1);
  // With no logo the title hangs from the 0.46 line itself, at 361.2, and the image size passed in
  // is not used.
  EXPECT_NEAR(bare.title_top, 331.2f + 30.0f, 1e-3f);
}

// Adds an immediate drawer to the base fixture's window and ImGui drawer, a clock the test moves
// by hand, and a count of on_done calls.
class SplashTest : public DrawerTest {
 protected:
  void SetUp() override {
    DrawerTest::SetUp();
    immediate_ = graphics_.immediate_drawer_provider()->CreateImmediateDrawer();
    immediate_->SetPresenter(graphics_.presenter());
    drawer_->SetImmediateDrawer(immediate_.get());
  }
  void TearDown() override {
    // The drawer was given a bare pointer to the immediate drawer, and its dialogs may still hold
    // textures made by that one, so it goes first.
    drawer_.reset();
    immediate_.reset();
    DrawerTest::TearDown();
  }
  // The drawer owns the splash; the pointer returned is good only until the splash closes.
  SplashDialog* MakeSplash(const std::filesystem::path& image) {
    auto splash = std::make_unique<SplashDialog>(
        drawer_.get(), immediate_.get(), image, [this] { ++done_; }, [this] { return now_; });
    return static_cast<SplashDialog*>(drawer_->AdoptDialog(std::move(splash)));
  }
  // Sends a press and then a release, each with its own pump. Without the release a second
  // PressKey would look like a held key, which the splash does not count.
  void PressKey() {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(window_->sdl_window());
    event.key.keysym.scancode = SDL_SCANCODE_SPACE;
    event.key.keysym.sym = SDLK_SPACE;
    SDL_PushEvent(&event);
    context_.PumpOnce();  // the event reaches Dear ImGui, then the window paints
    event.type = SDL_KEYUP;
    SDL_PushEvent(&event);
    context_.PumpOnce();
  }
  // Colours of every vertex of the frame just drawn.
  std::set<ImU32> FrameColours() {
    // Draw data belongs to the drawer's own ImGui context, so that one is made current for the
    // read and the earlier one put back.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(drawer_->context());
    std::set<ImU32> colours;
    if (ImDrawData* data = ImGui::GetDrawData()) {
      for (int i = 0; i < data->CmdListsCount; ++i) {
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
          colours.insert(v.col);
        }
      }
    }
    ImGui::SetCurrentContext(previous);
    return colours;
  }

  std::unique_ptr<tol::ui::ImmediateDrawer> immediate_;
  // Starts away from zero, so a splash that took the clock's value itself as elapsed time would
  // fail the tests.
  tol::s64 now_ = 1'000'000'000;
  int done_ = 0;
};

TEST_F(SplashTest, InputDismissesOnlyAfterTheGraceTime) {
  MakeSplash("missing.png");
  now_ += 200 * kMs;
  PressKey();
  EXPECT_EQ(done_, 0) << "a key at 0.2 s is ignored";
  EXPECT_EQ(drawer_->dialogs().size(), 1u);
  // 200 + 110 = 310 ms, just past the 0.3 s grace time.
  now_ += 110 * kMs;
  PressKey();
  EXPECT_EQ(done_, 1) << "a key at 0.31 s dismisses";
  EXPECT_TRUE(drawer_->dialogs().empty()) << "the drawer freed the closed splash";
}

TEST_F(SplashTest, EndsByItselfAtThreeSeconds) {
  SplashDialog* splash = MakeSplash("missing.png");
  // One millisecond short of the end: the splash must still be open. The next step lands on
  // exactly 3 s, which already counts as over.
  now_ += 2999 * kMs;
  Frame();
  EXPECT_EQ(done_, 0);
  EXPECT_FALSE(splash->dismissed());
  now_ += 1 * kMs;
  Frame();
  // From here on the splash pointer is not used, since the drawer may have freed the dialog.
  EXPECT_EQ(done_, 1);
  Frame();
  EXPECT_EQ(done_, 1) << "on_done runs once";
}

TEST_F(SplashTest, FadingOutItDrawsLogoAndTextAtAlpha127) {
  ScopedWorkingDirectory dir;
  WritePng(dir.path() / "logo.png", 40, 20);
  SplashDialog* splash = MakeSplash(dir.path() / "logo.png");
  ASSERT_TRUE(splash->has_texture());
  EXPECT_EQ(splash->image_width(), 40.0f);
  EXPECT_EQ(splash->image_height(), 20.0f);
  now_ += 2750 * kMs;
  Frame();
  std::set<ImU32> colours = FrameColours();
  EXPECT_TRUE(colours.count(0x7FFFFFFFu)) << "logo";
  EXPECT_TRUE(colours.count(0x7FC8BEB4u)) << "title";
  EXPECT_TRUE(colours.count(0x7F8A8078u)) << "notice and disclaimer";
  // The window background does not take part in the fade; only the logo and the text do.
  EXPECT_TRUE(colours.count(0xFF000000u)) << "opaque black background";
}

TEST_F(SplashTest, AnUndecodableImageLeavesTextOnly) {
  ScopedWorkingDirectory dir;
  // The bytes begin like a PNG and are not empty, so reading succeeds and decoding is the step
  // that fails.
  std::ofstream(dir.path() / "bad.png", std::ios::binary) << "\x89PNG\r\n\x1a\n garbage";
  SplashDialog* splash = MakeSplash(dir.path() / "bad.png");
  EXPECT_FALSE(splash->has_texture());
  EXPECT_EQ(splash->image_width(), 1.0f);
  // One second lies in the hold between the fades, hence the 0xFF alpha below.
  now_ += 1000 * kMs;
  Frame();
  std::set<ImU32> colours = FrameColours();
  EXPECT_TRUE(colours.count(0xFFC8BEB4u)) << "the title at full opacity";
  EXPECT_FALSE(colours.count(0xFFFFFFFFu)) << "no logo";
}

// The title's launch with the splash in front of it.
class SplashLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Flags are global to the process; resetting them here and in TearDown keeps one test's
    // gpu_plugin from reaching the next.
    tol::cvar::ResetForTesting();
    ASSERT_TRUE(context_.Initialize());
  }
  void TearDown() override {
    if (app_) {
      // OnDestroy comes before the app is freed, the same order RunOrvendrake uses.
      app_->OnDestroy();
      app_.reset();
    }
    tol::cvar::ResetForTesting();
  }
  OrvendrakeApp& MakeApp(const char* plugin) {
    // Must be set before SetupPresentation; with an empty value the app ends up with no ImGui
    // drawer.
    tol::cvar::SetFlag("gpu_plugin", plugin);
    app_ = std::make_unique<OrvendrakeApp>(context_);
    // Lets the splash appear in an off-screen window, which LaunchModule would otherwise pass
    // over.
    app_->set_splash_off_screen_for_testing(true);
    // Only the presentation is set up, never a runtime. The base launch therefore ends in its
    // logged failure, and these tests look only at the splash.
    EXPECT_TRUE(app_->SetupPresentation());
    return *app_;
  }
  SplashDialog* FindSplash() {
    if (!app_->imgui_drawer()) {
      return nullptr;
    }
    for (tol::ui::ImGuiDialog* d : app_->imgui_drawer()->dialogs()) {
      if (auto* splash = dynamic_cast<SplashDialog*>(d)) {
        return splash;
      }
    }
    return nullptr;
  }
  void RunUIThread() { context_.ExecutePendingFunctionsFromUIThread(false); }

  // Members are destroyed in reverse order: the app, then the context, and the directory last,
  // after whatever might still use it.
  ScopedWorkingDirectory dir_;
  tol::ui::SDLWindowedAppContext context_;
  std::unique_ptr<OrvendrakeApp> app_;
};

TEST_F(SplashLaunchTest, ShownOnceBeforeTheLaunchWhenTheBrandingImageIsThere) {
  WritePng(OrvendrakeApp::kBrandingImagePath, 8, 8);
  OrvendrakeApp& app = MakeApp("sdl");
  app.LaunchModule();
  EXPECT_TRUE(app.splash_shown());
  EXPECT_EQ(FindSplash(), nullptr) << "made by a deferred task";
  RunUIThread();
  SplashDialog* splash = FindSplash();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->has_texture());

  // The splash pointer must not be used after this, as closing may free the dialog.
  splash->Finish();  // posts the second launch
  EXPECT_EQ(FindSplash(), nullptr);
  RunUIThread();
  EXPECT_EQ(FindSplash(), nullptr) << "the second call launches without a splash";
  app.LaunchModule();
  RunUIThread();
  EXPECT_EQ(FindSplash(), nullptr) << "never a second splash";
}

TEST_F(SplashLaunchTest, NoBrandingImageNoSplash) {
  OrvendrakeApp& app = MakeApp("sdl");
  app.LaunchModule();
  RunUIThread();
  // The flag says that the choice has been made, not that a splash appeared: it is also true on a
  // direct launch.
  EXPECT_TRUE(app.splash_shown());
  EXPECT_EQ(FindSplash(), nullptr);
}

// Without a display no one would see it: it would only hold the start.
TEST_F(SplashLaunchTest, NoSplashInAWindowMadeOffScreen) {
  WritePng(OrvendrakeApp::kBrandingImagePath, 8, 8);
  OrvendrakeApp& app = MakeApp("sdl");
  app.set_splash_off_screen_for_testing(false);
  if (!app.window()->IsOffScreen()) {
    GTEST_SKIP() << "the window is on a display here";
  }
  app.LaunchModule();
  RunUIThread();
  EXPECT_TRUE(app.splash_shown());
  EXPECT_EQ(FindSplash(), nullptr);
}

TEST_F(SplashLaunchTest, NoGpuSystemNoSplash) {
  WritePng(OrvendrakeApp::kBrandingImagePath, 8, 8);
  OrvendrakeApp& app = MakeApp("");
  EXPECT_EQ(app.imgui_drawer(), nullptr);
  app.LaunchModule();
  RunUIThread();
  EXPECT_TRUE(app.splash_shown());
}

TEST_F(SplashLaunchTest, AnUncheckableBrandingPathMeansNoSplashNotAnEnd) {
  // The link takes the place of the branding folder and points at itself, so no image can be
  // written here.
  std::filesystem::create_directory_symlink("branding", "branding");  // a loop: the check fails with ELOOP
  OrvendrakeApp& app = MakeApp("sdl");
  // Opened before the launch, because the warning is logged during the LaunchModule call itself.
  orv::testing::ScopedLogCapture log;
  EXPECT_NO_THROW(app.LaunchModule());
  RunUIThread();
  EXPECT_TRUE(app.splash_shown());
  EXPECT_EQ(FindSplash(), nullptr);
  EXPECT_TRUE(log.Contains("no splash"));
}

TEST_F(SplashLaunchTest, NoSplashWhenTheOverlaysCannotDraw) {
  // A splash that is never drawn would never end, and the game never start.
  WritePng(OrvendrakeApp::kBrandingImagePath, 8, 8);
  OrvendrakeApp& app = MakeApp("sdl");
  // The drawer stays but has nothing to draw to, which tests CanDraw apart from the missing drawer
  // above.
  app.DetachWindowPresenter();
  ASSERT_FALSE(app.imgui_drawer()->CanDraw());
  app.LaunchModule();
  RunUIThread();
  EXPECT_TRUE(app.splash_shown());
  EXPECT_EQ(FindSplash(), nullptr);
}

TEST_F(SplashLaunchTest, TheSplashInTheRunningLoopEndsAndIsFreed) {
  WritePng(OrvendrakeApp::kBrandingImagePath, 8, 8);
  OrvendrakeApp& app = MakeApp("sdl");
  tol::s64 now = 0;
  // Given before the launch: ShowSplash hands the clock to the splash when it makes it, and a
  // later change would not reach it.
  app.set_splash_clock_for_testing([&] { return now; });
  app.LaunchModule();
  // One pump runs the deferred ShowSplash; no call to RunUIThread is needed here.
  context_.PumpOnce();
  ASSERT_NE(FindSplash(), nullptr);
  now += 3000 * kMs;
  context_.PumpOnce();  // painted: ends itself
  EXPECT_EQ(FindSplash(), nullptr);
  EXPECT_TRUE(app.imgui_drawer()->dialogs().empty());
}

// The splash under "gl" (SDL's offscreen driver gives its context without a
// display): its logo is a texture of the window's OpenGL context while it
// shows, and goes with it.
class GlSplashLaunchTest : public SplashLaunchTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp initializes the context, since SDL picks its video driver when
    // video starts. The override priority also beats an SDL_VIDEODRIVER environment variable.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    SplashLaunchTest::SetUp();
  }
  void TearDown() override {
    // The context setting is undone only after the app has been taken down under it.
    SplashLaunchTest::TearDown();
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
};

TEST_F(GlSplashLaunchTest, TheLogoIsAHostTextureWhileTheSplashShows) {
  WritePng(OrvendrakeApp::kBrandingImagePath, 8, 8);
  OrvendrakeApp& app = MakeApp("gl");
  ASSERT_NE(app.graphics_system(), nullptr);
  // Another system may be in use despite the flag, and its texture counts would say nothing about
  // OpenGL. With CI set that is a failure; elsewhere the test is skipped.
  if (app.graphics_system()->name() != "gl") {
    if (std::getenv("CI")) {
      FAIL() << "no OpenGL context under SDL's offscreen driver";
    }
    GTEST_SKIP() << "no OpenGL context under SDL's offscreen driver";
  }
  tol::s64 now = 0;
  app.set_splash_clock_for_testing([&] { return now; });
  // The counts are compared with this starting value, so textures that already exist do not
  // matter.
  const tol::s64 textures_before = tol::ui::LiveHostGpuObjects().textures;
  app.LaunchModule();
  context_.PumpOnce();
  SplashDialog* splash = FindSplash();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->has_texture());
  EXPECT_EQ(tol::ui::LiveHostGpuObjects().textures, textures_before + 1) << "the logo, made when first drawn";
  now += 3000 * kMs;
  context_.PumpOnce();
  EXPECT_EQ(FindSplash(), nullptr);
  EXPECT_EQ(tol::ui::LiveHostGpuObjects().textures, textures_before) << "freed with the splash";
}

}  // namespace
