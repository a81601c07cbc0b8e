// The model-object natives called by guest address with call records, on a
// model whose first render instance has a six-node definition with a
// resource table, and whose component is an InstanceGroup with one entry.

#include "port/game/script/natives/model_natives.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/registration_test_support.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/natives/natives_test_support.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_object.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/instance_group_double.h"
#include "testing/native_calls.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
using tol::system::ScopedCallLog;
using M = ModelNatives;
namespace st = orv::testing::script_type;

// These must equal the addresses given to GUEST_FUNCTION in model_natives.cpp. Calling through
// them exercises the registration as well as the method behind it.
constexpr u32 kCreate = 0x824DBBF0;
constexpr u32 kShow = 0x824DBAB0;
constexpr u32 kShowAndResetNodes = 0x824DBB38;
constexpr u32 kHide = 0x824DB1E8;
constexpr u32 kHideAndResetNodes = 0x824DB2A0;
constexpr u32 kDisableNodeTree = 0x824DAE98;
constexpr u32 kDisableNode = 0x824DAF28;
constexpr u32 kEnableNodeTree = 0x824DB0C8;
constexpr u32 kEnableNode = 0x824DB158;
constexpr u32 kHasResource = 0x824DB8C0;
constexpr u32 kQueryComponent48 = 0x824DB348;
constexpr u32 kQueryComponent44 = 0x824DB428;
constexpr u32 kGetComponentFloat = 0x824DB648;
constexpr u32 kSetTrackValue = 0x824DB508;
constexpr u32 kSetTrackPosition = 0x824DB5A0;
constexpr u32 kPlayAnimation = 0x824DB710;
constexpr u32 kPlayAnimationFrom = 0x824DB7E8;
constexpr u32 kSetEventCallbacks = 0x824DBD90;
constexpr u32 kClearEventCallbacks = 0x824DAD90;
constexpr u32 kResetMarkedNodeParameters = 0x824DAFB8;

constexpr u32 kNodeCount = 6;
// Both node modes change this value, and differently: mode 0 leaves 0x03 and mode 2 leaves 0x01. A
// node still at 0x07 was not touched.
constexpr u8 kInitialState = 0x07;
// Ids run from 0x100 to 0x105, apart from the indices 0 to 5, so code that took one for the other
// would find no node.
constexpr u32 NodeId(u32 index) { return 0x100 + index; }
constexpr u32 kResourceId = NodeId(1);  // the resource table lists the same identifier
constexpr f32 kEmpty = -7.5f;           // image floats the test chooses
constexpr f32 kFull = 2.0f;
constexpr f32 kParameterFirst = 0.25f;
constexpr f32 kParameterSecond = 0.75f;

// Node links: 0 → 1 → 3, 4 (siblings); 1's sibling 2, whose link entry
// names 5. Walked from node 1, the subtree is 1, 3 and 4.
struct NodeShape {
  u16 firstChild;
  u16 nextSibling;
  u16 flags;
  u16 link;  // the one link entry's node, for nodes with kHierarchyNodeBranches
};
constexpr NodeShape kShapes[kNodeCount] = {
    {1, kNoHierarchyNode, 0, 0},
    {3, 2, 0, 0},
    {kNoHierarchyNode, kNoHierarchyNode, kHierarchyNodeBranches, 5},
    {kNoHierarchyNode, 4, 0, 0},
    {kNoHierarchyNode, kNoHierarchyNode, 0, 0},
    {kNoHierarchyNode, kNoHierarchyNode, 0, 0},
};

