/*
 * Exercises the app's presentation set-up: how flag text is read, which GPU system is loaded, the
 * window, drawers and overlay binds that result, settings changed at run time, and the keyboard
 * acting as pad 0. The fixtures build on one another: the base owns the UI context and one app,
 * the next adds a small title image on disk, and from that come one that feeds SDL events and one
 * that forces SDL's offscreen driver. Flags and binds are process-wide, so flags are reset around
 * each test, and start-up flags must be set before SetupPresentation. A change to a watched flag
 * reaches the window only when the UI thread's pending functions are run.
 */
#include "port/app/tol_app_presentation.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "kit/core/function_table.h"
#include "kit/host/cvar.h"
#include "kit/host/ui/gl_graphics_system.h"
#include "kit/host/ui/key_binds.h"
#include "kit/host/ui/presenter.h"
#include "kit/host/ui/sdl_graphics_system.h"
#include "kit/host/ui/sdl_window.h"
#include "kit/host/windowed_app_context.h"
#include "kit/system/keystroke.h"
#include "kit/system/xam_input.h"
#include "kit/system/xex_image.h"
#include "platform/online/platform_profiles.h"
#include "port/app/orvendrake_app.h"
#include "port/app/tol_app.h"
#include "testing/guest_test.h"
#include "testing/pad_record.h"

namespace {

using tol::ui::SDLWindow;

// The binds of one kind: the overlays' (act on a press) or the pad's (hold).
std::vector<tol::ui::BindInfo> BindsOf(tol::ui::BindKind kind) {
  std::vector<tol::ui::BindInfo> out;
  for (const tol::ui::BindInfo& b : tol::ui::ListBinds()) {
    if (b.kind == kind) {
      out.push_back(b);
    }
  }
  return out;
}
std::vector<tol::ui::BindInfo> OverlayBinds() { return BindsOf(tol::ui::BindKind::kPress); }

TEST(ParseFlagIntegerTest, ReadsDecimalHexAndSuffixForms) {
  struct Row {
    const char* text;
    tol::s32 value;
  };
  const Row rows[] = {
      {"2", 2},
      {"-1", -1},
      {"0x10", 16},
      {"10h", 16},
      {"-0x10", -16},
      {"12abc", 12},  // digits up to the first other character
      {"abc", 0},     // no digit
      {"", 0},
      {"2147483648", 0},   // overflow
      {"-2147483648", 0},  // the leading minus goes first, so the rest overflows
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"0x7FFFFFFF", 2147483647},
      {"ffh", 255},
      {"0x", 0},
      {"-", 0},
      {"--5", 5},           // the inner sign, negated again
      {"--2147483648", 0},  // would negate the lowest value: does not fit
      {"0X10", 0},          // only a lower-case prefix is hexadecimal
  };
  for (const Row& r : rows) {
    // The text is quoted in the message so that a failure of the empty row can still be told
    // apart.
    EXPECT_EQ(ParseFlagInteger(r.text), r.value) << "'" << r.text << "'";
  }
}

TEST(FullscreenTextTest, OnlyOneYesAndTrueTurnItOn) {
  for (const char* on : {"1", "yes", "true"}) {
    EXPECT_TRUE(FullscreenFromText(on)) << on;
  }
  // The list shows that the comparison is exact: "True" and "TRUE" fail on case, and "yes " fails
  // because a trailing space is not trimmed.
  for (const char* off : {"True", "on", "TRUE", "0", "false", "", "yes "}) {
    EXPECT_FALSE(FullscreenFromText(off)) << "'" << off << "'";
  }
}

// The help names only GPU systems that start: every name it quotes loads.
TEST(GpuPluginFlagTest, EveryNameTheHelpGivesLoads) {
  // Kept as a copy, since f refers to an element of a list that may last no longer than the loop.
  // The optional also tells a flag that is not registered from one whose description is empty.
  std::optional<std::string> description;
  for (const tol::cvar::FlagInfo& f : tol::cvar::ListFlags()) {
    if (f.name == "gpu_plugin") {
      description = f.description;
    }
  }
  ASSERT_TRUE(description.has_value()) << "registered before main";
  std::vector<std::string> names;
  // Takes the quotes in pairs. In "use 'sdl'" the opening quote is at 4 and the closing one at 8,
  // so the name is substr(5, 3), which is "sdl". An opening quote without a partner fails the
  // test.
  for (size_t open = description->find('\''); open != std::string::npos; open = description->find('\'', open + 1)) {
    size_t close = description->find('\'', open + 1);
    ASSERT_NE(close, std::string::npos) << *description;
    names.push_back(description->substr(open + 1, close - open - 1));
    // Moves on to the closing quote, so that the loop's search from open + 1 does not take it for
    // the next opening one and return the text between two names.
    open = close;
  }
  ASSERT_FALSE(names.empty()) << "the help names a system to use: " << *description;
  for (const std::string& name : names) {
    std::unique_ptr<tol::gpu::IGraphicsSystem> system = tol::system::LoadGpuPlugin(name, "any");
    ASSERT_NE(system, nullptr) << "the help suggests '" << name << "'";
    EXPECT_EQ(system->name(), name);
  }
}

// The app under test, with hooks for the assertions: it records the drawer handed to
// OnOverlaysReady and makes the result of OverlaysCaptureInput readable from outside.
class PresentationApp : public TolApp {
 public:
  explicit PresentationApp(tol::ui::WindowedAppContext& context)
      : TolApp(context, "orvendrake", OrvendrakeImageInfo()) {}
  void OnOverlaysReady(tol::ui::ImGuiDrawer* drawer) override { overlays_ready = drawer; }
  // Stays null until the hook has run, so a test can tell "overlays were never set up" from "set
  // up with this drawer".
  tol::ui::ImGuiDrawer* overlays_ready = nullptr;
  // Null when there is no window or when it is of another kind, so a test must have a successful
  // SetupPresentation behind it before it uses the result.
  SDLWindow* sdl_window() const { return dynamic_cast<SDLWindow*>(window()); }
  bool CaptureInput() const { return OverlaysCaptureInput(); }
};

