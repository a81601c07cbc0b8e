#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "kit/core/types.h"

namespace tol::system {

// Status codes of the kit: 0x40000000 and above are failures.
inline constexpr u32 kStatusSuccess = 0x00000000;
inline constexpr u32 kStatusTimeout = 0x00000102;
inline constexpr u32 kStatusUnsuccessful = 0xC0000001;
inline constexpr u32 kStatusNotImplemented = 0xC0000002;
inline constexpr u32 kStatusInvalidParameter = 0xC000000D;
inline constexpr u32 kStatusNoSuchFile = 0xC000000F;
inline constexpr u32 kStatusNoMemory = 0xC0000017;
inline constexpr u32 kStatusInvalidImageFormat = 0xC000007B;
inline constexpr u32 kStatusNotSupported = 0xC00000BB;
inline constexpr u32 kStatusFileCorrupt = 0xC0000102;

inline constexpr bool IsFailure(u32 status) { return status >= 0x40000000u; }

// A reference-counted kernel object that can be waited on.
class XObject {
 public:
  XObject() = default;
  virtual ~XObject() = default;
  XObject(const XObject&) = delete;
  XObject& operator=(const XObject&) = delete;

  void Retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
    }
  }

  // Waits until the object is signalled. No timeout waits for ever; answers
  // kStatusSuccess or kStatusTimeout.
  u32 Wait(u32 wait_reason, u32 processor_mode, bool alertable,
           std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 protected:
  void Signal();
  bool signalled() const;

 private:
  std::atomic<u32> refs_{1};
  mutable std::mutex lock_;
  std::condition_variable signalled_cv_;
  bool signalled_ = false;
};

// A counted reference to a kernel object; empty or holding one reference.
template <typename T>
class object_ref {
 public:
  object_ref() = default;
  explicit object_ref(T* adopted) : p_(adopted) {}  // takes over one reference
  object_ref(const object_ref& o) : p_(o.p_) {
    if (p_) p_->Retain();
  }
  object_ref(object_ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  object_ref& operator=(object_ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~object_ref() { reset(); }

  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference over to the caller.
  T* release() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace tol::system
