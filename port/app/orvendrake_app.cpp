/*
 * Takes the process from its command line to its exit code and puts a splash in front of the
 * game's launch. RunOrvendrake reads the settings, starts the window context, runs the app's
 * message loop and then tears things down in a fixed order. When a splash is shown, LaunchModule
 * is entered twice: the first call defers ShowSplash, and the end of the splash posts the second
 * call, which reaches the base launch. splash_shown_ tells the two calls apart.
 */
#include "port/app/orvendrake_app.h"

#include <filesystem>
#include <system_error>

#include "kit/core/function_table.h"
#include "kit/host/com_apartment.h"
#include "kit/host/cvar.h"
#include "kit/host/logging.h"
#include "kit/host/windowed_app_context.h"
#include "port/app/splash_dialog.h"
#include "port/generated/default/orvendrake_pch.h"

namespace {

constexpr tol::u32 kCodeBase = 0x82110000;
constexpr tol::u32 kCodeSize = 0x3E2B70;
constexpr tol::u32 kImageBase = 0x82000000;
constexpr tol::u32 kImageSize = 0x11A0000;

}  // namespace

const tol::PPCImageInfo& OrvendrakeImageInfo() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static const tol::PPCImageInfo info = [] {
    tol::PPCImageInfo i{};
    i.code_base = kCodeBase;
    i.code_size = kCodeSize;
    i.image_base = kImageBase;
    i.image_size = kImageSize;
    i.func_mappings = tol::runtime::BuildFunctionMappings(kCodeBase, kCodeSize);
    // ConstructRuntime fails when this is non-zero.
    i.use_crt_heap = 0;
    i.post_setup = nullptr;
    return i;
  }();
  return info;
}

OrvendrakeApp::OrvendrakeApp(tol::ui::WindowedAppContext& app_context)
    : TolApp(app_context, "orvendrake", OrvendrakeImageInfo(), kOrvendrakePositionalUsage) {}

OrvendrakeApp::~OrvendrakeApp() = default;

void OrvendrakeApp::LaunchModule() {
  // A drawer that cannot draw would never end the splash, and the game would
  // never start: no splash then. Nor in a window no one sees: it would only
  // hold the start for its three seconds.
  if (!splash_shown_ && imgui_drawer() && immediate_drawer() && imgui_drawer()->CanDraw() &&
      (splash_off_screen_ || window() == nullptr || !window()->IsOffScreen()) && BrandingImageExists()) {
    // Set before the task is posted, so a further call goes to the base launch even if the splash
    // is not made yet.
    splash_shown_ = true;
    app_context().CallInUIThreadDeferred([this] { ShowSplash(); });
    return;
  }
  splash_shown_ = true;
  TolApp::LaunchModule();
}

bool OrvendrakeApp::BrandingImageExists() const {
  std::error_code ec;
  bool exists = std::filesystem::exists(kBrandingImagePath, ec);
  // A missing file is an ordinary "no"; other failures, such as a symlink loop, are logged.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    // Not worth ending the program over: start without the splash.
    TOL_LOG_WARN(GetCoreLogCategory(), "Cannot check {}: {}; no splash", kBrandingImagePath, ec.message());
    return false;
  }
  return exists;
}

void OrvendrakeApp::ShowSplash() {
  // The drawer was there when this task was posted but may be gone now; launching directly keeps
  // the game from waiting on a splash that is never made.
  if (!imgui_drawer()) {
    TolApp::LaunchModule();
    return;
  }
  // The drawer owns the splash; it frees it once the splash closes.
  imgui_drawer()->AdoptDialog(std::make_unique<SplashDialog>(
      imgui_drawer(), immediate_drawer(), kBrandingImagePath,
      [this] { app_context().CallInUIThreadDeferred([this] { LaunchModule(); }); }, splash_clock_));
}

std::unique_ptr<OrvendrakeApp> CreateOrvendrakeApp(tol::ui::WindowedAppContext& app_context) {
  return std::make_unique<OrvendrakeApp>(app_context);
}

int RunOrvendrake(int argc, const char* const* argv) {
  std::vector<std::string> positional = tol::cvar::Init(argc, argv, kOrvendrakePositionalUsage);
  tol::cvar::ApplyEnvironment();
  tol::InitLoggingEarly();

  auto context = std::make_unique<tol::ui::SDLWindowedAppContext>();
  if (!context->Initialize() || !tol::platform::InitializeApartmentThreaded()) {
    context.reset();
    return 1;
  }

  std::unique_ptr<OrvendrakeApp> app = CreateOrvendrakeApp(*context);
  const std::optional<std::string> refusal =
      UnexpectedArgumentMessage(app->name(), app->positional_options(), app->positional_usage(), positional);
  app->set_options(MapPositionalOptions(app->positional_options(), positional));

  // Stays 1 on a refusal or a failed OnInitialize; only the message loop replaces it.
  int exit_code = 1;
  if (refusal) {
    ReportStartupFailure(*refusal);
  } else if (app->OnInitialize()) {
    exit_code = context->RunMainMessageLoop();
  }
  // Queued tasks can hold a bare pointer to the app, so they run while it still exists.
  context->ExecutePendingFunctionsFromUIThread(false);
  app->OnDestroy();
  // The app was built on a reference to the context, so it goes first.
  app.reset();
  context.reset();
  tol::platform::UninitializeApartment();
  tol::FlushLogging();
  return exit_code;
}
