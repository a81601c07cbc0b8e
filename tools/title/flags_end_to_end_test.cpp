// The program's answer to its command line and its configuration file, on
// the real program with the title: each mistake a person makes gets its
// message once, and either the program refuses and ends with 1 before the
// title starts, or it says so and plays the title to its end.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tools/title/title_test_support.h"

namespace {

using orv::title::testing::RunCommand;

namespace fs = std::filesystem;

// Overlapping matches count too, since the search resumes one character after each hit: "aa" is
// found twice in "aaa", at 0 and at 1. An empty part would match at each position and once at the
// end, so pass a non-empty one.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class FlagsEndToEndTest : public ::testing::Test {
 protected:
  // The title, and the program in a folder of its own: the configuration
  // file is read from beside the program, and the build's own must not be
  // touched.
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time out of each other's folder. Ids
    // get reused, so whatever an earlier process left under the same name is cleared first.
    root_ = new fs::path(fs::temp_directory_path() / ("flags_end_to_end_" + std::to_string(::getpid())));
    fs::remove_all(*root_);
    fs::create_directories(*root_ / "bin");
    int status = 0;
    // The frame limit lets the title end by itself, which the rows that play on depend on.
    // Standard error is folded into the output so that a failed build of the title can show its
    // reason.
    const std::string made = RunCommand(
        std::string(ORV_MAKE_TITLE) + " --output " + (*root_ / "game").string() + " --quit-after-frames 30 2>&1",
        &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << made;
    std::error_code ec;
    // A hard link has no target to be followed back to the build's folder, as a symbolic link
    // would. It can't cross file systems, so the copy takes over when the temporary folder is on
    // another one; `ec` then holds the copy's result, and the check below covers both ways.
    fs::create_hard_link(ORVENDRAKE_BINARY, Program(), ec);
    if (ec) {
      fs::copy_file(ORVENDRAKE_BINARY, Program(), ec);
    }
    ASSERT_FALSE(ec) << ec.message();
    // The rows use this plain file where a folder is due. The same path with an "x" added is never
    // created, and serves as the missing folder.
    std::ofstream(*root_ / "file") << "not a folder";
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }
  static fs::path Program() { return *root_ / "bin" / "orvendrake"; }

  struct Run {
    // On Linux -1 doesn't read as a normal exit, so a status that was never filled in fails the
    // test's first check.
    int status = -1;
    std::string output;
  };
  // One run on the title with `arguments` after the folders, and
  // `configuration` as the program's configuration file (none when empty).
  Run Start(const std::string& arguments, const std::string& configuration) {
    const fs::path config = *root_ / "bin" / "orvendrake.toml";
    // The rows share one program folder, so the previous row's settings must go before each run.
    fs::remove(config);
    if (!configuration.empty()) {
      // The unnamed stream closes at the end of this statement, so the text is on disk before the
      // program starts.
      std::ofstream(config) << configuration;
    }
    Run run;
    // `arguments` follow the default user data folder, so a row can name that flag again with its
    // own value. Both output streams are merged, so a message written to each counts as two. A run
    // that hangs is stopped after 300 seconds with status 124, which no row accepts.
    run.output =
        RunCommand("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 " + Program().string() +
                       " --user_data_root=" + (*root_ / "user").string() + " --log_level=debug " + arguments + " 2>&1",
                   &run.status);
    return run;
  }

  static fs::path* root_;
};
fs::path* FlagsEndToEndTest::root_ = nullptr;

TEST_F(FlagsEndToEndTest, EachMistakeGetsItsMessageOnceAndTheAnswerAPersonExpects) {
  enum class Answer { kRefuse, kGoOn, kHelp };
  const std::string game = "--game_data_root=" + (*root_ / "game").string();
  const std::string file = (*root_ / "file").string();
  const struct {
    const char* name;
    std::string arguments;
    std::string configuration;
    std::string message;
    Answer answer;
  } rows[] = {
      {"the game folder names a file", "--game_data_root=" + file, "", "--game_data_root is not a folder: " + file,
       Answer::kRefuse},
      {"the game folder is not there", "--game_data_root=" + file + "x", "",
       "--game_data_root does not exist: " + file + "x", Answer::kRefuse},
      {"the user data folder names a file", game + " --user_data_root=" + file, "",
       "--user_data_root is not a folder: " + file, Answer::kRefuse},
      {"the cache folder names a file", game + " --cache_root=" + file, "", "--cache_root is not a folder: " + file,
       Answer::kRefuse},
      {"a word the program does not take", game + " extra", "",
       "Unexpected argument 'extra': orvendrake takes only flags, as --name=value (see --help)", Answer::kRefuse},
      {"a one-dash option", game + " -x", "",
       "Unknown option '-x': orvendrake takes only flags, as --name=value (see --help)", Answer::kRefuse},
      {"an argument after --", game + " -- --fullscreen", "", "Unexpected argument '--fullscreen'", Answer::kRefuse},
      {"-h", "-h", "", "Usage: " + Program().string() + " [--flag=value ...]\n", Answer::kHelp},
      {"--help", "--help " + game, "", "Usage: " + Program().string() + " [--flag=value ...]\n", Answer::kHelp},
      {"an unknown flag", game + " --no_such_flag=1", "", "Unknown flag --no_such_flag (see --help)", Answer::kGoOn},
      {"a string for a switch", game, "fullscreen = \"yes\"\n",
       "fullscreen takes true or false, not the text \"yes\"; ignored", Answer::kGoOn},
      {"a string for a number", game, "[Display]\nmonitor = \"2\"\n",
       "Display.monitor takes a whole number, not the text \"2\"; ignored", Answer::kGoOn},
      {"a number for text", game, "log_level = 5\n", "log_level takes text in quotes, not the number 5; ignored",
       Answer::kGoOn},
      {"a switch for a number", game, "window_width = true\n", "window_width takes a whole number, not true; ignored",
       Answer::kGoOn},
      {"a list for a number", game, "monitor = [1, 2]\n", "monitor takes a whole number, not a list; ignored",
       Answer::kGoOn},
      {"an unknown setting", game, "no_such_setting = 1\n", "unknown setting 'no_such_setting'", Answer::kGoOn},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Run run = Start(row.arguments, row.configuration);
    // The exit code means something only after a normal exit. A failure here ends the whole test,
    // while the EXPECT checks below let the later rows run.
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(CountOf(run.output, row.message), 1u) << "said once: " << row.message << "\n" << run.output;
    switch (row.answer) {
      case Answer::kRefuse:
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
        // The title's end logs "main answered" with its result, so the absence of these words
        // shows that it didn't run to an end.
        EXPECT_EQ(run.output.find("main answered"), std::string::npos) << "the title never started\n" << run.output;
        break;
      case Answer::kHelp:
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_NE(run.output.find("--game_data_root (default"), std::string::npos) << "the flags are listed";
        EXPECT_EQ(run.output.find("[positional arguments]"), std::string::npos) << "it takes none";
        EXPECT_EQ(run.output.find("was not provided"), std::string::npos) << "the help, not a start";
        break;
      case Answer::kGoOn:
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_NE(run.output.find("main answered 0"), std::string::npos) << "the title played on\n" << run.output;
        break;
    }
  }
}

}  // namespace
