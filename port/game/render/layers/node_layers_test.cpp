// The four object layers: the per-frame update reaches only enabled models
// of every layer, the draws go over the unbound layers in order (models
// before bare instances), a draw index of 4 or more draws nothing, the
// teardown empties every layer, and the start-up's exit routines tear the
// layers down from the fourth to the first.
#include "port/game/render/layers/node_layers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/model_record.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/instance/renderer_draw_state.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/system/engine/main_render_bin.h"
#include "port/generated/default/port_addresses.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

class NodeLayersTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    models_ = std::make_unique<orv::testing::RecordingClass>(image_);
    // Layer l holds l + 1 models and one bare instance; a draw's log then
    // tells the layers apart by their number of model draws.
    for (u32 l = 0; l < NodeLayers::kCount; ++l) {
      ObjectLists& lists = NodeLayers::Lists(l);
      lists = ObjectLists{};
      u32 next = 0;
      for (u32 i = 0; i <= l; ++i) {
        next = Model(next, i != 0);
      }
      lists.models = next;
      lists.instances = Instance();
      NodeLayers::View(l).bound = 0;
    }
  }
  u32 Model(u32 next, bool enabled) {
    const u32 model = AllocateMemory(sizeof(ModelRecord));
    tol::memory::Fill(model, 0, sizeof(ModelRecord));
    ModelRecord& m = ModelRecord::At(model);
    m.classTable = models_->table();
    m.flags = enabled ? model_flag::kShown : 0u;
    m.next = next;
    return model;
  }
  u32 Instance() {
    const u32 instance = AllocateMemory(kRenderInstanceSize);
    tol::memory::Fill(instance, 0, kRenderInstanceSize);
    const u32 definition = image_.Reserve(256);
    Store<u32>(instance + kRenderInstanceDefinitionOffset, definition);
    Store<u32>(instance + kRenderInstanceAttachmentTableOffset, image_.Reserve(4));
    return instance;
  }
  // The draw log as the layers drawn: for each, "m" per model draw and
  // " i" per instance prepared, e.g. "m im i".
  static std::vector<std::string> Layers(const tol::system::ScopedCallLog& log, const std::string& model,
                                         const std::string& instance) {
    std::vector<std::string> out;
    for (const std::string& name : log.Only({"ObjectLists::DrawAll", "ObjectLists::DrawAllSimple", model, instance})) {
      if (name == "ObjectLists::DrawAll" || name == "ObjectLists::DrawAllSimple") {
        out.emplace_back();
      } else if (!out.empty()) {
        out.back() += name == model ? "m" : " i";
      }
    }
    return out;
  }
  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::RecordingClass> models_;
};

TEST_F(NodeLayersTest, TheDrawsGoOverTheUnboundLayersInOrderModelsFirst) {
  struct Case {
    const char* what;
    s32 layer;
    s32 bound;  // -1: none
    std::vector<std::string> drawn;
  };
  for (u32 l = 0; l < NodeLayers::kCount; ++l) {
    for (u32 model = NodeLayers::Lists(l).models; model != 0; model = ModelRecord::At(model).next) {
      ModelRecord::At(model).firstInstance = Instance();
    }
  }
  const Case cases[] = {
      // A shown model prepares its own instance (" i" right after its "m");
      // each layer's first model (its chain's last) is hidden.
      {"every layer", -1, -1, {"m i", "m im i", "m im im i", "m im im im i"}},
      {"every layer but the bound one", -1, 2, {"m i", "m im i", "m im im im i"}},
      {"one layer", 2, -1, {"m im im i"}},
      {"a bound layer alone draws nothing", 2, 2, {}},
      {"past the four layers", 7, -1, {}},
      {"at the fourth", 4, -1, {}},
  };
  for (const Case& c : cases) {
    for (u32 l = 0; l < NodeLayers::kCount; ++l) {
      NodeLayers::View(l).bound = static_cast<s32>(l) == c.bound ? 1 : 0;
    }
    {
      tol::system::ScopedCallLog log;
      NodeLayers::DrawAll(c.layer);
      EXPECT_EQ(Layers(log, "DrawNodeChildren", "RenderInstance::PrepareFrame"), c.drawn) << c.what << ", full";
    }
    // The simple draw draws the instances of the shown models (all but
    // the layer's first) and then the bare one: as many as the full draw's
    // model draws.
    std::vector<std::string> simple;
    for (const std::string& layer : c.drawn) {
      std::string drawn;
      for (char ch : layer) {
        if (ch == 'm') drawn += " i";
      }
      simple.push_back(drawn);
    }
    tol::system::ScopedCallLog log;
    NodeLayers::DrawSimple(c.layer);
    EXPECT_EQ(Layers(log, "", "SceneNode::DrawSimple"), simple) << c.what << ", simple";
  }
}

