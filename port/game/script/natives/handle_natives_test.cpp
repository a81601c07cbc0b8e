// The handle types and their script functions: container and definition
// node handles carry their descriptors' codes and the objects' addresses,
// look-ups that find nothing leave the result, the reduced-render switch,
// and the layer binding functions' refusals.
#include "port/game/script/natives/handle_natives.h"

#include <gtest/gtest.h>

#include <set>

#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/resources/render_resource.h"
#include "port/game/script/natives/layer_natives.h"
#include "port/game/script/natives/ui_native_test_support.h"
#include "testing/definition_list_builder.h"

namespace {

using native_test::Id;
using native_test::Int;

// Adds to the UI native fixture the start-up of the script types, plus builders for handles and
// for a small node container in guest memory.
class HandleNativesTest : public native_test::UiNativeTest {
 protected:
  void SetUp() override {
    UiNativeTest::SetUp();
    // Gives the named types their codes, without which Code would be negative and SetResultHandle
    // would refuse to make a handle. The instance type is not registered by this step; tests that
    // need it call InitInstanceHandleType themselves.
    RunStaticInitialisers();
  }
  static s32 Code(u32 descriptor) { return Translate<ScriptTypeDescriptor>(descriptor)->code; }
  static ScriptValue Handle(u32 descriptor, u32 object) { return ScriptValue{object, Code(descriptor)}; }
  // A node container {count, items}; item i (a resource of one node) has
  // its root named ids[i].
  u32 Container(const std::vector<u32>& ids) {
    // One word for each item and one spare, so two names ask for 12 bytes and an empty list still
    // asks for 4.
    const u32 items = AllocateMemory(static_cast<u32>(ids.size()) * 4 + 4);
    for (size_t i = 0; i < ids.size(); ++i) {
      const u32 root = loaded_file_test::Zeroed(64);
      Store<u32>(root + NodeList::kRecordNameOffset, ids[i]);
      const u32 item = loaded_file_test::Zeroed(kRenderResourceSize);
      // Ties the item to its root, which carries the name. The search compares that name but
      // answers with the item, so a found node's handle holds the item's address and not the
      // root's.
      orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), root);
      Store<u32>(items + static_cast<u32>(i) * 4, item);
    }
    return image_.Words({static_cast<u32>(ids.size()), items});
  }
};

TEST_F(HandleNativesTest, TheHandleTypesHaveDistinctCodesAboveTheBuiltInOnes) {
  EXPECT_LT(Code(LayerHandleTypes::Instance()), 0) << "no value is an instance handle before the title's start-up";
  // The instance type registered as the title's start-up does it.
  InitInstanceHandleType();
  std::set<s32> codes;
  for (u32 d : {LayerHandleTypes::kModel, LayerHandleTypes::Instance(), LayerHandleTypes::kContainer,
                LayerHandleTypes::kDefinitionNode}) {
    EXPECT_GT(Code(d), 8) << std::hex << d;
    EXPECT_LT(Code(d), ScriptTypeRegistry::Count()) << std::hex << d;
    codes.insert(Code(d));
  }
  // The set drops duplicates, so a size of four shows that no two of the types share a code.
  EXPECT_EQ(codes.size(), 4u);
}

TEST_F(HandleNativesTest, AContainerHandleCarriesTheMapsValueAndAnUnknownKeyLeavesTheResult) {
  const u32 container = Container({NameId("a")});
  GlobalIdMap::Insert(image_.Reserve(8), image_.Words({NameId("level"), container}));
  // Argument 0 is a filler that the native does not read; the key is argument 1.
  ScriptValue r = Call(&HandleNatives::GetContainer, {Int(0), Id(NameId("level"))});
  EXPECT_EQ(r.type.value(), Code(LayerHandleTypes::kContainer));
  EXPECT_EQ(r.payload.value(), container);
  // Released so that the handle of the first call cannot be what the next checks read.
  Record().result.Release();
  r = Call(&HandleNatives::GetContainer, {Int(0), Id(NameId("nowhere"))});
  EXPECT_EQ(r.type.value(), ScriptType::Nil) << "the map is not grown";
  // Asks the map directly as well: a nil result alone would not show that the failed look-up left
  // no value behind for the key.
  EXPECT_EQ(GlobalIdMap::Find(NameId("nowhere")), 0u);
}

