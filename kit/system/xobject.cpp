#include "kit/system/xobject.h"

namespace tol::system {

u32 XObject::Wait(u32, u32, bool, std::optional<std::chrono::milliseconds> timeout) {
  std::unique_lock guard(lock_);
  if (!timeout) {
    signalled_cv_.wait(guard, [&] { return signalled_; });
    return kStatusSuccess;
  }
  return signalled_cv_.wait_for(guard, *timeout, [&] { return signalled_; }) ? kStatusSuccess : kStatusTimeout;
}

void XObject::Signal() {
  {
    std::lock_guard guard(lock_);
    signalled_ = true;
  }
  signalled_cv_.notify_all();
}

bool XObject::signalled() const {
  std::lock_guard guard(lock_);
  return signalled_;
}

}  // namespace tol::system
