#include "kit/host/cvar.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "kit/host/kit_flags.h"
#include "kit/host/logging.h"

namespace tol::cvar {

namespace {

struct Registered {
  FlagEntry entry;
  Source source = Source::kDefault;
};

struct Registry {
  std::recursive_mutex lock;
  std::map<std::string, Registered, std::less<>> flags;
  std::map<u64, std::pair<std::string, ChangeCallback>> callbacks;
  u64 next_callback = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // flags unregister during static destruction
  flags::RegisterKitFlags();
  return *registry;
}

void Report(const std::string& text) {
  if (auto logger = GetLoggerRaw(GetKitLogCategory())) {
    logger->warn("{}", text);
  } else {
    fmt::print(stderr, "{}\n", text);
  }
}

void NotifyChange(const std::string& name, const std::string& value) {
  std::vector<ChangeCallback> to_call;
  {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    for (const auto& [id, cb] : r.callbacks) {
      if (cb.first == name) {
        to_call.push_back(cb.second);
      }
    }
  }
  for (const auto& cb : to_call) {
    cb(name, value);
  }
}

enum class SetResult { kApplied, kUnknown, kShadowed, kRejected };

SetResult TrySet(std::string_view name, std::string_view value, Source source) {
  std::string name_copy(name);
  std::string after;
  std::function<void()> notifier;
  bool changed = false;
  {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.flags.find(name);
    if (it == r.flags.end()) {
      return SetResult::kUnknown;
    }
    if (source < it->second.source) {
      return SetResult::kShadowed;
    }
    const FlagEntry& entry = it->second.entry;
    std::string before = entry.getter ? entry.getter() : std::string();
    if (!entry.setter || !entry.setter(std::string(value))) {
      return SetResult::kRejected;
    }
    it->second.source = source;
    after = entry.getter ? entry.getter() : std::string(value);
    changed = after != before;
    notifier = entry.notifier;
  }
  if (changed) {
    if (notifier) {
      notifier();
    }
    NotifyChange(name_copy, after);
  }
  return SetResult::kApplied;
}

std::string TomlValueText(const toml::node& node) {
  if (auto s = node.value_exact<std::string>()) {
    return *s;
  }
  if (auto b = node.value_exact<bool>()) {
    return *b ? "true" : "false";
  }
  if (auto i = node.value_exact<int64_t>()) {
    return std::to_string(*i);
  }
  if (auto d = node.value_exact<double>()) {
    return fmt::format("{}", *d);
  }
  return {};
}

void PrintHelp(const char* program) {
  auto flags = ListFlags();
  std::sort(flags.begin(), flags.end(), [](const FlagInfo& a, const FlagInfo& b) {
    return std::tie(a.category, a.name) < std::tie(b.category, b.name);
  });
  fmt::print("Usage: {} [--flag=value ...] [positional arguments]\n", program);
  std::string category;
  for (const auto& f : flags) {
    if (f.category != category || &f == &flags.front()) {
      category = f.category;
      fmt::print("\n{}:\n", category.empty() ? "General" : category);
    }
    fmt::print("  --{} (default: \"{}\")\n      {}\n", f.name, f.default_text, f.description);
  }
}

}  // namespace

std::optional<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "true" || text == "yes" || text == "on") {
    return true;
  }
  if (text == "0" || text == "false" || text == "no" || text == "off" || text.empty()) {
    return false;
  }
  return std::nullopt;
}

