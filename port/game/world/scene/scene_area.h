#pragma once

// The working record every scene holds at +0x100: the bounds of its
// objects, a set of objects kept with their offsets from a common origin,
// state blocks and a 16 KB block that the scene's update code fills.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct SceneAreaRecord32 {
  be<u32> word00;     // +0x00
  be<u32> word04;     // +0x04
  be<f32> values[4];  // +0x08
  u8 byte18;          // +0x18
  u8 byte19;          // +0x19
  u8 pad1A[2];
  be<u32> word1C;  // +0x1C

  // guest 0x82444C10
  static void Reset(SceneAreaRecord32* record);
};
static_assert(sizeof(SceneAreaRecord32) == 32);
static_assert(std::is_trivially_copyable_v<SceneAreaRecord32>);

struct SceneAreaStateBlock {
  be<u32> word0;  // +0x0
  be<u32> word4;  // +0x4
  u8 byte8;       // +0x8
  u8 pad9[3];
  be<u32> wordC;  // +0xC
};
static_assert(std::is_trivially_copyable_v<SceneAreaStateBlock>);
static_assert(sizeof(SceneAreaStateBlock) == 16);

inline constexpr u32 kSceneObjectSetCapacity = 1024;

// 0x3016 bytes of the game's; the struct rounds up to its alignment.
struct SceneObjectSet {
  be<s32> count;                                // +0x0000
  be<f32> originX;                              // +0x0004: the first member's x
  be<f32> originY;                              // +0x0008
  be<u32> members[kSceneObjectSetCapacity];     // +0x000C: in the order added; free slots hold 0
  be<f32> offsets[kSceneObjectSetCapacity][2];  // +0x100C: member i minus the origin
  be<f32> value300C;                            // +0x300C
  be<f32> value3010;                            // +0x3010
  u8 flag3014;                                  // +0x3014
  u8 flag3015;                                  // +0x3015
  u8 pad3016[2];

  // guest 0x82444C50
  static void Init(SceneObjectSet* set);
  // guest 0x82444F70 (also called AddMember): adds the object and, after it, its group (and the
  // group's group), each unless already there, then recomputes the offsets.
  // A full set refuses with a log line.
  static void Add(SceneObjectSet* set, u32 object);
  // guest 0x82444F00 (also called ComputeOffsets)
  static void UpdateOffsets(SceneObjectSet* set);
};
static_assert(offsetof(SceneObjectSet, members) == 0x0C && offsetof(SceneObjectSet, offsets) == 0x100C);
static_assert(offsetof(SceneObjectSet, flag3015) == 0x3015);
static_assert(std::is_trivially_copyable_v<SceneObjectSet>);

inline constexpr u32 kSceneAreaBlockSize = 16384;

// Also called ObjectCluster.
struct SceneArea {
  be<f32> value00;                 // +0x0000
  be<f32> value04;                 // +0x0004
  be<f32> minX;                    // +0x0008
  be<f32> minY;                    // +0x000C
  be<f32> maxX;                    // +0x0010
  be<f32> maxY;                    // +0x0014
  be<u32> scene;                   // +0x0018: the Scene that holds the area
  be<u32> word1C;                  // +0x001C
  SceneAreaRecord32 record;        // +0x0020
  SceneAreaStateBlock stateBlock;  // +0x0040
  be<u32> word50;                  // +0x0050
  be<u32> word54;                  // +0x0054
  SceneObjectSet objectSet;        // +0x0058
  be<u32> headerSetting;           // +0x3070: the scene file header's byte
  u8 flag3074;                     // +0x3074
  u8 flag3075;                     // +0x3075
  u8 pad3076[2];
  be<f32> factor;         // +0x3078: the half-extent factor
  be<f32> squaredFactor;  // +0x307C
  u8 flag3080;            // +0x3080
  u8 pad3081[3];
  be<f32> values3084[4];  // +0x3084
  u8 flag3094;            // +0x3094
  u8 blockState;          // +0x3095
  u8 pad3096[2];
  be<f32> blockValues[3];         // +0x3098
  be<u32> blockCount;             // +0x30A4: 0 while the block is empty
  u8 block[kSceneAreaBlockSize];  // +0x30A8
  u8 pad70A8[8];
  be<f32> vector[4];  // +0x70B0

  static SceneArea& At(u32 area) { return *Translate<SceneArea>(area); }

  // guest 0x82444D60 (also called ObjectCluster::Construct)
  static u32 Construct(u32 area);
  // The four fields of a second state block become 0.
  static void ClearStateBlock(SceneAreaStateBlock* block);
  // guest 0x82444BC8: the block and its fields back to empty.
  static void ClearBuffer(SceneArea* area);
};
static_assert(sizeof(SceneArea) == 0x70C0);
static_assert(offsetof(SceneArea, scene) == 0x18 && offsetof(SceneArea, record) == 0x20);
static_assert(offsetof(SceneArea, objectSet) == 0x58 && offsetof(SceneArea, headerSetting) == 0x3070);
static_assert(offsetof(SceneArea, blockState) == 0x3095 && offsetof(SceneArea, blockCount) == 0x30A4);
static_assert(offsetof(SceneArea, block) == 0x30A8 && offsetof(SceneArea, vector) == 0x70B0);
static_assert(std::is_trivially_copyable_v<SceneArea>);

// guest 0x824442C8: the first word of a record becomes 0 (for an object set,
// that empties it without clearing its arrays).
void ClearFirstWord(u32 record);
