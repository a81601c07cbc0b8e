// The presentation phase of TolApp: GPU system, window and its settings,
// drawers, overlays and their key binds.
#include "port/app/tol_app_presentation.h"

#include <deque>
#include <mutex>
#include <optional>

#include "kit/host/cvar.h"
#include "kit/host/kit_flags.h"
#include "kit/host/ui/build_tag.h"
#include "kit/host/ui/key_binds.h"
#include "kit/host/ui/presenter.h"
#include "kit/system/input_system.h"
#include "kit/system/keystroke.h"
#include "port/app/tol_app.h"
#include "port/generated/default/orvendrake_pch.h"

namespace {

// Brings up the window and what is drawn over the game, and takes both down again. Flags
// registered during static initialisation supply the GPU system's name and the key names;
// SetupPresentation reads them, settles on a graphics system, opens the window, then builds
// drawers, overlay binds and pad binds in that order. Key events go through the bind table to the
// toggles or to the keyboard pad, while setting changes are passed to the UI thread. Overlays live
// on the UI thread; guest threads learn of them only through atomics. Teardown must drop binds and
// overlays before the drawers they point at.
tol::LogCategoryId Core() { return GetCoreLogCategory(); }

// The host flag gpu_plugin. Its text is created on first use, before the
// flag is registered, so it outlives the registration at exit.
std::mutex& GpuPluginLock() {
  static std::mutex lock;
  return lock;
}

std::string& GpuPluginText() {
  static std::string text;
  return text;
}

// Keeps a registered flag's name and unregisters it at process exit.
class FlagRegistrar {
 public:
  // A refused registration leaves name_ empty, so the destructor does not unregister a flag this
  // object never obtained.
  explicit FlagRegistrar(tol::cvar::FlagEntry entry) {
    if (std::optional<tol::cvar::FlagHandle> handle = tol::cvar::RegisterFlag(std::move(entry))) {
      name_ = handle->name;
    }
    lifecycle = 0;
  }
  ~FlagRegistrar() {
    if (name_) {
      tol::cvar::UnregisterFlag(*name_);
    }
  }
  // A copy would unregister the same flag a second time. RegisterGpuPluginFlag can still return
  // one by value, because C++17 constructs the returned temporary directly in
  // gpu_plugin_registrar.
  FlagRegistrar(const FlagRegistrar&) = delete;
  FlagRegistrar& operator=(const FlagRegistrar&) = delete;

  tol::u8 lifecycle = 1;

 private:
  std::optional<std::string> name_;
};

FlagRegistrar RegisterGpuPluginFlag() {
  // Held until the registrar has been built, as the return expression is evaluated before the
  // guard is released. The setter and getter take this same non-recursive mutex, so registration
  // must not call them on this thread.
  std::lock_guard guard(GpuPluginLock());
  // Called only to construct the static string. Statics are destroyed in reverse order of
  // completed construction, and the registrar completes later.
  GpuPluginText();
  tol::cvar::FlagEntry entry;
  entry.name = "gpu_plugin";
  entry.kind = tol::cvar::kKindString;
  entry.category = "GPU";
  // Names only what the kit offers, so that the help never suggests a name
  // the loader refuses.
  entry.description =
      "GPU system to start with: 'gl' shows the frames of the game in the window through OpenGL 4.5, with the "
      "splash and the overlays over them (where no such context can be had, 'sdl' starts in its place); 'sdl' "
      "paints the window, the splash and the overlays through SDL and shows the colour each frame was cleared to; "
      "empty: none (the window is not painted and there are no overlays)";
  // Accepts any text; an unknown name shows up only when SetupPresentation tries to load it.
  entry.setter = [](const std::string& text) {
    std::lock_guard guard(GpuPluginLock());
    GpuPluginText() = text;
    return true;
  };
  entry.getter = [] {
    std::lock_guard guard(GpuPluginLock());
    return GpuPluginText();
  };
  // Nothing reacts to a change at once: the text is read when SetupPresentation runs.
  entry.notifier = [] {};
  entry.default_text = "";
  entry.lifecycle = 1;
  return FlagRegistrar(std::move(entry));
}

FlagRegistrar gpu_plugin_registrar = RegisterGpuPluginFlag();

struct KeyBind {
  const char* name;
  const char* default_key;
  const char* description;
  void (TolApp::*toggle)();
};

constexpr KeyBind kKeyBinds[] = {
    {"bind_debug_overlay", "F3", "Toggle debug overlay", &TolApp::ToggleDebugOverlay},
    {"bind_console", "Backtick", "Toggle console overlay", &TolApp::ToggleConsole},
    {"bind_settings", "F4", "Toggle settings overlay", &TolApp::ToggleSettings},
    {"bind_achievements", "F7", "Toggle achievements overlay", &TolApp::ToggleAchievementsOverlay},
};

// Each bind's key is also a flag of the bind's name, settable like any flag
// (command line, environment, configuration file, settings overlay); the
// binds follow its changes. The pad's keys have a category of their own.
class KeyBindFlags {
 public:
  KeyBindFlags() {
    for (const KeyBind& bind : kKeyBinds) {
      std::string description =
          fmt::format("{} (a key name such as F3, Backtick or PageUp; empty: no key)", bind.description);
      flags_.emplace_back(bind.name, bind.default_key, description, "Key binds", tol::ui::BindKind::kPress);
    }
    for (const tol::input::PadKey& key : tol::input::kPadKeys) {
      std::string description =
          fmt::format("Key for {} (a key name such as Space, W, Up or LeftShift; empty: no key)", key.does);
      flags_.emplace_back(key.flag, key.default_key, description, "Pad keys", tol::ui::BindKind::kHold);
    }
  }

