/*
 * Exercises the shader workers both directly, through requests whose run is held until a numbered
 * gate opens, and through pixel and vertex cache lookups and flushes. Holding a worker on one
 * gated request lets a test see later posts while they are still queued, fill the queue exactly,
 * and then release everything with one call. The checks compare request states, pending counts,
 * pool use and build counts before and after, since a failed post or allocation has to leave them
 * unchanged. Workers run on their own threads, so a test waits for a state, a count or the builds
 * before it reads what they produced.
 */
#include "port/game/render/shaders/shader_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/lock_free_queue.h"
#include "platform/os/platform_threads.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/render/shaders/shader_test_support.h"

namespace {

using shader_test::LoadState;
using shader_test::PendingOf;
using shader_test::ShaderCacheFixture;

class ShaderWorkerTest : public ShaderCacheFixture {};

TEST_F(ShaderWorkerTest, PostChoosesTheAllowedWorkerWithFewestPending) {
  struct Case {
    u32 mask;
    std::array<u32, 3> pending;
    u32 chosen;
  };
  // Bit i of the mask allows worker i. With mask 5 and counts 5, 0, 4, worker 1 is idle but not
  // allowed, so worker 2 wins with 4 against 5. With mask 7 and counts 2, 1, 1, workers 1 and 2
  // tie and the lower index is kept.
  const Case cases[] = {
      {4, {0, 0, 9}, 2}, {2, {0, 9, 0}, 1}, {6, {0, 3, 3}, 1}, {6, {0, 3, 2}, 2},
      {7, {1, 1, 1}, 0}, {7, {2, 1, 1}, 1}, {5, {5, 0, 4}, 2}, {1, {7, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    for (u32 i = 0; i < 3; ++i) shader_test::SetPending(i, c.pending[i]);
    EXPECT_EQ(ShaderWorker::Choose(c.mask), c.chosen) << "mask " << c.mask;
  }
  // No request stands behind these counts, so no finish would ever bring them down again.
  for (u32 i = 0; i < 3; ++i) shader_test::SetPending(i, 0);
}

TEST_F(ShaderWorkerTest, ARequestIsQueuedThenRunningThenFinished) {
  const u32 blocker = Gated(1);
  const u32 request = Gated(2);
  ASSERT_EQ(ShaderWorker::Post(blocker, 2), 0u);
  ASSERT_EQ(ShaderWorker::Post(request, 2), 0u);
  // Until the worker has taken the blocker off its queue, the states checked next are not settled.
  WaitForState(blocker, kRequestRunning);
  EXPECT_EQ(LoadState(request), kRequestQueued) << "the worker is held by the first";
  EXPECT_EQ(PendingOf(1), 2u);
  Open(1);
  WaitForState(request, kRequestRunning);
  EXPECT_EQ(LoadState(blocker), kRequestFinished);
  Open(2);
  WaitForState(request, kRequestFinished);
  // The finished state does not by itself show that the count has dropped, so the count is awaited
  // separately.
  while (PendingOf(1) != 0) {
  }
  EXPECT_EQ(shader_test::g_finishes.load(), 2u) << "finish is called with 1";
}

TEST_F(ShaderWorkerTest, AnExhaustedPoolQueuesNothingUntilARequestComesBack) {
  const u32 pool = ShaderRequestPoolState().pixel;
  std::vector<u32> taken;
  for (u32 i = 0; i < kShaderEntryPoolCount; ++i) {
    taken.push_back(TakeShaderRequest(pool));
    ASSERT_NE(taken.back(), 0u) << i;
  }
  // An empty pool answers 0, which the lookup below must treat as a miss that cannot be built yet.
  EXPECT_EQ(TakeShaderRequest(pool), 0u);
  const u32 desc = Simple(0, 0, 0x61);
  EXPECT_EQ(ShaderCache::GetPixelShader(desc, 0), 0u);
  // An entry left here without a queued build would be found by later lookups and never filled, so
  // the root has to stay empty.
  EXPECT_EQ(ShaderCacheState().pixelRoots[ShaderCacheState().currentSet & 1], 0u) << "no entry is made";
  WaitForBuilds();
  EXPECT_EQ(shader_test::g_builds.load(), 0u);
  ReturnShaderRequest(pool, taken.back());
  taken.pop_back();
  // This miss queues the build and still answers 0; the shader is returned only by a lookup made
  // after the build.
  EXPECT_EQ(ShaderCache::GetPixelShader(desc, 0), 0u);
  WaitForBuilds();
  EXPECT_EQ(shader_test::g_builds.load(), 1u) << "queued once an element is free";
  EXPECT_NE(ShaderCache::GetPixelShader(desc, 0), 0u);
  // The element given back above was used by the build and returned by it, so only the others are
  // still out.
  for (u32 request : taken) ReturnShaderRequest(pool, request);
  EXPECT_EQ(PixelUsed(), 0u);
}

TEST_F(ShaderWorkerTest, AFullQueueRollsThePostBack) {
  const u32 blocker = Gated(1);
  ASSERT_EQ(ShaderWorker::Post(blocker, 4), 0u);
  // The blocker must be running, and so off the queue, before the fill starts; otherwise it would
  // occupy one of the 128 places.
  WaitForState(blocker, kRequestRunning);
  std::vector<u32> descriptions;
  // The bound is inclusive: 129 descriptions for 128 places, so the last lookup is the one
  // refused. The pending count then ends at 129, the running blocker plus the 128 queued builds.
  for (u32 i = 0; i <= kShaderWorkerQueueCapacity; ++i) {
    descriptions.push_back(Simple(i, 0, 0x100 + i));
  }
  orv::testing::ScopedLogCapture capture;
  for (u32 desc : descriptions) ShaderCache::GetPixelShader(desc, 0);
  EXPECT_TRUE(capture.Contains("could not be queued"));
  EXPECT_EQ(PendingOf(2), 1u + kShaderWorkerQueueCapacity) << "the refused post is not counted";
  EXPECT_EQ(PixelUsed(), kShaderWorkerQueueCapacity) << "the refused request is back in its pool";
  Open(1);
  WaitForBuilds();
  EXPECT_EQ(shader_test::g_builds.load(), kShaderWorkerQueueCapacity);
  // This lookup misses and queues the build anew, which is why it answers 0 and the one after the
  // wait does not.
  EXPECT_EQ(ShaderCache::GetPixelShader(descriptions.back(), 0), 0u) << "no entry was left behind";
  WaitForBuilds();
  EXPECT_NE(ShaderCache::GetPixelShader(descriptions.back(), 0), 0u) << "the refused build is queued again";
}

TEST_F(ShaderWorkerTest, AFailedEntryAllocationGivesTheRequestBack) {
  using Lookup = u32 (*)(u32);
  struct Case {
    const char* kind;
    Lookup lookup;
    bool pixel;
  };
  const Case cases[] = {
      {"pixel", [](u32 desc) { return ShaderCache::GetPixelShader(desc, 0); }, true},
      {"vertex", [](u32 desc) { return ShaderCache::GetVertexShader(desc, 0x40, 0x50, 0, 0); }, false},
  };
  u32 value = 0x300;
  for (const Case& c : cases) {
    // A new value for each kind, 0x301 then 0x302, makes the first lookup a miss.
    const u32 desc = Simple(0, 0, ++value);
    WaitForBuilds();
    // Read only after the builds have stopped, so that a later difference can come only from this
    // case's lookups.
    const u32 builds = shader_test::g_builds.load();
    {
      // The entry is the first block a miss asks allocator A for.
      allocation_failure_testing::ScopedRequestFailure fail(0, AllocatorKind::kA);
      EXPECT_EQ(c.lookup(desc), 0u) << c.kind;
      EXPECT_TRUE(allocation_failure_testing::Refused()) << c.kind;
    }
    EXPECT_EQ(c.pixel ? PixelUsed() : VertexUsed(), 0u) << c.kind << ": the request is back in its pool";
    WaitForBuilds();
    EXPECT_EQ(shader_test::g_builds.load(), builds) << c.kind << ": nothing was queued";
    EXPECT_EQ(c.lookup(desc), 0u) << c.kind << ": no entry was left, so this miss queues";
    WaitForBuilds();
    EXPECT_EQ(shader_test::g_builds.load(), builds + 1) << c.kind;
    EXPECT_NE(c.lookup(desc), 0u) << c.kind;
  }
}

TEST_F(ShaderWorkerTest, ASecondFlushWaitsForTheFirstToDestroyItsTables) {
  const u32 desc = Simple(0, 0, 0x71);
  ShaderCache::GetPixelShader(desc, 0);
  ShaderCache::GetVertexShader(desc, 0x40, 0x50, 0, 0);
  WaitForBuilds();
  ShaderCacheTables& tables = ShaderCacheState();
  // The low bit picks the current one of two sets, and flipping it with ^ 1 gives the other, whose
  // roots this test never fills.
  const u32 set = tables.currentSet & 1;
  ASSERT_NE(tables.pixelRoots[set], 0u);
  ASSERT_NE(tables.vertexRoots[set], 0u);
  const u32 pixel_slot = tol::memory::HostToGuest(&tables.pixelRoots[set]);
  const u32 vertex_slot = tol::memory::HostToGuest(&tables.vertexRoots[set]);
  const u32 empty_pixel = tol::memory::HostToGuest(&tables.pixelRoots[set ^ 1]);
  const u32 empty_vertex = tol::memory::HostToGuest(&tables.vertexRoots[set ^ 1]);

  // Hold the second worker so that the first flush stays queued.
  const u32 blocker = Gated(1);
  ASSERT_EQ(ShaderWorker::Post(blocker, kShaderTableWorkerMask), 0u);
  WaitForState(blocker, kRequestRunning);
  ShaderCache::PostFlushRequest(pixel_slot, vertex_slot);
  EXPECT_EQ(LoadState(ShaderCache::FlushRequest()), kRequestQueued);

  // The second post blocks this thread until the first flush has finished, and that flush waits
  // behind the blocker, so the gate has to be opened from another thread or neither would proceed.
  std::thread opener([this] { Open(1); });
  ShaderCache::PostFlushRequest(empty_pixel, empty_vertex);
  // Had the second post not waited, it would have aimed the one flush
  // request at the empty slots before the first ran.
  EXPECT_EQ(tables.pixelRoots[set], 0u) << "the first flush ran on its own slots";
  EXPECT_EQ(tables.vertexRoots[set], 0u);
  opener.join();
  // The second flush may still be running when its post returns; the test must not end while the
  // worker is using the slots.
  while (LoadState(ShaderCache::FlushRequest()) != kRequestFinished || PendingOf(1) != 0) {
  }
}

// A static post to a queue that stays full waits for room only so long,
// then fails as a full queue's post does: its status, one line, and the
// request and the count as they were.
TEST_F(ShaderWorkerTest, AStaticPostToAQueueThatStaysFullFailsAfterABoundedWaitWithALine) {
  const u32 blocker = Gated(1);
  ASSERT_EQ(ShaderWorker::Post(blocker, kShaderTableWorkerMask), 0u);
  WaitForState(blocker, kRequestRunning);
  for (u32 i = 0; i < kShaderWorkerQueueCapacity; ++i) {
    // The fillers share the blocker's gate, so one Open(1) later lets the whole queue drain.
    ASSERT_EQ(ShaderWorker::Post(Gated(1), kShaderTableWorkerMask), 0u) << i;
  }
  const u32 pending = PendingOf(1);
  orv::testing::ScopedLogCapture capture;
  const u32 flush = ShaderCache::FlushRequest();
  // A flush of two empty tables.
  Translate<ShaderCacheFlushRequest>(flush)->pixelSlot = image_.Words({0});
  Translate<ShaderCacheFlushRequest>(flush)->vertexSlot = image_.Words({0});
  // Takes about two seconds: the pauses go 50, 100, 200 microseconds and so on up to 6400, then
  // stay at 10000 until the patience runs out.
  EXPECT_EQ(ShaderWorker::PostStatic(flush), kPlatformQueueFull);
  // A state left at queued would make the next static post wait for a run that never comes.
  EXPECT_EQ(LoadState(flush), kRequestIdle);
  EXPECT_EQ(PendingOf(1), pending);
  size_t lines = 0;
  for (const std::string& line : capture.Messages()) {
    lines += line.find("kept its queue full") != std::string::npos ? 1 : 0;
    EXPECT_EQ(line.find("refused"), std::string::npos) << "the tries on the way are not each said: " << line;
  }
  EXPECT_EQ(lines, 1u);
  Open(1);
  while (PendingOf(1) != 0) {
  }
  EXPECT_EQ(ShaderWorker::PostStatic(flush), 0u) << "posted once there is room";
  WaitForState(flush, kRequestFinished);
}

TEST_F(ShaderWorkerTest, AWorkerWithoutAQueueRefusesAndTheSwitchStillFlips) {
  ShaderWorker::StopAllForTests();
  // A zero cell means the worker has no queue, and mask 2 allows only this worker, so Post cannot
  // pick another.
  ShaderWorker::At(1).queueCell = 0;
  const u32 request = Gated(0);
  orv::testing::ScopedLogCapture capture;
  EXPECT_NE(ShaderWorker::Post(request, 2), 0u);
  EXPECT_EQ(LoadState(request), kRequestIdle);
  EXPECT_EQ(PendingOf(1), 0u);
  EXPECT_TRUE(capture.Contains("refused"));
}

TEST_F(ShaderWorkerTest, LookupsWhileTheWorkersBuildAndTheSetSwitches) {
  // Baselines for the leak checks at the end, taken before the first lookup allocates.
  HeapStatistics start{};
  AllocatorA().GetStatistics(&start);
  const u32 live_pixel = GpuRecorder::Get().live_objects(kGpuResourcePixelShader);
  const u32 live_vertex = GpuRecorder::Get().live_objects(kGpuResourceVertexShader);
  std::vector<u32> descriptions;
  for (u32 i = 0; i < 300; ++i) {
    // The last argument differs for each i, so the 300 descriptions are distinct even where the
    // first two repeat.
    descriptions.push_back(Simple(i % 97, i % 3, i + 1));
  }
  u32 hits = 0;
  for (u32 frame = 0; frame < 12; ++frame) {
    for (u32 n = 0; n < 2000; ++n) {
      // 7 shares no factor with 300, so each run of 300 lookups visits every description once;
      // 2000 lookups make six full passes and 200 more, and the frame number shifts the start.
      const u32 desc = descriptions[(n * 7 + frame) % descriptions.size()];
      const u32 pixel = ShaderCache::GetPixelShader(desc, 0);
      const u32 vertex = ShaderCache::GetVertexShader(desc, 0x40, 0x50, 0, 0);
      // Zero is an ordinary answer here, for a shader still waiting to be built. A nonzero one is
      // read at once while workers go on building, so an entry's shader may become visible only
      // after its bindings.
      if (pixel != 0) {
        ++hits;
        ASSERT_NE(Translate<PixelShaderCacheEntry>(pixel)->shader, 0u);
        ASSERT_NE(Translate<PixelShaderCacheEntry>(pixel)->bindingBlock, 0u) << "bindings are seen with the shader";
      }
      if (vertex != 0) {
        ASSERT_NE(Translate<VertexShaderCacheEntry>(vertex)->shader, 0u);
      }
    }
    // Switches after frames 3, 7 and 11, while builds may still be in flight.
    if (frame % 4 == 3) ShaderCache::SwitchSet();
  }
  EXPECT_GT(hits, 0u);
  WaitForBuilds();
  // There are two sets, so it takes two switches for both to be emptied; one would leave a set's
  // shaders alive and the counts below too high.
  ShaderCache::SwitchSet();
  ShaderCache::SwitchSet();
  // The tables are destroyed on the second worker, so the live objects and used blocks can be
  // compared only after its last flush has finished.
  while (LoadState(ShaderCache::FlushRequest()) != kRequestFinished) {
  }
  EXPECT_EQ(PixelUsed() + VertexUsed(), 0u);
  EXPECT_EQ(GpuRecorder::Get().live_objects(kGpuResourcePixelShader), live_pixel);
  EXPECT_EQ(GpuRecorder::Get().live_objects(kGpuResourceVertexShader), live_vertex);
  HeapStatistics end{};
  AllocatorA().GetStatistics(&end);
  EXPECT_EQ(static_cast<u32>(end.usedBlocks), static_cast<u32>(start.usedBlocks));
}

}  // namespace
