#include "port/game/render/particles/particle_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <random>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/containers/static_maps.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/gpu_test_device.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/particles/particle_test_support.h"

namespace {

using orv::testing::ParticleTest;

class DepthSortTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // The default camera at the origin; its up axis (the sort's depth
    // axis) is +y.
    CameraBase& c = *Translate<CameraBase>(ViewSlots::kDefaultCamera);
    for (u32 i = 0; i < 4; ++i) {
      for (u32 j = 0; j < 4; ++j) c.view[i][j] = i == j ? 1.0f : 0.0f;
      c.eye[i] = 0.0f;
    }
    c.viewDirty = 0;
    c.projectionDirty = 0;
    emitter_ = NewEmitter(NewDefinition());
    out_ = image_.Reserve(2 * ParticlePool::kCapacity, 16);
  }
  void SetDepth(u32 index, f32 y) {
    Record(index) = ParticleRecord{};
    Record(index).position[1] = y;
  }
  std::vector<u16> Sorted(u32 first, u32 count, u8 cull) {
    EXPECT_EQ(GetDrawingCamera(), ViewSlots::kDefaultCamera);
    const u16 n = SortParticlesByDepth(emitter_, first, count, out_, cull);
    std::vector<u16> got;
    for (u32 i = 0; i < n; ++i) got.push_back(Load<u16>(out_ + 2 * i));
    return got;
  }
  // What a plain stable sort of (bit pattern, pool order) gives.
  std::vector<u16> Reference(u32 first, u32 count, u8 cull) {
    std::vector<std::pair<u32, u32>> keys;
    for (u32 k = 0; k < count; ++k) {
      const u32 i = (first + k) % ParticlePool::kCapacity;
      // The depth as the sort forms it: -0.0 plus the other lanes' zero
      // products is +0.0.
      const f32 depth = std::fmaf(0.0f, 0.0f, std::fmaf(0.0f, 0.0f, f32{Record(i).position[1]} * 1.0f));
      if (cull != 0 && depth < 0.0f) continue;
      keys.push_back({std::bit_cast<u32>(depth), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<u16> out;
    for (auto& k : keys) out.push_back(static_cast<u16>(k.second));
    return out;
  }
  u32 emitter_ = 0;
  u32 out_ = 0;
};

TEST_F(DepthSortTest, MatchesAStableSortOfTheDepthBits) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    const char* name;
    u32 first, count;
    u8 cull;
  };
  const Case cases[] = {
      {"a run inside the ring", 100, 700, 0},
      {"a run across the ring's end", 8800, 500, 0},
      {"culled", 8800, 500, 1},
      {"the whole ring", 0, 9000, 1},
  };
  for (const Case& c : cases) {
    for (u32 seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
      std::mt19937 random(seed);
      std::uniform_int_distribution<int> pick(0, 9);
      for (u32 k = 0; k < c.count; ++k) {
        const u32 i = (c.first + k) % ParticlePool::kCapacity;
        const int p = pick(random);
        // Equal depths, -1.0, -0.0 and NaN among the spread.
        const f32 depth = p == 0 ? 2.0f : p == 1 ? -1.0f : p == 2 ? nan : p == 3 ? -0.0f
                                                          : static_cast<f32>(random() % 1000) * 0.25f - 50.0f;
        SetDepth(i, depth);
      }
      EXPECT_EQ(Sorted(c.first, c.count, c.cull), Reference(c.first, c.count, c.cull));
    }
  }
}

TEST_F(DepthSortTest, BehindTheCameraSortsLastOrIsDropped) {
  SetDepth(0, -1.0f);
  SetDepth(1, 3.0f);
  SetDepth(2, 3.0f);
  SetDepth(3, std::numeric_limits<f32>::quiet_NaN());
  EXPECT_EQ(Sorted(0, 4, 0), (std::vector<u16>{1, 2, 3, 0}));
  EXPECT_EQ(Sorted(0, 4, 1), (std::vector<u16>{1, 2, 3})) << "a NaN depth survives the cull";
  EXPECT_TRUE(Sorted(0, 1, 1).empty());
  EXPECT_TRUE(Sorted(0, 0, 0).empty());
  ParticleEmitter::At(emitter_).particleStart = 1;
  ParticleEmitter::At(emitter_).particleCount = 2;
  EXPECT_EQ(ParticleEmitter::SortVisible(emitter_, out_, 1), 2u);
  ParticleEmitter::At(emitter_).particleCount = 0;
}

