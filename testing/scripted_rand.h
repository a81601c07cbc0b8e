#pragma once

// The run time's rand answering from a script, then 0, for as long as the
// object lives; the draws are counted.

#include <cstddef>
#include <utility>
#include <vector>

#include "kit/core/types.h"
#include "platform/crt/crt_random.h"

namespace orv::testing {

struct ScriptedRand {
  static inline std::vector<tol::s32> answers;
  static inline std::size_t next = 0;
  static tol::s32 Draw() { return next < answers.size() ? answers[next++] : 0; }
  explicit ScriptedRand(std::vector<tol::s32> script) {
    answers = std::move(script);
    next = 0;
    crt_random_testing::ReplaceRand(&Draw);
  }
  ~ScriptedRand() { crt_random_testing::ReplaceRand(nullptr); }
  ScriptedRand(const ScriptedRand&) = delete;
  ScriptedRand& operator=(const ScriptedRand&) = delete;
  std::size_t drawn() const { return next; }
};

}  // namespace orv::testing
