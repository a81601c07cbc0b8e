#pragma once

// The operator handlers of the bytecode and the tables that pick one by
// operator index and operand rows, with the dispatch that the interpreter
// runs for opcodes 13 and 54 to 80. A handler takes its operands off the
// value stack with the converting pops (the language's promotion rule) and
// leaves exactly one result.

#include "port/game/script/vm/script_vm.h"
#include "port/generated/default/orvendrake_pch.h"

using ScriptOpHandler = void (*)(ScriptVm* vm);

// Operand rows of the tables.
namespace ScriptOpRow {
inline constexpr s32 Nil = 0;
inline constexpr s32 Float = 1;
inline constexpr s32 Int = 2;
inline constexpr s32 Id = 3;
inline constexpr s32 Handle = 4;  // also object addresses (type 7)
inline constexpr s32 Text = 5;    // counted and static strings
inline constexpr s32 Count = 6;
}  // namespace ScriptOpRow

struct ScriptOp {
  // --- unary ---
  static void NegateFloat(ScriptVm* vm);
  static void NegateInt(ScriptVm* vm);
  static void NegateId(ScriptVm* vm);
  static void ComplementInt(ScriptVm* vm);
  static void ComplementId(ScriptVm* vm);
  static void ComplementFloat(ScriptVm* vm);
  static void ToFloat(ScriptVm* vm);
  static void ToInt(ScriptVm* vm);
  static void ToId(ScriptVm* vm);
  static void StrToId(ScriptVm* vm);
  static void ToStr(ScriptVm* vm);
  static void LogicalNot(ScriptVm* vm);

  // --- binary: the right operand is popped first ---
  static void MultiplyFloat(ScriptVm* vm);
  static void MultiplyInt(ScriptVm* vm);
  static void MultiplyIdId(ScriptVm* vm);
  static void MultiplyIdInt(ScriptVm* vm);
  static void MultiplyIntId(ScriptVm* vm);
  static void DivideFloat(ScriptVm* vm);
  static void DivideInt(ScriptVm* vm);
  static void DivideIdId(ScriptVm* vm);
  static void DivideIdInt(ScriptVm* vm);
  static void DivideIntId(ScriptVm* vm);
  static void RemainderInt(ScriptVm* vm);
  static void RemainderIdId(ScriptVm* vm);
  static void RemainderIdInt(ScriptVm* vm);
  static void RemainderIntId(ScriptVm* vm);
  static void AddFloat(ScriptVm* vm);
  static void AddInt(ScriptVm* vm);
  static void AddIdId(ScriptVm* vm);
  static void AddIdInt(ScriptVm* vm);
  static void AddIntId(ScriptVm* vm);
  static void JoinStrStr(ScriptVm* vm);
  static void JoinStrStrAlt(ScriptVm* vm);
  static void JoinStrFloat(ScriptVm* vm);
  static void JoinStrInt(ScriptVm* vm);
  static void JoinStrId(ScriptVm* vm);
  static void JoinFloatStr(ScriptVm* vm);
  static void JoinIntStr(ScriptVm* vm);
  static void JoinIdStr(ScriptVm* vm);
  static void SubtractFloat(ScriptVm* vm);
  static void SubtractInt(ScriptVm* vm);
  static void SubtractIdId(ScriptVm* vm);
  static void SubtractIdInt(ScriptVm* vm);
  static void SubtractIntId(ScriptVm* vm);
  static void ShiftLeftInt(ScriptVm* vm);
  static void ShiftLeftIdId(ScriptVm* vm);
  static void ShiftLeftIdInt(ScriptVm* vm);
  static void ShiftLeftIntId(ScriptVm* vm);
  static void ShiftRightInt(ScriptVm* vm);
  static void ShiftRightIdId(ScriptVm* vm);
  static void ShiftRightIdInt(ScriptVm* vm);
  static void ShiftRightIntId(ScriptVm* vm);
  static void LessFloat(ScriptVm* vm);
  static void LessInt(ScriptVm* vm);
  static void LessId(ScriptVm* vm);
  static void LessIdInt(ScriptVm* vm);
  static void LessIntId(ScriptVm* vm);
  static void LessEqualFloat(ScriptVm* vm);
  static void LessEqualInt(ScriptVm* vm);
  static void LessEqualId(ScriptVm* vm);
  static void LessEqualIdInt(ScriptVm* vm);
  static void LessEqualIntId(ScriptVm* vm);
  static void GreaterFloat(ScriptVm* vm);
  static void GreaterInt(ScriptVm* vm);
  static void GreaterId(ScriptVm* vm);
  static void GreaterIdInt(ScriptVm* vm);
  static void GreaterIntId(ScriptVm* vm);
  static void GreaterEqualFloat(ScriptVm* vm);
  static void GreaterEqualInt(ScriptVm* vm);
  static void GreaterEqualId(ScriptVm* vm);
  static void GreaterEqualIdInt(ScriptVm* vm);
  static void GreaterEqualIntId(ScriptVm* vm);
  static void EqualFloat(ScriptVm* vm);
  static void EqualInt(ScriptVm* vm);
  static void EqualId(ScriptVm* vm);
  static void EqualStr(ScriptVm* vm);
  static void NotEqualFloat(ScriptVm* vm);
  static void NotEqualInt(ScriptVm* vm);
  static void NotEqualId(ScriptVm* vm);
  static void NotEqualStr(ScriptVm* vm);
  static void AndInt(ScriptVm* vm);
  static void AndFloatInt(ScriptVm* vm);
  static void XorInt(ScriptVm* vm);
  static void OrInt(ScriptVm* vm);
  static void LogicalAnd(ScriptVm* vm);
  static void LogicalOr(ScriptVm* vm);
  static void ResultNil(ScriptVm* vm);
  static void ResultTrue(ScriptVm* vm);
  static void ResultFalse(ScriptVm* vm);

  // --- tables ---
  // The row of a type code without a descriptor, -1 for codes no row takes.
  static s32 Row(s32 type);
  // The cell of UnaryOperatorTable (index 0 to 8) or BinaryOperatorTable
  // (index 9 to 26); null where the operator is not defined for the rows.
  static ScriptOpHandler UnaryHandler(s32 index, s32 row);
  static ScriptOpHandler BinaryHandler(s32 index, s32 right_row, s32 left_row);

  // --- dispatch ---
  // Runs operator `index` on the top value (unary) or the two top values
  // (binary), through the operand type's descriptor or the tables, and
  // leaves one value: the result, or nil. False, with the assertion and the
  // stack untouched, for an index of the other arity or a stack too short.
  static bool ApplyUnary(ScriptVm* vm, s32 index);
  static bool ApplyBinary(ScriptVm* vm, s32 index);
};
