/*
 * Checks the logging setup from the outside: level names, config files, category registration and
 * the file that records end up in. The fixture resets logging before and after each test because
 * its state is shared by the whole process, so what one test sets up would otherwise show in the
 * next. Levels pass from text through BuildLogConfig into InitLogging, and are then read back from
 * the loggers by category id.
 */
#include "kit/host/logging.h"

#include <fstream>

#include <gtest/gtest.h>

#include "kit/host/log_capture_sink.h"

namespace {

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { tol::ResetLoggingForTesting(); }
  void TearDown() override { tol::ResetLoggingForTesting(); }
};

TEST_F(LoggingTest, LevelNamesAreSpdlogsAndUnknownOnesAreRefused) {
  struct Row {
    const char* name;
    std::optional<spdlog::level::level_enum> level;
  };
  const Row rows[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},
      {"info", spdlog::level::info},   {"warning", spdlog::level::warn},
      {"warn", spdlog::level::warn},   {"error", spdlog::level::err},
      {"err", spdlog::level::err},     {"critical", spdlog::level::critical},
      {"off", spdlog::level::off},     {"INFO", std::nullopt},
      {"verbose", std::nullopt},       {"", std::nullopt},
  };
  // Matching is exact and case counts: "INFO" is refused although "info" is taken. A refused name
  // gives an empty optional, not a default level.
  for (const Row& row : rows) {
    EXPECT_EQ(tol::ParseLogLevel(row.name), row.level) << "'" << row.name << "'";
  }
}

TEST_F(LoggingTest, UnknownLevelIsReportedAndStaysInfo) {
  tol::LogConfig config = tol::BuildLogConfig("loud", {{"cpu", "quiet"}, {"core", "debug"}});
  tol::ApplyLogCvarOverrides(config);
  EXPECT_EQ(config.level, "info");
  EXPECT_EQ(config.category_levels["cpu"], "info");
  EXPECT_EQ(config.category_levels["core"], "debug");
}

TEST_F(LoggingTest, CategoryLevelsComeFromTheConfigFileAndApplyToCategories) {
  // The process id in the folder name keeps runs at the same time from sharing files.
  auto dir = std::filesystem::temp_directory_path() / ("logging_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is parsed.
  std::ofstream(dir / "a.toml") << "log_level = \"info\"\n[log_categories]\ncpu = \"error\"\ncore = \"trace\"\n";
  auto levels = tol::ParseCategoryLevelsFromConfig(dir / "a.toml");
  EXPECT_EQ(levels.size(), 2u);
  tol::LogConfig config = tol::BuildLogConfig("warn", levels);
  config.app_name = "unit";
  config.log_folder = dir / "logs";
  config.console = true;
  ASSERT_TRUE(tol::InitLogging(config));

  auto cpu = tol::RegisterLogCategory("cpu");
  auto core = tol::RegisterLogCategory("core");
  auto other = tol::RegisterLogCategory("other_category");
  EXPECT_EQ(tol::GetLoggerRaw(cpu)->level(), spdlog::level::err);
  EXPECT_EQ(tol::GetLoggerRaw(core)->level(), spdlog::level::trace);
  // This category has no entry, so it gets the "warn" given to BuildLogConfig, not the file's
  // log_level of "info".
  EXPECT_EQ(tol::GetLoggerRaw(other)->level(), spdlog::level::warn);
  EXPECT_EQ(tol::RegisterLogCategory("cpu"), cpu) << "one id per name";

  TOL_LOG_WARN(other, "to the file {}", 42);
  tol::FlushLogging();
  std::ifstream in(dir / "logs" / "unit.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("to the file 42"), std::string::npos);
  tol::ResetLoggingForTesting();
  std::filesystem::remove_all(dir);
}

TEST_F(LoggingTest, MissingConfigFileGivesNoCategoryLevels) {
  EXPECT_TRUE(tol::ParseCategoryLevelsFromConfig("/nonexistent/file.toml").empty());
}

TEST_F(LoggingTest, AbsentCategoriesHaveNoLogger) {
  EXPECT_EQ(tol::GetLoggerRaw(0), nullptr);
  EXPECT_EQ(tol::GetLoggerRaw(100000), nullptr);
  TOL_LOG_ERROR(0, "never formatted {}", 1);  // must not crash
}

}  // namespace
