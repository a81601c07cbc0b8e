#pragma once

// The sprite library of a loaded data set: its texture files, the textures
// that lie in them and the sprites (named rectangles of those textures),
// sorted by key. Texture files are registered as they load; a packed sprite
// data block then adds its textures, bound to the file registered last,
// and its sprites.

#include <type_traits>

#include "port/game/core/containers/growable_array.h"
#include "port/generated/default/orvendrake_pch.h"

// {u32 key, u32 value} pairs sorted by key, unsigned.
struct SortedPairTable {
  be<u32> array;       // +0
  be<s32> count;       // +4
  be<s32> capacity;    // +8
  be<s32> growthStep;  // +12: a full table grows by this many pairs
};
static_assert(sizeof(SortedPairTable) == 16);

inline constexpr s32 kSpritePairGrowthStep = 1024;

struct SpriteLibrary {
  SortedPairTable sprites;  // +0: key -> SpriteRecord
  GrowableArray textures;   // +16: SpriteTextureRecord addresses, in load order
  GrowableArray files;      // +28: SpriteFileRecord addresses, in registration order

  static SpriteLibrary& At(u32 library) { return *Translate<SpriteLibrary>(library); }

  // Adds the textures and sprites of a packed sprite data block of `size`
  // bytes. A block whose counts or texture table do not fit it adds nothing.
  static void Load(u32 library, u32 block, u32 size);
  static u32 FindSprite(u32 library, u32 key);
  static void AddFileRecord(u32 library, u32 base, u32 path, u32 value);
  // Frees the first file record with that path.
  static void RemoveFileRecord(u32 library, u32 path);
  static void FreeFileRecords(u32 library);
  // Each texture record lowers its file's reference count and is freed.
  static void FreeTextureRecords(u32 library);
  static void Clear(u32 library);
};
static_assert(sizeof(SpriteLibrary) == 40);
static_assert(offsetof(SpriteLibrary, textures) == 16 && offsetof(SpriteLibrary, files) == 28);
static_assert(std::is_trivially_copyable_v<SpriteLibrary>);

inline constexpr u32 kSpriteFilePathSize = 200;

struct SpriteFileRecord {
  be<u32> base;                    // +0: where the file's data was loaded
  be<u32> value;                   // +4
  char path[kSpriteFilePathSize];  // +8
  be<u32> references;              // +208: texture records that use it
};
static_assert(sizeof(SpriteFileRecord) == 212 && offsetof(SpriteFileRecord, references) == 208);

struct SpriteTextureRecord {
  be<u32> texture;        // +0: the texture header
  be<u32> offsetAddress;  // +4: the data-offset word of its entry in the block
  be<u32> reserved;       // +8
  be<u32> width;          // +12
  be<u32> height;         // +16
  be<u32> file;           // +20: 0 when no file was registered
};
static_assert(sizeof(SpriteTextureRecord) == 24);

struct SpriteRecord {
  be<u32> key;            // +0
  be<f32> parameters[8];  // +4
  be<u32> textureWidth;   // +36
  be<u32> textureHeight;  // +40
  be<u32> textureIndex;   // +44: within its load
  be<u32> texture;        // +48: the texture header
};
static_assert(sizeof(SpriteRecord) == 52);

// The packed sprite data block: counts, the texture entries' address, then
// the sprite entries.
struct SpriteBlockHeader {
  be<u32> spriteCount;   // +0
  be<u32> textureCount;  // +4
  be<u32> textureTable;  // +8: {texture header, data offset in the file} each
};
static_assert(sizeof(SpriteBlockHeader) == 12);
inline constexpr u32 kSpriteTextureEntrySize = 8;
inline constexpr u32 kSpriteEntrySize = 40;
// The sprites' parameters before they are loaded: a constant of the game
// image; the value is the port's.
inline constexpr f32 kSpriteParameterDefault = 0.0f;

// Index of the pair with the key in a {array, count} holder, or -1.
s32 FindSortedKeyIndex(u32 holder, u32 key);
// Inserts {key, value} unless the key is present; 0 when it was present or
// the table could not grow.
u32 InsertSortedPair(u32 table, u32 key, u32 value);