// Builds one complete chain in guest memory: model to first instance to definition and nodes, and
// model to component to layer entry. Tests break single links of it, such as setting firstInstance
// or component to 0, to reach the early exits.
class ModelNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    image_.FloatAt(M::kFloatEmpty, kEmpty);
    image_.FloatAt(M::kFloatFull, kFull);
    image_.FloatAt(M::kNodeParameterFirst, kParameterFirst);
    image_.FloatAt(M::kNodeParameterSecond, kParameterSecond);
    // Created only after the base SetUp, which is why the member is optional. It takes over the
    // component's class table, so virtual calls on the group are recorded and can be compared as
    // text.
    player_.emplace(InstanceGroupClassTable());

    // The definition: its node table and nodes, and a resource table, in
    // one allocation as a loaded resource keeps them.
    definition_ = Zeroed(AllocateMemory(0x400), 0x400);
    Store<u32>(definition_ + offsetof(RenderResource, nodeCount), kNodeCount);
    Store<u32>(definition_ + offsetof(RenderResource, nodeTable), definition_ + 0x100);
    for (u32 i = 0; i < kNodeCount; ++i) {
      const u32 node = definition_ + 0x140 + i * 32;
      // The table holds full guest addresses, not offsets, so Node(i) can return a word of it
      // directly.
      Store<u32>(definition_ + 0x100 + 4 * i, node);
      HierarchyNode& n = *Translate<HierarchyNode>(node);
      n.firstChild = kShapes[i].firstChild;
      n.nextSibling = kShapes[i].nextSibling;
      n.flags = kShapes[i].flags;
      Store<u32>(node + kNodeIdOffset, NodeId(i));
      if ((kShapes[i].flags & kHierarchyNodeBranches) != 0) {
        // For a node with the branch flag this field is the number of link entries, here the
        // single one at 0x300.
        n.objectOrCount = 1;
        n.branches = definition_ + 0x300;
        Store<u16>(definition_ + 0x300 + offsetof(HierarchyBranch, child), kShapes[i].link);
      }
    }
    Store<u32>(definition_ + ResourceTable::kCountOffset, 2);
    Store<u32>(definition_ + ResourceTable::kEntriesOffset, definition_ + 0x380);
    // An unrelated id comes first, so finding kResourceId takes a search that goes past the first
    // entry.
    Store<u32>(definition_ + 0x380 + ResourceTable::kEntryIdOffset, 0x999);
    Store<u32>(definition_ + 0x38C + ResourceTable::kEntryIdOffset, kResourceId);
    Store<u32>(definition_ + 0x38C, definition_ + 0x3C0);  // its controller

    // Zeroed, so the instance starts without a part table; only the show and hide test gives it
    // one.
    instance_ = Zeroed(image_.Reserve(kRenderInstanceSize), kRenderInstanceSize);
    Store<u32>(instance_ + kRenderInstanceDefinitionOffset, definition_);
    states_ = image_.Reserve(16);
    Store<u32>(instance_ + kRenderInstanceNodeStatesOffset, states_);
    ResetStates();

    group_ = image_.Reserve(sizeof(InstanceGroup));
    InstanceGroup::Construct(group_);
    entry_ = Zeroed(image_.Reserve(kLayerEntrySize), kLayerEntrySize);
    // A fill that is neither 0 nor an installed value makes both installing and clearing callbacks
    // visible as a change.
    for (u32 w = 0; w < 4; ++w) Store<u32>(entry_ + kLayerEntryCallback + 4 * w, 0xEEEEEEEE);
    InstanceGroup::At(group_).activeLayers = entry_;

    model_ = image_.Reserve(sizeof(ModelObject));
    ModelObject::Construct(model_, 0);
    // Construct runs first and the fields are set afterwards, so its initial values cannot
    // overwrite the links. Flags start at 0, which means not shown.
    ModelObject::At(model_).flags = 0;
    ModelObject::At(model_).firstInstance = instance_;
    ModelObject::At(model_).component = group_;
  }
  void TearDown() override {
    // The double goes before the base class tears down the guest memory that it was set up over.
    player_.reset();
    GuestTest::TearDown();
  }

  // Returns the block it cleared, so reserving and clearing fit in one expression.
  static u32 Zeroed(u32 block, u32 size) {
    std::memset(Translate<u8>(block), 0, size);
    return block;
  }
  void ResetStates() {
    for (u32 i = 0; i < kNodeCount; ++i) Store<u8>(states_ + i, kInitialState);
  }
  std::vector<u8> States() const {
    std::vector<u8> s(kNodeCount);
    for (u32 i = 0; i < kNodeCount; ++i) s[i] = Load<u8>(states_ + i);
    return s;
  }
  // Goes through the definition's table, the same way the natives reach a node.
  u32 Node(u32 i) const { return Load<u32>(definition_ + 0x100 + 4 * i); }

  static s32 CodeA() { return NamedScriptTypeCode(NamedScriptType::kModel); }
  static s32 CodeB() { return NamedScriptTypeCode(NamedScriptType::kModelHandle); }

  // A call whose argument 0 is the model as a value of `type`.
  NativeCallBuilder With(u32 model, s32 type) {
    NativeCallBuilder call(image_);
    call.Argument(model, static_cast<u8>(type));
    return call;
  }
  static u32 Payload(u32 record) { return NativeCallBuilder::ResultPayload(record); }
  static u32 Type(u32 record) { return NativeCallBuilder::ResultType(record); }

  ImageBuilder image_;
  std::optional<orv::testing::InstanceGroupDouble> player_;
  u32 definition_ = 0;
  u32 instance_ = 0;
  u32 states_ = 0;
  u32 group_ = 0;
  u32 entry_ = 0;
  u32 model_ = 0;
};

