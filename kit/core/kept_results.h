#pragma once

// Debug counts of results kept for identical input: a kept answer pays only
// where its input repeats in play, so its look-ups can be counted while a
// benchmark or a test asks for it. The program never turns counting on;
// while off, a look-up pays one load of a flag.

#include <atomic>
#include <string>
#include <vector>

#include "kit/core/types.h"

namespace tol::debug {

namespace detail {
extern constinit std::atomic<bool> g_counting_kept_results;
}  // namespace detail

inline bool CountingKeptResults() { return detail::g_counting_kept_results.load(std::memory_order_relaxed); }

// One kept result's counts, registered once under its name from a static
// initialiser beside the result.
class KeptResultCounter {
 public:
  explicit KeptResultCounter(const char* name);
  KeptResultCounter(const KeptResultCounter&) = delete;
  KeptResultCounter& operator=(const KeptResultCounter&) = delete;

  void Count(bool hit) {
    if (CountingKeptResults()) [[unlikely]] {
      (hit ? hits_ : misses_).fetch_add(1, std::memory_order_relaxed);
    }
  }

  const char* name() const { return name_; }
  u64 hits() const { return hits_.load(std::memory_order_relaxed); }
  u64 misses() const { return misses_.load(std::memory_order_relaxed); }
  void Clear() {
    hits_.store(0, std::memory_order_relaxed);
    misses_.store(0, std::memory_order_relaxed);
  }

 private:
  const char* name_;
  std::atomic<u64> hits_{0};
  std::atomic<u64> misses_{0};
};

struct KeptResultCount {
  std::string name;
  u64 hits = 0;
  u64 misses = 0;
};

// Turns counting on or off; turning it on clears every count.
void CountKeptResults(bool on);
// Every registered counter's counts, in registration order.
std::vector<KeptResultCount> KeptResultCounts();

}  // namespace tol::debug