 private:
  // A deque, because growing it at the end neither moves its elements nor requires them to be
  // movable.
  std::deque<tol::ui::KeyFlag> flags_;
};

KeyBindFlags key_bind_flags;

constexpr tol::u32 kImGuiDrawerZOrder = 64;

// Answers -1 for a character that is no digit in the base: 'a' gives 10 in base 16 but -1 in base
// 10, which ends the number there.
int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

}  // namespace

// Returns a copy made under the lock, so the caller's text stays whole if the flag is set
// meanwhile.
std::string GpuPluginFlagValue() {
  std::lock_guard guard(GpuPluginLock());
  return GpuPluginText();
}

// Reads decimal, or hexadecimal with a "0x" prefix or an "h" suffix: "12" gives 12, while "0x10"
// and "10h" both give 16. Parsing stops at the first character that is no digit, so "12px" gives
// 12. Text without a leading digit, such as "ff" with no hexadecimal mark, gives 0, as does a
// number too large for 32 bits; callers cannot tell these from a real 0.
tol::s32 ParseFlagInteger(std::string_view text) {
  bool negate = false;
  if (!text.empty() && text.front() == '-') {
    negate = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
    text.remove_prefix(2);
    base = 16;
  }
  if (!text.empty() && text.back() == 'h') {
    text.remove_suffix(1);
    base = 16;
  }
  bool negative = false;
  // A second sign is accepted after the prefix, so "0x-10" gives -16, and "--5" is negated twice
  // and gives 5.
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const tol::s64 limit = negative ? 2147483648LL : 2147483647LL;
  tol::s64 value = 0;
  size_t digits = 0;
  for (char c : text) {
    int digit = DigitValue(c, base);
    if (digit < 0) {
      break;
    }
    value = value * base + digit;
    // Checked after each digit, so the value stays below 2^31 before the next multiplication and
    // the 64-bit arithmetic cannot overflow, however long the text is.
    if (value > limit) {
      return 0;
    }
    ++digits;
  }
  if (digits == 0) {
    return 0;
  }
  if (negative) {
    value = -value;
  }
  if (negate) {
    value = -value;
  }
  // "--2147483648" would negate the lowest value; it does not fit either.
  if (value > 2147483647LL || value < -2147483648LL) {
    return 0;
  }
  return static_cast<tol::s32>(value);
}

// Exact, case-sensitive match: "TRUE" and "on" count as false.
bool FullscreenFromText(std::string_view text) { return text == "1" || text == "yes" || text == "true"; }

