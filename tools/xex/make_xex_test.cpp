// The tool end to end: a raw image goes in, the kit's loader reads it back.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/xex_image.h"

namespace {

// The process id keeps test processes that run at the same time out of each other's files. An
// existing directory is not an error.
std::filesystem::path TempDir() {
  auto dir = std::filesystem::temp_directory_path() / ("make_xex_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs through the shell, which drops the tool's stderr. The wait status is decoded into the exit
// code, or -1 if the tool didn't exit normally.
int RunTool(const std::string& arguments) {
  int status = std::system((std::string(ORV_MAKE_XEX) + " " + arguments + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<tol::u8> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MakeXexTest, ImageRoundTripsThroughTheToolAndTheLoader) {
  auto dir = TempDir();
  std::vector<tol::u8> image(0x2000, 0);
  // The last write lands at 299 * 7 = 2093, inside the 8192 bytes, and leaves a long zero tail.
  // Values wrap after 255.
  for (size_t i = 0; i < 300; ++i) image[i * 7] = static_cast<tol::u8>(i);
  // The temporary stream closes at the end of this statement, so the data is on file before the
  // tool runs.
  std::ofstream(dir / "image.bin", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  for (const char* mode : {"", "--uncompressed"}) {
    ASSERT_EQ(RunTool(fmt::format("--image {} --entry 0x82110000 --title-id 0x4F520001 --import "
                                  "xam.xex:0x82000010,0x82000014 --output {} {}",
                                  (dir / "image.bin").string(), (dir / "default.xex").string(), mode)),
              0);
    std::string error;
    auto parsed = tol::system::ParseXex(ReadFile(dir / "default.xex"), error);
    ASSERT_TRUE(parsed.has_value()) << error;
    EXPECT_EQ(parsed->image, image) << mode;
    EXPECT_EQ(parsed->entry_point, 0x82110000u);
    EXPECT_EQ(parsed->title_id, 0x4F520001u);
    // One import is expected per address, not per library. This must stop the test on a mismatch
    // because the next line indexes element 1.
    ASSERT_EQ(parsed->imports.size(), 2u);
    EXPECT_EQ(parsed->imports[1].record_address, 0x82000014u);
  }
  std::filesystem::remove_all(dir);
}

TEST(MakeXexTest, BadArgumentsAreRefusedWithUsage) {
  auto dir = TempDir();
  EXPECT_EQ(RunTool(""), 2);
  // Parsing stops at "nope", so the placeholder paths x and y are never opened.
  EXPECT_EQ(RunTool("--image x --entry nope --output y"), 2);
  EXPECT_EQ(RunTool("--image x --entry 0x82110000 --output y --import nolibrary"), 2);
  // The arguments are well formed here, so the failure comes from opening the image and gives 1
  // rather than 2.
  EXPECT_EQ(RunTool(fmt::format("--image {} --entry 0x82110000 --output {}", (dir / "missing.bin").string(),
                                (dir / "out.xex").string())),
            1);
  std::filesystem::remove_all(dir);
}

}  // namespace
