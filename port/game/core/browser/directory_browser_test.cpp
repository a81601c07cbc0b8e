/*
 * Checks the directory browser against real files in temporary roots, with the records placed in
 * guest memory. The fixture fills a browser by hand instead of through Construct, so a test can
 * choose its root, path, count and cursor directly. Files are written below `maps`, an operation
 * is called by guest address, and the outcome is read from the record, from the paths collected in
 * `g_opened` and from the owner's word. Several tests also check that no platform handle is left
 * open.
 */
#include "port/game/core/browser/directory_browser.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/platform_files.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;

// Shared by all tests because the callback has no fixture to write to; SetUp empties it.
std::vector<std::string> g_opened;
void RecordOpen(u32 path) { g_opened.emplace_back(Translate<const char>(path)); }

class DirectoryBrowserTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    g_opened.clear();
    // Starts at 1, so a test can tell whether GoUp has cleared it.
    owner_ = image_.Words({1});
    address_ = image_.Reserve(sizeof(DirectoryBrowser));
    DirectoryBrowser& b = browser();
    b.owner = owner_;
    b.active = 1;
    std::strcpy(b.root, "maps");
    std::strcpy(b.path, "maps");
    // The files here end in .txt, as both exclusion texts do, so the scan's exclusion rule can be
    // reached.
    std::strcpy(b.extension, ".txt");
    b.openCallback = ImageBuilder::Bind(GuestEntry<&RecordOpen>, "RecordOpen");
  }
  void TearDown() override {
    roots_.reset();
    GuestTest::TearDown();
  }

  DirectoryBrowser& browser() { return *Translate<DirectoryBrowser>(address_); }
  void File(const std::string& relative) { ScopedFileRoots::Write(roots_->game() / relative, "x"); }
  // Reads only the first `entryCount` entries; slots beyond it may hold rejected or older names.
  std::vector<std::string> Listed() {
    std::vector<std::string> names;
    for (u32 i = 0; i < browser().entryCount; ++i) {
      names.emplace_back(browser().entries[i].name);
    }
    return names;
  }

  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  u32 owner_ = 0;
  u32 address_ = 0;
};

using Names = std::vector<std::string>;

TEST_F(DirectoryBrowserTest, ScanListsFoldersAndFilesWithTheExtensionInLowerCase) {
  for (const char* name : {"Notes.TXT", "abc", ".txt", "readme.md", "thumbs_cache.txt", "my_thumbs_cache.txt",
                           "fifteen_chr.txt", "sixteen_char.txt"}) {
    File(std::string("maps/") + name);
  }
  // Creates the folder Sub as well. Deep.txt must not show up, as the scan does not descend.
  File("maps/Sub/Deep.txt");
  // A leftover cursor, to show that the scan resets it.
  browser().currentIndex = 3;
  ScanNumberedFiles(address_);
  // In the platform's order; "abc" is too short, readme has another
  // extension, the two names ending in an exclusion text are dropped.
  EXPECT_EQ(Listed(), (Names{".txt", "notes.txt", "sub", "fifteen_chr.txt", "sixteen_char.txt"}));
  EXPECT_EQ(browser().entries[2].isDirectory, 1u);
  EXPECT_EQ(browser().entries[1].isDirectory, 0u);
  EXPECT_EQ(browser().currentIndex, 0u);
  EXPECT_EQ(PlatformOpenHandleCount(), 0u) << "the scan leaves no search open";
}

TEST_F(DirectoryBrowserTest, AFolderThatCannotBeSearchedListsNothing) {
  // A leftover count, which has to become 0 even though the search never starts.
  browser().entryCount = 3;
  std::strcpy(browser().path, "missing");
  ScanNumberedFiles(address_);
  EXPECT_EQ(browser().entryCount, 0u);
  EXPECT_EQ(browser().currentIndex, 0u);
  // Names outside the game data folder are refused by the search.
  std::strcpy(browser().path, "../maps");
  // With this file present, a search that merely dropped the leading dots would list something.
  File("maps/a.txt");
  ScanNumberedFiles(address_);
  EXPECT_EQ(browser().entryCount, 0u);
}

TEST_F(DirectoryBrowserTest, AtMost64EntriesAreListed) {
  // Numbers from 100 to 169 all have three digits, so name order is number order and the 64th
  // entry is f163.
  for (int i = 0; i < 70; ++i) {
    File("maps/f" + std::to_string(100 + i) + ".txt");
  }
  ScanNumberedFiles(address_);
  EXPECT_EQ(browser().entryCount, 64u);
  EXPECT_EQ(std::string(browser().entries[63].name), "f163.txt");
  // The scan stopped before the folder ran out, so this depends on its closing the search itself.
  EXPECT_EQ(PlatformOpenHandleCount(), 0u);
}

