/*
 * Collects reset and keep functions in a locked list, and runs them from a copy of it so that they
 * execute without the lock and may register entries themselves.
 */
#include "kit/core/state_reset.h"

#include <mutex>
#include <vector>

namespace tol {

namespace {

struct Entry {
  const char* name;
  void (*reset)();
  std::function<void()> (*keep)();
};

// Like the list below, built at first use, since registrars run during static initialisation.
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
  Entries().push_back({name, reset, nullptr});
}

StateResetRegistrar::StateResetRegistrar(const char* name, void (*reset)(), std::function<void()> (*keep)()) {
  std::lock_guard guard(Lock());
  Entries().push_back({name, reset, keep});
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

std::function<void()> KeepRegisteredState() {
  std::vector<Entry> entries;
  {
    std::lock_guard guard(Lock());
    entries = Entries();
  }
  std::vector<std::function<void()>> restores;
  for (const Entry& e : entries) {
    restores.push_back(e.keep != nullptr ? e.keep() : std::function<void()>(e.reset));
  }
  // The answer owns its restore functions and can run repeatedly; entries registered later are not
  // part of it.
  return [restores = std::move(restores)] {
    for (const auto& restore : restores) {
      restore();
    }
  };
}

}  // namespace tol
