#pragma once

// The bytecode's opcodes. An instruction is one opcode byte followed by its
// operands, packed back to back; 16- and 32-bit operands are big-endian and
// may be unaligned. Relative targets count from the address after the
// instruction's last operand. Compiled modules depend on every number here.

#include "port/generated/default/orvendrake_pch.h"

namespace ScriptOpcode {
inline constexpr u8 End = 0;
inline constexpr u8 PushInt = 1;         // u32
inline constexpr u8 PushUInt = 2;        // u32
inline constexpr u8 PushFloat = 3;       // u32 single-precision bits
inline constexpr u8 PushInlineText = 4;  // zero-terminated text
inline constexpr u8 PushTextAt = 5;      // s16 relative
inline constexpr u8 CopySlot32 = 6;      // u32 k: slot count - k
inline constexpr u8 CopySlot8 = 7;       // u8 k
inline constexpr u8 CopySlot16 = 8;      // s16 k
inline constexpr u8 PushConstant = 9;    // u16 index
inline constexpr u8 PushArg32 = 10;      // u32 k
inline constexpr u8 PushArg8 = 11;       // u8 k
inline constexpr u8 PushArg16 = 12;      // s16 k
inline constexpr u8 Operator = 13;       // u8 operator index
inline constexpr u8 StoreSlot32 = 14;    // u32 k
inline constexpr u8 StoreSlot8 = 15;     // u8 k
inline constexpr u8 StoreSlot16 = 16;    // s16 k
inline constexpr u8 Nop = 17;
inline constexpr u8 CallNative = 18;  // u8 n, u16 id
inline constexpr u8 JumpIfTrue = 19;  // s16 relative
inline constexpr u8 JumpIfFalse = 20;
inline constexpr u8 Jump = 21;
inline constexpr u8 Discard = 22;  // u8 n
inline constexpr u8 PushZero = 23;
inline constexpr u8 DiscardOne = 24;
inline constexpr u8 DiscardPlusOne = 25;  // u8 n: n + 1 values
inline constexpr u8 Call = 26;            // u8 n, s32 relative
inline constexpr u8 Return = 27;
inline constexpr u8 DiscardPushZero = 28;  // u8 n, u32 unused
inline constexpr u8 Yield = 29;
inline constexpr u8 PushArgByIndex = 30;
inline constexpr u8 Count = 31;
inline constexpr u8 TypeOf = 32;
inline constexpr u8 NopAlt = 33;
inline constexpr u8 Create = 34;  // u8 type, u8 method, u32 argument count
inline constexpr u8 Index = 35;
inline constexpr u8 AssignPathSlot = 36;  // u8 n, s16 k
inline constexpr u8 Debug = 37;
inline constexpr u8 DebugWord = 38;           // u32
inline constexpr u8 StoreVariable = 39;       // s16 absolute slot
inline constexpr u8 AssignPathVariable = 40;  // u8 n, s16 absolute slot
inline constexpr u8 PushVariable = 41;        // s16 absolute slot
inline constexpr u8 Remove = 42;
inline constexpr u8 NewInlineText = 43;     // zero-terminated text
inline constexpr u8 NewTextAt = 44;         // s16 relative
inline constexpr u8 StoreGlobal = 45;       // u32 name identifier
inline constexpr u8 AssignPathGlobal = 46;  // u8 n, u32 name identifier
inline constexpr u8 PushGlobal = 47;        // u32 name identifier
inline constexpr u8 Assert = 48;
inline constexpr u8 PushNil = 49;
inline constexpr u8 CallNativeAt = 50;         // u8 n, u16 id, s16 source, s16 line
inline constexpr u8 YieldAt = 51;              // s16 source, s16 line
inline constexpr u8 CallAt = 52;               // u8 n, s32 relative, s16 source, s16 line
inline constexpr u8 DiscardPushZeroSkip = 53;  // u8 n, u32 unused, u32 skipped
inline constexpr u8 FirstOperator = 54;        // 54 + operator index, 0 to 26
inline constexpr u8 LastOperator = 80;
inline constexpr u8 PushIntS8 = 81;
inline constexpr u8 PushIntS16 = 82;
inline constexpr u8 PushIntU8 = 83;
inline constexpr u8 PushIntU16 = 84;
inline constexpr u8 PushUIntU8 = 85;
inline constexpr u8 PushUIntU16 = 86;
inline constexpr u8 PushVariable8 = 87;  // u8 absolute slot
inline constexpr u8 PushConstant8 = 88;  // u8 index
inline constexpr u8 ReturnAlt = 89;
inline constexpr u8 Derive = 90;
inline constexpr u8 CallDynamic = 91;    // u8 n
inline constexpr u8 CallDynamicAt = 92;  // u8 n, s16 source, s16 line
inline constexpr u8 PushHandle = 93;     // u32
// Opcodes above this are skipped as one-byte instructions.
inline constexpr u8 Last = 93;
}  // namespace ScriptOpcode
