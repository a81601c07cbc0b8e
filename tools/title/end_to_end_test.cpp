// The whole chain on the real program: orv-make-title writes the synthetic
// title, the program boots it headless, runs its frames and ends when the
// start-up script asks it to.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Step {
  const char* what;
  const char* log_text;
};

// In the order the run takes them.
const Step kSteps[] = {
    {"the runtime loads the image", "Loaded game:\\default.xex"},
    {"the run time's start-up runs the initialiser table and calls main", "Static initialisation done"},
    {"the system object starts", "System start-up done"},
    {"GameApp::Init spawns the start-up script from the files it loaded", "Script instance 0 runs module"},
    {"GameApp::Init ends", "Game initialised"},
    {"the frame loop runs frames until the script asks to end", "A script asks the game to end"},
    {"GameApp::Run returns and main ends", "main answered 0"},
    {"the host sees the guest main thread end", "Execution complete"},
};

std::string RunCommand(const std::string& command, int* status) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return {};
  }
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
    output.append(buffer, n);
  }
  *status = pclose(pipe);
  return output;
}

TEST(EndToEndTest, TheProgramBootsTheSyntheticTitleRunsItsFramesAndEnds) {
  auto root = std::filesystem::temp_directory_path() / ("end_to_end_" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  int status = 0;
  std::string made = RunCommand(std::string(ORV_MAKE_TITLE) + " --output " + (root / "game").string() +
                             " --quit-after-frames 20 2>&1",
                         &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << made;

  // A hang must fail the test, not the CI run.
  std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 " + std::string(ORVENDRAKE_BINARY) +
                        " --game_data_root=" + (root / "game").string() +
                        " --user_data_root=" + (root / "user").string() + " 2>&1";
  std::string log = RunCommand(command, &status);
  size_t at = 0;
  for (const Step& step : kSteps) {
    size_t found = log.find(step.log_text, at);
    ASSERT_NE(found, std::string::npos) << "missing step: " << step.what << " (\"" << step.log_text << "\")\n" << log;
    at = found;
  }
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_EQ(log.find("[critical]"), std::string::npos) << log;
  EXPECT_EQ(log.find("trap hit"), std::string::npos) << "a broken invariant on the way\n" << log;
  std::filesystem::remove_all(root);
}

}  // namespace
