/*
 * Holds what windows share whatever their backend: the two listener lists, the link to a presenter
 * and the size taken from the flags. Input listeners are kept sorted as they are added, so
 * delivery can simply walk the list. A size is worked out from the resolution flag first and then
 * overridden by the separate width and height flags; text that is refused is logged and leaves the
 * size as it was.
 */
#include "kit/host/window.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "kit/host/kit_flags.h"
#include "kit/host/logging.h"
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

// Adding a listener again moves it instead of doubling it. upper_bound places it after those of
// equal order: with orders 0 and 5 present, a new 0 goes between them.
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
  // Cleared before the old presenter is told, so a SetPresenter(nullptr) made from inside
  // AttachWindow finds nothing to do and returns.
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

// Takes whole decimal numbers from 0 to kMaxLogicalSize. Signs, spaces and trailing characters are
// refused, as is a number too large for 32 bits.
std::optional<u32> ParseSize(std::string_view text) {
  u32 value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > kMaxLogicalSize) {
    return std::nullopt;
  }
  return value;
}

// The size is resolved again on every change of any of the three flags:
// a refused text is reported once, not on each of those.
void ReportRefusedSize(const char* flag, const std::string& text, const std::string& why) {
  static std::mutex lock;
  static std::map<std::string, std::string, std::less<>> reported;  // flag -> text last reported
  {
    // The lock covers just the map and is released before logging.
    std::lock_guard guard(lock);
    auto [it, inserted] = reported.try_emplace(flag, text);
    // Only the last text per flag is kept, so going from one bad text to another and back reports
    // all three times.
    if (!inserted && it->second == text) {
      return;
    }
    it->second = text;
  }
  TOL_LOG_WARN(GetKitLogCategory(), "{} '{}' {}; ignored", flag, text, why);
}

}  // namespace

// Writes an output only when a flag supplies it, so callers set both to 0 beforehand.
void Window::ResolveConfiguredLogicalSize(u32& width, u32& height) {
  std::string resolution = flags::resolution.value();
  if (!resolution.empty()) {
    // Splits at the first x: "1920x1080" gives 1920 and 1080, while "1920x1080x2" fails because
    // "1080x2" is not a number.
    auto x = resolution.find_first_of("xX");
    std::optional<u32> w;
    std::optional<u32> h;
    if (x != std::string::npos) {
      w = ParseSize(std::string_view(resolution).substr(0, x));
      h = ParseSize(std::string_view(resolution).substr(x + 1));
    }
    if (w && h) {
      width = *w;
      height = *h;
    } else {
      ReportRefusedSize("resolution", resolution,
                        fmt::format("is not WIDTHxHEIGHT with both sizes from 0 to {}", kMaxLogicalSize));
    }
  }
  s32 flag_width = flags::window_width.value();
  s32 flag_height = flags::window_height.value();
  // Zero means not set and passes silently; -5 is reported and the size from the resolution stays.
  auto take = [](const char* flag, s32 value, u32& size) {
    if (value > 0 && static_cast<u32>(value) <= kMaxLogicalSize) {
      size = static_cast<u32>(value);
    } else if (value != 0) {
      ReportRefusedSize(flag, std::to_string(value), fmt::format("is not a size from 1 to {}", kMaxLogicalSize));
    }
  };
  take("window_width", flag_width, width);
  take("window_height", flag_height, height);
}

}  // namespace tol::ui
