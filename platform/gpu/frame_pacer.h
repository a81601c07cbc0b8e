#pragma once

// Paces presents to the console's 60 Hz display: each present returns at
// the next display interval after the previous one. A present that comes
// late (the frame took longer than an interval) waits for nothing and the
// intervals restart from it, so a slow stretch is never made up for with a
// burst of unpaced frames.

#include <chrono>
#include <functional>

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));

  // The clock and the sleep are the host's unless a test hands its own.
  FramePacer();
  FramePacer(std::function<Clock::time_point()> now, std::function<void(Clock::time_point)> sleep_until);

  // Waits for the next interval.
  void Wait();
  // The next present starts a fresh interval.
  void Restart() { started_ = false; }

 private:
  std::function<Clock::time_point()> now_;
  std::function<void(Clock::time_point)> sleep_until_;
  bool started_ = false;
  Clock::time_point next_{};
};

// Whether presents wait for the display interval (the "present_pacing"
// flag; off for tests and benchmarks).
bool PresentPacingEnabled();
