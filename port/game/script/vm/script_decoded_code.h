#pragma once

// The interpreter's decoded form of module code: one cell per code byte,
// filled the first time the interpreter reaches that byte as an
// instruction. A cell holds what the instruction's bytes say (its kind, its
// operands, where it goes next), checked once against the code, so that the
// common instructions run without reading, decoding or bounds-checking
// their bytes again. Groups of instructions whose outcome the interpreter
// can compute in one step (two integer pushes, an integer operator and the
// store or conditional jump that takes its result) get one cell at the
// group's first byte; the cells of the group's other instructions stay as
// they are, for code that jumps into the middle of it. Everything else has
// a cell that sends the instruction to the general path.
//
// The decoded form of a module lives on the host, keyed by the module's
// address. It is forgotten when the module's memory is declared to hold
// fresh data, when its package drops it, and when the last machine
// unbinds it; a run in progress keeps the form it started with. Compiled
// code is never written once prepared, so a form stays true to its bytes
// for as long as it is kept.
//
// Like the machines themselves, the decoded forms belong to the guest main
// thread: nothing here locks.

#include <array>
#include <type_traits>

#include "port/game/script/vm/script_abi.h"
#include "port/generated/default/orvendrake_pch.h"

// The integer-by-integer cell of each binary operator when the operator
// table holds one of the plain integer handlers there: the interpreter runs
// those in place, with the handlers' own rules (32-bit wrapping arithmetic,
// signed comparisons giving 0 or 1, bitwise operations).
enum class IntOp : u8 {
  None,
  Add,
  Subtract,
  Multiply,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
  And,
  Or,
  Xor
};
inline constexpr u32 kIntOpCount = 12;  // without None

// The operator table's integer cells by operator index.
const std::array<IntOp, ScriptOperator::Count>& IntOps();

// What takes the result of an integer operator.
namespace CellSink {
inline constexpr u8 Push = 0;      // the stack
inline constexpr u8 Store = 1;     // a variable (the store instruction that follows)
inline constexpr u8 JumpTrue = 2;  // the conditional jump that follows
inline constexpr u8 JumpFalse = 3;
inline constexpr u8 Count = 4;
}  // namespace CellSink

// An operand of a group.
namespace CellOperand {
inline constexpr u8 Variable = 0;  // an absolute slot
inline constexpr u8 Argument = 1;  // k past the frame base, signed; past the count: the integer 0
inline constexpr u8 Signed = 2;    // an integer constant, sign-extended from 16 bits
inline constexpr u8 Unsigned = 3;  // an integer constant, zero-extended from 16 bits
}  // namespace CellOperand

// The operators the specialised groups cover, each with the sinks its
// result usually goes to: the arithmetic ones into the stack or a
// variable, the comparisons into a conditional jump. By this order:
// op * 2 + sink for the first six, then 12 + op * 2 + (sink - 2).
inline constexpr u32 kNaturalGroups = 24;
// The natural index of an operator and sink, or -1.
s32 NaturalGroupIndex(IntOp op, u8 sink);

