/*
 * Drives the flag facility through its public functions and checks what arrives in the typed
 * flags, in the text GetFlag answers, on standard error and in files on disk. The flags are shared
 * by the whole process, so the fixture resets them around each of its tests, and table-driven
 * tests reset again for every row. Configuration files live in a temporary directory that the
 * fixture creates and removes. Tests that compare sources depend on those resets, because a value
 * left by a stronger source would block the weaker one being tested.
 */
#include "kit/host/cvar.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "kit/host/kit_flags.h"

namespace {

namespace cvar = tol::cvar;

// Gives each test default flags and an empty directory of its own.
class CvarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cvar::ResetForTesting();
    // The process id and the test name together keep the directories apart when several test
    // processes run at once.
    dir_ = std::filesystem::temp_directory_path() / ("cvar_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // Environment variables outlive a test, and a later ApplyEnvironment in the same process would
    // read them again.
    unsetenv("TOL_MONITOR");
    unsetenv("TOL_LOG_LEVEL");
    cvar::ResetForTesting();
    std::filesystem::remove_all(dir_);
  }
  // The file name is fixed, so a second call in one test replaces the first text. The stream is a
  // temporary that closes at the end of its statement, so the text is written out before the path
  // is returned.
  std::filesystem::path WriteConfig(const std::string& text) {
    auto path = dir_ / "test.toml";
    std::ofstream(path) << text;
    return path;
  }
  std::filesystem::path dir_;
};

// One flag (monitor) set from every combination of sources: the highest
// precedence present wins, whatever order the sources are applied in.
TEST_F(CvarTest, CommandLineOverEnvironmentOverConfigFileOverDefault) {
  struct Row {
    const char* name;
    bool command_line;
    bool environment;
    bool config_file;
    int expected;
  };
  // In "environment over config", the environment sets 2 and the file then offers 3. The file
  // arrives last but ranks lower, so 2 stays.
  const Row rows[] = {
      {"default only", false, false, false, 0},           {"config file", false, false, true, 3},
      {"environment over config", false, true, true, 2},  {"command line over all", true, true, true, 1},
      {"command line over config", true, false, true, 1}, {"command line over environment", true, true, false, 1},
  };
  for (const Row& row : rows) {
    cvar::ResetForTesting();
    // An earlier row may have set the variable; without this, "command line over config" would run
    // with an environment value as well.
    unsetenv("TOL_MONITOR");
    std::vector<const char*> argv = {"orvendrake"};
    if (row.command_line) {
      argv.push_back("--monitor=1");
    }
    cvar::Init(static_cast<int>(argv.size()), argv.data());
    if (row.environment) {
      setenv("TOL_MONITOR", "2", 1);
    }
    cvar::ApplyEnvironment();
    if (row.config_file) {
      // Loading must succeed even in rows where a stronger source already holds the flag: losing
      // on precedence is not a failure of the file.
      ASSERT_TRUE(cvar::LoadConfig(WriteConfig("[Display]\nmonitor = 3\n")));
    }
    EXPECT_EQ(tol::flags::monitor.value(), row.expected) << row.name;
  }
}

TEST_F(CvarTest, InitAnswersPositionalArgumentsAndTakesSeparateValues) {
  // "--game_data_root" takes "/data" from the next argument, while the switch "--fullscreen" takes
  // none, so "second" stays positional. The bare "--" ends the flags and is itself dropped, which
  // lets "--third" through as plain text.
  const char* argv[] = {"orvendrake", "first", "--game_data_root", "/data", "--fullscreen", "second", "--", "--third"};
  auto positional = cvar::Init(8, argv);
  EXPECT_EQ(positional, (std::vector<std::string>{"first", "second", "--third"}));
  EXPECT_EQ(tol::flags::game_data_root.value(), "/data");
  EXPECT_TRUE(tol::flags::fullscreen.value());
}

