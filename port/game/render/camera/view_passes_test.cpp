/*
 * Runs the three passes over small hand-queued pools and compares the calls they make with
 * expected lists. Most items are callbacks to RecordItem, which writes the state it sees into the
 * same call log as the device calls, so one list shows both the order of the items and the states
 * set around them. The fixture provides views A, B and C, with C current, and two contexts of one
 * class. Each view has a light with a planted stale colour, which reveals whether the pass
 * recomputed that view's camera data.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Planted in a light's colour by hand. It has to differ from what a recompute yields from the
// lights below, whose floats are 1, or a recompute would go unnoticed.
constexpr f32 kStale = 9.0f;

// What a callback item saw when it ran: its argument, the current view's
// identifier, whether that view's light was recomputed since the last
// callback, and the depth-test state.
void RecordItem(u32 argument) {
  const u32 view = CurrentRenderView();
  RenderView& v = *Translate<RenderView>(view);
  const bool fresh = f32{v.entries[0].colour[0]} != kStale;
  // Planted again after the check, so a second item in the same view reports "recomputed" only if
  // the view was updated once more in between.
  v.entries[0].colour[0] = kStale;
  const auto depth = GpuRecorder::Get().render_state(GpuRenderState::kDepthTestEnable);
  // 99 stands for a depth test state that was not recorded, which is how the simple pass test
  // shows that the pass set none.
  tol::system::CallLog::Record(fmt::format("item {} in {:X}{} depth {}", argument, u32{v.identifier},
                                           fresh ? " recomputed" : "", depth.value_or(99)));
}

class ViewPassTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    const u32 out_device = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(out_device, 0u);
    DrawDevice() = out_device;
    RenderContext().device = out_device;
    GpuRecorder::Get().SetRecording(true);
    // In a 4x4 matrix stored as 16 floats the diagonal lies at 0, 5, 10 and 15, the multiples of
    // 5.
    for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    // Registered as a guest function so that the lookup made for an item's callback finds it.
    callback_ = tol::runtime::RegisterHostFunction(GuestEntry<&RecordItem>, 0, "RecordItem");
    SharedEffect() = DefaultRenderContext();
    // A second context of the same class.
    other_context_ = image_.Reserve(16);
    // Sharing the class table word makes the virtual call reach the same apply function, while the
    // different address makes the pass see another context.
    Store<u32>(other_context_, Load<u32>(DefaultRenderContext()));
    pool_ = image_.Reserve(sizeof(RenderItemPool));
    RenderItemPool::Init(pool_, 8);
    a_ = NewView(0xA);
    b_ = NewView(0xB);
    c_ = NewView(0xC);
    // Stored directly instead of through a view switch, so C's light still reads stale when a test
    // starts; a fresh colour there afterwards proves that the pass switched back to C.
    Store<u32>(kCurrentRenderView, c_);
    CameraDataView() = c_;
  }
  // A view with one light whose colour reads stale until it is recomputed.
  u32 NewView(u32 id) {
    const u32 view = RenderView::FindOrCreate(id);
    RenderView& v = *Translate<RenderView>(view);
    const u32 light = image_.Reserve(68);
    // Four floats from +52 to +64, which end exactly at the 68 bytes reserved.
    for (u32 i = 0; i < 4; ++i) Store<f32>(light + 52 + 4 * i, 1.0f);
    v.entries[0].record = light;
    v.entries[0].instance = image_.Reserve(sizeof(RenderInstance));
    v.entries[0].colour[0] = kStale;
    v.entryCount = 1;
    return view;
  }
  u32 Owner(u8 depth_test) {
    const u32 owner = image_.Reserve(sizeof(RenderInstance));
    // The mark decides the depth test in PrepareItem: 0 turns it off, anything else turns it on.
    RenderInstance::At(owner).mark = depth_test;
    RenderInstance::At(owner).worldMatrices = image_.Reserve(64);
    return owner;
  }
  // A callback item queued in `view` with `context`, answering `value`.
  RenderItem& Queue(u32 argument, u32 view, u32 context, u32 value, u32 owner) {
    RenderItemPool::Add(pool_, image_.Words({callback_, argument, 0}), 0);
    // A new item becomes the tail, so the camera and overlay passes draw the items in the reverse
    // of the order a test queues them. The fields are set after the add to replace what it stored,
    // and the returned reference lets a test change more.
    RenderItem& item = *Translate<RenderItem>(Translate<RenderItemPool>(pool_)->tail);
    item.view = view;
    item.context = context;
    item.sortValue = value;
    item.drawnInstance = owner;
    return item;
  }
  static RenderView& V(u32 view) { return *Translate<RenderView>(view); }
  orv::testing::ImageBuilder image_;
  u32 callback_ = 0, other_context_ = 0, pool_ = 0, a_ = 0, b_ = 0, c_ = 0;
};

// Golden log made by hand from the walk: the tail first; a view switch
// recomputes the new view's light, a context switch applies the new
// context, every item applies its value; then the remembered view C comes
// back with its light recomputed, and the context the pass found (the last
// item drawn left another).
TEST_F(ViewPassTest, TheCameraPassSwitchesViewsAndContextsPerItemFromTheTail) {
  const u32 bones = image_.Reserve(40);
  // A bone count of 3 at +24, the word SetItemBones tests, with three words at +28 and room for
  // three matrices of 64 bytes at +32.
  Store<u32>(bones + 24, 3);
  Store<u32>(bones + 28, image_.Words({0, 0, 0}));
  Store<u32>(bones + 32, image_.Reserve(3 * 64, 16));
  // Drawn as 2, 1, 0, the items use views A, B, A, so each one switches the view. Their contexts
  // are default, other, other: the context changes once, yet each item still applies its value.
  Queue(0, a_, other_context_, 5, Owner(0));
  Queue(1, b_, other_context_, 6, 0).boneSet = bones;  // no owner: no palette, depth tested
  Queue(2, a_, DefaultRenderContext(), 7, Owner(1)).boneSet = bones;
  tol::system::ScopedCallLog log;
  RenderCameraViewPass(pool_);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{
                             "GpuSetDepthFunc",
                             "SharedEffect::Apply 7",
                             "GpuSetDepthTestEnable",
                             "SetBonePaletteConstants",
                             "item 2 in A recomputed depth 1",
                             "SharedEffect::Apply 6",
                             "GpuSetDepthTestEnable",
                             "item 1 in B recomputed depth 1",
                             "SharedEffect::Apply 5",
                             "GpuSetDepthTestEnable",
                             "item 0 in A recomputed depth 0",
                             "GpuSetDepthFunc",
                             "GpuSetBlendControl",
                         }));
  EXPECT_EQ(CurrentRenderView(), c_) << "the remembered view is current again";
  EXPECT_EQ(u32{CameraDataView()}, c_);
  EXPECT_NE(f32{V(c_).entries[0].colour[0]}, kStale) << "and its light recomputed";
  EXPECT_EQ(u32{SharedEffect()}, DefaultRenderContext()) << "the context the pass found is put back";
  // Putting the effect back writes 3, and the bit that the switch back to C sets is already part
  // of it.
  EXPECT_EQ(u32{MatrixChangeFlags()}, 3u);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDepthFunc), 6u);
  EXPECT_EQ(GpuRecorder::Get().blend_control(0), 0x00010001u);
  EXPECT_EQ(u32{CurrentDrawObject()}, 0u);
  EXPECT_EQ(u32{CurrentDrawNode()}, 0u);
  EXPECT_EQ(u32{CurrentNodeIndex()}, kNoHierarchyNode);
  EXPECT_EQ(MaterialPassWords()[0].value(), 3u);
  EXPECT_EQ(MaterialPassWords()[2].value(), 0xFFFFFFFFu);
}

TEST_F(ViewPassTest, ItemsOfTheCurrentViewAndContextRecomputeNothingButApplyTheirValues) {
  Queue(0, c_, DefaultRenderContext(), 1, 0);
  Queue(1, c_, DefaultRenderContext(), 2, 0);
  // Cleared first, so that what remains afterwards was set by the pass itself.
  MatrixChangeFlags() = 0;
  tol::system::ScopedCallLog log;
  RenderCameraViewPass(pool_);
  EXPECT_EQ(log.Only({"SharedEffect::Apply 1", "SharedEffect::Apply 2", "item 1 in C depth 1", "item 0 in C depth 1"}),
            (std::vector<std::string>{"SharedEffect::Apply 2", "item 1 in C depth 1", "SharedEffect::Apply 1",
                                      "item 0 in C depth 1"}));
  // View and context already match at every item and at the end, so only SetItemWorld touches the
  // flags: 0 or-ed with 2 gives 2.
  EXPECT_EQ(u32{MatrixChangeFlags()}, 2u) << "only the world changed";
}

// Golden log made by hand: alpha testing and its reference off, the item,
// then depth and alpha testing on with reference 16; no context is applied.
TEST_F(ViewPassTest, TheOverlayPassLeavesAlphaReferenceSixteenAndTheViewItFound) {
  // Differs from both 0 and 16, so the pass has to set the reference twice. Starting from 0, the
  // first of the two calls would be missing from the log.
  AlphaRefCache() = 5;
  Queue(0, a_, other_context_, 4, Owner(0));
  tol::system::ScopedCallLog log;
  RenderOverlayViewPass(pool_);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"GpuSetBlendControl", "GpuSetAlphaTestEnable", "GpuSetAlphaRef",
                                                   "GpuSetDepthTestEnable", "item 0 in A recomputed depth 0",
                                                   "GpuSetDepthTestEnable", "GpuSetAlphaTestEnable", "GpuSetAlphaRef",
                                                   "GpuSetBlendControl"}));
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kAlphaRef), 16u);
  EXPECT_EQ(u32{AlphaRefCache()}, 16u);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kAlphaTestEnable), 1u);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDepthTestEnable), 1u);
  EXPECT_EQ(CurrentRenderView(), c_);
  EXPECT_EQ(u32{CameraDataView()}, c_);
  EXPECT_EQ(u32{SharedEffect()}, DefaultRenderContext()) << "the overlay pass does not switch contexts";
}

TEST_F(ViewPassTest, AParticleItemDrawsItsEmitterBlendedAndPutsTheOpaqueStatesBack) {
  // An emitter without particles: the draw ends before it sets anything.
  const u32 emitter = image_.Reserve(sizeof(ParticleEmitter));
  const u32 format = image_.Reserve(sizeof(ParticleVertexFormat));
  // The format's first word leads to the emitter, and the node's word at +48 leads to the format,
  // the chain the draw follows.
  Store<u32>(format, emitter);
  const u32 node = image_.Reserve(72);
  Store<u32>(node + 48, format);
  // The instance to be published as the draw object. Being nonzero, it makes the final check for 0
  // show that the pass cleared it.
  Store<u32>(node + 68, 0x0B);
  RenderItem& item = Queue(0, c_, DefaultRenderContext(), 0, 0);
  item.source = node;
  item.callback = 0;
  tol::system::ScopedCallLog log;
  RenderCameraViewPass(pool_);
  // The first call comes from choosing the blended states before the emitter, the second from
  // putting the cull mode back after it.
  EXPECT_EQ(log.Only({"GpuSetSrcBlend", "GpuSetCullMode"}),
            (std::vector<std::string>{"GpuSetSrcBlend", "GpuSetCullMode"}));
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDeviceModeFlag), 0u) << "blending off again";
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDepthWriteEnable), 1u);
  EXPECT_EQ(u32{CurrentParticleNode()}, 0u);
  EXPECT_EQ(u32{CurrentDrawObject()}, 0u);
}

TEST_F(ViewPassTest, TheSimplePassWalksFromTheHeadAndSkipsParticleItems) {
  const u32 batch = image_.Reserve(176);
  // This item keeps its callback too, and the log has no "item 0" line: the mesh batch takes
  // precedence.
  Queue(0, a_, DefaultRenderContext(), 0, 0).meshBatch = batch;
  RenderItem& particle = Queue(1, a_, DefaultRenderContext(), 0, 0);
  particle.source = image_.Reserve(72);
  particle.callback = 0;  // as AddVariant3 queues it
  // The owner's mark of 0 would turn the depth test off in the other passes; here it has no
  // effect.
  Queue(2, a_, DefaultRenderContext(), 0, 0).drawnInstance = Owner(0);
  RenderItem& last = Queue(3, a_, DefaultRenderContext(), 0, 0);
  // With no batch, node or callback left, this item must leave no trace in the log.
  last.callback = 0;
  tol::system::ScopedCallLog log;
  RenderSimpleItemPass(pool_);
  // The callback item was queued in view A but runs in C, without a recompute and with no depth
  // state recorded.
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"MeshBatch::DrawPostScene", "item 2 in C depth 99"}))
      << "no view, context or depth state of its own";
  EXPECT_EQ(CurrentRenderView(), c_);
  EXPECT_EQ(u32{CurrentNodeIndex()}, kNoHierarchyNode);
  EXPECT_EQ(u32{CurrentDrawObject()}, 0u);
}

TEST_F(ViewPassTest, AnUnknownCallbackIsLoggedAndSkipped) {
  Queue(0, c_, DefaultRenderContext(), 0, 0).callback = 0x82FF0000;
  Queue(1, c_, DefaultRenderContext(), 0, 0);
  orv::testing::ScopedLogCapture logs;
  tol::system::ScopedCallLog log;
  RenderCameraViewPass(pool_);
  EXPECT_EQ(log.Only({"item 1 in C depth 1"}).size(), 1u) << "the next item still runs";
  ASSERT_EQ(logs.Messages().size(), 1u);
  // The warning prints the target as eight uppercase hex digits, so the address can be searched
  // for as it stands.
  EXPECT_NE(logs.Messages()[0].find("82FF0000"), std::string::npos) << logs.Messages()[0];
}

TEST_F(ViewPassTest, AnEmptyPoolStillSetsAndRestoresTheStates) {
  Store<u32>(kCurrentRenderView, 0);
  tol::system::ScopedCallLog log;
  RenderCameraViewPass(pool_);
  RenderOverlayViewPass(pool_);
  RenderSimpleItemPass(pool_);
  // The camera pass sets the depth function twice and blending once, the overlay pass sets
  // blending twice, and the simple pass sets neither.
  EXPECT_EQ(log.Only({"GpuSetDepthFunc", "GpuSetBlendControl"}),
            (std::vector<std::string>{"GpuSetDepthFunc", "GpuSetDepthFunc", "GpuSetBlendControl", "GpuSetBlendControl",
                                      "GpuSetBlendControl"}));
  EXPECT_EQ(CurrentRenderView(), 0u);
  // With no items the current view stays equal to the remembered one, so neither pass has a view
  // to put back.
  EXPECT_EQ(u32{CameraDataView()}, c_) << "view 0 was current throughout: no camera data";
}

}  // namespace
