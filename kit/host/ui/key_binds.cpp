#include "kit/host/ui/key_binds.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include <SDL.h>

#include "kit/host/cvar.h"
#include "kit/host/logging.h"

namespace tol::ui {

namespace {

struct Bind {
  std::string key;
  std::string default_key;
  std::string description;
  int key_code = 0;
  BindAction action;
  u64 flag_callback = 0;
};

struct BindRegistry {
  std::mutex lock;
  std::map<std::string, Bind, std::less<>> binds;
};

BindRegistry& Registry() {
  static BindRegistry* registry = new BindRegistry();  // binds may be dropped during static destruction
  return *registry;
}

struct NamedKey {
  const char* name;
  int code;
};

constexpr NamedKey kNamedKeys[] = {
    {"Backtick", SDLK_BACKQUOTE},
    {"Escape", SDLK_ESCAPE},
    {"Tab", SDLK_TAB},
    {"Space", SDLK_SPACE},
    {"Enter", SDLK_RETURN},
    {"Backspace", SDLK_BACKSPACE},
    {"Insert", SDLK_INSERT},
    {"Delete", SDLK_DELETE},
    {"Home", SDLK_HOME},
    {"End", SDLK_END},
    {"PageUp", SDLK_PAGEUP},
    {"PageDown", SDLK_PAGEDOWN},
    {"Up", SDLK_UP},
    {"Down", SDLK_DOWN},
    {"Left", SDLK_LEFT},
    {"Right", SDLK_RIGHT},
    {"Pause", SDLK_PAUSE},
    {"ScrollLock", SDLK_SCROLLLOCK},
    {"F1", SDLK_F1},
    {"F2", SDLK_F2},
    {"F3", SDLK_F3},
    {"F4", SDLK_F4},
    {"F5", SDLK_F5},
    {"F6", SDLK_F6},
    {"F7", SDLK_F7},
    {"F8", SDLK_F8},
    {"F9", SDLK_F9},
    {"F10", SDLK_F10},
    {"F11", SDLK_F11},
    {"F12", SDLK_F12},
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The key of a bind from a key text; a text naming no key keeps the default.
void ApplyKeyLocked(const std::string& name, Bind& bind, const std::string& text) {
  if (text.empty()) {
    bind.key.clear();
    bind.key_code = 0;
    return;
  }
  if (auto code = KeyCodeFromName(text)) {
    bind.key = text;
    bind.key_code = *code;
    return;
  }
  TOL_LOG_WARN(GetKitLogCategory(), "Unknown key '{}' for {}; using {}", text, name, bind.default_key);
  bind.key = bind.default_key;
  bind.key_code = KeyCodeFromName(bind.default_key).value_or(0);
}

}  // namespace

std::optional<int> KeyCodeFromName(std::string_view name) {
  for (const NamedKey& key : kNamedKeys) {
    if (EqualNoCase(name, key.name)) {
      return key.code;
    }
  }
  if (name.empty()) {
    return std::nullopt;
  }
  std::string text(name);
  SDL_Keycode code = SDL_GetKeyFromName(text.c_str());
  if (code == SDLK_UNKNOWN) {
    return std::nullopt;
  }
  return static_cast<int>(code);
}

void RegisterBind(const std::string& name, const std::string& default_key, const std::string& description,
                  BindAction action) {
  UnregisterBind(name);
  std::optional<std::string> configured = cvar::GetFlag(name);
  u64 callback = 0;
  if (configured) {
    callback = cvar::RegisterChangeCallback(name, [](const std::string& flag, const std::string& value) {
      auto& r = Registry();
      std::lock_guard guard(r.lock);
      if (auto it = r.binds.find(flag); it != r.binds.end()) {
        ApplyKeyLocked(flag, it->second, value);
      }
    });
  }
  auto& r = Registry();
  std::lock_guard guard(r.lock);
  Bind bind;
  bind.default_key = default_key;
  bind.description = description;
  bind.action = std::move(action);
  bind.flag_callback = callback;
  ApplyKeyLocked(name, bind, configured.value_or(default_key));
  r.binds[name] = std::move(bind);
}

void UnregisterBind(const std::string& name) {
  u64 callback = 0;
  {
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    auto it = r.binds.find(name);
    if (it == r.binds.end()) {
      return;
    }
    callback = it->second.flag_callback;
    r.binds.erase(it);
  }
  if (callback != 0) {
    cvar::UnregisterChangeCallback(callback);
  }
}

bool ProcessKeyEvent(KeyEvent& event) {
  if (!event.down || event.repeat || event.key_code == 0) {
    return false;
  }
  BindAction action;
  {
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    for (const auto& [name, bind] : r.binds) {
      if (bind.key_code == event.key_code) {
        action = bind.action;
        break;
      }
    }
  }
  if (!action) {
    return false;
  }
  // Outside the lock: an action may register or drop binds.
  action();
  return true;
}

std::vector<BindInfo> ListBinds() {
  auto& r = Registry();
  std::lock_guard guard(r.lock);
  std::vector<BindInfo> out;
  for (const auto& [name, bind] : r.binds) {
    out.push_back({name, bind.key, bind.description, bind.key_code});
  }
  return out;
}

}  // namespace tol::ui