// Gives each test an initialized UI context and room for one app. Tests that build an app of their
// own outside app_ must call its OnDestroy themselves, as TearDown sees only app_.
class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tol::cvar::ResetForTesting();
    ASSERT_TRUE(context_.Initialize());
  }
  // Shuts down in order: OnDestroy, then the app itself, then the flags. A test may have called
  // OnDestroy already, so that call has to bear being repeated, and it also runs after a
  // SetupPresentation that failed. A test that has reset app_ itself skips the block.
  void TearDown() override {
    if (app_) {
      app_->OnDestroy();
      app_.reset();
    }
    tol::cvar::ResetForTesting();
  }
  // Sets the flag first, because SetupPresentation picks the GPU system from it. The new app is
  // built before a former one in app_ is destroyed, so a test that needs a second app resets app_
  // beforehand. The returned reference is good until app_ is reset or replaced.
  PresentationApp& MakeApp(const char* plugin) {
    tol::cvar::SetFlag("gpu_plugin", plugin);
    app_ = std::make_unique<PresentationApp>(context_);
    return *app_;
  }
  // No message loop runs in most of these tests, so work posted to the UI thread waits until this
  // call. Assertions on either side of it tell a posted change from an immediate one.
  void RunUIThread() { context_.ExecutePendingFunctionsFromUIThread(false); }
  // Hands the key straight to the app without going through SDL's event queue, and returns whether
  // something took it. It sends no release, which is enough for the overlay binds because they act
  // on the press.
  static bool Press(TolApp& app, int key) {
    tol::ui::KeyEvent event;
    event.window = app.window();
    event.key_code = key;
    event.down = true;
    return app.ForwardKeyEvent(event);
  }

  // Declared before app_, so it is destroyed after it: the app is constructed with a reference to
  // this context.
  tol::ui::SDLWindowedAppContext context_;
  std::unique_ptr<PresentationApp> app_;
};

TEST_F(PresentationTest, ByDefaultNoGpuSystemSoNoDrawersNoBindsNoPresenter) {
  app_ = std::make_unique<PresentationApp>(context_);  // gpu_plugin left as it starts
  PresentationApp& app = *app_;
  ASSERT_TRUE(app.SetupPresentation());
  ASSERT_NE(app.window(), nullptr);
  EXPECT_TRUE(app.window()->IsOpen());
  EXPECT_EQ(app.graphics_system(), nullptr);
  EXPECT_EQ(app.window()->presenter(), nullptr);
  EXPECT_EQ(app.immediate_drawer(), nullptr);
  EXPECT_EQ(app.imgui_drawer(), nullptr);
  EXPECT_EQ(app.overlays_ready, nullptr);
  EXPECT_TRUE(OverlayBinds().empty());
  EXPECT_EQ(BindsOf(tol::ui::BindKind::kHold).size(), tol::input::kPadControlCount)
      << "the keyboard plays all the same";
  // F3 is the debug overlay's key, but with no drawer no overlay bind was registered, so the press
  // is left untaken and opens nothing.
  EXPECT_FALSE(Press(app, SDLK_F3));
  EXPECT_EQ(app.debug_overlay(), nullptr);
}

// A title may bring its own immediate drawer when there is no GPU system.
class OwnDrawerApp : public PresentationApp {
 public:
  using PresentationApp::PresentationApp;
  std::unique_ptr<tol::ui::ImmediateDrawer> CreateImmediateDrawer() override {
    return std::make_unique<tol::ui::SDLImmediateDrawer>();
  }
};

TEST_F(PresentationTest, WithoutGpuSystemATitlesImmediateDrawerGetsOverlaysWithoutPresenter) {
  OwnDrawerApp app(context_);
  ASSERT_TRUE(app.SetupPresentation());
  ASSERT_NE(app.immediate_drawer(), nullptr);
  ASSERT_NE(app.imgui_drawer(), nullptr);
  EXPECT_EQ(app.imgui_drawer()->presenter(), nullptr);
  // The overlays exist here and F3 opens one, yet with no presenter there is nothing to paint on.
  // Opening and drawing are therefore separate conditions.
  EXPECT_FALSE(app.imgui_drawer()->CanDraw());
  EXPECT_EQ(app.window()->presenter(), nullptr);
  EXPECT_EQ(OverlayBinds().size(), 4u);
  EXPECT_TRUE(Press(app, SDLK_F3));
  EXPECT_NE(app.debug_overlay(), nullptr);
  // This app is a local and not app_, so TearDown will not shut it down. It has to happen before
  // the object leaves scope.
  app.OnDestroy();
}

TEST_F(PresentationTest, UnknownPluginFailsWithItsMessageAndMakesNoWindow) {
  PresentationApp& app = MakeApp("xenos");
  // The log and stderr are captured separately, as the message is expected in both: in the log for
  // later reading, and on stderr because no dialog can be shown without a display.
  orv::testing::ScopedLogCapture log;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(app.SetupPresentation());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.Contains("Failed to load GPU plugin 'xenos'. See log for details."));
  // Counts occurrences by starting each search one past the last hit, so the same one is not found
  // twice. A count of 2 would mean the message went out by two routes.
  size_t printed = 0;
  for (size_t at = err.find("Failed to load GPU plugin"); at != std::string::npos;
       at = err.find("Failed to load GPU plugin", at + 1)) {
    ++printed;
  }
  EXPECT_EQ(printed, 1u) << "printed once without a display:\n" << err;
  EXPECT_EQ(app.window(), nullptr);
}

TEST_F(PresentationTest, KitGpuSystemGivesPresenterDrawersAndTheFourBinds) {
  PresentationApp& app = MakeApp("sdl");
  ASSERT_TRUE(app.SetupPresentation());
  ASSERT_NE(app.graphics_system(), nullptr);
  EXPECT_EQ(app.runtime_config().gpu_plugin, "sdl");
  EXPECT_TRUE(app.runtime_config().audio_factory && app.runtime_config().input_factory &&
              app.runtime_config().kernel_initializer);
  // Window and GPU system must share one presenter object: what the drawers paint through the
  // system's presenter is what the window shows.
  EXPECT_EQ(app.window()->presenter(), app.graphics_system()->presenter());
  ASSERT_NE(app.imgui_drawer(), nullptr);
  EXPECT_EQ(app.overlays_ready, app.imgui_drawer());
  EXPECT_EQ(app.imgui_drawer()->z_order(), 64u);
  EXPECT_EQ(app.imgui_drawer()->immediate_drawer(), app.immediate_drawer());
  EXPECT_TRUE(app.imgui_drawer()->CanDraw());
  // rfind with position 0 can match only at the start, so this is a prefix test. What follows
  // "tolruntime-" is left open and may change freely.
  EXPECT_EQ(app.sdl_window()->title().rfind("orvendrake [tolruntime-", 0), 0u) << app.sdl_window()->title();

  std::vector<tol::ui::BindInfo> binds = OverlayBinds();
  // Keyed by name so that the checks do not depend on the order in which the binds are listed. The
  // size is checked before the lookups because operator[] adds an empty pair for a name it does
  // not find.
  std::map<std::string, std::pair<std::string, std::string>> by_name;
  for (const auto& b : binds) {
    by_name[b.name] = {b.key, b.description};
  }
  EXPECT_EQ(by_name.size(), 4u);
  EXPECT_EQ(by_name["bind_debug_overlay"], (std::pair<std::string, std::string>{"F3", "Toggle debug overlay"}));
  EXPECT_EQ(by_name["bind_console"], (std::pair<std::string, std::string>{"Backtick", "Toggle console overlay"}));
  EXPECT_EQ(by_name["bind_settings"], (std::pair<std::string, std::string>{"F4", "Toggle settings overlay"}));
  EXPECT_EQ(by_name["bind_achievements"], (std::pair<std::string, std::string>{"F7", "Toggle achievements overlay"}));
}