namespace CellKind {
inline constexpr u8 Undecoded = 0;
inline constexpr u8 General = 1;       // the general path runs the instruction
inline constexpr u8 OffCode = 2;       // the position just past the code
inline constexpr u8 Skip = 3;          // no operation
inline constexpr u8 Push = 4;          // type, value
inline constexpr u8 Constant = 5;      // a: index into the module's value table
inline constexpr u8 CopyRelative = 6;  // slot: k >= 1, slot count - k
inline constexpr u8 CopyVariable = 7;  // slot: absolute
inline constexpr u8 Argument = 8;      // slot: k, signed
inline constexpr u8 StoreRelative = 9;
inline constexpr u8 StoreVariable = 10;
inline constexpr u8 Jump = 11;      // next: the target
inline constexpr u8 JumpTrue = 12;  // target; next: past the jump
inline constexpr u8 JumpFalse = 13;
inline constexpr u8 DiscardOne = 14;
inline constexpr u8 Discard = 15;  // a: n
inline constexpr u8 Call = 16;     // a: n; value: the return offset; target
inline constexpr u8 Return = 17;
// A native call: a: n; b: the id; value: the offset past the instruction;
// next: the cell that runs after it; type: 1 when it names a source
// position, in slot (source << 16 | line).
inline constexpr u8 Native = 18;
// An integer operator on the two top values, by IntOp - 1 and sink:
// IntFirst + op * CellSink::Count + sink. slot: the store's variable;
// target: the jump's; type: the operator's length (where a store that
// cannot take the result runs on its own).
inline constexpr u8 IntFirst = 19;
// A group: two operand pushes (a and b, of kinds aKind and bKind), an
// integer operator and its sink, by the same numbering. type: the first
// push's length, and in its high four bits the length of the second push
// and the operator together; slot and target as above.
inline constexpr u8 GroupFirst = IntFirst + kIntOpCount * CellSink::Count;
// Groups of the natural operators and sinks, by NaturalGroupIndex, whose
// operands are two variables; a variable and a constant (value: the
// constant, extended); a variable and an argument.
inline constexpr u8 GroupVariables = GroupFirst + kIntOpCount * CellSink::Count;
inline constexpr u8 GroupVariableConstant = GroupVariables + kNaturalGroups;
inline constexpr u8 GroupVariableArgument = GroupVariableConstant + kNaturalGroups;
// An integer constant pushed onto the top value and an integer operator on
// the two, by the same numbering as IntFirst (x = f() + 1). value: the
// constant, extended; type: the push's length, and in its high four bits
// the operator's; slot and target as above.
inline constexpr u8 TopFirst = GroupVariableArgument + kNaturalGroups;
inline constexpr u32 Count = TopFirst + kIntOpCount * CellSink::Count;
static_assert(Count <= 256);
}  // namespace CellKind

// A decoded instruction, with its code positions as offsets.
struct ScriptCodeCell {
  u8 kind;
  u8 type;
  u8 aKind;
  u8 bKind;
  u16 a;
  u16 b;
  u32 value;
  u32 slot;
  u32 next;  // the code offset that runs after this cell, at most the code size
  u32 target;

  bool operator==(const ScriptCodeCell&) const = default;
};
static_assert(std::is_trivially_copyable_v<ScriptCodeCell>);

// A cell as the interpreter keeps it: the address of its handler (the
// interpreter's own; Undecoded cells hold its decoding step), positions as
// cells of the same form. The cell of code offset p is cells[p].
struct ScriptLinkedCell {
  const void* handler;
  u8 kind;
  u8 type;
  u8 aKind;
  u8 bKind;
  u16 a;
  u16 b;
  u32 value;
  u32 slot;
  const ScriptLinkedCell* next;
  const ScriptLinkedCell* target;
};
static_assert(sizeof(ScriptLinkedCell) == 40);
static_assert(std::is_trivially_copyable_v<ScriptLinkedCell>);

// The cell of the instruction at offset p of `size` bytes of code (p at
// most size). Reads only bytes inside the code.
ScriptCodeCell DecodeScriptCell(const u8* code, u32 size, u32 p);

// The decoded form of one module's code, held for as long as a run uses it.
struct ScriptDecodedCode {
  u32 module = 0;
  u32 codeBase = 0;
  u32 size = 0;
  u32 pins = 0;
  bool retired = false;
  // Set once the interpreter has given every cell its decoding step.
  bool ready = false;
  ScriptLinkedCell* cells = nullptr;  // size + 1, all Undecoded at first

  ScriptDecodedCode() = default;
  ScriptDecodedCode(const ScriptDecodedCode&) = delete;
  ScriptDecodedCode& operator=(const ScriptDecodedCode&) = delete;
  ~ScriptDecodedCode();
};

namespace ScriptCodeCache {

// The module's decoded form, made for its current code when there is none
// or when the one held was made for other code; pinned until Release. Null
// when the host has no memory for one (the run takes the general path).
ScriptDecodedCode* Acquire(u32 module, u32 code_base, u32 size);
void Release(ScriptDecodedCode* code);

// Drops the module's decoded form: its memory holds something else now, or
// no machine is bound to it any more.
void Forget(u32 module);
// Drops every form of a module whose first byte lies in [begin, begin + size).
void ForgetRange(u32 begin, u32 size);
// How many modules have a decoded form.
u32 Size();

// Test hook: the interpreter runs every instruction on the general path,
// one by one, the reference the decoded cells are checked against. Off
// outside tests.
void SetGeneralPathOnly(bool on);
bool GeneralPathOnly();

}  // namespace ScriptCodeCache
