/*
 * Runs the three draws of a mesh batch against a recording GPU device and checks which device
 * calls and sink offers come out. The fixture builds one ready batch with its part, mesh, index
 * header, view and recording sink, and each test then changes flags, globals or links before it
 * draws. The full draw goes through only when its material finds shaders, so a test first inserts
 * an entry under the request it expects, and an indexed draw then shows that the request matched.
 * The part's hash and flags must therefore be set before the insert. ClearCalls comes after the
 * preparation and before the draw, so that only the draw's own calls are counted.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/materials/material_constants.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/materials/material_test_support.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/resources/mesh.h"
#include "port/game/render/shaders/shader_test_support.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::RecordingClass;

constexpr u32 kParameters = 74;
// Ten triangles are 30 indices, or 60 bytes of 16-bit indices; the device draw is counted in
// indices, not triangles.
constexpr u32 kTriangles = 10;
constexpr u32 kStride = 24;
// Leaves bit 0x100 clear, so the vertex format does not ask for alpha testing; the same value must
// turn up as the feature bits of each request.
constexpr u32 kVertexFlags = 0x41;
// Identifies the sink method through which the full draw offers a batch.
constexpr u32 kSinkOffer = 4;

// A ready batch with its part, mesh and index header, a render sink that
// records its offers, a current view and a device; the material draw runs
// for real against shader entries the test puts in the cache.
class MeshBatchDrawTest : public shader_test::ShaderCacheFixture {
 protected:
  void SetUp() override {
    ShaderCacheFixture::SetUp();
    material_test::MakeDevice(image_);
    GpuRecorder::Get().SetRecording(true);
    // These settings, and the ones reset below, are globals that outlive a test. They start from
    // defaults because a leftover value could alter the request and make the cache lookup miss.
    GlobalMaterialPassSettings() = MaterialPassSettings{};
    GlobalMaterialPassSettings().secondOption = 1;  // a lit draw shows as request flag 0x200
    GlobalMaterialSwitchBytes() = MaterialSwitchBytes{};
    CurrentDrawObject() = 0;
    MaterialDrawStandIns() = MaterialDrawStandInAnswers{};

    part_ = image_.Reserve(kMeshPartSize, 16);
    // Every word not set below has to read 0: the part's flags word, for instance, is copied into
    // the request.
    for (u32 i = 0; i < kMeshPartSize; i += 4) Store<u32>(part_ + i, 0);
    MeshPart& p = *Translate<MeshPart>(part_);
    p.block.hash = 0xDE5C0001;
    p.block.last = 0x7E47;
    p.floatParameterCount = kParameters;
    p.parameterChunks = image_.Reserve(132 * 3, 4);
    for (u32 i = 0; i < 132 * 3; i += 4) Store<u32>(u32{p.parameterChunks} + i, 0);
    p.classByte = -1;

    mesh_ = image_.Reserve(sizeof(Mesh), 16);
    *Translate<Mesh>(mesh_) = Mesh{};
    Translate<Mesh>(mesh_)->stride = kStride;
    Translate<Mesh>(mesh_)->layout = 0x1A70;
    Translate<Mesh>(mesh_)->vertexFlags = kVertexFlags;

    batch_ = image_.Reserve(sizeof(MeshBatch), 16);
    *Translate<MeshBatch>(batch_) = MeshBatch{};
    // Clears part, mesh, index header and flags and sets the instance index to -1. It has to run
    // before the header is made and the links are stored, since it would wipe them.
    MeshBatch::ResetGpuFields(batch_);
    const u32 indices = image_.Reserve(kTriangles * 6, 16);
    // 60 bytes give 30 indices, so the batch's indexCount becomes 10 triangles.
    MeshBatch::CreateIndexBuffer(batch_, indices, kTriangles * 6);
    Batch().materialPart = part_;
    Batch().mesh = mesh_;
    // The lanes become 1.5, 2.5, 3.5 and 4.5, all different, so a swapped or dropped lane shows in
    // the box the sink receives.
    for (u32 i = 0; i < 4; ++i) Batch().boxVector[i] = 1.5f + f32(i);

    view_ = image_.Reserve(kRenderViewSize, 16);
    RenderView::Init(view_, 0x5EE);
    Store<u32>(kCurrentRenderView, view_);
    sink_holder_.emplace(image_);
    sink_ref_ = &*sink_holder_;
    // The sink object is a single word, the address of its method table, which is all a call
    // through it needs.
    sink_ = image_.Words({sink_class().table()});
    // The box arrives in vector register 1 rather than in a general register, so it is copied out
    // while the call is running.
    sink_class().OnCall(kSinkOffer, [this](tol::PPCContext& ctx) {
      offered_box_ = {ctx.v[1].f32[0], ctx.v[1].f32[1], ctx.v[1].f32[2], ctx.v[1].f32[3]};
    });
    SharedEffect() = sink_;
    ShadowsEnabled() = 1;
  }
  void TearDown() override {
    // The globals point at the sink and the view of this test, so they are cleared before the
    // memory behind them goes.
    SharedEffect() = 0;
    CurrentDrawObject() = 0;
    Store<u32>(kCurrentRenderView, 0);
    // The recording class was built on image_, so it is destroyed before the base fixture is torn
    // down.
    sink_holder_.reset();
    ShaderCacheFixture::TearDown();
  }

  RecordingClass& sink_class() { return *sink_ref_; }
  MeshBatch& Batch() { return *Translate<MeshBatch>(batch_); }
  RenderView& View() { return *Translate<RenderView>(view_); }

  // The request the full draw makes for the batch with these two arguments.
  ShaderDescription Request(u8 shadow, u8 all_passes) {
    ShaderDescription d{};
    d.geometry = part_ + 8;
    d.parameters = batch_ + offsetof(MeshBatch, materialTable);
    // The part's own flags with the two draw arguments added: a part with flags 0, shadow 1 and
    // all_passes 0 gives 0x200, and both arguments set give 0x600.
    d.flags = Translate<MeshPart>(part_)->flags | (shadow != 0 ? 0x200u : 0u) | (all_passes != 0 ? 0x400u : 0u);
    // Taken from the mesh's vertexFlags, while the float count below comes from the part. Both
    // must equal what SetUp stored or the entry is never found.
    d.featureBits = kVertexFlags;
    d.floatCount = kParameters;
    return d;
  }
  // Shader entries keyed by the request, in the current set.
  void Insert(const ShaderDescription& d) {
    const u32 request = Description(d);
    shader_test::InsertBuiltPair(image_, request);
  }
  // A render instance with `count` per-instance entries whose data words
  // are 0xDA7A0000 + index.
  u32 Instance(u32 count) {
    const u32 instance = image_.Reserve(sizeof(RenderInstance), 16);
    *Translate<RenderInstance>(instance) = RenderInstance{};
    // The 4 extra bytes keep the reservation from being empty when count is 0.
    const u32 table = image_.Reserve(sizeof(LightingEntry) * count + 4, 16);
    for (u32 i = 0; i < count; ++i)
      Translate<LightingEntry>(table + sizeof(LightingEntry) * i)->resource = 0xDA7A0000 + i;
    RenderInstance::At(instance).meshBatch.entries = table;
    RenderInstance::At(instance).meshBatch.entryCount = count;
    return instance;
  }
  // Forgets the calls so far and the draws made before.
  void ClearCalls() {
    GpuRecorder::Get().ClearCalls();
    // Clearing the calls does not empty the list of draws, so the current length is kept as the
    // mark from which IndexedDraws starts reading.
    draws_seen_ = GpuRecorder::Get().draws().size();
  }
  std::vector<GpuDrawRecord> IndexedDraws() const {
    std::vector<GpuDrawRecord> out;
    const auto draws = GpuRecorder::Get().draws();
    for (size_t i = draws_seen_; i < draws.size(); ++i) {
      // Draws made through another device call are left out, so the result counts indexed draws
      // alone.
      if (draws[i].call == "GpuDrawIndexedPrimitive") out.push_back(draws[i]);
    }
    return out;
  }
  void ExpectOneDraw() {
    const auto draws = IndexedDraws();
    // A failed ASSERT leaves only this helper; the calling test goes on with its next check or
    // row.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitive, 4u) << "a triangle list";
    // The device takes the number of indices: 3 * 10 = 30.
    EXPECT_EQ(draws[0].count, 3 * kTriangles);
    EXPECT_EQ(draws[0].first, 0u);
    EXPECT_EQ(draws[0].base_vertex, 0u);
    EXPECT_EQ(GpuRecorder::Get().index_buffer(), u32{Batch().indexBuffer});
  }

  // Optional because the recording class needs image_ and can be built only once SetUp runs.
  std::optional<RecordingClass> sink_holder_;
  RecordingClass* sink_ref_ = nullptr;
  std::array<f32, 4> offered_box_{};
  // Number of draws the recorder held at the last ClearCalls; 0 until the first one.
  size_t draws_seen_ = 0;
  u32 part_ = 0, mesh_ = 0, batch_ = 0, view_ = 0, sink_ = 0;
};

// Each row sets the batch flags, the shadow switch and the view, and lists the two arguments the
// request must carry. The shadow argument is 1 only when flag 0x2, the switch, a current view and
// its pinned light come together; flag 0x4 turns the last argument to 0.
TEST_F(MeshBatchDrawTest, TheFullDrawHandsTheMaterialDrawItsArgumentsAndDrawsOnce) {
  struct Case {
    const char* name;
    u32 flags;
    u8 shadow_switch;
    u8 view_pinned;
    bool no_view;
    u8 shadow;      // the shadow argument the request shows
    u8 all_passes;  // the last argument
  };
  const Case cases[] = {
      {"plain", 0x0, 1, 1, false, 0, 1},
      {"shadowed in a shadowed view", 0x2, 1, 1, false, 1, 1},
      {"shadows off", 0x2, 0, 1, false, 0, 1},
      {"a view without a pinned light", 0x2, 1, 0, false, 0, 1},
      {"no current view", 0x2, 1, 1, true, 0, 1},
      {"flag 0x4", 0x4, 1, 1, false, 0, 0},
      {"flag 0x1 is the simple path's only", 0x1, 1, 1, false, 0, 1},
      {"0x2 and 0x4", 0x6, 1, 1, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch().flags = c.flags;
    ShadowsEnabled() = c.shadow_switch;
    View().pinnedFirst = c.view_pinned;
    Store<u32>(kCurrentRenderView, c.no_view ? 0u : view_);
    // Folds the row's settings into the part's hash: flags 0x2 with the switch on and a pinned
    // light add 0x20 + 4 + 1 and give 0xDE5C0125. It is stored before Insert because the request
    // refers to the part.
    Translate<MeshPart>(part_)->block.hash = 0xDE5C0100 + c.flags * 16 + c.shadow_switch * 4 + c.view_pinned;
    Insert(Request(c.shadow, c.all_passes));
    // Starting from a layout other than 0 makes the 0 checked below an effect of the draw.
    SetVertexLayoutCached(0x1A70);
    ClearCalls();
    sink_class().Clear();
    MeshBatch::Draw(batch_);
    ExpectOneDraw();
    EXPECT_EQ(GpuRecorder::Get().vertex_layout(), 0u) << "the layout is cleared through the cache";
    EXPECT_EQ(GpuRecorder::Get().stream(0).stride, kStride);
    // Stream 0 is bound to the buffer header embedded in the mesh record, not to the address of
    // the vertices.
    EXPECT_EQ(GpuRecorder::Get().stream(0).buffer, mesh_ + offsetof(Mesh, buffer));
    const auto offers = sink_class().CallsTo(kSinkOffer);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].object, sink_);
    // The sink itself is recorded as the call's object, so r[0] and r[1] are the arguments after
    // it: the effect parameters and the batch.
    EXPECT_EQ(offers[0].r[0], EffectParametersAddress());
    EXPECT_EQ(offers[0].r[1], batch_);
    EXPECT_EQ(offered_box_, (std::array<f32, 4>{1.5f, 2.5f, 3.5f, 4.5f}));
  }
  EXPECT_EQ(shader_test::g_builds.load(), 0u) << "every request was the one the test put in the cache";
}

// Reaches the shadowed view through AddInstance and RemoveInstance instead of writing pinnedFirst,
// which ties the view's bookkeeping to the argument the draw passes on.
TEST_F(MeshBatchDrawTest, AViewIsShadowedWhileItHoldsAPinnedLight) {
  // An instance of a one-node resource whose only light asks for entry 0.
  const u32 light = image_.Reserve(80, 16);
  for (u32 i = 0; i < 80; i += 4) Store<u32>(light + i, 0);
  Store<u32>(light + light_record::kKind, 1);
  Store<u32>(light + light_record::kPinRequest, 1);
  const u32 resource = image_.Reserve(sizeof(RenderResource), 16);
  *Translate<RenderResource>(resource) = RenderResource{};
  Translate<RenderResource>(resource)->nodeCount = 1;
  Translate<RenderResource>(resource)->drawableCount = 1;
  // The resource holds a list of drawable addresses, here with the light as its one entry to match
  // drawableCount.
  Translate<RenderResource>(resource)->drawables = image_.Words({light});
  const u32 instance = image_.Reserve(sizeof(RenderInstance), 16);
  *Translate<RenderInstance>(instance) = RenderInstance{};
  RenderInstance::At(instance).definition = resource;
  // One 64-byte matrix is enough for the resource's single node.
  RenderInstance::At(instance).worldMatrices = image_.Reserve(64, 16);

  Batch().flags = MeshBatch::kFlagShadow;
  struct Step {
    const char* name;
    bool registered;
    u8 shadow;
  };
  // The order matters: both steps share view_, and the second one takes out what the first one
  // registered.
  for (const Step& step : {Step{"registered", true, 1}, Step{"removed", false, 0}}) {
    SCOPED_TRACE(step.name);
    if (step.registered) {
      RenderView::AddInstance(view_, instance);
    } else {
      RenderView::RemoveInstance(view_, instance);
    }
    // A key of its own per step: the draw happens only when the request,
    // shadow argument included, matches the pair put in the cache.
    Translate<MeshPart>(part_)->block.hash = 0xDE5C0A00 + step.shadow;
    Insert(Request(step.shadow, 1));
    ClearCalls();
    MeshBatch::Draw(batch_);
    ExpectOneDraw();
  }
}

TEST_F(MeshBatchDrawTest, TheFullDrawSkipsHiddenBatchesAndWaitsForItsMaterial) {
  Batch().flags = MeshBatch::kFlagHidden;
  // The shaders this batch would ask for are in the cache, so the silence below comes from the
  // hidden flag and not from a missing material.
  Insert(Request(0, 1));
  ClearCalls();
  MeshBatch::Draw(batch_);
  EXPECT_TRUE(GpuRecorder::Get().calls().empty()) << "hidden: no device call";
  EXPECT_TRUE(sink_class().calls().empty()) << "and no offer";

  // A material whose shaders are not there yet: the draw leaves layout and
  // streams alone.
  Batch().flags = 0;
  Translate<MeshPart>(part_)->block.hash = 0xDE5C0F00;
  // Nothing was inserted for the new hash, and the lookup switch is off for this one draw. It is
  // turned on again ahead of the checks, so a failing check cannot leave it off.
  ShaderCacheState().lookupSwitch = 0;
  SetVertexLayoutCached(0x1A70);
  ClearCalls();
  MeshBatch::Draw(batch_);
  ShaderCacheState().lookupSwitch = 1;
  EXPECT_TRUE(IndexedDraws().empty());
  EXPECT_EQ(GpuRecorder::Get().vertex_layout(), 0x1A70u);
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuSetStreamSource").empty());
  EXPECT_EQ(sink_class().CallsTo(kSinkOffer).size(), 1u) << "the sink is offered the batch before the material draw";
}

TEST_F(MeshBatchDrawTest, PartBit0x10OrNoSinkKeepsTheBatchFromTheSink) {
  Translate<MeshPart>(part_)->flags = 0x10;
  Insert(Request(0, 1));
  // No ClearCalls is needed here: draws_seen_ is still 0 and SetUp makes no indexed draw.
  MeshBatch::Draw(batch_);
  ExpectOneDraw();
  EXPECT_TRUE(sink_class().calls().empty());

  // The part's flag goes back to 0, so the missing sink is the only thing left that can prevent an
  // offer. The draw itself must still happen.
  Translate<MeshPart>(part_)->flags = 0;
  Translate<MeshPart>(part_)->block.hash = 0xDE5C0002;
  Insert(Request(0, 1));
  SharedEffect() = 0;
  ClearCalls();
  MeshBatch::Draw(batch_);
  ExpectOneDraw();
}

TEST_F(MeshBatchDrawTest, ThePerInstanceDataComesFromTheCurrentInstancesTable) {
  struct Case {
    s32 index;
    u32 entries;  // 0: no current instance
    u32 data;
  };
  // The index must be below the entry count: 5 of 5 gives 0, while 5 of 6 gives the last entry,
  // 0xDA7A0005. Negative indices and a missing instance give 0 as well.
  const Case cases[] = {
      {-1, 6, 0}, {-7, 6, 0}, {5, 5, 0}, {5, 6, 0xDA7A0005}, {0, 1, 0xDA7A0000}, {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("index {} of {}", c.index, c.entries));
    Batch().instanceIndex = c.index;
    CurrentDrawObject() = c.entries != 0 ? Instance(c.entries) : 0u;
    EXPECT_EQ(MeshBatch::InstanceData(batch_), c.data);
    ClearCalls();
    // The batch's flags are 0, so the simple draw makes no indexed draw and needs no shaders, yet
    // it binds the streams, which is all this test looks at.
    MeshBatch::DrawSimple(batch_);
    const auto streams = GpuRecorder::Get().CallsNamed("GpuSetStreamSource");
    // The mesh's vertices take stream 0; a second binding, on stream 1, is made only when there is
    // per-instance data.
    ASSERT_EQ(streams.size(), c.data != 0 ? 2u : 1u);
    if (c.data != 0) {
      EXPECT_EQ(streams[1].args.at(1), 1u);
      EXPECT_EQ(streams[1].args.at(2), c.data);
      EXPECT_EQ(streams[1].args.at(4), 12u) << "the per-instance stride";
    }
  }
}

TEST_F(MeshBatchDrawTest, ThePostSceneAndSimpleDrawsAskTheirOwnSetUps) {
  // The simple draw sets the batch up depth only and draws exactly when
  // that found its shaders: the vertex shader, and for an alpha-tested
  // batch the pixel shader too.
  enum Shaders { kNone, kVertexOnly, kBoth };
  struct Case {
    const char* name;
    bool post_scene;
    u32 flags;
    u8 answer;        // the post-scene set-up's
    Shaders shaders;  // the depth set's entries in the cache
    bool drawn;
  };
  const Case cases[] = {
      {"post-scene", true, 0x0, 1, kNone, true},
      {"post-scene ignores the hidden flag", true, 0x8, 1, kNone, true},
      {"post-scene declined", true, 0x0, 0, kNone, false},
      {"simple", false, 0x1, 1, kVertexOnly, true},
      {"simple ignores the hidden flag", false, 0x9, 1, kVertexOnly, true},
      {"simple without flag 0x1", false, 0x0, 1, kVertexOnly, false},
      {"simple with its depth shader missing", false, 0x1, 1, kNone, false},
      {"alpha-tested simple", false, 0x21, 1, kBoth, true},
      {"alpha-tested simple with its pixel shader missing", false, 0x21, 1, kVertexOnly, false},
  };
  Translate<MeshPart>(part_)->textureCount = 1;
  Translate<MeshPart>(part_)->textures = image_.Words({0});
  // The build worker waits behind a held request: the builds a miss
  // queues neither add entries nor make device calls while the rows run.
  ASSERT_EQ(ShaderWorker::Post(Gated(1), kShaderBuildWorkerMask), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The depth set's requests: the pixel shader is asked for with word 3
    // still 0, the vertex shader with the variant of word 3. Each row's
    // entries go again after it.
    const bool alpha_tested = (c.flags & 0x20) != 0;
    ShaderDescription d{};
    d.parameters = batch_ + offsetof(MeshBatch, materialTable);
    d.flags = 0x80000001;
    d.featureBits = kVertexFlags;
    std::vector<u32> inserted;
    // The description has to be taken here, while vertexKind is still 0; the next line changes d
    // for the vertex shader's request.
    if (c.shaders == kBoth) inserted.push_back(Description(d));
    // Flags 0x21 contain 0x20 and select 0x80000003; flags 0x1 and 0x9 select 0x80000001.
    d.vertexKind = alpha_tested ? 0x80000003 : 0x80000001;
    if (c.shaders != kNone) inserted.push_back(Description(d));
    for (const u32 request : inserted) shader_test::InsertBuiltPair(image_, request);
    Batch().flags = c.flags;
    // This answer steers the post-scene set-up alone; for the simple rows the shaders in the cache
    // decide.
    MaterialDrawStandIns().postScene = c.answer;
    SetVertexLayoutCached(0x1A70);
    ClearCalls();
    tol::system::ScopedCallLog log;
    c.post_scene ? MeshBatch::DrawPostScene(batch_) : MeshBatch::DrawSimple(batch_);
    if (c.drawn) {
      ExpectOneDraw();
    } else {
      EXPECT_TRUE(IndexedDraws().empty());
    }
    // A single binding, because the instance index is still -1 and there is no per-instance
    // stream.
    EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuSetStreamSource").size(), 1u) << "the streams are bound anyway";
    // The post-scene draw clears the layout even when its set-up declines, while the simple draw
    // leaves it as it was.
    EXPECT_EQ(GpuRecorder::Get().vertex_layout(), c.post_scene ? 0u : 0x1A70u);
    const std::string setup = fmt::format(
        "{} {:08X} {:08X}", c.post_scene ? "MaterialDrawPostScene" : "MaterialDrawDepthOnly", part_, batch_);
    // Without flag 0x1 the simple draw does not even ask the material for a set-up.
    const bool asked = c.post_scene || (c.flags & 1) != 0;
    EXPECT_EQ(log.Only({setup}).size(), asked ? 1u : 0u);
    EXPECT_TRUE(sink_class().calls().empty()) << "only the full draw offers the batch";
    const u32 key = image_.Reserve(kPixelShaderKeySize, 4);
    // Rows reuse the same requests, so an entry left behind would let the row with the missing
    // depth shader draw. InsertBuiltPair stored a pixel and a vertex entry under each request, and
    // both are removed.
    for (const u32 request : inserted) {
      ShaderCache::MakePixelKey(key, request);
      ShaderCache::RemovePixelEntry(ShaderCache::FindPixelEntry(ShaderCacheState().PixelRootSlot(), key));
      ShaderCache::MakeVertexKey(key, request);
      ShaderCache::RemoveVertexEntry(ShaderCache::FindVertexEntry(ShaderCacheState().VertexRootSlot(), key));
    }
  }
  // Lets the held request go and waits for the builds that the missing shaders queued, so none of
  // them runs on into the teardown.
  Open(1);
  WaitForBuilds();
}

TEST_F(MeshBatchDrawTest, ABatchWithoutPartMeshOrHeaderIsNeverDrawn) {
  Insert(Request(0, 1));
  // With the simple flag set and shaders in the cache, the missing link is the only reason left
  // for DrawSimple and Draw to do nothing.
  Batch().flags = MeshBatch::kFlagSimple;
  // Kept aside because the last round stores 0 over it; each round removes one link and restores
  // the other two.
  const u32 header = Batch().indexBuffer;
  for (u32 missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE(missing);
    Batch().materialPart = missing == 0 ? 0u : part_;
    Batch().mesh = missing == 1 ? 0u : mesh_;
    Batch().indexBuffer = missing == 2 ? 0u : header;
    ClearCalls();
    MeshBatch::Draw(batch_);
    MeshBatch::DrawPostScene(batch_);
    MeshBatch::DrawSimple(batch_);
    // Not even the streams are bound, unlike a draw whose material set-up declines.
    EXPECT_TRUE(GpuRecorder::Get().calls().empty());
    EXPECT_TRUE(sink_class().calls().empty());
  }
}

}  // namespace
