/*
 * Holds the named settings in one registry and changes them by text from the command line, the
 * environment, a TOML file or code. Typed Flag objects own the values and register a setter and a
 * getter; the registry adds the source that last set each one. Changes from those sources go
 * through TrySet, which ranks the sources, runs the setter under the registry lock and the
 * notifications after it. SaveToConfig goes the other way, editing a file's text in place and
 * checking the result before it is written.
 */
#include "kit/host/cvar.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "kit/host/filesystem.h"
#include "kit/host/kit_flags.h"
#include "kit/host/logging.h"

namespace tol::cvar {

namespace {

struct Registered {
  FlagEntry entry;
  Source source = Source::kDefault;
};

struct Registry {
  // Recursive, so that setters and getters, which run under it, can use the registry again on the
  // same thread.
  std::recursive_mutex lock;
  // The transparent comparison lets a string_view be looked up without building a string.
  std::map<std::string, Registered, std::less<>> flags;
  std::map<u64, std::pair<std::string, ChangeCallback>> callbacks;
  // Starts at 1, so 0 is never the id of a callback.
  u64 next_callback = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // flags unregister during static destruction
  // Runs at each access to the registry, so it has to bear repeated calls.
  flags::RegisterKitFlags();
  return *registry;
}

void Report(const std::string& text) {
  // Without a logger the message goes to stderr, so it is not lost.
  if (auto logger = GetLoggerRaw(GetKitLogCategory())) {
    logger->warn("{}", text);
  } else {
    fmt::print(stderr, "{}\n", text);
  }
}

void NotifyChange(const std::string& name, const std::string& value) {
  // Matching callbacks are copied and called after the lock is released, so one may register or
  // remove callbacks without disturbing the loop. One removed by another thread in between can
  // still be called this once.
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

// The loaders report only kRejected as an invalid value; kShadowed is the ordinary outcome when a
// lower source meets a value set by a higher one.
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
    // An equal source passes, so of --x=1 --x=2 the second holds.
    if (source < it->second.source) {
      return SetResult::kShadowed;
    }
    const FlagEntry& entry = it->second.entry;
    std::string before = entry.getter ? entry.getter() : std::string();
    // A refusal leaves the recorded source as it was, so a bad value does not block lower sources.
    if (!entry.setter || !entry.setter(std::string(value))) {
      return SetResult::kRejected;
    }
    it->second.source = source;
    // Read back rather than taken from the input, so spelling does not count as a change: giving
    // 0x10 to an integer flag that holds 16 notifies no one.
    after = entry.getter ? entry.getter() : std::string(value);
    changed = after != before;
    // Copied, so that it can run after the lock is gone even if the flag has been unregistered by
    // then.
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

// Exact type matches keep an integer 1 as "1" instead of turning it into true. Lists, tables,
// dates and times have no text here and give an empty string.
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

// Whether a value of the configuration file has the setting's type: a
// switch a boolean, a whole number an integer, a number an integer or a
// float, text a string.
bool TakesTomlValue(u32 kind, const toml::node& node) {
  switch (kind) {
    case kKindBool:
      return node.is_boolean();
    case kKindInt32:
    case kKindUInt32:
    case kKindInt64:
    case kKindUInt64:
      return node.is_integer();
    case kKindDouble:
      // The text of an integer, such as 2, parses as a double as well.
      return node.is_integer() || node.is_floating_point();
    default:
      return node.is_string();
  }
}

// What a setting of the kind takes, as its message says it.
const char* KindText(u32 kind) {
  switch (kind) {
    case kKindBool:
      return "true or false";
    case kKindInt32:
    case kKindUInt32:
    case kKindInt64:
    case kKindUInt64:
      return "a whole number";
    case kKindDouble:
      return "a number";
    default:
      return "text in quotes";
  }
}

// A value of the file as a message names it.
std::string TomlValueDescription(const toml::node& node) {
  if (node.is_string()) {
    return fmt::format("the text \"{}\"", TomlValueText(node));
  }
  if (node.is_boolean()) {
    return TomlValueText(node);
  }
  if (node.is_integer() || node.is_floating_point()) {
    return fmt::format("the number {}", TomlValueText(node));
  }
  if (node.is_array()) {
    return "a list";
  }
  if (node.is_table()) {
    return "a table";
  }
  // Every other TOML type has been handled above.
  return "a date or time";
}

// The table of per-category log levels, read by the logging set-up.
constexpr std::string_view kLogCategoriesTable = "log_categories";

// The nodes of a configuration that name flags: top-level keys and the keys
// of top-level tables (named after flag categories, though any name is
// read), except the log levels' table. `where` is the key as the file
// spells it, for messages.
template <typename Visit>
void ForEachSettingNode(const toml::table& parsed, Visit&& visit) {
  // Goes one level deep: x = 1 at the top is visited as "x", and the same line under [video] as
  // key "x" with `where` "video.x". A table inside a table is passed to the visitor as a value and
  // not entered.
  for (const auto& [key, node] : parsed) {
    std::string k(key.str());
    if (const toml::table* table = node.as_table()) {
      if (k == kLogCategoriesTable) {
        continue;
      }
      for (const auto& [inner, value] : *table) {
        visit(std::string(inner.str()), value, k + "." + std::string(inner.str()));
      }
    } else {
      visit(k, node, k);
    }
  }
}

void PrintHelp(const char* program, std::string_view positional_usage) {
  auto flags = ListFlags();
  // Sorting by category first keeps each category's flags together, so its heading is printed
  // once.
  std::sort(flags.begin(), flags.end(), [](const FlagInfo& a, const FlagInfo& b) {
    return std::tie(a.category, a.name) < std::tie(b.category, b.name);
  });
  fmt::print("Usage: {} [--flag=value ...]{}{}\n", program, positional_usage.empty() ? "" : " ", positional_usage);
  std::string category;
  for (const auto& f : flags) {
    // The second test prints a heading for the first flag even when its category is empty and so
    // equals the initial `category`.
    if (f.category != category || &f == &flags.front()) {
      category = f.category;
      fmt::print("\n{}:\n", category.empty() ? "General" : category);
    }
    fmt::print("  --{} (default: \"{}\")\n      {}\n", f.name, f.default_text, f.description);
  }
}

}  // namespace

// Case matters, so "TRUE" is no boolean. Empty text is false, which makes --name= switch a flag
// off.
std::optional<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "true" || text == "yes" || text == "on") {
    return true;
  }
  if (text == "0" || text == "false" || text == "no" || text == "off" || text.empty()) {
    return false;
  }
  return std::nullopt;
}

