#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "kit/system/xobject.h"

namespace tol::system {

// A guest thread as a kernel object: made suspended, runs once resumed, and
// is signalled when its body returns.
class XThread final : public XObject {
 public:
  // `body` runs on the new thread once it is bound as a guest thread.
  static object_ref<XThread> Create(std::string name, u32 stack_size, std::function<void()> body);

  // Starts the thread if it is suspended; answers the previous suspend count.
  u32 Resume();
  bool ended() const { return signalled(); }
  // What the thread's body ended with (the process's exit code for the
  // title's main thread); 0 until the body sets it.
  int exit_code() const { return exit_code_.load(std::memory_order_acquire); }
  void set_exit_code(int code) { exit_code_.store(code, std::memory_order_release); }
  // The thread object whose body runs on the calling thread, or null.
  static XThread* Current();
  const std::string& name() const { return name_; }

 private:
  XThread(std::string name, u32 stack_size, std::function<void()> body);
  ~XThread() override;

  std::string name_;
  u32 stack_size_;
  std::function<void()> body_;
  std::mutex lock_;
  bool started_ = false;
  std::atomic<int> exit_code_{0};
  std::thread thread_;
};

}  // namespace tol::system
