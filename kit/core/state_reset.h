#pragma once

namespace tol {

// Kit state that belongs with one guest address space (the bookkeeping of
// physical and virtual ranges, heaps of the platform layer). Each owner
// registers its reset once, from a static initialiser beside the state; a
// fresh address space (a new test) resets them all.
class StateResetRegistrar {
 public:
  StateResetRegistrar(const char* name, void (*reset)());
};

// Runs every registered reset, in registration order.
void ResetRegisteredState();

}  // namespace tol
