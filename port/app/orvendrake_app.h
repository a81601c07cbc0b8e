#pragma once

#include <functional>
#include <memory>

#include "port/app/tol_app.h"

// The title's application: the kit's base with the title's image
// description; it adds the splash before the game starts.
class OrvendrakeApp final : public TolApp {
 public:
  explicit OrvendrakeApp(tol::ui::WindowedAppContext& app_context);
  ~OrvendrakeApp() override;

  // Relative to the working directory.
  static constexpr const char* kBrandingImagePath = "branding/amberwake_on_dark.png";

  // The first call shows the splash when the overlays can draw it and the
  // branding image is there; the module is launched when it ends.
  void LaunchModule() override;

  bool splash_shown() const { return splash_shown_; }
  // The clock the splash runs on (tests); steady time when empty.
  void set_splash_clock_for_testing(std::function<tol::s64()> clock) { splash_clock_ = std::move(clock); }
  // Shows the splash in a window made off screen too (tests of the splash,
  // which run without a display).
  void set_splash_off_screen_for_testing(bool shown) { splash_off_screen_ = shown; }

 private:
  bool BrandingImageExists() const;
  void ShowSplash();

  bool splash_shown_ = false;
  bool splash_off_screen_ = false;
  std::function<tol::s64()> splash_clock_;
};

// The title takes no positional arguments: its usage line names none.
inline constexpr const char* kOrvendrakePositionalUsage = "";

// The title's description of its image for the runtime.
const tol::PPCImageInfo& OrvendrakeImageInfo();

std::unique_ptr<OrvendrakeApp> CreateOrvendrakeApp(tol::ui::WindowedAppContext& app_context);

// The process entry's steps, shared by every platform's entry point.
int RunOrvendrake(int argc, const char* const* argv);
