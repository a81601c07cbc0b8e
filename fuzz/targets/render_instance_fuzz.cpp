// A render resource fixed up in place against its main and physical blocks,
// then built into a render instance as the game builds one: its data block,
// lighting entries for the batches that need them, emitters and cameras.
// The instance is updated (transforms, emitters with a time step, each
// camera's view rebuilt from its definition), shown and hidden, and torn
// down: every block the instance took is given back. A refused resource
// builds no instance, camera or emitter.
//
// Input: a u32 size of the main block, the main block (the resource at its
// start), then the physical block (seeds from the render-resource builder).

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

// Instances of more nodes take more time than they find faults.
constexpr u32 kMaxBuiltNodes = 512;
constexpr u32 kUpdates = 3;

void SetUp() {
  InitGlobalAllocators();
  orv::testing::ImageBuilder image;
  const u32 step = image.Reserve(16, 16);
  for (u32 i = 0; i < 4; ++i) Store<f32>(step + 4 * i, 1.0f / 30.0f);
  ParticlePool::Create(step);
  ParticleRandomState() = 0;
  for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  ParticleTimeStep() = GuestVector4{1.0f / 30.0f, 1.0f / 30.0f, 1.0f / 30.0f, 1.0f / 30.0f};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u32 main_size = in.U32();
  orv::testing::GuardedInput main(in.Bytes(main_size));
  orv::testing::GuardedInput physical(in.Rest());
  const HoldingAllocation main_block{main.address(), main.size()};
  const HoldingAllocation physical_block{physical.address(), physical.size()};
  const u32 resource = main.address();
  const u32 answer =
      RenderResource::FixupWithin(resource, main.address(), physical.address(), main_block, physical_block);

  const orv::fuzz::HeapUsage before = orv::fuzz::UsageOfAllocatorA();
  const u32 instance = AllocateAligned(16, kRenderInstanceSize);
  if (instance == 0) {
    return 0;
  }
  std::memset(Translate<u8>(instance), 0, kRenderInstanceSize);
  if (answer == 0) {
    if (RenderInstance::InitFromDefinition(instance, resource, 0, 1) ||
        RenderResource::CreateCamera(resource, 0, instance) != 0 ||
        RenderResource::CreateEmitter(resource, 0, instance) != 0) {
      orv::fuzz::Fail("a refused resource built an instance, a camera or an emitter");
    }
    FreeMemory(instance);
    return 0;
  }
  if (Translate<RenderResource>(resource)->nodeCount > kMaxBuiltNodes ||
      !RenderInstance::InitFromDefinition(instance, resource, 0, 1)) {
    FreeMemory(instance);
    return 0;
  }
  const RenderResource& r = *Translate<RenderResource>(resource);
  const RenderInstance& built = RenderInstance::At(instance);
  for (u32 frame = 1; frame <= kUpdates; ++frame) {
    GetFrameCounters().frameCounter = frame;
    RenderInstance::UpdateTransforms(instance);
    RenderInstance::UpdateEmitters(instance);
    if (built.cameras != 0u) {
      for (u32 c = 0; c < r.cameraCount; ++c) {
        if (const u32 camera = Load<u32>(built.cameras + 4 * c); camera != 0) {
          InstanceCamera::RebuildView(camera, 0);
        }
      }
    }
    if (frame == 2) {
      RenderInstance::Hide(instance);
      RenderInstance::Show(instance);
    }
  }
  if (const u32 camera = RenderResource::CreateCamera(resource, 0, instance); camera != 0) {
    InstanceCamera::RebuildView(camera, 0);
    GuestVirtualCall<u32>(camera, 0, 1u);  // deleted through its table
  }
  if (const u32 emitter = RenderResource::CreateEmitter(resource, 0, instance); emitter != 0) {
    ParticleEmitter::Update(emitter, ParticleTimeStep());
    ParticleEmitter::Destroy(emitter);
    FreeMemory(emitter);
  }
  RenderInstance::ReleaseResources(instance);
  FreeMemory(instance);
  if (orv::fuzz::UsageOfAllocatorA() != before) {
    orv::fuzz::Fail("the instance's teardown left blocks of allocator A in use");
  }
  return 0;
}
