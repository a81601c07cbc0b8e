#pragma once

// The script machine record as far as the value stack uses it: the stack's
// two parallel arrays (a u32 payload and a u8 type per slot) with 16-bit
// capacity and count, the frame base and the run state. The game's machine
// class derives from it and supplies the stack memory and the natives
// through the machine's class table.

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

  static u32 BaseClassTable();
  u32 address() const { return tol::memory::HostToGuest(this); }
};
static_assert(sizeof(ScriptVm) == 40);
static_assert(offsetof(ScriptVm, module) == 8 && offsetof(ScriptVm, payloads) == 12 && offsetof(ScriptVm, types) == 16);
static_assert(offsetof(ScriptVm, capacity) == 20 && offsetof(ScriptVm, count) == 22 &&
              offsetof(ScriptVm, frameBase) == 24);
static_assert(offsetof(ScriptVm, sourceName) == 28 && offsetof(ScriptVm, runState) == 36);
static_assert(std::is_trivially_copyable_v<ScriptVm>);
