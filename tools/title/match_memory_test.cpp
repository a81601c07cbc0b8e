// The host heap a match holds over a long run: frame after frame, as the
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
  // The heap in use once the background work of the frames before has
  // ended: a worker's blocks land between the main thread's frames.
  static long long HeapNow() {
    SettleBackgroundWork();
    return static_cast<long long>(tol::HostHeapBytesInUse());
  }
};

// Thousands of frames past the match's first ones: what the match's own
// bounded caches hold is made by then, so the heap in use at the end is
// the heap at the start, give or take a freed block the allocator keeps.
TEST_F(MatchMemoryTest, ThousandsOfMatchFramesEndWithTheHostHeapTheyStartedWith) {
  constexpr unsigned kFramesMeasured = 3000;
  // Less than a byte a frame over the frames measured; one upload record
  // kept a frame is a hundred bytes.
  constexpr long long kSlackBytes = 2048;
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
  const long long start = HeapNow();
  for (unsigned i = 0; i < kFramesMeasured; ++i) ProgramFrame();
  const long long end = HeapNow();
  EXPECT_EQ(GameStateObject::GetController(State()), Match()) << "the match is still the controller at the end";
  EXPECT_LE(end - start, kSlackBytes) << "the host heap grew from " << start << " to " << end << " bytes over "
                                      << kFramesMeasured << " match frames, "
                                      << (end - start) / static_cast<long long>(kFramesMeasured) << " a frame";
  for (int level : log.Levels()) {
    EXPECT_LT(level, static_cast<int>(spdlog::level::warn)) << "a fault on the way";
  }
}

}  // namespace
