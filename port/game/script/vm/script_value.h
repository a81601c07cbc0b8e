#pragma once

// The tagged value every script datum is: {u32 payload, s32 type}, with the
// reference rules that keep counted strings and descriptor-managed payloads
// alive, the storage of counted strings, value ordering, equality, in-place
// arithmetic and the machine's number texts. Values, strings and the
// registry belong to the guest main thread: nothing here locks.

#include <string_view>
#include <type_traits>

#include "port/game/script/vm/script_abi.h"
#include "port/generated/default/orvendrake_pch.h"

struct ScriptValue {
  be<u32> payload;  // +0: the datum, read by the type code
  be<s32> type;     // +4

  // --- references ---
  void AddRef();
  // Drops one reference; the value's words stay as they are.
  void Release();
  static void AddRefPayload(u32 payload, s32 type);
  static void ReleasePayload(u32 payload, s32 type);
  // The destination becomes one more holder of the source's datum.
  void Assign(const ScriptValue* source);
  // Into a value that holds nothing yet.
  void CopyConstruct(const ScriptValue* source);
  void Destroy();
  // Writes type, then payload, then adds a reference; the old content is
  // not released. Answers this value.
  ScriptValue* Construct(u32 new_payload, s32 new_type);
  // The same construction under the game's second entry, which writes the
  // two words the other way round.
  ScriptValue* ConstructAlt(u32 new_payload, s32 new_type);
  // With a type code kept in a byte: only the argument's low 8 bits count.
  ScriptValue* ConstructByteType(u32 new_payload, u32 type_byte);

  // --- setters: each releases the old content first ---
  void SetInt(s32 value);
  void SetUInt(u32 value);
  void SetFloat(f64 value);
  void SetStaticString(u32 text);
  // A counted copy of a zero-terminated guest text, count 1.
  void SetString(u32 text);
  void SetStringBlock(u32 block);
  void SetFrom(const be<u32>* payload_word, s32 new_type);

  // --- conversions that read the value without consuming it (script_convert.cpp) ---
  f32 ToFloat() const;
  s32 ToInt() const;
  u32 ToUInt() const;

  // The type's name, for diagnostics.
  u32 GetTypeName() const;

  // --- ordering, equality, in-place arithmetic ---
  // Values of different kinds order by type code; counted and static texts
  // are one kind and order by their bytes.
  static u32 Less(const ScriptValue* a, const ScriptValue* b);
  static u32 Greater(const ScriptValue* a, const ScriptValue* b);
  static u32 EqualsExact(const ScriptValue* a, const ScriptValue* b);
  static u32 AddInPlace(ScriptValue* a, const ScriptValue* b);
  static u32 SubtractInPlace(ScriptValue* a, const ScriptValue* b);

  // --- texts ---
  // The machine's float text into a buffer of at least
  // ScriptFormat::kNumberTextSize bytes; answers the characters written.
  static s32 FormatFloat(char* buffer, f64 value);
  // The value as text for display: a guest text address (the shared display
  // buffer for numbers, which the next call overwrites).
  static u32 ToDisplayText(const ScriptValue* value);

  // Holds the block's string (nil for block 0), releasing the old content last.
  void TakeString(u32 block);

  bool IsText() const { return type == ScriptType::String || type == ScriptType::StaticString; }
  f32 AsFloat() const { return std::bit_cast<f32>(payload.value()); }
  u32 address() const { return tol::memory::HostToGuest(this); }
};
static_assert(sizeof(ScriptValue) == 8);
static_assert(offsetof(ScriptValue, type) == 4);
static_assert(std::is_trivially_copyable_v<ScriptValue>);

// Prints one word with the identifier (unsigned) or integer (signed) format
// into a buffer of at least ScriptFormat::kNumberTextSize bytes; answers the
// characters written.
s32 FormatIdentifierText(char* buffer, u32 value);
s32 FormatIntegerText(char* buffer, u32 value);

// The shared nil value {0, 0}: lookups copy it, failed operators push it.
// Never modified.
inline const ScriptValue& NilScriptValue() { return *Translate<const ScriptValue>(kNilScriptValueAddress); }

// Storage of a counted string: u16 count, the text, a 0 byte. The payload of
// a type-5 value is the address of the text, 2 bytes into the block.
struct ScriptStringBlock {
  be<u16> count;
  char text[1];
};
static_assert(offsetof(ScriptStringBlock, text) == 2);

struct ScriptString {
  static constexpr u32 kTextOffset = 2;

  // A block with room for n bytes of text, terminator included: count 0,
  // empty text. 0 when n is 0 (the assertion) or the allocator is out of
  // memory.
  static u32 Allocate(u32 n);
  static u32 CreateFromText(u32 text);
  static u32 CreateFromTextN(u32 text, u32 n);
  // A block holding a copy of bytes the port itself spells.
  static u32 CreateFromHostText(std::string_view text);
  // Stores the new block's text address (the payload form) through out.
  static void CreateInto(be<u32>* out, u32 text);
  static void AddRefBlock(u32 block);
  static void ReleaseBlock(u32 block);
  // Makes a value that holds nothing yet a counted copy of the text, count 1.
  static void Duplicate(ScriptValue* out, u32 text);

  static u16 Count(u32 block) { return Load<u16>(block); }
};

// Guest texts are read up to their terminator; these bound the walk so a
// text missing its terminator cannot run off the address space.
std::string_view GuestTextAt(u32 text);
