#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace tol::system {

namespace detail {
// Read inline by every call site: a recording is a test's, and the program's
// calls must cost no more than this one load while none runs.
inline std::atomic<bool> g_call_log_on{false};
}  // namespace detail

// The system calls a title makes (kit exports, graphics runtime calls), by
// name and in call order, while a recording runs. Tests check call orders
// against it; nothing is kept while no recording runs.
class CallLog {
 public:
  static void Record(std::string_view name) {
    if (detail::g_call_log_on.load(std::memory_order_acquire)) [[unlikely]] {
      RecordWhileOn(name);
    }
  }
  static bool recording() { return detail::g_call_log_on.load(std::memory_order_acquire); }

 private:
  static void RecordWhileOn(std::string_view name);
};

// Records for as long as it lives; at most one at a time.
class ScopedCallLog {
 public:
  ScopedCallLog();
  ~ScopedCallLog();
  ScopedCallLog(const ScopedCallLog&) = delete;
  ScopedCallLog& operator=(const ScopedCallLog&) = delete;

  std::vector<std::string> calls() const;
  // The recorded names that are in `names`, in call order.
  std::vector<std::string> Only(const std::vector<std::string>& names) const;
  void Clear();
};

}  // namespace tol::system
