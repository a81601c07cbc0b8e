#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "kit/host/cvar.h"
#include "kit/host/ui/imgui_drawer.h"
#include "kit/host/ui/sdl_graphics_system.h"
#include "kit/host/ui/sdl_window.h"
#include "kit/host/windowed_app_context.h"

namespace tol::ui::testing {

// An open SDL window (headless driver) with the "sdl" GPU system's presenter
// bound to it: what the overlays draw on.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cvar::ResetForTesting();
    ASSERT_TRUE(context_.Initialize());
    window_ = SDLWindow::Make(context_, "test");
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(graphics_.SetupPresentation(context_), 0u);
    window_->SetPresenter(graphics_.presenter());
    ASSERT_NE(graphics_.presenter()->renderer(), nullptr) << SDL_GetError();
    window_->Open();
  }
  void TearDown() override {
    window_.reset();
    cvar::ResetForTesting();
  }

  SDLWindowedAppContext context_;
  SDLGraphicsSystem graphics_;
  std::unique_ptr<SDLWindow> window_;
};

// The same with an ImGui drawer over the presenter.
class DrawerTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    drawer_ = std::make_unique<ImGuiDrawer>(window_.get(), 64);
    drawer_->SetPresenter(graphics_.presenter());
  }
  void TearDown() override {
    drawer_.reset();
    WindowTest::TearDown();
  }
  void Frame() { graphics_.presenter()->Paint(); }

  std::unique_ptr<ImGuiDrawer> drawer_;
};

}  // namespace tol::ui::testing