// What a native can change: the model, its node states, the component's
// entry and the calls the least forms record.
struct Snapshot {
  std::vector<u8> bytes;
  std::vector<std::string> calls;
  bool operator==(const Snapshot&) const = default;
};

// Every native against a type A handle, a type B handle, a value of
// another type and a type A handle without a model: the result's type code
// (2 integer, 3 unsigned, 1 float) and payload, and which handles it acts on.
TEST_F(ModelNativesTest, EveryNativeAnswersByTheHandleType) {
  // With 1 here, QueryComponent44 answers 1 for a type A handle, which sets it apart from the 0 of
  // a refusal.
  player_->SetPlaying(1);
  struct Answer {
    u32 type;
    u32 payload;
  };
  constexpr Answer kInt0{st::kInt, 0}, kInt1{st::kInt, 1}, kId0{st::kId, 0};
  const Answer kFloatEmpty{st::kFloat, std::bit_cast<u32>(kEmpty)};
  struct Row {
    const char* name;
    u32 native;
    // The four answers follow the order of the cases array. null_a is the answer for a type A
    // handle with model 0: Show, Hide and SetTrackValue still give 1 there.
    Answer a, b, wrong, null_a;
    bool acts_on_a, acts_on_b;
  };
  // A native with false in both columns may still answer a type A handle: HasResource and
  // GetComponentFloat return a value but leave no trace in the snapshot. GetComponentFloat gives
  // 0.0 from the component and -7.5 from the default, so the two sources cannot be confused.
  const Row rows[] = {
      {"Show", kShow, kInt1, kInt0, kInt0, kInt1, true, false},
      {"ShowAndResetNodes", kShowAndResetNodes, kInt0, kInt0, kInt0, kInt0, true, false},
      {"Hide", kHide, kInt1, kInt1, kInt0, kInt1, true, true},
      {"HideAndResetNodes", kHideAndResetNodes, kInt0, kInt0, kInt0, kInt0, true, false},
      {"DisableNodeTree", kDisableNodeTree, kId0, kId0, kId0, kId0, true, true},
      {"DisableNode", kDisableNode, kId0, kId0, kId0, kId0, true, true},
      {"EnableNodeTree", kEnableNodeTree, kId0, kId0, kId0, kId0, true, true},
      {"EnableNode", kEnableNode, kId0, kId0, kId0, kId0, true, true},
      {"HasResource", kHasResource, {st::kId, 1}, kInt0, kInt0, kInt0, false, false},
      {"QueryComponent48", kQueryComponent48, kInt0, kInt0, kInt0, kInt0, false, false},
      {"QueryComponent44", kQueryComponent44, kInt1, kInt0, kInt0, kInt0, true, false},  // records its query
      {"GetComponentFloat", kGetComponentFloat, {st::kFloat, 0}, kFloatEmpty, kFloatEmpty, kFloatEmpty, false, false},
      {"SetTrackValue", kSetTrackValue, kInt1, kInt0, kInt0, kInt1, true, false},
      {"SetTrackPosition", kSetTrackPosition, kInt0, kInt0, kInt0, kInt0, true, false},
      {"PlayAnimation", kPlayAnimation, kId0, kId0, kId0, kId0, true, false},
      {"PlayAnimationFrom", kPlayAnimationFrom, kId0, kId0, kId0, kId0, true, false},
      {"SetEventCallbacks", kSetEventCallbacks, kId0, kId0, kId0, kId0, true, true},
      {"ClearEventCallbacks", kClearEventCallbacks, kId0, kId0, kId0, kId0, true, true},
      {"ResetMarkedNodeParameters", kResetMarkedNodeParameters, kId0, kId0, kId0, kId0, true, true},
  };
  // The marked node ResetMarkedNodeParameters changes. Its mark is the
  // link flag, so the node walks read its block as two link entries: 0xFF
  // bytes make both name no node.
  const u32 parameters = image_.Reserve(32);
  // Runs before each case, because a reset writes the same float every time. Without the refill,
  // the type B case would find the value already there and look as if nothing had happened.
  const auto reset_parameters = [parameters] { std::memset(Translate<u8>(parameters), 0xFF, 32); };
  // Node 4 is given kind 2, so the reset changes just the float at byte 12 of the block, which is
  // enough for the snapshot to differ.
  Store<u16>(Node(4) + kNodeFlagsOffset, M::kMarkedNodeFlag);
  Store<u32>(Node(4) + M::kNodeKindOffset, 2);
  Store<u32>(Node(4) + M::kNodeParametersOffset, parameters);

  const std::vector<std::pair<u32, u32>> watched = {
      {model_, 256u}, {states_, kNodeCount}, {entry_, kLayerEntrySize}, {parameters, 32u}};
  // Copies the calls out of the log, so a snapshot taken earlier does not grow when later calls
  // are recorded.
  const auto snapshot = [&](const ScopedCallLog& log) {
    Snapshot s;
    for (const auto& [address, size] : watched) {
      const u8* p = Translate<u8>(address);
      s.bytes.insert(s.bytes.end(), p, p + size);
    }
    s.calls = log.calls();
    return s;
  };
  struct Case {
    const char* name;
    u32 model;
    s32 type;
  };
  // The order is tied to the index tests below: 0 reads row.a, 1 row.b, 2 row.wrong and 3
  // row.null_a.
  const Case cases[] = {{"type A", model_, CodeA()},
                        {"type B", model_, CodeB()},
                        {"an integer", model_, st::kInt},
                        {"type A, no model", 0, CodeA()}};
  for (const Row& row : rows) {
    for (u32 c = 0; c < 4; ++c) {
      SCOPED_TRACE(fmt::format("{} given {}", row.name, cases[c].name));
      // Every watched area returns to its starting value, so a case cannot inherit the effect of
      // the one before it.
      ResetStates();
      reset_parameters();
      ModelObject::At(model_).flags = 0;
      for (u32 w = 0; w < 4; ++w) Store<u32>(entry_ + kLayerEntryCallback + 4 * w, 0xEEEEEEEE);
      // The log must exist before the first snapshot: its call list is then empty, and whatever
      // the native causes to be recorded counts as a difference.
      ScopedCallLog log;
      const Snapshot before = snapshot(log);
      // One argument list serves all rows. kResourceId equals NodeId(1), so the second argument
      // works as node id, resource id, animation id and callback word; read as a float it is tiny
      // but not 0.
      const u32 record = With(cases[c].model, cases[c].type).Id(kResourceId).Id(0x22).Call(row.native, 0);
      const Answer expected = c == 0 ? row.a : c == 1 ? row.b : c == 2 ? row.wrong : row.null_a;
      EXPECT_EQ(Type(record), expected.type);
      EXPECT_EQ(Payload(record), expected.payload);
      // Cases 2 and 3 can never set this, so a wrong type and a null model must leave every
      // watched byte and the call list unchanged.
      const bool acts = (c == 0 && row.acts_on_a) || (c == 1 && row.acts_on_b);
      EXPECT_EQ(snapshot(log) != before, acts) << (acts ? "nothing changed" : "something changed");
    }
  }
}

