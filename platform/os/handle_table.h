#pragma once

// Objects the platform hands out as numbered handles: added, found and
// taken out under one lock. Handles start at 1, or at the first handle
// given; 0 is never one.

#include <map>
#include <memory>
#include <mutex>

#include "kit/core/types.h"

template <typename T>
class HandleTable {
 public:
  HandleTable() = default;
  explicit HandleTable(tol::u32 first) : next_(first) {}

  tol::u32 Add(std::shared_ptr<T> object) {
    std::lock_guard guard(lock_);
    const tol::u32 handle = next_++;
    objects_.emplace(handle, std::move(object));
    return handle;
  }
  std::shared_ptr<T> Find(tol::u32 handle) {
    std::lock_guard guard(lock_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }
  // Removes the handle; answers its object, or null for an unknown handle.
  std::shared_ptr<T> Take(tol::u32 handle) {
    std::lock_guard guard(lock_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) {
      return nullptr;
    }
    std::shared_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex lock_;
  tol::u32 next_ = 1;
  std::map<tol::u32, std::shared_ptr<T>> objects_;
};
