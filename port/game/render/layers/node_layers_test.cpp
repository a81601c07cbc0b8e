// The four object layers: the per-frame update reaches only enabled models
// of every layer, the draws go over the unbound layers in order (models
// before bare instances), a draw index of 4 or more draws nothing, the
// teardown empties every layer, and the start-up's exit routines tear the
// layers down from the fourth to the first.
#include "port/game/render/layers/node_layers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/containers/avl_tree.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/game/world/objects/model_object.h"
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
    const u32 model = AllocateMemory(sizeof(ModelObject));
    tol::memory::Fill(model, 0, sizeof(ModelObject));
    ModelObject& m = ModelObject::At(model);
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
    for (u32 model = NodeLayers::Lists(l).models; model != 0; model = ModelObject::At(model).next) {
      ModelObject::At(model).firstInstance = Instance();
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

}  // namespace
