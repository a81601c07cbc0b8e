/*
 * Tests the drawing of one particle emitter, from its parts up to the whole draw. The first
 * fixtures check the depth sort, the half-float encoding, the state word and the record writer by
 * themselves; EmitterDrawTest adds a device and the vertex layouts, and EmitterFullDrawTest adds
 * shader caches, so that the material draw can accept. Each fixture builds on the one before,
 * apart from the record writer's, and shares the emitter and the sort's output list made in
 * DepthSortTest::SetUp. Tests write pool records and the emitter's run by hand instead of
 * simulating, then read the result from guest memory, the GPU recorder or the call log.
 */
#include "port/game/render/particles/particle_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/particles/particle_test_support.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/shaders/shader_test_support.h"
#include "testing/golden_file.h"
#include "testing/gpu_test_device.h"

namespace {

using orv::testing::ParticleTest;

// Gives each test an emitter and a camera with which a particle's depth is its y coordinate, so
// that expected orders can be read straight off the depths.
class DepthSortTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    // The default camera at the origin; its up axis (the sort's depth
    // axis) is +y.
    CameraBase& c = *Translate<CameraBase>(ViewSlots::kDefaultCamera);
    // With an identity view and the eye at zero, the transform adds nothing to the depth. The
    // matrix is written directly, and the two dirty flags are cleared to mark it as current.
    for (u32 i = 0; i < 4; ++i) {
      for (u32 j = 0; j < 4; ++j) c.view[i][j] = i == j ? 1.0f : 0.0f;
      c.eye[i] = 0.0f;
    }
    c.viewDirty = 0;
    c.projectionDirty = 0;
    emitter_ = NewEmitter(NewDefinition());
    // Two bytes per u16 index, with room for the whole ring, the longest run the tests sort.
    out_ = image_.Reserve(2 * ParticlePool::kCapacity, 16);
  }
  // Clears the record first, so that x, z and w are zero and nothing left from an earlier test or
  // case reaches the depth.
  void SetDepth(u32 index, f32 y) {
    Record(index) = ParticleRecord{};
    Record(index).position[1] = y;
  }
  // Runs the real sort and copies its list out of guest memory. The camera is checked first
  // because the expected depths hold for the default camera alone.
  std::vector<u16> Sorted(u32 first, u32 count, u8 cull) {
    EXPECT_EQ(GetDrawingCamera(), ViewSlots::kDefaultCamera);
    const u16 n = SortParticlesByDepth(emitter_, first, count, out_, cull);
    std::vector<u16> got;
    for (u32 i = 0; i < n; ++i) got.push_back(Load<u16>(out_ + 2 * i));
    return got;
  }
  // What a plain stable sort of (bit pattern, pool order) gives.
  std::vector<u16> Reference(u32 first, u32 count, u8 cull) {
    // Keys are the float's bits compared as unsigned. Positive depths ascend, NaN (0x7FC00000)
    // follows them, and negative depths come last because of their sign bit, the nearest first:
    // -1.0 is 0xBF800000 and -2.0 is 0xC0000000.
    std::vector<std::pair<u32, u32>> keys;
    for (u32 k = 0; k < count; ++k) {
      // The run wraps at the ring's end: with first = 8800 and k = 250 in a ring of 9000 the index
      // is 50.
      const u32 i = (first + k) % ParticlePool::kCapacity;
      // The depth as the sort forms it: -0.0 plus the other lanes' zero
      // products is +0.0.
      const f32 depth = std::fmaf(0.0f, 0.0f, std::fmaf(0.0f, 0.0f, f32{Record(i).position[1]} * 1.0f));
      // A comparison with NaN is false, so a NaN depth is kept here, as is zero.
      if (cull != 0 && depth < 0.0f) continue;
      keys.push_back({std::bit_cast<u32>(depth), i});
    }
    // Stability keeps equal depths in pool order counted from the run's start, so across the
    // ring's end index 8999 stays ahead of index 0.
    std::stable_sort(keys.begin(), keys.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<u16> out;
    for (auto& k : keys) out.push_back(static_cast<u16>(k.second));
    return out;
  }
  u32 emitter_ = 0;
  u32 out_ = 0;
};

