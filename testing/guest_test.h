#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/core/function_table.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/host/log_capture_sink.h"
#include "testing/guest_guards.h"

namespace orv::testing {

// The title's image ranges, which tests use unless they need others.
inline constexpr tol::u32 kTitleCodeBase = 0x82110000;
inline constexpr tol::u32 kTitleCodeSize = 0x3E2B70;
inline constexpr tol::u32 kTitleImageBase = 0x82000000;
inline constexpr tol::u32 kTitleImageSize = 0x11A0000;

// Fresh guest memory with the title's image ranges installed (indirect-call
// table filled from the registrations), the unused guest ranges mapped
// no-access (guest_guards.h), every registered piece of kit state reset,
// the graphics runtime recording, and the calling thread bound as a guest
// thread. Torn down in reverse order.
class GuestEnvironment {
 public:
  GuestEnvironment();
  ~GuestEnvironment();
  GuestEnvironment(const GuestEnvironment&) = delete;
  GuestEnvironment& operator=(const GuestEnvironment&) = delete;

  tol::memory::GuestMemory& memory() { return *memory_; }
  tol::PPCContext& context() { return thread_->state().context; }

 private:
  std::unique_ptr<tol::memory::GuestMemory> memory_;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread_;
};

// The state variable tree's nil value and the script machine's are shared
// answers of look-ups that find nothing: no code may write through them.
// Every test ends by checking that both still read {0, 0}.
void ExpectSharedNilValuesIntact();

// Base fixture: every test gets its own GuestEnvironment.
class GuestTest : public ::testing::Test {
 protected:
  void SetUp() override { env_ = std::make_unique<GuestEnvironment>(); }
  void TearDown() override {
    if (env_ != nullptr) {
      ExpectSharedNilValuesIntact();
    }
    env_.reset();
  }

  tol::PPCContext& context() { return env_->context(); }

  std::unique_ptr<GuestEnvironment> env_;
};

// Captures log records for as long as it lives.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();

  // The unformatted texts captured so far, oldest first.
  std::vector<std::string> Messages() const;
  // The levels of those records, in the same order.
  std::vector<int> Levels() const;
  bool Contains(std::string_view text) const;

 private:
  std::shared_ptr<LogCaptureSink> sink_;
};

}  // namespace orv::testing
