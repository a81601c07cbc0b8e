// The layer script functions on the real layers, allocators and chains:
// adding, removing and destroying objects, the refusals of bad layers and
// handles, creation from a container, groups and the look-up by name.
#include "port/game/script/natives/layer_natives.h"

#include <functional>
#include <string>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/script/natives/layer_native_test_support.h"
#include "port/game/script/vm/script_container.h"

namespace {

using namespace layer_test;
namespace L = LayerNatives;

// Each test calls the native functions directly with hand-made script values, then reads the
// layers themselves rather than trusting the returned value. Models(n) and Instances(n) list a
// chain from its front, so the order of the expected addresses is checked along with the
// membership.
class LayerNativesTest : public LayerNativeTest {};

// Layer 0 starts with model m1 and instance i1; m2 and i2 are the script's.
// Each row acts once and states the chains after it.
TEST_F(LayerNativesTest, ObjectsGoToTheChainOfTheirKindAndBadArgumentsDoNothing) {
  // Addresses of the objects made anew for each row. The block at `freed` is already given back
  // when the row runs, so its address is stale on purpose.
  struct Objects {
    u32 m1, m2, i1, i2, freed;
  };
  // Arguments and expectations are functions of Objects because the addresses are known only once
  // the row's objects have been allocated.
  struct Row {
    const char* what;
    std::function<std::vector<ScriptValue>(const Objects&)> args;
    NativeFunction native;
    std::function<std::vector<u32>(const Objects&)> models0, instances0, models1;
    // Rows whose chains say everything leave this out; the others use it to look at the object's
    // own fate, which the chains can't show.
    std::function<bool(const Objects&)> also = [](const Objects&) { return true; };
  };
  using V = std::vector<u32>;
  const Row rows[] = {
      {"an instance goes onto the instances",
       [](auto& o) {
         // Instances have a chain of their own, so i2 lands in front of i1 while the models stay
         // [m1].
         return std::vector{Int(0), InstanceHandle(o.i2)};
       },
       &L::AddObject, [](auto& o) { return V{o.m1}; },
       [](auto& o) {
         return V{o.i2, o.i1};
       },
       [](auto&) { return V{}; }},
      {"a model goes onto the front of the models",
       [](auto& o) {
         return std::vector{Int(0), ModelHandle(o.m2)};
       },
       &L::AddObject,
       [](auto& o) {
         return V{o.m2, o.m1};
       },
       [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; }},
      {"adding again keeps one entry",
       [](auto& o) {
         // m1 is already the head here. Pushing it without unlinking it first would make it its
         // own successor, and a walk of the chain would not end.
         return std::vector{Int(0), ModelHandle(o.m1)};
       },
       &L::AddObject, [](auto& o) { return V{o.m1}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; }},
      {"adding to another layer moves it",
       [](auto& o) {
         // An object has one link and so belongs to one chain at a time: m1 has to vanish from
         // layer 0 as it appears on layer 1.
         return std::vector{Int(1), ModelHandle(o.m1)};
       },
       &L::AddObject, [](auto&) { return V{}; }, [](auto& o) { return V{o.i1}; }, [](auto& o) { return V{o.m1}; }},
      {"layer 4 is refused",
       [](auto& o) {
         return std::vector{Int(4), ModelHandle(o.m2)};
       },
       &L::AddObject, [](auto& o) { return V{o.m1}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; }},
      {"layer -1 is refused",
       [](auto& o) {
         // Layer numbers arrive signed, so this row catches a range test that looks at the upper
         // bound alone.
         return std::vector{Int(-1), ModelHandle(o.m2)};
       },
       &L::AddObject, [](auto& o) { return V{o.m1}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; }},
      {"an integer is no object",
       [](auto& o) {
         // The payload is the address of a real model and only the type is wrong, so the refusal
         // has to come from the type.
         return std::vector{Int(0), Id(o.m2)};
       },
       &L::AddObject, [](auto& o) { return V{o.m1}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; }},
      {"a null payload is no object",
       [](auto&) {
         return std::vector{Int(0), ModelHandle(0)};
       },
       &L::AddObject, [](auto& o) { return V{o.m1}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; }},
      {"an instance is too small for a model",
       [](auto& o) {
         // The reverse case: the type says model, but the payload is a live instance. The type
         // code alone must not be believed, or model fields would be read past the end of the
         // smaller block.
         return std::vector{Int(0), ModelHandle(o.i2)};
       },
       &L::AddObject, [](auto& o) { return V{o.m1}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; }},
      {"a freed block is refused",
       [](auto& o) {
         // The type is right and the address was once valid, so only the state of the allocation
         // can give this one away.
         return std::vector{Int(0), ModelHandle(o.freed)};
       },
       &L::AddObject, [](auto& o) { return V{o.m1}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; }},
      {"an address inside an allocation is refused",
       [](auto& o) {
         // m2 + 16 lies within a live block but isn't where it starts; being in allocated memory
         // is not enough to count as an object.
         return std::vector{Int(0), InstanceHandle(o.m2 + 16)};
       },
       &L::AddObject, [](auto& o) { return V{o.m1}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; }},
      {"removing what the layer lacks changes nothing",
       [](auto& o) {
         // m2 is on no layer, so the search runs to the end of the chain without a match and must
         // leave m1 linked.
         return std::vector{Int(0), ModelHandle(o.m2)};
       },
       &L::RemoveObject, [](auto& o) { return V{o.m1}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; }},
      {"a removed model lives on",
       [](auto& o) {
         return std::vector{Int(0), ModelHandle(o.m1)};
       },
       &L::RemoveObject, [](auto&) { return V{}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; },
       [](auto& o) { return Live(o.m1); }},
      {"a removed instance lives on",
       [](auto& o) {
         return std::vector{Int(0), InstanceHandle(o.i1)};
       },
       &L::RemoveObject, [](auto& o) { return V{o.m1}; }, [](auto&) { return V{}; }, [](auto&) { return V{}; },
       [](auto& o) { return Live(o.i1); }},
      {"a destroyed model goes to deferred destruction",
       [](auto& o) {
         return std::vector{Int(0), ModelHandle(o.m1)};
       },
       &L::DestroyObject, [](auto&) { return V{}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; },
       [](auto& o) {
         // The row index is taken modulo kRows, as the table is used in turn. The model must be
         // the sole entry of the current row.
         const DeferredModels& d = DeferredModelTable();
         return d.counts[d.row % DeferredModels::kRows] == 1u && d.rows[d.row % DeferredModels::kRows][0] == o.m1;
       }},
      {"a destroyed instance of the layer is freed",
       [](auto& o) {
         // Unlike a model, an instance doesn't wait in the deferred table: its block is gone as
         // soon as the call returns.
         return std::vector{Int(0), InstanceHandle(o.i1)};
       },
       &L::DestroyObject, [](auto& o) { return V{o.m1}; }, [](auto&) { return V{}; }, [](auto&) { return V{}; },
       [](auto& o) { return !Live(o.i1); }},
      {"an instance the layer lacks is neither released nor freed",
       [](auto& o) {
         // i2 is a valid instance but not on layer 0. Freeing it anyway would leave whoever still
         // holds it with a dead address.
         return std::vector{Int(0), InstanceHandle(o.i2)};
       },
       &L::DestroyObject, [](auto& o) { return V{o.m1}; }, [](auto& o) { return V{o.i1}; }, [](auto&) { return V{}; },
       [](auto& o) { return Live(o.i2); }},
  };
  for (const Row& row : rows) {
    // Rows share the global layers, so whatever the previous row left linked has to go before new
    // objects are put on layer 0.
    NodeLayers::DestroyAll();
    // Starting from an empty table, a count of 1 can only come from the model this row destroys.
    DeferredModelTable() = DeferredModels{};
    Objects o{NewModel(kModelA), NewModel(), NewInstance(), NewInstance(), AllocateMemory(256)};
    // Freed only after the four objects exist, so none of them can be given the same address and
    // make the stale handle valid again.
    FreeMemory(o.freed);
    // The starting chains are built with the list functions, not with AddObject, so a fault in the
    // function under test can't spoil the setup.
    ObjectChain::PushFront(NodeLayers::Lists(0).modelsHead(), o.m1);
    ObjectLists::PushInstance(&NodeLayers::Lists(0), o.i1);
    const ScriptValue result = Call(row.native, row.args(o));
    // Adding, removing and destroying report nothing: the result is nil whether the call worked or
    // was refused.
    EXPECT_EQ(result.type.value(), ScriptType::Nil) << row.what;
    EXPECT_EQ(Models(0), row.models0(o)) << row.what;
    EXPECT_EQ(Instances(0), row.instances0(o)) << row.what;
    EXPECT_EQ(Models(1), row.models1(o)) << row.what;
    EXPECT_TRUE(row.also(o)) << row.what;
  }
}

TEST_F(LayerNativesTest, ReAddingAnObjectInTheMiddleOfAChainKeepsBothChainsFinite) {
  const u32 a = NewModel(), b = NewModel(), c = NewModel();
  // Each add goes to the front, so adding c, b, a gives the chain a, b, c.
  for (u32 m : {c, b, a}) {
    Call(&L::AddObject, {Int(2), ModelHandle(m)});
  }
  ASSERT_EQ(Models(2), (std::vector<u32>{a, b, c}));
  // b leaves its place between a and c before it becomes the head. If a still pointed at b, the
  // chain would run b, a, b, a without end and c would be lost.
  Call(&L::AddObject, {Int(2), ModelHandle(b)});
  EXPECT_EQ(Models(2), (std::vector<u32>{b, a, c}));
  // a is now in the middle of layer 2, followed by c. Its old link must not come along, or layer 3
  // would list c as well.
  Call(&L::AddObject, {Int(3), ModelHandle(a)});
  EXPECT_EQ(Models(2), (std::vector<u32>{b, c}));
  EXPECT_EQ(Models(3), (std::vector<u32>{a}));
}

TEST_F(LayerNativesTest, CreatedObjectsAnswerHandlesAndLandOnTheLayer) {
  orv::testing::ScopedLogCapture capture;
  const ScriptValue name{image_.Text("ALPHA"), ScriptType::StaticString};
  ScriptValue r = Call(&L::CreateModel, {Int(1), Id(container_), Id(kModelA), name});
  EXPECT_EQ(r.type.value(), Code(LayerHandleTypes::kModel));
  ASSERT_EQ(Models(1), std::vector<u32>{r.payload});
  // The model keeps the hash of the name and not the text, so the check hashes the same text
  // again.
  EXPECT_EQ(ModelObject::At(r.payload).nameHash.value(), NameId("ALPHA"));
  EXPECT_EQ(ModelId(r.payload), kModelA);

  // An integer in the place of the name doesn't stop the creation; the model is made with name
  // hash 0.
  r = Call(&L::CreateModel, {Int(1), Id(container_), Id(kModelB), Int(5)});
  ASSERT_NE(r.payload, 0u);
  EXPECT_EQ(ModelObject::At(r.payload).nameHash.value(), 0u) << "a name that is no text names nothing";

  // The fourth argument becomes the identifier of the new instance: it reads 0x77 and not the
  // node's kBare.
  r = Call(&L::CreateInstance, {Int(1), Id(container_), Id(kBare), Id(0x77)});
  EXPECT_EQ(r.type.value(), Code(LayerHandleTypes::Instance()));
  ASSERT_EQ(Instances(1), std::vector<u32>{r.payload});
  EXPECT_EQ(RenderInstance::At(r.payload).id.value(), 0x77u);

  // Nothing made: the handle still comes, with payload 0.
  const u32 unallocated = image_.Words({1, image_.Words({0}), 0, 0, 0, 0});
  // Each row fails for another reason, yet the type is still the handle type of the function
  // called. A script therefore has to test the payload, not the type.
  struct Row {
    const char* what;
    NativeFunction native;
    u32 container;
    u32 id;
    u32 descriptor;
  };
  const Row rows[] = {
      {"no such model node", &L::CreateModel, container_, kMissing, LayerHandleTypes::kModel},
      {"no model container", &L::CreateModel, 0, kModelA, LayerHandleTypes::kModel},
      {"a model container outside the allocators", &L::CreateModel, unallocated, kModelA, LayerHandleTypes::kModel},
      {"no such instance node", &L::CreateInstance, container_, kMissing, LayerHandleTypes::Instance()},
      {"no instance container", &L::CreateInstance, 0, kBare, LayerHandleTypes::Instance()},
  };
  for (const Row& row : rows) {
    Record().result.Release();
    r = Call(row.native, {Int(1), Id(row.container), Id(row.id), Id(0)});
    EXPECT_EQ(r.type.value(), Code(row.descriptor)) << row.what;
    EXPECT_EQ(r.payload.value(), 0u) << row.what;
  }
  EXPECT_TRUE(capture.Contains("no container in live memory"));
  // The two models and the one instance made at the start are still alone on the layer: the failed
  // rows pushed nothing.
  EXPECT_EQ(Models(1).size(), 2u);
  EXPECT_EQ(Instances(1).size(), 1u);

  // The layer is checked before a result is written, so layer 7 gives nil, where a missing node on
  // a good layer gives a model handle with payload 0.
  r = Call(&L::CreateModel, {Int(7), Id(container_), Id(kModelA), name});
  EXPECT_EQ(r.type.value(), ScriptType::Nil) << "a bad layer leaves the result";
  EXPECT_TRUE(capture.Contains("is none of the four"));
}

TEST_F(LayerNativesTest, CreationFromAContainerAddsUnlessTheFifthArgumentIsZero) {
  // The two functions differ only in how the node is looked up, so the same rows and expectations
  // serve both.
  for (const NativeFunction native : {&L::CreateFromContainer, &L::CreateFromContainerById}) {
    // The counts are running totals: the rows of one function share layer 0, and each row's
    // numbers include what earlier rows added.
    struct Row {
      const char* what;
      std::vector<ScriptValue> args;
      s32 type;  // nil: the result stays
      bool made;
      u32 models, instances;  // on layer 0 afterwards
    };
    const Row rows[] = {
        {"a model, four arguments",
         {Int(0), Id(container_), Id(kModelA), Int(9)},
         Code(LayerHandleTypes::kModel),
         true,
         1,
         0},
        {"a model, add 0",
         {Int(0), Id(container_), Id(kModelA), Int(9), Int(0)},
         Code(LayerHandleTypes::kModel),
         true,
         1,
         0},
        {"an instance, add 1",
         {Int(0), Id(container_), Id(kBare), Int(9), Int(1)},
         Code(LayerHandleTypes::Instance()),
         true,
         1,
         1},
        {"an instance, add 0",
         {Int(0), Id(container_), Id(kBare), Int(9), Int(0)},
         Code(LayerHandleTypes::Instance()),
         true,
         1,
         1},
        {"a missing node", {Int(0), Id(container_), Id(kMissing), Int(9)}, ScriptType::Nil, false, 1, 1},
        {"no container", {Int(0), Id(0), Id(kModelA), Int(9)}, ScriptType::Nil, false, 1, 1},
        {"layer 4", {Int(4), Id(container_), Id(kModelA), Int(9)}, ScriptType::Nil, false, 1, 1},
    };
    // Cleared once per function, not per row. The totals go from 1 model, through an unchanged 1
    // for "add 0", to 1 model and 1 instance, which the last five rows keep.
    NodeLayers::DestroyAll();
    for (const Row& row : rows) {
      Record().result.Release();
      const ScriptValue r = Call(native, row.args);
      EXPECT_EQ(r.type.value(), row.type) << row.what;
      // A missing node, a missing container or a bad layer gives nil here, not a typed handle with
      // payload 0 as CreateModel does.
      EXPECT_EQ(r.payload.value() != 0, row.made) << row.what;
      EXPECT_EQ(Models(0).size(), row.models) << row.what;
      EXPECT_EQ(Instances(0).size(), row.instances) << row.what;
      if (row.made) {
        // A model is identified through its first instance, while a bare instance carries the
        // identifier itself. This also shows that an object made with add 0 really exists although
        // no layer lists it.
        EXPECT_EQ(IdOf(r.type.value() == Code(LayerHandleTypes::kModel) ? u32{ModelObject::At(r.payload).firstInstance}
                                                                        : u32{r.payload}),
                  row.args[2].payload.value())
            << row.what;
      }
    }
  }
}

TEST_F(LayerNativesTest, AGroupBecomesModelsAndGroupsSkipTheArraysIdentifiers) {
  Call(&L::CreateGroup, {Int(2), Id(container_), Id(kGroupOne)});
  std::vector<u32> ids;
  // Model A comes first in the group and the bare node second; pushing to the front turns that
  // round.
  for (u32 m : Models(2)) ids.push_back(ModelId(m));
  EXPECT_EQ(ids, (std::vector<u32>{kBare, kModelA})) << "in member order, pushed to the front; the bare node too";
  EXPECT_TRUE(Instances(2).empty());
  for (u32 m : Models(2)) {
    EXPECT_TRUE(Translate<InstanceGroup>(ModelObject::At(m).component)->activeLayers == 0u) << "no track started";
  }
  NodeLayers::DestroyAll();
  // An unknown group and a null container both end with nothing made.
  Call(&L::CreateGroup, {Int(2), Id(container_), Id(kMissing)});
  Call(&L::CreateGroup, {Int(2), Id(0), Id(kGroupOne)});
  EXPECT_TRUE(Models(2).empty());

  // An array [kGroupTwo] built as the machine builds one.
  ScriptValue array{};
  ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), &array, 1);
  ASSERT_EQ(array.type.value(), ScriptType::Array);
  const ScriptValue two = Id(kGroupTwo);
  ScriptArray::SetByIndex(ScriptArray::Descriptor(), &array, 0, &two);
  // Group two contributes model B alone, so excluding it takes kModelB out of the models and
  // leaves the instances as they are.
  struct Row {
    const char* what;
    std::vector<ScriptValue> args;
    std::vector<u32> models, instances;  // definition ids on layer 3, chain order
  };
  const Row rows[] = {
      {"every group but the array's", {Int(3), Id(container_), array}, {kModelA}, {kBare, kBare}},
      {"a third argument that is no array",
       {Int(3), Id(container_), Id(kGroupTwo)},
       {kModelB, kModelA},
       {kBare, kBare}},
      {"four arguments", {Int(3), Id(container_), array, Int(0)}, {kModelB, kModelA}, {kBare, kBare}},
  };
  // Taken after the array was built, so the array's own memory is part of the baseline.
  const HeapStatistics before = Statistics();
  for (const Row& row : rows) {
    Call(&L::CreateGroups, row.args);
    std::vector<u32> models, instances;
    for (u32 m : Models(3)) models.push_back(ModelId(m));
    for (u32 i : Instances(3)) instances.push_back(IdOf(i));
    EXPECT_EQ(models, row.models) << row.what;
    EXPECT_EQ(instances, row.instances) << row.what;
    // With the objects gone, any block still in use beyond the baseline would be the function's
    // working table.
    NodeLayers::DestroyAll();
    EXPECT_EQ(Statistics().usedBlocks.value(), before.usedBlocks.value()) << row.what << ": the table is freed";
  }

  orv::testing::ScopedLogCapture capture;
  {
    // Makes the memory request for the table fail, for this one call only. The function must then
    // create nothing, since without the table it can't tell which groups to leave out.
    const allocation_failure_testing::ScopedRequestFailure failure(0);
    Call(&L::CreateGroups, {Int(3), Id(container_), array});
  }
  EXPECT_TRUE(Models(3).empty()) << "no table, no groups";
  EXPECT_TRUE(capture.Contains("no memory for the table"));
  // The test built the array itself, outside any call, so it also has to give up the reference.
  array.Release();
}