// Compares the sort with the reference on random runs. Fixed seeds make a failure repeatable, and
// the trace names the case and the seed.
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
      // One draw in ten goes to each of the four special depths; the other six take a quarter step
      // from -50.0 to 199.75. With at most 1000 such steps, long runs also hold equal depths by
      // chance.
      std::uniform_int_distribution<int> pick(0, 9);
      for (u32 k = 0; k < c.count; ++k) {
        const u32 i = (c.first + k) % ParticlePool::kCapacity;
        const int p = pick(random);
        // Equal depths, -1.0, -0.0 and NaN among the spread.
        const f32 depth = p == 0   ? 2.0f
                          : p == 1 ? -1.0f
                          : p == 2 ? nan
                          : p == 3 ? -0.0f
                                   : static_cast<f32>(random() % 1000) * 0.25f - 50.0f;
        SetDepth(i, depth);
      }
      EXPECT_EQ(Sorted(c.first, c.count, c.cull), Reference(c.first, c.count, c.cull));
    }
  }
}

// Small orders worked by hand: the two equal depths of 3.0 keep pool order, NaN follows them, and
// -1.0 goes last or, with the cull on, goes away.
TEST_F(DepthSortTest, BehindTheCameraSortsLastOrIsDropped) {
  SetDepth(0, -1.0f);
  SetDepth(1, 3.0f);
  SetDepth(2, 3.0f);
  SetDepth(3, std::numeric_limits<f32>::quiet_NaN());
  EXPECT_EQ(Sorted(0, 4, 0), (std::vector<u16>{1, 2, 3, 0}));
  EXPECT_EQ(Sorted(0, 4, 1), (std::vector<u16>{1, 2, 3})) << "a NaN depth survives the cull";
  EXPECT_TRUE(Sorted(0, 1, 1).empty());
  EXPECT_TRUE(Sorted(0, 0, 0).empty());
  // The same sort through the emitter: the run is taken from its start and count, so indices 1 and
  // 2 are sorted and both are visible.
  ParticleEmitter::At(emitter_).particleStart = 1;
  ParticleEmitter::At(emitter_).particleCount = 2;
  EXPECT_EQ(ParticleEmitter::SortVisible(emitter_, out_, 1), 2u);
  // The count was set by hand and nothing was taken from the pool. ReleaseParticles and Destroy
  // add an emitter's count to the pool's returned count, so it goes back to zero before the
  // fixture ends.
  ParticleEmitter::At(emitter_).particleCount = 0;
}

