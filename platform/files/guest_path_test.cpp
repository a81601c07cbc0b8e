/*
 * Checks how guest names are split, matched against wildcards and resolved to host paths. The
 * split and wildcard tests run over tables of cases without touching files. The resolve tests use
 * a fixture that sets up game and user folders for each test, write real files there, and compare
 * the host path and the flags that come back.
 */
#include "platform/files/guest_path.h"

#include <gtest/gtest.h>

#include "platform/files/platform_files.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"

namespace {

using platform_files::PathUse;

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores. The components are compared only when the error is 0, which is why refused
// cases leave them empty.
struct SplitCase {
  const char* label;
  std::string guest;
  tol::u32 error;
  std::vector<std::string> components;
};

class SplitGuestPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitGuestPathTest, NamesAreCheckedAndSplit) {
  const SplitCase& c = GetParam();
  std::vector<std::string> components;
  EXPECT_EQ(platform_files::SplitGuestPath(c.guest, components), c.error) << c.guest;
  if (c.error == 0) {
    EXPECT_EQ(components, c.components);
  }
}

// The last two cases stand on either side of the length limit: "game:\" has 6 characters, so 253
// letters make 259, which is accepted, and 254 make 260, which is refused.
INSTANTIATE_TEST_SUITE_P(
    Names, SplitGuestPathTest,
    ::testing::Values(SplitCase{"game_device", "game:\\data\\scene.bin", 0, {"data", "scene.bin"}},
                      SplitCase{"drive_d", "d:\\data\\scene.bin", 0, {"data", "scene.bin"}},
                      SplitCase{"device_case_and_slashes", "GAME:/data//./scene.bin", 0, {"data", "scene.bin"}},
                      SplitCase{"no_device", "data\\scene.bin", 0, {"data", "scene.bin"}},
                      SplitCase{"device_root", "game:\\", 0, {}},
                      SplitCase{"unknown_device", "cache:\\scene.bin", kErrorPathNotFound, {}},
                      SplitCase{"host_drive", "c:\\windows\\win.ini", kErrorPathNotFound, {}},
                      SplitCase{"rooted_backslash", "\\etc\\passwd", kErrorPathNotFound, {}},
                      SplitCase{"rooted_slash", "/etc/passwd", kErrorPathNotFound, {}},
                      SplitCase{"parent_after_device", "game:\\..\\secret", kErrorPathNotFound, {}},
                      SplitCase{"parent_inside", "data\\..\\..\\secret", kErrorPathNotFound, {}},
                      SplitCase{"device_without_separator", "game:scene.bin", kErrorInvalidName, {}},
                      SplitCase{"wildcard", "game:\\sc*ne.bin", kErrorInvalidName, {}},
                      SplitCase{"second_colon", "game:\\a:b", kErrorInvalidName, {}},
                      SplitCase{"control_character", std::string("game:\\a\x01", 8), kErrorInvalidName, {}},
                      SplitCase{"too_long", "game:\\" + std::string(254, 'a'), kErrorFilenameTooLong, {}},
                      SplitCase{"longest", "game:\\" + std::string(253, 'a'), 0, {std::string(253, 'a')}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.label); });

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(MatchWildcardTest, ConsoleWildcardsIgnoreCase) {
  // "sc?ne.*" refuses "scne.x" because '?' must take one character: it takes the 'n', and the
  // pattern's own 'n' then meets 'e'. "*.bin" refuses "scene.bink" because the 'k' is left over.
  const WildcardCase cases[] = {
      {"*", "anything.bin", true},    {"*.*", "noextension", true}, {"*.bin", "SCENE.BIN", true},
      {"*.bin", "scene.bink", false}, {"sc?ne.*", "scene.x", true}, {"sc?ne.*", "scne.x", false},
      {"a*b*c", "aXXbYYc", true},     {"a*b*c", "aXXbYY", false},   {"", "", true},
  };
  for (const WildcardCase& c : cases) {
    EXPECT_EQ(platform_files::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// The roots are made after the base class is set up and dropped before it is torn down, so they
// live wholly inside the guest environment.
class ResolveGuestPathTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
  }
  void TearDown() override {
    roots_.reset();
    GuestTest::TearDown();
  }
  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
};

TEST_F(ResolveGuestPathTest, ReadsMatchAnySpellingOfTheGameFile) {
  orv::testing::ScopedFileRoots::Write(roots_->game() / "Data" / "Scene.BIN", "x");
  // Each spelling must give the path as the host spells it, not as the guest does.
  for (const char* name : {"game:\\data\\scene.bin", "d:/DATA/SCENE.bin", "Data\\Scene.BIN"}) {
    platform_files::ResolvedPath r = platform_files::ResolveGuestPath(name, PathUse::kRead);
    EXPECT_TRUE(r.exists) << name;
    EXPECT_EQ(r.host, roots_->game() / "Data" / "Scene.BIN") << name;
  }
}

TEST_F(ResolveGuestPathTest, AWrittenFileHidesTheGameFileAndWritesStayInTheUserFolder) {
  orv::testing::ScopedFileRoots::Write(roots_->game() / "save.dat", "old");
  // The game folder's save.dat must not show here: a write looks in the user folder alone, finds
  // no match and keeps the guest's spelling.
  platform_files::ResolvedPath w = platform_files::ResolveGuestPath("game:\\SAVE.dat", PathUse::kWrite);
  EXPECT_FALSE(w.exists);
  EXPECT_TRUE(w.parentExists);
  EXPECT_EQ(w.host, roots_->user() / "SAVE.dat");

  orv::testing::ScopedFileRoots::Write(roots_->user() / "Save.DAT", "new");
  // The game folder has the exact spelling and the user folder another one; the user folder must
  // still win.
  platform_files::ResolvedPath r = platform_files::ResolveGuestPath("game:\\save.dat", PathUse::kRead);
  EXPECT_EQ(r.host, roots_->user() / "Save.DAT");
}

TEST_F(ResolveGuestPathTest, MissingFolderGivesPathNotFoundWithTheWholeName) {
  // The first of three components is missing, so the host path must still carry all three.
  platform_files::ResolvedPath r = platform_files::ResolveGuestPath("game:\\a\\b\\c.bin", PathUse::kWrite);
  EXPECT_FALSE(r.exists);
  EXPECT_FALSE(r.parentExists);
  EXPECT_EQ(r.error, kErrorPathNotFound);
  EXPECT_EQ(r.host, roots_->user() / "a" / "b" / "c.bin");
}

TEST_F(ResolveGuestPathTest, WithoutRootsNothingResolves) {
  tol::system::SetFileRoots({}, {});
  // The read may fail with any error; the write must report access denied, as it has no folder to
  // go to.
  EXPECT_NE(platform_files::ResolveGuestPath("game:\\x", PathUse::kRead).error, 0u);
  EXPECT_EQ(platform_files::ResolveGuestPath("game:\\x", PathUse::kWrite).error, kErrorAccessDenied);
}

}  // namespace