TEST_F(PresentationTest, EachBindOpensThenDestroysItsOverlay) {
  PresentationApp& app = MakeApp("sdl");
  ASSERT_TRUE(app.SetupPresentation());
  struct Row {
    const char* bind;
    int key;
    // Asks the app anew at each call. The overlay is created by the first press and destroyed by
    // the second, so a pointer stored in the row would be null at first and stale at the end. The
    // function type also brings the different overlay classes to one base pointer.
    std::function<tol::ui::ImGuiDialog*()> dialog;
  };
  const Row rows[] = {
      {"bind_debug_overlay", SDLK_F3, [&] { return app.debug_overlay(); }},
      {"bind_console", SDLK_BACKQUOTE, [&] { return app.console(); }},
      {"bind_settings", SDLK_F4, [&] { return app.settings(); }},
  };
  for (const Row& r : rows) {
    EXPECT_TRUE(Press(app, r.key)) << r.bind;
    ASSERT_NE(r.dialog(), nullptr) << r.bind;
    EXPECT_EQ(r.dialog()->drawer(), app.imgui_drawer()) << r.bind;
    app.graphics_system()->presenter()->Paint();  // draws it
    // The same key a second time must destroy the overlay, not merely hide it: the accessor is
    // null afterwards, and the drawer's list of dialogs is empty after the loop.
    EXPECT_TRUE(Press(app, r.key)) << r.bind;
    EXPECT_EQ(r.dialog(), nullptr) << r.bind;
  }
  EXPECT_TRUE(app.imgui_drawer()->dialogs().empty());
  // Without a runtime there are no achievements to show, twice over.
  EXPECT_TRUE(Press(app, SDLK_F7));
  EXPECT_EQ(app.achievements_overlay(), nullptr);
  EXPECT_TRUE(Press(app, SDLK_F7));
  EXPECT_EQ(app.achievements_overlay(), nullptr);
}

TEST_F(PresentationTest, KeysPressedInTheWindowReachTheBinds) {
  PresentationApp& app = MakeApp("sdl");
  ASSERT_TRUE(app.SetupPresentation());
  // Goes through SDL's queue and PumpOnce, and so covers the route from window to bind that Press
  // leaves out. The event must carry the id of the app's window to be matched with it.
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.windowID = SDL_GetWindowID(app.sdl_window()->sdl_window());
  event.key.keysym.sym = SDLK_BACKQUOTE;
  event.key.keysym.scancode = SDL_SCANCODE_GRAVE;
  SDL_PushEvent(&event);
  context_.PumpOnce();
  EXPECT_NE(app.console(), nullptr);
}

// Text typed into the window reaches the keyboard queue the game reads.
TEST_F(PresentationTest, TextTypedInTheWindowReachesTheKeystrokeQueue) {
  tol::kernel::X_INPUT_KEYSTROKE keystroke{};
  // Empties the queue first, each call taking one keystroke until the result is no longer 0. The
  // queue exists apart from the app, so text left by an earlier test would otherwise turn up in
  // the comparison below.
  while (tol::kernel::PlatformGetKeystroke(0xFF, tol::kernel::kKeystrokeFromKeyboard, &keystroke) == 0) {
  }
  PresentationApp& app = MakeApp("");
  ASSERT_TRUE(app.SetupPresentation());
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = SDL_GetWindowID(app.sdl_window()->sdl_window());
  // The two bytes after the "o" are the UTF-8 form of U+00F1. The three bytes of text must
  // therefore arrive as two UTF-16 units, 'o' and 0x00F1. The copy below takes sizeof, so the
  // terminating zero goes along.
  constexpr char kTyped[] = "o\xC3\xB1";
  std::memcpy(event.text.text, kTyped, sizeof(kTyped));
  SDL_PushEvent(&event);
  context_.PumpOnce();
  std::vector<tol::u16> typed;
  while (tol::kernel::PlatformGetKeystroke(0xFF, tol::kernel::kKeystrokeFromKeyboard, &keystroke) == 0) {
    typed.push_back(keystroke.unicode);
  }
  EXPECT_EQ(typed, (std::vector<tol::u16>{'o', 0x00F1}));
}

TEST_F(PresentationTest, BindKeysComeFromTheirFlags) {
  // Set before the app is made, as the binds take their keys from the flags when they are
  // registered. The new key replaces the default one: Backtick is no longer taken.
  ASSERT_TRUE(tol::cvar::SetFlag("bind_console", "F2", tol::cvar::Source::kCommandLine));
  PresentationApp& app = MakeApp("sdl");
  ASSERT_TRUE(app.SetupPresentation());
  EXPECT_FALSE(Press(app, SDLK_BACKQUOTE));
  EXPECT_TRUE(Press(app, SDLK_F2));
  EXPECT_NE(app.console(), nullptr);
}

TEST_F(PresentationTest, WatchedSettingsChangeTheWindowOnTheUIThread) {
  PresentationApp& app = MakeApp("");
  ASSERT_TRUE(app.SetupPresentation());
  SDLWindow* w = app.sdl_window();
  ASSERT_NE(w, nullptr);

  tol::cvar::SetFlag("fullscreen", "true");
  EXPECT_FALSE(w->IsFullscreen()) << "applied on the UI thread, not in the setter";
  RunUIThread();
  EXPECT_TRUE(w->IsFullscreen());
  EXPECT_EQ(w->fullscreen_mode(), SDLWindow::FullscreenMode::kBorderless);

  // The window is already full screen here, so this shows that a change of mode alone is applied
  // too, without full screen being turned off and on again.
  tol::cvar::SetFlag("fullscreen_exclusive", "true");
  RunUIThread();
  EXPECT_EQ(w->fullscreen_mode(), SDLWindow::FullscreenMode::kExclusive);

  tol::cvar::SetFlag("fullscreen", "0");
  RunUIThread();
  EXPECT_FALSE(w->IsFullscreen());

  // The flag facility keeps its own text form: "on" is stored as "true",
  // and "True" is no boolean text at all, so the window keeps its state.
  tol::cvar::SetFlag("fullscreen", "on");
  RunUIThread();
  EXPECT_TRUE(w->IsFullscreen());
  // The setter refuses the text and returns false, so the flag keeps "true". Setting "false" next
  // is therefore a real change that the window has to follow.
  EXPECT_FALSE(tol::cvar::SetFlag("fullscreen", "True"));
  tol::cvar::SetFlag("fullscreen", "false");
  RunUIThread();
  EXPECT_FALSE(w->IsFullscreen());

  tol::cvar::SetFlag("monitor", "2");
  RunUIThread();
  EXPECT_EQ(w->monitor(), 2);

  // One dimension set alone leaves the other as it was: the width becomes 1024 while the height
  // stays at 720, until window_height is set as well.
  tol::cvar::SetFlag("window_width", "1024");
  RunUIThread();
  EXPECT_EQ(w->desired_width(), 1024u);
  EXPECT_EQ(w->desired_height(), 720u);
  tol::cvar::SetFlag("window_height", "600");
  RunUIThread();
  EXPECT_EQ(w->desired_height(), 600u);

  // With both dimensions at 0 the size comes from the resolution text, so "800x480" gives 800 by
  // 480. The three changes are posted one after the other and applied in a single run of the UI
  // thread.
  tol::cvar::SetFlag("window_width", "0");
  tol::cvar::SetFlag("window_height", "0");
  tol::cvar::SetFlag("resolution", "800x480");
  RunUIThread();
  EXPECT_EQ(w->desired_width(), 800u);
  EXPECT_EQ(w->desired_height(), 480u);
}

