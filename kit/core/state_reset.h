#pragma once

#include <functional>

namespace tol {

// Kit state that belongs with one guest address space (the bookkeeping of
// physical and virtual ranges, heaps of the platform layer). Each owner
// registers its reset once, from a static initialiser beside the state; a
// fresh address space (a new test) resets them all.
class StateResetRegistrar {
 public:
  StateResetRegistrar(const char* name, void (*reset)());
  // State that can also be kept: `keep` answers a function that puts the
  // state as it is now back. Fuzzing returns to the state its set-up left,
  // not to a fresh one, after every input.
  StateResetRegistrar(const char* name, void (*reset)(), std::function<void()> (*keep)());
};

// Runs every registered reset, in registration order.
void ResetRegisteredState();

// Keeps every registered piece of state that can be kept; the answer puts
// those back and resets the others.
std::function<void()> KeepRegisteredState();

}  // namespace tol
