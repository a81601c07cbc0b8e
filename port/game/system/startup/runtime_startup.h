#pragma once

// The compiler run time's start-up as the image's entry point runs it: the
// set-up hook, the C initialisers, the image's initialiser table, main and
// the exit processing.

#include "port/generated/default/orvendrake_pch.h"

// Where the image keeps what the start-up walks.
namespace runtime_startup {
inline constexpr u32 kSetupHookWord = 0x8206F940;
inline constexpr u32 kCInitialiserTable = 0x825006E4;  // three words
inline constexpr u32 kCInitialiserCount = 3;
inline constexpr u32 kInitialiserTable = 0x82500410;
inline constexpr u32 kInitialiserTableEnd = 0x825006E0;  // not included
inline constexpr u32 kInitialiserCount = (kInitialiserTableEnd - kInitialiserTable) / 4;
// Words of the initialiser table that hold no initialiser.
inline constexpr u32 kEmptyEntry = 0;
inline constexpr u32 kEndMarkerEntry = 0xFFFFFFFF;
// argc stays well below main's 32 token slots.
inline constexpr u32 kArgumentCapacity = 16;
}  // namespace runtime_startup

// guest 0x8214EBF0: the set-up hook (when its word is set), the three C
// initialisers (the first non-zero answer ends start-up with that answer),
// then every initialiser of the table in ascending address order. An entry
// with no function behind it is logged once and skipped. Answers 0 when
// start-up went through.
u32 RunTimeStartup();

// The title's start-up: the run time's, then what the title builds at
// start-up that the game image's initialiser table does not name (the
// table is full with the image's own): the instance handle type, whose
// code follows the named types'. Answers RunTimeStartup's answer.
u32 RunTitleStartup();

// The arguments the run time hands main: the launch command line split at
// spaces into a list of guest texts inside `block` (at least
// ArgumentBlockSize() bytes of guest memory). Answers the count.
u32 ArgumentBlockSize();
s32 BuildMainArguments(u32 block, u32* argv);

// The title's entry point: its start-up, main with the launch arguments, then
// the exit processing; the title ends when it returns. Answers main's answer,
// or the start-up's non-zero answer when start-up failed: the process's
// exit code.
s32 TitleEntryPoint();
