#pragma once

// A fixture for the emitter tests: the particle pool, a real render
// instance of a few nodes built from a loaded resource, and emitter
// definitions written field by field.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/render_resource_builder.h"

namespace orv::testing {

class ParticleTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    const u32 step = image_.Reserve(16, 16);
    for (u32 i = 0; i < 4; ++i) Store<f32>(step + 4 * i, 1.0f);
    ASSERT_EQ(ParticlePool::Create(step), 1u);
    ParticleRandomState() = 0;
    // The image's identity matrix, which reference-space emitters and new
    // emitters read.
    const std::array<f32, 16> identity = Identity(0.0f, 0.0f, 0.0f);
    for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, identity[i]);
    instance_ = MakeInstance(4, 2);
  }
  void TearDown() override {
    for (u32 e : emitters_) {
      ParticleEmitter::Destroy(e);
      FreeMemory(e);
    }
    for (u32 i : instances_) {
      RenderInstance::ReleaseResources(i);
      FreeMemory(i);
    }
    for (u32 block : blocks_) FreeMemory(block);
    GuestTest::TearDown();
  }
  // An instance of h nodes and m parameters, not in the emitter list.
  u32 MakeInstance(u32 h, u32 m) {
    RenderResourceBuilder b;
    for (u32 i = 0; i < h; ++i) {
      RenderResourceBuilder::Node n;
      n.id = 0x100 + i;
      n.firstChild = (i == 0 && h > 1) ? u16{1} : u16{0xFFFF};
      n.nextSibling = (i > 0 && i + 1 < h) ? static_cast<u16>(i + 1) : u16{0xFFFF};
      b.AddNode(n);
    }
    b.Parameters(std::vector<u32>(m, 0));
    const std::vector<u8> bytes = b.Stored();
    const u32 block = AllocateMemory(static_cast<u32>(bytes.size()));
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    blocks_.push_back(block);
    EXPECT_EQ(RenderResource::FixupAfterLoad(block, block, block), block);
    const u32 instance = AllocateAligned(16, kRenderInstanceSize);
    std::memset(Translate<u8>(instance), 0, kRenderInstanceSize);
    EXPECT_TRUE(RenderInstance::InitFromDefinition(instance, block, 0, 0));
    instances_.push_back(instance);
    for (u32 i = 0; i < h; ++i) SetNodeMatrix(instance, i, Identity(0.0f, 0.0f, 0.0f));
    return instance;
  }
  static std::array<f32, 16> Identity(f32 x, f32 y, f32 z, f32 scale = 1.0f) {
    return {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, x, y, z, 1};
  }
  static void SetNodeMatrix(u32 instance, u32 node, const std::array<f32, 16>& m) {
    for (u32 i = 0; i < 16; ++i) Store<f32>(RenderInstance::At(instance).worldMatrices + 64 * node + 4 * i, m[i]);
  }
  // A zeroed definition with a working default: directed, speed and
  // lifetime 1, cap 100, direction +y, velocity factor and scale 1,
  // reference node -1.
  u32 NewDefinition() {
    const u32 d = image_.Reserve(256, 16);
    ParticleEmitterDef& def = ParticleEmitterDef::At(d);
    def.speedMin = 1.0f;
    def.speedMax = 1.0f;
    def.lifetimeMin = 1.0f;
    def.lifetimeMax = 1.0f;
    def.maxCount = 100;
    def.direction[1] = 1.0f;
    def.velocityFactor = 1.0f;
    def.velocityScale = 1.0f;
    def.referenceNode = -1;
    return d;
  }
  u32 NewEmitter(u32 definition, u32 instance = 0) {
    const u32 e = AllocateAligned(16, sizeof(ParticleEmitter));
    ParticleEmitter::Init(e, 0, definition, instance != 0 ? instance : instance_);
    emitters_.push_back(e);
    return e;
  }
  // One update in world frame `frame` with dt in all lanes.
  static void Step(u32 emitter, u32 frame, f32 dt) {
    GetFrameCounters().frameCounter = frame;
    ParticleEmitter::Update(emitter, GuestVector4{dt, dt, dt, dt});
    ParticlePool& pool = GlobalParticlePool();
    pool.freeCount = pool.freeCount + pool.returnedCount;
    pool.returnedCount = 0;
  }
  static ParticleRecord& Record(u32 index) { return *Translate<ParticleRecord>(GlobalParticlePool().Record(index)); }

  ImageBuilder image_;
  u32 instance_ = 0;
  std::vector<u32> emitters_;
  std::vector<u32> instances_;
  std::vector<u32> blocks_;
};

}  // namespace orv::testing
