/*
 * Runs the suffix scan over files and folders created under a game root and compares the resulting
 * table with expected names, folder flags and identifiers. The fixture turns the guest table into
 * a map, so the order in which the folder is walked does not matter.
 */
#include "port/game/system/listing/folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "port/game/core/names/name_hash.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ScopedFileRoots;

class FolderListingTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The roots are made after the base set-up and dropped before the base tear-down.
    roots_ = std::make_unique<ScopedFileRoots>();
  }
  void TearDown() override {
    roots_.reset();
    GuestTest::TearDown();
  }
  void File(const std::string& relative) { ScopedFileRoots::Write(roots_->game() / relative, "x"); }
  void Folder(const std::string& relative) { std::filesystem::create_directories(roots_->game() / relative); }
  // The table after a scan: name -> (folder flag, identifier).
  std::map<std::string, std::pair<u8, u32>> Scan(const std::string& folder, const std::string& suffix) {
    // Goes through the guest address, so the registration of the function is exercised together
    // with its body.
    GuestCall<void>(0x824D7360, image_.Text(folder), image_.Text(suffix));
    std::map<std::string, std::pair<u8, u32>> out;
    for (u32 i = 0; i < FolderListingCount(); ++i) {
      const FolderListingEntry& e = FolderListingAt(i);
      out[e.name] = {e.isDirectory, e.identifier};
    }
    // A map merges equal keys, so a size below the count would reveal a name listed twice.
    EXPECT_EQ(out.size(), FolderListingCount().value()) << "no name twice";
    return out;
  }
  orv::testing::ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
};

using Table = std::map<std::string, std::pair<u8, u32>>;

TEST_F(FolderListingTest, NamesEndingWithTheSuffixInTheirLowerCaseFormAreListed) {
  File("maps/Level1.DAT");
  File("maps/level2.dat");
  // As long as the suffix itself, so nothing would be left as a stem; "dat" below is shorter than
  // the suffix.
  File("maps/.dat");
  File("maps/readme.txt");
  File("maps/dat");
  Folder("maps/maps.dat");
  Folder("maps/sub");
  const struct {
    std::string what;
    std::string suffix;
    Table table;
  } cases[] = {
      {"a lower-case suffix",
       ".dat",
       {{"Level1.DAT", {0, NameId("Level1")}},
        {"level2.dat", {0, NameId("level2")}},
        {"maps.dat", {1, NameId("maps")}}}},
      {"a capital in the suffix matches nothing", ".DAT", {}},
      {"another suffix", ".txt", {{"readme.txt", {0, NameId("readme")}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Scan("maps", c.suffix), c.table) << c.what;
  }
  Scan("maps", ".dat");
  // The scan before left three rows; a count that was not reset would give 4 here.
  EXPECT_EQ(Scan("maps", ".txt").size(), 1u) << "a second scan starts from an empty table";
  EXPECT_TRUE(Scan("nowhere", ".dat").empty()) << "a folder that cannot be searched";
  // The file is really created, so an empty result cannot come from a missing name.
  File("../outside/secret.dat");
  EXPECT_TRUE(Scan("../outside", ".dat").empty()) << "nothing outside the game data";
}

TEST_F(FolderListingTest, TheFirst128MatchesAreKept) {
  std::set<std::string> names;
  // Two more than the table holds. Which two are left out depends on the walk, so the test checks
  // membership and not exact names.
  for (int i = 0; i < 130; ++i) {
    const std::string name = "f" + std::to_string(i) + ".dat";
    names.insert(name);
    File("many/" + name);
  }
  File("many/other.bin");
  const Table table = Scan("many", ".dat");
  EXPECT_EQ(table.size(), 128u);
  EXPECT_EQ(FolderListingCount().value(), 128u);
  for (const auto& [name, entry] : table) {
    EXPECT_TRUE(names.count(name)) << name;
  }
}

}  // namespace
