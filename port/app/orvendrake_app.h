#pragma once

#include <memory>

#include "port/app/tol_app.h"

// The title's application: the kit's base with the title's image
// description; it adds the splash before the game starts.
class OrvendrakeApp final : public TolApp {
 public:
  explicit OrvendrakeApp(tol::ui::WindowedAppContext& app_context);
  ~OrvendrakeApp() override;

  void LaunchModule() override;

  bool splash_shown() const { return splash_shown_; }

 private:
  bool splash_shown_ = false;
};

// The title's description of its image for the runtime.
const tol::PPCImageInfo& OrvendrakeImageInfo();

std::unique_ptr<OrvendrakeApp> CreateOrvendrakeApp(tol::ui::WindowedAppContext& app_context);

// The process entry's steps, shared by every platform's entry point.
int RunOrvendrake(int argc, const char* const* argv);
