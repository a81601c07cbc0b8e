#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tol::system {

// The system calls a title makes (kit exports, graphics runtime calls), by
// name and in call order, while a recording runs. Tests check call orders
// against it; nothing is kept while no recording runs.
class CallLog {
 public:
  static void Record(std::string_view name);
  static bool recording();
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