// Compares the states of all six nodes in each row, so a node switched by mistake fails as surely
// as one that was missed.
TEST_F(ModelNativesTest, NodeNativesSwitchTheNodeOrItsSubtreeByMode) {
  constexpr u8 kOn = 0x03;   // mode 0 on 0x07
  constexpr u8 kOff = 0x01;  // mode 2 on 0x07
  // Marks an untouched node; the short name keeps the rows aligned as pictures of the tree.
  constexpr u8 k__ = kInitialState;
  struct Row {
    const char* name;
    u32 native;
    u32 node_id;
    std::vector<u8> states;
  };
  // The id 0x999 in the last row is listed in the resource table but belongs to no node, so the
  // node natives must not match it.
  const Row rows[] = {
      {"the subtree of node 1: its children, not its sibling",
       kDisableNodeTree,
       NodeId(1),
       {k__, kOff, k__, kOff, kOff, k__}},
      {"node 1 alone", kDisableNode, NodeId(1), {k__, kOff, k__, k__, k__, k__}},
      {"the root's tree reaches node 5 through node 2's link",
       kEnableNodeTree,
       NodeId(0),
       {kOn, kOn, kOn, kOn, kOn, kOn}},
      {"a node with a link stands for the linked node", kEnableNodeTree, NodeId(2), {k__, k__, kOn, k__, k__, kOn}},
      {"node 4 alone", kEnableNode, NodeId(4), {k__, k__, k__, k__, kOn, k__}},
      {"an identifier the definition lacks", kDisableNodeTree, 0x999, {k__, k__, k__, k__, k__, k__}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetStates();
    With(model_, CodeA()).Id(row.node_id).Call(row.native, 0);
    EXPECT_EQ(States(), row.states);
  }
  // The same identifier on a model without an instance, or without nodes.
  ResetStates();
  // Takes away the instance for one call, then puts it back and empties the node table for the
  // next. Both calls use a type B handle, so they also pass the wider type test before finding
  // nothing to change.
  ModelObject::At(model_).firstInstance = 0;
  With(model_, CodeB()).Id(NodeId(0)).Call(kDisableNodeTree, 0);
  ModelObject::At(model_).firstInstance = instance_;
  Store<u32>(definition_ + offsetof(RenderResource, nodeCount), 0);
  With(model_, CodeB()).Id(NodeId(0)).Call(kDisableNodeTree, 0);
  EXPECT_EQ(States(), std::vector<u8>(kNodeCount, kInitialState));
}

// Follows one model through being shown and then hidden, with a single part added so that the
// effect on the instance can be read from the part's bytes.
TEST_F(ModelNativesTest, ShowingAndHidingWithResetClearTheWholeTree) {
  const u32 parts = image_.Reserve(4);
  const u32 part = Zeroed(image_.Reserve(128), 128);
  // The part table is an array of addresses whose length is kept in the definition, so table and
  // count have to be set together.
  Store<u32>(parts, part);
  Store<u32>(instance_ + kRenderInstancePartTableOffset, parts);
  Store<u32>(definition_ + kDefinitionPartCountOffset, 1);

  ScopedCallLog log;
  With(model_, CodeA()).Call(kShowAndResetNodes, 0);
  // Only keeps the named calls and their sequence, so the check fixes the order of these three and
  // ignores other recorded calls.
  EXPECT_EQ(log.Only({"ModelObject::UpdateTransform", "RenderInstance::Show", "ModelObject::UpdateInstances"}),
            (std::vector<std::string>{"ModelObject::UpdateTransform", "RenderInstance::Show",
                                      "ModelObject::UpdateInstances"}));
  EXPECT_EQ(ModelObject::At(model_).flags & model_flag::kShown, model_flag::kShown);
  EXPECT_EQ(Load<u8>(part + kPartShownOffset), 1);
  // All six nodes went from 0x07 to 0x01, node 5 included, which the walk from node 0 reaches only
  // through node 2's link.
  EXPECT_EQ(States(), std::vector<u8>(kNodeCount, 0x01));

  ResetStates();
  // Set by hand, because the check that hiding clears this byte would prove nothing if it were 0
  // already.
  Store<u8>(part + kPartVisibleOffset, 1);
  With(model_, CodeA()).Call(kHideAndResetNodes, 0);
  // Masking with both flags checks two things at once: the shown bit is gone and the snap bit is
  // set.
  EXPECT_EQ(ModelObject::At(model_).flags & (model_flag::kShown | model_flag::kSnapPending), model_flag::kSnapPending);
  EXPECT_EQ(Load<u8>(part + kPartShownOffset), 0);
  EXPECT_EQ(Load<u8>(part + kPartVisibleOffset), 0);
  EXPECT_EQ(States(), std::vector<u8>(kNodeCount, 0x01));

  // A type B handle is hidden by Hide and left alone by HideAndResetNodes.
  ModelObject::At(model_).flags = model_flag::kShown;
  const u32 record = With(model_, CodeB()).Call(kHideAndResetNodes, 0);
  EXPECT_EQ(Type(record), st::kInt);
  EXPECT_EQ(ModelObject::At(model_).flags, model_flag::kShown);
  With(model_, CodeB()).Call(kHide, 0);
  // Compares the whole flag word: from kShown alone, hiding must leave exactly kSnapPending.
  EXPECT_EQ(ModelObject::At(model_).flags, model_flag::kSnapPending);
}

// Both rows must answer with the unsigned type. The integer 0 of a refused handle has the same
// payload, so comparing payloads alone could not separate them.
TEST_F(ModelNativesTest, HasResourceTellsAMissingResourceFromAWrongType) {
  EXPECT_EQ(Payload(With(model_, CodeA()).Id(kResourceId).Call(kHasResource, 0)), 1u);
  struct Row {
    const char* name;
    u32 id;
    bool instance;
  };
  for (const Row& row :
       {Row{"a resource the table lacks", 0x1234, true}, Row{"a model without an instance", kResourceId, false}}) {
    SCOPED_TRACE(row.name);
    // The second row asks for an id the table does list, so only the missing instance can account
    // for the 0.
    ModelObject::At(model_).firstInstance = row.instance ? instance_ : 0u;
    const u32 record = With(model_, CodeA()).Id(row.id).Call(kHasResource, 0);
    EXPECT_EQ(Type(record), st::kId);
    EXPECT_EQ(Payload(record), 0u);
  }
}

// Play calls as the least component records them: the clip, f1, f2 and the
// integer argument.
TEST_F(ModelNativesTest, PlayNativesMapTheirOptionalArguments) {
  struct Row {
    const char* name;
    u32 native;
    // Total number of arguments, including the model and the animation id.
    u32 count;
    std::string expected;
  };
  // The values 2 and -7.5 are kFull and kEmpty, read from the image when f1 or f2 is absent. With
  // five arguments the script passes 3: PlayAnimation hands on 2, PlayAnimationFrom hands on 3.
  const Row rows[] = {
      {"PlayAnimation, two arguments", kPlayAnimation, 2, "InstanceGroup::Play 0000ABCD 2 -7.5 FFFFFFFF"},
      {"PlayAnimation, three", kPlayAnimation, 3, "InstanceGroup::Play 0000ABCD 0.5 -7.5 FFFFFFFF"},
      {"PlayAnimation, four", kPlayAnimation, 4, "InstanceGroup::Play 0000ABCD 0.5 0.25 FFFFFFFF"},
      {"PlayAnimation, five: the count less one", kPlayAnimation, 5, "InstanceGroup::Play 0000ABCD 0.5 0.25 00000002"},
      {"PlayAnimationFrom, two", kPlayAnimationFrom, 2, "InstanceGroup::Play 0000ABCD 2 -7.5 00000000"},
      {"PlayAnimationFrom, five: the start as given", kPlayAnimationFrom, 5,
       "InstanceGroup::Play 0000ABCD 0.5 0.25 00000003"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NativeCallBuilder call = With(model_, CodeA());
    call.Id(0xABCD);
    const u32 extra[] = {std::bit_cast<u32>(0.5f), std::bit_cast<u32>(0.25f), 3};
    // Index 4 is the integer argument and the ones before it are floats. For a count of 4 the loop
    // adds 0.5 and 0.25 and stops.
    for (u32 i = 2; i < row.count; ++i) call.Argument(extra[i - 2], i == 4 ? st::kInt : st::kFloat);
    ScopedCallLog log;
    call.Call(row.native, 0);
    const std::vector<std::string> calls = log.calls();
    // An assertion and not an expectation, since the next line indexes the first call.
    ASSERT_EQ(calls.size(), 1u);
    // Cuts the text at its last space, so the final word does not take part in the comparison.
    EXPECT_EQ(calls[0].substr(0, calls[0].rfind(' ')), row.expected) << "the last word is the unused start";
  }
  // No component: nothing is played.
  ModelObject::At(model_).component = 0;
  ScopedCallLog log;
  With(model_, CodeA()).Id(0xABCD).Call(kPlayAnimation, 0);
  EXPECT_TRUE(log.calls().empty());
}

TEST_F(ModelNativesTest, ResetMarkedNodeParametersWritesByKindAndSkipsMissingBlocks) {
  struct Row {
    u32 node;
    u16 flags;
    u32 kind;
    bool block;
    // The offsets are in bytes, so these are the first and the fourth float. The 9.0 in the rows
    // is the fill, meaning not written.
    std::vector<f32> expected;  // words 0 and 12 of the block
  };
  // Each row differs from the writing cases in one respect: kind, mark or block. Kind 2 expects
  // the first parameter in the fourth float, where kind 3 has the second.
  const Row rows[] = {
      {0, M::kMarkedNodeFlag, 3, true, {kParameterFirst, kParameterSecond}},
      {1, M::kMarkedNodeFlag, 2, true, {9.0f, kParameterFirst}},
      {2, M::kMarkedNodeFlag, 1, true, {9.0f, 9.0f}},  // another kind
      {3, 0, 3, true, {9.0f, 9.0f}},                   // not marked
      {4, M::kMarkedNodeFlag, 3, false, {}},           // no block
  };
  std::vector<u32> blocks;
  for (const Row& row : rows) {
    const u32 block = row.block ? image_.Floats({9, 9, 9, 9}) : 0u;
    blocks.push_back(block);
    Store<u16>(Node(row.node) + kNodeFlagsOffset, row.flags);
    Store<u32>(Node(row.node) + M::kNodeKindOffset, row.kind);
    // For the row without a block this stores 0, and the native has to pass over that node and
    // still finish the loop.
    Store<u32>(Node(row.node) + M::kNodeParametersOffset, block);
  }
  // A type B handle is enough for this native, unlike the play and show natives.
  With(model_, CodeB()).Call(kResetMarkedNodeParameters, 0);
  for (u32 i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(fmt::format("node {}", rows[i].node));
    if (rows[i].block) {
      EXPECT_EQ(Load<f32>(blocks[i]), rows[i].expected[0]);
      EXPECT_EQ(Load<f32>(blocks[i] + 12), rows[i].expected[1]);
      // The float at byte 4 keeps its fill for every kind, so a write at a wrong offset would show
      // here.
      EXPECT_EQ(Load<f32>(blocks[i] + 4), 9.0f);
    }
  }
}

// Creation through a registered table: entry 0x55's object is a node list
// holding one item (a resource of one node) whose root is named 0x77.
TEST_F(ModelNativesTest, CreateFindsTheRegisteredItemAndAnswersATypeAHandle) {
  // The id map has to exist before the table is registered further down, as Create looks the
  // registration id up in it.
  GlobalIdMap::Construct();
  const u32 root = loaded_file_test::Zeroed(64);
  Store<u32>(root + NodeList::kRecordNameOffset, 0x77);
  const u32 item = loaded_file_test::Zeroed(kRenderResourceSize);
  orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), root);
  // Three words: the count 1, the address of the item array, and that array itself, with its only
  // element at byte 8.
  const u32 list = AllocateMemory(12);
  Store<u32>(list, 1);
  Store<u32>(list + 4, list + 8);
  Store<u32>(list + 8, item);
  // One count word followed by two entries of 16 bytes, at bytes 4 and 20, which makes 36 bytes in
  // all.
  const u32 table = AllocateMemory(4 + 32);
  Store<u32>(table, 2);
  RegistrationEntry& e = *Translate<RegistrationEntry>(table + 4);
  e.identifier = 0x55;
  e.object = list;
  e.dataOffset = 0;
  // Registered but without an object, to reach the case where the id is found and there is still
  // no list.
  RegistrationEntry& empty = *Translate<RegistrationEntry>(table + 20);
  empty.identifier = 0x56;
  empty.object = 0;
  empty.dataOffset = 0;
  registration_test::RegisterRelocatedTable(table);

  const u32 name = image_.Text("crate");
  struct Refused {
    const char* why;
    std::vector<std::pair<u32, u8>> arguments;
  };
  // Each row spoils one condition and keeps the others valid, so each refusal has a single cause.
  // The last row passes the same name address, typed as an integer.
  const Refused refused[] = {
      {"two arguments", {{name, st::kStaticText}, {0x55, st::kId}}},
      {"an unregistered identifier", {{name, st::kStaticText}, {0x57, st::kId}, {0x77, st::kId}}},
      {"an entry without an object", {{name, st::kStaticText}, {0x56, st::kId}, {0x77, st::kId}}},
      {"no item of the hash", {{name, st::kStaticText}, {0x55, st::kId}, {0x78, st::kId}}},
      {"a name that is not a text", {{name, st::kInt}, {0x55, st::kId}, {0x77, st::kId}}},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.why);
    NativeCallBuilder call(image_);
    for (const auto& [payload, type] : r.arguments) call.Argument(payload, type);
    const u32 record = call.Call(kCreate, 0);
    EXPECT_EQ(Type(record), st::kNil);
    EXPECT_EQ(Payload(record), 0u);
  }

  // Three arguments are the least that Create accepts; the fourth is the animation id and must
  // change nothing in the returned handle.
  for (const u32 count : {3u, 4u}) {
    SCOPED_TRACE(fmt::format("{} arguments", count));
    NativeCallBuilder call(image_);
    call.Argument(name, st::kStaticText).Id(0x55).Id(0x77);
    if (count == 4) call.Id(0xF7050A5B);
    ScopedCallLog log;
    const u32 record = call.Call(kCreate, 0);
    ASSERT_EQ(static_cast<s32>(Type(record)), CodeA());
    const u32 model = Payload(record);
    // Asserted because the following lines read fields through this address.
    ASSERT_NE(model, 0u);
    // The model's name comes from the text argument, not from the item, whose root is named 0x77.
    // The next check shows that the item became the definition of the first instance.
    EXPECT_EQ(ModelObject::At(model).nameHash, NameId("crate"));
    EXPECT_EQ(Load<u32>(ModelObject::At(model).firstInstance + kRenderInstanceDefinitionOffset), item);
    // A new model has no component until its animator is made, so even the
    // fourth argument plays nothing yet.
    for (const std::string& c : log.calls()) EXPECT_EQ(c.find("InstanceGroup::Play"), std::string::npos) << c;
  }
}

