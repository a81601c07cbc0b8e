/*
 * Drives the drawer through real window paints and checks when dialogs draw, when they are freed,
 * and what is left once the drawer or its presenter is gone. Most tests use a fixture that already
 * has a drawer and a presenter; the callback test makes its own drawer on a bare window. A probe
 * dialog counts its draws, runs a hook inside them and reports its destruction, which makes the
 * order of events visible.
 */
#include "kit/host/ui/imgui_drawer.h"

#include <functional>

#include <gtest/gtest.h>

#include "kit/host/ui/imgui_dialog.h"
#include "kit/host/ui/ui_test_support.h"

namespace tol::ui {
namespace {

using testing::DrawerTest;
using testing::WindowTest;

// The hook runs after the probe's own window has ended, so it may open another window or close the
// dialog. `destroyed` must outlive the dialog, whose destructor writes to it.
class ProbeDialog : public ImGuiDialog {
 public:
  ProbeDialog(ImGuiDrawer* drawer, std::function<void(ProbeDialog&, ImGuiIO&)> on_draw = {}, bool* destroyed = nullptr)
      : ImGuiDialog(drawer), on_draw_(std::move(on_draw)), destroyed_(destroyed) {}
  ~ProbeDialog() override {
    if (destroyed_) {
      *destroyed_ = true;
    }
  }
  void Draw(ImGuiIO& io) override {
    ++draws;
    ImGui::Begin("probe");
    ImGui::TextUnformatted("probe");
    ImGui::End();
    if (on_draw_) {
      on_draw_(*this, io);
    }
  }
  int draws = 0;

