#pragma once

// The value stack of a script machine: pushes, the truth pop, growth and
// release, the converting pops, the plain pop and the slot operations.
// Slot i is {payloads[i], types[i]}; a slot below the count holds one
// reference of its value. Pops and slot operations check the count and the
// slot index: a broken one raises the assertion and the operation works on
// nothing (a pop answers what nil converts to).

#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"
#include "port/generated/default/orvendrake_pch.h"

struct ScriptStack {
  // --- pushes; the integer, identifier, float and static-text pushes add no reference ---
  static void PushInt(ScriptVm* vm, s32 value) { PushRaw(vm, static_cast<u32>(value), ScriptType::Int); }
  static void PushType3(ScriptVm* vm, u32 value) { PushRaw(vm, value, ScriptType::UInt); }
  static void PushType6(ScriptVm* vm, u32 text) { PushRaw(vm, text, ScriptType::StaticString); }
  static void PushFloat(ScriptVm* vm, f64 value) {
    PushRaw(vm, std::bit_cast<u32>(static_cast<f32>(value)), ScriptType::Float);
  }
  // A copy of the value, with a reference added.
  static void PushValue(ScriptVm* vm, const ScriptValue* value);
  // The counted string of a block (payload block + 2), with a reference
  // added; a block of 0 (an allocation that failed) pushes nil.
  static void PushString(ScriptVm* vm, u32 block);
  static void PushNil(ScriptVm* vm) { PushRaw(vm, 0, ScriptType::Nil); }

  // Removes the top value and answers its truth.
  static u32 PopBool(ScriptVm* vm);
  // Pops every value and returns both arrays; the machine is empty again.
  static void FreeStorage(ScriptVm* vm);
  // Makes room for one more value. The capacity saturates at 65535 slots; a
  // stack that cannot grow (full, or no memory) raises the assertion, stops
  // the script (run state 3) and answers false, and the push writes nothing.
  static bool Grow(ScriptVm* vm);
  static bool Reserve(ScriptVm* vm) { return u32{vm->count} + 1 < vm->capacity || Grow(vm); }

  // --- converting pops ---
  static s32 PopInt(ScriptVm* vm);
  static u32 PopUInt(ScriptVm* vm);
  static f32 PopFloat(ScriptVm* vm);
  // Out is treated as empty and receives a value the caller releases: a
  // counted or static string, or an integer for a handle.
  static void PopString(ScriptValue* out, ScriptVm* vm);
  // Moves the top value into out (treated as empty) with its reference.
  static void PopValue(ScriptValue* out, ScriptVm* vm);

  // Replaces the top value by its conversion to a type (7 and above: no
  // change) (script_convert.cpp).
  static void ConvertTop(ScriptVm* vm, s32 target);

  // --- slot operations ---
  // Removes n values from the top, releasing each.
  static void Discard(ScriptVm* vm, u32 n);
  // Pushes a copy of slot i (0 is the bottom) with a reference added.
  static void PushSlot(ScriptVm* vm, u32 i);
  // Releases slot i and moves the top value into it.
  static void StoreSlot(ScriptVm* vm, u32 i);

  // --- direct slot access ---
  static be<u32>* Payloads(ScriptVm* vm) { return Translate<be<u32>>(vm->payloads); }
  static u8* Types(ScriptVm* vm) { return Translate<u8>(vm->types); }
  static u32 SlotPayload(ScriptVm* vm, u32 i) { return Payloads(vm)[i]; }
  static u8 SlotType(ScriptVm* vm, u32 i) { return Types(vm)[i]; }
  // Guest addresses of slot i's payload word and type byte.
  static u32 PayloadAddress(ScriptVm* vm, u32 i) { return vm->payloads + i * 4; }
  static u32 TypeAddress(ScriptVm* vm, u32 i) { return vm->types + i; }

  // Writes a value that already carries its reference (or needs none).
  static void PushRaw(ScriptVm* vm, u32 payload, u8 type) {
    if (!Reserve(vm)) [[unlikely]] {
      return;
    }
    u16 c = vm->count;
    Payloads(vm)[c] = payload;
    Types(vm)[c] = type;
    vm->count = static_cast<u16>(c + 1);
  }
};