// A script machine whose module keeps running, with a function that
// records 31 when called.
class ModelCallbackScriptTest : public natives_test::ScriptsTest {};

// Takes a callback through its whole life: installed by the native, fired as the component would
// fire it, and then cleared.
TEST_F(ModelCallbackScriptTest, AnEventEntryRunsTheScriptFunctionByHash) {
  RunStaticInitialisers();
  Module("rig", natives_test::Source(R"(
.variables 0
.function on_step
loop:
    push.int -1
    yield
    jump loop
on_step:
    push.int8 31
    native 1, {record}
    pop
    push.nil
    return
)"));
  const u32 machine = ScriptInstancePool::Spawn(NameId("rig"), 20, 0);
  // The address is stored in the entry and passed to guest code later, so the test stops here if
  // no machine was made.
  ASSERT_NE(machine, 0u);

  const u32 group = image_.Reserve(sizeof(InstanceGroup));
  InstanceGroup::Construct(group);
  const u32 entry = image_.Reserve(kLayerEntrySize);
  InstanceGroup::At(group).activeLayers = entry;
  // This model gets a component but no render instance, which shows that installing a callback
  // does not depend on one.
  const u32 model = image_.Reserve(sizeof(ModelObject));
  ModelObject::Construct(model, 0);
  ModelObject::At(model).component = group;

  // The last argument of Call is the machine. The other tests pass 0 there, because the natives
  // they call do not read it.
  NativeCallBuilder(image_)
      .Argument(model, static_cast<u8>(NamedScriptTypeCode(NamedScriptType::kModelHandle)))
      .Id(0xA)
      .Id(0xB)
      .Call(kSetEventCallbacks, machine);
  // The entry holds four words in a row: function, machine, word a and word b. This check and the
  // next two read the last three.
  EXPECT_EQ(Load<u32>(entry + kLayerEntryCallback + 4), machine);
  EXPECT_EQ(Load<u32>(entry + kLayerEntryCallback + 8), 0xAu);
  EXPECT_EQ(Load<u32>(entry + kLayerEntryCallback + 12), 0xBu);

  // The component fires the entry with the hash of the function to run.
  GuestCall<void>(Load<u32>(entry + kLayerEntryCallback), Load<u32>(entry + kLayerEntryCallback + 4),
                  NameId("on_step"));
  EXPECT_EQ(natives_test::Recorded(), std::vector<natives_test::Value>{natives_test::Int(31)});

  // Clears with a type A handle what a type B handle installed: the entry belongs to the model's
  // component, not to the handle. No further arguments are needed.
  NativeCallBuilder(image_)
      .Argument(model, static_cast<u8>(NamedScriptTypeCode(NamedScriptType::kModel)))
      .Call(kClearEventCallbacks, machine);
  // All four words must be 0, the function included, since a leftover function address would still
  // look like an installed callback.
  for (u32 w = 0; w < 4; ++w) EXPECT_EQ(Load<u32>(entry + kLayerEntryCallback + 4 * w), 0u);
}

}  // namespace