TEST_F(NodeLayersTest, TheUpdateReachesOnlyEnabledModelsAndTheTeardownEmptiesEveryLayer) {
  NodeLayers::View(1).bound = 1;
  NodeLayers::Update();
  // Every layer's first model (the chain's last) is disabled: 0, 1, 2, 3
  // enabled models, bound or not.
  EXPECT_EQ(models_->CallsTo(model_slot::kUpdate).size(), 0u + 1u + 2u + 3u);
  EXPECT_EQ(models_->Slots(), std::vector<u32>(6, model_slot::kUpdate)) << "nothing else, no instance";

  NodeLayers::DestroyAll();
  for (u32 l = 0; l < NodeLayers::kCount; ++l) {
    EXPECT_EQ(NodeLayers::Lists(l).models.value(), 0u) << l;
    EXPECT_EQ(NodeLayers::Lists(l).instances.value(), 0u) << l;
  }
  EXPECT_EQ(models_->CallsTo(model_slot::kDestroy).size(), 10u) << "every model of the four layers";
  EXPECT_EQ(NodeLayers::View(1).bound, 1u) << "the views keep their binding";
}

TEST_F(NodeLayersTest, TheStartUpEmptiesAndNamesTheLayersAndTheExitTearsThemDownFromTheFourth) {
  const std::vector<u32> before = ExitRoutines();
  NodeLayers::View(2).bound = 1;
  InitNodeLayerLists();
  InitNodeLayers();
  std::vector<u32> added = ExitRoutines();
  ASSERT_EQ(added.size(), before.size() + 2);
  added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(before.size()));
  EXPECT_EQ(added, (std::vector<u32>{0x824E2698, 0x824E26E8})) << "the views' routine runs first";
  for (u32 l = 0; l < NodeLayers::kCount; ++l) {
    const LayerView& view = NodeLayers::View(l);
    EXPECT_EQ(NodeLayers::Lists(l).models.value(), 0u) << l;
    EXPECT_EQ(view.classTable.value(), LayerView::kClassTable) << l;
    EXPECT_EQ(view.key.value(), HashNameLookup2(image_.Text("Layer"), 5, kNameSeed)) << l;
    EXPECT_EQ(view.bound, 0u) << l;
  }
  // Layer l holds l + 1 models again; the exit list runs its routines last
  // registered first.
  std::map<u32, u32> layer_of;
  for (u32 l = 0; l < NodeLayers::kCount; ++l) {
    u32 next = 0;
    for (u32 i = 0; i <= l; ++i) {
      next = Model(next, true);
      layer_of[next] = l;
    }
    NodeLayers::Lists(l).models = next;
  }
  GuestCall<void>(0x824E26E8);
  GuestCall<void>(0x824E2698);
  std::vector<u32> order;
  for (const auto& call : models_->CallsTo(model_slot::kDestroy)) {
    order.push_back(layer_of[call.object]);
  }
  EXPECT_EQ(order, (std::vector<u32>{3, 3, 3, 3, 2, 2, 2, 1, 1, 0}));
  for (u32 l = 0; l < NodeLayers::kCount; ++l) {
    EXPECT_EQ(NodeLayers::Lists(l).models.value(), 0u) << l;
    EXPECT_EQ(NodeLayers::View(l).classTable.value(), LayerView::kBaseClassTable) << l;
  }
}

