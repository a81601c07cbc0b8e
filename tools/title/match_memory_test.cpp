// The host memory a match holds over a long run: frame after frame, as the
// program runs them (the graphics runtime recording nothing, each frame
// presented by the system object's frame end), the match keeps what it made
// on its first frames and makes nothing more. A host container filled every
// frame and never emptied shows here as growth per frame long before an
// hour of play shows it in the resident size.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/process_memory.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "testing/counted_allocations.h"
#include "testing/guest_test.h"
#include "tools/title/title_test_support.h"

namespace {

using orv::title::testing::TitleTest;

class MatchMemoryTest : public TitleTest {
 protected:
  void SetUp() override {
    TitleTest::SetUp();
    DrawDevice() = DeviceInstance()->value();
    UseTheProgramsFrameEnd();
  }
  void ProgramFrame() {
    RunFullFrame(0);
    EndFrame();
  }
  // What the program holds once the background work of the frames before
  // has ended: a worker's blocks land between the main thread's frames.
  struct Held {
    long long blocks = 0;  // the allocations through operator new not given back
    long long bytes = 0;   // their bytes
    long long heap = 0;    // the C library's heap in use, every allocation of it
  };
  static Held HeldNow() {
    SettleBackgroundWork();
    const orv::testing::HeldAllocations counted = orv::testing::AllocationsHeld();
    return {static_cast<long long>(counted.blocks), static_cast<long long>(counted.bytes),
            static_cast<long long>(tol::HostHeapBytesInUse())};
  }
};

// Thousands of frames past the match's first ones: what the match's own
// bounded caches hold is made by then, so the allocations held at the end
// are those held at the start, and the heap in use with them, give or take
// a freed block the C library keeps.
TEST_F(MatchMemoryTest, ThousandsOfMatchFramesEndWithTheHostHeapTheyStartedWith) {
  constexpr unsigned kFramesMeasured = 3000;
  // Less than a byte a frame over the frames measured; one upload record
  // kept a frame is a hundred bytes.
  constexpr long long kSlackBytes = 2048;
  // A block made in one frame and given back in a later one (a worker's,
  // a queue's) may be held at either end.
  constexpr long long kSlackBlocks = 16;
  orv::testing::ScopedLogCapture log;
  PlayUntilPlaying();
  if (HasFatalFailure()) return;
  // The program's runtime records nothing.
  GpuRecorder::Get().SetRecording(false);
  // Play to the result, and the frames after it the match stays in until
  // Start, where an hour of a user's match is spent.
  for (unsigned i = 0; i < 400 && MatchMode::At(Match()).phase != match_flow::kPhaseResult; ++i) ProgramFrame();
  ASSERT_EQ(MatchMode::At(Match()).phase, match_flow::kPhaseResult);
  for (unsigned i = 0; i < 200; ++i) ProgramFrame();
  const Held start = HeldNow();
  for (unsigned i = 0; i < kFramesMeasured; ++i) ProgramFrame();
  const Held end = HeldNow();
  EXPECT_EQ(GameStateObject::GetController(State()), Match()) << "the match is still the controller at the end";
  const auto per_frame = [](long long grown) { return grown / static_cast<long long>(kFramesMeasured); };
  EXPECT_LE(end.blocks - start.blocks, kSlackBlocks) << "the allocations held grew from " << start.blocks << " to "
                                                     << end.blocks << " over " << kFramesMeasured << " match frames";
  EXPECT_LE(end.bytes - start.bytes, kSlackBytes)
      << "the allocations held grew from " << start.bytes << " to " << end.bytes << " bytes, "
      << per_frame(end.bytes - start.bytes) << " a frame";
  EXPECT_LE(end.heap - start.heap, kSlackBytes) << "the host heap grew from " << start.heap << " to " << end.heap
                                                << " bytes, " << per_frame(end.heap - start.heap) << " a frame";
  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

}  // namespace
