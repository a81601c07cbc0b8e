#pragma once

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
  const std::string& name() const { return name_; }

 private:
  XThread(std::string name, u32 stack_size, std::function<void()> body);
  ~XThread() override;

  std::string name_;
  u32 stack_size_;
  std::function<void()> body_;
  std::mutex lock_;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace tol::system