TEST_F(NodeLayersTest, AKeyIsBoundToOneViewAndUnbindingGivesTheLayerBackToTheScene) {
  const u32 instance = image_.Reserve(256);
  const u32 root = NodeLayers::kViewTreeRoot;
  auto holder = [&](u32 key) { return LinkedTree::Find(root, key); };
  auto view = [](u32 l) { return tol::memory::HostToGuest(&NodeLayers::View(l)); };
  const u32 start_key = NodeLayers::View(0).key;

  NodeLayers::BindView(0, 0x1111, instance);
  EXPECT_EQ(holder(0x1111), view(0));
  EXPECT_EQ(NodeLayers::View(0).layerIndex.value(), 0u);
  EXPECT_EQ(NodeLayers::View(0).cameraInstance.value(), instance);

  NodeLayers::BindView(1, 0x1111, instance);
  EXPECT_EQ(NodeLayers::View(1).bound, 0u) << "the key is layer 0's";
  EXPECT_EQ(NodeLayers::View(1).key.value(), start_key);
  EXPECT_EQ(holder(0x1111), view(0));

  NodeLayers::BindView(0, 0x2222, instance);
  EXPECT_EQ(holder(0x1111), 0u) << "rebinding takes the old key out";
  EXPECT_EQ(holder(0x2222), view(0));
  EXPECT_EQ(Load<u32>(root), view(0)) << "one node for layer 0";

  // With a second view in the tree, a view rebound to a key past both
  // leaves no node behind where its old key sorted.
  NodeLayers::BindView(1, 0x1800, instance);
  NodeLayers::BindView(0, 0x3333, instance);
  EXPECT_EQ(holder(0x2222), 0u);
  EXPECT_EQ(holder(0x3333), view(0));
  EXPECT_EQ(holder(0x1800), view(1));
  NodeLayers::UnbindView(1);
  EXPECT_EQ(holder(0x1800), 0u);
  EXPECT_EQ(Load<u32>(root), view(0)) << "layer 0's node alone is left";
  NodeLayers::BindView(0, 0x2222, instance);
  EXPECT_EQ(Load<u32>(root), view(0));

  {
    tol::system::ScopedCallLog log;
    NodeLayers::DrawAll(-1);
    EXPECT_EQ(Layers(log, "DrawNodeChildren", "RenderInstance::PrepareFrame"),
              (std::vector<std::string>{"mm i", "mmm i", "mmmm i"}));
  }
  NodeLayers::UnbindView(0);
  EXPECT_EQ(NodeLayers::View(0).bound, 0u);
  EXPECT_EQ(Load<u32>(root), 0u);
  EXPECT_EQ(NodeLayers::View(0).key.value(), 0x2222u) << "the view keeps its key, layer and instance";
  EXPECT_EQ(NodeLayers::View(0).cameraInstance.value(), instance);
  tol::system::ScopedCallLog log;
  NodeLayers::DrawAll(-1);
  EXPECT_EQ(Layers(log, "DrawNodeChildren", "RenderInstance::PrepareFrame").size(), 4u) << "drawn by the scene again";
  NodeLayers::UnbindView(2);  // a key not in the tree only clears the byte
  EXPECT_EQ(NodeLayers::View(2).bound, 0u);
}

