#pragma once

// Scene chunk handlers. A loaded scene file is a run of chunks tagged by
// four-character codes; a walk looks each code up in a registry of handler
// objects and lets the handler turn the chunk into game data, or release
// what it made. Two registries and two chunk frames: asset chunks (scene
// bundles) and scene-data chunks (chunk-pair resources).

#include <array>
#include <type_traits>

#include "port/game/core/maps/static_maps.h"
#include "port/game/world/chunks/asset_chunks.h"
#include "port/generated/default/orvendrake_pch.h"

// A four-character code: its four letters as one big-endian word.
constexpr u32 FourCharCode(const char (&text)[5]) {
  return (u32{static_cast<u8>(text[0])} << 24) | (u32{static_cast<u8>(text[1])} << 16) |
         (u32{static_cast<u8>(text[2])} << 8) | u32{static_cast<u8>(text[3])};
}

inline constexpr u32 kChunkKfrm = FourCharCode("KFRM");
inline constexpr u32 kChunkScne = FourCharCode("SCNE");
inline constexpr u32 kChunkObjs = FourCharCode("OBJS");
inline constexpr u32 kChunkFont = FourCharCode("FONT");
inline constexpr u32 kChunkText = FourCharCode("TEXT");
inline constexpr u32 kChunkPtex = FourCharCode("PTEX");
inline constexpr u32 kChunkFore = FourCharCode("FORE");
inline constexpr u32 kChunkColi = FourCharCode("COLI");
inline constexpr u32 kChunkBdat = FourCharCode("BDAT");
inline constexpr u32 kChunkLogc = FourCharCode("LOGC");
static_assert(kChunkKfrm == 0x4B46524D && kChunkLogc == 0x4C4F4743);

inline constexpr u32 kAssetChunkMagic = 0x44332211;

// The relocation types that the scene-data registration reserves.
inline constexpr std::array<u32, 4> kSceneRelocationTypes = {0xD9A5B2BB, 0x7796EBEA, 0x11111111, 0x907E8832};

// Asset chunk frame: a 16-byte header before the payload.
struct AssetChunkHeader {
  be<u32> code;       // +0
  be<u32> size;       // +4: header included; the next chunk starts this far on
  be<u32> parameter;  // +8: handed to Finish and Release (the payload length)
  be<u32> magic;      // +12: kAssetChunkMagic
};
static_assert(sizeof(AssetChunkHeader) == 16);

inline constexpr u32 kChunkPayloadOffset = 16;
// Where a handler's companion data starts inside its companion chunk.
inline constexpr u32 kCompanionDataOffset = 20;

// A handler holds only its class. Operations, after one the walks do not use.
struct ChunkHandler {
  be<u32> classTable;
  static constexpr u32 kLoadSlot = 4;      // (payload, companion)
  static constexpr u32 kFinishSlot = 8;    // (payload, parameter[, companion base])
  static constexpr u32 kReleaseSlot = 12;  // (payload, parameter)
};
static_assert(sizeof(ChunkHandler) == 4);

// The registries: red-black maps from code to handler address.
using AssetChunkRegistry = IntMap;
using SceneDataChunkRegistry = SceneChunkHandlerMap;

// The class each code's handler gets when it is registered. The consumers
// of a chunk kind set theirs first; a code nobody claimed gets a class whose
// operations do nothing. 0 for a code that is not a chunk code.
void SetChunkHandlerClass(u32 code, u32 class_table);
u32 ChunkHandlerClass(u32 code);

// Registers one asset code, with the class set for it, unless it is
// present. The asset walks and the registration with a given class are
// those of asset_chunks.h.
void RegisterAssetChunkHandler(u32 code);
// KFRM, SCNE, OBJS, FONT and TEXT, in that order.
void RegisterAssetChunkHandlers();
// FORE, COLI, BDAT and LOGC, then the four relocation types.
void RegisterSceneChunkHandlers();

// The scene-data handler registered for the code, or 0.
u32 FindSceneDataChunkHandler(u32 code);

struct SceneDataChunks {
  // Header and data chunks in pairs: Load (header payload, data + 20), then
  // Finish (header payload, parameter, B's base).
  static void DispatchAll(ChunkSpan a, ChunkSpan b);
  // Release (chunk + 16, parameter) for every chunk of A whose code is registered.
  static void ReleaseAll(ChunkSpan a, ChunkSpan b);
};
