#include "port/game/sound/service/memory_arena.h"

#include <gtest/gtest.h>

#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

class MemoryArenaTest : public orv::testing::GuestTest {
 protected:
  // An open arena over [base, base + size).
  u32 Arena(u32 base, u32 size) {
    u32 arena = image_.Reserve(sizeof(MemoryArena), 4);
    MemoryArena& a = *Translate<MemoryArena>(arena);
    a.base = base;
    a.current = base;
    a.size = size;
    return arena;
  }
  MemoryArena& Of(u32 arena) { return *Translate<MemoryArena>(arena); }
  ImageBuilder image_;
};

TEST_F(MemoryArenaTest, BlocksAreCutAtAlignedAddressesAndMustEndBeforeTheEnd) {
  u32 arena = Arena(0x90100002, 64);
  EXPECT_EQ(MemoryArena::Allocate(arena, 8, 4), 0x90100004u) << "the absolute address is rounded";
  EXPECT_EQ(Of(arena).current, 0x9010000Cu);
  EXPECT_EQ(MemoryArena::Allocate(arena, 4, 16), 0x90100010u);
  EXPECT_EQ(MemoryArena::Allocate(arena, 0, 1), 0x90100014u);
  // 0x90100014 + 46 = 0x90100042, the arena's end: refused, the rounding kept.
  EXPECT_EQ(MemoryArena::Allocate(arena, 46, 4), 0u);
  EXPECT_EQ(MemoryArena::Allocate(arena, 45, 4), 0x90100014u);
  EXPECT_EQ(MemoryArena::Allocate(arena, 1, 1), 0u) << "nothing fits before the end";
}

TEST_F(MemoryArenaTest, LockedArenasAndImpossibleRequestsAnswerNothing) {
  u32 arena = Arena(0x90100000, 64);
  Of(arena).locked = 1;
  EXPECT_EQ(MemoryArena::Allocate(arena, 4, 4), 0u);
  EXPECT_EQ(Of(arena).current, 0x90100000u);
  Of(arena).locked = 0;

  // A size that wraps past 2^32 used to pass as a small block.
  EXPECT_EQ(MemoryArena::Allocate(arena, 0xFFFFFFF0, 4), 0u);
  EXPECT_EQ(Of(arena).current, 0x90100000u);

  ScopedLogCapture capture;
  EXPECT_EQ(MemoryArena::Allocate(arena, 4, 0), 0u);
  EXPECT_TRUE(capture.Contains("tw/td trap hit (type 22)")) << "alignment 0 is the caller's fault";
}

TEST_F(MemoryArenaTest, TheSwitchChoosesThePrimaryArenaOrAllocatorA) {
  u32 block = AllocateFrameworkMemory(8);
  EXPECT_TRUE(AllocatorA().Owns(block)) << "switch off";

  u32 arena = Arena(0x90100000, 64);
  ArenaSwitch() = 1;
  EXPECT_EQ(AllocateFrameworkMemory(8), 0u) << "switch on without a primary arena: no fallback";
  CurrentArena() = arena;
  EXPECT_EQ(AllocateFrameworkMemory(6), 0x90100000u);
  EXPECT_EQ(AllocateFrameworkMemory(8), 0x90100008u) << "alignment 4";
}

}  // namespace