// A layer view's draw: a system object answering the screen size, a camera
// of a recording class attached to the view's instance, the layer's render
// view beside the one current before, and the recording graphics device.
class LayerViewDrawTest : public NodeLayersTest {
 protected:
  void SetUp() override {
    NodeLayersTest::SetUp();
    device_ = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(device_, 0u);
    DrawDevice() = device_;
    RenderContext().device = device_;
    RenderWidth().get() = 1280;
    RenderHeight().get() = 720;
    GpuRecorder::Get().SetRecording(true);

    system_ = std::make_unique<orv::testing::RecordingClass>(image_);
    system_->Answer(system_slot::kGetScreenWidth, 1280);
    system_->Answer(system_slot::kGetScreenHeight, 720);
    SystemServicesInstance() = image_.Object(system_->table(), kSystemServicesBaseSize);

    cameras_ = std::make_unique<orv::testing::RecordingClass>(image_);
    camera_ = image_.Object(cameras_->table(), kCameraSize);
    // A dirty view makes the active camera's refresh call the camera: the
    // renderer's words are read there, while the layer's draw is on.
    Translate<Camera>(camera_)->base.viewDirty = 1;
    cameras_->OnCall(Camera::kRebuildViewSlot, [this](tol::PPCContext&) {
      during_.push_back({CurrentRenderView(), RendererDrawState::DrawMode(), RenderContextChain(), OverrideCamera(),
                         FrameRenderer::CaptureValid(), GpuRecorder::Get().viewport()});
    });
    instance_ = Instance();
    Store<u32>(Load<u32>(instance_ + kRenderInstanceDefinitionOffset) + kDefinitionAttachmentCountOffset, 1);
    Store<u32>(Load<u32>(instance_ + kRenderInstanceAttachmentTableOffset), camera_);

    before_view_ = RenderView::FindOrCreate(0x1234);
    layer_render_view_ = RenderView::FindOrCreate(LayerView::kRenderViewId);
    RenderView::MakeCurrent(before_view_);
    FrameRenderer::CaptureValid() = 1;
    OverrideCamera() = 0;
  }
  void TearDown() override {
    SystemServicesInstance() = 0;
    NodeLayersTest::TearDown();
  }
  u32 View(u32 layer) { return tol::memory::HostToGuest(&NodeLayers::View(layer)); }
  u32 Element(f32 left, f32 top, f32 right, f32 bottom) {
    const u32 e = image_.Reserve(sizeof(UiElement));
    *Translate<UiElement>(e) = UiElement{left, top, right, bottom};
    return e;
  }
  struct During {
    u32 renderView;
    u32 drawMode;
    u32 contextChain;
    u32 overrideCamera;
    u8 flag;
    std::optional<GpuViewport> viewport;
  };
  u32 device_ = 0;
  std::unique_ptr<orv::testing::RecordingClass> system_;
  std::unique_ptr<orv::testing::RecordingClass> cameras_;
  u32 camera_ = 0;
  u32 instance_ = 0;
  u32 before_view_ = 0;
  u32 layer_render_view_ = 0;
  std::vector<During> during_;
};

TEST_F(LayerViewDrawTest, TheElementsRectangleBecomesScreenFractions) {
  NodeLayers::BindView(2, 0x5151, instance_);
  struct Case {
    const char* what;
    f32 left, top, right, bottom;
    std::array<u32, 4> pixels;  // the viewport the layer is drawn in
  };
  const Case cases[] = {
      {"the whole screen", 0, 0, 1280, 720, {0, 0, 1280, 720}},
      {"the middle quarter", 320, 180, 960, 540, {320, 180, 640, 360}},
      {"the right half", 640, 0, 1280, 720, {640, 0, 640, 720}},
  };
  for (const Case& c : cases) {
    during_.clear();
    EXPECT_EQ(GuestCall<u32>(orv::addr::kLayerViewDraw, View(2), 0u, 0u, Element(c.left, c.top, c.right, c.bottom)), 1u)
        << c.what;
    ASSERT_EQ(during_.size(), 1u) << c.what;
    ASSERT_TRUE(during_[0].viewport.has_value());
    const GpuViewport& v = *during_[0].viewport;
    EXPECT_EQ((std::array<u32, 4>{v.x, v.y, v.width, v.height}), c.pixels) << c.what;
  }

  // The fractions themselves: on a screen of 2^25 pixels a fraction of a
  // quarter or more becomes its float's exact multiple of 2^-25.
  constexpr u32 kFine = 1u << 25;
  RenderWidth().get() = kFine;
  RenderHeight().get() = kFine;
  auto fractions = [&](u32 element) {
    during_.clear();
    LayerView::Draw(&NodeLayers::View(2), 0, 0, element);
    EXPECT_EQ(during_.size(), 1u);
    const GpuViewport& v = *during_.at(0).viewport;
    return std::array<u32, 4>{v.x, v.y, v.width, v.height};
  };
  EXPECT_EQ(fractions(Element(0, 0, 1280, 720)), (std::array<u32, 4>{0, 0, kFine, kFine}))
      << "a full-screen element is (0, 0, 1, 1)";
  // Top 1 and bottom 181 of 720: the height, 181 x (1/720) - 1 x (1/720)
  // in one fused step, is exactly a quarter (apart, the two roundings
  // would give 0.25000003).
  const f32 top = 1.0f * (1.0f / 720.0f);
  EXPECT_EQ(fractions(Element(320, 1, 960, 181)),
            (std::array<u32, 4>{kFine / 4, static_cast<u32>(top * static_cast<f32>(kFine)), kFine / 2, kFine / 4}));
}