// Applies the flags in order and answers the remaining arguments. A bad flag is reported and
// skipped, and the rest are still read.
std::vector<std::string> Init(int argc, const char* const* argv, std::string_view positional_usage) {
  std::vector<std::string> positional;
  bool flags_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    if (!flags_done && (arg == "--help" || arg == "-h")) {
      PrintHelp(argc > 0 && argv[0] ? argv[0] : "orvendrake", positional_usage);
      std::exit(0);
    }
    // Single-dash arguments such as -v are positional. The first bare -- is dropped and makes
    // everything after it positional, even text that looks like a flag.
    if (flags_done || arg.size() < 3 || arg.substr(0, 2) != "--") {
      if (arg == "--" && !flags_done) {
        flags_done = true;
        continue;
      }
      positional.emplace_back(arg);
      continue;
    }
    std::string_view body = arg.substr(2);
    std::string name;
    std::optional<std::string> value;
    // Split at the first equals sign: --a=b=c gives a the value "b=c".
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = std::string(body.substr(eq + 1));
    } else {
      name = body;
    }
    // The kind is needed before the value, as it decides whether the next argument is consumed. An
    // unknown flag consumes nothing, so the 5 in --nosuch 5 stays positional.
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
      // A boolean never takes the next argument: --fullscreen 0 switches it on and leaves "0"
      // positional.
      if (*kind == kKindBool) {
        value = "true";
      } else if (i + 1 >= argc) {
        Report(fmt::format("Flag --{} needs a value", name));
        continue;
      } else if (next.substr(0, 2) == "--") {
        // "--game_data_root --fullscreen" forgot the path: taking the next
        // flag as the value would hide both mistakes.
        Report(
            fmt::format("Flag --{} needs a value, but the next argument '{}' is a flag; not set "
                        "(write --{}=VALUE to give a value that begins with --)",
                        name, next, name));
        continue;
      } else {
        // A single dash is allowed here, so --offset -5 can pass a negative number.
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
  // The names are copied first, since TrySet runs setters and notifiers that may change the map
  // being walked.
  std::vector<std::string> names;
  {
    auto& r = TheRegistry();
    std::lock_guard guard(r.lock);
    for (const auto& [name, f] : r.flags) {
      names.push_back(name);
    }
  }
  for (const auto& name : names) {
    // A flag game_data_root is read from TOL_GAME_DATA_ROOT.
    std::string var = "TOL_" + name;
    std::transform(var.begin(), var.end(), var.begin(), [](unsigned char c) { return std::toupper(c); });
    // A variable that is set but empty still counts: it makes a boolean false, and a number flag
    // refuses it.
    if (const char* value = std::getenv(var.c_str())) {
      if (TrySet(name, value, Source::kEnvironment) == SetResult::kRejected) {
        Report(fmt::format("Environment variable {}: invalid value '{}'", var, value));
      }
    }
  }
}

