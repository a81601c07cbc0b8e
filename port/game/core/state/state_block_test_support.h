#pragma once

// What the tests of the state block and its class share: failure messages
// print a state, and a state word that holds one, by the game's number.

#include <ostream>

#include "port/game/core/state/state_block.h"

inline void PrintTo(StateBlockState state, std::ostream* os) { *os << "state " << static_cast<s32>(state); }
inline void PrintTo(const be<StateBlockState>& state, std::ostream* os) { PrintTo(state.value(), os); }
