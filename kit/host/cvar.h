#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"

// The kit's flag facility. Every flag has a text form; the command line, the
// environment, the configuration file and the settings overlay all set flags
// through it. Precedence: command line over environment over configuration
// file over default, whatever order they arrive in.
namespace tol::cvar {

// Value kinds of a flag.
enum FlagKind : u32 {
  kKindBool = 0,
  kKindInt32 = 1,
  kKindUInt32 = 2,
  kKindInt64 = 3,
  kKindUInt64 = 4,
  kKindDouble = 5,
  kKindString = 6,
};

// Where a flag's current value came from, lowest precedence first.
enum class Source : u8 { kDefault = 0, kConfigFile = 1, kEnvironment = 2, kCommandLine = 3, kRuntime = 4 };

struct FlagEntry {
  std::string name;
  u32 kind = kKindString;
  std::string category;
  std::string description;
  std::function<bool(const std::string&)> setter;  // false: text rejected
  std::function<std::string()> getter;
  std::function<void()> notifier;  // after each change
  std::string default_text;
  u8 lifecycle = 0;
};

struct FlagHandle {
  std::string name;
};

struct FlagInfo {
  std::string name;
  u32 kind;
  std::string category;
  std::string description;
  std::string value;
  std::string default_text;
  Source source;
};

// Parses the flags of the command line and answers the other arguments in
// order (argument 0 excluded): positional ones, and any that begins with a
// single "-"; whether the program takes them is the caller's to say.
// "--help" or "-h" prints the usage line (with `positional_usage` after the
// flags, when the program takes any) and the flags, and ends the process.
// A flag that needs a value takes the next argument ("--name value") unless
// that begins with "--": it is then reported and read as what it is.
std::vector<std::string> Init(int argc, const char* const* argv, std::string_view positional_usage = {});
// Environment variables TOL_<NAME> (the flag name in upper case).
void ApplyEnvironment();
// Applies the TOML file: top-level keys and keys of category tables name
// flags. A value whose type is not the flag's (a string for a switch, a
// number for text) is refused with one message that names the setting,
// what it takes and what it got. A malformed file changes nothing and
// answers false after saying what is wrong and where.
bool LoadConfig(const std::filesystem::path& path);
// Writes the flag's current value into the TOML file, where the file sets it
// (every place that does) or else as a new key: in the table named after the
// flag's category when the file has one, otherwise at the top. Comments and
// everything else stay as they are. The file is replaced whole through a
// temporary file, so a crash never leaves half of it. A file that cannot be
// read as TOML is not touched. False, with the reason in `error`, when
// nothing was written.
bool SaveToConfig(const std::filesystem::path& path, std::string_view name, std::string& error);

std::optional<FlagHandle> RegisterFlag(FlagEntry entry);
void UnregisterFlag(std::string_view name);

using ChangeCallback = std::function<void(const std::string& name, const std::string& value)>;
// Callable from any thread; callbacks run on the thread that changes the flag.
u64 RegisterChangeCallback(std::string name, ChangeCallback callback);
void UnregisterChangeCallback(u64 id);

// Sets a flag from the given source; false when the flag is unknown, its
// text is rejected, or a source of higher precedence already set it.
bool SetFlag(std::string_view name, std::string_view value, Source source = Source::kRuntime);
std::optional<std::string> GetFlag(std::string_view name);
std::vector<FlagInfo> ListFlags();

// Every flag back to its default, every change callback dropped (tests only).
void ResetForTesting();

// A typed flag defined in C++ and registered at static initialisation.
template <typename T>
class Flag {
 public:
  Flag(const char* name, T default_value, const char* description, const char* category);
  ~Flag();

  T value() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  const char* name() const { return name_; }

 private:
  bool Parse(const std::string& text);
  std::string Text() const;

  const char* name_;
  T default_;
  mutable std::mutex lock_;
  T value_;
  bool registered_ = false;
};

extern template class Flag<bool>;
extern template class Flag<s32>;
extern template class Flag<u32>;
extern template class Flag<s64>;
extern template class Flag<u64>;
extern template class Flag<double>;
extern template class Flag<std::string>;

// Text forms used by the typed flags.
std::optional<bool> ParseBool(std::string_view text);

}  // namespace tol::cvar