std::vector<std::string> Init(int argc, const char* const* argv) {
  std::vector<std::string> positional;
  bool flags_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    if (flags_done || arg.size() < 3 || arg.substr(0, 2) != "--") {
      if (arg == "--") {
        flags_done = true;
        continue;
      }
      positional.emplace_back(arg);
      continue;
    }
    std::string_view body = arg.substr(2);
    if (body == "help") {
      PrintHelp(argc > 0 && argv[0] ? argv[0] : "orvendrake");
      std::exit(0);
    }
    std::string name;
    std::optional<std::string> value;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = std::string(body.substr(eq + 1));
    } else {
      name = body;
    }
    std::optional<u32> kind;
    {
      auto& r = TheRegistry();
      std::lock_guard guard(r.lock);
      if (auto it = r.flags.find(name); it != r.flags.end()) {
        kind = it->second.entry.kind;
      }
    }
    if (!kind) {
      Report(fmt::format("Unknown flag --{} (see --help)", name));
      continue;
    }
    if (!value) {
      std::string_view next = i + 1 < argc && argv[i + 1] ? std::string_view(argv[i + 1]) : std::string_view();
      if (*kind == kKindBool) {
        value = "true";
      } else if (i + 1 >= argc) {
        Report(fmt::format("Flag --{} needs a value", name));
        continue;
      } else if (next.substr(0, 2) == "--") {
        // "--game_data_root --fullscreen" forgot the path: taking the next
        // flag as the value would hide both mistakes.
        Report(fmt::format("Flag --{} needs a value, but the next argument '{}' is a flag; not set "
                           "(write --{}=VALUE to give a value that begins with --)",
                           name, next, name));
        continue;
      } else {
        value = std::string(next);
        ++i;
      }
    }
    if (TrySet(name, *value, Source::kCommandLine) == SetResult::kRejected) {
      Report(fmt::format("Invalid value '{}' for flag --{}", *value, name));
    }
  }
  return positional;
}

void ApplyEnvironment() {
  std::vector<std::string> names;
  {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    for (const auto& [name, f] : r.flags) {
      names.push_back(name);
    }
  }
  for (const auto& name : names) {
    std::string var = "TOL_" + name;
    std::transform(var.begin(), var.end(), var.begin(), [](unsigned char c) { return std::toupper(c); });
    if (const char* value = std::getenv(var.c_str())) {
      if (TrySet(name, value, Source::kEnvironment) == SetResult::kRejected) {
        Report(fmt::format("Environment variable {}: invalid value '{}'", var, value));
      }
    }
  }
}

bool LoadConfig(const std::filesystem::path& path) {
  toml::table parsed;
  try {
    parsed = toml::parse_file(path.string());
  } catch (const toml::parse_error& error) {
    Report(fmt::format("Cannot read configuration file {}: line {}: {}", path.string(), error.source().begin.line,
                       error.description()));
    return false;
  }
  std::vector<std::pair<std::string, std::string>> settings;
  auto take = [&](const std::string& key, const toml::node& node, const std::string& where) {
    std::string text = TomlValueText(node);
    if (text.empty() && !node.is_string()) {
      Report(fmt::format("{}: {} is not a single value; ignored", path.string(), where));
      return;
    }
    settings.emplace_back(key, std::move(text));
  };
  for (const auto& [key, node] : parsed) {
    std::string k(key.str());
    if (const toml::table* table = node.as_table()) {
      if (k == "log_categories") {
        continue;  // per-category log levels, read by the logging set-up
      }
      for (const auto& [inner, value] : *table) {
        take(std::string(inner.str()), value, k + "." + std::string(inner.str()));
      }
    } else {
      take(k, node, k);
    }
  }
  for (const auto& [name, text] : settings) {
    bool known;
    {
      auto& r = TheRegistry();
      std::lock_guard guard(r.lock);
      known = r.flags.count(name) != 0;
    }
    if (!known) {
      Report(fmt::format("{}: unknown setting '{}'", path.string(), name));
      continue;
    }
    // A flag the command line or the environment set keeps that value.
    if (TrySet(name, text, Source::kConfigFile) == SetResult::kRejected) {
      Report(fmt::format("{}: invalid value '{}' for {}", path.string(), text, name));
    }
  }
  return true;
}

std::optional<FlagHandle> RegisterFlag(FlagEntry entry) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  if (entry.name.empty() || r.flags.count(entry.name) != 0) {
    return std::nullopt;
  }
  FlagHandle handle{entry.name};
  std::string name = entry.name;
  r.flags.emplace(std::move(name), Registered{std::move(entry), Source::kDefault});
  return handle;
}

void UnregisterFlag(std::string_view name) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  if (auto it = r.flags.find(name); it != r.flags.end()) {
    r.flags.erase(it);
  }
}

