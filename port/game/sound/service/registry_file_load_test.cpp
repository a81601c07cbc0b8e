/*
 * Runs the registry's load of a single data file against real files in a temporary root.
 * OpenDataFile takes the buffer and starts the load, then StepFileLoad is called until it sets the
 * done byte. The tests follow the state word meanwhile: 0 once opened, 1 while reading, 2 when
 * finished. Short, pending, failed and refused loads are covered as well as a complete one.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <memory>
#include "platform/files/platform_files.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// The registry's one-file load: a data file opened into a buffer of the
// secondary arena and read whole, one step per call.
class RegistryFileLoadTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    registry_ = image_.Reserve(sizeof(ServiceObject), 4);
    // The state begins as finished, so a later 0 shows that an open really started a load, and an
    // unchanged 2 that it did not.
    Translate<ServiceObject>(registry_)->requestKind = 2;
    image_.TextAt(kSoundBasePathAddress, "sound\\");
    const u32 block = image_.Reserve(0x1000, 16);
    arena_ = MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), block, 0x1000,
                                              image_.Text("secondary"));
    // The record's request block comes from the primary arena.
    primary_ = MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), image_.Reserve(0x400, 16),
                                                0x400, image_.Text("primary"));
    // The data buffer is to come from the temporary arena, so the two arenas are separate regions
    // and the buffer's address can tell them apart.
    ArenaSwitch() = 1;
    CurrentArena() = primary_;
    CurrentTemporaryArena() = arena_;
    ArenaAlignment() = 8;
    request_ = image_.Reserve(24, 4);
    done_ = image_.Reserve(4, 4);
  }
  void TearDown() override {
    // The load's file is closed before its directory goes away, since a test may leave the load
    // unfinished.
    AsyncFile::Close(ObjectRegistry::FileLoadRecord());
    roots_.reset();
    GuestTest::TearDown();
  }
  void WriteFile(const std::string& name, const std::string& bytes) {
    orv::testing::ScopedFileRoots::Write(roots_->game() / "sound" / name, bytes);
  }
  // The request carries the wanted size at +16 and receives the buffer's address at +20.
  u32 Open(const std::string& name, u32 size) {
    Store<u32>(request_ + 16, size);
    return ObjectRegistry::OpenDataFile(registry_, request_, image_.Text(name));
  }
  // Steps until the done byte is set; the answer of the last step.
  u32 StepToEnd() {
    u32 answer = 0;
    // The limit keeps a read that never completes from hanging the test. If the done byte is
    // already set, no step is taken and the answer is 0, so it has to be cleared before another
    // load.
    for (u32 step = 0; step < 1000000 && Load<u8>(done_) == 0; ++step) {
      answer = ObjectRegistry::StepFileLoad(registry_, request_, done_);
      std::this_thread::yield();
    }
    return answer;
  }
  u32 State() { return Translate<ServiceObject>(registry_)->requestKind; }

  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  orv::testing::ImageBuilder image_;
  u32 registry_ = 0, arena_ = 0, primary_ = 0, request_ = 0, done_ = 0;
};

TEST_F(RegistryFileLoadTest, AFileReadWholeEndsDoneWithItsBytesInTheBuffer) {
  WriteFile("defs.bin", "abcdefgh");
  ASSERT_EQ(Open("defs.bin", 8), 0u);
  const u32 buffer = Load<u32>(request_ + 20);
  EXPECT_GE(buffer, Translate<MemoryArena>(arena_)->base) << "from the secondary arena";
  EXPECT_EQ(State(), 0u) << "the load starts";
  // The first step only moves the state from 0 to 1. Completion takes at least one more call.
  EXPECT_EQ(ObjectRegistry::StepFileLoad(registry_, request_, done_), 0u);
  EXPECT_EQ(State(), 1u) << "reading";
  EXPECT_EQ(Load<u8>(done_), 0u);
  EXPECT_EQ(StepToEnd(), 0u);
  EXPECT_EQ(State(), 2u);
  EXPECT_EQ(std::string(Translate<char>(buffer), 8), "abcdefgh");
  EXPECT_EQ(AsyncFile::At(ObjectRegistry::FileLoadRecord()).handle, kAsyncFileNoHandle) << "closed";
}

TEST_F(RegistryFileLoadTest, ShortAndFailedReadsEndDoneWithOneAndThePendingOneWaits) {
  WriteFile("short.bin", "abc");
  // Eight bytes are asked for and the file has three.
  ASSERT_EQ(Open("short.bin", 8), 0u);
  EXPECT_EQ(StepToEnd(), 1u) << "fewer bytes than asked";
  EXPECT_EQ(State(), 2u);
  EXPECT_EQ(Load<u8>(done_), 1u);

  // A read still outstanding: nothing moves.
  WriteFile("wait.bin", "abcdefgh");
  ASSERT_EQ(Open("wait.bin", 8), 0u);
  // The short load above left the done byte at 1.
  Store<u8>(done_, 0);
  AsyncFile& f = AsyncFile::At(ObjectRegistry::FileLoadRecord());
  // The record is put into a pending read by hand, which makes the wait independent of how fast
  // the disk answers.
  f.pending = 1;
  Translate<PlatformAsyncRequest>(f.request)->status = kStatusPending;
  EXPECT_EQ(ObjectRegistry::StepFileLoad(registry_, request_, done_), 0u);
  EXPECT_EQ(State(), 0u);
  EXPECT_EQ(Load<u8>(done_), 0u);

  // One that already failed: done at once with 1 instead of waiting for
  // ever at the start.
  f.pending = 0;
  // The state is still 0 here, so the failure is met before this load has issued its own read.
  f.resultState = kAsyncReadFailed;
  EXPECT_EQ(ObjectRegistry::StepFileLoad(registry_, request_, done_), 1u);
  EXPECT_EQ(State(), 2u);
  EXPECT_EQ(Load<u8>(done_), 1u);
}

TEST_F(RegistryFileLoadTest, AMissingRecordFileOrBufferIsRefused) {
  EXPECT_EQ(ObjectRegistry::OpenDataFile(registry_, 0, image_.Text("x")), 1u);
  EXPECT_EQ(Open("absent.bin", 8), 1u);
  EXPECT_EQ(State(), 2u) << "the load does not start";
  // The file is missing too, yet the answer is the buffer's code: 0x2000 bytes exceed the arena's
  // 0x1000, and that is reported ahead of the file.
  EXPECT_EQ(Open("absent.bin", 0x2000), ObjectRegistry::kNoDataBuffer) << "more than the arena holds";
  EXPECT_EQ(Load<u32>(request_ + 20), 0u);
}

}  // namespace
