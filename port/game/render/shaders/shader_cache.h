#pragma once

// The shader caches: one pixel and one vertex table per shader set
// (height-balanced trees of cache entries ordered by their keys), the
// current set, a critical section per kind, the run-time lookup switch and
// the files' loaded flags. The draw code describes the shading it wants; a
// lookup turns the description into a key and answers the entry whose
// shader is built, and on a miss queues the build on a shader worker.

#include <type_traits>

#include "kit/system/critical_section.h"
#include "port/game/core/maps/avl_tree.h"
#include "port/game/render/shaders/pixel_shader_key.h"
#include "port/generated/default/orvendrake_pch.h"

// What the draw code wants shaded, filled on its stack and copied whole into
// build requests.
struct ShaderDescription {
  be<u32> geometry;       // +0: a GeometryBlock (the generators' parameter block), or 0
  be<u32> parameters;     // +4: a VertexFormat (ten words), or 0
  be<u32> flags;          // +8: kind and feature flags
  be<u32> vertexKind;     // +12
  be<u32> featureBits;    // +16: the second flag word
  be<u32> stageFields;    // +20: eight 4-bit texture-stage fields, stage s in bits 4s..4s+3
  be<u16> stageBitPairs;  // +24: eight 2-bit texture-stage fields
  be<u16> keyHalf;        // +26: kept in the pixel key, read by nothing else
  be<u32> modeWord;       // +28
  be<u32> floatCount;     // +32: in no key; the float parameters, which the pixel side counts

  // guest 0x823C6E10 (with the shader generators): 1 when bit 0x200 of the
  // flags is set and one of the eight stage fields has kind 1
  // (its low three bits), else 0.
  static u32 HasStageKind1(u32 description);
};
static_assert(sizeof(ShaderDescription) == 36);
static_assert(std::is_trivially_copyable_v<ShaderDescription>);

// The vertex layout a description's word +4 names: one byte per element
// (0xFF none), then up to eight 3-byte elements whose second byte is the
// usage index (0xFF ends the list on the pixel side), then the two words
// the keys take.
struct VertexFormatElement {
  u8 kind;
  u8 usageIndex;
  u8 extra;
};
struct VertexFormat {
  u8 elementSlots[8];               // +0
  VertexFormatElement elements[8];  // +8
  be<u32> vertexKeyWord;            // +32
  be<u32> pixelKeyWord;             // +36
};
static_assert(sizeof(VertexFormatElement) == 3);
static_assert(sizeof(VertexFormat) == 40 && offsetof(VertexFormat, elements) == 8);
static_assert(offsetof(VertexFormat, vertexKeyWord) == 32 && offsetof(VertexFormat, pixelKeyWord) == 36);
static_assert(std::is_trivially_copyable_v<VertexFormat>);

// The flag bits the caches read.
inline constexpr u32 kShaderFixedPixel = 0x80000000;  // the pixel shader is a fixed one
inline constexpr u32 kShaderNeverQueue = 0x4000;
inline constexpr u32 kShaderPlainValues = 0x4010;  // any of these keeps values A to C out of the keys
inline constexpr u32 kShaderFallbackFlags = 0x4080;

struct VertexShaderKey {
  be<u32> words[7];
};
static_assert(sizeof(VertexShaderKey) == 28);

inline constexpr u32 kPixelShaderKeySize = 32;
inline constexpr u32 kVertexShaderKeySize = 28;

struct PixelShaderCacheEntry {
  PixelShaderKey key;    // +0
  be<u32> shader;        // +32: 0 while not built
  be<u32> bindingCount;  // +36
  be<u32> bindingBlock;  // +40: bindingCount words from allocator A, or 0
  be<u32> unused;        // +44
  TreeLink link;         // +48
};
static_assert(sizeof(PixelShaderCacheEntry) == 64);
static_assert(offsetof(PixelShaderCacheEntry, link) == PixelShaderTree::kLayout.linkOffset);

struct VertexShaderCacheEntry {
  be<u32> key[7];        // +0
  be<u32> shader;        // +28
  be<u32> bindingCount;  // +32
  be<u32> bindingBlock;  // +36
  u8 bound;              // +40: set once bound to a vertex layout
  u8 pad[7];
  TreeLink link;  // +48
};
static_assert(sizeof(VertexShaderCacheEntry) == 64);
static_assert(offsetof(VertexShaderCacheEntry, link) == VertexShaderTree::kLayout.linkOffset);

