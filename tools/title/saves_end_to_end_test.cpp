// The options save on the real program, across runs on one user-data
// folder: a run whose pad presses Start flips the title's option and, once
// the match it starts has handed back, saves it; the next run reads it
// back. A damaged metadata file beside it costs nothing of the save: it is
// said, kept aside and written anew; a save damaged in between (empty,
// cut, a byte flipped) is said, kept beside the new save, and the run
// starts from the defaults.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/core/big_endian_bytes.h"
#include "port/game/core/options/options_record.h"
#include "port/game/net/storage/options_save_buffer.h"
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

// Every file of the user-data folder whose name ends in `suffix`, with its size.
std::vector<std::pair<fs::path, uintmax_t>> FilesEndingIn(const fs::path& root, const std::string& suffix) {
  std::vector<std::pair<fs::path, uintmax_t>> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.emplace_back(it->path(), it->file_size(ec));
    }
  }
  return found;
}

TEST_F(SavesEndToEndTest, TheOptionSavedIsReadByTheNextRunWhateverBefellItsFilesAndEachDamageIsSaidOnce) {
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
  // A file written for the first time keeps no previous one beside it.
  for (const auto& [path, size] : FilesEndingIn(root_ / "user", ".prev")) {
    EXPECT_NE(size, 0u) << path << ": an empty previous file where there was none";
  }
  EXPECT_FALSE(fs::exists(fs::path(SaveFile()) += ".prev"));
  const fs::path save = SaveFile();
  const fs::path metadata = save.parent_path().parent_path() / "metadata.toml";
  const std::string first_save = ReadBytes(save);
  const std::string first_metadata = ReadBytes(metadata);

  // The second run reads it and, without Start, leaves it as it is.
  log = Run("idle");
  EXPECT_NE(log.find(ReadLine(1)), std::string::npos) << "the second run reads the saved option\n" << log;
  EXPECT_TRUE(FaultLines(log).empty()) << FaultLines(log).front();
  EXPECT_EQ(ReadBytes(save), first_save);

  // Each damage in turn, on the same folder, then an idle run: what it
  // reads, the one line that says what happened, and what is kept aside.
  std::string flipped = first_save;
  flipped[kSaveImageHeaderSize + 100] = static_cast<char>(flipped[kSaveImageHeaderSize + 100] ^ 0x5A);
  const struct {
    const char* name;
    fs::path file;      // what is damaged
    std::string bytes;  // what it then holds
    int read;           // the option the run reads
    std::string says;   // in the one fault line
    const char* kept;   // the damaged file kept beside it as; none: nothing to keep
  } rows[] = {
      {"the metadata only", metadata, "display_name = [", 1, "kept as metadata.toml.damaged and written anew",
       ".damaged"},
      {"a zero-length save", save, "", 0, "is empty (0 bytes), so there is nothing to keep aside", nullptr},
      {"a cut save", save, first_save.substr(0, 1000), 0, "byte count or payload size check failed", ".damaged"},
      {"a flipped byte", save, flipped, 0, "checksum check failed", ".damaged2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      std::ofstream out(row.file, std::ios::binary | std::ios::trunc);
      out << row.bytes;
    }
    log = Run("idle");
    EXPECT_NE(log.find(ReadLine(row.read)), std::string::npos) << "the run reads " << row.read << "\n" << log;
    const std::vector<std::string> faults = FaultLines(log);
    ASSERT_EQ(faults.size(), 1u) << "the damage is said once\n" << log;
    EXPECT_NE(faults[0].find(row.says), std::string::npos) << faults[0];
    if (row.kept != nullptr) {
      EXPECT_EQ(ReadBytes(fs::path(row.file) += row.kept), row.bytes) << "kept whole as " << row.kept;
    }
    if (row.file == metadata) {
      EXPECT_EQ(ReadBytes(metadata), first_metadata) << "written anew as it was";
      EXPECT_EQ(ReadBytes(save), first_save) << "the intact save is left as it is";
    } else if (row.kept != nullptr) {
      EXPECT_FALSE(fs::exists(save)) << "the damaged save is moved aside";
    }
    // What the next runs read again: the save as the first run wrote it.
    {
      std::ofstream out(save, std::ios::binary | std::ios::trunc);
      out << first_save;
    }
  }

  // A run whose Start saves anew after a damaged save: the defaults'
  // option flipped and saved; the damaged saves stay beside it.
  {
    std::ofstream out(save, std::ios::binary | std::ios::trunc);
    out << flipped;
  }
  log = Run(orv::title::match::kPadScript);
  EXPECT_NE(log.find(ReadLine(0)), std::string::npos) << "the damaged save is not applied\n" << log;
  ASSERT_EQ(FaultLines(log).size(), 1u) << log;
  EXPECT_NE(FaultLines(log)[0].find("kept as save:\\savedata.damaged3"), std::string::npos) << FaultLines(log)[0];
  EXPECT_EQ(SavedOption(), 1) << "the defaults' option flipped and saved anew";
  log = Run("idle");
  EXPECT_NE(log.find(ReadLine(1)), std::string::npos) << log;
  EXPECT_TRUE(FaultLines(log).empty()) << FaultLines(log).front();
  EXPECT_EQ(ReadBytes(fs::path(save) += ".damaged"), first_save.substr(0, 1000));
  EXPECT_EQ(ReadBytes(fs::path(save) += ".damaged2"), flipped);
  EXPECT_EQ(ReadBytes(fs::path(save) += ".damaged3"), flipped);
}

}  // namespace
