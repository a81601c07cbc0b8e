/*
 * Runs the browser and its search record against real files in a temporary folder that stands in
 * for the game data. Each case creates its files first and constructs or rescans afterwards,
 * because a listing shows only what was there when the scan ran. The browser itself sits in guest
 * memory, since the scan hands the guest address of its path to the search.
 */
#include "port/game/core/browser/file_browser.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/find_file.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace fs = std::filesystem;

class FileBrowserTest : public orv::testing::GuestTest {
 protected:
  // The folder has to exist and be set as the game data folder before a test constructs a browser,
  // because construction already scans.
  void SetUp() override {
    GuestTest::SetUp();
    // One folder per test and run: ctest runs the cases side by side.
    root_ = fs::temp_directory_path() / fmt::format("orv_file_browser_{}_{}",
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                                    std::chrono::steady_clock::now().time_since_epoch().count());
    fs::remove_all(root_);
    fs::create_directories(root_);
    platform::SetGameDataFolder(root_);
    browser_ = Translate<FileBrowser>(image_.Reserve(sizeof(FileBrowser)));
  }
  // The setting is withdrawn before the folder is deleted, and the base fixture goes down last.
  void TearDown() override {
    platform::SetGameDataFolder({});
    fs::remove_all(root_);
    GuestTest::TearDown();
  }
  // Creates missing parent folders too, so "levels/one.scn" needs no preparation.
  void Touch(const fs::path& relative) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "x";
  }
  // Reads only up to entryCount, as later slots may hold stale names. Directories get the prefix
  // "dir " to tell them from files.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (u32 i = 0; i < browser_->entryCount; ++i) {
      names.push_back(std::string(browser_->entries[i].directory ? "dir " : "") + browser_->entries[i].name);
    }
    return names;
  }
  void ListDirectory(std::string_view directory) {
    // Clearing the whole field keeps the end of a longer earlier path from trailing a shorter one.
    // The path must stay under 256 characters.
    std::memset(browser_->currentDirectory, 0, 256);
    std::memcpy(browser_->currentDirectory, directory.data(), directory.size());
    FileBrowser::Scan(browser_);
  }

  fs::path root_;
  orv::testing::ImageBuilder image_;
  FileBrowser* browser_ = nullptr;
};

// The expected order follows the names on disk, before lowering: "B.SCN" precedes "a.scn" because
// 'B' (0x42) sorts below 'a' (0x61).
TEST_F(FileBrowserTest, TheRootListsDirectoriesAndTheFilesWithTheExtensionInTheirOrder) {
  for (const char* name : {"a.scn", "B.SCN", "abc", ".scn", "notes.txt", "_placeholder.scn", "x_placeholder.scn",
                           "default_menu.scn", "abcdefghijk.scn", "long_name_of_a_stage.scn"}) {
    Touch(name);
  }
  fs::create_directories(root_ / "levels");
  FileBrowser::Construct(browser_);
  EXPECT_EQ(browser_->active, 1);
  EXPECT_EQ(browser_->cursor, 0u);
  EXPECT_EQ(browser_->classTable, FileBrowserClassTable());
  // ".scn" is the whole extension (4 characters); "abc" is too short; the
  // 16-character tails of the exclusions are not listed, a 15-character name
  // always is; capitals are listed in lower case.
  EXPECT_EQ(Names(), (std::vector<std::string>{".scn", "b.scn", "a.scn", "abcdefghijk.scn", "dir levels",
                                               "long_name_of_a_stage.scn"}));
}

TEST_F(FileBrowserTest, ASubdirectoryWithOnlyDotsOrAMissingOneListsNothing) {
  fs::create_directories(root_ / "levels" / "empty");
  Touch("levels/one.scn");
  FileBrowser::Construct(browser_);
  ListDirectory("levels");
  EXPECT_EQ(Names(), (std::vector<std::string>{"dir empty", "one.scn"})) << "no \".\" or \"..\"";
  ListDirectory("levels/empty");
  EXPECT_TRUE(Names().empty());
  // The search fails to start here, so the empty result comes from the counters the scan resets
  // first.
  ListDirectory("missing");
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(browser_->cursor, 0u);
  FileBrowser::ResetToRoot(browser_);
  EXPECT_EQ(Names(), (std::vector<std::string>{"dir levels"}));
}