// A flag that takes a value never swallows the next flag: the mistake is
// reported and the next argument is read as what it is.
TEST_F(CvarTest, AValueThatIsAnotherFlagIsRefusedWithAMessage) {
  // The fields after args are the state expected once Init has run; message needs to be only a
  // part of what is reported.
  struct Row {
    const char* name;
    std::vector<const char*> args;
    std::string game_data_root;
    bool fullscreen;
    std::vector<std::string> positional;
    std::string message;  // empty: nothing reported
  };
  // Only a next argument that begins with two dashes is refused as a value, so "-" and "-data" are
  // taken. The joined form has no next argument to mistake, so even "--data" passes. A refused
  // "--" still does its own work: "x" after it comes back as positional.
  const Row rows[] = {
      {"next is a boolean flag",
       {"--game_data_root", "--fullscreen"},
       "",
       true,
       {},
       "Flag --game_data_root needs a value, but the next argument '--fullscreen' is a flag"},
      {"next is a flag with its value",
       {"--game_data_root", "--monitor=2"},
       "",
       false,
       {},
       "the next argument '--monitor=2' is a flag"},
      {"next ends the flags", {"--game_data_root", "--", "x"}, "", false, {"x"}, "the next argument '--' is a flag"},
      {"nothing follows", {"--game_data_root"}, "", false, {}, "Flag --game_data_root needs a value"},
      {"a dash alone is a value", {"--game_data_root", "-"}, "-", false, {}, ""},
      {"one dash is a value", {"--game_data_root", "-data"}, "-data", false, {}, ""},
      {"joined form takes any text", {"--game_data_root=--data"}, "--data", false, {}, ""},
  };
  for (const Row& row : rows) {
    cvar::ResetForTesting();
    // Init skips argument 0, so a program name has to come before the row's arguments.
    std::vector<const char*> argv = {"orvendrake"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    ::testing::internal::CaptureStderr();
    std::vector<std::string> positional = cvar::Init(static_cast<int>(argv.size()), argv.data());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(tol::flags::game_data_root.value(), row.game_data_root) << row.name;
    EXPECT_EQ(tol::flags::fullscreen.value(), row.fullscreen) << row.name;
    EXPECT_EQ(positional, row.positional) << row.name;
    // Searching for an empty string succeeds in any text, so rows that expect silence need an
    // exact comparison.
    if (row.message.empty()) {
      EXPECT_EQ(err, "") << row.name;
    } else {
      EXPECT_NE(err.find(row.message), std::string::npos) << row.name << ": " << err;
    }
  }
}

// The file's values have types: one of another type than its setting's is
// refused with the same message for every type, and the setting keeps its
// value; one of the right type is taken.
TEST_F(CvarTest, ConfigValuesOfAnotherTypeAreRefusedWithOneMessageForEveryType) {
  const struct {
    const char* line;
    const char* flag;
    const char* value;    // the flag's value after the file
    const char* message;  // empty: taken without a word
  } rows[] = {
      {"fullscreen = \"yes\"", "fullscreen", "false", "fullscreen takes true or false, not the text \"yes\"; ignored"},
      {"fullscreen = 1", "fullscreen", "false", "fullscreen takes true or false, not the number 1; ignored"},
      {"fullscreen = true", "fullscreen", "true", ""},
      {"monitor = \"2\"", "monitor", "0", "monitor takes a whole number, not the text \"2\"; ignored"},
      {"monitor = 1.5", "monitor", "0", "monitor takes a whole number, not the number 1.5; ignored"},
      {"monitor = [2]", "monitor", "0", "monitor takes a whole number, not a list; ignored"},
      {"monitor = 2", "monitor", "2", ""},
      {"log_level = 5", "log_level", "info", "log_level takes text in quotes, not the number 5; ignored"},
      {"log_level = false", "log_level", "info", "log_level takes text in quotes, not false; ignored"},
      {"log_level = \"debug\"", "log_level", "debug", ""},
      {"[Display]\nwindow_width = { w = 1 }", "window_width", "0",
       "Display.window_width takes a whole number, not a table; ignored"},
  };
  for (const auto& row : rows) {
    cvar::ResetForTesting();
    const auto path = WriteConfig(std::string(row.line) + "\n");
    ::testing::internal::CaptureStderr();
    // A value of the wrong type is refused on its own and does not make the file malformed, so the
    // load still answers true.
    EXPECT_TRUE(cvar::LoadConfig(path)) << row.line;
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Refused rows expect the default's text, such as "0" or "info", since the reset above left
    // nothing else to keep.
    EXPECT_EQ(cvar::GetFlag(row.flag), std::optional<std::string>(row.value)) << row.line;
    if (*row.message == '\0') {
      EXPECT_EQ(err, "") << row.line;
    } else {
      // One line, whether the log takes it or standard error does.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      // The line break at the end of the searched text makes sure that nothing follows "ignored"
      // on the line.
      EXPECT_NE(err.find(path.string() + ": " + row.message + "\n"), std::string::npos) << err;
    }
  }
}

TEST_F(CvarTest, MalformedConfigFileChangesNothing) {
  // Set as kDefault so that the file would outrank it. With the usual kRuntime source, "debug"
  // would survive by precedence alone and the test would prove nothing.
  cvar::SetFlag("log_level", "debug", cvar::Source::kDefault);
  // The first line is valid and the second is not, so a loader that applied keys as it read them
  // would leave log_level at "trace".
  auto path = WriteConfig("log_level = \"trace\"\nmonitor = = 4\n");
  EXPECT_FALSE(cvar::LoadConfig(path));
  EXPECT_EQ(tol::flags::log_level.value(), "debug");
  EXPECT_EQ(tol::flags::monitor.value(), 0);
}

// The settings overlay saves one setting at a time: where the file sets it,
// its value is replaced in place; otherwise it goes into its category's
// table or the top-level keys. The rest of the file stays as written.
TEST_F(CvarTest, SavingASettingEditsTheFileInPlace) {
  struct Row {
    const char* name;
    std::optional<std::string> file;  // none: no file yet
    const char* flag;
    const char* value;
    std::string expected;
  };
  // A new top-level key has to go above the first table header, because below it the key would
  // belong to that table. In the "/données/jeu" row the old path has 12 characters but 13 bytes in
  // UTF-8, so an end counted in characters would cut the value one byte short. The row with quotes
  // expects backslashes, quotes and the line break escaped, and the accented letter written as it
  // is.
  const Row rows[] = {
      {"no file yet", std::nullopt, "monitor", "2", "monitor = 2\n"},
      {"top-level key, comments kept", "# mine\nmonitor = 1 # keep\n", "monitor", "2", "# mine\nmonitor = 2 # keep\n"},
      {"key in a table", "[Display]\nfullscreen = false\n", "fullscreen", "true", "[Display]\nfullscreen = true\n"},
      {"a string where a number was", "monitor = \"1\"\n", "monitor", "3", "monitor = 3\n"},
      {"new key into its category's table",
       "log_level = \"info\"\n\n[Display]\nfullscreen = true\n\n[log_categories]\ncpu = \"warning\"\n", "monitor", "2",
       "log_level = \"info\"\n\n[Display]\nfullscreen = true\nmonitor = 2\n\n[log_categories]\ncpu = \"warning\"\n"},
      {"new key above the first table", "# top\n[log_categories]\ncpu = \"warning\"\n", "log_level", "debug",
       "# top\nlog_level = \"debug\"\n[log_categories]\ncpu = \"warning\"\n"},
      {"file without a last line break", "monitor = 1", "fullscreen", "true", "monitor = 1\nfullscreen = true\n"},
      {"every place that sets it", "monitor = 1\n[Display]\nmonitor = 1\n", "monitor", "4",
       "monitor = 4\n[Display]\nmonitor = 4\n"},
      {"characters before the value on its line", "[Paths]\ngame_data_root = \"/données/jeu\" # où\n", "game_data_root",
       "/x", "[Paths]\ngame_data_root = \"/x\" # où\n"},
      {"quotes, backslashes and line breaks in a string", std::nullopt, "game_data_root", "C:\\games\\\"\xC3\xA9\"\n",
       "game_data_root = \"C:\\\\games\\\\\\\"\xC3\xA9\\\"\\n\"\n"},
      {"empty text", "resolution = \"800x600\"\n", "resolution", "", "resolution = \"\"\n"},
  };
  for (const Row& row : rows) {
    cvar::ResetForTesting();
    std::filesystem::path path = dir_ / "save.toml";
    // All rows share one path, so the previous row's file must go before a row that expects to
    // start with none.
    std::filesystem::remove(path);
    if (row.file) {
      // Binary mode here and when reading back keeps line breaks untranslated, so the comparison
      // is byte for byte.
      std::ofstream(path, std::ios::binary) << *row.file;
    }
    ASSERT_TRUE(cvar::SetFlag(row.flag, row.value)) << row.name;
    std::string error;
    ASSERT_TRUE(cvar::SaveToConfig(path, row.flag, error)) << row.name << ": " << error;
    std::ifstream in(path, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, row.expected) << row.name;

    // Without this reset the flag would still hold the value from SetFlag, and reading it back
    // would say nothing about the file.
    cvar::ResetForTesting();
    ASSERT_TRUE(cvar::LoadConfig(path)) << row.name;
    EXPECT_EQ(cvar::GetFlag(row.flag), row.value) << row.name << ": read back";
    // The directory should hold save.toml alone; a leftover temporary file would make the count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1)
        << row.name << ": no temporary file left";
  }
}

// What cannot be saved is reported and leaves the file exactly as it was.
TEST_F(CvarTest, ASettingThatCannotBeSavedLeavesTheFileAlone) {
  struct Row {
    const char* name;
    std::string file;
    const char* flag;
    std::string error;
  };
  const Row rows[] = {
      {"a file that is not TOML", "monitor = = 1\n# the user's notes\n", "monitor", "cannot be read (line 1"},
      {"a table of the setting's name", "[monitor]\nx = 1\n", "monitor", "cannot be written there"},
      {"no such setting", "monitor = 1\n", "no_such_setting", "no setting 'no_such_setting'"},
  };
  for (const Row& row : rows) {
    cvar::ResetForTesting();
    std::filesystem::path path = WriteConfig(row.file);
    // Differs from the 1 in the last row's file, so a save that wrongly went through would show in
    // the text.
    cvar::SetFlag("monitor", "2");
    std::string error;
    EXPECT_FALSE(cvar::SaveToConfig(path, row.flag, error)) << row.name;
    EXPECT_NE(error.find(row.error), std::string::npos) << row.name << ": " << error;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), row.file)
        << row.name;
  }
  std::string error;
  // Saving does not create missing directories: it fails, and the folder must still be absent
  // afterwards.
  EXPECT_FALSE(cvar::SaveToConfig(dir_ / "no_folder" / "x.toml", "monitor", error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no_folder"));
}

// A configuration file that links elsewhere keeps its link: the file it
// names gets the setting.
TEST_F(CvarTest, SavingThroughALinkReplacesTheFileItNames) {
  std::filesystem::path target = WriteConfig("monitor = 1\n");
  std::filesystem::path link = dir_ / "link.toml";
  std::filesystem::create_symlink(target, link);
  cvar::SetFlag("monitor", "5");
  std::string error;
  ASSERT_TRUE(cvar::SaveToConfig(link, "monitor", error)) << error;
  // Renaming a new file over the link's own path would turn the link into a regular file, so the
  // link is checked as well as the target's text.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  std::ifstream in(target);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "monitor = 5\n");
}

TEST_F(CvarTest, RejectedValuesKeepTheOldOne) {
  EXPECT_TRUE(cvar::SetFlag("monitor", "2"));
  EXPECT_FALSE(cvar::SetFlag("monitor", "two"));
  EXPECT_FALSE(cvar::SetFlag("fullscreen", "maybe"));
  EXPECT_FALSE(cvar::SetFlag("no_such_flag", "1"));
  // Expecting 2 rather than the default 0 shows that a rejected text neither changes the flag nor
  // resets it.
  EXPECT_EQ(tol::flags::monitor.value(), 2);
}

TEST_F(CvarTest, ChangeCallbacksRunForRealChangesFromAnyThread) {
  std::vector<std::string> seen;
  std::mutex lock;
  // The callback runs on whichever thread sets the flag, so two threads append to the list and the
  // lock guards it.
  cvar::RegisterChangeCallback("resolution", [&](const std::string& name, const std::string& value) {
    std::lock_guard guard(lock);
    seen.push_back(name + "=" + value);
  });
  std::thread other([] {
    cvar::SetFlag("resolution", "1920x1080");
    cvar::SetFlag("resolution", "1920x1080");  // no change, no call
  });
  // Joining before the next change fixes the order of the two entries and lets the list be read
  // below without the lock.
  other.join();
  cvar::SetFlag("resolution", "1280x720");
  EXPECT_EQ(seen, (std::vector<std::string>{"resolution=1920x1080", "resolution=1280x720"}));
}

TEST_F(CvarTest, RegisteredFlagsCanBeRemoved) {
  std::string value;
  cvar::FlagEntry entry;
  entry.name = "test_text_flag";
  entry.kind = cvar::kKindString;
  entry.category = "GPU";
  // Answering true accepts any text. Setter and getter refer to the local string, so the flag must
  // not outlive this test body.
  entry.setter = [&](const std::string& v) {
    value = v;
    return true;
  };
  entry.getter = [&] { return value; };
  auto handle = cvar::RegisterFlag(entry);
  ASSERT_TRUE(handle.has_value());
  // RegisterFlag takes its entry by value, so the same entry can be offered again; only the name
  // already in use makes this call fail.
  EXPECT_FALSE(cvar::RegisterFlag(entry).has_value()) << "a name registers once";
  EXPECT_TRUE(cvar::SetFlag("test_text_flag", "xenos"));
  EXPECT_EQ(cvar::GetFlag("test_text_flag"), "xenos");
  // Has to happen before the body ends: TearDown resets the flags after the local string is gone.
  cvar::UnregisterFlag(handle->name);
  EXPECT_FALSE(cvar::GetFlag("test_text_flag").has_value());
}

// Needs no fixture, since it only compares answers to given texts. An empty answer is not equal to
// false, so "True" counts as unreadable rather than as off; matching is case-sensitive.
TEST(CvarBoolTest, TextsOfBooleans) {
  EXPECT_EQ(cvar::ParseBool("true"), true);
  EXPECT_EQ(cvar::ParseBool("1"), true);
  EXPECT_EQ(cvar::ParseBool("false"), false);
  EXPECT_EQ(cvar::ParseBool("True"), std::nullopt);
}

}  // namespace
