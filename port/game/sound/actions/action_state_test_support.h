#pragma once

// What the tests of the action record share: failure messages print a run
// state, and the record's state word, by the game's number.

#include <ostream>

#include "port/game/sound/actions/action_node.h"

inline void PrintTo(ActionState state, std::ostream* os) { *os << "run state " << static_cast<u32>(state); }
inline void PrintTo(const be<ActionState>& state, std::ostream* os) { PrintTo(state.value(), os); }
