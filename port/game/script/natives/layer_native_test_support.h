#pragma once

// What the tests of the layer, track and placement functions share: fresh
// guest memory with the named types registered and then the instance type,
// as the title's start-up registers it after them, a scene container from
// the definition-list builder on the real allocator, and natives called on
// a call record whose words past the arguments hold stale values.

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/node_layers.h"
#include "port/game/script/natives/handle_natives.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace layer_test {

inline constexpr u32 kModelA = 0xA0000001;  // a model node listing the default track, named "ALPHA"
inline constexpr u32 kModelB = 0xA0000002;  // a model node without tracks or name
inline constexpr u32 kBare = 0xB0000001;    // a bare-instance node
inline constexpr u32 kMissing = 0xDEAD0001;
inline constexpr u32 kGroupOne = 0x60000001;    // ALPHA, a missing node, the bare node
inline constexpr u32 kGroupTwo = 0x60000002;    // B
inline constexpr u32 kGroupThree = 0x60000003;  // the bare node

inline ScriptValue Int(s32 v) { return ScriptValue{static_cast<u32>(v), ScriptType::Int}; }
inline ScriptValue Id(u32 v) { return ScriptValue{v, ScriptType::UInt}; }
inline ScriptValue Float(f32 v) { return ScriptValue{std::bit_cast<u32>(v), ScriptType::Float}; }
inline s32 Code(u32 descriptor) { return Translate<ScriptTypeDescriptor>(descriptor)->code; }
inline ScriptValue ModelHandle(u32 model) { return ScriptValue{model, Code(LayerHandleTypes::kModel)}; }
inline ScriptValue InstanceHandle(u32 instance) { return ScriptValue{instance, Code(LayerHandleTypes::Instance())}; }

class LayerNativeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    InitInstanceHandleType();
    vm_ = image_.Reserve(sizeof(ScriptVm), 16);
    record_ = image_.Reserve(sizeof(NativeCallRecord), 8);
    types_ = image_.Reserve(16, 4);
    payloads_ = image_.Reserve(64, 4);
    orv::testing::DefinitionListBuilder b(AllocateMemory);
    b.Add({.id = kModelA, .nodes = {{}}, .animations = {GroupTrackIdentifier()}, .model = true, .name = "ALPHA"});
    b.Add({.id = kModelB, .nodes = {{}}, .animations = {}, .model = true, .name = nullptr});
    b.Add({.id = kBare, .nodes = {{}}, .animations = {}, .model = false, .name = nullptr});
    b.AddGroup(kGroupOne, {kModelA, kMissing, kBare});
    b.AddGroup(kGroupTwo, {kModelB});
    b.AddGroup(kGroupThree, {kBare});
    container_ = b.Build();
  }

  // Calls the native; the words past the arguments hold stale values.
  ScriptValue Call(NativeFunction native, const std::vector<ScriptValue>& args) {
    for (u32 i = 0; i < 16; ++i) {
      Store<u8>(types_ + i, static_cast<u8>(ScriptType::Int));
      Store<u32>(payloads_ + 4 * i, 0xDEAD0000 + i);
    }
    for (u32 i = 0; i < args.size(); ++i) {
      Store<u8>(types_ + i, static_cast<u8>(args[i].type.value()));
      Store<u32>(payloads_ + 4 * i, args[i].payload);
    }
    NativeCallRecord& r = Record();
    r.functionId = 0;
    r.firstCall = 1;
    r.argumentTypes = types_;
    r.argumentPayloads = payloads_;
    r.argumentCount = static_cast<u32>(args.size());
    r.result = ScriptValue{};
    native(Translate<ScriptVm>(vm_), &r);
    return r.result;
  }
  NativeCallRecord& Record() { return *Translate<NativeCallRecord>(record_); }

  // A model or bare instance of the container's node, linked nowhere.
  u32 NewModel(u32 id = kModelB) { return InstantiateByName(container_, id, 0); }
  u32 NewInstance(u32 name = 0) { return CreateInstanceByName(container_, kBare, name); }

  // A chain's elements from its first, at most 16 (a loop shows as 16).
  static std::vector<u32> Chain(u32 first) {
    std::vector<u32> out;
    for (u32 o = first; o != 0 && out.size() < 16; o = Load<u32>(o + kRenderInstanceNextOffset)) {
      out.push_back(o);
    }
    return out;
  }
  static std::vector<u32> Models(u32 layer) { return Chain(NodeLayers::Lists(layer).models); }
  static std::vector<u32> Instances(u32 layer) { return Chain(NodeLayers::Lists(layer).instances); }
  // The definition identifier a model or instance was made from.
  static u32 IdOf(u32 instance) {
    return orv::testing::DefinitionListBuilder::IdOf(Load<u32>(instance + kRenderInstanceDefinitionOffset));
  }
  static u32 ModelId(u32 model) { return IdOf(ModelObject::At(model).firstInstance); }
  static bool Live(u32 block) {
    HoldingAllocation h;
    return FindHoldingAllocation(block, &h) && h.start == block;
  }
  static HeapStatistics Statistics() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s;
  }

  orv::testing::ImageBuilder image_;
  u32 vm_ = 0;
  u32 record_ = 0;
  u32 types_ = 0;
  u32 payloads_ = 0;
  u32 container_ = 0;
};

}  // namespace layer_test
