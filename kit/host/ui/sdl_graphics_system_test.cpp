/*
 * Checks that GPU plugins load by exact name and that a presenter paints into the SDL window it is
 * bound to. The WindowTest cases start with an open window whose presenter comes from graphics_,
 * hang lambdas on that presenter as UI drawers, and then either call Paint directly or let the
 * context's loop do it. Drawers are registered under an owner pointer and removed with the same
 * pointer before the locals they capture go away. The later cases unbind and rebind presenters to
 * show what happens to renderers and textures.
 */
#include "kit/host/ui/sdl_graphics_system.h"

#include <gtest/gtest.h>

#include "kit/host/ui/ui_test_support.h"

namespace tol::ui {
namespace {

using testing::WindowTest;

// The match is exact: other case, a trailing space or newline, a path and the empty name all give
// null instead of a near match.
TEST(GpuPluginTest, OnlyTheKitsOwnNamesLoad) {
  for (const char* name : {"gl", "sdl"}) {
    auto loaded = system::LoadGpuPlugin(name, "any");
    ASSERT_NE(loaded, nullptr) << name;
    EXPECT_EQ(loaded->name(), name);
  }
  for (const char* name : {"xenos", "SDL", "GL", "", "./sdl", "/tmp/libplugin.so", "sdl\n", "gl "}) {
    EXPECT_EQ(system::LoadGpuPlugin(name, "any"), nullptr) << "'" << name << "'";
  }
}

// The presenter is null until SetupPresentation has run. Unlike in WindowTest::SetUp, no
// Initialize call on the context comes first.
TEST(GpuPluginTest, PresentationSetUpGivesPresenterAndDrawers) {
  SDLGraphicsSystem system;
  EXPECT_EQ(system.presenter(), nullptr);
  SDLWindowedAppContext context;
  EXPECT_LT(system.SetupPresentation(context), 0x40000000u);
  ASSERT_NE(system.presenter(), nullptr);
  ASSERT_NE(system.immediate_drawer_provider(), nullptr);
  EXPECT_NE(system.immediate_drawer_provider()->CreateImmediateDrawer(), nullptr);
}

TEST_F(WindowTest, PaintDrawsUIDrawersByZOrderThenArrival) {
  Presenter* presenter = graphics_.presenter();
  std::vector<int> order;
  // The owners' values are never read; their addresses serve as the keys for RemoveUIDrawers.
  int owner_a = 0;
  int owner_b = 0;
  presenter->AddUIDrawer(
      64, [&] { order.push_back(64); }, &owner_a);
  presenter->AddUIDrawer(
      10, [&] { order.push_back(10); }, &owner_b);
  // Pushes 65 although its order is 64, so the result tells the two drawers of equal order apart.
  presenter->AddUIDrawer(
      64, [&] { order.push_back(65); }, &owner_b);
  presenter->Paint();
  EXPECT_EQ(order, (std::vector<int>{10, 64, 65}));
  order.clear();
  // Takes away both drawers of owner_b, 10 and 65, in one call.
  presenter->RemoveUIDrawers(&owner_b);
  presenter->Paint();
  EXPECT_EQ(order, (std::vector<int>{64}));
  presenter->RemoveUIDrawers(&owner_a);
}

TEST_F(WindowTest, TheGuestsPresentedColourIsPaintedUnderTheDrawers) {
  Presenter* presenter = graphics_.presenter();
  presenter->SetGuestOutputColor(0x00204060);  // alpha is not shown
  u32 seen = 0;
  presenter->AddUIDrawer(
      0,
      [&] {
        // The pixel is read inside a drawer, while the frame is still being built; after SDL
        // presents, the back buffer's content is not defined.
        u8 rgba[4] = {};
        SDL_Rect one{0, 0, 1, 1};
        if (SDL_RenderReadPixels(presenter->renderer(), &one, SDL_PIXELFORMAT_RGBA32, rgba, 4) == 0) {
          // RGBA32 names the byte order in memory, so the bytes 20, 40, 60 pack to 0x204060 on
          // either endianness. If the read fails, seen stays 0 and the check fails.
          seen = (u32{rgba[0]} << 16) | (u32{rgba[1]} << 8) | rgba[2];
        }
      },
      this);
  presenter->Paint();
  EXPECT_EQ(seen, 0x204060u);
  presenter->RemoveUIDrawers(this);
}

TEST_F(WindowTest, WindowPaintsThroughItsPresenterEachLoopIteration) {
  int paints = 0;
  graphics_.presenter()->AddUIDrawer(
      0, [&] { ++paints; }, this);
  // Paint is not called here: the frame handler the window registered with the context does it,
  // once for each PumpOnce.
  context_.PumpOnce();
  context_.PumpOnce();
  EXPECT_EQ(paints, 2);
  graphics_.presenter()->RemoveUIDrawers(this);
}

TEST_F(WindowTest, TexturesLiveOnTheCurrentRendererOnly) {
  auto drawer = graphics_.immediate_drawer_provider()->CreateImmediateDrawer();
  drawer->SetPresenter(graphics_.presenter());
  const u8 pixels[2 * 2 * 4] = {255, 0, 0, 255};
  auto texture = drawer->CreateTexture(2, 2, 1, false, pixels);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width(), 2u);
  EXPECT_NE(texture->imgui_id(), nullptr);

  // Unbinding destroys the renderer; the texture must not keep a handle to it.
  window_->SetPresenter(nullptr);
  EXPECT_EQ(graphics_.presenter()->renderer(), nullptr);
  EXPECT_EQ(texture->imgui_id(), nullptr);
  // Binding again gives the presenter a new renderer, and the same texture object gets a handle
  // there without another CreateTexture.
  window_->SetPresenter(graphics_.presenter());
  EXPECT_NE(texture->imgui_id(), nullptr) << "made again on the new renderer";

  // A texture may outlive its drawer; it then has nothing to draw with.
  drawer.reset();
  EXPECT_EQ(texture->imgui_id(), nullptr);
}

TEST_F(WindowTest, ImpossibleTexturesAreRefused) {
  auto drawer = graphics_.immediate_drawer_provider()->CreateImmediateDrawer();
  const u8 pixel[4] = {};
  EXPECT_EQ(drawer->CreateTexture(0, 1, 1, false, pixel), nullptr);
  EXPECT_EQ(drawer->CreateTexture(1, 0, 1, false, pixel), nullptr);
  EXPECT_EQ(drawer->CreateTexture(1, 1, 1, false, nullptr), nullptr);
  // Four bytes per pixel make this 2^42 bytes, which wraps to 0 in 32 bits, while the array holds
  // 4 bytes. It has to be refused before any pixel is read.
  EXPECT_EQ(drawer->CreateTexture(1u << 20, 1u << 20, 1, false, pixel), nullptr);
}

TEST_F(WindowTest, PresenterAndWindowUnbindEachOtherWhicheverGoesFirst) {
  {
    SDLPresenter presenter;
    window_->SetPresenter(&presenter);
    EXPECT_EQ(presenter.window(), window_.get());
    EXPECT_EQ(graphics_.presenter()->renderer(), nullptr) << "the previous presenter was unbound";
  }
  EXPECT_EQ(window_->presenter(), nullptr) << "a destroyed presenter leaves the window";

  // The other order: the window goes first, and the presenter that outlives it must hold neither
  // window nor renderer.
  SDLPresenter presenter;
  window_->SetPresenter(&presenter);
  window_.reset();
  EXPECT_EQ(presenter.window(), nullptr);
  EXPECT_EQ(presenter.renderer(), nullptr);
}

}  // namespace
}  // namespace tol::ui
