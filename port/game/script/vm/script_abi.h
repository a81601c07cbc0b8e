#pragma once

// The script machine's fixed numbers: type codes, operator indices, the
// slot order of the type descriptors and of the machine class, run states,
// and the values the port chose where the game image's data decides them.
// Compiled modules and the module assembler depend on every number here:
// never renumber.

#include "port/generated/default/orvendrake_pch.h"

// Type codes of a script value, compared as signed numbers.
namespace ScriptType {
inline constexpr s32 Nil = 0;
inline constexpr s32 Float = 1;
inline constexpr s32 Int = 2;
inline constexpr s32 UInt = 3;           // unsigned identifier
inline constexpr s32 Handle = 4;         // object handle
inline constexpr s32 String = 5;         // counted string
inline constexpr s32 StaticString = 6;   // text the value does not own
inline constexpr s32 ObjectAddress = 7;  // non-owning object address, never a descriptor's
inline constexpr s32 Array = 8;
inline constexpr s32 Table = 9;
inline constexpr s32 FirstNamed = 10;  // registration by name starts here
inline constexpr s32 Limit = 128;
// As a conversion target only: keep the value as it is.
inline constexpr s32 Any = 7;
// In values stored in module images: the value still needs its fix-up.
inline constexpr s32 FixUpFlag = 0x80;
}  // namespace ScriptType

// Operator indices. The bytecode carries them as opcode − 54 (opcodes 54
// to 80) or as the operand of opcode 13.
namespace ScriptOperator {
// Unary, on the top value.
inline constexpr s32 Negate = 0;
inline constexpr s32 Complement = 1;  // bitwise
inline constexpr s32 ToFloat = 2;
inline constexpr s32 ToInt = 3;
inline constexpr s32 ToId = 4;  // a text becomes its name identifier
inline constexpr s32 ToString = 5;
inline constexpr s32 ToNil = 6;
inline constexpr s32 LogicalNot = 7;
inline constexpr s32 Plus = 8;  // numbers unchanged
// Binary: the right operand on top, the left below it.
inline constexpr s32 Multiply = 9;
inline constexpr s32 Divide = 10;
inline constexpr s32 Remainder = 11;
inline constexpr s32 Add = 12;  // also joins texts
inline constexpr s32 Subtract = 13;
inline constexpr s32 ShiftLeft = 14;
inline constexpr s32 ShiftRight = 15;
inline constexpr s32 Less = 16;
inline constexpr s32 LessEqual = 17;
inline constexpr s32 Greater = 18;
inline constexpr s32 GreaterEqual = 19;
inline constexpr s32 Equal = 20;
inline constexpr s32 NotEqual = 21;
inline constexpr s32 BitAnd = 22;
inline constexpr s32 BitXor = 23;
inline constexpr s32 BitOr = 24;
inline constexpr s32 LogicalAnd = 25;
inline constexpr s32 LogicalOr = 26;

inline constexpr s32 FirstBinary = 9;
inline constexpr s32 Count = 27;
inline constexpr u8 FirstOpcode = 54;
}  // namespace ScriptOperator

// Byte offsets of the type descriptor's operations in its dispatch table.
// The placeholder slots (0, 4, 8, 20 and 52 to 76) hold operations that no
// part of the machine calls.
namespace ScriptTypeSlot {
inline constexpr u32 AddRef = 12;
inline constexpr u32 Release = 16;
inline constexpr u32 ConvertTo = 24;
inline constexpr u32 BinaryOperator = 28;
inline constexpr u32 ReverseBinaryOperator = 32;
inline constexpr u32 UnaryOperator = 36;
inline constexpr u32 IsTrue = 40;
inline constexpr u32 GetCount = 44;
inline constexpr u32 DeriveValue = 48;
inline constexpr u32 GetElement = 80;
inline constexpr u32 SetElement = 84;
inline constexpr u32 RemoveElement = 88;
inline constexpr u32 FixUpLoadedValue = 92;
inline constexpr u32 Create = 96;
inline constexpr u32 Count = 25;
}  // namespace ScriptTypeSlot

// Byte offsets of the machine class's operations (slot 0 is not called).
namespace ScriptVmSlot {
inline constexpr u32 AllocateMemory = 4;
inline constexpr u32 FreeMemory = 8;
inline constexpr u32 CallNative = 12;
inline constexpr u32 Count = 4;
}  // namespace ScriptVmSlot

namespace ScriptRunState {
inline constexpr u32 Idle = 0;
inline constexpr u32 Yielded = 1;
inline constexpr u32 CallAgain = 2;  // a native asked to be called again on resumption
inline constexpr u32 Stopped = 3;    // by a native, or by a value stack that cannot grow
inline constexpr u32 Running = 4;
}  // namespace ScriptRunState

// Where the machine's statics sit in the game image's data.
inline constexpr u32 kScriptTypeCountAddress = 0x82527034;
inline constexpr u32 kScriptTypeTableAddress = 0x8266C780;
inline constexpr u32 kNilScriptValueAddress = 0x8315D894;

// The compiled module header word that gives the value stack's growth step.
inline constexpr u32 kScriptModuleGrowthStepOffset = 32;
// Growth step without a bound module, and in place of a step of 0 or less.
inline constexpr s32 kScriptStackDefaultGrowth = 32;
// Capacity and count are 16-bit: the stack saturates here.
inline constexpr u32 kScriptStackMaxCapacity = 0xFFFF;

// A counted string's 16-bit count saturates here: a block that reaches it
// is never freed.
inline constexpr u16 kScriptStringStickyCount = 0xFFFF;

// Texts the game image holds and the port chose. Numbers are printed as
// decimal text that the string-to-number conversions read back.
namespace ScriptFormat {
inline constexpr const char* kFloatDisplay = "{:f}";  // the float, widened to double
inline constexpr const char* kIntegerDisplay = "{}";
inline constexpr const char* kIdentifier = "{}";  // unsigned decimal; the image's text at 0x82000808
inline constexpr const char* kInteger = "{}";     // signed decimal; the image's text at 0x82000810
inline constexpr const char* kExponent = "{}";
// Added to the mantissa's magnitude before its digits are taken: half a
// unit of the sixth significant digit of a value just below 1.
inline constexpr f32 kRoundingAddend = 5.0e-7f;
inline constexpr const char* kNotANumber = "nan";
inline constexpr const char* kInfinity = "inf";
// Room for every text FormatFloat and the integer prints write, with the terminator.
inline constexpr u32 kNumberTextSize = 32;
// The display buffer holds the longest "{:f}" of a float: 39 digits, sign, point, 6 decimals.
inline constexpr u32 kDisplayBufferSize = 64;
}  // namespace ScriptFormat

// The memory tags the stack hands the machine's allocation operation.
inline constexpr const char* kScriptStackPayloadTag = "ScriptStack payloads";
inline constexpr const char* kScriptStackTypeTag = "ScriptStack types";
