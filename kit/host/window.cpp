#include "kit/host/window.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "kit/host/kit_flags.h"
#include "kit/host/ui/presenter.h"

namespace tol::ui {

void Window::AddListener(WindowListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void Window::RemoveListener(WindowListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Window::AddInputListener(WindowInputListener* listener, u32 order) {
  RemoveInputListener(listener);
  auto it = std::upper_bound(input_listeners_.begin(), input_listeners_.end(), order,
                             [](u32 o, const auto& entry) { return o < entry.first; });
  input_listeners_.insert(it, {order, listener});
}

void Window::RemoveInputListener(WindowInputListener* listener) {
  input_listeners_.erase(std::remove_if(input_listeners_.begin(), input_listeners_.end(),
                                        [&](const auto& entry) { return entry.second == listener; }),
                         input_listeners_.end());
}

void Window::SetPresenter(Presenter* presenter) {
  if (presenter_ == presenter) {
    return;
  }
  Presenter* old = presenter_;
  presenter_ = nullptr;
  if (old) {
    old->AttachWindow(nullptr);
  }
  presenter_ = presenter;
  if (presenter_) {
    presenter_->AttachWindow(this);
  }
}

namespace {

// Sizes beyond any display are taken as typing errors.
constexpr u32 kMaxLogicalSize = 16384;

std::optional<u32> ParseSize(std::string_view text) {
  u32 value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > kMaxLogicalSize) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

void Window::ResolveConfiguredLogicalSize(u32& width, u32& height) {
  std::string resolution = flags::resolution.value();
  if (auto x = resolution.find_first_of("xX"); x != std::string::npos) {
    auto w = ParseSize(std::string_view(resolution).substr(0, x));
    auto h = ParseSize(std::string_view(resolution).substr(x + 1));
    if (w && h) {
      width = *w;
      height = *h;
    }
  }
  s32 flag_width = flags::window_width.value();
  s32 flag_height = flags::window_height.value();
  if (flag_width > 0 && static_cast<u32>(flag_width) <= kMaxLogicalSize) {
    width = static_cast<u32>(flag_width);
  }
  if (flag_height > 0 && static_cast<u32>(flag_height) <= kMaxLogicalSize) {
    height = static_cast<u32>(flag_height);
  }
}

}  // namespace tol::ui
