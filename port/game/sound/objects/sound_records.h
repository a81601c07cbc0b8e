#pragma once

// Two small named records of the framework beside the sound-data record:
// the data reference, one pointer into loaded data that is relocated with
// its image, and the level control, a 16-bit level and a factor with two
// ramps and the per-frame modifiers other objects add to it.

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct DataReference {
  NamedObject base;     // +0
  be<u32> dataPointer;  // +12: into loaded data; an offset in an image
  be<u32> dataWord;     // +16
  be<u32> runtimeWord;  // +20: cleared before an image is written

  static constexpr std::string_view kClassName = "DataRef";

  // The base with the name, then the fields 0, the table and the type.
  static u32 Construct(u32 record, u32 name);
  static u32 ConstructDefault(u32 record);
  static void Relocate(u32 record, u32 base);
  static void Reset(u32 record);
  // The reverse of Relocate; with swap the record becomes its image: byte
  // order reversed and the type moved into the first word.
  static void PrepareImage(u32 record, u32 base, u8 swap);
  static void ReverseByteOrder(u32 record);
};
static_assert(sizeof(DataReference) == 24);
static_assert(std::is_trivially_copyable_v<DataReference>);

// A level ramp, as ReadNumericField reads it.
struct LevelRamp {
  be<u16> start;
  be<u16> end;
  be<u32> duration;
  be<u32> elapsed;
};
static_assert(sizeof(LevelRamp) == 12);

struct LevelControl {
  NamedObject base;          // +0
  be<u32> controlWord;       // +12
  u8 flagA;                  // +16
  u8 flagB;                  // +17
  be<u16> level;             // +18: 10000 is silent
  be<f32> value;             // +20: a factor
  be<s32> levelModifier;     // +24: the deltas' sum, after the frame their average
  be<f32> valueModifier;     // +28: the factors' product
  be<u32> modifierCount;     // +32
  LevelRamp rampA;           // +36
  LevelRamp rampB;           // +48
  be<u32> rampDoneCallback;  // +60: (argument, identifier, 1 or 2)
  be<u32> rampDoneArgument;  // +64

  static constexpr std::string_view kClassName = "LevelCtl";

  static u32 Construct(u32 control);
  static void Reset(u32 control);
  static void Destruct(u32 control);
  static f32 GetValue(u32 control, u8 raw);
  static s32 GetLevel(u32 control, u8 raw);
  // GetLevel truncated to 16 bits: the base level alone with base_only,
  // else with the modifiers and both ramps.
  static s16 EffectiveLevel(u32 control, u8 base_only);
  static void AddModifier(u32 control, s32 level_delta, f32 factor);
  // The average of the frame's deltas, then ramp A and ramp B advanced by
  // elapsed; a ramp reaching its duration calls the callback, once.
  static u32 Update(u32 control, u32 elapsed);
};
static_assert(offsetof(LevelControl, level) == 18 && offsetof(LevelControl, levelModifier) == 24);
static_assert(offsetof(LevelControl, rampA) == 36 && offsetof(LevelControl, rampB) == 48);
static_assert(sizeof(LevelControl) == 68);
static_assert(std::is_trivially_copyable_v<LevelControl>);

// A bank of a loaded block (a data reference) is made live through its
// relocation, the slot after the base level's: (base).
namespace data_reference_slot {
inline constexpr tol::u32 kRelocate = 32;
}  // namespace data_reference_slot

u32 DataReferenceTypeId();
u32 LevelControlTypeId();
u32 DataReferenceClassTable();
u32 LevelControlClassTable();
