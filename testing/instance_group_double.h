#pragma once

// A stand-in for the animation player's Play and IsPlaying, for tests of
// the code that drives a player: while it lives, the two slots of the
// player's class table record their calls in the call log
// ("InstanceGroup::Play <clip> <rate> <blend> <loops> <start>" and
// "InstanceGroup::IsPlaying") and answer what the test sets (Play 1,
// IsPlaying 0 unless told). The table's words come back at the end.

#include "kit/core/types.h"

namespace orv::testing {

class InstanceGroupDouble {
 public:
  // `table` is the player's class table (InstanceGroupClassTable()).
  explicit InstanceGroupDouble(tol::u32 table);
  ~InstanceGroupDouble();
  InstanceGroupDouble(const InstanceGroupDouble&) = delete;
  InstanceGroupDouble& operator=(const InstanceGroupDouble&) = delete;

  void SetPlayAnswer(tol::u32 answer);
  void SetPlaying(tol::u32 answer);

 private:
  tol::u32 table_;
  tol::u32 saved_play_;
  tol::u32 saved_playing_;
};

}  // namespace orv::testing
