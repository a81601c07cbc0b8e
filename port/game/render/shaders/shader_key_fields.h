#pragma once

// The two keys' fields as read from a description, shared by the cache's
// key builders and, in an inline form, by the per-draw code that compares a
// kept pair's keys (material draws); everything else calls shader_cache.h.

#include <cstddef>
#include <cstring>

#include "port/game/render/shaders/pixel_shader_key.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_cache_key.h"

namespace shader_key {

extern const GuestGlobal<ShaderCacheTables> g_tables;

inline constexpr u32 kParameterWords = 10;

inline u32 BlockWord(u32 block, u32 index) { return block == 0 ? 0 : Load<u32>(block + index * 4); }

// A description the per-draw code holds on the host: its words in host
// order, and the geometry block as a host pointer when the caller reads the
// record that holds it through one (null: read at `geometry`).
struct HostDescription {
  u32 geometry = 0;
  u32 parameters = 0;
  u32 flags = 0;
  u32 vertexKind = 0;
  u32 featureBits = 0;
  u32 stageFields = 0;
  u16 stageBitPairs = 0;
  u16 keyHalf = 0;
  u32 modeWord = 0;
  u32 floatCount = 0;
  const GeometryBlock* geometryBlock = nullptr;
  // The parameter block's host place when the caller found it (null: each
  // word read at `parameters`).
  const u8* parameterBlock = nullptr;

  ShaderDescription ToGuest() const {
    ShaderDescription d{};
    d.geometry = geometry;
    d.parameters = parameters;
    d.flags = flags;
    d.vertexKind = vertexKind;
    d.featureBits = featureBits;
    d.stageFields = stageFields;
    d.stageBitPairs = stageBitPairs;
    d.keyHalf = keyHalf;
    d.modeWord = modeWord;
    d.floatCount = floatCount;
    return d;
  }
};

// The words of the geometry and parameter blocks the keys take.
inline u32 GeometryWord(const ShaderDescription& d, u32 index) { return BlockWord(d.geometry, index); }
inline u32 ParameterWord(const ShaderDescription& d, u32 index) { return BlockWord(d.parameters, index); }
inline u32 GeometryWord(const HostDescription& d, u32 index) {
  if (d.geometryBlock != nullptr) {
    u32 raw;
    std::memcpy(&raw, reinterpret_cast<const u8*>(d.geometryBlock) + 4 * index, sizeof(raw));
    return tol::ByteSwap(raw);
  }
  return BlockWord(d.geometry, index);
}
inline u32 ParameterWord(const HostDescription& d, u32 index) {
  if (d.parameterBlock != nullptr) {
    u32 raw;
    std::memcpy(&raw, d.parameterBlock + 4 * index, sizeof(raw));
    return tol::ByteSwap(raw);
  }
  return BlockWord(d.parameters, index);
}

// The keys' fields in order, each handed to `put(offset, value)` as a u32
// or u16, so that one reading of the description both stores a key and
// compares one in place.
template <typename D, typename Put>
[[gnu::always_inline]] inline void PixelKeyFields(const D& d, Put&& put) {
  const bool plain = (d.flags & kShaderPlainValues) != 0;
  put(0, GeometryWord(d, 0));
  put(4, ParameterWord(d, kParameterWords - 1));
  put(8, u32{d.flags});
  put(12, u32{d.vertexKind});
  put(16, d.featureBits & 8u);
  put(20, plain ? 0u : u32{d.stageFields});
  put(24, plain ? u16{0} : u16{d.stageBitPairs});
  put(offsetof(PixelShaderKey, ignored), plain ? u16{0} : u16{d.keyHalf});
  put(28, u32{d.modeWord});
}

template <typename D, typename Put>
[[gnu::always_inline]] inline void VertexKeyFields(const D& d, Put&& put) {
  u32 flags = d.flags;
  if ((flags & 0x80000000u) == 0) {
    flags &= 0x0C2F57A1u;
  }
  if ((flags & kShaderPlainValues) != 0 && d.modeWord == 0u) {
    flags &= ~0x600u;
  }
  if ((flags & 0x81u) != 0) {
    flags = (flags & ~0x81u) | 1u;
  }
  // Bitwise, so that no branch decides it.
  const bool value_a =
      (u32{(flags & kShaderPlainValues) == 0} & (u32{(d.keyHalf & 1u) != 0} | u32{d.modeWord != 0u})) != 0;
  put(0, GeometryWord(d, sizeof(GeometryBlock) / 4 - 1));
  put(4, ParameterWord(d, 8));
  put(8, flags);
  put(12, u32{d.vertexKind});
  put(16, u32{d.featureBits});
  put(20, value_a ? u32{d.stageFields} : 0u);
  put(24, u32{d.modeWord});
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

// ShaderCache::KeysMatch, for either form of description, the two stored
// keys given by their host places.
template <typename D>
[[gnu::always_inline]] inline bool KeysMatch(const D& d, const u8* pixel_key, const u8* vertex_key) {
  u32 differ = 0;
  PixelKeyFields(d, KeyCompare{pixel_key, differ});
  VertexKeyFields(d, KeyCompare{vertex_key, differ});
  return differ == 0;
}
template <typename D>
[[gnu::always_inline]] inline bool KeysMatch(const D& d, u32 pixel_entry, u32 vertex_entry) {
  return KeysMatch(d, Translate<u8>(pixel_entry), Translate<u8>(vertex_entry));
}

// What ShaderCache::GetPixelShader and then GetVertexShader answer for the
// description, where both find an entry with its shader built and the
// vertex one bound: true, with the two entries. Otherwise false, having
// changed nothing: the caller asks them, with the description in guest
// memory, for what they do then.
bool FindBuiltPair(const HostDescription& d, u32& pixel_entry, u32& vertex_entry);

}  // namespace shader_key
