#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kit/core/image_info.h"
#include "kit/host/log_capture_sink.h"
#include "kit/host/logging.h"
#include "kit/host/path_config.h"
#include "kit/host/window.h"
#include "kit/system/runtime.h"
#include "port/app/windowed_app.h"
// Presentation.
#include "kit/host/ui/achievement_toast_dialog.h"
#include "kit/host/ui/achievements_overlay_dialog.h"
#include "kit/host/ui/console_dialog.h"
#include "kit/host/ui/debug_overlay_dialog.h"
#include "kit/host/ui/graphics_system.h"
#include "kit/host/ui/imgui_drawer.h"
#include "kit/host/ui/immediate_drawer.h"
#include "kit/host/ui/settings_dialog.h"

// The kit's application base: start-up phases, shutdown paths and window
// notifications. A title derives from it and overrides the hooks it needs.
class TolApp : public WindowedApp, public tol::ui::WindowListener, public tol::ui::WindowInputListener {
 public:
  using ResumeCallback = std::function<void(tol::PathConfig)>;

  TolApp(tol::ui::WindowedAppContext& app_context, std::string name, const tol::PPCImageInfo& image_info,
         std::string positional_usage = {});
  ~TolApp() override;

  bool OnInitialize() override;
  void OnDestroy() override;

  // Hooks, empty or trivial here.
  virtual void OnConfigurePaths(tol::PathConfig&) {}
  virtual void OnConfigureLogging(tol::LogConfig&) {}
  virtual void OnLoggingReady() {}
  virtual void OnResolveEntryPath(std::string&) {}
  virtual void OnImageLoaded() {}
  virtual void OnRuntimeReady() {}
  virtual void OnShutdown() {}
  virtual void OnBeforeLaunch() {}
  virtual void OnConfigureRuntime(tol::RuntimeConfig&) {}
  virtual void OnBeforeResume(tol::system::XThread*) {}
  virtual void OnModuleExited(tol::system::XThread*) {}
  virtual void OnLogicalSizeChanged(tol::u32, tol::u32) {}
  virtual void OnPhysicalSizeChanged(tol::u32, tol::u32) {}
  virtual bool OnWindowQuery(tol::ui::UIEvent&) { return true; }
  virtual void OnWindowFlagChanged(bool) {}
  virtual void OnDpiScaleChanged(float) {}
  virtual void OnWindowNotificationA(tol::ui::UIEvent&) {}
  virtual void OnWindowNotificationB(tol::ui::UIEvent&) {}
  // Answers the path configuration to construct the runtime with, or none to
  // wait until `resume` is invoked on the UI thread.
  virtual std::optional<tol::PathConfig> GetPathConfig(const tol::PathConfig& stored, ResumeCallback resume);

  // Start-up phases.
  virtual bool SetupEnvironment();
  virtual bool SetupPresentation();
  virtual bool ConstructRuntime(const tol::PathConfig& path_config);
  virtual void LaunchModule();

  ResumeCallback MakeResumeCallback();
  void ResumeWithPathConfig(tol::PathConfig path_config);

  // Module launch: the deferred task on the UI thread and the watcher thread.
  void LaunchModuleTask();
  static int RunModuleWatcherThread(TolApp* app, tol::system::object_ref<tol::system::XThread> thread);
  // Whether the game receives input now.
  bool InputActiveCallback();
  // True while a launched guest main thread has not ended.
  bool module_running() const;