// RunUIThread is never called here, so the values must have been applied by SetupPresentation
// itself and not by a change handler.
TEST_F(PresentationTest, StartUpFlagsApplyToTheNewWindow) {
  tol::cvar::SetFlag("fullscreen", "true");
  tol::cvar::SetFlag("monitor", "1");
  tol::cvar::SetFlag("resolution", "1600x900");
  PresentationApp& app = MakeApp("");
  ASSERT_TRUE(app.SetupPresentation());
  EXPECT_TRUE(app.window()->IsFullscreen());
  EXPECT_EQ(app.sdl_window()->monitor(), 1);
  EXPECT_EQ(app.sdl_window()->desired_width(), 1600u);
}

// An application with one more watch, whose handler counts its runs.
class CountingApp : public PresentationApp {
 public:
  using PresentationApp::PresentationApp;
  // The handler holds its own copy of the shared pointer. The use count therefore shows whether
  // the handler still exists somewhere, and the number it points to shows how often it ran.
  void WatchMonitor(std::shared_ptr<int> runs) {
    WatchCvar("monitor", [runs](const std::string&) { ++*runs; });
  }
};

TEST_F(PresentationTest, SettingChangesAfterTheWindowOrAppWentDoNothing) {
  app_ = std::make_unique<CountingApp>(context_);
  // app_ holds a pointer to the base class; the cast is valid because the object was created as a
  // CountingApp on the line before. The reference ends with app_.reset() further down.
  CountingApp& app = static_cast<CountingApp&>(*app_);
  ASSERT_TRUE(app.SetupPresentation());
  auto runs = std::make_shared<int>(0);
  app.WatchMonitor(runs);
  tol::cvar::SetFlag("monitor", "1");
  RunUIThread();
  ASSERT_EQ(*runs, 1) << "with the window there, the handler runs";

  // The handler's run is queued now but carried out only after OnDestroy has taken the window
  // away. It must then notice that and leave the count at 1.
  tol::cvar::SetFlag("monitor", "2");  // posted while the window exists
  app.OnDestroy();
  EXPECT_EQ(app.window(), nullptr);
  RunUIThread();
  EXPECT_EQ(*runs, 1) << "run after the window went: nothing done";

  tol::cvar::SetFlag("monitor", "3");  // posted while the app exists
  // Here the app itself is gone by the time the queue runs, so a queued function that used the app
  // without checking would touch a destroyed object.
  app_.reset();
  RunUIThread();
  EXPECT_EQ(*runs, 1) << "run after the app went: nothing done";
  tol::cvar::SetFlag("monitor", "4");
  RunUIThread();
  EXPECT_EQ(*runs, 1);
  // One owner means the local variable alone. A handler still registered with the flag, or still
  // waiting in the queue, would hold a second copy.
  EXPECT_EQ(runs.use_count(), 1) << "no change callback of the app is left registered or queued";
}

TEST_F(PresentationTest, DestroyLeavesNoBindOverlayOrDrawerBehind) {
  PresentationApp& app = MakeApp("sdl");
  ASSERT_TRUE(app.SetupPresentation());
  Press(app, SDLK_F3);
  Press(app, SDLK_F4);
  ASSERT_NE(app.debug_overlay(), nullptr);
  // Fetched before OnDestroy, because it is read again afterwards to see that the window has let
  // go of it.
  tol::ui::Presenter* presenter = app.graphics_system()->presenter();
  app.OnDestroy();
  // Looks at the whole list and not just the overlays' binds, so the pad's hold binds must have
  // been dropped as well.
  EXPECT_TRUE(tol::ui::ListBinds().empty());
  EXPECT_EQ(app.debug_overlay(), nullptr);
  EXPECT_EQ(app.settings(), nullptr);
  EXPECT_EQ(app.imgui_drawer(), nullptr);
  EXPECT_EQ(app.immediate_drawer(), nullptr);
  EXPECT_EQ(presenter->renderer(), nullptr) << "the window's presenter was detached";
  EXPECT_EQ(app.window(), nullptr);
}

TEST_F(PresentationTest, AnAppDestroyedWithoutOnDestroyDropsItsBinds) {
  PresentationApp& app = MakeApp("sdl");
  ASSERT_TRUE(app.SetupPresentation());
  ASSERT_EQ(OverlayBinds().size(), 4u);
  ASSERT_EQ(BindsOf(tol::ui::BindKind::kHold).size(), tol::input::kPadControlCount);
  // Destroys the app without OnDestroy. The bind list is process-wide and would outlive it, so
  // binds left there would call into a destroyed app on the next key press.
  app_.reset();
  EXPECT_TRUE(tol::ui::ListBinds().empty());
  tol::ui::KeyEvent event;
  event.key_code = SDLK_F3;
  event.down = true;
  EXPECT_FALSE(tol::ui::ProcessKeyEvent(event));
}

TEST_F(PresentationTest, FrameStatsProviderReachesAnOpenDebugOverlay) {
  PresentationApp& app = MakeApp("sdl");
  ASSERT_TRUE(app.SetupPresentation());
  Press(app, SDLK_F3);
  ASSERT_NE(app.debug_overlay(), nullptr);
  EXPECT_FALSE(app.debug_overlay()->has_provider());
  app.SetFrameStatsProvider([] { return tol::ui::FrameStats{60.0, 16.6, 1}; });
  EXPECT_TRUE(app.debug_overlay()->has_provider());
  // The first press closes the overlay that was given the provider directly, and the second opens
  // a new one. That one can have it only if the app kept the provider.
  Press(app, SDLK_F3);
  Press(app, SDLK_F3);
  EXPECT_TRUE(app.debug_overlay()->has_provider()) << "a new overlay gets it too";
}

// With the kit runtime: a synthetic game whose entry point returns at once.
constexpr tol::u32 kPresentationEntry = 0x82110240;
// Set back to 0 in SetUp, so each test counts its own runs. It is atomic so that the count holds
// whichever thread runs the guest code.
std::atomic<int> g_presentation_entry_runs{0};
void PresentationEntry(tol::PPCContext&, tol::u8*) { g_presentation_entry_runs++; }
// Ties the function to the entry address while globals are initialized. The image written by SetUp
// holds nothing but zero bytes and names this address as its entry point, so launching it ends up
// in PresentationEntry.
const tol::runtime::GuestFunctionRegistrar kPresentationEntryRegistrar(kPresentationEntry, &PresentationEntry,
                                                                       "PresentationEntry");

