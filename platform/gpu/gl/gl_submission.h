#pragma once

// The thread the back end's GL context is current on. Each job (a frame's
// queued calls and its present, or another entry) is handed to it and
// waited for: the calling thread sleeps while our GL calls, the driver's
// checks and the software rasterizer's calling-thread work (vertex
// shading, binning, copies, waking its own threads) run here, so that the
// game's thread spends processor time on the game. The caller holds the
// runtime's lock throughout, so nothing of the game runs beside a job.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>

namespace gpu_gl {

class SubmissionThread {
 public:
  SubmissionThread() = default;
  ~SubmissionThread();
  SubmissionThread(const SubmissionThread&) = delete;
  SubmissionThread& operator=(const SubmissionThread&) = delete;

  // Runs `job` on the thread (made at the first call) and returns once it
  // has run, passing on what it threw; called on the thread itself, runs
  // it at once.
  template <typename F>
  void Run(F&& job) {
    using Job = std::remove_reference_t<F>;
    Call([](void* j) { (*static_cast<Job*>(j))(); }, &job);
  }
  bool OnIt() const { return id_.load(std::memory_order_acquire) == std::this_thread::get_id(); }

 private:
  void Call(void (*fn)(void*), void* arg);
  void Loop();

  std::mutex call_lock_;  // one caller at a time
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  void (*fn_)(void*) = nullptr;
  void* arg_ = nullptr;
  std::exception_ptr thrown_;
  bool quit_ = false;
  std::thread thread_;
  std::atomic<std::thread::id> id_{};
};

}  // namespace gpu_gl
