/*
 * Gathers every constructed counter in one mutex-guarded list that clearing and reading walk,
 * while the switch for counting is a separate atomic flag.
 */
#include "kit/core/kept_results.h"

#include <mutex>

namespace tol::debug {

namespace detail {
constinit std::atomic<bool> g_counting_kept_results{false};
}  // namespace detail

namespace {

struct Registry {
  std::mutex lock;
  std::vector<KeptResultCounter*> counters;
};
// Built at first use, so a counter constructed by another file's static initialiser can register
// whatever the initialisation order.
Registry& Counters() {
  static Registry registry;
  return registry;
}

}  // namespace

KeptResultCounter::KeptResultCounter(const char* name) : name_(name) {
  Registry& r = Counters();
  std::lock_guard hold(r.lock);
  r.counters.push_back(this);
}

void CountKeptResults(bool on) {
  // Turning counting off leaves the counts readable.
  if (on) {
    Registry& r = Counters();
    std::lock_guard hold(r.lock);
    for (KeptResultCounter* c : r.counters) {
      c->Clear();
    }
  }
  detail::g_counting_kept_results.store(on, std::memory_order_relaxed);
}

std::vector<KeptResultCount> KeptResultCounts() {
  Registry& r = Counters();
  std::lock_guard hold(r.lock);
  std::vector<KeptResultCount> out;
  for (const KeptResultCounter* c : r.counters) {
    out.push_back({c->name(), c->hits(), c->misses()});
  }
  return out;
}

}  // namespace tol::debug
