#pragma once

// The native functions scripts call, by the 16-bit identifier of the call
// instruction, and the game's machine class whose native slot dispatches
// them. The registration tables of the game image list the natives; the
// port registers each one under its identifier.

#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_vm.h"
#include "port/generated/default/orvendrake_pch.h"

// Identifiers the port gives its natives; compiled modules depend on them.
namespace ScriptNativeId {
inline constexpr u32 kRequestQuit = 0x0101;  // the system object's status byte = 1
}  // namespace ScriptNativeId

using ScriptNativeFunction = void (*)(ScriptVm* vm, NativeCallRecord* record);

class ScriptNativeRegistrar {
 public:
  ScriptNativeRegistrar(u32 id, ScriptNativeFunction function, const char* name);
};

struct GameScriptVm {
  // The machine class of the game's script instances: the base class's
  // memory operations and the game's natives.
  static u32 ClassTable();
  // Calls the native registered under the identifier; an unknown one is
  // reported once and leaves the result nil.
  static void CallNative(ScriptVm* vm, u32 id, u32 record);
};

// Sets the system object's status byte, which the frame loop's quit test
// answers: the game ends after the frame.
void NativeRequestQuit(ScriptVm* vm, NativeCallRecord* record);
