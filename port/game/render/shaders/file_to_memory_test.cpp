#include "port/game/render/shaders/file_to_memory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class MapSource : public FileToMemorySource {
 public:
  std::optional<std::vector<u8>> Read(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) {
      return std::nullopt;
    }
    return it->second;
  }
  std::map<std::string, std::vector<u8>> files;
};

class FileToMemoryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    before_ = SetFileToMemorySource(&source_);
  }
  void TearDown() override {
    SetFileToMemorySource(before_);
    GuestTest::TearDown();
  }

  MapSource source_;
  FileToMemorySource* before_ = nullptr;
  ImageBuilder image_;
};

TEST_F(FileToMemoryTest, AFileComesWholeIntoAFreshBlock) {
  source_.files["game:\\a.bin"] = {1, 2, 3, 4, 5};
  u32 out = image_.Words({0xDDDDDDDD});
  ASSERT_EQ(LoadFileToMemory(image_.Text("game:\\a.bin"), out), 5);
  u32 block = Load<u32>(out);
  ASSERT_NE(block, 0u);
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(Load<u8>(block + i), i + 1) << "byte " << i;
  }
}

TEST_F(FileToMemoryTest, MissingEmptyAndUnnamedFiles) {
  source_.files["empty"] = {};
  u32 out = image_.Words({0xDDDDDDDD});
  EXPECT_EQ(LoadFileToMemory(image_.Text("missing"), out), -1);
  EXPECT_EQ(Load<u32>(out), 0xDDDDDDDDu) << "a failed load stores nothing";
  EXPECT_EQ(LoadFileToMemory(image_.Text("empty"), out), 0);
  EXPECT_EQ(Load<u32>(out), 0u) << "an empty file leaves no block to free";

  // A path without a terminator within any name's length.
  std::string endless(2048, 'x');
  u32 path = image_.Reserve(2048, 4);
  image_.BytesAt(path, endless.data(), 2048);
  EXPECT_EQ(LoadFileToMemory(path, out), -1);
  EXPECT_EQ(LoadFileToMemory(0, out), -1);

  SetFileToMemorySource(nullptr);
  source_.files["present"] = {1};
  EXPECT_EQ(LoadFileToMemory(image_.Text("present"), out), -1) << "without a source nothing opens";
}

}  // namespace