// Answers false only when the file cannot be read or parsed. Unknown settings and unsuitable
// values are reported one by one, and the others still apply.
bool LoadConfig(const std::filesystem::path& path) {
  toml::table parsed;
  try {
    parsed = toml::parse_file(path.string());
  } catch (const toml::parse_error& error) {
    Report(fmt::format("Cannot read configuration file {}: line {}: {}", path.string(), error.source().begin.line,
                       error.description()));
    return false;
  }
  // Collected during the walk and applied after it. When a setting occurs both at the top and in a
  // table, both are applied and the one visited last holds.
  std::vector<std::pair<std::string, std::string>> settings;
  ForEachSettingNode(parsed, [&](const std::string& key, const toml::node& node, const std::string& where) {
    std::optional<u32> kind;
    {
      auto& r = TheRegistry();
      std::lock_guard guard(r.lock);
      if (auto it = r.flags.find(key); it != r.flags.end()) {
        kind = it->second.entry.kind;
      }
    }
    if (!kind) {
      Report(fmt::format("{}: unknown setting '{}'", path.string(), where));
      return;
    }
    // The file's values have types: one of another type than the setting's
    // is refused, whatever text it would make ("yes" is no switch here).
    if (!TakesTomlValue(*kind, node)) {
      Report(fmt::format("{}: {} takes {}, not {}; ignored", path.string(), where, KindText(*kind),
                         TomlValueDescription(node)));
      return;
    }
    settings.emplace_back(key, TomlValueText(node));
  });
  for (const auto& [name, text] : settings) {
    // A flag the command line or the environment set keeps that value.
    if (TrySet(name, text, Source::kConfigFile) == SetResult::kRejected) {
      Report(fmt::format("{}: invalid value '{}' for {}", path.string(), text, name));
    }
  }
  return true;
}

namespace {

// A configuration file larger than this is not a settings file someone
// wrote: it is left alone rather than read whole.
constexpr std::uintmax_t kMaxConfigFileBytes = 1 << 20;

// Reads the file whole for editing. A missing file counts as empty text, so a first save starts
// from nothing instead of failing.
bool ReadConfigText(const std::filesystem::path& path, std::string& text, std::string& error) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    error = fmt::format("cannot check {}: {}", path.string(), ec.message());
    return false;
  }
  if (!std::filesystem::exists(status)) {
    text.clear();
    return true;
  }
  // Tested before opening, so a directory or a device is never read.
  if (!std::filesystem::is_regular_file(status)) {
    error = fmt::format("{} is not a file", path.string());
    return false;
  }
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxConfigFileBytes) {
    error = ec ? fmt::format("cannot read {}: {}", path.string(), ec.message())
               : fmt::format("{} is larger than {} bytes; it is left as it is", path.string(), kMaxConfigFileBytes);
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad() || (!file.eof() && file.fail())) {
    error = fmt::format("cannot read {}", path.string());
    return false;
  }
  return true;
}

// A TOML basic string holding `text`.
std::string QuotedTomlString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += fmt::format("\\u{:04X}", u);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// The TOML form of a flag's text: a boolean or a number as itself where
// reading it back gives the same text, anything else as a string.
std::string TomlLiteral(u32 kind, const std::string& text) {
  // String flags are always quoted: a bare 5 would read back as an integer, which LoadConfig
  // refuses for a text setting.
  if (kind != kKindString) {
    try {
      toml::table probe = toml::parse("v = " + text);
      const toml::node* node = probe.get("v");
      // The bare form is kept only when it reads back to identical text, the same test
      // SaveToConfig applies to the finished file.
      if (node && node->is_value() && TomlValueText(*node) == text) {
        return text;
      }
    } catch (const toml::parse_error&) {
    }
  }
  return QuotedTomlString(text);
}

// The byte offset of a parser position (1-based line, 1-based column in
// characters); npos when the text has no such place.
size_t OffsetOf(std::string_view text, const toml::source_position& position) {
  size_t offset = 0;
  for (u32 line = 1; line < position.line; ++line) {
    offset = text.find('\n', offset);
    if (offset == std::string_view::npos) {
      return offset;
    }
    ++offset;
  }
  for (u32 column = 1; column < position.column; ++column) {
    // The end of a value may be one past the last byte, so reaching text.size() is allowed and
    // only stepping beyond it fails.
    if (offset >= text.size()) {
      return std::string_view::npos;
    }
    ++offset;
    // Columns count characters, so a two-byte letter moves the column by one and the offset by
    // two.
    while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
      ++offset;  // the rest of a UTF-8 character
    }
  }
  return offset;
}

