#include "port/app/tol_app.h"

#include <cstdlib>
#include <system_error>

#include "kit/host/cvar.h"
#include "kit/host/filesystem.h"
#include "kit/host/kit_flags.h"
#include "kit/host/message_box.h"
#include "platform/content/platform_content.h"
#include "platform/online/platform_profiles.h"
#include "platform/shader/translate/shader_translator.h"
#include "port/generated/default/orvendrake_pch.h"

namespace {

tol::LogCategoryId Core() { return GetCoreLogCategory(); }

// exists() in its error-code form: a failure other than "not there" is
// reported and answers nothing.
std::optional<bool> PathExists(const std::filesystem::path& path) {
  std::error_code ec;
  bool exists = std::filesystem::exists(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    ReportStartupFailure(fmt::format("Cannot check {}: {}", path.string(), ec.message()));
    return std::nullopt;
  }
  return exists;
}

}  // namespace

void ReportStartupFailure(const std::string& message) {
  TOL_LOG_ERROR(Core(), "{}", message);
  // Without a display the message box falls back to standard error, where
  // the log line already is: the text is printed once.
  if (tol::CanShowMessageBox() || !tol::ReachesConsole(Core(), spdlog::level::err)) {
    tol::ShowSimpleMessageBox(tol::kMessageBoxError, message);
  }
}

tol::u32 LogicalFromPhysical(tol::u32 physical, tol::u32 dpi, tol::u32 reference_dpi) {
  if (dpi == 0) {
    dpi = reference_dpi;
  }
  if (dpi == 0) {
    return physical;
  }
  tol::u64 value = (tol::u64{physical} * reference_dpi + dpi - 1) / dpi;
  return static_cast<tol::u32>(value);
}

TolApp::TolApp(tol::ui::WindowedAppContext& app_context, std::string name, const tol::PPCImageInfo& image_info,
               std::string positional_usage)
    : WindowedApp(app_context, std::move(name), std::move(positional_usage)), image_info_(image_info) {}

TolApp::~TolApp() {
  if (module_thread_.joinable()) {
    // The watcher may only be abandoned once the process is ending anyway.
    module_thread_.detach();
  }
}

bool TolApp::OnInitialize() {
  if (!SetupEnvironment()) {
    return false;
  }
  if (!SetupPresentation()) {
    return false;
  }
  std::optional<tol::PathConfig> config = GetPathConfig(path_config_, MakeResumeCallback());
  if (config) {
    if (!ConstructRuntime(*config)) {
      return false;
    }
    LaunchModule();
  }
  return true;
}

