#pragma once

// The objects the object definition reader makes and fills: three kinds of
// categorised objects, the bank and bank-record kinds, the voice pool and
// the records of a chain. Each begins with the named-object header.

#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/generated/default/orvendrake_pch.h"

// A category, sub-category or mix (68 bytes): linked to another one by the
// registry's link operations.
struct DefinedObjectA {
  static constexpr u32 kSize = 68;

  NamedObject base;      // +0
  be<u32> link;          // +12: another DefinedObjectA, or 0
  be<u32> params[13];    // +16

  // Identifier 0, the class's type-name identifier, no link. Least form:
  // the parameter fields 0 and the base class's table, until the class is
  // built.
  static u32 Construct(u32 object);
};
static_assert(sizeof(DefinedObjectA) == DefinedObjectA::kSize && offsetof(DefinedObjectA, link) == 12);

// A bank (24 bytes), built in place by the reader.
struct DefinedObjectB {
  static constexpr u32 kSize = 24;

  NamedObject base;  // +0
  be<u32> text;      // +12: a private copy of the file text, or 0
  be<s32> integer;   // +16
  be<u32> word;      // +20

  // Identifier 0, the class's type-name identifier, every field 0.
  static u32 Construct(u32 object);
};
static_assert(sizeof(DefinedObjectB) == DefinedObjectB::kSize);

// A bank record (60 bytes).
struct DefinedObjectC {
  static constexpr u32 kSize = 60;

  NamedObject base;   // +0
  be<s32> integer;    // +12
  be<u32> text;       // +16: a private copy, or 0
  u8 flag;            // +20
  u8 unused21;
  u8 code;            // +22
  u8 unused23;
  u8 mode;            // +24
  u8 unused25[3];
  be<u32> rest[8];    // +28

  // Identifier 0, the class's type-name identifier, flag, code and mode 0.
  // Least form: every other field 0 and the base class's table.
  static u32 Construct(u32 object);
};
static_assert(sizeof(DefinedObjectC) == DefinedObjectC::kSize && offsetof(DefinedObjectC, flag) == 20);
static_assert(offsetof(DefinedObjectC, code) == 22 && offsetof(DefinedObjectC, mode) == 24);

// A voice pool (24 bytes), built in place by the reader.
struct DefinedObjectD {
  static constexpr u32 kSize = 24;
  static constexpr u32 kEntrySize = 16;

  NamedObject base;  // +0
  be<u32> entries;   // +12: count entries of 16 bytes, or 0
  be<s32> count;     // +16
  be<u32> owner;     // +20: the registry

  // Identifier 0, the base type-name identifier, no entries, the owner.
  static u32 Construct(u32 object, u32 owner);
  // n entries by the framework's allocation rule, each set up (least form:
  // cleared). A negative count, or one whose bytes pass 32 bits, makes no
  // entries (logged); so does a failed allocation.
  static u32 SetEntryCount(u32 object, s32 n);
};
static_assert(sizeof(DefinedObjectD) == DefinedObjectD::kSize);

// A record of a chain (40 bytes): two (limit, counter) pairs at the places
// the chain's cursor walks reset.
struct ChainRecord {
  static constexpr u32 kSize = 40;

  NamedObject base;      // +0
  be<u16> unused12;      // +12
  be<u16> count;         // +14
  be<u32> firstLimit;    // +16
  be<u32> firstCounter;  // +20
  be<f32> unit;          // +24: 1.0
  be<f32> value;         // +28: 1.0
  be<u32> secondLimit;   // +32
  be<u32> secondCounter;  // +36

  // Identifier 0, the class's type-name identifier, both floats 1.0, every
  // other field 0.
  static u32 Construct(u32 object);
};
static_assert(sizeof(ChainRecord) == ChainRecord::kSize && offsetof(ChainRecord, secondCounter) == 36);
static_assert(std::is_trivially_copyable_v<ChainRecord>);