 private:
  std::function<void(ProbeDialog&, ImGuiIO&)> on_draw_;
  bool* destroyed_;
};

TEST_F(DrawerTest, RegisteredDialogsDrawOncePerPaint) {
  ProbeDialog a(drawer_.get());
  ProbeDialog b(drawer_.get());
  Frame();
  Frame();
  EXPECT_EQ(a.draws, 2);
  EXPECT_EQ(b.draws, 2);
  // Closing one dialog must not disturb the other: `a` stays at 2 draws while `b` goes on to 3.
  a.Close();
  EXPECT_FALSE(a.is_registered());
  Frame();
  EXPECT_EQ(a.draws, 2);
  EXPECT_EQ(b.draws, 3);
}

TEST_F(DrawerTest, DisplaySizeIsTheWindowsSize) {
  ImVec2 size;
  ProbeDialog a(drawer_.get(), [&](ProbeDialog&, ImGuiIO& io) { size = io.DisplaySize; });
  Frame();
  EXPECT_EQ(size.x, 1280.0f);
  EXPECT_EQ(size.y, 720.0f);
}

TEST_F(DrawerTest, AnAdoptedDialogClosingInItsDrawIsFreedAfterTheFrame) {
  bool destroyed = false;
  // Starts true so that the check below also fails if the hook never runs.
  bool destroyed_during_draw = true;
  auto dialog = std::make_unique<ProbeDialog>(
      drawer_.get(),
      [&](ProbeDialog& self, ImGuiIO&) {
        self.Close();
        // Reads the flag right after Close, while this dialog's Draw is still running; a dialog
        // freed at once would have set it.
        destroyed_during_draw = destroyed;
      },
      &destroyed);
  drawer_->AdoptDialog(std::move(dialog));
  ProbeDialog other(drawer_.get());
  Frame();
  EXPECT_FALSE(destroyed_during_draw);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(other.draws, 1) << "the frame went on with the other dialogs";
  // Only `other` is still listed.
  EXPECT_EQ(drawer_->dialogs().size(), 1u);
}

TEST_F(DrawerTest, DialogsOutlivingTheDrawerAreLeftUnregistered) {
  bool adopted_destroyed = false;
  // Lives on the stack past the drawer's end, so its destructor must find no drawer to call.
  ProbeDialog owned(drawer_.get());
  drawer_->AdoptDialog(std::make_unique<ProbeDialog>(drawer_.get(), nullptr, &adopted_destroyed));
  drawer_.reset();
  EXPECT_TRUE(adopted_destroyed);
  EXPECT_FALSE(owned.is_registered());
}

TEST_F(DrawerTest, KeysOfTheWindowReachDearImGui) {
  bool pressed = false;
  // The key is asked for by its SDL scancode, the same one the event below carries.
  ProbeDialog a(drawer_.get(), [&](ProbeDialog&, ImGuiIO&) { pressed = ImGui::IsKeyPressed(SDL_SCANCODE_F3, false); });
  Frame();
  EXPECT_FALSE(pressed);
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  // Names the fixture's window as the one that has the key press.
  event.key.windowID = SDL_GetWindowID(window_->sdl_window());
  event.key.keysym.scancode = SDL_SCANCODE_F3;
  event.key.keysym.sym = SDLK_F3;
  SDL_PushEvent(&event);
  context_.PumpOnce();  // events, then the window's paint
  EXPECT_TRUE(pressed);
}

TEST_F(WindowTest, FontAndStyleCallbacksRunOnceAtConstruction) {
  int fonts = 0;
  int styles = 0;
  ImGuiDrawer drawer(
      window_.get(), 64, [&](ImFontAtlas* atlas) { fonts += atlas != nullptr; },
      [&](ImGuiStyle& style, Style& kit) {
        ++styles;
        style.Alpha = 0.5f;
        kit.rounding = 9.0f;
      });
  EXPECT_EQ(fonts, 1);
  EXPECT_EQ(styles, 1);
  EXPECT_EQ(drawer.style().rounding, 9.0f);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  // This fixture has made no other context, so anything but null here would be the drawer's, left
  // behind by its constructor.
  EXPECT_EQ(previous, nullptr) << "the drawer does not leave its context current";
  // GetStyle answers for the current context, so the drawer's has to be current while its alpha is
  // read.
  ImGui::SetCurrentContext(drawer.context());
  EXPECT_EQ(ImGui::GetStyle().Alpha, 0.5f);
  ImGui::SetCurrentContext(previous);
}

TEST_F(DrawerTest, KeyboardCaptureIsPublishedAfterEachFrame) {
  // Held on its own so that it can still be read after the drawer is reset.
  auto capture = drawer_->keyboard_capture();
  bool focus = false;
  ProbeDialog a(drawer_.get(), [&](ProbeDialog&, ImGuiIO&) {
    ImGui::Begin("field");
    // Focus is asked for in one frame only, just before the input field, since the request goes to
    // the next widget.
    if (focus) {
      ImGui::SetKeyboardFocusHere();
      focus = false;
    }
    char buffer[16] = {};
    ImGui::InputText("##text", buffer, sizeof(buffer));
    ImGui::End();
  });
  Frame();
  EXPECT_FALSE(capture->load());
  focus = true;
  for (int i = 0; i < 3; ++i) {
    Frame();  // focus, then activation, then the capture flag
  }
  EXPECT_TRUE(capture->load()) << "a text field being typed in takes the keyboard";
  a.Close();
  Frame();
  EXPECT_FALSE(capture->load()) << "no dialog, no capture";
  drawer_.reset();
  EXPECT_FALSE(capture->load());
}

TEST_F(DrawerTest, APresenterGoneFirstIsForgotten) {
  ProbeDialog a(drawer_.get());
  // A graphics system of the test's own, so that it can be destroyed before the window and the
  // drawer that use its presenter.
  auto system = std::make_unique<SDLGraphicsSystem>();
  system->SetupPresentation(context_);
  window_->SetPresenter(system->presenter());
  drawer_->SetPresenter(system->presenter());
  Frame();
  system.reset();
  EXPECT_EQ(drawer_->presenter(), nullptr);
  EXPECT_EQ(window_->presenter(), nullptr);
  drawer_->Draw();  // nothing to draw with, and nothing dangling
}

TEST_F(DrawerTest, RendererLossAndReturnAreSurvived) {
  ProbeDialog a(drawer_.get());
  Frame();
  // Takes the presenter from the window only; the drawer keeps its pointer, and drawing has to
  // resume once the window has the presenter back.
  window_->SetPresenter(nullptr);
  Frame();
  EXPECT_EQ(a.draws, 1) << "no renderer, no frame";
  window_->SetPresenter(graphics_.presenter());
  Frame();
  EXPECT_EQ(a.draws, 2);
}

}  // namespace
}  // namespace tol::ui