u64 RegisterChangeCallback(std::string name, ChangeCallback callback) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  u64 id = r.next_callback++;
  r.callbacks.emplace(id, std::pair{std::move(name), std::move(callback)});
  return id;
}

void UnregisterChangeCallback(u64 id) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.callbacks.erase(id);
}

bool SetFlag(std::string_view name, std::string_view value, Source source) {
  return TrySet(name, value, source) == SetResult::kApplied;
}

std::optional<std::string> GetFlag(std::string_view name) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  auto it = r.flags.find(name);
  if (it == r.flags.end() || !it->second.entry.getter) {
    return std::nullopt;
  }
  return it->second.entry.getter();
}

std::vector<FlagInfo> ListFlags() {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  std::vector<FlagInfo> result;
  for (const auto& [name, f] : r.flags) {
    result.push_back({name, f.entry.kind, f.entry.category, f.entry.description,
                      f.entry.getter ? f.entry.getter() : std::string(), f.entry.default_text, f.source});
  }
  return result;
}

void ResetForTesting() {
  std::vector<std::pair<std::function<bool(const std::string&)>, std::string>> resets;
  {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    r.callbacks.clear();
    for (auto& [name, f] : r.flags) {
      f.source = Source::kDefault;
      if (f.entry.setter) {
        resets.emplace_back(f.entry.setter, f.entry.default_text);
      }
    }
  }
  for (auto& [setter, text] : resets) {
    setter(text);
  }
}

// Typed flags.

namespace {

template <typename T>
constexpr u32 KindOf() {
  if constexpr (std::is_same_v<T, bool>) return kKindBool;
  else if constexpr (std::is_same_v<T, s32>) return kKindInt32;
  else if constexpr (std::is_same_v<T, u32>) return kKindUInt32;
  else if constexpr (std::is_same_v<T, s64>) return kKindInt64;
  else if constexpr (std::is_same_v<T, u64>) return kKindUInt64;
  else if constexpr (std::is_same_v<T, double>) return kKindDouble;
  else return kKindString;
}

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T v{};
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  int base = 10;
  if constexpr (std::is_integral_v<T>) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      begin += 2;
      base = 16;
    }
    auto [p, ec] = std::from_chars(begin, end, v, base);
    if (ec != std::errc() || p != end || begin == end) return std::nullopt;
  } else {
    auto [p, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || p != end || begin == end) return std::nullopt;
  }
  return v;
}

template <typename T>
std::string ToText(const T& v) {
  if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
  else if constexpr (std::is_same_v<T, std::string>) return v;
  else return fmt::format("{}", v);
}

}  // namespace

template <typename T>
Flag<T>::Flag(const char* name, T default_value, const char* description, const char* category)
    : name_(name), default_(default_value), value_(default_value) {
  FlagEntry entry;
  entry.name = name;
  entry.kind = KindOf<T>();
  entry.category = category;
  entry.description = description;
  entry.setter = [this](const std::string& text) { return Parse(text); };
  entry.getter = [this]() { return Text(); };
  entry.default_text = ToText(default_value);
  registered_ = RegisterFlag(std::move(entry)).has_value();
}

template <typename T>
Flag<T>::~Flag() {
  if (registered_) {
    UnregisterFlag(name_);
  }
}

template <typename T>
bool Flag<T>::Parse(const std::string& text) {
  T parsed{};
  if constexpr (std::is_same_v<T, bool>) {
    auto b = ParseBool(text);
    if (!b) return false;
    parsed = *b;
  } else if constexpr (std::is_same_v<T, std::string>) {
    parsed = text;
  } else {
    auto n = ParseNumber<T>(text);
    if (!n) return false;
    parsed = *n;
  }
  std::lock_guard guard(lock_);
  value_ = parsed;
  return true;
}

template <typename T>
std::string Flag<T>::Text() const {
  std::lock_guard guard(lock_);
  return ToText(value_);
}

template class Flag<bool>;
template class Flag<s32>;
template class Flag<u32>;
template class Flag<s64>;
template class Flag<u64>;
template class Flag<double>;
template class Flag<std::string>;

}  // namespace tol::cvar
