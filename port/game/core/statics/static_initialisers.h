#pragma once

// The game's static initialisation: the initialisers that build the game's
// globals before main, and the exit list on which they put the destructors
// that run, last registered first, after main has returned. Each address
// space (each run, each test) initialises once.

#include <vector>

#include "port/generated/default/orvendrake_pch.h"

using StaticInitialiser = void (*)();

// Enters an initialiser under its guest address. The image's table decides
// the order; the port runs them in ascending order of those addresses.
class StaticInitialiserRegistrar {
 public:
  StaticInitialiserRegistrar(u32 guest_address, StaticInitialiser initialiser);
};

// The guest addresses of the registered initialisers, ascending: the
// initialiser table of an image the port describes itself.
std::vector<u32> StaticInitialiserAddresses();

// Runs every registered initialiser once per address space.
void RunStaticInitialisers();

// The run time's exit list: a guest function address to call at exit.
void RegisterExitRoutine(u32 guest_address);
// Calls the registered routines, last registered first, emptying the list.
// Each entry is cleared before its call, so a routine registered during the
// walk runs next. An entry with no function behind it is logged once per
// address and skipped.
void RunExitRoutines();
// Routines waiting on the exit list.
u32 ExitRoutineCount();
// Their addresses in registration order (the last runs first).
std::vector<u32> ExitRoutines();

// The run time's own entries to the exit list.
// guest 0x82351B00: puts a guest function on the exit list.
void AtExit(u32 routine);
// guest 0x82352B90: runs the exit list, last registered first.
void RunExitProcessing();

// The patterns the initialisers follow; each registers its destructor as
// its last action.
namespace static_family {

// Zero and register: clears `size` bytes of the global.
void ZeroAndRegister(u32 global, u32 size, u32 destructor);

// Construct and register: the constructor builds the global (and stores
// what it leaves to the initialiser itself).
template <typename Construct>
void ConstructAndRegister(u32 global, Construct&& construct, u32 destructor) {
  construct(global);
  RegisterExitRoutine(destructor);
}

// Register only: the image's data already holds the global's state.
void RegisterOnly(u32 destructor);

// Copy constants: `size` bytes of the image's constants into the global,
// then an empty destructor.
void CopyConstantsAndRegister(u32 global, u32 constants, u32 size, u32 empty_destructor);

// Hash a name: the name identifier of `length` bytes at `name` into the
// 32-bit global; no destructor.
void HashName(u32 global, u32 name, u32 length);

}  // namespace static_family
