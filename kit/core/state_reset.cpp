#include "kit/core/state_reset.h"

#include <mutex>
#include <vector>

namespace tol {

namespace {

struct Entry {
  const char* name;
  void (*reset)();
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<Entry>& Entries() {
  static std::vector<Entry> entries;
  return entries;
}

}  // namespace

StateResetRegistrar::StateResetRegistrar(const char* name, void (*reset)()) {
  std::lock_guard guard(Lock());
  Entries().push_back({name, reset});
}

void ResetRegisteredState() {
  std::vector<Entry> entries;
  {
    std::lock_guard guard(Lock());
    entries = Entries();
  }
  for (const Entry& e : entries) {
    e.reset();
  }
}

}  // namespace tol