// Adds a title that can be launched: a minimal image named default.xex under a directory of the
// test's own.
class RuntimePresentationTest : public PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    // The process id and the test's name make the directory unique, so test processes running side
    // by side do not write or delete each other's files.
    root_ = std::filesystem::temp_directory_path() / ("presentation_test_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "game");
    tol::system::XexWriteOptions options;
    options.entry_point = kPresentationEntry;
    options.title_id = 0x4F520002;
    auto file = tol::system::WriteXex(std::vector<tol::u8>(0x1000, 0), options);
    std::ofstream(root_ / "game" / "default.xex", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    g_presentation_entry_runs = 0;
  }
  // The base class destroys the app and its runtime first. The directory goes only after that,
  // when they no longer use files under it.
  void TearDown() override {
    PresentationTest::TearDown();
    std::filesystem::remove_all(root_);
  }
  tol::PathConfig Paths() const {
    tol::PathConfig config;
    config.game_data_root = root_ / "game";
    config.user_data_root = root_ / "user";
    config.cache_root = root_ / "cache";
    return config;
  }
  std::filesystem::path root_;
};

TEST_F(RuntimePresentationTest, TheRuntimeTakesTheGpuSystemAndTheDrawer) {
  PresentationApp& app = MakeApp("sdl");
  ASSERT_TRUE(app.SetupPresentation());
  // Remembered before ConstructRuntime, which hands the system to the runtime. The same object
  // must come back from both the app and the runtime, and the window must still show its
  // presenter.
  tol::gpu::IGraphicsSystem* gpu = app.graphics_system();
  ASSERT_TRUE(app.ConstructRuntime(Paths()));
  EXPECT_EQ(app.runtime()->graphics_system(), gpu);
  EXPECT_EQ(app.graphics_system(), gpu);
  EXPECT_EQ(app.runtime()->imgui_drawer(), app.imgui_drawer());
  EXPECT_EQ(app.window()->presenter(), gpu->presenter());
}

TEST_F(RuntimePresentationTest, AchievementsReachTheOverlayAndTheToast) {
  PresentationApp& app = MakeApp("sdl");
  ASSERT_TRUE(app.SetupPresentation());
  ASSERT_TRUE(app.ConstructRuntime(Paths()));
  tol::system::AchievementManager* manager = app.runtime()->kernel_state()->achievement_manager();
  ASSERT_NE(manager, nullptr);
  manager->SetAchievements({{7, "Seven", "The seventh", 10, false}});

  app.LaunchModule();
  // LaunchModule leaves part of its work to the UI thread. Until that has run there is neither a
  // toast nor a callback id, and an unlock would go unnoticed.
  RunUIThread();  // the launch task: toast and notification callback
  ASSERT_NE(app.achievement_toast(), nullptr);
  EXPECT_NE(app.achievement_callback_id(), 0u);
  EXPECT_TRUE(manager->Unlock(0, 7));
  EXPECT_EQ(app.achievement_toast()->pending(), 1u);
  // One the game writes for the player on pad 0, which the list lacked.
  ASSERT_TRUE(PlatformStoreAchievement(0, 12));
  EXPECT_EQ(app.achievement_toast()->pending(), 2u);

  EXPECT_TRUE(Press(app, SDLK_F7));
  ASSERT_NE(app.achievements_overlay(), nullptr);
  // Two entries although the list was set with one: achievement 12 was added when the game stored
  // it, and since nothing described it, its name is made from its number.
  ASSERT_EQ(app.achievements_overlay()->Entries().size(), 2u);
  EXPECT_TRUE(app.achievements_overlay()->Entries()[0].unlocked);
  EXPECT_EQ(app.achievements_overlay()->Entries()[1].name, "Achievement 12");
  app.graphics_system()->presenter()->Paint();
  EXPECT_TRUE(Press(app, SDLK_F7));
  EXPECT_EQ(app.achievements_overlay(), nullptr);

  // The test itself does not wait for the entry point, so its run count is read only after the app
  // has been taken down. An id of 0 stands for no registered callback.
  app.OnDestroy();
  EXPECT_EQ(app.achievement_callback_id(), 0u);
  EXPECT_EQ(app.achievement_toast(), nullptr);
  EXPECT_EQ(g_presentation_entry_runs, 1);
}

// A dialog with a text field that takes the keyboard.
class TypingDialog : public tol::ui::ImGuiDialog {
 public:
  using ImGuiDialog::ImGuiDialog;
  void Draw(ImGuiIO&) override {
    ImGui::Begin("typing");
    // Asks for the focus on the first frame alone; asking each time would keep pulling it back.
    // The request applies to the next widget, so it has to stand before InputText.
    if (frames_++ == 0) {
      ImGui::SetKeyboardFocusHere();
    }
    char buffer[8] = {};
    ImGui::InputText("##t", buffer, sizeof(buffer));
    ImGui::End();
  }

 private:
  int frames_ = 0;
};

TEST_F(PresentationTest, OverlaysTakeTheGamesInputOnlyWhileOpenAndTakingTheKeyboard) {
  PresentationApp& app = MakeApp("sdl");
  ASSERT_TRUE(app.SetupPresentation());
  // Paints several frames because ImGui settles the focus over more than one: it is asked for in
  // one frame, and the wish to have the keyboard is reported from a later one.
  auto paint = [&] {
    for (int i = 0; i < 3; ++i) {
      app.graphics_system()->presenter()->Paint();
    }
  };
  Press(app, SDLK_F4);
  paint();
  EXPECT_FALSE(app.CaptureInput()) << "open, but nothing typed in";
  // Belongs to the same drawer but is not one of the app's overlays. As a local it is destroyed
  // before TearDown takes the drawer away.
  TypingDialog typing(app.imgui_drawer());
  paint();
  EXPECT_TRUE(app.CaptureInput());
  Press(app, SDLK_F4);
  paint();
  EXPECT_FALSE(app.CaptureInput()) << "the keyboard is taken, but by no overlay of the four";
}

// The keyboard plays pad 0 through the window: key events as SDL gives
// them, the pad as the game reads it through the controller export.
class KeyboardPlayTest : public RuntimePresentationTest {
 public:
  // What the game's record says of pad 0.
  using Pad = orv::testing::PadRecord;

