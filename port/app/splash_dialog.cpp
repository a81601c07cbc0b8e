/*
 * Draws a full-window splash with an optional logo and reports once when it is over. The
 * constructor loads the image into a texture and then starts the clock; each Draw turns the
 * elapsed time into an opacity through Alpha and into positions and colours through ComputeLayout.
 * Input after the grace time, or reaching the full duration, leads to Finish, which runs the
 * callback and closes the dialog. An image that cannot be read or decoded leaves the text alone on
 * black.
 */
#include "port/app/splash_dialog.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <fstream>
#include <vector>

#include "kit/host/ui/image_decode.h"
#include "port/generated/default/orvendrake_pch.h"

namespace {

// Larger branding files are taken as damaged rather than read whole.
constexpr std::streamoff kMaxImageFileBytes = 64ll << 20;

// An empty result stands for each way of failing: not opened, empty, too large or read short. The
// constructor then goes on without a logo.
std::vector<tol::u8> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    return {};
  }
  // The file was opened at its end, so the position is its size; a failed tellg gives -1, which
  // the next test catches.
  std::streamoff size = file.tellg();
  if (size <= 0 || size > kMaxImageFileBytes) {
    if (size > kMaxImageFileBytes) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Branding image {} is too large; shown without it", path.string());
    }
    return {};
  }
  std::vector<tol::u8> bytes(static_cast<size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    return {};
  }
  return bytes;
}

tol::s64 SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SplashDialog::SplashDialog(tol::ui::ImGuiDrawer* drawer, tol::ui::ImmediateDrawer* immediate_drawer,
                           const std::filesystem::path& image_path, std::function<void()> on_done, Clock clock)
    : ImGuiDialog(drawer), on_done_(std::move(on_done)), clock_(clock ? std::move(clock) : Clock(SteadyNow)) {
  std::vector<tol::u8> bytes = ReadFileBytes(image_path);
  if (immediate_drawer && !bytes.empty()) {
    tol::u32 width = 0;
    tol::u32 height = 0;
    std::vector<tol::u8> pixels = tol::ui::DecodeImageRGBA(bytes.data(), bytes.size(), width, height);
    // The sizes are taken only together with decoded pixels; otherwise they keep their default of
    // 1.
    if (!pixels.empty()) {
      texture_ = immediate_drawer->CreateTexture(width, height, 1, false, pixels.data());
      image_width_ = static_cast<float>(width);
      image_height_ = static_cast<float>(height);
    }
  }
  // Read last, so that a slow load does not use up any of the splash's time.
  start_time_ = clock_();
}

SplashDialog::~SplashDialog() = default;

// At 0.225 s this gives 0.225 / 0.45 = 0.5. Past the full duration the result goes below zero;
// ComputeLayout clamps it.
float SplashDialog::Alpha(float t) {
  if (t < kFadeInSeconds) {
    return t / kFadeInSeconds;
  }
  if (t > kFadeOutStartSeconds) {
    // The factor 2 is 1 / (3.0 - 2.5): it must change along with the two fade-out constants, or
    // the opacity jumps where the fade starts.
    return (kDurationSeconds - t) * 2.0f;
  }
  return 1.0f;
}

