/*
 * Collects the names passed to CallLog::Record while a ScopedCallLog lives, in one process-wide
 * list behind a mutex. The scope's constructor and destructor switch the flag that the inline
 * Record tests, and they hold the list's mutex while doing so. A caller that saw the flag up but
 * got the mutex late therefore adds nothing.
 */
#include "kit/system/call_log.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tol::system {

namespace {

struct State {
  std::mutex lock;
  std::vector<std::string> calls;
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

void CallLog::RecordWhileOn(std::string_view name) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // A recording that ended since the caller looked keeps nothing.
  if (detail::g_call_log_on.load(std::memory_order_acquire)) {
    s.calls.emplace_back(name);
  }
}

ScopedCallLog::ScopedCallLog() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.calls.clear();
  detail::g_call_log_on.store(true, std::memory_order_release);
}

ScopedCallLog::~ScopedCallLog() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  detail::g_call_log_on.store(false, std::memory_order_release);
  s.calls.clear();
}

std::vector<std::string> ScopedCallLog::calls() const {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.calls;
}

std::vector<std::string> ScopedCallLog::Only(const std::vector<std::string>& names) const {
  std::vector<std::string> result;
  for (std::string& c : calls()) {
    if (std::find(names.begin(), names.end(), c) != names.end()) {
      // calls() returned a copy, so moving strings out of it leaves the log whole; a name recorded
      // twice also appears twice here.
      result.push_back(std::move(c));
    }
  }
  return result;
}

void ScopedCallLog::Clear() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.calls.clear();
}

}  // namespace tol::system