  // Window notifications.
  void OnOpened(tol::ui::UIEvent&) override {}
  void OnClosing(tol::ui::UIEvent& event) override;
  bool OnCloseRequested(tol::ui::UIEvent& event) override { return OnWindowQuery(event); }
  void OnMonitorUpdate(tol::ui::UIEvent& event) override { OnWindowNotificationA(event); }
  void OnFileDrop(tol::ui::UIEvent& event) override { OnWindowNotificationB(event); }
  void OnDpiChanged(tol::ui::UIEvent&) override { ForwardDpiChange(); }
  void OnResize(tol::ui::UIEvent&) override { ForwardResize(); }
  void OnGotFocus(tol::ui::UIEvent&) override { OnWindowFlagChanged(true); }
  // No key-up comes for keys let go of elsewhere: the pad's keys are
  // released now.
  void OnLostFocus(tol::ui::UIEvent&) override {
    ReleaseKeyboardPad();
    OnWindowFlagChanged(false);
  }
  void OnClosed(tol::ui::UIEvent&) override {}

  void ForwardResize();
  void ForwardDpiChange();

  // The window-close path: terminates the title and ends the process at once.
  [[noreturn]] void CloseAndExit();

  const tol::PPCImageInfo& image_info() const { return image_info_; }
  const tol::PathConfig& path_config() const { return path_config_; }
  const std::filesystem::path& game_data_root() const { return game_data_root_; }
  const std::filesystem::path& user_data_root() const { return user_data_root_; }
  const std::filesystem::path& update_data_root() const { return update_data_root_; }
  const std::filesystem::path& cache_root() const { return cache_root_; }
  const std::filesystem::path& metadata_root() const { return metadata_root_; }
  const std::filesystem::path& config_path() const { return config_path_; }
  const std::shared_ptr<LogCaptureSink>& log_sink() const { return log_sink_; }
  bool closing() const { return closing_.load(std::memory_order_acquire); }

  tol::ui::Window* window() const { return window_.get(); }
  tol::Runtime* runtime() const { return runtime_.get(); }
  tol::RuntimeConfig& runtime_config() { return runtime_config_; }
  void set_window_for_testing(std::unique_ptr<tol::ui::Window> window) { window_ = std::move(window); }

 protected:
  // Whether an overlay that takes input is open (the overlays answer it).
  bool OverlaysCaptureInput() const;
  // Hooks the achievement toast to the kernel's notifications, once.
  void SetupAchievementNotifications();
  // Gives the runtime the drawers that exist.
  void AttachDrawersToRuntime();

  tol::PPCImageInfo image_info_;
  tol::PathConfig path_config_;
  tol::RuntimeConfig runtime_config_;
  std::filesystem::path game_data_root_;
  std::filesystem::path user_data_root_;
  std::filesystem::path update_data_root_;
  std::filesystem::path cache_root_;
  std::filesystem::path metadata_root_;
  std::unique_ptr<tol::Runtime> runtime_;
  std::unique_ptr<tol::ui::Window> window_;
  std::thread module_thread_;
  tol::system::object_ref<tol::system::XThread> module_xthread_;
  std::atomic<bool> closing_{false};
  std::shared_ptr<LogCaptureSink> log_sink_;
  std::filesystem::path config_path_;

  // ---- Presentation: window settings, drawers, overlays and key binds ----
  // (tol_app_presentation.cpp)
 public:
  using FrameStatsProvider = tol::ui::FrameStatsProvider;

  // Hooks.
  virtual void OnOverlaysReady(tol::ui::ImGuiDrawer*) {}
  virtual void OnLoadFonts(ImFontAtlas*) {}
  virtual void OnApplyStyle(ImGuiStyle&, tol::ui::Style&) {}
  // The immediate drawer to use when there is no GPU system; none by default.
  virtual std::unique_ptr<tol::ui::ImmediateDrawer> CreateImmediateDrawer() { return nullptr; }
  virtual std::unique_ptr<tol::ui::AchievementsOverlayDialog> CreateAchievementsOverlay();
  virtual std::unique_ptr<tol::ui::AchievementToastDialog> CreateAchievementToast();

  void SetupOverlays(tol::ui::Presenter* presenter, tol::ui::ImmediateDrawer* immediate_drawer);
  // Runs `handler` with the setting's new text on the UI thread while the
  // window exists.
  void WatchCvar(const std::string& name, std::function<void(const std::string&)> handler);
  void SetFrameStatsProvider(FrameStatsProvider provider);