// Covers both ends of the half range and the truncation between them. The smallest denormal is
// 2^-24, so 2^-25 falls to a zero that keeps its sign.
TEST(ParticleHalfFloat, TruncatesAndSaturates) {
  struct Case {
    f32 value;
    u16 half;
  };
  // Near 1.0 a half steps by 2^-10. The truncation case lies three quarters of a step above 1.0,
  // where rounding to nearest would give 0x3C01. For -2.5 the fields are sign 1, exponent 16 and
  // fraction 0x100, which make 0xC100.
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

// The feature flags pass into the low bits under a fixed top bit, and each option adds bits of its
// own. The last case combines them: 0x3B with 0x40, 0x480, 0x1200 and 0x900 gives 0x1FFB. Options
// 0x08, 0x10 and 0x20 turn the cull off; 0x04 leaves it on.
TEST(ParticleDrawState, OptionBitsSetTheWordAndTheCull) {
  struct Case {
    u32 flags, options, state;
    u8 cull;
  };
  const Case cases[] = {
      {0x02, 0x00, 0x80000002, 1}, {0x02, 0x04, 0x80000042, 1}, {0x00, 0x08, 0x80000480, 0},
      {0x00, 0x10, 0x80001200, 0}, {0x00, 0x20, 0x80000900, 0}, {0x3B, 0x3C, 0x80001FFB, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value that is neither answer, so a call that left the cull unwritten would fail
    // for both 0 and 1.
    u8 cull = 9;
    EXPECT_EQ(ParticleDrawState(c.flags, c.options, &cull), c.state) << c.options;
    EXPECT_EQ(cull, c.cull) << c.options;
  }
}

class VertexWriteTest : public ParticleTest {};

// Pins the byte layout of one vertex record: position, colour, direction, angle, sizes and tint,
// in that order, with absent components leaving no gap.
TEST_F(VertexWriteTest, RecordsHoldTheFlaggedComponentsInOrder) {
  ParticleRecord& r = Record(5);
  r = ParticleRecord{};
  r.position[0] = 1.0f;
  // Both of these lie beyond the half range, so the record must hold the saturated 0x7FFF and
  // 0xFFFF and not a wrapped value.
  r.position[1] = 70000.0f;
  r.position[2] = -70000.0f;
  r.position[3] = -2.5f;
  r.colour = 0x11223344u;
  // The signed 16-bit direction is written as halves: 16384 becomes 0.5 (0x3800) and -16384
  // becomes -0.5 (0xB800).
  r.direction[0] = 16384;
  r.direction[1] = -16384;
  r.angle = 0.5f;
  r.sizeA = 2.0f;
  r.sizeB = 0.5f;
  r.tint = 0xA1B2C3D4u;
  const u32 list = image_.Reserve(16, 16);
  // The list names pool index 5 and not 0, so a writer that used the position in the list as the
  // pool index would read another record.
  Store<u16>(list, 5);
  const u32 out = image_.Reserve(64, 16);
  // Bytes are in guest order, most significant first. The angle is the one float that stays at
  // full precision; the sizes are a pair of halves.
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
    // The writer and SizeOf work out the record length separately. They have to agree, since the
    // draw uses the size as its stride; for 0x0B both give 8 + 4 + 4 + 4 = 20 bytes.
    ASSERT_EQ(c.bytes.size(), ParticleVertexFormat::SizeOf(c.flags));
    const u32 end = WriteParticleVertices(out, c.flags, list, 1);
    EXPECT_EQ(end - out, c.bytes.size());
    EXPECT_EQ(std::vector<u8>(Translate<u8>(out), Translate<u8>(out) + c.bytes.size()), c.bytes);
  }
  // The dedicated loops write what the general one writes.
  for (u32 flags = 0; flags < 0x20; ++flags) {
    // Fresh room for each flag set, so that no bytes of a longer record from an earlier pass stay
    // behind. The longest record is 28 bytes.
    const u32 a = image_.Reserve(64, 16);
    const u32 b = image_.Reserve(64, 16);
    WriteParticleVertices(a, flags, list, 1);
    WriteParticleVertices(b, flags, list, 1, true);
    // All 32 sets are compared, including those with both direction and angle, which
    // ParticleEmitter::Init does not produce because it picks one of the two.
    EXPECT_EQ(std::memcmp(Translate<u8>(a), Translate<u8>(b), ParticleVertexFormat::SizeOf(flags)), 0) << flags;
  }
}

// With both particles behind the camera the sorted list is empty, and the draw has to stop before
// it touches any device state.
TEST_F(DepthSortTest, NothingVisibleDrawsNothing) {
  const u32 d = ParticleEmitter::At(emitter_).definition;
  // A nonzero material is needed here: without one the draw ends early whatever the depths are,
  // and the test would prove nothing about the sort.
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

// Adds what the draw needs beyond the sort: a device, the standard vertex layouts and the default
// render view.
class EmitterDrawTest : public DepthSortTest {
 protected:
  void SetUp() override {
    DepthSortTest::SetUp();
    device_ = orv::testing::CreateTestGpuDevice(image_);
    // The device is published in both places before the layouts are created, so code that looks it
    // up through either one finds the same device.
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
  // Zeroed flags and shaders would not be enough for the material draw to accept, but the nonzero
  // address is enough to get the emitter draw as far as calling it.
  d.material = image_.Reserve(128, 16);
  d.options = particle_option::kReferenceSpace;
  d.referenceNode = 1;
  e.featureFlags = 0x02;
  // An x translation of 7 marks the node's matrix, so reading 7 back from the world's element 12
  // shows which matrix was set.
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

// Flags 0x0C ask for angle and direction together, a pair that has no standard layout. The emitter
// is drawn twice to show that the message comes once while the draw is skipped both times.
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

namespace {

// The whole draw: the material draw accepts because the shader pair its
// request keys name is built and in the cache, so the quad list is drawn.
class EmitterFullDrawTest : public EmitterDrawTest {
 protected:
  // The request flags the material draw adds for a receiver word and for
  // the accent argument.
  static constexpr u32 kReceiverRequestFlag = 0x2;
  // Part of the key of a shader pair: a request with the accent flag does not match a pair
  // inserted without it.
  static constexpr u32 kAccentRequestFlag = 0x400;
  // Material and InsertPair both use this count; if the two differed, the inserted pair would not
  // be the one the material draw asks for.
  static constexpr u32 kParameters = 74;

  void SetUp() override {
    EmitterDrawTest::SetUp();
    shader_test::StartShaderCaches(image_);
    GpuRecorder::Get().SetRecording(true);
    // Pass settings, switch bytes and the current object are global, so they return to their
    // defaults here. Values left by another test could change the request and miss the inserted
    // pair.
    GlobalMaterialPassSettings() = MaterialPassSettings{};
    GlobalMaterialSwitchBytes() = MaterialSwitchBytes{};
    CurrentDrawObject() = 0;
    chunks_ = image_.Reserve(132 * 3, 4);
    for (u32 i = 0; i < 132 * 3; i += 4) Store<u32>(chunks_ + i, 0);
  }
  // Undoes SetUp in reverse: recording and the shader caches stop while the base fixture still
  // stands, and the hand-set particle count is cleared before the emitter goes.
  void TearDown() override {
    GpuRecorder::Get().SetRecording(false);
    ParticleEmitter::At(emitter_).particleCount = 0;
    shader_test::StopShaderCaches();
    EmitterDrawTest::TearDown();
  }
  // A material without textures or constant tables; nothing cached.
  u32 Material() {
    const u32 m = image_.Reserve(kMeshPartSize, 16);
    for (u32 i = 0; i < kMeshPartSize; i += 4) Store<u32>(m + i, 0);
    MeshPart& p = *Translate<MeshPart>(m);
    // The counter gives each material a hash of its own, so a case cannot be served by a pair that
    // belongs to an earlier one.
    p.block.hash = 0xDE5C0000 + (++materials_);
    p.block.last = 0x7E47;
    p.floatParameterCount = kParameters;
    p.parameterChunks = chunks_;
    p.classByte = -1;
    return m;
  }
  // A built pair keyed by the request the material draw makes for this
  // state word and accent.
  void InsertPair(u32 material, u32 state, bool accent) {
    // Has to match the material draw's request field by field. That makes the cache a check on the
    // state word: a wrong word misses this pair and starts a build, which the tests see in
    // g_builds.
    ShaderDescription d{};
    d.geometry = material + mesh_part::kDescription;
    d.parameters = tol::memory::HostToGuest(&ParticleDrawParams());
    d.flags = kReceiverRequestFlag | (accent ? kAccentRequestFlag : 0u);
    d.modeWord = state;
    d.floatCount = kParameters;
    const u32 request = image_.Reserve(sizeof(ShaderDescription), 4);
    *Translate<ShaderDescription>(request) = d;
    shader_test::InsertBuiltPair(image_, request);
  }
  // Particle i of the emitter's run: depth `y`, the other fields told apart
  // by i.
  void SetParticle(u32 index, f32 y) {
    ParticleRecord& r = Record(index);
    r = ParticleRecord{};
    r.position[0] = 1.0f + static_cast<f32>(index);
    r.position[1] = y;
    r.position[2] = -2.5f;
    r.position[3] = 1.0f;
    // Colour, tint and x carry the index, so two records written in the wrong order differ in
    // their bytes for these flag sets. The other fields are the same for all particles.
    r.colour = 0x11223300u + index;
    r.direction[0] = 16384;
    r.direction[1] = -16384;
    r.angle = 0.5f;
    r.sizeA = 2.0f;
    r.sizeB = 0.5f;
    r.tint = 0xA1B2C300u + index;
  }
  // The emitter's particles at pool indices `first`.. with these depths,
  // drawn with these flags and options.
  void Prepare(u32 flags, u32 options, u32 first, const std::vector<f32>& depths) {
    ParticleEmitter& e = ParticleEmitter::At(emitter_);
    ParticleEmitterDef& d = ParticleEmitterDef::At(e.definition);
    d.options = options;
    e.featureFlags = flags;
    // The format keeps the vertex size computed from the flags at its own Init, so it is
    // initialised again after the flags change; otherwise the draw would go on with the old size.
    ParticleVertexFormat::Init(e.vertexFormat, emitter_);
    e.particleStart = first;
    e.particleCount = static_cast<u32>(depths.size());
    for (u32 k = 0; k < depths.size(); ++k) SetParticle((first + k) % ParticlePool::kCapacity, depths[k]);
  }
  // Draws recorded earlier may still be in the list, so callers take the count before their draw
  // and look at what was added.
  std::vector<GpuDrawRecord> QuadDraws() const {
    std::vector<GpuDrawRecord> out;
    for (const GpuDrawRecord& r : GpuRecorder::Get().draws()) {
      if (r.call == "GpuBeginDrawFromMemory") out.push_back(r);
    }
    return out;
  }
  // The records the draw must write for these pool indices, in order.
  std::vector<u8> Expected(u32 flags, const std::vector<u16>& order) {
    // The extra 16 bytes keep the reservation nonempty even for an empty order.
    const u32 list = image_.Reserve(2 * static_cast<u32>(order.size()) + 16, 16);
    for (u32 i = 0; i < order.size(); ++i) Store<u16>(list + 2 * i, order[i]);
    const u32 size = ParticleVertexFormat::SizeOf(flags) * static_cast<u32>(order.size());
    const u32 out = image_.Reserve(size + 16, 16);
    // Uses the general loop, so a mistake in a dedicated loop shows up as a difference instead of
    // being repeated in the expected bytes.
    WriteParticleVertices(out, flags, list, static_cast<u32>(order.size()), true);
    return std::vector<u8>(Translate<u8>(out), Translate<u8>(out) + size);
  }

  u32 chunks_ = 0;
  u32 materials_ = 0;
};

// Runs whole draws over several flag sets, options and runs. In the first case indices 10, 11 and
// 12 have depths 3, -1 and 1: 11 is culled and the rest sort to 12, 10. In the case across the
// ring's end the depths 1, 4, -3 and 2 belong to 8998, 8999, 0 and 1, which gives 8998, 1, 8999, 0
// with the cull off.
TEST_F(EmitterFullDrawTest, OneQuadListOfTheVisibleParticlesUnderTheStateWord) {
  struct Case {
    const char* name;
    u32 flags, options;
    u8 materialSwitch;
    u32 first;
    std::vector<f32> depths;
    std::vector<u16> order;  // pool indices in drawing order
    u32 state;
  };
  const Case cases[] = {
      {"colour; one behind the camera dropped", 0x02, 0x00, 0, 10, {3.0f, -1.0f, 1.0f}, {12, 10}, 0x80000002},
      {"bit 0x20 draws as colour; reference space without a node",
       0x22,
       0x04,
       0,
       10,
       {1.0f, 2.0f},
       {10, 11},
       0x80000062},
      {"option 0x10 keeps those behind", 0x03, 0x10, 0, 20, {-2.0f, 5.0f, -1.0f}, {21, 22, 20}, 0x80001203},
      {"option 0x08, the run across the ring's end",
       0x1B,
       0x08,
       1,
       8998,
       {1.0f, 4.0f, -3.0f, 2.0f},
       {8998, 1, 8999, 0},
       0x8000049B},
      {"option 0x20 and the general loop", 0x0B, 0x20, 0, 30, {2.0f, -4.0f}, {30, 31}, 0x8000090B},
      {"size, colour, rotation and tint", 0x17, 0x00, 1, 40, {2.0f, 1.0f}, {41, 40}, 0x80000017},
  };
  const std::array<f32, 16> before = Identity(3.0f, 4.0f, 5.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.flags, c.options, c.first, c.depths);
    ParticleEmitterDef& d = ParticleEmitterDef::At(ParticleEmitter::At(emitter_).definition);
    d.material = Material();
    d.materialSwitch = c.materialSwitch;
    d.referenceNode = -1;
    // Keyed by the expected state word and not by one computed with ParticleDrawState, so the
    // table is what the draw is held to.
    InsertPair(d.material, c.state, c.materialSwitch != 0);
    const u32 world = image_.Reserve(64, 16);
    for (u32 i = 0; i < 16; ++i) Store<f32>(world + 4 * i, before[i]);
    // A world with a known translation is set before each draw, so the check at the end can tell
    // an untouched world from one that was reset to identity.
    TransformCache::SetWorld(world);
    GpuRecorder::Get().ClearCalls();
    const size_t draws_before = QuadDraws().size();
    tol::system::ScopedCallLog calls;
    DrawParticleEmitter(ParticleEmitter::At(emitter_).vertexFormat);

    EXPECT_EQ(shader_test::g_builds.load(), 0u) << "the request named the pair put in the cache: the state word";
    const std::vector<GpuDrawRecord> draws = QuadDraws();
    ASSERT_EQ(draws.size(), draws_before + 1);
    const GpuDrawRecord& q = draws.back();
    const u32 stride = ParticleVertexFormat::SizeOf(c.flags);
    EXPECT_EQ(q.primitive, 13u) << "a quad list";
    EXPECT_EQ(q.count, 4 * c.order.size()) << "four corners per visible particle";
    EXPECT_EQ(q.stride, stride);
    // The draw takes room for four vertices per particle but fills one record for each. In the
    // first case, two particles of stride 12 reserve 96 bytes and write the first 24.
    ASSERT_EQ(q.vertices.size(), 4 * c.order.size() * stride);
    const std::vector<u8> written(q.vertices.begin(), q.vertices.begin() + c.order.size() * stride);
    EXPECT_EQ(written, Expected(c.flags, c.order)) << "one record per visible particle, in depth order";
    EXPECT_TRUE(std::all_of(q.vertices.begin() + c.order.size() * stride, q.vertices.end(), [](u8 b) {
      return b == 0;
    })) << "the rest of the room is left unwritten";
    // Bit 0x20 adds no component, so it is masked off to find the layout; 0x22 is drawn with the
    // layout of 0x02.
    EXPECT_EQ(GpuRecorder::Get().vertex_layout(), StandardVertexLayoutFor(c.flags & ~0x20u));
    // No culling is set once the material has set its own, before the draw.
    const std::vector<std::string> names =
        calls.Only({"GpuSetCullMode", "GpuBeginDrawFromMemory", "GpuDevice::RestoreSavedWord"});
    // Guards the iterator arithmetic below, which steps back three places from the end.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"GpuSetCullMode", "GpuBeginDrawFromMemory", "GpuDevice::RestoreSavedWord"}));
    // Argument 0 is the device, so argument 1 is the mode; the last one set must be 0.
    EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetCullMode").back().args.at(1), 0u);
    EXPECT_EQ(f32{GlobalTransformCache().world.m[12]}, 3.0f) << "without a reference node the world stays";
  }
}

// Two ways to end without a draw: no material stops before the effect and the layout, while a
// declining material stops only after the effect has been applied.
TEST_F(EmitterFullDrawTest, ANoMaterialOrADecliningMaterialBeginsNoDraw) {
  Prepare(0x02, 0x00, 0, {1.0f, 2.0f});
  ParticleEmitterDef& d = ParticleEmitterDef::At(ParticleEmitter::At(emitter_).definition);
  d.material = 0;
  tol::system::ScopedCallLog calls;
  DrawParticleEmitter(ParticleEmitter::At(emitter_).vertexFormat);
  EXPECT_TRUE(calls.Only({"SharedEffect::ApplyDrawParameters", "GpuSetVertexLayout"}).empty()) << "no material";
  // A pair keyed by another state word: the material draw asks for its
  // own and declines for now.
  d.material = Material();
  // Flags 0x02 without options ask for 0x80000002; the 0x40 in this key would need the
  // reference-space option, so the pair does not match.
  InsertPair(d.material, 0x80000042, false);
  DrawParticleEmitter(ParticleEmitter::At(emitter_).vertexFormat);
  // The call log has been open since the first draw, so a count of one also confirms that the draw
  // without a material added nothing.
  EXPECT_EQ(calls.Only({"SharedEffect::ApplyDrawParameters"}).size(), 1u);
  EXPECT_TRUE(calls.Only({"GpuBeginDrawFromMemory"}).empty());
  // The requested build may still be running, so the counter is read after the wait.
  shader_test::WaitForShaderBuilds();
  EXPECT_GT(shader_test::g_builds.load(), 0u) << "the pair for 0x80000002 was asked for";
}

}  // namespace

namespace {

// The log of one reference-space emitter's draw in a frame: the graphics
// calls with their arguments and the neighbours' calls in order, then the
// quad list's records; lines starting with '#' say how it was made.
TEST_F(EmitterFullDrawTest, OneEmitterDrawMatchesItsGoldenLog) {
  // Depths 2.0 and 1.0 reverse the pool order, so index 101 is written ahead of 100 and the golden
  // records show the sort as well as the encoding.
  Prepare(0x03, particle_option::kReferenceSpace, 100, {2.0f, 1.0f});
  ParticleEmitterDef& d = ParticleEmitterDef::At(ParticleEmitter::At(emitter_).definition);
  d.material = Material();
  d.materialSwitch = 0;
  d.referenceNode = 1;
  SetNodeMatrix(instance_, 1, Identity(7.0f, 0.0f, 0.0f));
  // The key is flags 0x03 plus 0x40 for the reference space.
  InsertPair(d.material, 0x80000043, false);
  GpuRecorder::Get().ClearCalls();
  const size_t draws_before = QuadDraws().size();
  tol::system::ScopedCallLog log;
  DrawParticleEmitter(ParticleEmitter::At(emitter_).vertexFormat);
  ASSERT_EQ(QuadDraws().size(), draws_before + 1);

  // The device is left out; shader and layout objects are this run's.
  const std::vector<GpuCall> gpu = GpuRecorder::Get().calls();
  const u32 layout = StandardVertexLayoutFor(0x03);
  size_t next = 0;
  std::vector<std::string> lines;
  // Merges two logs: the call log gives the order of all calls, the recorder the arguments of the
  // graphics calls. The index moves on only when the names agree, so calls known to the call log
  // alone stand as bare names.
  for (const std::string& name : log.calls()) {
    std::string line = name;
    if (next < gpu.size() && gpu[next].name == name) {
      const GpuCall& c = gpu[next++];
      if (name == "GpuSetVertexShader" || name == "GpuSetPixelShader") {
        // Shader and layout values differ from run to run, so fixed words stand in for them to
        // keep the golden file stable; a layout is still told apart as the expected one or
        // another.
        line += " <shader>";
      } else if (name == "GpuSetVertexLayout") {
        line += c.args.at(1) == layout ? " <layout of flags 03>" : " <another layout>";
      } else if (name == "GpuBindVertexShaderToLayout") {
        // Argument 3 is a guest address that holds the stride, so the number is loaded from there.
        line += std::string(" <shader> ") + (c.args.at(2) == layout ? "<layout of flags 03>" : "<another layout>") +
                " stride " + std::to_string(Load<u32>(static_cast<u32>(c.args.at(3)))) + " <shader>";
      } else {
        for (size_t i = 1; i < c.args.size(); ++i) line += " " + std::to_string(c.args[i]);
      }
    }
    lines.push_back(line);
  }
  const GpuDrawRecord q = QuadDraws().back();
  const u32 stride = q.stride;
  // One record per particle, at the start of room for four vertices each.
  const u32 n = q.count / 4;
  // Flags 0x03 make records of 16 bytes. Two particles give a count of 8 and 128 bytes of room, of
  // which 32 are printed and the other 96 are reported as unwritten.
  for (u32 r = 0; r < n; ++r) {
    std::string line = "record " + std::to_string(r) + ":";
    for (u32 b = 0; b < stride; ++b) line += fmt::format(" {:02X}", q.vertices.at(r * stride + b));
    lines.push_back(line);
  }
  const size_t unwritten = q.vertices.size() - n * stride;
  const bool zero = std::all_of(q.vertices.begin() + n * stride, q.vertices.end(), [](u8 b) { return b == 0; });
  lines.push_back(fmt::format("unwritten: {} bytes{}", unwritten, zero ? ", all zero" : ", some written"));
  // Elements 12 to 14 hold the translation, so the node's 7 0 0 appears here if its matrix became
  // the world.
  lines.push_back(fmt::format("world row 3: {} {} {} {}", f32{GlobalTransformCache().world.m[12]},
                              f32{GlobalTransformCache().world.m[13]}, f32{GlobalTransformCache().world.m[14]},
                              f32{GlobalTransformCache().world.m[15]}));

  orv::testing::ExpectGoldenLines(std::filesystem::path(PARTICLES_TESTDATA) / "one_emitter_draw.log", lines,
                                  "the emitter's draw");
}

}  // namespace
