#pragma once

// The two keys' fields as read from a description, shared by the cache's
// key builders and, in an inline form, by the per-draw code that compares a
// kept pair's keys (material draws); everything else calls shader_cache.h.

#include <atomic>
#include <cstddef>
#include <cstring>

#include "port/game/core/containers/pixel_shader_key.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_cache_key.h"

namespace shader_key {

extern const GuestGlobal<ShaderCacheTables> g_tables;

// The current shader set's generation (no lock: the word is read whole).
inline u32 SetGeneration() {
  return std::atomic_ref<u32>(g_tables.get().setGeneration).load(std::memory_order_acquire);
}

inline constexpr u32 kParameterWords = 10;

inline u32 BlockWord(u32 block, u32 index) { return block == 0 ? 0 : Load<u32>(block + index * 4); }

// The keys' fields in order, each handed to `put(offset, value)` as a u32
// or u16, so that one reading of the description both stores a key and
// compares one in place.
template <typename Put>
[[gnu::always_inline]] inline void PixelKeyFields(const ShaderDescription& d, Put&& put) {
  const bool plain = (d.flags & kShaderPlainValues) != 0;
  put(0, BlockWord(d.geometry, 0));
  put(4, BlockWord(d.parameters, kParameterWords - 1));
  put(8, u32{d.flags});
  put(12, u32{d.vertexKind});
  put(16, d.featureBits & 8u);
  put(20, plain ? 0u : u32{d.valueA});
  put(24, plain ? u16{0} : u16{d.valueB});
  put(offsetof(PixelShaderKey, ignored), plain ? u16{0} : u16{d.valueC});
  put(28, u32{d.valueD});
}

template <typename Put>
[[gnu::always_inline]] inline void VertexKeyFields(const ShaderDescription& d, Put&& put) {
  u32 flags = d.flags;
  if ((flags & 0x80000000u) == 0) {
    flags &= 0x0C2F57A1u;
  }
  if ((flags & kShaderPlainValues) != 0 && d.valueD == 0u) {
    flags &= ~0x600u;
  }
  if ((flags & 0x81u) != 0) {
    flags = (flags & ~0x81u) | 1u;
  }
  const bool value_a = (flags & kShaderPlainValues) == 0 && ((d.valueC & 1u) != 0 || d.valueD != 0u);
  put(0, BlockWord(d.geometry, sizeof(GeometryBlock) / 4 - 1));
  put(4, BlockWord(d.parameters, 8));
  put(8, flags);
  put(12, u32{d.vertexKind});
  put(16, u32{d.featureBits});
  put(20, value_a ? u32{d.valueA} : 0u);
  put(24, u32{d.valueD});
}

// Compares the fields with a stored key's (the pixel order's ignored
// half-word left out), noting any difference.
struct KeyCompare {
  const u8* key;
  u32& differ;
  template <typename T>
  [[gnu::always_inline]] void operator()(u32 offset, T value) const {
    if (offset == offsetof(PixelShaderKey, ignored) && sizeof(T) == 2) {
      return;
    }
    T raw;
    std::memcpy(&raw, key + offset, sizeof(T));
    differ |= static_cast<u32>(raw ^ tol::ByteSwap(value));
  }
};

// ShaderCache::KeysMatch.
[[gnu::always_inline]] inline bool KeysMatch(const ShaderDescription& d, u32 pixel_entry, u32 vertex_entry) {
  u32 differ = 0;
  PixelKeyFields(d, KeyCompare{Translate<u8>(pixel_entry), differ});
  VertexKeyFields(d, KeyCompare{Translate<u8>(vertex_entry), differ});
  return differ == 0;
}

}  // namespace shader_key