TEST_F(LayerViewDrawTest, TheViewDrawsItsLayerWithItsCameraAndPutsTheRendererBack) {
  // Bound layers are the UI's: the scene draws skip layer 2, the view draws
  // it.
  NodeLayers::BindView(2, 0x5151, instance_);
  // The main render bin, whose pools are empty, and a chain that holds a
  // context already.
  const u32 bin = image_.Reserve(sizeof(MainRenderBin), 16);
  MainRenderBinPointer() = bin;
  RenderContextChain() = 0xABCD0;
  tol::system::ScopedCallLog log;
  GpuRecorder::Get().ClearCalls();
  LayerView::DrawInViewport(&NodeLayers::View(2), 0.25f, 0.25f, 0.5f, 0.5f);

  EXPECT_EQ(Layers(log, "DrawNodeChildren", "RenderInstance::PrepareFrame"), (std::vector<std::string>{"mmm i"}))
      << "layer 2's three models, then its bare instance";
  const std::vector<u32> slots = cameras_->Slots();
  ASSERT_GE(slots.size(), 2u);
  EXPECT_EQ(slots[0], ViewSlots::kCameraSlotUpdateSlot);
  EXPECT_EQ(cameras_->CallsTo(ViewSlots::kCameraSlotUpdateSlot)[0].r[0], 0xFFFFFFFFu) << "no view slot";
  EXPECT_EQ(slots[1], ViewSlots::kCameraPrepareSlot);

  ASSERT_EQ(during_.size(), 1u) << "the active camera is the layer's while it is refreshed";
  EXPECT_EQ(during_[0].renderView, layer_render_view_);
  EXPECT_EQ(during_[0].drawMode, RendererDrawState::kLayerViewDrawMode);
  EXPECT_EQ(during_[0].overrideCamera, camera_);
  EXPECT_EQ(during_[0].flag, 0u);
  EXPECT_EQ(during_[0].contextChain, 0u) << "the render-context chain is emptied before the refresh";
  EXPECT_EQ(Translate<MainRenderBin>(bin)->next.value(), 0xABCD0u)
      << "the main bin was pushed on the chain, its link keeping the context before it";

  const auto clears = GpuRecorder::Get().CallsNamed("GpuClear");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].args[0], device_);
  EXPECT_EQ(std::vector<u64>(clears[0].args.begin() + 1, clears[0].args.begin() + 6),
            (std::vector<u64>{0, 0, 0x10, 0, 0}))
      << "no rectangles, depth only, colour 0, depth 0";

  // After: the full viewport, no override camera, draw mode 0, the flag
  // byte and the render view as they were, the overlay states set.
  const auto v = GpuRecorder::Get().viewport();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((std::array<u32, 4>{v->x, v->y, v->width, v->height}), (std::array<u32, 4>{0, 0, 1280, 720}));
  EXPECT_EQ(OverrideCamera().value(), 0u);
  EXPECT_EQ(RendererDrawState::DrawMode().value(), 0u);
  EXPECT_EQ(RenderContextChain().value(), 0u);
  EXPECT_EQ(FrameRenderer::CaptureValid(), 1u);
  EXPECT_EQ(CurrentRenderView(), before_view_);
  EXPECT_EQ(CameraDataView().value(), before_view_);
  EXPECT_EQ(OverlayStateWord().value(), 0xFFFFFFFFu);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDepthTestEnable), 0u) << "the 2-D states: no depth test";
}