TEST_F(HandleNativesTest, ADefinitionNodeHandleIsTheContainersNodeWithTheLinkedIdentifier) {
  const u32 container = Container({NameId("a"), NameId("b")});
  // The word at +4 of the container is the address of its item array, and +4 in that array is the
  // second item, the one whose root is named "b".
  const u32 b = Load<u32>(Load<u32>(container + 4) + 4);
  struct Case {
    const char* what;
    u32 container;
    u32 key;
    u32 node;  // 0: the result stays nil
  };
  const Case cases[] = {
      {"found", container, NameId("b"), b},
      {"no such node", container, NameId("c"), 0},
      {"no container", 0, NameId("b"), 0},
  };
  for (const Case& c : cases) {
    // The key goes in as an integer and not as an identifier, which works because the native reads
    // only its payload.
    const ScriptValue r =
        Call(&HandleNatives::FindDefinitionNode,
             {Int(0), Handle(LayerHandleTypes::kContainer, c.container), Int(static_cast<s32>(c.key))});
    if (c.node != 0) {
      EXPECT_EQ(r.type.value(), Code(LayerHandleTypes::kDefinitionNode)) << c.what;
      EXPECT_EQ(r.payload.value(), c.node) << c.what;
    } else {
      EXPECT_EQ(r.type.value(), ScriptType::Nil) << c.what;
    }
    // Each row has to start from an empty result, or the handle found in the first row could show
    // up in the rows that expect nil.
    Record().result.Release();
  }
}

TEST_F(HandleNativesTest, TheReducedRenderSwitchStoresOneForAnyNonZeroPayload) {
  // The payload is compared as an unsigned word, so -1 arrives as 0xFFFFFFFF and stores 1; the
  // stored byte is thus 0 or 1 whatever the script passes.
  for (const auto& [payload, stored] : {std::pair{7, 1}, std::pair{0, 0}, std::pair{-1, 1}}) {
    Call(&RenderNatives::SetReducedRendering, {Int(payload)});
    EXPECT_EQ(ReducedRenderFlag(), stored) << payload;
    // Called directly and not through Call, since the answer is the return word and Call hands
    // back the record's result.
    EXPECT_EQ(RenderNatives::IsReducedRendering(Vm(), &Record()), static_cast<u32>(stored));
    EXPECT_EQ(Record().result.type.value(), ScriptType::Nil) << "no result value";
  }
  // The last row leaves the flag at 1 and it lives outside the fixture, so it is put back for
  // whatever runs next.
  ReducedRenderFlag() = 0;
}

TEST_F(HandleNativesTest, BindingTakesOnlyAnInstanceHandleAndALayerOfTheFour) {
  const u32 instance = image_.Reserve(256);
  const ScriptValue key = Id(NameId("panel"));
  // Before the instance type is registered no value is an instance handle:
  // a value with the type's -1 is refused like any other.
  Call(&LayerNatives::BindView, {Int(1), key, ScriptValue{instance, 0xFF}});
  EXPECT_EQ(NodeLayers::View(1).bound, 0u) << "no instance type yet";
  InitInstanceHandleType();
  Call(&LayerNatives::BindView, {Int(1), key, Handle(LayerHandleTypes::kModel, instance)});
  EXPECT_EQ(NodeLayers::View(1).bound, 0u) << "a model handle where an instance handle is asked";
  // Layers are counted from 0, so 4 is the first index past the last one. All of the views are
  // checked afterwards, in case the index were wrapped or clamped onto a real layer.
  Call(&LayerNatives::BindView, {Int(4), key, Handle(LayerHandleTypes::Instance(), instance)});
  for (u32 l = 0; l < NodeLayers::kCount; ++l) {
    EXPECT_EQ(NodeLayers::View(l).bound, 0u) << "layer 4 is none of the four";
  }
  Call(&LayerNatives::BindView, {Int(1), key, Handle(LayerHandleTypes::Instance(), instance)});
  EXPECT_EQ(NodeLayers::View(1).bound, 1u);
  EXPECT_EQ(NodeLayers::View(1).cameraInstance.value(), instance);
  // A layer out of range must not release another one: view 1 stays bound until its own index is
  // given.
  Call(&LayerNatives::UnbindView, {Int(9)});
  EXPECT_EQ(NodeLayers::View(1).bound, 1u);
  Call(&LayerNatives::UnbindView, {Int(1)});
  EXPECT_EQ(NodeLayers::View(1).bound, 0u);
}

}  // namespace
