#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/host/window.h"

// Key binds of the overlays. A bind's key can be set through the flag of the
// bind's own name ("bind_console" = "F2") where the application defines one;
// the bind follows later changes of that flag.
namespace tol::ui {

using BindAction = std::function<void()>;

// Registers a bind, replacing one of the same name.
void RegisterBind(const std::string& name, const std::string& default_key, const std::string& description,
                  BindAction action);
void UnregisterBind(const std::string& name);

// Runs the action of the bind whose key went down (repeats excluded);
// answers whether one ran.
bool ProcessKeyEvent(KeyEvent& event);

// SDL key code of a key name: the kit's names ("Backtick", "F3", "Escape",
// "PageUp", ...) in any case, then SDL's own names. None when unknown.
std::optional<int> KeyCodeFromName(std::string_view name);

struct BindInfo {
  std::string name;
  std::string key;  // empty: no key
  std::string description;
  int key_code = 0;
};
std::vector<BindInfo> ListBinds();

}  // namespace tol::ui
