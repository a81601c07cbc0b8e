#pragma once

// Type descriptors of script values and the machine-wide table of at most
// 128 type codes. Codes 0 to 9 are built in (only 8 and 9 get descriptors,
// at their fixed codes); registration by name hands out 10 upward. The
// table is filled before main and never shrinks.

#include <type_traits>

#include "port/game/script/vm/script_abi.h"
#include "port/generated/default/orvendrake_pch.h"

struct ScriptValue;

struct ScriptTypeDescriptor {
  be<u32> classTable;  // +0: dispatch table, operations in ScriptTypeSlot order
  be<s32> code;        // +4: the code it is registered under; natives test values against it
  u8 registered;       // +8: 1 once constructed; such a descriptor is never displaced
  u8 padding[3];       // +9
  be<u32> name;        // +12: text naming the type

  // Base constructors: registration by name, or at a fixed code.
  void Construct(u32 name_text);
  void ConstructAt(u32 name_text, s32 fixed_code);
  // Base destructor: puts the base dispatch table back; the code stays registered.
  void Destroy();
  u32 GetName();
  // Stores the code that the next registration by name would hand out.
  void PresetCode();

  // A value of the descriptor's type with n default elements, or nil
  // (script_container.cpp).
  static void CreateValue(u32 descriptor, ScriptValue* out, s32 n);

  u32 address() const { return tol::memory::HostToGuest(this); }

  // The base class's dispatch table: every operation does nothing or
  // answers 0, except IsTrue, which answers 1 (a value of a type without
  // its own truth is true, as an object is).
  static u32 BaseClassTable();
};
static_assert(sizeof(ScriptTypeDescriptor) == 16);
static_assert(offsetof(ScriptTypeDescriptor, code) == 4 && offsetof(ScriptTypeDescriptor, registered) == 8 &&
              offsetof(ScriptTypeDescriptor, name) == 12);
static_assert(std::is_trivially_copyable_v<ScriptTypeDescriptor>);

struct ScriptTypeRegistry {
  // Appends the descriptor under the next free code; -1 after the assertion.
  static s32 Register(u32 descriptor);
  // Installs the descriptor at a fixed code below the count; an unconstructed
  // occupant moves to the end.
  static void RegisterAt(u32 descriptor, s32 code);
  // Checks the code and answers its table entry, possibly 0; 0 after the assertion.
  static u32 Find(s32 code);

  static s32 Count() { return Load<s32>(kScriptTypeCountAddress); }
  // The entry of a code already known to be in range.
  static u32 Entry(s32 code) { return Load<u32>(kScriptTypeTableAddress + static_cast<u32>(code) * 4); }
  // A code below the count and not negative; a broken one raises the assertion.
  static bool CheckCode(s32 code) { return GuestCheck(code >= 0 && code < Count()); }
  // The descriptor that the reference, conversion and operator rules consult:
  // 0 for codes without one and for code 7, whose values never have one.
  static u32 DescriptorOf(s32 code) { return code == ScriptType::ObjectAddress ? 0 : Entry(code); }
  // A code in range whose values no reference operation touches: no string,
  // no descriptor. Codes out of range answer false, so callers keep the
  // general path and its assertion for them.
  static bool CountsNoReferences(s32 code) { return CountNoReferences(code, code); }
  // CountsNoReferences of both codes, the count read once. Below the
  // table's own size, the entries are read from the table's host place; a
  // count past that size (a broken one) leaves its codes to the general path.
  static bool CountNoReferences(s32 a, s32 b) {
    static_assert((ScriptType::Limit & (ScriptType::Limit - 1)) == 0);
    if (a == ScriptType::String || b == ScriptType::String ||
        (static_cast<u32>(a) | static_cast<u32>(b)) >= static_cast<u32>(ScriptType::Limit)) {
      return false;
    }
    const s32 count = Count();
    if (a >= count || b >= count) {
      return false;
    }
    const be<u32>* table = Translate<const be<u32>>(kScriptTypeTableAddress);
    return (a == ScriptType::ObjectAddress || table[a] == 0) && (b == ScriptType::ObjectAddress || table[b] == 0);
  }

  // The name texts of the built-in codes 0 to 9.
  static u32 BuiltInName(s32 code);
  // The text named for codes that have no name (after a broken code).
  static u32 UnknownName();
};
