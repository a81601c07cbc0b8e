/*
 * Runs a private Dear ImGui context that turns the registered dialogs into one overlay frame per
 * presenter paint. SDL events feed the context between frames; Draw sets up the presenter's
 * renderer when needed, calls the dialogs and hands the draw data back to the presenter. Dialogs
 * are listed by plain pointer, and the adopted ones are owned as well. Closing an adopted dialog
 * only queues it, and the queue is emptied when no dialog is being drawn.
 */
#include "kit/host/ui/imgui_drawer.h"

#include <algorithm>

#include <SDL.h>
#include <imgui_impl_sdl.h>

#include "kit/host/ui/imgui_dialog.h"
#include "kit/host/ui/presenter.h"
#include "kit/host/ui/sdl_window.h"

namespace tol::ui {

namespace {

// Dear ImGui has one current context per thread; the drawer makes its own
// current only while it works and puts the previous one back.
class ScopedContext {
 public:
  explicit ScopedContext(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~ScopedContext() { ImGui::SetCurrentContext(previous_); }
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;

 private:
  ImGuiContext* previous_;
};

void ApplyKitStyle(ImGuiStyle& style, const Style& kit) {
  ImGui::StyleColorsDark(&style);
  style.WindowRounding = kit.rounding;
  style.FrameRounding = kit.rounding;
  style.Colors[ImGuiCol_WindowBg].w = kit.window_alpha;
  // The accent's colour at 60 percent with its alpha kept: the default red of 0.93 becomes 0.558.
  ImVec4 dim{kit.accent.x * 0.6f, kit.accent.y * 0.6f, kit.accent.z * 0.6f, kit.accent.w};
  style.Colors[ImGuiCol_TitleBgActive] = dim;
  style.Colors[ImGuiCol_CheckMark] = kit.accent;
  style.Colors[ImGuiCol_HeaderHovered] = dim;
  style.Colors[ImGuiCol_ButtonHovered] = dim;
  style.Colors[ImGuiCol_ButtonActive] = kit.accent;
}

}  // namespace

ImGuiDrawer::ImGuiDrawer(Window* window, u32 z_order, FontCallback fonts, StyleCallback style)
    : window_(window), sdl_window_(dynamic_cast<SDLWindow*>(window)), z_order_(z_order) {
  // Read before CreateContext, which may make the new context current itself when there is none.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // Nothing of the overlays is written to the working directory.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  if (fonts) {
    fonts(io.Fonts);
  }
  // The default font is added only when the callback added none.
  if (io.Fonts->Fonts.empty()) {
    io.Fonts->AddFontDefault();
  }
  ApplyKitStyle(ImGui::GetStyle(), style_);
  // Runs after the kit's look is applied, so its changes to the ImGuiStyle win. What it changes in
  // style_ is kept for style() but is not applied again.
  if (style) {
    style(ImGui::GetStyle(), style_);
  }
  // With any other kind of window, or none, there is no platform back end and no event handler;
  // Draw then fills in the display size and time step itself.
  if (sdl_window_) {
    platform_ready_ = ImGui_ImplSDL2_InitForSDLRenderer(sdl_window_->sdl_window());
    sdl_context_ = &sdl_window_->context();
    event_handler_ = sdl_context_->AddEventHandler([this](const SDL_Event& event) { ProcessEvent(&event); });
  }
  ImGui::SetCurrentContext(previous);
}

ImGuiDrawer::~ImGuiDrawer() {
  // Dialogs that outlive the drawer draw nothing; adopted ones go with it.
  for (ImGuiDialog* dialog : dialogs_) {
    // Cleared before adopted_ is emptied, so that the destructors of adopted dialogs do not call
    // back into RemoveDialog.
    dialog->drawer_ = nullptr;
  }
  dialogs_.clear();
  closed_adopted_.clear();
  adopted_.clear();
  // Readers may hold the shared flag longer than the drawer lives, so it is left at false.
  keyboard_capture_->store(false, std::memory_order_release);
  // Must come before the context is destroyed, since shutting the renderer down works inside that
  // context.
  SetPresenter(nullptr);
  if (sdl_context_) {
    // The handler captures `this`, so it must not outlive the drawer.
    sdl_context_->RemoveEventHandler(event_handler_);
  }
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context_);
  if (platform_ready_) {
    ImGui_ImplSDL2_Shutdown();
  }
  ImGui::DestroyContext(context_);
  // The context just destroyed must not be made current again, even if it was current on entry.
  ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
}

void ImGuiDrawer::SetPresenter(Presenter* presenter) {
  if (presenter_ == presenter) {
    return;
  }
  if (presenter_) {
    // The renderer is shut down while the presenter that set it up is still at hand.
    ShutdownRenderer();
    presenter_->RemoveUIDrawers(this);
  }
  presenter_ = presenter;
  if (presenter_) {
    // Frames are drawn only while a dialog is registered.
    presenter_->AddUIDrawer(
        z_order_, [this] { Draw(); }, this, [this] { return !dialogs_.empty(); });
    // Losing the renderer only drops the set-up, which the next Draw makes again. When the
    // presenter itself goes, the pointer is dropped too, so that SetPresenter and the destructor
    // do not call into it later.
    presenter_->AddRendererLostHandler(
        [this](bool presenter_gone) {
          ShutdownRenderer();
          if (presenter_gone) {
            presenter_ = nullptr;
          }
        },
        this);
  }
}