TEST(ParticleHalfFloat, TruncatesAndSaturates) {
  struct Case {
    f32 value;
    u16 half;
  };
  const Case cases[] = {
      {1.0f, 0x3C00},
      {65504.0f, 0x7BFF},
      {std::ldexp(1.0f, -24), 0x0001},
      {1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -12), 0x3C00},  // truncated, not rounded
      {70000.0f, 0x7FFF},
      {-70000.0f, 0xFFFF},
      {std::numeric_limits<f32>::infinity(), 0x7FFF},
      {std::numeric_limits<f32>::quiet_NaN(), 0x7FFF},
      {std::ldexp(1.0f, -25), 0x0000},
      {-std::ldexp(1.0f, -25), 0x8000},
      {std::ldexp(1.0f, -15), 0x0200},
      {-2.5f, 0xC100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHalfTruncated(c.value), c.half) << c.value;
  }
}

TEST(ParticleDrawState, OptionBitsSetTheWordAndTheCull) {
  struct Case {
    u32 flags, options, state;
    u8 cull;
  };
  const Case cases[] = {
      {0x02, 0x00, 0x80000002, 1},
      {0x02, 0x04, 0x80000042, 1},
      {0x00, 0x08, 0x80000480, 0},
      {0x00, 0x10, 0x80001200, 0},
      {0x00, 0x20, 0x80000900, 0},
      {0x3B, 0x3C, 0x80001FFB, 0},
  };
  for (const Case& c : cases) {
    u8 cull = 9;
    EXPECT_EQ(ParticleDrawState(c.flags, c.options, &cull), c.state) << c.options;
    EXPECT_EQ(cull, c.cull) << c.options;
  }
}

class VertexWriteTest : public ParticleTest {};

TEST_F(VertexWriteTest, RecordsHoldTheFlaggedComponentsInOrder) {
  ParticleRecord& r = Record(5);
  r = ParticleRecord{};
  r.position[0] = 1.0f;
  r.position[1] = 70000.0f;
  r.position[2] = -70000.0f;
  r.position[3] = -2.5f;
  r.colour = 0x11223344u;
  r.direction[0] = 16384;
  r.direction[1] = -16384;
  r.angle = 0.5f;
  r.sizeA = 2.0f;
  r.sizeB = 0.5f;
  r.tint = 0xA1B2C3D4u;
  const u32 list = image_.Reserve(16, 16);
  Store<u16>(list, 5);
  const u32 out = image_.Reserve(64, 16);
  const std::vector<u8> position = {0x3C, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xC1, 0x00};
  const std::vector<u8> colour = {0x11, 0x22, 0x33, 0x44};
  const std::vector<u8> direction = {0x38, 0x00, 0xB8, 0x00};
  const std::vector<u8> angle = {0x3F, 0x00, 0x00, 0x00};
  const std::vector<u8> sizes = {0x40, 0x00, 0x38, 0x00};
  const std::vector<u8> tint = {0xA1, 0xB2, 0xC3, 0xD4};
  auto join = [](std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    u32 flags;
    std::vector<u8> bytes;
  };
  const Case cases[] = {
      {0x22, join({position, colour})},  // bit 0x20 writes nothing
      {0x1F, join({position, colour, direction, angle, sizes, tint})},
      {0x00, position},
      {0x0B, join({position, colour, direction, sizes})},  // the general loop
      {0x1B, join({position, colour, direction, sizes, tint})},
      {0x1D, join({position, direction, angle, sizes, tint})},
      {0x17, join({position, colour, angle, sizes, tint})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    ASSERT_EQ(c.bytes.size(), ParticleVertexFormat::SizeOf(c.flags));
    const u32 end = WriteParticleVertices(out, c.flags, list, 1);
    EXPECT_EQ(end - out, c.bytes.size());
    EXPECT_EQ(std::vector<u8>(Translate<u8>(out), Translate<u8>(out) + c.bytes.size()), c.bytes);
  }
  // The dedicated loops write what the general one writes.
  for (u32 flags = 0; flags < 0x20; ++flags) {
    const u32 a = image_.Reserve(64, 16);
    const u32 b = image_.Reserve(64, 16);
    WriteParticleVertices(a, flags, list, 1);
    WriteParticleVertices(b, flags, list, 1, true);
    EXPECT_EQ(std::memcmp(Translate<u8>(a), Translate<u8>(b), ParticleVertexFormat::SizeOf(flags)), 0) << flags;
  }
}

TEST_F(DepthSortTest, NothingVisibleDrawsNothing) {
  const u32 d = ParticleEmitter::At(emitter_).definition;
  ParticleEmitterDef::At(d).material = image_.Reserve(128, 16);
  ParticleEmitter& e = ParticleEmitter::At(emitter_);
  e.particleStart = 0;
  e.particleCount = 2;
  SetDepth(0, -1.0f);
  SetDepth(1, -2.0f);
  GpuRecorder::Get().SetRecording(true);
  DrawParticleEmitter(e.vertexFormat);
  const std::vector<std::string> names = GpuRecorder::Get().names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "GpuBeginDrawFromMemory"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "GpuSetVertexLayout"), 0) << "no layout, effect or material";
  GpuRecorder::Get().SetRecording(false);
  e.particleCount = 0;
}

}  // namespace

