#pragma once

// The script machine record as far as the value stack uses it: the stack's
// two parallel arrays (a u32 payload and a u8 type per slot) with 16-bit
// capacity and count, the frame base and the run state. The game's machine
// class derives from it and supplies the stack memory and the natives
// through the machine's class table.

#include <string_view>
#include <type_traits>

#include "port/game/script/vm/script_abi.h"
#include "port/generated/default/orvendrake_pch.h"

struct ScriptValue;

struct ScriptVm {
  be<u32> classTable;  // +0: operations in ScriptVmSlot order
  be<u32> pc;          // +4: the next opcode byte
  be<u32> module;      // +8: the bound compiled module, 0 when none
  be<u32> payloads;    // +12: one u32 per slot
  be<u32> types;       // +16: one type byte per slot
  be<u16> capacity;    // +20
  be<u16> count;       // +22: slot count - 1 is the top
  be<u16> frameBase;   // +24
  u8 padding[2];       // +26
  be<u32> sourceName;  // +28
  be<s32> sourceLine;  // +32
  be<u32> runState;    // +36: ScriptRunState

  // Installs the base class table and clears module, stack and run state;
  // pc and the source position are left as they are.
  void Construct();

  // The base class's operations: stack memory from the small-block
  // allocator (the tag names the array for diagnostics and is not kept),
  // and no natives.
  u32 AllocateMemory(u32 size, u32 tag);
  void FreeMemory(u32 block);
  void CallNative(u32 id, u32 record);
  u32 UnusedOperation();

  // The failure paths of the operators: prepare the diagnostic (the
  // machine's debug print, which prints nothing) and push nil. The operands
  // stay the caller's.
  void ReportUnaryTypeError(s32 op, const ScriptValue* operand);
  void ReportBinaryTypeError(s32 op, const ScriptValue* left, const ScriptValue* right);

  // --- compiled modules (script_module.cpp) ---
  // Empties the stack and binds a prepared module in place of the old one;
  // a module that preparation refused leaves the machine without one.
  void LoadModule(u32 module);
  void UnloadModule();
  void BindModuleImports();
  void ReleaseModuleImports();
  // Destructor body: the base class table, then no module.
  void Destroy();

  // --- binding, lookup, source names, diagnostics (script_vm_binding.cpp) ---
  // Moves the module reference; 0 leaves the machine without a module.
  void SetModule(u32 module);
  u32 GetModule();
  // Code offsets, -1 when absent.
  s32 FindFunctionByName(u32 name_text);
  s32 FindFunctionByHash(u32 hash);
  // Entry byte_offset / 4 of the module's source-name table.
  void SetSourceName(u32 byte_offset);
  static u32 GetOperatorErrorEntry(s32 index);
  static void DebugPrint(std::string_view message);

  // --- interpreter and calls (script_interpreter.cpp, script_call.cpp) ---
  // Runs from pc: 1 when the run completed with its result in out (of the
  // result kind: a type code, or 7 for the value unchanged), 0 when it
  // yielded, a native suspended or stopped it, or it was stopped.
  u32 Interpret(ScriptValue* out, s32 kind);
  // Calls the function at a code offset (0xFFFFFFFF: nothing, answers 1).
  u32 CallAtOffset(ScriptValue* out, u32 offset);
  // The same with the elements 0 to n - 1 of a container as arguments.
  u32 CallAtOffsetWithArgs(ScriptValue* out, u32 offset, const ScriptValue* args);
  // Reserves the module's variables and runs its top-level code.
  u32 RunModuleBody(ScriptValue* out);
  // The same operation under the name the game's script instances call it by.
  u32 CallAtOffsetWithLocals(ScriptValue* out) { return RunModuleBody(out); }
  // Continues a run that yielded or whose native asked to be called again.
  u32 Resume(ScriptValue* out, s32 kind);
  u32 ResumeAsInt(ScriptValue* out);

  // --- containers (script_container.cpp) ---
  // Stores through a path of n keys on the stack (the first key on top, the
  // value below the last) into root, then pops n + 1 values.
  void AssignPath(const ScriptValue* root, s32 n);

  static u32 BaseClassTable();
  u32 address() const { return tol::memory::HostToGuest(this); }
};
static_assert(sizeof(ScriptVm) == 40);
static_assert(offsetof(ScriptVm, module) == 8 && offsetof(ScriptVm, payloads) == 12 && offsetof(ScriptVm, types) == 16);
static_assert(offsetof(ScriptVm, capacity) == 20 && offsetof(ScriptVm, count) == 22 &&
              offsetof(ScriptVm, frameBase) == 24);
static_assert(offsetof(ScriptVm, sourceName) == 28 && offsetof(ScriptVm, runState) == 36);
static_assert(std::is_trivially_copyable_v<ScriptVm>);