TEST_F(DirectoryBrowserTest, SelectDescendsOrOpensAndGoUpClimbsToTheRoot) {
  File("maps/a.txt");
  File("maps/Sub/Deep.txt");
  ScanNumberedFiles(address_);
  ASSERT_EQ(Listed(), (Names{"sub", "a.txt"})) << "the platform's order: capitals first";

  // Two steps over two entries go from 0 to 1 and wrap back to 0, the folder.
  DirectoryBrowser::Next(address_);
  DirectoryBrowser::Next(address_);
  DirectoryBrowser::Select(address_);
  EXPECT_EQ(std::string(browser().path), "maps/sub");
  EXPECT_EQ(Listed(), (Names{"deep.txt"}));
  // The scan of the subfolder put the cursor at 0, so this picks deep.txt.
  DirectoryBrowser::Select(address_);
  EXPECT_EQ(g_opened, (Names{"maps/sub/deep.txt"}));

  // The first step only removes the picked file's name; the second leaves the subfolder.
  DirectoryBrowser::GoUp(address_);
  EXPECT_EQ(std::string(browser().path), "maps/sub");
  DirectoryBrowser::GoUp(address_);
  EXPECT_EQ(std::string(browser().path), "maps");
  EXPECT_EQ(Listed(), (Names{"sub", "a.txt"}));
  // Arriving at the root is not leaving the browser; only the next GoUp clears the word.
  EXPECT_EQ(Load<u32>(owner_), 1u);
  DirectoryBrowser::GoUp(address_);
  EXPECT_EQ(std::string(browser().path), "maps") << "at the root the path stays";
  EXPECT_EQ(Load<u32>(owner_), 0u) << "the owner's open word is cleared";
}

// The root differs from the path here, so the first call takes the cutting branch, finds no slash
// and cuts at 0.
TEST_F(DirectoryBrowserTest, GoUpOnAPathWithoutSeparatorEmptiesIt) {
  std::strcpy(browser().root, "a");
  std::strcpy(browser().path, "maps");
  DirectoryBrowser::GoUp(address_);
  EXPECT_EQ(std::string(browser().path), "");
  EXPECT_EQ(Load<u32>(owner_), 1u);
  DirectoryBrowser::GoUp(address_);
  EXPECT_EQ(Load<u32>(owner_), 0u) << "an empty path counts as the root";
}

TEST_F(DirectoryBrowserTest, NextWrapsAndInactiveBrowsersDoNothing) {
  DirectoryBrowser& b = browser();
  b.entryCount = 3;
  b.currentIndex = 2;
  DirectoryBrowser::Next(address_);
  EXPECT_EQ(b.currentIndex, 0u);
  b.entryCount = 1;
  // With a single entry the cursor wraps onto itself.
  DirectoryBrowser::Next(address_);
  EXPECT_EQ(b.currentIndex, 0u);

  b.entryCount = 3;
  // A valid file under the cursor, so Select would call the callback if it ignored `active`.
  // Likewise the path equals the root, where an active GoUp would clear the owner's word.
  b.entries[0] = DirectoryEntry{0, "x.txt"};
  b.active = 0;
  DirectoryBrowser::Next(address_);
  DirectoryBrowser::Select(address_);
  DirectoryBrowser::GoUp(address_);
  DirectoryBrowser::Print(address_);
  EXPECT_EQ(b.currentIndex, 0u);
  EXPECT_EQ(std::string(b.path), "maps");
  EXPECT_TRUE(g_opened.empty());
  EXPECT_EQ(Load<u32>(owner_), 1u);
}

TEST_F(DirectoryBrowserTest, APathThatWouldPassItsBoundIsRefused) {
  DirectoryBrowser& b = browser();
  const std::string deep(250, 'd');
  std::strcpy(b.path, deep.c_str());
  b.entryCount = 1;
  b.entries[0] = DirectoryEntry{0, "name.txt"};
  DirectoryBrowser::Select(address_);
  // 250 characters, a separator and the 8 of name.txt make 259, over the limit of 255.
  EXPECT_EQ(std::string(b.path), deep) << "separator and name would need 259 bytes";
  EXPECT_TRUE(g_opened.empty());

  // An index past the 64 entries (a damaged count) reaches no entry.
  b.entryCount = 100;
  // 70 is below the count of 100, so only the comparison with the table size stops it.
  b.currentIndex = 70;
  DirectoryBrowser::Select(address_);
  EXPECT_EQ(std::string(b.path), deep);
  EXPECT_TRUE(g_opened.empty());
  b.entryCount = 1;
  b.currentIndex = 0;

  // One that just fits (255 characters) is taken.
  b.path[246] = 0;
  // The path was cut to 246 characters, and 246 + 1 + 8 = 255 leaves the last byte for the
  // terminator. The entry is a file, so the callback runs once.
  DirectoryBrowser::Select(address_);
  EXPECT_EQ(std::string(b.path).size(), 255u);
  EXPECT_EQ(g_opened.size(), 1u);
}