  bool OnKey(tol::ui::KeyEvent& event) override { return ForwardKeyEvent(event); }
  // Typed text goes to the keyboard's keystroke queue, where the game reads it.
  void OnTextInput(tol::ui::KeyEvent& event) override;
  bool ForwardKeyEvent(tol::ui::KeyEvent& event);

  // The keyboard's pad 0: registers a hold bind for each of the pad's keys
  // (false, after the start-up failure is reported, when one of them has
  // an overlay's key); a key going down or up, and every key let go of.
  bool RegisterPadKeyBinds();
  void OnPadKey(tol::input::PadControl control, bool down);
  void ReleaseKeyboardPad();

  // Key-bind actions.
  void ToggleDebugOverlay();
  void ToggleConsole();
  void ToggleSettings();
  void ToggleAchievementsOverlay();

  // Shutdown steps, in the order OnDestroy runs them.
  void UnregisterKeyBinds();  // the overlays' and the pad's
  void UnregisterAchievementNotifications();
  void DestroyOverlays();  // toast, achievements, settings, console, debug overlay
  void DestroyDrawers();   // ImGui drawer, then the immediate drawer
  void DetachWindowPresenter();

  tol::ui::ImGuiDrawer* imgui_drawer() const { return imgui_drawer_.get(); }
  tol::ui::ImmediateDrawer* immediate_drawer() const { return immediate_drawer_.get(); }
  // The GPU system: the configuration's until the runtime takes it over.
  tol::gpu::IGraphicsSystem* graphics_system() const;
  tol::ui::DebugOverlayDialog* debug_overlay() const { return debug_overlay_.get(); }
  tol::ui::ConsoleDialog* console() const { return console_.get(); }
  tol::ui::SettingsDialog* settings() const { return settings_.get(); }
  tol::ui::AchievementsOverlayDialog* achievements_overlay() const { return achievements_overlay_.get(); }
  tol::ui::AchievementNotificationDialog* achievement_toast() const { return achievement_toast_.get(); }
  tol::u64 achievement_callback_id() const { return achievement_callback_id_; }

 protected:
  // After a toggle: whether any of the four overlays is open now.
  void UpdateOverlaysOpen();

  std::unique_ptr<tol::ui::ImmediateDrawer> immediate_drawer_;
  std::unique_ptr<tol::ui::ImGuiDrawer> imgui_drawer_;
  std::unique_ptr<tol::ui::DebugOverlayDialog> debug_overlay_;
  std::unique_ptr<tol::ui::ConsoleDialog> console_;
  std::unique_ptr<tol::ui::SettingsDialog> settings_;
  std::unique_ptr<tol::ui::AchievementsOverlayDialog> achievements_overlay_;
  std::shared_ptr<tol::ui::AchievementNotificationDialog> achievement_toast_;
  tol::u64 achievement_callback_id_ = 0;
  FrameStatsProvider frame_stats_provider_;
  // Read by the input gate on guest threads: set on the UI thread only.
  std::atomic<bool> overlays_open_{false};
  std::shared_ptr<const std::atomic<bool>> overlay_keyboard_capture_;

 private:
  // Change callbacks and binds that point at this application; dropped
  // first when it is destroyed, so none outlives it.
  struct PresentationRegistrations {
    std::vector<tol::u64> watches;
    bool binds = false;
    bool pad_binds = false;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    ~PresentationRegistrations();
  };
  PresentationRegistrations registrations_;
  // ---- end of presentation ----
};

// Logical size of a physical size at a DPI: the ceiling of physical x
// reference / dpi, in 64-bit arithmetic; a DPI of 0 counts as the reference.
tol::u32 LogicalFromPhysical(tol::u32 physical, tol::u32 dpi, tol::u32 reference_dpi);

// Reports a start-up failure: the log line on "core" and the error message
// box; without a display, the line alone when the console shows it.
void ReportStartupFailure(const std::string& message);