SplashDialog::Layout SplashDialog::ComputeLayout(float alpha, ImVec2 display, float font_size, bool has_logo,
                                                 float image_width, float image_height) {
  Layout l{};
  const float w = display.x;
  const float h = display.y;
  // The cast truncates: an opacity of 0.5 gives 127.5 and so 127, or 0x7F.
  l.alpha_byte = static_cast<tol::u32>(std::min(std::max(alpha, 0.0f), 1.0f) * 255.0f);
  const ImU32 a = static_cast<ImU32>(l.alpha_byte) << IM_COL32_A_SHIFT;
  // The colours fill only the low 24 bits and the alpha byte lies above them, so the sum never
  // carries: 0x7F000000 + 0xC8BEB4 is 0x7FC8BEB4.
  l.logo_colour = a + 0xFFFFFF;
  l.title_colour = a + 0xC8BEB4;
  l.small_colour = a + 0x8A8078;
  float y = 0.46f * h;
  l.has_logo = has_logo;
  if (has_logo) {
    float lw = 0.46f * w;
    // Height follows the image's proportions: on a 1280 wide display a 200 by 100 image is 588.8
    // wide and 294.4 high.
    float lh = image_height * lw / image_width;
    l.logo_min = ImVec2((w - lw) * 0.5f, y - lh * 0.5f);
    l.logo_max = ImVec2(l.logo_min.x + lw, l.logo_min.y + lh);
    y = y + lh * 0.5f;
  }
  l.text_top = y;
  // Measured against 720 lines and never below 1: 1440 lines give 2, while 360 lines still give 1.
  l.scale = std::max(h / 720.0f, 1.0f);
  l.title_font_size = 2.0f * l.scale * font_size;
  l.title_top = y + 30.0f * l.scale;
  l.small_font_size = 1.4f * l.scale * font_size;
  l.notice_top = h - 64.0f * l.scale;
  l.disclaimer_top = h - 40.0f * l.scale;
  return l;
}

void SplashDialog::Draw(ImGuiIO& io) {
  if (dismissed_) {
    return;
  }
  // Subtracted as integers first: a float has 24 bits of precision, too few for a steady clock's
  // nanoseconds.
  const float t = static_cast<float>(static_cast<double>(clock_() - start_time_) / 1e9);
  if (t > kInputGraceSeconds) {
    bool input = ImGui::IsAnyItemActive() || ImGui::IsMouseClicked(0, false) || ImGui::IsMouseClicked(1, false);
    // Any key the back end reports (Dear ImGui 1.86 keeps key state by the
    // back end's key index).
    for (int key = 0; !input && key < IM_ARRAYSIZE(io.KeysDown); ++key) {
      // With repeat off only a fresh press counts, so a key held down since before the grace time
      // ended does not dismiss the splash.
      input = ImGui::IsKeyPressed(key, false);
    }
    if (input) {
      Finish();
      // Finish may have freed this object, so nothing here may touch a member after it.
      return;
    }
  }
  if (t >= kDurationSeconds) {
    Finish();
    return;
  }

  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
      ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  if (ImGui::Begin("##aw_splash", nullptr, kFlags)) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    void* texture_id = texture_ ? texture_->imgui_id() : nullptr;
    Layout l =
        ComputeLayout(Alpha(t), io.DisplaySize, ImGui::GetFontSize(), texture_ != nullptr, image_width_, image_height_);
    if (texture_id) {
      draw->AddImage(texture_id, l.logo_min, l.logo_max, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), l.logo_colour);
    }
    auto centred = [&](const char* text, float size, float top, ImU32 colour) {
      // Measured at the size it is drawn at, not the font's own size, or the text would sit off
      // centre.
      float width = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
      draw->AddText(font, size, ImVec2((io.DisplaySize.x - width) * 0.5f, top), colour, text);
    };
    centred(kTitleText, l.title_font_size, l.title_top, l.title_colour);
    centred(kNoticeText, l.small_font_size, l.notice_top, l.small_colour);
    centred(kDisclaimerText, l.small_font_size, l.disclaimer_top, l.small_colour);
  }
  // Dear ImGui needs End even when Begin returned false, and the pops must match the one colour
  // and two style variables pushed above.
  ImGui::End();
  ImGui::PopStyleColor(1);
  ImGui::PopStyleVar(2);
}

void SplashDialog::Finish() {
  dismissed_ = true;
  // At most once, however often the splash is finished.
  std::function<void()> done = std::move(on_done_);
  // A moved-from std::function is left in an unspecified state; clearing it makes sure a second
  // Finish finds nothing to run.
  on_done_ = nullptr;
  if (done) {
    done();
  }
  // Stays last, after the callback, because the dialog may not outlive it.
  Close();
}
