/*
 * Runs the golden-file helpers against small files written on the spot. The fixture derives a
 * folder and an .actual path from the running test's name, and clears both before and after the
 * test. Expected mismatches are wrapped in the gtest-spi macros, which turn a failure with the
 * right text into a pass.
 */
#include "testing/golden_file.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orv::testing::ExpectGoldenLines;
using orv::testing::ReadGoldenLines;
using orv::testing::ReadGoldenText;
using orv::testing::TestOutputFolder;

// Golden files of the test's own, in a folder of the build tree; each
// test names its files after itself, as ctest runs them side by side.
class GoldenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
    dir_ = TestOutputFolder() / ("golden_" + name_);
    // A run stopped midway skips TearDown, so leftovers are cleared here as well; a stale .actual
    // file would break the check that a match leaves none.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::remove(Actual());
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fs::remove(Actual());
  }
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(path) << text;
    return path;
  }
  // Must stay equal to the path ExpectGoldenLines builds from the golden file's name, which holds
  // because the tests that look for it write their golden file as name_.
  fs::path Actual() const { return TestOutputFolder() / (name_ + ".actual"); }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string name_;
  fs::path dir_;
};

TEST_F(GoldenFileTest, CommentAndBlankLinesAreNotCompared) {
  const fs::path golden = Write(name_, "# made by hand\nfirst\n\nsecond\n#second comment\n");
  EXPECT_EQ(ReadGoldenLines(golden), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ReadGoldenText(golden), "first\nsecond\n");
  ExpectGoldenLines(golden, {"first", "second"});
  EXPECT_FALSE(fs::exists(Actual())) << "a match leaves no .actual file";
}

TEST_F(GoldenFileTest, ADifferenceFailsAndLeavesTheMadeLinesBesideTheTestProgram) {
  const fs::path golden = Write(name_, "# made by hand\nfirst\nsecond\n");
  EXPECT_NONFATAL_FAILURE(ExpectGoldenLines(golden, {"first", "third"}, "the draw log"), "the draw log differs from");
  ASSERT_TRUE(fs::exists(Actual())) << "the .actual file goes beside the test program";
  EXPECT_EQ(Read(Actual()), "first\nthird\n");
  // dir_ is a subfolder of the output folder, so this path differs from Actual() and the two
  // places can be told apart.
  EXPECT_FALSE(fs::exists(dir_ / (name_ + ".actual"))) << "nothing is written beside the golden file";
}

TEST_F(GoldenFileTest, ANormaliserMapsBothSidesButTheActualFileKeepsTheLinesAsMade) {
  const fs::path golden = Write(name_, "block 0x1000\n");
  const orv::testing::GoldenNormaliser named = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    // Keeps the text before the first space: "block 0x1000" and "block 0x2000" both become "block
    // <address>". Without a space, find gives npos and the whole line is kept.
    for (const std::string& l : lines) out.push_back(l.substr(0, l.find(' ')) + " <address>");
    return out;
  };
  ExpectGoldenLines(golden, {"block 0x2000"}, "the log", named);
  EXPECT_NONFATAL_FAILURE(ExpectGoldenLines(golden, {"other 0x2000"}, "the log", named), "differs");
  EXPECT_EQ(Read(Actual()), "other 0x2000\n");
}

// A fatal failure's statement may not name the test's members.
fs::path g_missing;

TEST_F(GoldenFileTest, AMissingGoldenFileFails) {
  g_missing = dir_ / "none.log";
  EXPECT_FALSE(ReadGoldenLines(g_missing).has_value());
  // The text form gives "" for a missing file and for an empty one alike; only the optional tells
  // them apart.
  EXPECT_EQ(ReadGoldenText(g_missing), "");
  EXPECT_FATAL_FAILURE(ExpectGoldenLines(g_missing, {"a"}), "no golden file");
}

}  // namespace
