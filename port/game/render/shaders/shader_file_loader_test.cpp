/*
 * Writes a one-record vertex cache file, requests it and a pixel file that does not exist, and
 * checks that both reach the shader cache: the vertex record can be found by its key, and both
 * loaded flags are set.
 */
#include "port/game/render/shaders/shader_file_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/shader/shader_compiler.h"
#include "port/game/render/shaders/precompiled_shaders.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_worker.h"
#include "port/game/world/resources/resource_loader_test_support.h"

namespace {

using orv::testing::ResourceLoaderFixture;
using orv::testing::ScopedFileRoots;
using orv::tools::Bytes;

class ResourceLoaderTest : public ResourceLoaderFixture {};

TEST_F(ResourceLoaderTest, ShaderCacheFilesReachTheirKindsHandlerEvenWithoutData) {
  // One vertex record (28-byte key, no words, compiled code); the loader
  // tells the kinds by the vertex marker and the second worker adds it.
  ShaderWorker::ResumeAll();
  // The key is big-endian, so 0x51 in byte 3 makes its first word 0x51, the key looked up at the
  // end.
  Bytes vertex(28, 0);
  vertex[3] = 0x51;
  orv::tools::AppendU32(vertex, 0);
  const std::vector<u8> code = ShaderCompilerMicrocode("vs_3_0", "float4 main() : POSITION { return 0; }");
  orv::tools::AppendU32(vertex, static_cast<u32>(code.size()));
  vertex.insert(vertex.end(), code.begin(), code.end());
  ScopedFileRoots::Write(roots_->game() / "shaders" / "sky_xvu_0.vsc", vertex);
  orv::testing::ScopedLogCapture capture;
  Acquire("shaders/sky_xvu_0.vsc", kKindShaderFile);
  Acquire("shaders/none_xpu_0.psc", kKindShaderFile);
  Wait("shaders/none_xpu_0.psc");
  // The record is added on a worker after the resource itself is done, so the flag has to be
  // awaited as well.
  while (std::atomic_ref<u8>(ShaderCacheState().vertexSetLoaded).load() == 0) {
  }
  const u32 key = image_.Words({0x51, 0, 0, 0, 0, 0, 0});
  EXPECT_NE(ShaderCache::FindVertexEntry(ShaderCacheState().VertexRootSlot(), key), 0u);
  EXPECT_EQ(ShaderCacheState().vertexSetLoaded, 1);
  EXPECT_EQ(ShaderCacheState().pixelSetLoaded, 1) << "a missing file counts as consumed, so that it is released";
}

}  // namespace
