/*
 * Routes the kit's log records through one shared distributing sink to the console, an optional
 * file and any sink added later. One state object holds the sinks, the levels and the category
 * loggers. InitLoggingEarly makes the console and the default logger, and InitLogging then applies
 * a full configuration and may be called again. Loggers keep their own level, so code that changes
 * a level also pushes it to the loggers already made. Logging calls find their logger through an
 * atomic table and do not take the state's lock.
 */
#include "kit/host/logging.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <system_error>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <toml++/toml.h>

#include "kit/host/cvar.h"

namespace tol {

namespace {

struct Category {
  std::string name;
  std::shared_ptr<spdlog::logger> logger;
};

// Category i has id i + 1 and its logger in raw[i]. Categories are not removed, which keeps the
// pointers in raw valid.
struct LoggingState {
  std::mutex lock;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist;
  spdlog::sink_ptr console;
  bool console_removed = false;
  spdlog::sink_ptr file;
  std::filesystem::path file_path;
  std::deque<Category> categories;  // ids index this
  // Lock-free view for GetLoggerRaw; entries are written once.
  std::array<std::atomic<spdlog::logger*>, 256> raw{};
  spdlog::level::level_enum level = spdlog::level::info;
  std::map<std::string, spdlog::level::level_enum, std::less<>> category_levels;
  std::shared_ptr<spdlog::logger> default_logger;
  u64 level_callback = 0;
};

LoggingState& State() {
  static LoggingState* state = new LoggingState();  // outlives every logging thread at exit
  return *state;
}

constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%n] [%^%l%$] %v";

// Records reach the console from the first one on, configured or not.
void EnsureDistLocked(LoggingState& s) {
  if (!s.dist) {
    s.dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
  }
  // console_removed remembers that a configuration turned the console off; without it, the next
  // AddSink or new category would bring the console back.
  if (!s.console && !s.console_removed) {
    s.console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    s.console->set_pattern(kPattern);
    s.dist->add_sink(s.console);
  }
}

// A category's own level wins over the general one: with level info and an entry "kit" at debug,
// "kit" gets debug and the others get info.
spdlog::level::level_enum LevelFor(LoggingState& s, std::string_view name) {
  auto it = s.category_levels.find(name);
  return it != s.category_levels.end() ? it->second : s.level;
}

std::shared_ptr<spdlog::logger> MakeLogger(LoggingState& s, const std::string& name) {
  EnsureDistLocked(s);
  // Loggers share the one distributing sink, so a sink added or removed later takes effect for
  // those that already exist.
  auto logger = std::make_shared<spdlog::logger>(name, s.dist);
  logger->set_level(LevelFor(s, name));
  logger->flush_on(spdlog::level::warn);
  return logger;
}

// With a default logger the text goes to all attached sinks, the log file included; before that it
// goes straight to stderr.
void ReportToConsole(const std::string& text) {
  auto& s = State();
  if (s.default_logger) {
    s.default_logger->warn("{}", text);
  } else {
    fmt::print(stderr, "{}\n", text);
  }
}

}  // namespace

// Names must match exactly, including case: "warn" is known, "Warn" is not.
std::optional<spdlog::level::level_enum> ParseLogLevel(std::string_view name) {
  static const std::pair<std::string_view, spdlog::level::level_enum> kNames[] = {
      {"trace", spdlog::level::trace},  {"debug", spdlog::level::debug},       {"info", spdlog::level::info},
      {"warning", spdlog::level::warn}, {"warn", spdlog::level::warn},         {"error", spdlog::level::err},
      {"err", spdlog::level::err},      {"critical", spdlog::level::critical}, {"off", spdlog::level::off},
  };
  for (const auto& [n, level] : kNames) {
    if (n == name) {
      return level;
    }
  }
  return std::nullopt;
}

// Further calls change nothing. The mutex is not recursive, so callers must not hold the state's
// lock.
void InitLoggingEarly() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  EnsureDistLocked(s);
  if (!s.default_logger) {
    s.default_logger = MakeLogger(s, "tol");
  }
}