namespace {

class EmitterDrawTest : public DepthSortTest {
 protected:
  void SetUp() override {
    DepthSortTest::SetUp();
    device_ = orv::testing::CreateTestGpuDevice(image_);
    DeviceInstance().get() = device_;
    DrawDevice() = device_;
    VertexLayoutMap::Construct();  // the program's initialiser before main
    CreateStandardVertexLayouts();
    RenderView::CreateDefault();
  }
  u32 device_ = 0;
};

// One emitter's frame up to the material draw, which declines a material
// whose shaders are not built: the layout of its components, the shared
// effect's draw parameters, the reference node's matrix as the world, and
// no inline draw.
TEST_F(EmitterDrawTest, TheDrawSetsItsLayoutEffectAndWorldBeforeTheMaterial) {
  ParticleEmitter& e = ParticleEmitter::At(emitter_);
  ParticleEmitterDef& d = ParticleEmitterDef::At(e.definition);
  d.material = image_.Reserve(128, 16);
  d.options = particle_option::kReferenceSpace;
  d.referenceNode = 1;
  e.featureFlags = 0x02;
  SetNodeMatrix(instance_, 1, Identity(7.0f, 0.0f, 0.0f));
  e.particleStart = 0;
  e.particleCount = 2;
  SetDepth(0, 1.0f);
  SetDepth(1, 2.0f);
  GpuRecorder::Get().SetRecording(true);
  tol::system::ScopedCallLog calls;
  DrawParticleEmitter(e.vertexFormat);
  EXPECT_EQ(calls.Only({"SharedEffect::ApplyDrawParameters"}).size(), 1u);
  EXPECT_EQ(GpuRecorder::Get().vertex_layout(), StandardVertexLayoutFor(0x02));
  EXPECT_EQ(f32{GlobalTransformCache().world.m[12]}, 7.0f) << "the reference node's matrix is the world";
  const std::vector<std::string> names = GpuRecorder::Get().names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "GpuBeginDrawFromMemory"), 0) << "the material declined";
  GpuRecorder::Get().SetRecording(false);
  e.particleCount = 0;
}

TEST_F(EmitterDrawTest, FlagsWithoutALayoutSkipTheDrawLoggedOnce) {
  ParticleEmitter& e = ParticleEmitter::At(emitter_);
  ParticleEmitterDef::At(e.definition).material = image_.Reserve(128, 16);
  e.featureFlags = 0x0C;
  e.particleStart = 0;
  e.particleCount = 1;
  SetDepth(0, 1.0f);
  orv::testing::ScopedLogCapture log;
  tol::system::ScopedCallLog calls;
  DrawParticleEmitter(e.vertexFormat);
  DrawParticleEmitter(e.vertexFormat);
  EXPECT_EQ(log.Messages().size(), 1u);
  EXPECT_TRUE(calls.Only({"SharedEffect::ApplyDrawParameters"}).empty());
  e.particleCount = 0;
}

}  // namespace