TEST_F(LayerNativesTest, FindingPrefersAModelWithAnyInstanceOfTheIdentifier) {
  constexpr u32 kName = 0x5151;
  const u32 bare = NewInstance(kName);
  // The bare instance matches as well and is there from the start, so the first look-up has two
  // candidates to choose between.
  ObjectLists::PushInstance(&NodeLayers::Lists(1), bare);
  const u32 model = NewModel();
  // Its second instance carries the identifier.
  const u32 second = NewInstance(kName);
  // Chained behind the model's first instance, which has another identifier; a search that looked
  // at first instances only would miss this model.
  RenderInstance::At(ModelObject::At(model).firstInstance).next = second;
  ObjectChain::PushFront(NodeLayers::Lists(1).modelsHead(), NewModel());
  ObjectChain::PushFront(NodeLayers::Lists(1).modelsHead(), model);

  ScriptValue r = Call(&L::FindObject, {Int(1), Id(kName)});
  EXPECT_EQ(r.type.value(), Code(LayerHandleTypes::kModel));
  EXPECT_EQ(r.payload.value(), model);
  // With the matching model gone, the other model stays on the layer without a match, and the
  // search has to go on to the bare instances.
  ObjectChain::Remove(NodeLayers::Lists(1).modelsHead(), model);
  Record().result.Release();
  r = Call(&L::FindObject, {Int(1), Id(kName)});
  EXPECT_EQ(r.type.value(), Code(LayerHandleTypes::Instance()));
  EXPECT_EQ(r.payload.value(), bare);
  Record().result.Release();
  r = Call(&L::FindObject, {Int(1), Id(0x9999)});
  EXPECT_EQ(r.type.value(), ScriptType::Int) << "no match is the integer 0, not nil";
  EXPECT_EQ(r.payload.value(), 0u);
  Record().result.Release();
  r = Call(&L::FindObject, {Int(5), Id(kName)});
  EXPECT_EQ(r.type.value(), ScriptType::Nil);
  // Goes back on the layer, so that the model is held by a layer again when the test ends.
  ObjectChain::PushFront(NodeLayers::Lists(1).modelsHead(), model);
}

