// The game-object base on the real allocators and the real state-machine
// component: root operations over parent chains, state-record selection,
// the relays through recording components, construction and destruction.

#include "port/game/world/objects/game_object.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/components/playfield_state.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using C = StateMachineComponent;

// The recorders are plain functions bound into guest tables and get no fixture, so they reach the
// running test's log through this pointer.
std::vector<std::string>* g_calls = nullptr;
// After MakeChain, index 0 is the child, 1 its parent and 2 the root. The recorders print these
// indices in place of addresses.
u32 g_objects[3] = {};

// The object whose component is `component`, by its index in g_objects.
int IndexOfComponent(u32 component) {
  for (int i = 0; i < 3; ++i) {
    if (GameObject::ComponentOf(g_objects[i]) == component) {
      return i;
    }
  }
  // Shows up in the log as object -1 when a component belongs to none of the three.
  return -1;
}

// A recorder receives only the component's address, so the slot number has to be part of the
// function itself; each slot gets its own instance.
template <int kSlot>
void RecordComponent(u32 component) {
  g_calls->push_back(fmt::format("slot {} of object {}", kSlot, IndexOfComponent(component)));
}
// Printing the first float is enough to show that the vector's address arrived intact.
void RecordComponentVector(u32 component, u32 vector) {
  g_calls->push_back(fmt::format("slot 8 of object {} with {:.1f}", IndexOfComponent(component), Load<f32>(vector)));
}
// Logs the root's state at the moment of the call, which tells whether the reset has already
// happened: 3 means not yet, 2 means it came first.
void RecordRestart(u32 object) {
  g_calls->push_back(fmt::format("restart hook at state {}", GameObject::GetState(GameObject::Root(object))));
}

class GameObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls = &calls_;
  }
  void TearDown() override {
    g_calls = nullptr;
    // Zeroed so that the next test does not start with this test's object addresses.
    for (u32& o : g_objects) {
      o = 0;
    }
    GuestTest::TearDown();
  }

  // A constructed object in allocated storage, with a parent.
  u32 Make(u32 parent = 0) {
    // Comes from the real allocator because the deleting destructor hands the storage to
    // FreeMemory when bit 0 is set.
    const u32 object = AllocateMemory(GameObject::kSize);
    EXPECT_NE(object, 0u);
    GameObject::Construct(object);
    // Has to follow Construct, which sets the parent link to 0.
    GameObject::At(object).parent = parent;
    return object;
  }
  // grandparent <- parent <- child, in g_objects as 2, 1, 0.
  void MakeChain() {
    // Built from the root down, since each object needs its parent's address.
    g_objects[2] = Make();
    g_objects[1] = Make(g_objects[2]);
    g_objects[0] = Make(g_objects[1]);
  }
  // A table of records with the keys, each followed by `follow[i]`.
  u32 Table(const std::vector<s32>& keys, const std::vector<s32>& follow = {}) {
    // Room for the header, one 20-byte record for each key and one spare: two keys take 12 + 40 +
    // 20 = 72 bytes.
    const u32 table = image_.Reserve(kStateRecordTableHeader + 20 * static_cast<u32>(keys.size()) + 20, 4);
    for (size_t i = 0; i < keys.size(); ++i) {
      StateRecord& r = *Translate<StateRecord>(table + kStateRecordTableHeader + 20 * static_cast<u32>(i));
      r.kind = static_cast<u32>(keys[i]);
      // A key with no entry in `follow` gets 0 as its next kind.
      r.nextKind = i < follow.size() ? static_cast<u32>(follow[i]) : 0u;
    }
    return table;
  }
  // Mirrors the address arithmetic of SelectRootStateRecord, so that tests can compare
  // currentRecord with an index.
  static u32 Record(u32 table, u32 index) { return table + kStateRecordTableHeader + 20 * index; }
  static C& Component(u32 object) { return GameObject::At(object).component; }

  ImageBuilder image_;
  std::vector<std::string> calls_;
};

