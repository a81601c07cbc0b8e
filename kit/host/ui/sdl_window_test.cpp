/*
 * Exercises the SDL window and the size flags without a user. Input and close cases build SDL
 * events by hand, push them on SDL's queue and call PumpOnce, so they take the same path as real
 * ones through the context and HandleEvent. RecordingListener writes each call into a log shared
 * by several listeners, which makes the order between them checkable. Listeners are locals, so
 * they are removed from the window before the test returns.
 */
#include "kit/host/ui/sdl_window.h"

#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/host/cvar.h"
#include "kit/host/ui/ui_test_support.h"

namespace tol::ui {
namespace {

using testing::WindowTest;

// Each row sets all three flags and gives the size expected. In the third row the resolution first
// yields 800 by 600, then the width flag replaces 800 with 1024 and the height stays. One bad half
// refuses a whole resolution, which is why 100000x50 gives 0 for the height too.
TEST(ConfiguredLogicalSizeTest, WidthAndHeightFlagsWinOverResolution) {
  struct Row {
    const char* resolution;
    const char* width;
    const char* height;
    u32 expected_width;
    u32 expected_height;
  };
  const Row rows[] = {
      {"", "0", "0", 0, 0},                 // nothing configured: the window's default
      {"1920x1080", "0", "0", 1920, 1080},  // resolution alone
      {"800X600", "1024", "0", 1024, 600},  // width flag over resolution's width
      {"", "640", "480", 640, 480},
      {"1920", "0", "0", 0, 0},  // no height part
      {"axb", "0", "0", 0, 0},
      {"100000x50", "0", "0", 0, 0},       // beyond any display
      {"1280x720", "-5", "0", 1280, 720},  // negative flag ignored
  };
  for (const Row& r : rows) {
    // Starts each row from the defaults, so that no flag carries over from the row before.
    cvar::ResetForTesting();
    cvar::SetFlag("resolution", r.resolution);
    cvar::SetFlag("window_width", r.width);
    cvar::SetFlag("window_height", r.height);
    // The resolver leaves its outputs alone when nothing is configured, so these zeros are what
    // the first row expects back.
    u32 w = 0;
    u32 h = 0;
    Window::ResolveConfiguredLogicalSize(w, h);
    EXPECT_EQ(w, r.expected_width) << "resolution '" << r.resolution << "' width " << r.width;
    EXPECT_EQ(h, r.expected_height) << "resolution '" << r.resolution << "' height " << r.height;
  }
  cvar::ResetForTesting();
}

// The smallest context that is not an SDL one; it has an empty override just so that it can be
// instantiated.
class NotAnSdlContext final : public WindowedAppContext {
 protected:
  void NotifyUILoopOfPendingFunctions() override {}
};

TEST(WindowCreateTest, NeedsTheSdlContext) {
  NotAnSdlContext context;
  EXPECT_EQ(Window::Create(context, "x"), nullptr);
}

// Walks from windowed to borderless to exclusive and back, comparing the window's own record with
// SDL's flags at both ends. The test of SDL_WINDOW_FULLSCREEN holds for borderless too, since the
// desktop kind contains that bit.
TEST_F(WindowTest, FullScreenKindFollowsTheExclusiveFlag) {
  EXPECT_FALSE(window_->IsFullscreen());
  window_->SetFullscreen(true);
  EXPECT_TRUE(window_->IsFullscreen());
  EXPECT_EQ(window_->fullscreen_mode(), SDLWindow::FullscreenMode::kBorderless);
  EXPECT_NE(SDL_GetWindowFlags(window_->sdl_window()) & SDL_WINDOW_FULLSCREEN, 0u);

  cvar::SetFlag("fullscreen_exclusive", "true");
  EXPECT_EQ(window_->fullscreen_mode(), SDLWindow::FullscreenMode::kBorderless) << "applied only on refresh";
  window_->RefreshFullscreen();
  EXPECT_EQ(window_->fullscreen_mode(), SDLWindow::FullscreenMode::kExclusive);

  window_->SetFullscreen(false);
  EXPECT_EQ(window_->fullscreen_mode(), SDLWindow::FullscreenMode::kWindowed);
  EXPECT_EQ(SDL_GetWindowFlags(window_->sdl_window()) & SDL_WINDOW_FULLSCREEN, 0u);
  window_->RefreshFullscreen();
  EXPECT_EQ(window_->fullscreen_mode(), SDLWindow::FullscreenMode::kWindowed) << "refresh keeps windowed";
}

TEST_F(WindowTest, LogicalSizeZeroMeansTheDefault) {
  // Moves away from the default first, so that the return to 1280 by 720 shows the zeros had an
  // effect.
  window_->SetDesiredLogicalSize(1024, 600);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window_->sdl_window(), &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 600);
  window_->SetDesiredLogicalSize(0, 0);
  SDL_GetWindowSize(window_->sdl_window(), &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
}

// The request is remembered as 7 while the window itself is on the primary display.
TEST_F(WindowTest, MonitorThatIsNotThereMeansThePrimary) {
  window_->SetMonitor(7);
  EXPECT_EQ(window_->monitor(), 7);
  EXPECT_EQ(SDL_GetWindowDisplayIndex(window_->sdl_window()), 0);
}

// Logs each call as its name and what happened, in a vector the test owns and which must outlive
// it. The two public switches decide its answers to a close request and to a key.
class RecordingListener : public WindowListener, public WindowInputListener {
 public:
  explicit RecordingListener(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  bool allow_close = true;
  bool consume_keys = false;
  void OnClosing(UIEvent&) override { log_->push_back(name_ + ":closing"); }
  bool OnCloseRequested(UIEvent&) override {
    log_->push_back(name_ + ":asked");
    return allow_close;
  }
  void OnClosed(UIEvent&) override { log_->push_back(name_ + ":closed"); }
  void OnResize(UIEvent&) override { log_->push_back(name_ + ":resize"); }
  bool OnKey(KeyEvent& e) override {
    log_->push_back(fmt::format("{}:key {} {}", name_, e.key_code, e.down ? "down" : "up"));
    return consume_keys;
  }
  void OnTextInput(KeyEvent& e) override { log_->push_back(fmt::format("{}:text {}", name_, e.text)); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST_F(WindowTest, CloseRequestAsksEveryListenerAndAVetoKeepsItOpen) {
  std::vector<std::string> log;
  RecordingListener a(&log, "a");
  RecordingListener b(&log, "b");
  window_->AddListener(&a);
  window_->AddListener(&b);
  // The listener that refuses is the last one, so both appear in the log; a refusal from the first
  // would end the asking there.
  b.allow_close = false;
  window_->RequestClose();
  EXPECT_TRUE(window_->IsOpen());
  EXPECT_EQ(log, (std::vector<std::string>{"a:asked", "b:asked"}));
  log.clear();
  b.allow_close = true;
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  // The id has to match, or HandleEvent passes over the event.
  event.window.windowID = SDL_GetWindowID(window_->sdl_window());
  SDL_PushEvent(&event);
  context_.PumpOnce();
  EXPECT_FALSE(window_->IsOpen());
  // Each round finishes for both listeners before the next begins: asked, closing, closed.
  EXPECT_EQ(log, (std::vector<std::string>{"a:asked", "b:asked", "a:closing", "b:closing", "a:closed", "b:closed"}));
  window_->RemoveListener(&a);
  window_->RemoveListener(&b);
}

TEST_F(WindowTest, KeysGoToInputListenersByOrderUntilOneTakesThem) {
  std::vector<std::string> log;
  RecordingListener late(&log, "late");
  RecordingListener early(&log, "early");
  // Added first but with the higher order, so that the log shows order deciding and not arrival.
  window_->AddInputListener(&late, 5);
  window_->AddInputListener(&early, 0);
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.windowID = SDL_GetWindowID(window_->sdl_window());
  event.key.keysym.sym = SDLK_F3;
  SDL_PushEvent(&event);
  context_.PumpOnce();
  EXPECT_EQ(log, (std::vector<std::string>{fmt::format("early:key {} down", SDLK_F3),
                                           fmt::format("late:key {} down", SDLK_F3)}));
  log.clear();
  early.consume_keys = true;
  // The same event is pushed again as a key release, and this time the early listener keeps it
  // from the late one.
  event.type = SDL_KEYUP;
  SDL_PushEvent(&event);
  context_.PumpOnce();
  EXPECT_EQ(log, (std::vector<std::string>{fmt::format("early:key {} up", SDLK_F3)}));
  window_->RemoveInputListener(&late);
  window_->RemoveInputListener(&early);
}

// Text delivery ignores what OnKey would answer, so a listener that takes keys does not keep text
// from the others.
TEST_F(WindowTest, TypedTextGoesToEveryInputListener) {
  std::vector<std::string> log;
  RecordingListener a(&log, "a");
  RecordingListener b(&log, "b");
  a.consume_keys = true;  // taking keys does not take typed text
  window_->AddInputListener(&a, 0);
  window_->AddInputListener(&b, 1);
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = SDL_GetWindowID(window_->sdl_window());
  constexpr char kTyped[] = "h\xC3\xA9";
  // Copies four bytes: three of UTF-8 text for two characters, and the terminator that ends the
  // string in SDL's fixed buffer.
  std::memcpy(event.text.text, kTyped, sizeof(kTyped));
  SDL_PushEvent(&event);
  context_.PumpOnce();
  EXPECT_EQ(log, (std::vector<std::string>{"a:text h\xC3\xA9", "b:text h\xC3\xA9"}));
  window_->RemoveInputListener(&a);
  window_->RemoveInputListener(&b);
}

}  // namespace
}  // namespace tol::ui