TEST_F(LayerNativesTest, ClearingDestroysOneLayerOrAllAndGivesTheMemoryBack) {
  const HeapStatistics before = Statistics();
  for (s32 layer = 0; layer < 4; ++layer) {
    // Two arguments mean no array of exclusions, so every layer receives all groups, with two
    // models each.
    Call(&L::CreateGroups, {Int(layer), Id(container_)});
  }
  Call(&L::ClearLayer, {Int(2)});
  EXPECT_TRUE(Models(2).empty());
  EXPECT_TRUE(Instances(2).empty());
  EXPECT_EQ(Models(1).size(), 2u);
  // Layer 9 is refused, and layer 3 keeps its two models: the number is not wrapped or clamped to
  // a valid layer.
  Call(&L::ClearLayer, {Int(9)});
  EXPECT_EQ(Models(3).size(), 2u);
  Call(&L::ClearAllLayers, {});
  for (u32 layer = 0; layer < 4; ++layer) {
    EXPECT_TRUE(Models(layer).empty() && Instances(layer).empty()) << layer;
  }
  // Blocks and bytes are both compared with the state before the first object, so memory left
  // behind by either clearing function would show.
  EXPECT_EQ(Statistics().usedBlocks.value(), before.usedBlocks.value());
  EXPECT_EQ(Statistics().usedBytes.value(), before.usedBytes.value());
}

}  // namespace