TEST_F(GameObjectTest, ConstructionLinksTheComponentAndLeavesTheDerivedAreaAsAllocated) {
  const u32 object = AllocateMemory(GameObject::kSize);
  ASSERT_NE(object, 0u);
  // The pattern proves that the zeros checked below were written by Construct, and shows which
  // bytes it left alone.
  tol::memory::Fill(object, 0xCD, GameObject::kSize);
  // An invented list head, used only as a value: construction must move it into the new
  // component's nextComponent.
  Store<u32>(C::kListHead, 0x12340000);
  GameObject::Construct(object);
  const GameObject& o = GameObject::At(object);
  EXPECT_EQ(o.classTable, GameObject::ClassTable());
  EXPECT_EQ(Load<u32>(C::kListHead), GameObject::ComponentOf(object)) << "the newest component heads the list";
  EXPECT_EQ(o.component.nextComponent, 0x12340000u);
  EXPECT_EQ(o.component.classTable, C::BaseTable());
  EXPECT_EQ(o.component.name[0], 0);
  // The u32 braces turn each big-endian field into a host value, which gives the list one element
  // type.
  for (u32 word : {u32{o.component.top}, u32{o.component.depth}, u32{o.component.flags}, u32{o.component.pending},
                   u32{o.currentRecord}, u32{o.currentRecordWord}, u32{o.recordTable}, u32{o.parent}, u32{o.linkWord},
                   u32{o.valueWord}, u32{o.spareWord}}) {
    EXPECT_EQ(word, 0u);
  }
  EXPECT_EQ(o.state, kGameObjectRestarted);
  EXPECT_EQ(o.secondState, kGameObjectRestarted);
  EXPECT_EQ(o.rootFlag, 0);
  // +32 and +912 are the first and last words of the 884-byte derived area.
  EXPECT_EQ(Load<u32>(object + 32), 0xCDCDCDCDu) << "the derived area is not the base's";
  EXPECT_EQ(Load<u32>(object + 912), 0xCDCDCDCDu);
}

TEST_F(GameObjectTest, DestructionRestoresTheBaseTableAndUnlinksTheComponent) {
  const u32 first = Make();
  const u32 second = Make();
  ASSERT_EQ(Load<u32>(C::kListHead), GameObject::ComponentOf(second));
  // Plays the part of a derived class's table, which Destruct must overwrite.
  GameObject::At(second).classTable = 0x55555555;
  GameObject::Destruct(second);
  EXPECT_EQ(GameObject::At(second).classTable, GameObject::ClassTable());
  EXPECT_EQ(Load<u32>(C::kListHead), GameObject::ComponentOf(first)) << "the second component left the list";
  // Flags 1 also frees the storage, so the returned address is only compared, not read through.
  EXPECT_EQ(GuestVirtualCall<u32>(first, GameObject::kDeletingDestructorSlot, 1u), first);
  EXPECT_EQ(Load<u32>(C::kListHead), 0u);
}

TEST_F(GameObjectTest, RootWritesChangeOnlyTheTopmostObject) {
  MakeChain();
  // Copies the array, so the names follow its index order: 0, 1, 2.
  const auto [child, parent, grandparent] = g_objects;
  GameObject::SetRootState(child, kGameObjectEnded);
  EXPECT_EQ(GameObject::At(grandparent).state, kGameObjectEnded);
  EXPECT_EQ(GameObject::At(parent).state, kGameObjectRestarted);
  EXPECT_EQ(GameObject::GetState(child), kGameObjectRestarted) << "the child keeps its own word";
  GameObject::SetRootFlag(child, 1);
  EXPECT_EQ(GameObject::At(grandparent).rootFlag, 1);
  EXPECT_EQ(GameObject::GetFlagByte(child), 0) << "the flag byte read is the object's own";
  EXPECT_EQ(GameObject::GetFlagByte(parent), 0);

  // Goes through the class table, which also checks that the slot is bound to the right method.
  GuestVirtualCall<void>(child, GameObject::kResetRootStateSlot);
  EXPECT_EQ(GameObject::At(grandparent).state, kGameObjectCleared);
  // Starts one level higher than the call before and must end at the same root.
  GuestVirtualCall<void>(parent, GameObject::kEndRootStateSlot);
  EXPECT_EQ(GameObject::At(grandparent).state, kGameObjectEnded);

  // A topmost object is its own root.
  const u32 alone = Make();
  GameObject::SetRootFlag(alone, 1);
  EXPECT_EQ(GameObject::At(alone).rootFlag, 1);
}

TEST_F(GameObjectTest, RestartCallsTheHookBeforeTheRootStateIsReset) {
  MakeChain();
  // The child's class: the base's table with a restart hook of its own.
  std::vector<u32> slots(GameObject::kSlotCount);
  for (u32 i = 0; i < GameObject::kSlotCount; ++i) {
    slots[i] = Load<u32>(GameObject::ClassTable() + 4 * i);
  }
  // Offset 76 is entry 19. Only the child gets this table, so the hook runs only if the restart
  // calls it on the child.
  slots[GameObject::kOnRestartSlot / 4] = ImageBuilder::Bind(GuestEntry<&RecordRestart>);
  GameObject::At(g_objects[0]).classTable = image_.DispatchTable(slots);
  // State 3 rather than the construction value 2; otherwise the last check would hold even if
  // nothing had been reset.
  GameObject::SetRootState(g_objects[0], kGameObjectEnded);
  GuestVirtualCall<void>(g_objects[0], GameObject::kRestartRootStateSlot);
  EXPECT_EQ(calls_, (std::vector<std::string>{"restart hook at state 3"}));
  EXPECT_EQ(GameObject::At(g_objects[2]).state, kGameObjectRestarted);
}