bool TolApp::SetupPresentation() {
  runtime_config_.gpu_plugin = GpuPluginFlagValue();
  runtime_config_.audio_factory = [](tol::runtime::FunctionDispatcher* dispatcher) {
    return tol::audio::sdl::SDLAudioSystem::Create(dispatcher);
  };
  runtime_config_.input_factory = [](bool with_window) { return tol::input::CreateDefaultInputSystem(with_window); };
  runtime_config_.kernel_initializer = tol::kernel::InitializeKernel;
  // Runs after the defaults are filled in and before any of them is used here, so a title can
  // replace a factory, the plugin name or the whole graphics system.
  OnConfigureRuntime(runtime_config_);

  // References into runtime_config_: they see what the hook has just changed, and a system loaded
  // below is stored in the configuration for the runtime.
  std::unique_ptr<tol::gpu::IGraphicsSystem>& graphics_system = runtime_config_.graphics_system;
  const std::string& plugin = runtime_config_.gpu_plugin;
  // A graphics system supplied by the hook wins over the plugin name. With neither, start-up goes
  // on without a GPU system.
  if (!graphics_system && !plugin.empty()) {
    graphics_system = tol::system::LoadGpuPlugin(plugin, "any");
    if (!graphics_system) {
      ReportStartupFailure(fmt::format("Failed to load GPU plugin '{}'. See log for details.", plugin));
      return false;
    }
  }
  if (graphics_system) {
    tol::u32 status = graphics_system->SetupPresentation(app_context());
    // Only this status leads to the fallback; other failures end the phase. The name check keeps
    // the fallback from being replaced by itself.
    if (status == tol::gpu::kStatusPresentationUnavailable && graphics_system->name() != tol::gpu::kFallbackGpuSystem) {
      // This machine cannot present the way the system asked for does: the
      // kit's plain system shows the splash and the overlays instead.
      TOL_LOG_WARN(Core(), "GPU system '{}' cannot start ({}); starting '{}' instead", graphics_system->name(),
                   graphics_system->unavailable_reason(), tol::gpu::kFallbackGpuSystem);
      graphics_system = tol::system::LoadGpuPlugin(tol::gpu::kFallbackGpuSystem, "any");
      // If the fallback cannot be loaded, the first status is kept for the log line, and the null
      // pointer fails the check below.
      status = graphics_system ? graphics_system->SetupPresentation(app_context()) : status;
    }
    if (!graphics_system || tol::system::IsFailure(status)) {
      TOL_LOG_ERROR(Core(), "Graphics presentation setup failed: {:08X}", status);
      return false;
    }
  }

  window_ = tol::ui::Window::Create(app_context(), name());
  if (!window_) {
    TOL_LOG_ERROR(Core(), "Failed to create window");
    return false;
  }
  window_->SetTitle(fmt::format("{} [{}]", name(), tol::ui::KitBuildTag()));
  // Listeners, fullscreen state and monitor are set before Open, so the window opens with them and
  // its first notifications already reach the application.
  window_->AddListener(this);
  window_->AddInputListener(this, 0);
  if (tol::flags::fullscreen.value()) {
    window_->SetFullscreen(true);
  }
  window_->SetMonitor(tol::flags::monitor.value());

  // Width and height are resolved together, so a change to any one of the size settings recomputes
  // both. It uses window_ unchecked, relying on WatchCvar to test it before running a handler.
  auto apply_logical_size = [this] {
    tol::u32 width = 0;
    tol::u32 height = 0;
    tol::ui::Window::ResolveConfiguredLogicalSize(width, height);
    window_->SetDesiredLogicalSize(width, height);
  };
  WatchCvar("fullscreen", [this](const std::string& value) { window_->SetFullscreen(FullscreenFromText(value)); });
  WatchCvar("fullscreen_exclusive", [this](const std::string&) { window_->RefreshFullscreen(); });
  WatchCvar("monitor", [this](const std::string& value) { window_->SetMonitor(ParseFlagInteger(value)); });
  WatchCvar("window_width", [apply_logical_size](const std::string&) { apply_logical_size(); });
  WatchCvar("window_height", [apply_logical_size](const std::string&) { apply_logical_size(); });
  WatchCvar("resolution", [this, apply_logical_size](const std::string&) {
    apply_logical_size();
    window_->RefreshFullscreen();
  });

  window_->Open();

  // Without a GPU system, overlays exist only if the title supplies an immediate drawer; they then
  // run with a null presenter.
  if (!graphics_system) {
    immediate_drawer_ = CreateImmediateDrawer();
    if (immediate_drawer_) {
      SetupOverlays(nullptr, immediate_drawer_.get());
    }
  } else if (tol::ui::Presenter* presenter = graphics_system->presenter()) {
    if (tol::ui::ImmediateDrawerProvider* provider = graphics_system->immediate_drawer_provider()) {
      immediate_drawer_ = provider->CreateImmediateDrawer();
      if (immediate_drawer_) {
        immediate_drawer_->SetPresenter(presenter);
        SetupOverlays(presenter, immediate_drawer_.get());
      }
    }
    // The window gets the presenter even when no immediate drawer could be made, so frames can be
    // shown without overlays.
    window_->SetPresenter(presenter);
  }
  // Comes after SetupOverlays, so that the overlays' binds are already registered when the pad's
  // keys are checked for a clash.
  return RegisterPadKeyBinds();
}

