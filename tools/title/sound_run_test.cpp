// The title heard on the real program: orv-make-title writes the title, the
// program plays it headless on SDL's dummy audio device (which takes the mix
// at a device's pace), through the front end into the match and back with
// no fault line, and an idle run with its music streaming keeps its resident
// memory flat.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tools/title/title_test_support.h"

namespace {

using orv::title::testing::FaultLines;
using orv::title::testing::RunCommand;

// The process's resident memory in KiB, from its status file.
std::optional<long> ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return std::nullopt;
}

class SoundRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("sound_run_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    int status = 0;
    const std::string made =
        RunCommand(std::string(ORV_MAKE_TITLE) + " --output " + Game() + " --quit-after-frames 1000000 2>&1", &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << made;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string Game() const { return (root_ / "game").string(); }
  std::string User() const { return (root_ / "user").string(); }

  std::filesystem::path root_;
};

TEST_F(SoundRunTest, ThePadScriptPlaysTheTitleThroughWithItsSoundsAndNoFaultLine) {
  int status = 0;
  const std::string log =
      RunCommand("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 " + std::string(ORVENDRAKE_BINARY) +
                     " --game_data_root=" + Game() + " --user_data_root=" + User() +
                     " --log_level=debug --pad_script=start@30-40,a@80-100,start@330-1000000 2>&1",
                 &status);
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_NE(log.find("Sound framework set up"), std::string::npos) << "the sound system started\n" << log;
  EXPECT_NE(log.find("Match handed back"), std::string::npos) << "the match was played through\n" << log;
  EXPECT_NE(log.find("main answered 0"), std::string::npos) << log;
  EXPECT_TRUE(FaultLines(log).empty()) << "a fault on the way: " << FaultLines(log).front();
}

TEST_F(SoundRunTest, AnIdleRunWithItsMusicPlayingKeepsItsResidentMemoryFlat) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string game = "--game_data_root=" + Game();
    const std::string user = "--user_data_root=" + User();
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execl(ORVENDRAKE_BINARY, ORVENDRAKE_BINARY, game.c_str(), user.c_str(), "--pad_script=idle",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::optional<long> early = ResidentKiB(child);
  std::this_thread::sleep_for(std::chrono::seconds(6));
  const std::optional<long> late = ResidentKiB(child);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(early.has_value() && late.has_value()) << "the program ran for nine seconds";
  // The music streams through a ring of fixed size; a few pages of slack
  // for the allocators' own growth.
  EXPECT_LE(*late - *early, 2048) << "resident memory grew from " << *early << " KiB to " << *late << " KiB";
}

}  // namespace
