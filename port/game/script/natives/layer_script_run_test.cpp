// The layer, track and placement functions from an assembled module run by
// the real interpreter: real script values go in, handles come out with
// their codes and objects, and a counted text passed along keeps its
// references.
#include <fmt/format.h>

#include <cmath>
#include <string>

#include "kit/system/call_log.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/natives/layer_native_test_support.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_stack.h"
#include "port/generated/default/port_addresses.h"
#include "testing/instance_group_double.h"
#include "tools/script_asm/script_asm.h"

namespace {

using namespace layer_test;

// Group 0x30 of the native numbers leads to the functions under test.
constexpr u32 kGroup = 0x30;
// Address in the game's memory where the table of function addresses is written for this group.
constexpr u32 kArray = 0x82600000;
// Pairs of slot and function address. A script's native number is the group in the high byte and
// the slot in the low one: 0x3005 is group 0x30, slot 5, which is CreateParentMatrix.
constexpr std::pair<u32, u32> kNatives[] = {
    {0x00, orv::addr::kLayerNativesCreateModel},
    {0x01, orv::addr::kLayerNativesCreateInstance},
    {0x02, orv::addr::kLayerNativesFindObject},
    {0x03, orv::addr::kModelNativesPlayTrack},
    {0x04, orv::addr::kModelNativesIsTrackRunning},
    {0x05, orv::addr::kTransformNativesCreateParentMatrix},
    {0x06, orv::addr::kTransformNativesSetPosition},
    {0x07, orv::addr::kLayerNativesRemoveObject},
    {0x08, orv::addr::kLayerNativesAddObject},
    {0x09, orv::addr::kLayerNativesDestroyObject},
    {0x0A, orv::addr::kLayerNativesClearLayer},
    {0x0B, orv::addr::kLayerNativesClearAllLayers},
    {0x0C, orv::addr::kLayerNativesCreateFromContainer},
    {0x0D, orv::addr::kLayerNativesCreateFromContainerById},
    {0x0E, orv::addr::kLayerNativesCreateGroup},
    {0x0F, orv::addr::kLayerNativesCreateGroups},
    {0x10, orv::addr::kModelNativesStopTrack},
    {0x11, orv::addr::kModelNativesPlayTrackLooped},
    {0x12, orv::addr::kModelNativesSetTrackLooping},
    {0x13, orv::addr::kModelNativesSetTrackPositionScaled},
    {0x14, orv::addr::kModelNativesQueryTrackStateB},
    {0x15, orv::addr::kModelNativesQueryTrackStateC},
    {0x16, orv::addr::kModelNativesGetFirstTrackValue},
    {0x17, orv::addr::kModelNativesGetRunningTrackFloatA},
    {0x18, orv::addr::kModelNativesGetRunningTrackFloatB},
    {0x19, orv::addr::kModelNativesPlayDefaultTrack},
    {0x1A, orv::addr::kTransformNativesSetRotation},
    {0x1B, orv::addr::kTransformNativesSetNodeRotationZ},
    {0x1C, orv::addr::kTransformNativesAttachToNode},
    {0x1D, orv::addr::kLayerNativesBindView},
    {0x1E, orv::addr::kLayerNativesUnbindView},
};

// Tests here write script assembly and check what it leaves behind: the machine's variables, the
// returned value and the layers. Each Run gets a new machine, but the layers live outside it, so a
// second Run in the same test sees the objects of the first.
class LayerScriptRunTest : public LayerNativeTest {
 protected:
  // Assembles the source, runs its body on a fresh machine of the game's
  // class and answers the machine; the body's result goes to out_.
  ScriptVm& Run(const std::string& source) {
    // The group's entry points to the array and the array to the functions. Both must be in place
    // before the body runs, because the script's calls are resolved through them.
    image_.WordAt(NativeGroupTable::EntryAddress(kGroup), kArray);
    for (const auto& [index, function] : kNatives) {
      // Slots are four bytes wide, so slot 0x1E is at kArray + 0x78.
      image_.WordAt(kArray + 4 * index, function);
    }
    auto assembled = orv::script_asm::Assemble(source);
    EXPECT_TRUE(assembled.ok) << assembled.error;
    const auto& bytes = assembled.module.bytes;
    const u32 module = image_.Reserve(static_cast<u32>(bytes.size()), 16);
    // The assembler's bytes are in the test's own memory; the interpreter reads modules from the
    // game's memory, so they are copied there first.
    tol::memory::Write(module, bytes.data(), static_cast<u32>(bytes.size()));
    // Runs on the copied bytes and has to come before LoadModule.
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    const u32 machine = image_.Reserve(sizeof(InstanceScriptVm), 16);
    InstanceScriptVm::Construct(machine);
    ScriptVm& vm = Translate<InstanceScriptVm>(machine)->base;
    vm.LoadModule(module);
    // Kept in a member so that a test can read the body's result after Run has returned; it starts
    // as an empty value.
    out_ = image_.Reserve(sizeof(ScriptValue), 8);
    *Translate<ScriptValue>(out_) = ScriptValue{};
    EXPECT_EQ(vm.RunModuleBody(Translate<ScriptValue>(out_)), 1u);
    return vm;
  }
  static ScriptValue Variable(ScriptVm& vm, u32 i) {
    // Payload and type are kept at separate stack addresses, so the value is put together from two
    // reads. No reference is added, which is what allows a test to check the exact count of a
    // text.
    return ScriptValue{Load<u32>(ScriptStack::PayloadAddress(&vm, i)), Load<u8>(ScriptStack::TypeAddress(&vm, i))};
  }
  u32 out_ = 0;
};

TEST_F(LayerScriptRunTest, AScriptMakesPlacesPlaysAndFindsLayerObjects) {
  // Arguments are pushed in order, and `native 4, 0x3000` calls function 0x3000 with four of them.
  // Each call leaves one result, which the script stores or pops; the last one, from
  // IsTrackRunning, stays for the return. FindObject comes before RemoveObject, since the search
  // covers only what is on the layer.
  const std::string source =
      fmt::format(R"(
.variables 4
    new.text "ALPHA"
    var.store 2
    push.int8 1
    push.uint {container:#x}
    push.uint {model:#x}
    var.push 2
    native 4, 0x3000      ; CreateModel
    var.store 0
    var.push 0
    push.uint 0x7777
    push.float 0.5
    native 3, 0x3003      ; PlayTrack
    pop
    push.int8 1
    push.uint {container:#x}
    push.uint {bare:#x}
    push.uint 0x5151
    native 4, 0x3001      ; CreateInstance
    var.store 1
    push.int8 0
    var.push 1
    native 2, 0x3005      ; CreateParentMatrix
    pop
    push.int8 0
    var.push 1
    push.float 1
    push.float 2
    push.float 3
    native 5, 0x3006      ; SetPosition
    pop
    push.int8 0
    var.push 0
    push.float 4
    push.float 5
    push.float 6
    native 5, 0x3006
    pop
    push.int8 1
    push.uint 0x5151
    native 2, 0x3002      ; FindObject
    var.store 3
    push.int8 1
    var.push 1
    native 2, 0x3007      ; RemoveObject
    pop
    var.push 0
    native 1, 0x3004      ; IsTrackRunning
    return
)",
                  fmt::arg("container", container_), fmt::arg("model", kModelA), fmt::arg("bare", kBare));
  // Stands in for the track player through the class table, so it must be in place before the
  // script creates and plays anything.
  orv::testing::InstanceGroupDouble player(InstanceGroupClassTable());
  // Makes the player report a running track, which is where the 1 returned by the script comes
  // from.
  player.SetPlaying(1);
  tol::system::ScopedCallLog log;
  orv::testing::ScopedLogCapture capture;
  ScriptVm& vm = Run(source);
  // The level of every captured line is checked, so a function that logs an error and carries on
  // still fails the test.
  for (const int level : capture.Levels()) EXPECT_LT(level, 4) << "no error lines";

  auto variable = [&](u32 i) { return Variable(vm, i); };
  const ScriptValue model = variable(0);
  const ScriptValue instance = variable(1);
  EXPECT_EQ(model.type.value(), Code(LayerHandleTypes::kModel));
  ASSERT_EQ(Models(1), std::vector<u32>{model.payload});
  EXPECT_EQ(ModelObject::At(model.payload).nameHash.value(), NameId("ALPHA"));
  EXPECT_EQ(instance.type.value(), Code(LayerHandleTypes::Instance()));
  // No model carries 0x5151, so the search falls through to the bare instances and gives back the
  // same handle as CreateInstance.
  EXPECT_EQ(variable(3).type.value(), instance.type.value()) << "found by its name identifier";
  EXPECT_EQ(variable(3).payload.value(), instance.payload.value());
  EXPECT_TRUE(Instances(1).empty()) << "removed again, and alive";
  EXPECT_TRUE(Live(instance.payload));

  const ScriptValue name = variable(2);
  ASSERT_EQ(name.type.value(), ScriptType::String);
  // The count is stored ahead of the text, hence the step back by kTextOffset. A reference kept by
  // the CreateModel call would make it 2; one released too often would make it 0.
  EXPECT_EQ(ScriptString::Count(name.payload - ScriptString::kTextOffset), 1) << "held by its variable alone";

  EXPECT_EQ(log.Only({"InstanceGroup::Play 00007777 0.5 0 00000000 0"}).size(), 1u) << "defaults b = 0, once";
  // The instance's position is written to its parent matrix, so CreateParentMatrix has to run
  // before SetPosition in the script.
  const u32 parent = RenderInstance::At(instance.payload).parent;
  ASSERT_NE(parent, 0u);
  // The translation starts at byte 48, the thirteenth float: x = 1 at 48, y = 2 at 52 and z = 3 at
  // 56.
  EXPECT_EQ(Load<f32>(parent + 48), 1.0f);
  EXPECT_EQ(Load<f32>(parent + 56), 3.0f);
  // The same function given a model writes the model's own position instead; y is the 5 of (4, 5,
  // 6).
  EXPECT_EQ(ModelObject::At(model.payload).position.y.value(), 5.0f);

  const ScriptValue& result = *Translate<ScriptValue>(out_);
  EXPECT_EQ(result.type.value(), ScriptType::Int);
  EXPECT_EQ(result.payload.value(), 1u) << "the track runs";
}

TEST_F(LayerScriptRunTest, AScriptReachesEveryOtherLayerTrackAndPlacementFunction) {
  // The layers are kept apart so that each result can be traced to one call: layer 2 takes the
  // groups, 3 the single group, 0 the model, and 1 the instance that was created without a layer.
  // The calls that set a track or a placement discard their results; the queries store theirs in
  // variables 2 to 6.
  const std::string source = fmt::format(R"(
.variables 8
.const excluded, array [uint {two:#x}]
    push.int8 2
    push.uint {container:#x}
    const excluded
    native 3, 0x300F      ; CreateGroups: all but group two
    pop
    push.int8 3
    push.uint {container:#x}
    push.uint {two:#x}
    native 3, 0x300E      ; CreateGroup
    pop
    push.int8 0
    push.uint {container:#x}
    push.uint {model:#x}
    push.int8 0
    native 4, 0x300C      ; CreateFromContainer, added
    var.store 0
    push.int8 0
    push.uint {container:#x}
    push.uint {bare:#x}
    push.int8 0
    push.int8 0
    native 5, 0x300D      ; CreateFromContainerById, kept by the script
    var.store 1
    push.int8 1
    var.push 1
    native 2, 0x3008      ; AddObject
    pop
    var.push 0
    push.uint 0x1234
    native 2, 0x3011      ; PlayTrackLooped
    pop
    var.push 0
    push.int8 0
    native 2, 0x3012      ; SetTrackLooping
    pop
    var.push 0
    push.float 0.5
    native 2, 0x3013      ; SetTrackPositionScaled
    pop
    var.push 0
    native 1, 0x3014      ; QueryTrackStateB
    var.store 2
    var.push 0
    native 1, 0x3015      ; QueryTrackStateC
    var.store 3
    var.push 0
    native 1, 0x3016      ; GetFirstTrackValue
    var.store 4
    var.push 0
    native 1, 0x3017      ; GetRunningTrackFloatA
    var.store 5
    var.push 0
    native 1, 0x3018      ; GetRunningTrackFloatB
    var.store 6
    var.push 0
    native 1, 0x3010      ; StopTrack
    pop
    push.int8 0
    push.int8 0
    native 2, 0x3019      ; PlayDefaultTrack over layer 0
    pop
    push.int8 0
    var.push 0
    push.float 0.5
    push.float 0
    push.float 0
    native 5, 0x301A      ; SetRotation
    pop
    var.push 0
    push.uint 1
    push.int8 0
    push.int8 0
    push.float 1
    native 5, 0x301B      ; SetNodeRotationZ: the model keeps no overrides
    pop
    var.push 1
    var.push 0
    push.uint 1
    native 3, 0x301C      ; AttachToNode: the definition has no such node
    pop
    push.int8 1
    var.push 1
    native 2, 0x3009      ; DestroyObject
    pop
    push.int8 2
    native 1, 0x300A      ; ClearLayer
    pop
    push.zero
    return
)",
                                         fmt::arg("container", container_), fmt::arg("model", kModelA),
                                         fmt::arg("bare", kBare), fmt::arg("two", kGroupTwo));
  orv::testing::InstanceGroupDouble player(InstanceGroupClassTable());
  tol::system::ScopedCallLog log;
  orv::testing::ScopedLogCapture capture;
  ScriptVm& vm = Run(source);
  for (const int level : capture.Levels()) EXPECT_LT(level, 4) << "no error lines";

  const ScriptValue model = Variable(vm, 0);
  const ScriptValue instance = Variable(vm, 1);
  EXPECT_EQ(model.type.value(), Code(LayerHandleTypes::kModel));
  // The model alone: the bare instance was created for layer 0 with add 0, so it never got there.
  EXPECT_EQ(Models(0), std::vector<u32>{model.payload});
  EXPECT_EQ(instance.type.value(), Code(LayerHandleTypes::Instance()));
  // The variable still holds the handle after the object is gone. Only its address may be looked
  // at here, not the fields behind it.
  EXPECT_FALSE(Live(instance.payload)) << "destroyed from layer 1";
  EXPECT_TRUE(Instances(1).empty());
  EXPECT_TRUE(Models(2).empty() && Instances(2).empty()) << "cleared";
  ASSERT_EQ(Models(3).size(), 1u);
  // Group two was left out on layer 2 by the constant array, but CreateGroup names it directly,
  // and it brings model B.
  EXPECT_EQ(ModelId(Models(3)[0]), kModelB);
  for (const auto& [i, type] :
       {std::pair{2u, ScriptType::Int}, std::pair{3u, ScriptType::Int}, std::pair{4u, ScriptType::Float},
        std::pair{5u, ScriptType::Float}, std::pair{6u, ScriptType::Float}}) {
    EXPECT_EQ(Variable(vm, i).type.value(), type) << "variable " << i;
  }
  // Layer 0 holds a single model, so playing the default track over the layer adds exactly one
  // call to that of PlayTrackLooped.
  EXPECT_EQ(log.Only({"InstanceGroup::Play 00001234 1 0 7FFFFFFF 0",
                      fmt::format("InstanceGroup::Play {:08X} 1 0 7FFFFFFF 0", GroupTrackIdentifier())})
                .size(),
            2u)
      << "the looped track, then the default track";
  // The rotation is a quaternion, which holds the sine of half the angle: 0.5 about x gives
  // sin(0.25), about 0.247.
  EXPECT_NEAR(ModelObject::At(model.payload).rotation.x.value(), std::sin(0.25), 1e-6);

  // A new machine with an empty argument list. Layers 0 and 3 still hold models from the first
  // script, so there is something to clear.
  Run("    native 0, 0x300B\n    pop\n    push.zero\n    return\n");  // ClearAllLayers
  for (u32 layer = 0; layer < NodeLayers::kCount; ++layer) {
    EXPECT_TRUE(Models(layer).empty() && Instances(layer).empty()) << layer;
  }
}

TEST_F(LayerScriptRunTest, AScriptBindsALayerToAnElementWithAnInstanceItMadeAndReleasesIt) {
  // The instance type has its code from the start-up (the fixture runs it
  // as the title's start-up does), so the handle the script gets back is
  // one the binding takes.
  constexpr u32 kKey = 0x0E1E0001;
  // The instance is made on layer 2 and then used as the camera of that same layer. Returning it
  // lets the test compare the view with the handle the script had.
  const std::string source =
      fmt::format(R"(
.variables 1
    push.int8 2
    push.uint {container:#x}
    push.uint {bare:#x}
    push.uint 0x5151
    native 4, 0x3001      ; CreateInstance
    var.store 0
    push.int8 2
    push.uint {key:#x}
    var.push 0
    native 3, 0x301D      ; BindView
    pop
    var.push 0
    return
)",
                  fmt::arg("container", container_), fmt::arg("bare", kBare), fmt::arg("key", kKey));
  orv::testing::ScopedLogCapture capture;
  Run(source);
  // Stricter than the other script tests, which let level 3 pass: a refused handle is only logged
  // and would otherwise go unnoticed.
  for (const int level : capture.Levels()) EXPECT_LT(level, 3) << "no warnings: the handle was made and taken";
  const ScriptValue instance = *Translate<ScriptValue>(out_);
  ASSERT_EQ(instance.type.value(), Code(LayerHandleTypes::Instance()));
  ASSERT_NE(instance.payload.value(), 0u);
  // A reference to the live view and not a copy, so the check after the second script sees what
  // UnbindView changed.
  const LayerView& view = NodeLayers::View(2);
  EXPECT_EQ(view.bound, 1u);
  EXPECT_EQ(view.key.value(), kKey);
  EXPECT_EQ(view.layerIndex.value(), 2u);
  EXPECT_EQ(view.cameraInstance.value(), instance.payload.value());
  // Views are laid out one after another, so the view of layer 2 starts two sizes past kViews.
  // With one view bound, the root of the tree is that address.
  EXPECT_EQ(Load<u32>(NodeLayers::kViewTreeRoot), NodeLayers::kViews + 2 * sizeof(LayerView))
      << "the only view in the tree";

  // Runs on another machine, which works because the binding belongs to the layer and not to the
  // script that made it.
  Run("    push.int8 2\n    native 1, 0x301E\n    pop\n    push.zero\n    return\n");  // UnbindView
  EXPECT_EQ(view.bound, 0u);
  // The view must leave the tree as well as drop its flag; a root of 0 means that no view is
  // linked any more.
  EXPECT_EQ(Load<u32>(NodeLayers::kViewTreeRoot), 0u);
}

}  // namespace
