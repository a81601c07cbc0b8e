#include "platform/gpu/frame_pacer.h"

#include <thread>

#include "kit/host/cvar.h"

namespace {

tol::cvar::Flag<bool> g_present_pacing("present_pacing", true,
                                       "Wait for the 60 Hz display interval at each present (off: frames run as "
                                       "fast as they can, for tests and benchmarks)",
                                       "GPU");

}  // namespace

bool PresentPacingEnabled() { return g_present_pacing.value(); }

FramePacer::FramePacer()
    : FramePacer([] { return Clock::now(); }, [](Clock::time_point t) { std::this_thread::sleep_until(t); }) {}

FramePacer::FramePacer(std::function<Clock::time_point()> now, std::function<void(Clock::time_point)> sleep_until)
    : now_(std::move(now)), sleep_until_(std::move(sleep_until)) {}

void FramePacer::Wait() {
  const Clock::time_point now = now_();
  if (!started_ || now >= next_) {
    // The first present, or a late one: it shows at once and the next one
    // waits a whole interval from here.
    started_ = true;
    next_ = now + kInterval;
    return;
  }
  sleep_until_(next_);
  next_ += kInterval;
}