bool TolApp::RegisterPadKeyBinds() {
  // Set before the loop: if a clash stops it halfway, the binds registered so far are still
  // dropped with registrations_.
  registrations_.pad_binds = true;
  std::weak_ptr<int> alive = registrations_.alive;
  for (const tol::input::PadKey& key : tol::input::kPadKeys) {
    tol::input::PadControl control = key.control;
    std::string clash;
    if (!tol::ui::RegisterHoldBind(
            key.flag, key.default_key, key.does,
            [this, alive, control](bool down) {
              if (!alive.expired()) {
                OnPadKey(control, down);
              }
            },
            &clash)) {
      // Shows the key as the user set it, or the default when the flag has no value to give.
      std::optional<std::string> text = tol::cvar::GetFlag(key.flag);
      ReportStartupFailure(
          fmt::format("--{} and --{} name the same key ('{}'): a key plays the pad or opens an "
                      "overlay, not both; give one of them another key",
                      key.flag, clash, text.value_or(key.default_key)));
      return false;
    }
  }
  return true;
}

// Presses and releases are ignored until the runtime has an input system. If W is held while the
// console opens, its release still gets through, so the game does not see W stuck down.
void TolApp::OnPadKey(tol::input::PadControl control, bool down) {
  tol::input::InputSystem* input = runtime_ ? runtime_->input_system() : nullptr;
  if (input == nullptr) {
    return;
  }
  // Keys typed into an overlay are the overlay's; letting go always counts.
  if (down && OverlaysCaptureInput()) {
    return;
  }
  input->keyboard().Set(control, down);
}

// Clears both the binds' record of held keys and the pad's own state, so neither keeps a key down
// after focus is lost.
void TolApp::ReleaseKeyboardPad() {
  tol::ui::ReleaseHeldBinds();
  if (tol::input::InputSystem* input = runtime_ ? runtime_->input_system() : nullptr) {
    input->keyboard().ReleaseAll();
  }
}

void TolApp::SetupOverlays(tol::ui::Presenter* presenter, tol::ui::ImmediateDrawer* immediate_drawer) {
  imgui_drawer_ = std::make_unique<tol::ui::ImGuiDrawer>(
      window_.get(), kImGuiDrawerZOrder, [this](ImFontAtlas* atlas) { OnLoadFonts(atlas); },
      [this](ImGuiStyle& style, tol::ui::Style& kit_style) { OnApplyStyle(style, kit_style); });
  imgui_drawer_->SetPresenter(presenter);
  imgui_drawer_->SetImmediateDrawer(immediate_drawer);
  // Shared with the drawer, so the flag stays readable after the drawer is gone. It must be stored
  // before a toggle can set overlays_open_, since guest threads read this pointer only after
  // seeing that flag true.
  overlay_keyboard_capture_ = imgui_drawer_->keyboard_capture();
  for (const KeyBind& bind : kKeyBinds) {
    auto toggle = bind.toggle;
    // These actions hold a plain `this` without the pad binds' `alive` test, so they must be
    // unregistered before the application goes away.
    tol::ui::RegisterBind(bind.name, bind.default_key, bind.description, [this, toggle] { (this->*toggle)(); });
  }
  registrations_.binds = true;
  OnOverlaysReady(imgui_drawer_.get());
}

// The change callback may run on any thread and many times, so each UI task takes its own copies
// of the handler and the value.
void TolApp::WatchCvar(const std::string& name, std::function<void(const std::string&)> handler) {
  tol::ui::WindowedAppContext* context = &app_context();
  std::weak_ptr<int> alive = registrations_.alive;
  tol::u64 id = tol::cvar::RegisterChangeCallback(
      name, [this, context, alive, handler = std::move(handler)](const std::string&, const std::string& value) {
        // Any thread: only the context is touched here.
        context->CallInUIThread([this, alive, handler, value] {
          // Tested inside the task, as the application or window may have gone since the change.
          // Testing without locking the pointer relies on the application being destroyed on the
          // UI thread.
          if (alive.expired() || !window_) {
            return;
          }
          handler(value);
        });
      });
  registrations_.watches.push_back(id);
}

