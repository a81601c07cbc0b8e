#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/host/window.h"

// Key binds: the keys that open the overlays (binds that act when their key
// goes down) and the keys that play the pad (binds that hold while their key
// is down). A bind's key can be set through the flag of the bind's own name
// ("bind_console" = "F2") where the application defines one; the bind
// follows later changes of that flag. A key belongs to binds of one kind
// only: a key that acts and holds at once would open an overlay in the
// middle of play.
namespace tol::ui {

using BindAction = std::function<void()>;
// Told true when the key goes down and false when it comes up (or the
// bind lets go of it: its key changes, it is dropped, or every held key is
// released).
using HoldAction = std::function<void(bool down)>;

enum class BindKind { kPress, kHold };

// Register a bind, replacing one of the same name. A bind whose key (the
// flag's, else the default) is held by a bind of the other kind is refused:
// nothing is registered, the answer is false and `clash` names that bind.
bool RegisterBind(const std::string& name, const std::string& default_key, const std::string& description,
                  BindAction action, std::string* clash = nullptr);
bool RegisterHoldBind(const std::string& name, const std::string& default_key, const std::string& description,
                      HoldAction action, std::string* clash = nullptr);
// A hold bind whose key is down is let go of first.
void UnregisterBind(const std::string& name);

// Runs the action of the press bind whose key went down (repeats excluded)
// and tells the hold binds of the key that it went down or came up; answers
// whether a bind took the key.
bool ProcessKeyEvent(KeyEvent& event);
// Lets go of every key the hold binds hold (the window lost the keyboard,
// so no key-up will come for them).
void ReleaseHeldBinds();

// The registered bind of the other kind than `kind` whose key is the one
// `key_text` names (for a text that names no key, `default_key`), other than
// `name` itself; none when the key is free.
std::optional<std::string> FindKeyClash(std::string_view name, BindKind kind, std::string_view key_text,
                                        std::string_view default_key);

// The flag of a bind's key, as the application defines it. A key that a
// registered bind of the other kind holds is refused (the flag keeps its
// text, with a warning naming both), so a change in the settings overlay
// can never give one key to both kinds.
class KeyFlag {
 public:
  KeyFlag(std::string name, std::string default_key, std::string description, std::string category, BindKind kind);
  ~KeyFlag();
  KeyFlag(const KeyFlag&) = delete;
  KeyFlag& operator=(const KeyFlag&) = delete;

  std::string value() const;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string default_key_;
  BindKind kind_;
  mutable std::mutex lock_;
  std::string value_;
  bool registered_ = false;
};

// SDL key code of a key name: the kit's names ("Backtick", "F3", "Escape",
// "PageUp", "LeftShift", ...) in any case, then SDL's own names. None when
// unknown.
std::optional<int> KeyCodeFromName(std::string_view name);

struct BindInfo {
  std::string name;
  std::string key;  // empty: no key
  std::string description;
  int key_code = 0;
  BindKind kind = BindKind::kPress;
};
std::vector<BindInfo> ListBinds();

}  // namespace tol::ui