TEST_F(GameObjectTest, OnlyClearedAndEndedStatesAreInactive) {
  const u32 object = Make();
  const u32 expected[] = {0, 1, 1, 0, 1};  // states 0 to 4
  // 1 and 4 have no name in GameObjectState. They show that the method rules out 0 and 3 instead
  // of asking for 2.
  for (s32 state = 0; state <= 4; ++state) {
    GameObject::At(object).state = state;
    EXPECT_EQ(GuestVirtualCall<u32>(object, GameObject::kIsStateActiveSlot), expected[state]) << "state " << state;
  }
}

TEST_F(GameObjectTest, TheBaseMethodsReadAndResetTheirWords) {
  const u32 object = Make();
  GameObject& o = GameObject::At(object);
  o.valueWord = 0xABCD;
  // Differs from 2, so that the reset below has a visible effect.
  o.secondState = 9;
  EXPECT_EQ(GuestVirtualCall<u32>(object, GameObject::kGetValueWordSlot), 0xABCDu);
  GuestVirtualCall<void>(object, GameObject::kResetSecondStateSlot);
  EXPECT_EQ(o.secondState, kGameObjectRestarted);
  o.state = 4;
  EXPECT_EQ(GuestVirtualCall<u32>(object, GameObject::kGetStateSlot), 4u);
  o.rootFlag = 6;
  EXPECT_EQ(GuestVirtualCall<u32>(object, GameObject::kGetFlagByteSlot), 6u);
}

TEST_F(GameObjectTest, RecordSearchStopsAfterFortyTwoRecordsAndTheLowerIndexWins) {
  MakeChain();
  const u32 root = g_objects[2];
  // One record more than the search covers. Key 1 fills every place that is not changed below.
  std::vector<s32> keys(43, 1);
  keys[5] = 7;
  keys[9] = 7;
  keys[42] = 9;  // the 43rd record
  const u32 table = Table(keys);
  GameObject::At(root).recordTable = table;

  tol::system::ScopedCallLog log;
  // Called on the child, so both the table and the component that takes the state have to be found
  // two links up, at the root.
  const u32 state = GameObject::SelectRootStateRecord(g_objects[0], 7);
  EXPECT_EQ(GameObject::At(root).currentRecord, Record(table, 5)) << "the lower of two equal keys";
  ASSERT_NE(state, 0u);
  EXPECT_EQ(Translate<PlayfieldState>(state)->kind, 7u);
  EXPECT_EQ(Component(root).pending, state) << "the root's component holds the state";
  EXPECT_EQ(Component(g_objects[0]).pending, 0u);

  // The loop ends at index 41. Starting from the middle object also shows that the climb works
  // from any level.
  EXPECT_EQ(GameObject::FindRootStateRecord(g_objects[1], 9), 0u) << "record 42 lies past the search";
  EXPECT_EQ(GameObject::At(root).currentRecord, 0u);

  // Set by hand, because the miss above has already cleared it; without this the last check could
  // not show that a root with no table clears it too.
  GameObject::At(root).currentRecord = Record(table, 0);
  GameObject::At(root).recordTable = 0;
  EXPECT_EQ(GameObject::SelectRootStateRecord(root, 1), 0u) << "a root without a table finds nothing";
  EXPECT_EQ(GameObject::At(root).currentRecord, 0u);
}