 protected:
  // Uses EXPECT because gtest's ASSERT macros return without a value, which a function with a
  // result cannot do. The window is given the focus at the end, so the keys that follow come to a
  // focused window.
  PresentationApp& Start() {
    PresentationApp& app = MakeApp("sdl");
    EXPECT_TRUE(app.SetupPresentation());
    EXPECT_TRUE(app.ConstructRuntime(Paths()));
    Focus(true);
    return app;
  }
  // Pumps after each event, so an event has been handled when the call returns and the pad can be
  // read at once.
  void Send(SDL_Event& event) {
    SDL_PushEvent(&event);
    context_.PumpOnce();
  }
  // Needs app_ to have an SDL window already, so Start must come before the helpers that send
  // events.
  Uint32 WindowId() const { return SDL_GetWindowID(app_->sdl_window()->sdl_window()); }
  void Focus(bool gained) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = WindowId();
    event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    Send(event);
  }
  // Sets the key's symbol but no scancode, so these tests rely on the pad's binds going by the
  // symbol.
  void Key(SDL_Keycode key, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = WindowId();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    Send(event);
  }
  void Type(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = WindowId();
    // The event starts zeroed and at most size - 1 bytes are copied, so the text stays terminated
    // even when it is cut.
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    Send(event);
  }
  static Pad Read() {
    tol::kernel::X_INPUT_STATE state{};
    EXPECT_EQ(tol::kernel::XamInputGetState(0, 0, &state), tol::kernel::kErrorSuccess);
    return orv::testing::RecordOf(state.gamepad);
  }
  // Reading removes the keystrokes, so a second call returns only what was typed since. Called for
  // its effect alone, it clears what earlier tests left.
  static std::vector<tol::u16> Typed() {
    std::vector<tol::u16> typed;
    tol::kernel::X_INPUT_KEYSTROKE keystroke{};
    while (tol::kernel::PlatformGetKeystroke(0xFF, tol::kernel::kKeystrokeFromKeyboard, &keystroke) == 0) {
      typed.push_back(keystroke.unicode);
    }
    return typed;
  }
  void Paint() {
    for (int i = 0; i < 3; ++i) {
      app_->graphics_system()->presenter()->Paint();
    }
  }
};

TEST_F(KeyboardPlayTest, EachDefaultKeyPressesItsButtonOrMovesItsStick) {
  Start();
  namespace b = tol::input::buttons;
  struct Row {
    SDL_Keycode key;
    Pad pad;
  };
  // The values after the buttons are the two triggers, then x and y of the left stick and of the
  // right one. W gives 32767 and S gives -32768: a key moves the stick to the end of the 16-bit
  // range, which reaches one further on the negative side.
  const Row rows[] = {
      {SDLK_SPACE, {b::kA}},
      {SDLK_ESCAPE, {b::kB}},
      {SDLK_e, {b::kX}},
      {SDLK_q, {b::kY}},
      {SDLK_RETURN, {b::kStart}},
      {SDLK_TAB, {b::kBack}},
      {SDLK_z, {b::kLeftShoulder}},
      {SDLK_c, {b::kRightShoulder}},
      {SDLK_f, {b::kLeftThumb}},
      {SDLK_RSHIFT, {b::kRightThumb}},
      {SDLK_i, {b::kDpadUp}},
      {SDLK_k, {b::kDpadDown}},
      {SDLK_j, {b::kDpadLeft}},
      {SDLK_l, {b::kDpadRight}},
      {SDLK_LSHIFT, {0, 255, 0}},
      {SDLK_LCTRL, {0, 0, 255}},
      {SDLK_w, {0, 0, 0, 0, 32767}},
      {SDLK_s, {0, 0, 0, 0, -32768}},
      {SDLK_a, {0, 0, 0, -32768, 0}},
      {SDLK_d, {0, 0, 0, 32767, 0}},
      {SDLK_UP, {0, 0, 0, 0, 0, 0, 32767}},
      {SDLK_DOWN, {0, 0, 0, 0, 0, 0, -32768}},
      {SDLK_LEFT, {0, 0, 0, 0, 0, -32768, 0}},
      {SDLK_RIGHT, {0, 0, 0, 0, 0, 32767, 0}},
  };
  EXPECT_EQ(Read(), Pad{}) << "no controller: the keyboard is pad 0";
  for (const Row& r : rows) {
    Key(r.key, true);
    EXPECT_EQ(Read(), r.pad) << SDL_GetKeyName(r.key);
    // Letting go before the next row keeps the rows apart, and shows that the pad returns to rest
    // and does not keep the last value.
    Key(r.key, false);
    EXPECT_EQ(Read(), Pad{}) << SDL_GetKeyName(r.key) << " let go of";
  }
  // Held together: Start with the left stick up and to the right.
  Key(SDLK_RETURN, true);
  Key(SDLK_w, true);
  Key(SDLK_d, true);
  // The keys add up in one record: W and D both reach the full 32767, so a diagonal is not scaled
  // down to a circle.
  EXPECT_EQ(Read(), (Pad{b::kStart, 0, 0, 32767, 32767}));
  Key(SDLK_RETURN, false);
  Key(SDLK_w, false);
  Key(SDLK_d, false);
  // The overlays' keys stay theirs.
  EXPECT_TRUE(Press(*app_, SDLK_F3));
  EXPECT_NE(app_->debug_overlay(), nullptr);
  EXPECT_EQ(Read(), Pad{});
}

TEST_F(KeyboardPlayTest, AKeyChangedInTheSettingsOverlayMovesTheButton) {
  PresentationApp& app = Start();
  ASSERT_TRUE(Press(app, SDLK_F4));
  ASSERT_NE(app.settings(), nullptr);
  Key(SDLK_SPACE, true);
  EXPECT_EQ(Read().buttons, tol::input::buttons::kA);
  // Changed while its old key is down: the button is let go of.
  ASSERT_TRUE(app.settings()->Apply("bind_pad_a", "G"));
  EXPECT_EQ(Read(), Pad{});
  // Releases and presses Space again, so that the result does not rest on the key having been held
  // during the change: a fresh press must do nothing either.
  Key(SDLK_SPACE, false);
  Key(SDLK_SPACE, true);
  EXPECT_EQ(Read(), Pad{}) << "Space no longer presses A";
  Key(SDLK_SPACE, false);
  Key(SDLK_g, true);
  EXPECT_EQ(Read().buttons, tol::input::buttons::kA);
  Key(SDLK_g, false);
  ASSERT_TRUE(app.settings()->Apply("bind_pad_left_stick_up", ""));
  Key(SDLK_w, true);
  EXPECT_EQ(Read(), Pad{}) << "no key for it";
  Key(SDLK_w, false);
}

TEST_F(KeyboardPlayTest, LosingTheFocusReleasesEveryKeyDrivenButton) {
  Start();
  Key(SDLK_SPACE, true);
  Key(SDLK_w, true);
  Key(SDLK_LSHIFT, true);
  EXPECT_EQ(Read(), (Pad{tol::input::buttons::kA, 255, 0, 0, 32767}));
  // No key-up events are sent for the three held keys, so the empty record can come only from the
  // loss of the focus.
  Focus(false);
  EXPECT_EQ(Read(), Pad{});
  // The keys came up elsewhere: back in the window nothing is held.
  Focus(true);
  EXPECT_EQ(Read(), Pad{});
  // A release that arrives late, for a key the pad has already let go of, must change nothing.
  Key(SDLK_SPACE, false);
  EXPECT_EQ(Read(), Pad{});
  Key(SDLK_d, true);
  EXPECT_EQ(Read(), (Pad{0, 0, 0, 32767, 0})) << "and keys play again";
  Key(SDLK_d, false);
}

