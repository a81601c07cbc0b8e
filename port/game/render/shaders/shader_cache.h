#pragma once

// The shader caches as far as the precompiled shader files fill them: one
// pixel and one vertex table per shader set (height-balanced trees of cache
// entries ordered by their keys), the current set, a critical section per
// kind, the run-time lookup switch and the files' loaded flags. Lookups,
// build queueing and set switches follow with the renderer.

#include <type_traits>

#include "kit/system/critical_section.h"
#include "port/game/core/containers/avl_tree.h"
#include "port/game/core/containers/pixel_shader_key.h"
#include "port/generated/default/orvendrake_pch.h"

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
  u8 vertexSetLoaded;                          // +77
  u8 pixelSetLoaded;                           // +78
  u8 locksReady;                               // +79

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
// log line, keeping the records before it.
void AddPrecompiledVertexShader(u32 data, u32 size);
void AddPrecompiledPixelShader(u32 data, u32 size);

// The entry with the key (a key record at any address) in the tree at the
// root slot, or 0.
u32 FindVertexEntry(u32 root_slot, u32 key);
u32 FindPixelEntry(u32 root_slot, u32 key);

// Destroy one table, given its root entry: every entry's shader is
// released and the entry and its binding block go back to allocator A.
void DestroyFirstTable(u32 root);   // a pixel table
void DestroySecondTable(u32 root);  // a vertex table

}  // namespace ShaderCache
