#pragma once

// The base of the sound-object framework's objects, as far as the engine
// core's destructors and small operations reach it: {class, type-name
// identifier, identifier, a fourth word}, then the derived class's fields.

#include <string_view>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct NamedObject {
  be<u32> classTable;  // +0
  be<u32> typeNameId;  // +4
  be<u32> identifier;  // +8
  be<u32> word4;       // +12

  // guest 0x82148C50: clears the identifier and puts the base table back;
  // bit 0 of the flags frees the object. Answers the object.
  static u32 Destroy(u32 object, u32 flags);
  // The base class's destructor body: only the base table back.
  static void ResetVtable(u32 object);
};
static_assert(sizeof(NamedObject) == 16);
static_assert(std::is_trivially_copyable_v<NamedObject>);

// The base class's table, in the image's data.
inline constexpr u32 kNamedObjectClassTable = 0x820F2B68;
u32 NamedObjectClassTable();

// The framework's sound data object: 60 bytes whose data block the sound
// service stores and byte-swaps.
struct SoundDataObject {
  NamedObject base;      // +0
  be<u32> dataAddress;   // +16: 0 when there is no data
  be<u32> dataLength;    // +20: bytes
  u8 serviceFields[36];  // +24

  // The class's type-name identifier, from its seven-character name.
  static constexpr std::string_view kClassName = "SndData";
  static u32 ClassId();
};
static_assert(sizeof(SoundDataObject) == 60);
static_assert(offsetof(SoundDataObject, dataAddress) == 16 && offsetof(SoundDataObject, dataLength) == 20);
