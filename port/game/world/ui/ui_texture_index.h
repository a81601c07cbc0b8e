#pragma once

// The texture index of a UI data set (the sprite library of a loaded
// bundle): sprites sorted by key for the texture widgets, the textures of
// the loaded texture chunks and the texture files (named records) they lie
// in. Texture chunks fill it, their unload and the package's unload empty it.

#include <type_traits>

#include "port/game/core/lists/growable_array.h"
#include "port/game/world/ui/sorted_key_table.h"
#include "port/generated/default/orvendrake_pch.h"

struct UiTextureIndex {
  SortedKeyTable sprites;  // +0: key -> sprite record; growth step 1024
  be<u32> unused;          // +16: 0
  GrowableArray textures;  // +20: texture records, in load order
  be<u32> kept;            // +32: not set by the constructor
  GrowableArray named;     // +36: named records (texture files), in registration order

  static void Construct(u32 index);

  // Registers a named block (a texture file): a 212-byte record holding the
  // address, the size and a copy of the name (cut to 199 characters).
  static void AddNamed(u32 index, u32 data, u32 name, u32 size);
  // Removes the first named record whose name equals the text at `name`.
  static void EraseNamed(u32 index, u32 name);

  // guest 0x8242B2B0: the load side of a texture chunk (checked by its
  // handler): a texture record per texture, bound to the data of the named
  // record registered last, and a sprite record per sprite.
  static void LoadChunk(u32 index, u32 payload);
  // guest 0x8242B6C0: the unload side of a texture chunk: drops the chunk's
  // textures and sprites.
  static void UnloadChunk(u32 index, u32 payload);
  // Drops every texture record.
  static void ClearTextures(u32 index);
  // Frees every sprite, texture and named record and the storage that held
  // them; the index is empty afterwards.
  static void Clear(u32 index);
  // The sprite record with the key, or 0.
  static u32 FindSprite(u32 index, u32 key);
};
static_assert(sizeof(UiTextureIndex) == 48);
static_assert(offsetof(UiTextureIndex, textures) == 20 && offsetof(UiTextureIndex, named) == 36);
static_assert(std::is_trivially_copyable_v<UiTextureIndex>);

inline constexpr u32 kUiTextureGrowthStep = 1024;

// A named record: a texture file the index's textures take their data from.
struct UiNamedRecord {
  be<u32> data;        // +0: where the block lies
  be<u32> size;        // +4
  char name[200];      // +8: zero-terminated
  be<u32> references;  // +208: texture records that use it
};
static_assert(sizeof(UiNamedRecord) == 212 && offsetof(UiNamedRecord, references) == 208);
inline constexpr u32 kUiNamedRecordNameCapacity = 200;

// A texture of a loaded texture chunk.
struct UiTextureRecord {
  be<u32> texture;        // +0: the texture header
  be<u32> offsetAddress;  // +4: the chunk entry's data-offset word
  be<u32> reserved;       // +8
  be<u32> width;          // +12
  be<u32> height;         // +16
  be<u32> file;           // +20: the named record of its data, 0 for none
};
static_assert(sizeof(UiTextureRecord) == 24);

// A sprite: a keyed rectangle of a texture.
struct UiSpriteRecord {
  be<u32> key;            // +0
  be<f32> parameters[8];  // +4
  be<u32> textureWidth;   // +36
  be<u32> textureHeight;  // +40
  be<u32> textureIndex;   // +44: within its chunk
  be<u32> texture;        // +48: the texture header
};
static_assert(sizeof(UiSpriteRecord) == 52);

// The texture chunk's payload (used in place): sprite count S, texture count
// T, the texture entries' address, then S 40-byte sprite entries.
struct UiTextureChunk {
  be<u32> spriteCount;   // +0
  be<u32> textureCount;  // +4
  be<u32> textureTable;  // +8: T entries {texture header, data offset in the file}
};
static_assert(sizeof(UiTextureChunk) == 12);
inline constexpr u32 kUiSpriteEntries = 12;
inline constexpr u32 kUiSpriteEntrySize = 40;
inline constexpr u32 kUiTextureEntrySize = 8;
// A texture header in the chunk (the graphics runtime's).
inline constexpr u32 kUiTextureHeaderSize = 52;
// The sprite parameters' starting value, a constant of the game image; the
// value is the port's.
inline constexpr f32 kUiSpriteParameterDefault = 0.0f;