struct ShaderCacheTables {
  be<u32> pixelRoots[2];                       // +0: one tree per shader set
  be<u32> vertexRoots[2];                      // +8
  be<u32> currentSet;                          // +16
  tol::kernel::RtlCriticalSection pixelLock;   // +20
  tol::kernel::RtlCriticalSection vertexLock;  // +48
  u8 lookupSwitch;                             // +76: the run-time shader building switch
  u8 vertexSetLoaded;                          // +77: the vertex cache file's contents are consumed
  u8 pixelSetLoaded;                           // +78: the pixel one's
  u8 locksReady;                               // +79
  // Host order, read by other threads: each switch adds one, so that a
  // remembered entry can be told to belong to an earlier set.
  u32 setGeneration;  // +80

  u32 PixelRootSlot() const;
  u32 VertexRootSlot() const;
};
static_assert(std::is_trivially_copyable_v<ShaderCacheTables>);

// The tables, with their critical sections made on first use.
ShaderCacheTables& ShaderCacheState();

namespace ShaderCache {

// Enter every record of a precompiled shader file whose key the current
// set's table does not hold: the record's key, its binding words and the
// shader made from its microcode. A record with a key already present is
// skipped. Each record is checked against the bytes that remain before any
// of it is read; the first one that does not fit ends the file's load with a
// log line, keeping the records before it. A record whose entry, binding
// block or shader cannot be made is skipped with a log line.
void AddPrecompiledVertexShader(u32 data, u32 size);
void AddPrecompiledPixelShader(u32 data, u32 size);
// The same for the set of the given generation only (`setGeneration`),
// answering the records added; after a switch nothing is added and the
// answer is -1.
s32 AddPrecompiledVertexShaderToSet(u32 data, u32 size, u32 generation);
s32 AddPrecompiledPixelShaderToSet(u32 data, u32 size, u32 generation);

// The entry with the key (a key record at any address) in the tree at the
// root slot, or 0.
u32 FindVertexEntry(u32 root_slot, u32 key);
u32 FindPixelEntry(u32 root_slot, u32 key);

// Destroy one table, given its root entry: every entry's shader is
// released and the entry and its binding block go back to allocator A.
void DestroyFirstTable(u32 root);   // a pixel table
void DestroySecondTable(u32 root);  // a vertex table

// Keys, as the precompiled files store them: `out` receives 32 or 28 bytes.
void MakePixelKey(u32 out, u32 description);
void MakeVertexKey(u32 out, u32 description);
// The same keys of a description held on the host.
PixelShaderKey PixelKeyOf(const ShaderDescription& description);
VertexShaderKey VertexKeyOf(const ShaderDescription& description);
// 0 when the two keys are equal in their order, 1 when they differ. A (vertex
// keys) and B (pixel keys) are the names the material draw uses.
u32 KeysEqualA(u32 key_a, u32 key_b);
u32 KeysEqualB(u32 key_a, u32 key_b);
// Whether the description's two keys equal those of the two entries, as
// KeysEqualB and KeysEqualA compare them; built and compared on the host,
// for a caller that keeps an entry pair.
bool KeysMatch(const ShaderDescription& description, u32 pixel_entry, u32 vertex_entry);

// The current set's entry for the description when its shader is built, or
// 0; a miss queues the build unless the description's flags forbid it. With
// the run-time switch off every lookup answers 0 and queues nothing.
u32 GetPixelShader(u32 description, u32 name);
// A hit binds the vertex shader to the layout the first time only.
u32 GetVertexShader(u32 description, u32 layout, u32 strides, u32 pixel_shader, u32 name);
// Makes the entry for a missing key and posts its build to the third worker.
void QueuePixelShader(u32 description, u32 name);
void QueueVertexShader(u32 description, u32 name);

// Link a new entry into the current set's table (the links are cleared
// first); an entry whose key is there already stays outside.
void InsertPixelEntry(u32 entry);
void InsertVertexEntry(u32 entry);
// Unlink an entry from the current set's table and free it.
void RemovePixelEntry(u32 entry);
void RemoveVertexEntry(u32 entry);
// Free every entry of the table at the slot and empty the slot.
void DestroyPixelTree(u32 root_slot);
void DestroyVertexTree(u32 root_slot);

// Waits until the build worker is idle, unbinds every shader through the
// bind filters, hands the current set to the maintenance worker for
// destruction and makes the other set current.
void SwitchSet();
// The device set-up's step: the critical sections, the two request pools,
// the fixed pixel shader, and the one post of the start-up request that
// loads the default cache files and turns the lookups on.
void Init();

}  // namespace ShaderCache

namespace ShaderCacheEntry {
// Drop the entry's shader and binding block; the entry stays.
void ReleasePixel(u32 entry);
void ReleaseVertex(u32 entry);
}  // namespace ShaderCacheEntry