TEST_F(FileBrowserTest, AFolderOfManyEntriesIsListedUpToTheSixtyFourth) {
  for (int i = 0; i < 70; ++i) {
    // Two digits make name order equal number order, so slot 63 must hold stage63 and the last six
    // files are left out.
    Touch(fmt::format("stage{:02}.scn", i));
  }
  FileBrowser::Construct(browser_);
  ASSERT_EQ(browser_->entryCount, 64u);
  EXPECT_STREQ(browser_->entries[63].name, "stage63.scn");
}

TEST_F(FileBrowserTest, PathsOutsideTheGameDataFolderAreRefused) {
  fs::create_directories(root_ / "inside");
  Touch("inside/a.scn");
  FileBrowser::Construct(browser_);
  orv::testing::ScopedLogCapture log;
  // FindFirst itself checks only the length, so these refusals come from the platform's search.
  // The second path starts inside the folder and still climbs to its parent.
  for (const char* path : {"..", "inside/../..", "c:\\windows"}) {
    ListDirectory(path);
    EXPECT_TRUE(Names().empty()) << path;
  }
  // A path that would not fit the pattern buffer is refused too.
  GuestStackFrame frame(sizeof(DirectorySearch));
  DirectorySearch::Init(frame.as<DirectorySearch>());
  // One character over the limit: 6 + 264 + 3 = 273, against a buffer of 272.
  EXPECT_EQ(DirectorySearch::FindFirst(frame.as<DirectorySearch>(), image_.Text(std::string(264, 'd'))), 0u);
  EXPECT_TRUE(log.Contains("does not fit"));
  // A valid path still lists after the refusals, so they leave nothing behind in the browser.
  ListDirectory("inside");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.scn"}));
}

TEST_F(FileBrowserTest, SelectPreviousWrapsAndDoesNothingOnAnEmptyListOrWhenInactive) {
  for (const char* name : {"1.scn", "2.scn", "3.scn", "4.scn", "5.scn"}) {
    Touch(name);
  }
  FileBrowser::Construct(browser_);
  ASSERT_EQ(browser_->entryCount, 5u);
  // From cursor 0 this wraps to the last of five entries, index 4; the next call takes the plain
  // step to 3.
  FileBrowser::SelectPrevious(browser_);
  EXPECT_EQ(browser_->cursor, 4u);
  FileBrowser::SelectPrevious(browser_);
  EXPECT_EQ(browser_->cursor, 3u);
  browser_->active = 0;
  FileBrowser::SelectPrevious(browser_);
  EXPECT_EQ(browser_->cursor, 3u);
  browser_->active = 1;
  // The rescan puts the cursor back to 0, and the empty list must keep it there.
  ListDirectory("missing");
  FileBrowser::SelectPrevious(browser_);
  EXPECT_EQ(browser_->cursor, 0u);
  FileBrowser::Destruct(browser_);
  EXPECT_EQ(browser_->classTable, FileBrowserBaseClassTable());
}

TEST_F(FileBrowserTest, TheSearchRecordClosesWhatItHolds) {
  Touch("a.scn");
  Touch("b.scn");
  GuestStackFrame frame(sizeof(DirectorySearch));
  DirectorySearch* search = frame.as<DirectorySearch>();
  DirectorySearch::Init(search);
  const u32 empty = image_.Text("");
  ASSERT_EQ(DirectorySearch::FindFirst(search, empty), 1u);
  EXPECT_STREQ(search->name, "a.scn");
  // Kept so that the handle can be closed again below: an answer of 0 shows it was closed already.
  // This relies on the second search getting a different handle value.
  const u32 first = search->handle;
  ASSERT_EQ(DirectorySearch::FindFirst(search, empty), 1u);
  EXPECT_EQ(PlatformCloseHandle(first), 0u) << "the second search closed the first";
  DirectorySearch::Close(search);
  EXPECT_EQ(search->open, 0);
  EXPECT_EQ(search->handle, DirectorySearch::kNoHandle);
  // A failed start must leave the record closed, with nothing for a later Close to release.
  EXPECT_EQ(DirectorySearch::FindFirst(search, image_.Text("missing")), 0u);
  EXPECT_EQ(search->open, 0);
}

}  // namespace
