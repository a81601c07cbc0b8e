#pragma once

// Small stage objects that scripts create by type name. The two-pad stage
// loads a set of render instances from a named resource, follows each that
// carries the stage's part with a render object, reads pads 0 and 1 into
// two global pad records every update and draws its instances.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kStageObjectClassTable = 0x820EF600;
inline constexpr u32 kTwoPadStageClassTable = 0x820EF67C;

struct StageObject {
  be<u32> classTable;  // +0

  // guest 0x824CA298: only puts the base class table back.
  static void Destruct(u32 self);
};
static_assert(sizeof(StageObject) == 4);

struct TwoPadStage {
  be<u32> classTable;   // +0
  be<u32> instances;    // +4: first render instance, chained through +40
  be<u32> attachments;  // +8: first render object, chained through +48

  // guest 0x824CA2A8
  static u32 Construct(u32 self);
  // guest 0x824CA750
  // Loads the resource, builds the instances and their render objects and
  // resets both pad records; without a registration entry for the stage's
  // set the stage stays empty.
  static void Load(u32 self);
  // guest 0x824CA4E8
  // 1 while the current pad holds its pause button (nothing else happens);
  // otherwise reads pads 0 and 1, updates the render objects and answers 0.
  static u32 Update(u32 self);
  // guest 0x824CA6E8
  static void PrepareInstances(u32 self);
  // guest 0x824CA680
  static void DrawInstances(u32 self);
  // guest 0x824CA5C0
  // Destroys the render objects, frees the instances and releases the
  // resource.
  static void Unload(u32 self);
};
static_assert(sizeof(TwoPadStage) == 12);
static_assert(std::is_trivially_copyable_v<TwoPadStage>);

// One player's pad record; the load resets the fields written here.
struct StagePadRecord {
  u8 leading[160];
  be<f32> vectorA[4];  // +160
  u8 gap176[48];
  be<u32> flags;        // +224: 0x200 read with button 1 held, else 0x100; only OR-ed in
  be<f32> horizontal;   // +228: channels 9 + 5
  be<f32> buttonValue;  // +232: chosen by buttons 32 and 30
  be<f32> vertical;     // +236: channels 10 + 6
  be<f32> channel11;    // +240
  be<f32> channel12;    // +244
  u8 gap248[8];
  be<f32> vectorB[4];  // +256
  u8 tail[32];
};
static_assert(sizeof(StagePadRecord) == 304);
static_assert(offsetof(StagePadRecord, vectorA) == 160 && offsetof(StagePadRecord, flags) == 224);
static_assert(offsetof(StagePadRecord, channel12) == 244 && offsetof(StagePadRecord, vectorB) == 256);
static_assert(std::is_trivially_copyable_v<StagePadRecord>);

inline constexpr u32 kStagePadRecord0 = 0x83082810;
inline constexpr u32 kStagePadRecord1 = 0x83082940;
inline constexpr u32 kPadFlagButton1Held = 0x200;
inline constexpr u32 kPadFlagRead = 0x100;

// Image data the stage reads.
inline constexpr u32 kStageResourceName = 0x820B97C8;
inline constexpr u32 kStageSetName = 0x820B97E0;  // its first 14 characters name the set
inline constexpr u32 kStageSetNameLength = 14;
inline constexpr u32 kStagePartName = 0x820E6834;  // its first 4 characters name the part
inline constexpr u32 kStagePartNameLength = 4;
inline constexpr u32 kStageEmptyValue = 0x820E3A40;  // K0
inline constexpr u32 kStageFullValue = 0x820BF7A4;   // K1, also button 32's value
inline constexpr u32 kStageButton30Value = 0x82527130;

// A render instance's definition: its part table of 12-byte entries.
inline constexpr u32 kPartTableCountOffset = 0x4C;
inline constexpr u32 kPartTableEntriesOffset = 0x50;
inline constexpr u32 kPartEntrySize = 12;
inline constexpr u32 kPartEntryKeyOffset = 8;
// The render object's link to the next one.
inline constexpr u32 kStageAttachmentNextOffset = 48;
// The current pad's button that holds the stage, and the bit that counts.
inline constexpr u32 kStagePauseButton = 28;
inline constexpr u8 kStagePauseBit = 0x10;

// guest 0x824CA2C8
// Fills a pad record from the controller in `slot` of the input manager;
// a missing or absent controller leaves the record as it is.
void ReadPadIntoRecord(u32 record, u32 slot);
