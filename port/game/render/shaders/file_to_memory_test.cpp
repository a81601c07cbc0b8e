/*
 * Loads files from temporary roots through LoadFileToMemory and checks three things together: the
 * answer, the word stored for the caller, and that no handle or block is left behind.
 */
#include "port/game/render/shaders/file_to_memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/files/platform_files.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;

class FileToMemoryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
  }
  void TearDown() override {
    // The roots go before the base class tears down, the reverse of the order in SetUp.
    roots_.reset();
    GuestTest::TearDown();
  }

  std::unique_ptr<ScopedFileRoots> roots_;
  ImageBuilder image_;
};

TEST_F(FileToMemoryTest, AFileComesWholeIntoAFreshBlockAndItsHandleIsClosed) {
  ScopedFileRoots::Write(roots_->game() / "shaders" / "a.bin", std::string("\x01\x02\x03\x04\x05", 5));
  const u32 handles = PlatformOpenHandleCount();
  // Starts as a pattern that is not 0, so a stored address or 0 can only have come from the load.
  const u32 out = image_.Words({0xDDDDDDDD});
  // The file was written as a.bin and is asked for as A.BIN: names match whatever their case.
  ASSERT_EQ(LoadFileToMemory(image_.Text("game:\\shaders\\A.BIN"), out), 5);
  const u32 block = Load<u32>(out);
  ASSERT_NE(block, 0u);
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(Load<u8>(block + i), i + 1) << "byte " << i;
  }
  EXPECT_EQ(PlatformOpenHandleCount(), handles);
}

TEST_F(FileToMemoryTest, MissingEmptyAndRefusedNamesAnswerWithoutABlock) {
  ScopedFileRoots::Write(roots_->game() / "empty.bin", std::string());
  struct Case {
    const char* name;
    s32 answer;
  };
  // The last name climbs out of the game root with .. and is refused like a missing file.
  const Case cases[] = {{"game:\\missing.bin", -1}, {"game:\\empty.bin", 0}, {"game:\\..\\escape.bin", -1}};
  const u32 handles = PlatformOpenHandleCount();
  for (const Case& c : cases) {
    const u32 out = image_.Words({0xDDDDDDDD});
    EXPECT_EQ(LoadFileToMemory(image_.Text(c.name), out), c.answer) << c.name;
    EXPECT_EQ(Load<u32>(out), 0u) << c.name << ": nothing to free";
  }
  EXPECT_EQ(PlatformOpenHandleCount(), handles);
}

TEST_F(FileToMemoryTest, ABlockThatCannotBeHadAnswersMinusOneWithNothingLeftBehind) {
  ScopedFileRoots::Write(roots_->game() / "big.bin", std::string(4096, 'x'));
  const u32 out = image_.Words({0xDDDDDDDD});
  const u32 path = image_.Text("big.bin");
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  {
    // Makes the allocation fail only inside this scope, with the file present and readable, so -1
    // can only come from the missing block.
    allocation_failure_testing::ScopedRequestFailure fail(0, AllocatorKind::kA);
    EXPECT_EQ(LoadFileToMemory(path, out), -1);
  }
  EXPECT_EQ(Load<u32>(out), 0u);
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  // An equal count of used blocks shows that the failed load kept nothing.
  EXPECT_EQ(after.usedBlocks, before.usedBlocks);
}

}  // namespace
