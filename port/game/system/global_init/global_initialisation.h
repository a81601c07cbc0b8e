#pragma once

// The game's global objects: built by the run-time initialisers before main
// and destroyed by the exit functions afterwards, last built first. Only the
// objects built so far are here.

// Before main: the static ordered maps.
void RunGlobalInitialisers();
// At exit, in reverse order.
void RunGlobalDestructors();