TEST_F(DirectoryBrowserTest, FindRecordAndSmallRoutines) {
  const u32 record = image_.Reserve(sizeof(FileFindRecord));
  FileFindRecord::Reset(record);
  EXPECT_EQ(Translate<FileFindRecord>(record)->searchHandle, -1);
  // Reset left the handle at -1, which Next tests before it asks the platform for anything.
  EXPECT_EQ(FileFindRecord::Next(record), 0u) << "no search, nothing read";

  File("maps/one.txt");
  File("maps/two.txt");
  ASSERT_EQ(FileFindRecord::FindFirst(record, image_.Text("maps")), 1u);
  EXPECT_EQ(std::string(Translate<FileFindRecord>(record)->name), "one.txt");
  EXPECT_EQ(FileFindRecord::Next(record), 1u);
  EXPECT_EQ(std::string(Translate<FileFindRecord>(record)->name), "two.txt");
  EXPECT_EQ(FileFindRecord::Next(record), 0u);
  EXPECT_EQ(Translate<FileFindRecord>(record)->searchHandle, -1) << "a failed read closes the search";
  EXPECT_EQ(PlatformOpenHandleCount(), 0u);

  // Lower case for 'A' to 'Z' only; the terminator is copied.
  const u32 out = image_.Reserve(300);
  // The underscore, the digits, the dot and the two bytes above 0x7F lie outside 'A' to 'Z' and
  // must come through unchanged.
  const u8 mixed[] = {'M', 'a', 'P', '_', '0', '9', '.', 'Z', 0xC4, 0x80, 0};
  const u8 lowered[] = {'m', 'a', 'p', '_', '0', '9', '.', 'z', 0xC4, 0x80, 0};
  EXPECT_EQ(CopyLowercaseBounded(out, image_.Bytes(mixed, sizeof(mixed))), out + sizeof(mixed));
  EXPECT_EQ(std::memcmp(Translate<u8>(out), lowered, sizeof(lowered)), 0);
  // A source of 256 or more characters: 256 bytes written, no terminator.
  Store<u8>(out + 256, 0x55);
  // 280 characters exceed the bound, so the copy stops after 256 bytes; the 0x55 placed just
  // behind them shows that nothing more was written.
  EXPECT_EQ(CopyLowercaseBounded(out, image_.Text(std::string(280, 'Q'))), out + 256);
  EXPECT_EQ(Load<u8>(out + 255), 'q');
  EXPECT_EQ(Load<u8>(out + 256), 0x55);

  // The second word is -16 as a signed offset, and it counts from its own address, `word + 4`.
  const u32 word = image_.Words({0x100, 0xFFFFFFF0});
  RelocateSelfRelative(word);
  RelocateSelfRelativeCopy(word + 4);
  EXPECT_EQ(Load<u32>(word), word + 0x100);
  EXPECT_EQ(Load<u32>(word + 4), word + 4 - 16);
}

TEST_F(DirectoryBrowserTest, ConstructorScansTheRootAndKeepsThePickRoutine) {
  File(std::string(kBrowserRoot) + "/b" + kBrowserExtension);
  File(std::string(kBrowserRoot) + "/a" + kBrowserExtension);
  File(std::string(kBrowserRoot) + "/skip.bin");
  const u32 pick = ImageBuilder::Bind(GuestEntry<&RecordOpen>, "RecordOpen");
  // Fills the record with nonzero bytes, so the zero owner and the count of 2 below must come from
  // the constructor and its scan.
  std::memset(Translate<u8>(address_), 0xEE, sizeof(DirectoryBrowser));
  EXPECT_EQ(DirectoryBrowser::Construct(address_, pick), address_);
  EXPECT_EQ(browser().classTable, DirectoryBrowserClassTable());
  EXPECT_EQ(browser().active, 1u);
  EXPECT_EQ(browser().owner, 0u);
  EXPECT_STREQ(browser().path, kBrowserRoot);
  EXPECT_EQ(browser().openCallback, pick);
  EXPECT_EQ(browser().entryCount, 2u);

  // The cursor steps back from the first entry to the last.
  DirectoryBrowser::SelectPrevious(address_);
  EXPECT_EQ(browser().currentIndex, 1u);
  DirectoryBrowser::SelectPrevious(address_);
  EXPECT_EQ(browser().currentIndex, 0u);
  // Without the test for an empty list, 0 - 1 would wrap to the largest 32-bit value.
  browser().entryCount = 0;
  DirectoryBrowser::SelectPrevious(address_);
  EXPECT_EQ(browser().currentIndex, 0u) << "an empty list does not move";
}

}  // namespace