// The byte offset of the start of a 1-based line; the end of the text for a
// line past its end.
size_t LineStart(std::string_view text, u32 line) {
  size_t offset = OffsetOf(text, {line, 1});
  return offset == std::string_view::npos ? text.size() : offset;
}

bool IsBareKey(std::string_view name) {
  // Anything else must be quoted; a bare a.b, for one, would mean key b in a table a.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// Where a setting not yet in the file goes: after the last value of the
// table named after its category when there is one, else among the
// top-level keys, above the first table.
size_t InsertionOffset(const toml::table& parsed, std::string_view text, const std::string& category) {
  if (const toml::table* table = parsed.get_as<toml::table>(category);
      table && !table->is_inline() && category != kLogCategoriesTable) {
    // Starting from the header's line puts a setting for an empty table directly below its header.
    u32 last = table->source().begin.line;
    for (const auto& [key, node] : *table) {
      if (!node.is_table()) {
        // The end line matters for values that span several lines, such as a long list.
        last = std::max(last, node.source().end.line);
      }
    }
    return LineStart(text, last + 1);
  }
  std::optional<u32> first_table;
  for (const auto& [key, node] : parsed) {
    const toml::table* table = node.as_table();
    // An inline table is an ordinary value and opens no section. Below a real header, a new
    // top-level key would become part of that table.
    if ((table && !table->is_inline()) || node.is_array_of_tables()) {
      u32 line = node.source().begin.line;
      // The walk is not in file order, so the smallest line is sought.
      first_table = first_table ? std::min(*first_table, line) : line;
    }
  }
  return first_table ? LineStart(text, *first_table) : text.size();
}

// The parsed file without the setting `name`, for comparing everything else.
toml::table WithoutSetting(toml::table parsed, std::string_view name) {
  // Works on its own copy and erases the name from the places ForEachSettingNode visits. The two
  // must agree, or SaveToConfig would take its own edit for a change to another setting.
  parsed.erase(name);
  for (auto& [key, node] : parsed) {
    if (toml::table* table = node.as_table(); table && key.str() != kLogCategoriesTable) {
      table->erase(name);
    }
  }
  return parsed;
}

}  // namespace

// Saves the value the flag holds now. Only the setting's own text is replaced or one line added,
// so comments and layout elsewhere survive. On failure it answers false with the reason in
// `error`.
bool SaveToConfig(const std::filesystem::path& path, std::string_view name, std::string& error) {
  std::optional<FlagInfo> flag;
  for (FlagInfo& info : ListFlags()) {
    if (info.name == name) {
      flag = std::move(info);
    }
  }
  if (!flag) {
    error = fmt::format("no setting '{}'", name);
    return false;
  }
  std::string text;
  if (!ReadConfigText(path, text, error)) {
    return false;
  }
  toml::table before;
  try {
    before = toml::parse(text, path.string());
  } catch (const toml::parse_error& e) {
    // Writing over it would lose what the user meant; they fix it first.
    error = fmt::format("{} cannot be read (line {}: {}); it is left as it is", path.string(), e.source().begin.line,
                        e.description());
    return false;
  }

  std::string literal = TomlLiteral(flag->kind, flag->value);
  // A setting can stand at the top and in several tables; all are updated, so whichever LoadConfig
  // applies last gives the saved value.
  std::vector<toml::source_region> places;
  ForEachSettingNode(before, [&](const std::string& key, const toml::node& node, const std::string&) {
    if (key == name) {
      places.push_back(node.source());
    }
  });
  std::string after = text;
  if (!places.empty()) {
    // Every place that sets it, from the last one back, so that the offsets
    // of the earlier ones still hold.
    std::sort(places.begin(), places.end(), [](const toml::source_region& a, const toml::source_region& b) {
      return std::tie(a.begin.line, a.begin.column) > std::tie(b.begin.line, b.begin.column);
    });
    for (const toml::source_region& place : places) {
      // Measured in `text`, which is never edited, and not in `after`.
      size_t begin = OffsetOf(text, place.begin);
      size_t end = OffsetOf(text, place.end);
      if (begin == std::string::npos || end == std::string::npos || end < begin) {
        error = fmt::format("{}: cannot find where {} is set", path.string(), name);
        return false;
      }
      after.replace(begin, end - begin, literal);
    }
  } else {
    std::string key = IsBareKey(name) ? std::string(name) : QuotedTomlString(name);
    size_t at = InsertionOffset(before, text, flag->category);
    std::string line = fmt::format("{} = {}\n", key, literal);
    // When the last line has no line break, one is put first; otherwise "a = 1" and the new
    // setting would share a line.
    if (at > 0 && after[at - 1] != '\n') {
      line.insert(line.begin(), '\n');
    }
    after.insert(at, line);
  }

  // The edited text must read back as the old file with only this setting
  // changed; anything else is not written.
  bool checked = false;
  try {
    toml::table parsed = toml::parse(after, path.string());
    bool all_read_back = true;
    size_t count = 0;
    ForEachSettingNode(parsed, [&](const std::string& key, const toml::node& node, const std::string&) {
      if (key == name) {
        ++count;
        all_read_back = all_read_back && node.is_value() && TomlValueText(node) == flag->value;
      }
    });
    // A count of 0 means the new line landed where LoadConfig would not find it. Comparing the
    // parsed tables leaves comments and spacing out of the test.
    checked = count > 0 && all_read_back && WithoutSetting(parsed, name) == WithoutSetting(before, name);
  } catch (const toml::parse_error&) {
  }
  if (!checked) {
    error = fmt::format("{}: {} cannot be written there without changing other settings", path.string(), name);
    return false;
  }
  return filesystem::ReplaceFileContents(path, after, error);
}