TolApp::PresentationRegistrations::~PresentationRegistrations() {
  // The pad's binds let go of held keys as they are dropped: their actions
  // must no longer reach the application.
  alive.reset();
  for (tol::u64 id : watches) {
    tol::cvar::UnregisterChangeCallback(id);
  }
  // Both marks are already false when UnregisterKeyBinds has run; otherwise, as after a failed
  // start-up, the binds are dropped here.
  if (binds) {
    for (const KeyBind& bind : kKeyBinds) {
      tol::ui::UnregisterBind(bind.name);
    }
  }
  if (pad_binds) {
    for (const tol::input::PadKey& key : tol::input::kPadKeys) {
      tol::ui::UnregisterBind(key.flag);
    }
  }
}

bool TolApp::ForwardKeyEvent(tol::ui::KeyEvent& event) { return tol::ui::ProcessKeyEvent(event); }

void TolApp::OnTextInput(tol::ui::KeyEvent& event) {
  // Text typed into an overlay is the overlay's.
  if (!OverlaysCaptureInput()) {
    tol::kernel::PushTypedText(event.text);
  }
}

// Once a runtime exists its answer stands, even a null one; the configuration is not consulted
// again.
tol::gpu::IGraphicsSystem* TolApp::graphics_system() const {
  return runtime_ ? runtime_->graphics_system() : runtime_config_.graphics_system.get();
}

// Does nothing until both exist. The runtime receives a plain pointer; the application still owns
// the drawer.
void TolApp::AttachDrawersToRuntime() {
  if (runtime_ && imgui_drawer_) {
    runtime_->set_imgui_drawer(imgui_drawer_.get());
  }
}

// Both conditions are needed: an open debug overlay that is not taking the keyboard leaves keys to
// the game. The acquire load pairs with the release store in UpdateOverlaysOpen and must come
// first, as it makes the capture pointer stored by SetupOverlays visible to guest threads.
bool TolApp::OverlaysCaptureInput() const {
  // Guest threads ask this: it reads only what the UI thread publishes.
  return overlays_open_.load(std::memory_order_acquire) && overlay_keyboard_capture_ &&
         overlay_keyboard_capture_->load(std::memory_order_acquire);
}

// Must run after any change to these four pointers. It looks at the result, not the request, so a
// toggle that could not create its overlay leaves the flag as the others have it. The toast does
// not count.
void TolApp::UpdateOverlaysOpen() {
  overlays_open_.store(debug_overlay_ || console_ || settings_ || achievements_overlay_, std::memory_order_release);
}

// May be called again: it creates the toast only if there is none and registers only while the id
// is 0. A call made before the runtime or drawers exist does no harm, and a later one completes
// the work.
void TolApp::SetupAchievementNotifications() {
  if (!achievement_toast_) {
    achievement_toast_ = CreateAchievementToast();
  }
  tol::system::AchievementManager* manager =
      runtime_ && runtime_->kernel_state() ? runtime_->kernel_state()->achievement_manager() : nullptr;
  if (!achievement_toast_ || achievement_callback_id_ != 0 || !manager) {
    return;
  }
  // A strong reference would make the callback keep the toast alive after DestroyOverlays has
  // released it.
  std::weak_ptr<tol::ui::AchievementNotificationDialog> toast = achievement_toast_;
  achievement_callback_id_ = manager->RegisterNotificationCallback([toast](const tol::system::AchievementEvent& e) {
    // Any thread: a toast released meanwhile is not touched.
    if (std::shared_ptr<tol::ui::AchievementNotificationDialog> strong = toast.lock()) {
      strong->Notify({e.title, e.description});
    }
  });
}

// Must run while the runtime still exists to reach the manager; without one, only the id is
// forgotten.
void TolApp::UnregisterAchievementNotifications() {
  if (achievement_callback_id_ == 0) {
    return;
  }
  if (runtime_ && runtime_->kernel_state() && runtime_->kernel_state()->achievement_manager()) {
    runtime_->kernel_state()->achievement_manager()->UnregisterNotificationCallback(achievement_callback_id_);
  }
  achievement_callback_id_ = 0;
}

// Kept as well as passed on, so an overlay opened later starts with the same provider.
void TolApp::SetFrameStatsProvider(FrameStatsProvider provider) {
  frame_stats_provider_ = std::move(provider);
  if (debug_overlay_) {
    debug_overlay_->SetFrameStatsProvider(frame_stats_provider_);
  }
}

// The pointer itself is the open state: toggling destroys an existing overlay or creates a new
// one, so nothing held in the dialog carries over. Without an ImGui drawer it stays closed. The
// console and settings toggles work alike.
void TolApp::ToggleDebugOverlay() {
  if (debug_overlay_) {
    debug_overlay_.reset();
  } else if (imgui_drawer_) {
    debug_overlay_ = std::make_unique<tol::ui::DebugOverlayDialog>(imgui_drawer_.get(), frame_stats_provider_);
  }
  UpdateOverlaysOpen();
}