void TolApp::OnDestroy() {
  OnShutdown();
  UnregisterKeyBinds();
  if (module_running()) {
    // The loop ended with the guest still running (an interrupt, say): end
    // the title first so the watcher stops waiting.
    closing_.store(true, std::memory_order_release);
    if (runtime_ && runtime_->kernel_state()) {
      runtime_->kernel_state()->TerminateTitle();
    }
  }
  UnregisterAchievementNotifications();
  DestroyOverlays();
  DestroyDrawers();
  if (runtime_) {
    runtime_->set_window(nullptr);
    runtime_->set_imgui_drawer(nullptr);
  }
  DetachWindowPresenter();
  if (module_thread_.joinable()) {
    if (module_thread_.get_id() == std::this_thread::get_id()) {
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
    module_thread_.join();
  }
  if (module_running()) {
    // Guest code still runs on this runtime's memory; it cannot be torn down
    // under it.
    TOL_LOG_INFO(Core(), "Guest thread still running; hard-exiting process.");
    tol::FlushLogging();
    std::_Exit(app_context().HasQuitFromUIThread() ? 0 : 1);
  }
  if (window_) {
    window_->RemoveInputListener(this);
    window_->RemoveListener(this);
    window_.reset();
  }
  module_xthread_.reset();
  PlatformSetAchievementListener({});
  runtime_.reset();
}

std::optional<tol::PathConfig> TolApp::GetPathConfig(const tol::PathConfig& stored, ResumeCallback) { return stored; }

TolApp::ResumeCallback TolApp::MakeResumeCallback() {
  return [this](tol::PathConfig config) { ResumeWithPathConfig(std::move(config)); };
}

void TolApp::ResumeWithPathConfig(tol::PathConfig path_config) {
  if (closing()) {
    return;
  }
  if (ConstructRuntime(path_config)) {
    LaunchModule();
  } else {
    app_context().QuitFromUIThread(1);
  }
}

bool TolApp::SetupEnvironment() {
  namespace fs = std::filesystem;
  // The file is read before the roots are resolved, so that the paths it
  // sets apply; a flag the command line or the environment set keeps that
  // value.
  fs::path default_config = tol::filesystem::GetExecutableFolder() / (name() + ".toml");
  std::optional<bool> config_exists = PathExists(default_config);
  if (!config_exists) {
    return false;
  }
  if (*config_exists) {
    tol::cvar::LoadConfig(default_config);
  }

  tol::PathConfig config;
  config.game_data_root = fs::path(tol::flags::game_data_root.value());
  std::string user = tol::flags::user_data_root.value();
  config.user_data_root = user.empty() ? tol::filesystem::GetUserFolder() / name() : fs::path(user);
  config.update_data_root = fs::path(tol::flags::update_data_root.value());
  std::string cache = tol::flags::cache_root.value();
  config.cache_root = cache.empty() ? config.user_data_root / "cache" : fs::path(cache);
  config.metadata_root = fs::path(tol::flags::metadata_root.value());
  config.config_file = default_config;

  OnConfigurePaths(config);

  game_data_root_ = config.game_data_root;
  user_data_root_ = config.user_data_root;
  update_data_root_ = config.update_data_root;
  cache_root_ = config.cache_root;
  metadata_root_ = config.metadata_root;
  config_path_ = config.config_file;
  path_config_ = config;

  if (config_path_ != default_config) {
    // A title that moves the file gets its flags and log levels; the roots
    // are the title's to set in the hook.
    config_exists = PathExists(config_path_);
    if (!config_exists) {
      return false;
    }
    if (*config_exists) {
      tol::cvar::LoadConfig(config_path_);
    }
  }

  std::string level = tol::flags::log_level.value();
  if (tol::flags::log_verbose.value() && level == "info") {
    level = "trace";
  }
  auto category_levels = tol::ParseCategoryLevelsFromConfig(config_path_);
  tol::LogConfig log_config = tol::BuildLogConfig(level, category_levels);
  log_config.app_name = name();
  log_config.log_folder = tol::filesystem::GetExecutableFolder() / "logs";
  OnConfigureLogging(log_config);
  tol::ApplyLogCvarOverrides(log_config);
  tol::InitLogging(log_config);
  tol::RegisterLogLevelCallback();

  log_sink_ = std::make_shared<LogCaptureSink>();
  tol::AddSink(log_sink_);
  OnLoggingReady();

  config_exists = PathExists(config_path_);
  if (!config_exists) {
    return false;
  }
  if (*config_exists) {
    TOL_LOG_DEBUG(Core(), "Loaded config: {}", config_path_.filename().string());
  }
  TOL_LOG_DEBUG(Core(), "{} starting", name());
  if (!game_data_root_.empty()) {
    TOL_LOG_DEBUG(Core(), "  Game directory: {}", game_data_root_.string());
  }
  if (!user_data_root_.empty()) {
    TOL_LOG_DEBUG(Core(), "  User data:      {}", user_data_root_.string());
  }
  if (!update_data_root_.empty()) {
    TOL_LOG_DEBUG(Core(), "  Update data:    {}", update_data_root_.string());
  }
  TOL_LOG_DEBUG(Core(), "  Cache root:     {}", cache_root_.string());
  if (!metadata_root_.empty()) {
    TOL_LOG_DEBUG(Core(), "  Metadata root:  {}", metadata_root_.string());
  }
  return true;
}

bool TolApp::ConstructRuntime(const tol::PathConfig& path_config) {
  // Replacing the runtime under a running module would pull its memory away.
  if (module_running()) {
    TOL_LOG_ERROR(Core(), "The module is running; the runtime cannot be constructed again");
    return false;
  }
  if (path_config.game_data_root.empty()) {
    ReportStartupFailure("--game_data_root was not provided.");
    return false;
  }
  std::error_code ec;
  auto status = std::filesystem::status(path_config.game_data_root, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    ReportStartupFailure(fmt::format("Cannot check {}: {}", path_config.game_data_root.string(), ec.message()));
    return false;
  }
  // A file where a folder is named is not a missing folder: the message
  // says which it is.
  if (!std::filesystem::exists(status)) {
    ReportStartupFailure(fmt::format("--game_data_root does not exist: {}", path_config.game_data_root.string()));
    return false;
  }
  const std::pair<const char*, const std::filesystem::path*> folders[] = {
      {"game_data_root", &path_config.game_data_root},
      {"user_data_root", &path_config.user_data_root},
      {"update_data_root", &path_config.update_data_root},
      {"cache_root", &path_config.cache_root},
      {"metadata_root", &path_config.metadata_root}};
  for (const auto& [flag, folder] : folders) {
    if (folder->empty()) {
      continue;
    }
    auto folder_status = std::filesystem::status(*folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      ReportStartupFailure(fmt::format("Cannot check {}: {}", folder->string(), ec.message()));
      return false;
    }
    // The folders the game writes into are made when first used.
    if (std::filesystem::exists(folder_status) && !std::filesystem::is_directory(folder_status)) {
      ReportStartupFailure(fmt::format("--{} is not a folder: {}", flag, folder->string()));
      return false;
    }
  }
  game_data_root_ = path_config.game_data_root;
  user_data_root_ = path_config.user_data_root;
  update_data_root_ = path_config.update_data_root;
  cache_root_ = path_config.cache_root;
  metadata_root_ = path_config.metadata_root;

  PlatformSetAchievementListener({});
  runtime_.reset();
  runtime_ =
      std::make_unique<tol::Runtime>(game_data_root_, user_data_root_, update_data_root_, cache_root_, metadata_root_);
  runtime_->set_app_context(&app_context());
  if (window_) {
    runtime_->set_window(window_.get());
  }
  AttachDrawersToRuntime();

  tol::u32 setup = runtime_->Setup(image_info_, std::move(runtime_config_));
  runtime_config_ = {};
  if (tol::system::IsFailure(setup)) {
    TOL_LOG_ERROR(Core(), "Runtime setup failed: {:08X}", setup);
    return false;
  }
  if (window_ && runtime_->input_system()) {
    runtime_->input_system()->AttachWindow(window_.get());
  }
  if (image_info_.post_setup) {
    image_info_.post_setup(runtime_->kernel_state());
  }
  if (runtime_->input_system()) {
    runtime_->input_system()->SetActiveCallback([this] { return InputActiveCallback(); });
  }

  std::string entry = "game:\\default.xex";
  OnResolveEntryPath(entry);
  std::filesystem::path host_path = game_data_root_ / tol::GuestPathToRelative(entry);
  auto entry_status = std::filesystem::status(host_path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    ReportStartupFailure(fmt::format("Cannot check {}: {}", host_path.string(), ec.message()));
    return false;
  }
  if (!std::filesystem::exists(entry_status) || std::filesystem::is_directory(entry_status)) {
    ReportStartupFailure(fmt::format("Entrypoint XEX not found: {}", host_path.string()));
    return false;
  }
  tol::u32 load = runtime_->LoadXexImage(entry);
  if (tol::system::IsFailure(load)) {
    ReportStartupFailure(fmt::format("Failed to load XEX ({}): {:08X}", entry, load));
    return false;
  }
  OnImageLoaded();
  if (image_info_.use_crt_heap) {
    // This title does not ask for the kit's C-runtime heap; the kit has none to offer.
    TOL_LOG_ERROR(Core(), "Failed to initialize tolcrt heap");
    return false;
  }
  OnRuntimeReady();
  return true;
}

void TolApp::LaunchModule() {
  app_context().CallInUIThreadDeferred([this] { LaunchModuleTask(); });
}

void TolApp::LaunchModuleTask() {
  if (module_running() || module_thread_.joinable()) {
    // One module per application; a second launch would abandon the first's watcher.
    TOL_LOG_ERROR(Core(), "The module has already been launched");
    return;
  }
  SetupAchievementNotifications();
  OnBeforeLaunch();
  tol::system::object_ref<tol::system::XThread> thread;
  if (runtime_) {
    thread = runtime_->PrepareModuleLaunch();
  }
  if (!thread) {
    TOL_LOG_ERROR(Core(), "Failed to launch module");
    // The launch failed: the loop ends with a failure code, not the normal one.
    app_context().QuitFromUIThread(1);
    return;
  }
  // Saved content is kept per title; the players come from their profile
  // files before the title asks who is signed in.
  PlatformContentSetTitle(runtime_->kernel_state()->title_id());
  PlatformLoadProfiles(runtime_->kernel_state()->title_id());
  // An achievement the game writes raises the kit's toast for it.
  if (tol::system::AchievementManager* manager = runtime_->kernel_state()->achievement_manager()) {
    PlatformSetAchievementListener([manager](tol::u32 pad, tol::u32 id) { manager->Unlock(pad, id); });
  }
  if (runtime_->graphics_system() && !cache_root_.empty()) {
    tol::u32 title_id = runtime_->kernel_state()->title_id();
    if (title_id != 0) {
      TOL_LOG_INFO(Core(), "Initializing shader storage for title {:08X}...", title_id);
      runtime_->graphics_system()->InitializeShaderStorage(cache_root_, title_id, true);
      // Translated shaders are kept where the GPU system stores this title's.
      SetHostShaderCacheFolder(runtime_->graphics_system()->shader_storage_folder());
    }
  }
  OnBeforeResume(thread.get());
  module_xthread_ = thread;
  thread->Resume();
  module_thread_ = std::thread(&TolApp::RunModuleWatcherThread, this, thread);
}

int TolApp::RunModuleWatcherThread(TolApp* app, tol::system::object_ref<tol::system::XThread> thread) {
  // Waits in slices so that a shutdown with the guest still running is not
  // held up by this thread.
  while (thread->Wait(0, 0, false, std::chrono::milliseconds(100)) == tol::system::kStatusTimeout) {
    if (app->closing()) {
      return 0;
    }
  }
  app->OnModuleExited(thread.get());
  LogHostShaderCacheCounts();
  TOL_LOG_INFO(Core(), "Execution complete");
  if (!app->closing()) {
    // The title's answer becomes the process's exit code.
    const int code = thread->exit_code();
    tol::ui::WindowedAppContext& context = app->app_context();
    context.CallInUIThread([&context, code] { context.QuitFromUIThread(code); });
  }
  return 0;
}

bool TolApp::module_running() const { return module_xthread_ && !module_xthread_->ended(); }

bool TolApp::InputActiveCallback() {
  if (window_ && (!window_->IsOpen() || !window_->HasFocus())) {
    return false;
  }
  return !OverlaysCaptureInput();
}

void TolApp::OnClosing(tol::ui::UIEvent&) { CloseAndExit(); }

void TolApp::CloseAndExit() {
  TOL_LOG_INFO(Core(), "Window closing, shutting down...");
  LogHostShaderCacheCounts();
  closing_.store(true, std::memory_order_release);
  if (runtime_ && runtime_->kernel_state()) {
    runtime_->kernel_state()->TerminateTitle();
  }
  TOL_LOG_INFO(Core(), "Title terminated; hard-exiting process.");
  tol::FlushLogging();
  std::_Exit(0);
}

void TolApp::ForwardResize() {
  if (!window_) {
    return;
  }
  tol::u32 width = 0;
  tol::u32 height = 0;
  if (window_->IsOpen()) {
    width = window_->GetActualPhysicalWidth();
    height = window_->GetActualPhysicalHeight();
  }
  OnPhysicalSizeChanged(width, height);
  tol::u32 reference = window_->GetReferenceDpi();
  tol::u32 dpi = window_->GetDpi();
  OnLogicalSizeChanged(LogicalFromPhysical(width, dpi, reference), LogicalFromPhysical(height, dpi, reference));
}

void TolApp::ForwardDpiChange() {
  if (!window_) {
    return;
  }
  tol::u32 reference = window_->GetReferenceDpi();
  tol::u32 dpi = window_->GetDpi();
  if (dpi == 0) {
    dpi = reference;
  }
  OnDpiScaleChanged(reference == 0 ? 1.0f : static_cast<float>(dpi) / static_cast<float>(reference));
}
