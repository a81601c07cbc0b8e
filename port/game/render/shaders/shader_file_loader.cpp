/*
 * Steps a shader file resource through its read and then hands the data and size to the shader
 * cache, as a vertex set if the name holds the vertex marker and otherwise as a pixel set.
 */
#include "port/game/render/shaders/shader_file_loader.h"

#include "port/game/render/shaders/precompiled_shaders.h"
#include "port/game/render/shaders/shader_texts.h"
#include "port/game/world/resources/file_system.h"

namespace {

ResourceEntry& Entry(u32 entry) { return ResourceEntryAt(entry); }

}  // namespace

s32 ShaderFileLoader::ShaderFileStep(u32 manager, u32 entry) {
  return ResourceSingleFileStep(manager, entry, &FileSystem::BeginReadA, [](u32 e) {
    // Posted even without data, as the game does.
    if (ResourceNameHolds(Entry(e).name, kVertexCacheFileMarker)) {
      ShaderCache::OnVertexCacheFileLoaded(Entry(e).data, Entry(e).size);
    } else {
      ShaderCache::OnPixelCacheFileLoaded(Entry(e).data, Entry(e).size);
    }
  });
}

namespace {

// A namespace-scope object: its constructor registers the kind during static initialisation.
const ResourceKindRegistration g_shader_file({kKindShaderFile, GuestEntry<&ShaderFileLoader::ShaderFileStep>,
                                              "ShaderFileLoader::ShaderFileStep", nullptr, nullptr});

}  // namespace