void TolApp::ToggleConsole() {
  if (console_) {
    console_.reset();
  } else if (imgui_drawer_) {
    console_ = std::make_unique<tol::ui::ConsoleDialog>(imgui_drawer_.get(), log_sink_);
  }
  UpdateOverlaysOpen();
}

void TolApp::ToggleSettings() {
  if (settings_) {
    settings_.reset();
  } else if (imgui_drawer_) {
    settings_ = std::make_unique<tol::ui::SettingsDialog>(imgui_drawer_.get(), config_path_);
  }
  UpdateOverlaysOpen();
}

void TolApp::ToggleAchievementsOverlay() {
  if (achievements_overlay_) {
    achievements_overlay_.reset();
  } else {
    // May be null, for instance before the runtime exists; the overlay then simply stays closed
    // and the next key press tries again.
    achievements_overlay_ = CreateAchievementsOverlay();
  }
  UpdateOverlaysOpen();
}

// The lister captures the application, and the dialog holds plain pointers to both drawers, so it
// must be destroyed before them. With no manager the list is empty.
std::unique_ptr<tol::ui::AchievementsOverlayDialog> TolApp::CreateAchievementsOverlay() {
  if (!runtime_ || !runtime_->kernel_state() || !imgui_drawer_ || !immediate_drawer_) {
    return nullptr;
  }
  // The list is taken through the application each frame, so an overlay
  // never reads a manager of a runtime that has been replaced.
  auto lister = [this] {
    std::vector<tol::ui::AchievementInfo> out;
    tol::system::AchievementManager* manager =
        runtime_ && runtime_->kernel_state() ? runtime_->kernel_state()->achievement_manager() : nullptr;
    if (manager) {
      for (const tol::system::AchievementInfo& a : manager->Achievements()) {
        out.push_back({a.id, a.title, a.description, a.unlocked});
      }
    }
    return out;
  };
  return std::make_unique<tol::ui::AchievementsOverlayDialog>(imgui_drawer_.get(), immediate_drawer_.get(),
                                                              runtime_.get(),
                                                              runtime_->kernel_state()->achievement_manager(), lister);
}

// Null until the runtime and both drawers exist, which is why SetupAchievementNotifications checks
// the result.
std::unique_ptr<tol::ui::AchievementToastDialog> TolApp::CreateAchievementToast() {
  if (!runtime_ || !imgui_drawer_ || !immediate_drawer_) {
    return nullptr;
  }
  return std::make_unique<tol::ui::AchievementToastDialog>(imgui_drawer_.get(), immediate_drawer_.get(),
                                                           runtime_.get());
}

// The application is still whole here, so when a held pad key's bind is dropped its release can
// still reach OnPadKey. Clearing the marks keeps the registrations' destructor from unregistering
// again.
void TolApp::UnregisterKeyBinds() {
  for (const KeyBind& bind : kKeyBinds) {
    tol::ui::UnregisterBind(bind.name);
  }
  registrations_.binds = false;
  for (const tol::input::PadKey& key : tol::input::kPadKeys) {
    tol::ui::UnregisterBind(key.flag);
  }
  registrations_.pad_binds = false;
}

// Must come before DestroyDrawers, as the dialogs were built on the drawers' plain pointers. A
// notification running on another thread can keep the toast alive until it returns.
void TolApp::DestroyOverlays() {
  achievement_toast_.reset();
  achievements_overlay_.reset();
  settings_.reset();
  console_.reset();
  debug_overlay_.reset();
  // With all four gone this publishes false, so input is no longer withheld from the game.
  UpdateOverlaysOpen();
}

// The ImGui drawer goes first because it holds a plain pointer to the immediate drawer. Each is
// detached from its presenter before it is destroyed, and a second call finds nothing to do.
void TolApp::DestroyDrawers() {
  if (imgui_drawer_) {
    imgui_drawer_->SetPresenter(nullptr);
    imgui_drawer_->SetImmediateDrawer(nullptr);
    imgui_drawer_.reset();
  }
  if (immediate_drawer_) {
    immediate_drawer_->SetPresenter(nullptr);
    immediate_drawer_.reset();
  }
}

// The window holds a plain pointer obtained from the graphics system, so this must run before that
// system is destroyed.
void TolApp::DetachWindowPresenter() {
  if (window_) {
    window_->SetPresenter(nullptr);
  }
}