TEST_F(KeyboardPlayTest, AKeyOfBothAnOverlayAndThePadIsRefusedWithItsFlagNamed) {
  // In the settings overlay: refused, and nothing changes.
  PresentationApp& app = Start();
  ASSERT_TRUE(Press(app, SDLK_F4));
  ASSERT_NE(app.settings(), nullptr);
  struct Row {
    const char* flag;
    const char* key;
    const char* other;
  };
  // Covers both directions, a pad flag given an overlay's key and the reverse. The third row
  // writes "f7" in lower case and is still recognized as F7, so the keys are compared and not
  // their spelling.
  const Row rows[] = {
      {"bind_pad_a", "F3", "bind_debug_overlay"},
      {"bind_pad_start", "Backtick", "bind_console"},
      {"bind_pad_right_stick_up", "f7", "bind_achievements"},
      {"bind_console", "Space", "bind_pad_a"},
      {"bind_settings", "W", "bind_pad_left_stick_up"},
      {"bind_debug_overlay", "LeftShift", "bind_pad_left_trigger"},
  };
  for (const Row& r : rows) {
    // Made anew for each row, so the message must come from this row and not from an earlier one.
    orv::testing::ScopedLogCapture log;
    std::string before = tol::cvar::GetFlag(r.flag).value_or("?");
    EXPECT_FALSE(app.settings()->Apply(r.flag, r.key)) << r.flag;
    EXPECT_EQ(app.settings()->status(), fmt::format("{}: '{}' was not taken", r.flag, r.key));
    EXPECT_EQ(tol::cvar::GetFlag(r.flag), before) << r.flag;
    EXPECT_TRUE(log.Contains(fmt::format("{}: '{}' is the key of {}", r.flag, r.key, r.other))) << r.flag;
  }
  // After the refusals the old keys must still work, not just the flags' text be unchanged: Space
  // is still A and F3 still opens the debug overlay.
  Key(SDLK_SPACE, true);
  EXPECT_EQ(Read().buttons, tol::input::buttons::kA);
  Key(SDLK_SPACE, false);
  EXPECT_TRUE(Press(app, SDLK_F3));
  EXPECT_NE(app.debug_overlay(), nullptr);
  ASSERT_TRUE(app.settings()->Apply("bind_pad_a", "F9")) << "a free key is taken";
  app.OnDestroy();
  // The reference app ends here. The apps of the second part are made one at a time in the same
  // place.
  app_.reset();

  // From the command line (or the file, or the environment): start-up is
  // refused, naming both flags.
  const Row startup[] = {
      {"bind_pad_start", "F4", "bind_settings"},
      {"bind_console", "Enter", "bind_pad_start"},
  };
  for (const Row& r : startup) {
    // Clears the clash set by the previous row; if it stayed, SetupPresentation could fail because
    // of that one and the row would prove nothing.
    tol::cvar::ResetForTesting();
    ASSERT_TRUE(tol::cvar::SetFlag(r.flag, r.key, tol::cvar::Source::kCommandLine)) << "checked once all are read";
    PresentationApp& refused = MakeApp("sdl");
    orv::testing::ScopedLogCapture log;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(refused.SetupPresentation()) << r.flag;
    ::testing::internal::GetCapturedStderr();
    // The message names the pad's flag first, whichever of the two was set. For bind_console set
    // to Enter, the flag does not begin with "bind_pad_", so bind_pad_start goes first and
    // bind_console second.
    std::string pad_flag = std::string(r.flag).rfind("bind_pad_", 0) == 0 ? r.flag : r.other;
    std::string overlay_flag = pad_flag == r.flag ? r.other : r.flag;
    EXPECT_TRUE(log.Contains(fmt::format("--{} and --{} name the same key ('{}')", pad_flag, overlay_flag, r.key)))
        << r.flag;
    refused.OnDestroy();
    app_.reset();
    EXPECT_TRUE(tol::ui::ListBinds().empty());
  }
}

TEST_F(KeyboardPlayTest, TextTypedIntoAnOverlayReachesNeitherThePadNorTheKeystrokeQueue) {
  PresentationApp& app = Start();
  Typed();
  ASSERT_TRUE(Press(app, SDLK_F4));
  // Held by pointer so that it can be closed in the middle of the test while its keys are still
  // down.
  auto typing = std::make_unique<TypingDialog>(app.imgui_drawer());
  Paint();
  ASSERT_TRUE(app.CaptureInput());
  // For a printing key SDL sends both a key event and a text event. The first would drive the pad
  // and the second the keystroke queue, so both are sent and both must be held back.
  Key(SDLK_SPACE, true);
  Type(" ");
  Key(SDLK_w, true);
  Type("w");
  EXPECT_EQ(Read(), Pad{});
  EXPECT_TRUE(Typed().empty());

  // Closed with the keys still down: they were the overlay's, so they
  // hold nothing.
  typing.reset();
  ASSERT_TRUE(Press(app, SDLK_F4));
  Paint();
  ASSERT_FALSE(app.CaptureInput());
  EXPECT_EQ(Read(), Pad{});
  // These releases belong to presses the overlay took. They are sent so that the presses further
  // down start from keys that are up.
  Key(SDLK_SPACE, false);
  Key(SDLK_w, false);

  // Out of the overlays the same keys play and type.
  Key(SDLK_SPACE, true);
  Type(" ");
  EXPECT_EQ(Read().buttons, tol::input::buttons::kA);
  EXPECT_EQ(Typed(), std::vector<tol::u16>{' '});
  Key(SDLK_SPACE, false);
}

// The whole program's steps with the kit's GPU system and no branding image:
// the game starts at once and ends by itself.
TEST_F(RuntimePresentationTest, RunsToTheEndWithTheKitGpuSystem) {
  tol::cvar::SetFlag("gpu_plugin", "sdl");
  tol::cvar::SetFlag("game_data_root", (root_ / "game").string());
  tol::cvar::SetFlag("user_data_root", (root_ / "user").string());
  orv::testing::ScopedLogCapture log;
  // Made by the program's own factory and kept in a local, so the test follows the program's steps
  // and must call OnDestroy itself.
  auto app = CreateOrvendrakeApp(context_);
  ASSERT_TRUE(app->OnInitialize());
  EXPECT_EQ(context_.RunMainMessageLoop(), 0);
  // Runs what was still posted when the loop ended, while the app those functions may refer to is
  // alive.
  context_.ExecutePendingFunctionsFromUIThread(false);
  app->OnDestroy();
  EXPECT_EQ(g_presentation_entry_runs, 1);
  // The number is the title id that SetUp wrote into the image, so the line shows that the image
  // was really loaded.
  EXPECT_TRUE(log.Contains("Initializing shader storage for title 4F520002..."));
  EXPECT_TRUE(tol::ui::ListBinds().empty());
}

