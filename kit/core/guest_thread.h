#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "kit/core/ppc_context.h"
#include "kit/core/types.h"

namespace tol::cpu {

// Stack sizes: the main thread runs shader builds and sorts that keep tens of
// kilobytes on the stack, so both are generous.
inline constexpr u32 kMainThreadStackSize = 1u << 20;
inline constexpr u32 kWorkerThreadStackSize = 256u << 10;

// Offsets of the game's stack frames: the caller's argument area starts at
// r1 + 0x18 with one 8-byte slot per argument (r3 in the first); a 32-bit
// value sits in the low word of its slot.
inline constexpr u32 kStackArgAreaOffset = 0x18;
inline constexpr u32 kStackArgSlotSize = 8;
inline constexpr u32 kRegisterArgCount = 8;  // r3..r10
// A frame we push keeps room for the linkage area and eight argument slots
// below its data, so a callee that stores its register arguments there does
// not overwrite the frame's data.
inline constexpr u32 kFrameHeaderSize = 0x60;

struct GuestThreadState {
  alignas(16) PPCContext context{};
  u32 stack_base = 0;   // lowest usable address (the guard page lies below)
  u32 stack_limit = 0;  // one past the highest address
  u32 id = 0;
  std::string name;
  // The compiler run time's rand state: each guest thread has its own
  // sequence, starting as an unseeded generator does.
  u32 crt_rand_state = 1;
};

// The guest thread the calling host thread runs as; null on host-only threads.
GuestThreadState* CurrentThread();
// The current thread's register record; ends the process when the calling
// thread is not a guest thread.
PPCContext& CurrentContext();

// Binds the calling host thread to a new guest thread state with its own
// register record and guest stack, for as long as the object lives.
class ScopedGuestThread {
 public:
  explicit ScopedGuestThread(std::string name, u32 stack_size = kMainThreadStackSize);
  ~ScopedGuestThread();
  ScopedGuestThread(const ScopedGuestThread&) = delete;
  ScopedGuestThread& operator=(const ScopedGuestThread&) = delete;

  GuestThreadState& state() { return *state_; }

 private:
  std::unique_ptr<GuestThreadState> state_;
  GuestThreadState* previous_;
  u32 allocation_ = 0;
};

// Names the calling host thread after the guest thread it runs (its first
// 15 characters; where the system names threads), so that tools that list
// a process's threads tell the game's apart. Threads made for a guest
// thread call it first: a new thread otherwise takes its maker's name.
void NameHostThread(const std::string& name);

// A host thread that runs `body` as a guest thread.
class GuestThread {
 public:
  GuestThread(std::string name, u32 stack_size, std::function<void()> body);
  ~GuestThread();  // joins
  GuestThread(const GuestThread&) = delete;
  GuestThread& operator=(const GuestThread&) = delete;

  void Join();
  bool joinable() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};

// Takes `size` bytes from the current guest stack for as long as the object
// lives (scratch arrays, out-records whose guest address is handed on).
class GuestStackFrame {
 public:
  explicit GuestStackFrame(u32 size);
  ~GuestStackFrame();
  GuestStackFrame(const GuestStackFrame&) = delete;
  GuestStackFrame& operator=(const GuestStackFrame&) = delete;

  u32 address() const { return data_; }
  u32 size() const { return size_; }
  template <typename T>
  T* as() const;

 private:
  PPCContext& context_;
  u64 saved_r1_;
  u32 data_;
  u32 size_;
};

// Number of guest stack bytes currently free below r1 on this thread.
u32 StackBytesFree();

// Guest threads that exist now, on any host thread.
u32 LiveGuestThreadCount();

}  // namespace tol::cpu

#include "kit/core/guest_memory.h"

template <typename T>
T* tol::cpu::GuestStackFrame::as() const {
  return memory::Translate<T>(data_);
}
