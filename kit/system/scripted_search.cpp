/*
 * Keeps one script and a poll count per search for the whole process, behind a single mutex.
 * Setting a script drops the counts, and a state reset drops both.
 */
#include "kit/system/scripted_search.h"

#include <map>
#include <mutex>

#include "kit/core/state_reset.h"

namespace tol::system {

namespace {

struct State {
  std::mutex lock;
  std::optional<ScriptedSearch> script;
  std::map<std::uint32_t, std::uint32_t> polls;
};

State& Get() {
  static State state;
  return state;
}

void Reset() {
  State& s = Get();
  std::lock_guard guard(s.lock);
  s.script.reset();
  s.polls.clear();
}

const tol::StateResetRegistrar kReset("scripted search", &Reset);

}  // namespace

void SetScriptedSearch(std::optional<ScriptedSearch> script) {
  State& s = Get();
  std::lock_guard guard(s.lock);
  s.script = std::move(script);
  s.polls.clear();
}

std::optional<ScriptedSearch> GetScriptedSearch() {
  State& s = Get();
  std::lock_guard guard(s.lock);
  return s.script;
}

bool PollScriptedSearch(std::uint32_t search) {
  State& s = Get();
  std::lock_guard guard(s.lock);
  if (!s.script) return false;
  // The count rises before the comparison, so polls = 3 answers false, false, true, and polls = 0
  // finishes on the first poll just as 1 does.
  if (++s.polls[search] < s.script->polls) return false;
  s.polls.erase(search);
  return true;
}

void ForgetScriptedSearch(std::uint32_t search) {
  State& s = Get();
  std::lock_guard guard(s.lock);
  s.polls.erase(search);
}

}  // namespace tol::system