LogConfig BuildLogConfig(const std::string& level, const std::map<std::string, std::string>& category_levels) {
  LogConfig config;
  config.level = level.empty() ? "info" : level;
  config.category_levels = category_levels;
  return config;
}

std::map<std::string, std::string> ParseCategoryLevelsFromConfig(const std::filesystem::path& path) {
  std::map<std::string, std::string> result;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return result;
  }
  toml::table parsed;
  try {
    parsed = toml::parse_file(path.string());
  } catch (const toml::parse_error&) {
    return result;  // LoadConfig has already reported what is wrong with the file
  }
  if (const toml::table* table = parsed["log_categories"].as_table()) {
    for (const auto& [key, value] : *table) {
      // Only strings are taken. An entry such as kit = 3 is reported and left out, and the rest of
      // the table is still read. The names are not checked here; ApplyLogCvarOverrides does that.
      if (auto text = value.value<std::string>()) {
        result[std::string(key.str())] = *text;
      } else {
        ReportToConsole(fmt::format("{}: log_categories.{} must be a level name", path.string(), key.str()));
      }
    }
  }
  return result;
}

// Run this before InitLogging, which also turns unknown names into info but reports nothing.
void ApplyLogCvarOverrides(LogConfig& config) {
  if (!ParseLogLevel(config.level)) {
    ReportToConsole(fmt::format("Unknown log level '{}'; using 'info'", config.level));
    config.level = "info";
  }
  for (auto& [name, level] : config.category_levels) {
    if (!ParseLogLevel(level)) {
      ReportToConsole(fmt::format("Unknown log level '{}' for category '{}'; using 'info'", level, name));
      level = "info";
    }
  }
}

bool InitLogging(const LogConfig& config) {
  // This takes the same lock as the block below and so has to finish before it. It also ensures
  // that the distributing sink and the default logger exist.
  InitLoggingEarly();
  auto& s = State();
  std::string file_error;
  {
    std::lock_guard guard(s.lock);
    s.level = ParseLogLevel(config.level).value_or(spdlog::level::info);
    s.category_levels.clear();
    for (const auto& [name, level] : config.category_levels) {
      s.category_levels[name] = ParseLogLevel(level).value_or(spdlog::level::info);
    }
    if (!config.console && s.console) {
      s.dist->remove_sink(s.console);
      s.console.reset();
      s.console_removed = true;
    }
    // The file of an earlier call is detached first; otherwise records would go to both files.
    if (s.file) {
      s.dist->remove_sink(s.file);
      s.file.reset();
      s.file_path.clear();
    }
    if (!config.log_folder.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(config.log_folder, ec);
      std::filesystem::path file = config.log_folder / (config.app_name + ".log");
      if (ec) {
        file_error = fmt::format("Cannot create log folder {}: {}", config.log_folder.string(), ec.message());
      } else {
        try {
          // The true argument truncates the file, so the log starts empty with each call.
          s.file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), true);
          s.file->set_pattern(kPattern);
          s.dist->add_sink(s.file);
          s.file_path = file;
        } catch (const spdlog::spdlog_ex& e) {
          file_error = fmt::format("Cannot open log file {}: {}", file.string(), e.what());
        }
      }
    }
    s.default_logger->set_level(s.level);
    for (auto& c : s.categories) {
      c.logger->set_level(LevelFor(s, c.name));
    }
  }
  // Reported once the lock is released. A file failure makes the result false, but the levels and
  // the console setting have been applied all the same.
  if (!file_error.empty()) {
    ReportToConsole(file_error);
  }
  return file_error.empty();
}

