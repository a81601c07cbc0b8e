#pragma once

// The match mode's sprite bank: the sprites of a loaded sprite sheet, one
// page per texture, and a queue of sprite records in blocks of 32 that a
// flush draws layer by layer, page by page, sprite by sprite, so that each
// texture is bound once per layer. The blocks are kept and reused by every
// flush; nothing is allocated per record once they exist.

#include <type_traits>

#include "port/game/render/draw/sprite_types.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kRecordsPerBlock = 32;

struct SpriteRecordBlock {
  be<u32> next;                            // +0: 0 at the end
  SpriteRecord records[kRecordsPerBlock];  // +4
};
static_assert(sizeof(SpriteRecordBlock) == 4 + 32 * 32);

// A sprite definition of a sheet, read in place.
struct SpriteDefinition {
  be<u32> key;            // +0
  be<f32> corners[6];     // +4: u, v of three corners, in any order
  be<u32> unread[2];      // +28
  be<u32> textureWidth;   // +36: texels
  be<u32> textureHeight;  // +40
  be<u32> unread44;       // +44
  be<u32> texture;        // +48: the page's key
};
static_assert(sizeof(SpriteDefinition) == 52 && offsetof(SpriteDefinition, texture) == 48);

struct SpriteBank {
  be<u32> pageHead[kSpriteLayerCount];  // +0: pages with records queued, by layer
  be<u32> pageTail[kSpriteLayerCount];  // +12
  be<u32> pages;                        // +24: every page, newest first
  be<u32> firstBlock;                   // +28
  be<u32> currentBlock;                 // +32: 0 once a block could not be had
  be<s32> usedInBlock;                  // +36

  static constexpr u32 kSize = 40;
  static u32 Construct(u32 bank);
  // The sprite of the sheet's definition for the identifier, its quad
  // `width` design units wide with the pivot (two fractions, 0 for the
  // centre) at the anchor; 0 when the sheet lacks it, when the sheet's data
  // does not lie inside its allocations, or without memory.
  static u32 CreateSprite(u32 bank, u32 sheet, u32 identifier, f32 width, u32 pivot);
  // The page of the definition's texture, made when missing; 0 without
  // memory.
  static u32 FindOrAddPage(u32 bank, u32 definition);
  static void Flush(u32 bank);
  // Frees every block, page and sprite; the bank's own block stays.
  static void Destroy(u32 bank);
};
static_assert(sizeof(SpriteBank) == SpriteBank::kSize);
static_assert(std::is_trivially_copyable_v<SpriteBank>);