// SDL's offscreen driver, whatever the environment says: it gives an
// OpenGL 4.5 core context on Mesa's llvmpipe without a display.
class OffscreenPresentationTest : public RuntimePresentationTest {
 protected:
  void SetUp() override {
    // Has to come before the base class's SetUp, which initializes the UI context, because SDL
    // chooses its video driver when it starts. The override priority puts the hint above the
    // environment variable.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    RuntimePresentationTest::SetUp();
  }
  void TearDown() override {
    RuntimePresentationTest::TearDown();
    // The variable belongs to the process, so it would make the later tests ask for the same
    // version. Clearing it does no harm in tests that never set it.
    unsetenv(tol::ui::GLGraphicsSystem::kRequestVersionVariable);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
  // The fallback's lines in the log.
  static std::vector<std::string> FallbackLines(const orv::testing::ScopedLogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& m : log.Messages()) {
      // Goes by the wording of the message. If that is changed, this finds nothing and the tests
      // take it that no fallback happened.
      if (m.find("cannot start") != std::string::npos) {
        lines.push_back(m);
      }
    }
    return lines;
  }
  static void ExpectNoErrorLines(const orv::testing::ScopedLogCapture& log) {
    std::vector<std::string> messages = log.Messages();
    std::vector<int> levels = log.Levels();
    // Messages and levels are parallel lists, entry i of one belonging to entry i of the other.
    // Warnings pass, as they rank below err; critical ranks above it and fails.
    for (size_t i = 0; i < levels.size(); ++i) {
      EXPECT_LT(levels[i], spdlog::level::err) << "an error line: " << messages[i];
    }
  }
  // The whole program's steps: the exit code.
  int RunProgram() {
    tol::cvar::SetFlag("game_data_root", (root_ / "game").string());
    tol::cvar::SetFlag("user_data_root", (root_ / "user").string());
    auto app = CreateOrvendrakeApp(context_);
    EXPECT_TRUE(app->OnInitialize());
    int code = context_.RunMainMessageLoop();
    context_.ExecutePendingFunctionsFromUIThread(false);
    app->OnDestroy();
    return code;
  }
};

TEST_F(OffscreenPresentationTest, GlPresentsTheWindowWithItsDrawersAndTheFourBinds) {
  PresentationApp& app = MakeApp("gl");
  orv::testing::ScopedLogCapture log;
  ASSERT_TRUE(app.SetupPresentation());
  ASSERT_NE(app.graphics_system(), nullptr);
  // Asking for "gl" may yield "sdl" when no context can be had, so the name tells what was really
  // started. With the CI variable set that is a failure, so the GL checks cannot drop out unseen;
  // elsewhere the test is skipped. Both macros return from the test.
  if (app.graphics_system()->name() != "gl") {
    std::string why = FallbackLines(log).empty() ? "no line" : FallbackLines(log).front();
    if (std::getenv("CI")) {
      FAIL() << "no OpenGL context under SDL's offscreen driver: " << why;
    }
    GTEST_SKIP() << "no OpenGL context under SDL's offscreen driver: " << why;
  }
  tol::ui::Presenter* presenter = app.graphics_system()->presenter();
  ASSERT_NE(presenter, nullptr);
  EXPECT_EQ(app.window()->presenter(), presenter);
  EXPECT_EQ(presenter->renderer(), nullptr) << "not SDL's renderer";
  EXPECT_NE(app.graphics_system()->host_gpu_link(), nullptr) << "the runtime's back end can draw";
  ASSERT_NE(app.imgui_drawer(), nullptr);
  EXPECT_TRUE(app.imgui_drawer()->CanDraw());
  EXPECT_EQ(app.imgui_drawer()->immediate_drawer(), app.immediate_drawer());
  EXPECT_EQ(OverlayBinds().size(), 4u);
  EXPECT_TRUE(Press(app, SDLK_BACKQUOTE));
  ASSERT_NE(app.console(), nullptr);
  presenter->Paint();
  EXPECT_TRUE(Press(app, SDLK_BACKQUOTE));
  EXPECT_EQ(app.console(), nullptr);
  EXPECT_TRUE(FallbackLines(log).empty());
  ExpectNoErrorLines(log);
}

TEST_F(OffscreenPresentationTest, RunsToTheEndWithGlWhichKeepsItsShadersPerTitleUnderTheCacheRoot) {
  tol::cvar::SetFlag("gpu_plugin", "gl");
  orv::testing::ScopedLogCapture log;
  // These two checks stand before the look at the fallback, because the title has to run to its
  // end whichever system presents it.
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(g_presentation_entry_runs, 1);
  if (!FallbackLines(log).empty()) {
    if (std::getenv("CI")) {
      FAIL() << FallbackLines(log).front();
    }
    GTEST_SKIP() << FallbackLines(log).front();
  }
  EXPECT_TRUE(log.Contains("Initializing shader storage for title 4F520002..."));
  // No cache root was given, so it lies in "cache" under the user data root. Below that, the
  // system's name and the title id keep one title's shaders apart from another's.
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "user" / "cache" / "shaders" / "gl" / "4F520002"));
  ExpectNoErrorLines(log);
}

// Where no OpenGL 4.5 core context can be had (here: the request asks for a
// version no driver gives), "gl" says so in one line and "sdl" presents.
TEST_F(OffscreenPresentationTest, WithoutAContextGlFallsBackToSdlWithOneLine) {
  // Must be set before SetupPresentation, where the context is asked for. TearDown removes it
  // again.
  setenv(tol::ui::GLGraphicsSystem::kRequestVersionVariable, "9.9", 1);
  PresentationApp& app = MakeApp("gl");
  orv::testing::ScopedLogCapture log;
  ASSERT_TRUE(app.SetupPresentation());
  ASSERT_NE(app.graphics_system(), nullptr);
  EXPECT_EQ(app.graphics_system()->name(), "sdl");
  EXPECT_EQ(app.window()->presenter(), app.graphics_system()->presenter());
  EXPECT_NE(app.graphics_system()->presenter()->renderer(), nullptr) << "SDL's renderer paints the window";
  EXPECT_TRUE(app.imgui_drawer()->CanDraw());
  EXPECT_EQ(OverlayBinds().size(), 4u);
  std::vector<std::string> lines = FallbackLines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("GPU system 'gl' cannot start (no OpenGL 4.5 core context: asking for 9.9 core"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("starting 'sdl' instead"), std::string::npos) << lines[0];
  // Falling back is not an error: its line is in this same log and has to rank below err.
  ExpectNoErrorLines(log);
}

TEST_F(OffscreenPresentationTest, WithoutAContextGlFallsBackToSdlAndRunsTheTitleToItsEnd) {
  setenv(tol::ui::GLGraphicsSystem::kRequestVersionVariable, "9.9", 1);
  tol::cvar::SetFlag("gpu_plugin", "gl");
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(g_presentation_entry_runs, 1);
  // One line for the whole run, from start-up to the end of the title, so the GL system is not
  // tried and reported again later.
  EXPECT_EQ(FallbackLines(log).size(), 1u);
  EXPECT_TRUE(log.Contains("Execution complete"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "user" / "cache" / "shaders" / "gl")) << "sdl keeps no shaders";
  ExpectNoErrorLines(log);
}

}  // namespace
