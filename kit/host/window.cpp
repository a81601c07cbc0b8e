#include "kit/host/window.h"

#include <algorithm>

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

}  // namespace tol::ui
