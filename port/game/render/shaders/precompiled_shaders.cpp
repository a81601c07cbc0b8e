#include "port/game/render/shaders/precompiled_shaders.h"

#include "port/game/render/shaders/shader_cache.h"

namespace {

constexpr u32 kLoadRecordDataOffset = 8;
constexpr u32 kLoadRecordSizeOffset = 12;
constexpr u32 kOwnerFirstTableOffset = 8;
constexpr u32 kOwnerSecondTableOffset = 12;

}  // namespace

void ShaderCache::OnVertexFileLoaded(u32 load_record) {
  AddPrecompiledVertexShader(Load<u32>(load_record + kLoadRecordDataOffset),
                             Load<u32>(load_record + kLoadRecordSizeOffset));
  ShaderCacheState().vertexSetLoaded = 1;
}

void ShaderCache::OnPixelFileLoaded(u32 load_record) {
  AddPrecompiledPixelShader(Load<u32>(load_record + kLoadRecordDataOffset),
                            Load<u32>(load_record + kLoadRecordSizeOffset));
  ShaderCacheState().pixelSetLoaded = 1;
}

void ShaderCache::DestroyTables(u32 owner) {
  if (u32 table = Load<u32>(owner + kOwnerFirstTableOffset); table != 0) {
    DestroyFirstTable(table);
    Store<u32>(owner + kOwnerFirstTableOffset, 0);
  }
  if (u32 table = Load<u32>(owner + kOwnerSecondTableOffset); table != 0) {
    DestroySecondTable(table);
    Store<u32>(owner + kOwnerSecondTableOffset, 0);
  }
}