void RegisterLogLevelCallback() {
  auto& s = State();
  // A nonzero value means the callback is registered, so a second call does not add another.
  if (s.level_callback != 0) {
    return;
  }
  s.level_callback = cvar::RegisterChangeCallback("log_level", [](const std::string&, const std::string& value) {
    auto level = ParseLogLevel(value);
    // An unknown name leaves the level alone here, unlike at start-up, where it becomes info.
    if (!level) {
      ReportToConsole(fmt::format("Unknown log level '{}'; keeping the current level", value));
      return;
    }
    auto& st = State();
    std::lock_guard guard(st.lock);
    st.level = *level;
    // The default logger must exist by the time the flag changes, so InitLoggingEarly or
    // InitLogging has to run first.
    st.default_logger->set_level(*level);
    for (auto& c : st.categories) {
      // A category with a level of its own keeps it; the others follow the new general level.
      c.logger->set_level(LevelFor(st, c.name));
    }
  });
}

void AddSink(spdlog::sink_ptr sink) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  EnsureDistLocked(s);
  s.dist->add_sink(std::move(sink));
}

void RemoveSink(const spdlog::sink_ptr& sink) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  if (s.dist) {
    s.dist->remove_sink(sink);
  }
}

void FlushLogging() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  if (s.dist) {
    s.dist->flush();
  }
}

// Registering a name again returns its first id, so several places may register the same category.
// Ids start at 1, which leaves 0 for "no category".
LogCategoryId RegisterLogCategory(std::string_view name) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  for (size_t i = 0; i < s.categories.size(); ++i) {
    if (s.categories[i].name == name) {
      return static_cast<LogCategoryId>(i + 1);
    }
  }
  // The table has 256 places. A 257th name gets id 0, for which GetLoggerRaw returns null and
  // TOL_LOG does nothing.
  if (s.categories.size() >= s.raw.size()) {
    return 0;  // more categories than the kit knows of: those records are dropped
  }
  std::string n(name);
  s.categories.push_back({n, MakeLogger(s, n)});
  // The release store pairs with the acquire load in GetLoggerRaw: a thread that sees the pointer
  // also sees the finished logger behind it.
  s.raw[s.categories.size() - 1].store(s.categories.back().logger.get(), std::memory_order_release);
  return static_cast<LogCategoryId>(s.categories.size());
}

// An id within the table that is not registered yet also gives null, since the slots start out
// null.
spdlog::logger* GetLoggerRaw(LogCategoryId id) {
  auto& s = State();
  if (id == 0 || id > s.raw.size()) {
    return nullptr;
  }
  return s.raw[id - 1].load(std::memory_order_acquire);
}

std::shared_ptr<spdlog::logger> GetLogger() {
  InitLoggingEarly();
  return State().default_logger;
}

void SetCategoryLevel(std::string_view name, spdlog::level::level_enum level) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  // Stored as well as applied, so a category registered later starts at this level. The next
  // InitLogging clears it.
  s.category_levels[std::string(name)] = level;
  for (auto& c : s.categories) {
    if (c.name == name) {
      c.logger->set_level(level);
    }
  }
}

bool ReachesConsole(LogCategoryId id, spdlog::level::level_enum level) {
  spdlog::logger* logger = GetLoggerRaw(id);
  // The logger's level is tested first, which spares the lock for records that would be dropped
  // anyway.
  if (!logger || !logger->should_log(level)) {
    return false;
  }
  auto& s = State();
  std::lock_guard guard(s.lock);
  return s.console && s.console->should_log(level);
}

std::filesystem::path CurrentLogFile() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  return s.file_path;
}

LogCategoryId GetKitLogCategory() {
  // The static is set on the first call, so later calls skip the search and the lock.
  static const LogCategoryId id = RegisterLogCategory("kit");
  return id;
}

// Loggers and category ids stay, because GetKitLogCategory keeps its id and callers may hold raw
// pointers. Added sinks and the file are detached, and a console that is still present is attached
// again.
void ResetLoggingForTesting() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  s.level = spdlog::level::info;
  s.category_levels.clear();
  if (s.dist) {
    s.dist->set_sinks({});
    if (s.console) {
      s.dist->add_sink(s.console);
    }
  }
  s.file.reset();
  s.file_path.clear();
  if (s.default_logger) {
    s.default_logger->set_level(s.level);
  }
  for (auto& c : s.categories) {
    c.logger->set_level(s.level);
  }
}

}  // namespace tol