TEST_F(LayerViewDrawTest, WithoutACameraOrItsRenderViewTheViewDrawsWhatItCan) {
  struct Case {
    const char* what;
    u32 instance;
    u32 cameras;  // the definition's camera count
  };
  const u32 no_camera = Instance();
  const Case cases[] = {
      {"no instance", 0, 1},
      {"a definition without a camera", no_camera, 0},
  };
  for (const Case& c : cases) {
    NodeLayers::View(1).cameraInstance = c.instance;
    tol::system::ScopedCallLog log;
    GpuRecorder::Get().ClearCalls();
    LayerView::DrawInViewport(&NodeLayers::View(1), 0, 0, 1, 1);
    EXPECT_TRUE(GpuRecorder::Get().names().empty()) << c.what;
    EXPECT_TRUE(Layers(log, "DrawNodeChildren", "RenderInstance::PrepareFrame").empty()) << c.what;
    EXPECT_EQ(FrameRenderer::CaptureValid(), 1u) << c.what;
    EXPECT_TRUE(cameras_->calls().empty()) << c.what;
  }

  // A view bound under a number past the four layers has no lists to draw;
  // the renderer is switched and put back all the same.
  NodeLayers::View(1).cameraInstance = instance_;
  NodeLayers::View(1).layerIndex = 7;
  {
    tol::system::ScopedCallLog log;
    GpuRecorder::Get().ClearCalls();
    LayerView::DrawInViewport(&NodeLayers::View(1), 0, 0, 1, 1);
    EXPECT_TRUE(Layers(log, "DrawNodeChildren", "RenderInstance::PrepareFrame").empty());
    EXPECT_EQ(GpuRecorder::Get().CallsNamed("GpuClear").size(), 1u);
    EXPECT_EQ(OverrideCamera().value(), 0u);
  }
  cameras_->Clear();

  // The instance released with its layer is no view's camera instance.
  NodeLayers::BindView(1, 0x7777, instance_);
  NodeLayers::Lists(3).instances = instance_;
  NodeLayers::DestroyAll();
  EXPECT_EQ(NodeLayers::View(1).cameraInstance.value(), 0u);
  GpuRecorder::Get().ClearCalls();
  LayerView::DrawInViewport(&NodeLayers::View(1), 0, 0, 1, 1);
  EXPECT_TRUE(GpuRecorder::Get().names().empty());

  // Without the layer's render view the current one stays throughout.
  NodeLayers::Lists(1).instances = 0;
  instance_ = Instance();
  Store<u32>(Load<u32>(instance_ + kRenderInstanceDefinitionOffset) + kDefinitionAttachmentCountOffset, 1);
  Store<u32>(Load<u32>(instance_ + kRenderInstanceAttachmentTableOffset), camera_);
  NodeLayers::View(1).cameraInstance = instance_;
  RenderViewList::RemoveById(LayerView::kRenderViewId);
  during_.clear();
  LayerView::DrawInViewport(&NodeLayers::View(1), 0, 0, 1, 1);
  ASSERT_EQ(during_.size(), 1u);
  EXPECT_EQ(during_[0].renderView, before_view_);
  EXPECT_EQ(CurrentRenderView(), before_view_);
}

}  // namespace
