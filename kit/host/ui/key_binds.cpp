/*
 * Maps keys to named actions, kept in one process-wide registry. Registering a bind takes its key
 * from the flag of the same name, if there is one, and follows that flag's later changes. Key
 * events are matched by key code: press binds run once per key-down, while hold binds are told of
 * both down and up. A key may not be shared between the two kinds, and both registration and flag
 * changes check this. Actions are collected under the registry's lock but run after it is
 * released, so they may call back in here.
 */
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

// `action` is set for press binds and `hold` for hold binds. A key_code of 0 means the bind has no
// key, and a flag_callback of 0 that it follows no flag.
struct Bind {
  BindKind kind = BindKind::kPress;
  std::string key;
  std::string default_key;
  std::string description;
  int key_code = 0;
  BindAction action;
  HoldAction hold;
  bool held = false;  // a hold bind's key is down
  u64 flag_callback = 0;
};

struct BindRegistry {
  // Guards the map and every Bind in it. Functions ending in Locked expect the caller to hold it.
  std::mutex lock;
  // Ordered by name, which settles the order of ListBinds and which of several press binds on one
  // key runs.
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

// Searched before SDL's own key names, without regard to case.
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
    {"LeftShift", SDLK_LSHIFT},
    {"RightShift", SDLK_RSHIFT},
    {"LeftCtrl", SDLK_LCTRL},
    {"RightCtrl", SDLK_RCTRL},
    {"LeftAlt", SDLK_LALT},
    {"RightAlt", SDLK_RALT},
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
           // tolower is undefined for negative values, which a plain char may hold, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The key a text gives a bind: the key it names, none for the empty text,
// and the default's for a text that names no key.
struct KeyChoice {
  std::string key;
  int code = 0;
  bool named = true;  // false: the text named no key
};

// With the default "F3", the text "F5" gives F5, the empty text gives no key with `named` still
// true, and a text that names no key gives F3 with `named` false.
KeyChoice ChooseKey(std::string_view text, std::string_view default_key) {
  if (text.empty()) {
    return {};
  }
  if (std::optional<int> code = KeyCodeFromName(text)) {
    return {std::string(text), *code, true};
  }
  return {std::string(default_key), KeyCodeFromName(default_key).value_or(0), false};
}

// The bind of the other kind that has the key, other than `name`.
const std::string* ClashLocked(const BindRegistry& r, std::string_view name, BindKind kind, int code) {
  // Binds without a key all have code 0, which is no clash.
  if (code == 0) {
    return nullptr;
  }
  for (const auto& [other, bind] : r.binds) {
    // Binds of the same kind may share a key; only a press bind and a hold bind exclude each
    // other.
    if (bind.kind != kind && bind.key_code == code && other != name) {
      // Points at the map's own key, so it is good only while the lock is held and the entry
      // stays.
      return &other;
    }
  }
  return nullptr;
}

// Gives a registered bind the key of a text; a key the other kind holds is
// refused and the bind keeps its key. A hold bind whose key changes while
// it is down is let go of: the action to tell comes back.
HoldAction ApplyKeyLocked(BindRegistry& r, const std::string& name, Bind& bind, const std::string& text) {
  KeyChoice choice = ChooseKey(text, bind.default_key);
  if (!choice.named) {
    TOL_LOG_WARN(GetKitLogCategory(), "Unknown key '{}' for {}; using {}", text, name, bind.default_key);
  }
  if (const std::string* other = ClashLocked(r, name, bind.kind, choice.code)) {
    TOL_LOG_WARN(GetKitLogCategory(), "{}: {} is the key of {}; {} keeps {}", name, choice.key, *other, name,
                 bind.key.empty() ? std::string("no key") : bind.key);
    return {};
  }
  HoldAction release;
  if (bind.held && choice.code != bind.key_code) {
    bind.held = false;
    // Handed back instead of called, because the lock is held here.
    release = bind.hold;
  }
  bind.key = choice.key;
  bind.key_code = choice.code;
  return release;
}

void Tell(const HoldAction& action, bool down) {
  // Calling an empty std::function would throw.
  if (action) {
    action(down);
  }
}

Bind NewBind(BindKind kind, const std::string& default_key, const std::string& description) {
  Bind bind;
  bind.kind = kind;
  bind.default_key = default_key;
  bind.description = description;
  return bind;
}

bool Register(const std::string& name, Bind bind, std::string* clash) {
  // Drops any earlier bind of this name first, telling a held one that it is up. If the new bind
  // is then refused, the name is left without a bind.
  UnregisterBind(name);
  std::optional<std::string> configured = cvar::GetFlag(name);
  {
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    KeyChoice choice = ChooseKey(configured.value_or(bind.default_key), bind.default_key);
    // A clash refuses the registration outright, before any callback is made, and tells the caller
    // which bind has the key.
    if (const std::string* other = ClashLocked(r, name, bind.kind, choice.code)) {
      if (clash != nullptr) {
        *clash = *other;
      }
      return false;
    }
  }
  u64 callback = 0;
  if (configured) {
    // Registered with the lock free, since the callback takes that lock itself. It captures
    // nothing and looks the bind up by name, so a change that finds no bind does nothing.
    callback = cvar::RegisterChangeCallback(name, [](const std::string& flag, const std::string& value) {
      HoldAction release;
      {
        auto& r = Registry();
        std::lock_guard guard(r.lock);
        if (auto it = r.binds.find(flag); it != r.binds.end()) {
          release = ApplyKeyLocked(r, flag, it->second, value);
        }
      }
      Tell(release, false);
    });
  }
  auto& r = Registry();
  std::lock_guard guard(r.lock);
  bind.flag_callback = callback;
  ApplyKeyLocked(r, name, bind, configured.value_or(bind.default_key));
  r.binds[name] = std::move(bind);
  return true;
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
  // SDL wants a null-terminated string, which a string_view need not be.
  std::string text(name);
  SDL_Keycode code = SDL_GetKeyFromName(text.c_str());
  if (code == SDLK_UNKNOWN) {
    return std::nullopt;
  }
  return static_cast<int>(code);
}

bool RegisterBind(const std::string& name, const std::string& default_key, const std::string& description,
                  BindAction action, std::string* clash) {
  Bind bind = NewBind(BindKind::kPress, default_key, description);
  bind.action = std::move(action);
  return Register(name, std::move(bind), clash);
}

bool RegisterHoldBind(const std::string& name, const std::string& default_key, const std::string& description,
                      HoldAction action, std::string* clash) {
  Bind bind = NewBind(BindKind::kHold, default_key, description);
  bind.hold = std::move(action);
  return Register(name, std::move(bind), clash);
}

// An unknown name is ignored. A hold bind dropped while its key is down is told that it is up, so
// its action is not left on.
void UnregisterBind(const std::string& name) {
  u64 callback = 0;
  HoldAction release;
  {
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    auto it = r.binds.find(name);
    if (it == r.binds.end()) {
      return;
    }
    callback = it->second.flag_callback;
    if (it->second.held) {
      // Moved out because the entry is erased next.
      release = std::move(it->second.hold);
    }
    r.binds.erase(it);
  }
  if (callback != 0) {
    cvar::UnregisterChangeCallback(callback);
  }
  Tell(release, false);
}

// True means that the key was used: a hold bind has it, or a press action ran. For a press bind on
// F3 the first key-down gives true, while its repeats and its key-up give false.
bool ProcessKeyEvent(KeyEvent& event) {
  if (event.key_code == 0) {
    return false;
  }
  // Copies, so that they can still be called if an action drops its own bind.
  BindAction action;
  std::vector<HoldAction> holds;
  bool taken = false;
  {
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    for (auto& [name, bind] : r.binds) {
      if (bind.key_code != event.key_code) {
        continue;
      }
      if (bind.kind == BindKind::kHold) {
        // A hold bind claims every event of its key, even one that changes nothing.
        taken = true;
        // A repeat, or the key-up of a key that went down before the bind
        // had it, changes nothing.
        if (!event.repeat && bind.held != event.down) {
          bind.held = event.down;
          holds.push_back(bind.hold);
        }
      } else if (event.down && !event.repeat && !action) {
        // Only the first press bind by name that has an action runs; others on the same key are
        // passed over.
        action = bind.action;
      }
    }
  }
  // Outside the lock: an action may register or drop binds.
  for (const HoldAction& hold : holds) {
    Tell(hold, event.down);
  }
  if (action) {
    action();
    return true;
  }
  return taken;
}

void ReleaseHeldBinds() {
  std::vector<HoldAction> released;
  {
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    for (auto& [name, bind] : r.binds) {
      if (bind.held) {
        // With this cleared, the real key-up that may follow matches the state and is not told a
        // second time.
        bind.held = false;
        released.push_back(bind.hold);
      }
    }
  }
  for (const HoldAction& hold : released) {
    Tell(hold, false);
  }
}

std::optional<std::string> FindKeyClash(std::string_view name, BindKind kind, std::string_view key_text,
                                        std::string_view default_key) {
  KeyChoice choice = ChooseKey(key_text, default_key);
  auto& r = Registry();
  std::lock_guard guard(r.lock);
  if (const std::string* other = ClashLocked(r, name, kind, choice.code)) {
    // Copied while the lock is held, as the pointer leads into the map.
    return *other;
  }
  return std::nullopt;
}

KeyFlag::KeyFlag(std::string name, std::string default_key, std::string description, std::string category,
                 BindKind kind)
    : name_(std::move(name)), default_key_(std::move(default_key)), kind_(kind), value_(default_key_) {
  cvar::FlagEntry entry;
  entry.name = name_;
  entry.kind = cvar::kKindString;
  entry.category = std::move(category);
  entry.description = std::move(description);
  entry.setter = [this](const std::string& text) {
    // Checked before lock_ is taken, because the warning calls value(), which takes it too. A text
    // that names no key is checked as the default key but stored as written.
    if (std::optional<std::string> other = FindKeyClash(name_, kind_, text, default_key_)) {
      TOL_LOG_WARN(GetKitLogCategory(), "{}: '{}' is the key of {}; {} keeps '{}'", name_, text, *other, name_,
                   value());
      return false;
    }
    std::lock_guard guard(lock_);
    value_ = text;
    return true;
  };
  // Setter and getter capture `this`, so the destructor has to take the flag out of the registry.
  entry.getter = [this] { return value(); };
  entry.default_text = default_key_;
  registered_ = cvar::RegisterFlag(std::move(entry)).has_value();
}

KeyFlag::~KeyFlag() {
  // If the registration failed, the name is not this object's to remove.
  if (registered_) {
    cvar::UnregisterFlag(name_);
  }
}

std::string KeyFlag::value() const {
  std::lock_guard guard(lock_);
  return value_;
}

// Returns copies in order of name, so the list stays usable while binds change.
std::vector<BindInfo> ListBinds() {
  auto& r = Registry();
  std::lock_guard guard(r.lock);
  std::vector<BindInfo> out;
  for (const auto& [name, bind] : r.binds) {
    out.push_back({name, bind.key, bind.description, bind.key_code, bind.kind});
  }
  return out;
}

}  // namespace tol::ui
