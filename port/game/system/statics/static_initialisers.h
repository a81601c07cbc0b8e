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
void RunExitRoutines();
// Routines waiting on the exit list.
u32 ExitRoutineCount();
