/*
 * Passes one job at a time to a worker through fn_ and arg_, where a null fn_ means the slot is
 * free and the last job is done.
 */
#include "platform/gpu/gl/gl_submission.h"

#include <pthread.h>

#include <utility>

namespace gpu_gl {

SubmissionThread::~SubmissionThread() {
  {
    std::lock_guard guard(lock_);
    quit_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void SubmissionThread::Call(void (*fn)(void*), void* arg) {
  if (OnIt()) {
    fn(arg);
    return;
  }
  std::lock_guard call(call_lock_);
  // Held from the thread's creation until the wait below, so no job starts before id_ is stored
  // and OnIt can answer for nested calls.
  std::unique_lock guard(lock_);
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Loop(); });
    // Threads take their maker's name; this one is told apart from the game's.
    pthread_setname_np(thread_.native_handle(), "gpu-submit");
    id_.store(thread_.get_id(), std::memory_order_release);
  }
  fn_ = fn;
  arg_ = arg;
  wake_.notify_one();
  done_.wait(guard, [this] { return fn_ == nullptr; });
  if (std::exception_ptr thrown = std::exchange(thrown_, nullptr)) std::rethrow_exception(thrown);
}

void SubmissionThread::Loop() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return fn_ != nullptr || quit_; });
    // A pending job is run before quitting, because the loop ends only when fn_ is null.
    if (fn_ == nullptr) return;
    void (*fn)(void*) = fn_;
    void* arg = arg_;
    guard.unlock();
    std::exception_ptr thrown;
    try {
      fn(arg);
    } catch (...) {
      thrown = std::current_exception();
    }
    guard.lock();
    thrown_ = thrown;
    fn_ = nullptr;
    done_.notify_one();
  }
}

}  // namespace gpu_gl
