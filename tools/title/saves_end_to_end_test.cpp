// The options save on the real program, across runs on one user-data
// folder: a run whose pad presses Start flips the title's option and, once
// the match it starts has handed back, saves it; the next run reads it
// back, and a run on a save damaged in between reports it, keeps it beside
// the new save and starts from the defaults.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kit/core/big_endian_bytes.h"
#include "port/game/core/signin/options_save_buffer.h"
#include "port/game/core/util/options_record.h"
#include "tools/title/match_title.h"
#include "tools/title/title_folder.h"
#include "tools/title/title_test_support.h"

namespace {

using orv::title::testing::FaultLines;
using orv::title::testing::RunCommand;

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class SavesEndToEndTest : public ::testing::Test {
 protected:
  // An idle run ends after this many frames; a run that plays the match
  // through ends itself at the hand-back, long before its limit.
  static constexpr unsigned kIdleFrames = 150;
  static constexpr unsigned kMatchFrames = 3000;

  void SetUp() override {
    root_ = fs::temp_directory_path() / ("saves_end_to_end_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // One run at debug level on the test's user-data folder, the title made
  // anew for its frames; it must end with main's answer 0.
  std::string Run(const std::string& pad_script) {
    const unsigned frames = pad_script == "idle" ? kIdleFrames : kMatchFrames;
    int status = 0;
    const std::string made = RunCommand(std::string(ORV_MAKE_TITLE) + " --output " + (root_ / "game").string() +
                                            " --quit-after-frames " + std::to_string(frames) + " 2>&1",
                                        &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << made;
    const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 " +
                                std::string(ORVENDRAKE_BINARY) + " --game_data_root=" + (root_ / "game").string() +
                                " --user_data_root=" + (root_ / "user").string() +
                                " --log_level=debug --pad_script=" + pad_script + " 2>&1";
    std::string log = RunCommand(command, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("main answered 0"), std::string::npos) << log;
    return log;
  }

  // The save's data file: the only package of the title's one profile.
  fs::path SaveFile() const {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root_ / "user" / "content", ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename() == "savedata" && it->path().parent_path().filename() == "data") {
        return it->path();
      }
    }
    return {};
  }

  // The title's option as the save file holds it: the options record's
  // setting bits, the first bytes of the image's data. The image is checked
  // first: its size, version and data size.
  int SavedOption() const {
    const std::string bytes = ReadBytes(SaveFile());
    if (bytes.size() != SaveImageStoredSize(kOptionsSaveDataSize)) {
      ADD_FAILURE() << "a save of " << bytes.size() << " bytes";
      return -1;
    }
    const auto* b = reinterpret_cast<const tol::u8*>(bytes.data());
    EXPECT_EQ(tol::LoadBigEndian32(b + 4), kSaveImageVersion);
    EXPECT_EQ(tol::LoadBigEndian32(b + 12), kOptionsSaveDataSize);
    const tol::u16 bits = static_cast<tol::u16>((b[kSaveImageHeaderSize] << 8) | b[kSaveImageHeaderSize + 1]);
    return (bits >> orv::title::kTitleOptionFlag) & 1;
  }

  static std::string ReadLine(int value) {
    return std::string("print: ") + orv::title::kOptionReadText + " " + std::to_string(value);
  }

  fs::path root_;
};

TEST_F(SavesEndToEndTest, TheOptionSavedOnStartIsReadByTheNextRunAndADamagedSaveIsKeptAside) {
  // The first run: no save yet, the defaults; Start flips the option, the
  // match plays through and, handed back, the front end saves.
  std::string log = Run(orv::title::match::kPadScript);
  EXPECT_NE(log.find(ReadLine(0)), std::string::npos) << log;
  EXPECT_TRUE(FaultLines(log).empty()) << FaultLines(log).front();
  ASSERT_FALSE(SaveFile().empty()) << "the first run leaves a save";
  EXPECT_EQ(SavedOption(), 1);
  // Signed in is the local profile of pad 0 the run made, and the save is
  // that profile's: the package lies below its user id.
  const std::string profiles = ReadBytes(root_ / "user" / "profiles" / "profiles.toml");
  EXPECT_NE(profiles.find("pad = 0"), std::string::npos) << profiles;
  EXPECT_NE(profiles.find("sign_in = 'local'"), std::string::npos) << profiles;
  const std::string owner = fs::relative(SaveFile(), root_ / "user" / "content").begin()->string();
  EXPECT_NE(profiles.find("user_id = '" + owner + "'"), std::string::npos) << owner << "\n" << profiles;
  const std::string first_save = ReadBytes(SaveFile());

  // The second run reads it and, without Start, leaves it as it is.
  log = Run("idle");
  EXPECT_NE(log.find(ReadLine(1)), std::string::npos) << "the second run reads the saved option\n" << log;
  EXPECT_TRUE(FaultLines(log).empty()) << FaultLines(log).front();
  EXPECT_EQ(ReadBytes(SaveFile()), first_save);

  // A byte of the options data flipped: the third run refuses the save
  // (one line), keeps it whole beside the new one and starts from the
  // defaults, which its Start flips and saves anew.
  std::string damaged = first_save;
  damaged[kSaveImageHeaderSize + 100] = static_cast<char>(damaged[kSaveImageHeaderSize + 100] ^ 0x5A);
  {
    std::ofstream out(SaveFile(), std::ios::binary | std::ios::trunc);
    out << damaged;
  }
  const fs::path save = SaveFile();
  log = Run(orv::title::match::kPadScript);
  EXPECT_NE(log.find(ReadLine(0)), std::string::npos) << "the damaged save is not applied\n" << log;
  EXPECT_EQ(log.find(ReadLine(1)), std::string::npos) << log;
  const std::vector<std::string> faults = FaultLines(log);
  ASSERT_EQ(faults.size(), 1u) << log;
  EXPECT_NE(faults[0].find("checksum check failed"), std::string::npos) << faults[0];
  EXPECT_NE(faults[0].find("kept as save:\\savedata.damaged"), std::string::npos) << faults[0];
  EXPECT_EQ(ReadBytes(fs::path(save) += ".damaged"), damaged) << "the damaged save is kept whole";
  EXPECT_EQ(SavedOption(), 1) << "the defaults' option flipped and saved anew";

  // And the fourth reads the new save.
  log = Run("idle");
  EXPECT_NE(log.find(ReadLine(1)), std::string::npos) << log;
  EXPECT_TRUE(FaultLines(log).empty()) << FaultLines(log).front();
  EXPECT_EQ(ReadBytes(fs::path(save) += ".damaged"), damaged);
}

}  // namespace
