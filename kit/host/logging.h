#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

#include "kit/core/types.h"

namespace tol {

using LogCategoryId = u32;

// The kit's logging configuration. The shell sets the application name and
// the log folder; the rest comes from the flags and the configuration file.
struct LogConfig {
  std::string app_name = "tol";
  std::filesystem::path log_folder;  // empty: no log file
  std::string level = "info";
  std::map<std::string, std::string> category_levels;  // category name -> level name
  bool console = true;
};

// Level names of spdlog: trace, debug, info, warning or warn, error or err,
// critical, off. Unknown names answer nothing (spdlog itself would say "off").
std::optional<spdlog::level::level_enum> ParseLogLevel(std::string_view name);

// Console logging before the configuration is known.
void InitLoggingEarly();
LogConfig BuildLogConfig(const std::string& level, const std::map<std::string, std::string>& category_levels);
// Per-category levels from the configuration file's [log_categories] table;
// empty when the file is missing or unreadable.
std::map<std::string, std::string> ParseCategoryLevelsFromConfig(const std::filesystem::path& path);
// Checks the level names of the configuration: an unknown one is reported
// and replaced by "info".
void ApplyLogCvarOverrides(LogConfig& config);
bool InitLogging(const LogConfig& config);
// Follows later changes of the log_level flag.
void RegisterLogLevelCallback();
void AddSink(spdlog::sink_ptr sink);
void RemoveSink(const spdlog::sink_ptr& sink);
void FlushLogging();

LogCategoryId RegisterLogCategory(std::string_view name);
spdlog::logger* GetLoggerRaw(LogCategoryId id);
std::shared_ptr<spdlog::logger> GetLogger();
// Sets the level of one category now (tests, settings).
void SetCategoryLevel(std::string_view name, spdlog::level::level_enum level);
// Whether a record of this level on this category would be shown on the
// console now (the category's level lets it through and the console is on).
bool ReachesConsole(LogCategoryId id, spdlog::level::level_enum level);
// The path of the current log file, empty when none is written.
std::filesystem::path CurrentLogFile();

// Categories the kit itself logs on.
LogCategoryId GetKitLogCategory();  // "kit"

// Back to the state before InitLoggingEarly (tests only).
void ResetLoggingForTesting();

}  // namespace tol

// Logs on a category with the caller's source location. The level test comes
// first, so nothing is formatted when the record would be dropped.
#define TOL_LOG(category, lvl, ...)                                                           \
  do {                                                                                        \
    if (::spdlog::logger* tol_logger_ = ::tol::GetLoggerRaw(category);                        \
        tol_logger_ != nullptr && tol_logger_->should_log(lvl)) {                             \
      tol_logger_->log(::spdlog::source_loc{__FILE__, __LINE__, __func__}, lvl, __VA_ARGS__); \
    }                                                                                         \
  } while (0)

#define TOL_LOG_TRACE(category, ...) TOL_LOG(category, ::spdlog::level::trace, __VA_ARGS__)
#define TOL_LOG_DEBUG(category, ...) TOL_LOG(category, ::spdlog::level::debug, __VA_ARGS__)
#define TOL_LOG_INFO(category, ...) TOL_LOG(category, ::spdlog::level::info, __VA_ARGS__)
#define TOL_LOG_WARN(category, ...) TOL_LOG(category, ::spdlog::level::warn, __VA_ARGS__)
#define TOL_LOG_ERROR(category, ...) TOL_LOG(category, ::spdlog::level::err, __VA_ARGS__)
#define TOL_LOG_CRITICAL(category, ...) TOL_LOG(category, ::spdlog::level::critical, __VA_ARGS__)