TEST_F(GameObjectTest, ASelectedRecordReplacesTheTopStateAndAPopLeavesAndDeletesIt) {
  const u32 object = Make();
  // Record 0 has key 4 and leads to 6; record 1 has key 6 and leads to 12.
  const u32 table = Table({4, 6}, {6, 12});
  GameObject::At(object).recordTable = table;
  const u32 component = GameObject::ComponentOf(object);

  tol::system::ScopedCallLog log;
  GameObject::SelectRootStateRecord(object, 4);
  // Selecting leaves the state pending, and Enter runs only at this processing. The stack is still
  // empty, so the log has no Leave.
  C::ProcessFlags(component);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"PlayfieldState::Enter"}));
  log.Clear();

  // Record 0 is current and its nextKind is 6, so the search stops at record 1, at table + 12 + 20
  // = table + 32.
  GameObject::AdvanceRootStateRecord(object);
  EXPECT_EQ(GameObject::At(object).currentRecord, Record(table, 1));
  EXPECT_EQ(Component(object).flags, C::kReplaceRequest);
  C::ProcessFlags(component);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"PlayfieldState::Leave", "PlayfieldState::Enter"}))
      << "the record's state replaces the top one";
  // A push would have made the depth 2; a replacement keeps it at 1.
  EXPECT_EQ(Component(object).depth, 1u);
  EXPECT_EQ(Translate<PlayfieldState>(Component(object).top)->kind, 6u);
  log.Clear();

  // The argument is arbitrary, since RequestRootStatePop ignores it.
  GameObject::SetRootStateRecord(object, 0x1234);
  EXPECT_EQ(Component(object).flags, C::kPopRequest) << "posted, carried out at the next processing";
  C::ProcessFlags(component);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"PlayfieldState::Leave"}));
  EXPECT_EQ(Component(object).top, 0u);
  EXPECT_EQ(Component(object).depth, 0u);

  // Record 1 follows on with key 12, which no record carries.
  GameObject::At(object).currentRecord = Record(table, 1);
  // The miss returns before ReplaceState is reached, so no request is posted and the flags stay 0.
  GameObject::AdvanceRootStateRecord(object);
  EXPECT_EQ(GameObject::At(object).currentRecord, 0u) << "a missing follow-on key clears the current record";
  EXPECT_EQ(Component(object).flags, 0u);
  GameObject::AdvanceRootStateRecord(object);  // no current record: nothing
  EXPECT_EQ(Component(object).flags, 0u);
}

TEST_F(GameObjectTest, EnteringARootStatePushesOnTheRootsComponent) {
  MakeChain();
  // No object here has a record table: entering by kind needs none.
  GameObject::EnterRootState(g_objects[0], 3);
  EXPECT_EQ(Component(g_objects[2]).flags, C::kReplaceRequest) << "an empty stack: the entry replaces";
  ASSERT_NE(Component(g_objects[2]).pending, 0u);
  EXPECT_EQ(Translate<PlayfieldState>(Component(g_objects[2]).pending)->kind, 3u);
  // The child the call was made on keeps its own component unchanged.
  EXPECT_EQ(Component(g_objects[0]).pending, 0u);
}

TEST_F(GameObjectTest, RelaysReachChildParentAndRootInThatOrder) {
  MakeChain();
  // The entries stand at byte offsets 0 to 20 in steps of 4. The first has no function, as the
  // calls below use only offsets 4 to 20.
  const u32 table = image_.DispatchTable(
      {0, ImageBuilder::Bind(GuestEntry<&RecordComponent<4>>), ImageBuilder::Bind(GuestEntry<&RecordComponentVector>),
       ImageBuilder::Bind(GuestEntry<&RecordComponent<12>>), ImageBuilder::Bind(GuestEntry<&RecordComponent<16>>),
       ImageBuilder::Bind(GuestEntry<&RecordComponent<20>>)});
  for (u32 object : g_objects) {
    // Only the component's table is swapped. The objects keep the base class table, so the relays
    // that run are the real ones.
    Component(object).classTable = table;
  }
  struct Row {
    u32 slot;
    int componentSlot;
  };
  for (Row r :
       {Row{GameObject::kChainSlot12, 12}, Row{GameObject::kChainSlot16, 16}, Row{GameObject::kChainSlot20, 20}}) {
    // Names the slot in a failure message, since the three rows share the same checks.
    SCOPED_TRACE(r.slot);
    calls_.clear();
    GuestVirtualCall<void>(g_objects[0], r.slot);
    const std::string s = fmt::format("slot {} of object ", r.componentSlot);
    EXPECT_EQ(calls_, (std::vector<std::string>{s + "0", s + "1", s + "2"}));
  }
  calls_.clear();
  // 2.5 is the float that the recorder prints; the other three are not looked at.
  const u32 vector = image_.Floats({2.5f, 0.0f, 0.0f, 1.0f});
  // Starts at the middle object, so a line for object 0 would mean that the relay had gone down
  // the chain.
  GuestVirtualCall<void>(g_objects[1], GameObject::kChainSlot8, vector);
  EXPECT_EQ(calls_, (std::vector<std::string>{"slot 8 of object 1 with 2.5", "slot 8 of object 2 with 2.5"}))
      << "a relay climbs from where it is called";
  calls_.clear();
  // Object 0 has two ancestors, so a single line proves that only its own component was called.
  GuestVirtualCall<void>(g_objects[0], GameObject::kCallComponentSlot4Slot);
  EXPECT_EQ(calls_, (std::vector<std::string>{"slot 4 of object 0"})) << "the forward does not climb";
}

}  // namespace