// The first registration of a name stays; a second one, or an empty name, gets nullopt and changes
// nothing.
std::optional<FlagHandle> RegisterFlag(FlagEntry entry) {
  auto& r = TheRegistry();
  std::lock_guard guard(r.lock);
  if (entry.name.empty() || r.flags.count(entry.name) != 0) {
    return std::nullopt;
  }
  FlagHandle handle{entry.name};
  // Copied out first, because the entry is moved, name included, in the call that also needs the
  // key.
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
  // Ids only count up, so an old id cannot remove a newer callback. The name need not belong to a
  // registered flag.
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
  // False covers unknown, shadowed and rejected alike.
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

// A snapshot in name order, with the values as text; later changes do not show in it.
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

// Drops all change callbacks and puts the defaults back through the setters themselves, so neither
// notifiers nor callbacks run. The setters are copied under the lock and called after it.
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

// Any type not listed counts as text; std::string is the only such type instantiated below.
template <typename T>
constexpr u32 KindOf() {
  if constexpr (std::is_same_v<T, bool>)
    return kKindBool;
  else if constexpr (std::is_same_v<T, s32>)
    return kKindInt32;
  else if constexpr (std::is_same_v<T, u32>)
    return kKindUInt32;
  else if constexpr (std::is_same_v<T, s64>)
    return kKindInt64;
  else if constexpr (std::is_same_v<T, u64>)
    return kKindUInt64;
  else if constexpr (std::is_same_v<T, double>)
    return kKindDouble;
  else
    return kKindString;
}

// The whole text must be the number: "0x1F" gives 31, while "12px", a leading space, a value out
// of range and "-1" for an unsigned type give nullopt. The hexadecimal prefix is for integers
// only.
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

// The inverse of Flag::Parse: fmt writes a double in the shortest form that reads back to the same
// value.
template <typename T>
std::string ToText(const T& v) {
  if constexpr (std::is_same_v<T, bool>)
    return v ? "true" : "false";
  else if constexpr (std::is_same_v<T, std::string>)
    return v;
  else
    return fmt::format("{}", v);
}

}  // namespace

// The setter and getter capture `this`, so the object must stay at its address while registered. A
// flag whose name is taken still holds its value, but the registry does not reach it.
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
  // Without this test, a flag refused as a duplicate would unregister the one that owns the name.
  if (registered_) {
    UnregisterFlag(name_);
  }
}

template <typename T>
bool Flag<T>::Parse(const std::string& text) {
  // Parsed into a local first, so refused text leaves the value untouched and the lock is held
  // only for the assignment.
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
  // The registry calls this and Parse with its own lock held, so the order is registry first, then
  // flag. Code holding a flag's lock must not call into the registry.
  std::lock_guard guard(lock_);
  return ToText(value_);
}

// The member bodies are in this file, so a flag of a further type needs its line here to link, and
// a kind in KindOf.
template class Flag<bool>;
template class Flag<s32>;
template class Flag<u32>;
template class Flag<s64>;
template class Flag<u64>;
template class Flag<double>;
template class Flag<std::string>;

}  // namespace tol::cvar
