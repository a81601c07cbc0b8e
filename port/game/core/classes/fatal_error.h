#pragma once

// The end of every failed invariant the engine raises as an exception (it
// never unwinds), the run time's length and out-of-range errors that the
// containers raise, and the release of reference-counted engine objects.
// The game's empty debug print is NoOperation (engine_class_ops.h); its
// guest entry is registered here.

#include <string_view>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// An exception object as the raise sites build it on their stack.
struct ExceptionRecord {
  be<u32> classTable;  // +0
  be<u32> what;        // +4: message text, 0 for none
};
static_assert(sizeof(ExceptionRecord) == 8);
static_assert(std::is_trivially_copyable_v<ExceptionRecord>);

// Class table of the run time's out-of-memory error in the game image.
inline constexpr u32 kOutOfMemoryErrorClassTable = 0x820E3F40;
// The image's tables of the length and out-of-range errors: their addresses
// are not known, so those records carry none and have no raise step.
inline constexpr u32 kLengthErrorClassTable = 0;
inline constexpr u32 kOutOfRangeErrorClassTable = 0;

// Status of the fail-fast report and the bug-check code that follows it.
inline constexpr u32 kFailFastInvalidParameterStatus = 0xC0000417;
inline constexpr u32 kFatalBugCheckCode = 0x1E;

// The raise hook: a guest code address called with the exception object
// before anything else, 0 unless installed (no game code installs one).
GuestGlobal<be<u32>>& FatalErrorRaiseHook();

// guest 0x82129A80
// Calls the hook, then the exception's own raise step (its third class
// operation), then the run time's fail-fast report, which stops the system.
[[noreturn]] void RaiseFatalError(u32 exception);

// guest 0x8212BF88: the debug print of the script print natives; it keeps
// nothing (the natives log their text themselves).
void SpillVarArgRegisters(u32 text);

// The out-of-memory error of a failed container allocation.
[[noreturn]] void RaiseOutOfMemoryError();

// The run time's standard errors; `message` is the container's text.
[[noreturn]] void ThrowLengthError(std::string_view message);
[[noreturn]] void ThrowOutOfRange(std::string_view message);

// An engine object whose signed 32-bit reference count is its fifteenth word.
struct RefCountedObject {
  static constexpr u32 kRefCountOffset = 56;
  static constexpr u32 kReleaseResourcesSlot = 16;  // fifth class operation
  static constexpr u32 kDestroySlot = 20;           // sixth, called with 1

  // guest 0x821345D0
  // Drops one reference; the last one releases the object's resources and
  // destroys it. Always answers 0.
  static u32 Release(u32 object);

  // Empties the slot before releasing what it held, so a destructor that
  // looks at the slot finds it empty.
  static void ReleaseSlot(u32 slot);

  // One more reference: a plain read, add and write. Answers the object.
  static u32 AddRef(u32 object);
};
