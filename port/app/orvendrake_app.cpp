#include "port/app/orvendrake_app.h"

#include "kit/core/function_table.h"
#include "kit/host/com_apartment.h"
#include "kit/host/cvar.h"
#include "kit/host/logging.h"
#include "kit/host/windowed_app_context.h"

namespace {

constexpr tol::u32 kCodeBase = 0x82110000;
constexpr tol::u32 kCodeSize = 0x3E2B70;
constexpr tol::u32 kImageBase = 0x82000000;
constexpr tol::u32 kImageSize = 0x11A0000;

}  // namespace

const tol::PPCImageInfo& OrvendrakeImageInfo() {
  static const tol::PPCImageInfo info = [] {
    tol::PPCImageInfo i{};
    i.code_base = kCodeBase;
    i.code_size = kCodeSize;
    i.image_base = kImageBase;
    i.image_size = kImageSize;
    i.func_mappings = tol::runtime::BuildFunctionMappings(kCodeBase, kCodeSize);
    i.use_crt_heap = 0;
    i.post_setup = nullptr;
    return i;
  }();
  return info;
}

OrvendrakeApp::OrvendrakeApp(tol::ui::WindowedAppContext& app_context)
    : TolApp(app_context, "orvendrake", OrvendrakeImageInfo(), "") {}

OrvendrakeApp::~OrvendrakeApp() = default;

void OrvendrakeApp::LaunchModule() {
  splash_shown_ = true;
  TolApp::LaunchModule();
}

std::unique_ptr<OrvendrakeApp> CreateOrvendrakeApp(tol::ui::WindowedAppContext& app_context) {
  return std::make_unique<OrvendrakeApp>(app_context);
}

int RunOrvendrake(int argc, const char* const* argv) {
  std::vector<std::string> positional = tol::cvar::Init(argc, argv);
  tol::cvar::ApplyEnvironment();
  tol::InitLoggingEarly();

  auto context = std::make_unique<tol::ui::SDLWindowedAppContext>();
  if (!context->Initialize() || !tol::platform::InitializeApartmentThreaded()) {
    context.reset();
    return 1;
  }

  std::unique_ptr<OrvendrakeApp> app = CreateOrvendrakeApp(*context);
  app->set_options(MapPositionalOptions(app->positional_options(), positional));

  int exit_code = 1;
  if (app->OnInitialize()) {
    exit_code = context->RunMainMessageLoop();
  }
  context->ExecutePendingFunctionsFromUIThread(false);
  app->OnDestroy();
  app.reset();
  context.reset();
  tol::platform::UninitializeApartment();
  tol::FlushLogging();
  return exit_code;
}