bool ImGuiDrawer::CanDraw() const { return presenter_ && presenter_->overlay_target(); }

ImGuiIO& ImGuiDrawer::GetIO() {
  ScopedContext scope(context_);
  // The reference stays good after the scope ends, as it belongs to the context, which lives as
  // long as the drawer.
  return ImGui::GetIO();
}

void ImGuiDrawer::AddDialog(ImGuiDialog* dialog) {
  // Adding a dialog twice keeps one entry, so it is drawn once a frame.
  if (std::find(dialogs_.begin(), dialogs_.end(), dialog) == dialogs_.end()) {
    dialogs_.push_back(dialog);
  }
  dialog->drawer_ = this;
}

void ImGuiDrawer::RemoveDialog(ImGuiDialog* dialog) {
  dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
  dialog->drawer_ = nullptr;
  bool adopted = std::any_of(adopted_.begin(), adopted_.end(), [&](const auto& d) { return d.get() == dialog; });
  if (adopted && std::find(closed_adopted_.begin(), closed_adopted_.end(), dialog) == closed_adopted_.end()) {
    closed_adopted_.push_back(dialog);
  }
  // During a frame the dialog being closed may be the one whose Draw is running, so freeing it
  // waits for the end of Draw.
  if (!drawing_) {
    FreeClosedAdopted();
  }
}

ImGuiDialog* ImGuiDrawer::AdoptDialog(std::unique_ptr<ImGuiDialog> dialog) {
  if (!dialog || dialog->drawer_ != this) {
    return nullptr;  // closed already (or another drawer's): nothing to keep
  }
  adopted_.push_back(std::move(dialog));
  return adopted_.back().get();
}

void ImGuiDrawer::FreeClosedAdopted() {
  // A dialog's destructor may close other dialogs and so change both lists. The queue is therefore
  // swapped out first, and each dialog leaves adopted_ before `doomed` destroys it.
  std::vector<ImGuiDialog*> closed;
  closed.swap(closed_adopted_);
  for (ImGuiDialog* dialog : closed) {
    auto it = std::find_if(adopted_.begin(), adopted_.end(), [&](const auto& d) { return d.get() == dialog; });
    if (it != adopted_.end()) {
      std::unique_ptr<ImGuiDialog> doomed = std::move(*it);
      adopted_.erase(it);
    }
  }
}

void ImGuiDrawer::ProcessEvent(const void* sdl_event) {
  ScopedContext scope(context_);
  ImGui_ImplSDL2_ProcessEvent(static_cast<const SDL_Event*>(sdl_event));
}

void ImGuiDrawer::ShutdownRenderer() {
  // Nothing is set up, so repeated calls do no harm.
  if (!renderer_presenter_) {
    return;
  }
  ScopedContext scope(context_);
  renderer_presenter_->ShutdownOverlayRenderer();
  renderer_presenter_ = nullptr;
  renderer_ = nullptr;
}

void ImGuiDrawer::Draw() {
  FreeClosedAdopted();
  if (dialogs_.empty()) {
    keyboard_capture_->store(false, std::memory_order_release);
    return;
  }
  void* target = presenter_ ? presenter_->overlay_target() : nullptr;
  if (!target) {
    return;
  }
  ScopedContext scope(context_);
  // A new target or a new presenter makes the old set-up useless. If the new one fails,
  // renderer_presenter_ stays null and the next frame tries again.
  if (renderer_ != target || renderer_presenter_ != presenter_) {
    ShutdownRenderer();
    if (!presenter_->InitOverlayRenderer()) {
      return;
    }
    renderer_presenter_ = presenter_;
    renderer_ = target;
  }
  ImGuiIO& io = ImGui::GetIO();
  presenter_->NewOverlayFrame();
  if (platform_ready_) {
    ImGui_ImplSDL2_NewFrame();
  } else {
    io.DisplaySize = ImVec2(static_cast<float>(window_ ? window_->GetActualPhysicalWidth() : 0),
                            static_cast<float>(window_ ? window_->GetActualPhysicalHeight() : 0));
    // Without a platform back end, time moves by a fixed sixtieth of a second a frame.
    io.DeltaTime = 1.0f / 60.0f;
  }
  ImGui::NewFrame();
  drawing_ = true;
  // A copy, because a dialog's Draw may add or close dialogs. One added now is first drawn in the
  // next frame.
  std::vector<ImGuiDialog*> dialogs = dialogs_;
  for (ImGuiDialog* dialog : dialogs) {
    // A dialog drawn earlier in this frame may have closed this one.
    if (std::find(dialogs_.begin(), dialogs_.end(), dialog) != dialogs_.end()) {
      dialog->Draw(io);
    }
  }
  drawing_ = false;
  ImGui::Render();
  presenter_->RenderOverlay(ImGui::GetDrawData());
  // When the last dialog closed during this frame, the keyboard is given back at once, whatever
  // Dear ImGui still reports.
  keyboard_capture_->store(io.WantCaptureKeyboard && !dialogs_.empty(), std::memory_order_release);
  FreeClosedAdopted();
}

}  // namespace tol::ui
