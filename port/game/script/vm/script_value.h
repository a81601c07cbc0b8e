#pragma once

// Tagged script values {payload, type}, as far as start-up and the system
// object use them before the script machine exists: reference holding and
// the text of a string value.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct ScriptValue {
  be<u32> payload;  // +0
  be<u32> type;     // +4

  // Adds or drops one reference of the value at a guest address.
  static void AddRef(u32 value);
  static void Release(u32 value);
};
static_assert(sizeof(ScriptValue) == 8);
static_assert(std::is_trivially_copyable_v<ScriptValue>);

namespace script_type {
inline constexpr u32 kNil = 0;
inline constexpr u32 kFloat = 1;
inline constexpr u32 kInteger = 2;
inline constexpr u32 kIdentifier = 3;
inline constexpr u32 kHandle = 4;
inline constexpr u32 kString = 5;        // counted: a 16-bit count just before the text
inline constexpr u32 kStaticString = 6;  // not owned by the machine
inline constexpr u32 kObjectAddress = 7;
inline constexpr u32 kArray = 8;  // the payload's block: a count, then 8-byte elements
}  // namespace script_type

// The array block a type-8 value designates.
struct ScriptArrayBlock {
  be<u32> count;
  // ScriptValue elements follow.
};

// Guest address of the text of a string value.
u32 FormatIndexedText(u32 value);
