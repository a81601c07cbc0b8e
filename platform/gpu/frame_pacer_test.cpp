// Presents paced to 60 Hz on a clock the test moves: no real time passes.
#include "platform/gpu/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Clock = FramePacer::Clock;
using std::chrono::milliseconds;

// Pairs a settable time with a log of the deadlines slept to. Sleeping jumps the time straight to
// the deadline.
struct ManualClock {
  Clock::time_point now{};
  std::vector<Clock::time_point> sleeps;
  // The pacer's callbacks hold this object's address, so it must stay in place and outlive the
  // pacer.
  FramePacer Pacer() {
    return FramePacer([this] { return now; },
                      [this](Clock::time_point t) {
                        sleeps.push_back(t);
                        now = t;
                      });
  }
};

TEST(FramePacerTest, FastFramesWaitForEachIntervalInTurn) {
  ManualClock clock;
  FramePacer pacer = clock.Pacer();
  const Clock::time_point start = clock.now;
  pacer.Wait();
  EXPECT_TRUE(clock.sleeps.empty()) << "the first present shows at once";
  for (int frame = 1; frame <= 120; ++frame) {
    clock.now += milliseconds(2);  // the frame's own work
    pacer.Wait();
    ASSERT_EQ(clock.sleeps.size(), static_cast<size_t>(frame));
    // Deadlines step from the previous deadline, not from the wake-up, so the 2 ms of work never
    // accumulates. On a nanosecond clock the interval truncates to 16,666,666 ns, and 120 of them
    // fall 80 ns short of two seconds.
    EXPECT_EQ(clock.sleeps.back(), start + frame * FramePacer::kInterval) << "frame " << frame;
  }
  // Two seconds of frames take two seconds, not 120 × 2 ms.
  EXPECT_GE(clock.now - start, std::chrono::milliseconds(1999));
}

TEST(FramePacerTest, ALateFrameIsNotMadeUpForWithABurst) {
  ManualClock clock;
  FramePacer pacer = clock.Pacer();
  pacer.Wait();
  clock.now += milliseconds(100);  // a stall of six intervals
  pacer.Wait();
  EXPECT_TRUE(clock.sleeps.empty()) << "a late present does not wait";
  const Clock::time_point late = clock.now;
  // At 101 ms the restarted deadline, about 116.7 ms, is still ahead, so this present sleeps.
  clock.now += milliseconds(1);
  pacer.Wait();
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps.back(), late + FramePacer::kInterval) << "the intervals restart from the late present";
}

TEST(FramePacerTest, ARestartedPacerShowsTheNextPresentAtOnce) {
  ManualClock clock;
  FramePacer pacer = clock.Pacer();
  pacer.Wait();
  pacer.Restart();
  // Without the restart, 1 ms would lie before the first deadline and the present would sleep.
  clock.now += milliseconds(1);
  pacer.Wait();
  EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
