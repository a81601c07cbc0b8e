#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "kit/core/types.h"
#include "kit/host/ui/imgui_dialog.h"
#include "kit/host/ui/immediate_drawer.h"

// The title's splash: the branding image and three lines of text over black,
// faded in and out; input dismisses it after a short grace time, and it ends
// by itself after a few seconds. It launches nothing itself: `on_done` does.
class SplashDialog final : public tol::ui::ImGuiDialog {
 public:
  // Steady time in nanoseconds.
  using Clock = std::function<tol::s64()>;

  static constexpr float kInputGraceSeconds = 0.3f;
  static constexpr float kFadeInSeconds = 0.45f;
  static constexpr float kFadeOutStartSeconds = 2.5f;
  static constexpr float kDurationSeconds = 3.0f;

  static constexpr const char* kTitleText = "Orvendrake";
  static constexpr const char* kNoticeText = "\xC2\xA9 The Orvendrake authors. All rights reserved.";
  static constexpr const char* kDisclaimerText = "An independent native port, not endorsed by any platform holder.";

  SplashDialog(tol::ui::ImGuiDrawer* drawer, tol::ui::ImmediateDrawer* immediate_drawer,
               const std::filesystem::path& image_path, std::function<void()> on_done, Clock clock = {});
  ~SplashDialog() override;

  void Draw(ImGuiIO& io) override;
  // Dismisses the splash: runs on_done (once) and closes the dialog, which
  // may free it.
  void Finish();

  bool dismissed() const { return dismissed_; }
  bool has_texture() const { return texture_ != nullptr; }
  float image_width() const { return image_width_; }
  float image_height() const { return image_height_; }

  // Opacity t seconds after the start.
  static float Alpha(float t);

  // Where and how the splash draws on a display, for a given opacity.
  struct Layout {
    tol::u32 alpha_byte;
    float scale;
    bool has_logo;
    ImVec2 logo_min;
    ImVec2 logo_max;
    float text_top;  // below the logo, or at 0.46 of the height without one
    float title_font_size;
    float title_top;
    float small_font_size;
    float notice_top;
    float disclaimer_top;
    ImU32 logo_colour;
    ImU32 title_colour;
    ImU32 small_colour;
  };
  static Layout ComputeLayout(float alpha, ImVec2 display, float font_size, bool has_logo, float image_width,
                              float image_height);

 private:
  std::function<void()> on_done_;
  std::unique_ptr<tol::ui::ImmediateTexture> texture_;
  float image_width_ = 1.0f;
  float image_height_ = 1.0f;
  Clock clock_;
  tol::s64 start_time_ = 0;
  bool dismissed_ = false;
};
