// The state-machine component's requests on a stack of states whose class
// table records every call with the state's kind, so that a test reads the
// order of enter, leave, suspend, resume and delete.

#include "port/game/render/components/state_machine_component.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/containers/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/layers/frame_step.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using C = StateMachineComponent;

std::vector<std::string>* g_events = nullptr;

u32 KindOf(u32 state) { return Translate<PlayfieldState>(state)->kind; }
void Note(const char* what, u32 state) { g_events->push_back(std::string(what) + " " + std::to_string(KindOf(state))); }

template <const char* kWhat>
void Record(u32 state) {
  Note(kWhat, state);
}
constexpr char kUpdate[] = "update";
constexpr char kEnter[] = "enter";
constexpr char kTick[] = "tick";
constexpr char kEvent[] = "event";
constexpr char kLeave[] = "leave";
constexpr char kResume[] = "resume";
constexpr char kSuspend[] = "suspend";
u32 Delete(u32 state, u32 flags) {
  Note("delete", state);
  return FinishDeletingDestructor(state, flags);
}
// A state that pops itself from its update, as the ending states do.
void PopSelf(u32 state) {
  Note("update", state);
  const u32 component = Translate<PlayfieldState>(state)->component;
  Translate<C>(component)->flags = Translate<C>(component)->flags | C::kPopRequest;
}

class StateMachineComponentTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_events = &events_;
    table_ = image_.DispatchTable(
        {ImageBuilder::Bind(GuestEntry<&Delete>), ImageBuilder::Bind(GuestEntry<&Record<kUpdate>>),
         ImageBuilder::Bind(GuestEntry<&Record<kEnter>>), ImageBuilder::Bind(GuestEntry<&Record<kTick>>),
         ImageBuilder::Bind(GuestEntry<&Record<kEvent>>), ImageBuilder::Bind(GuestEntry<&Record<kEvent>>),
         ImageBuilder::Bind(GuestEntry<&Record<kEvent>>), ImageBuilder::Bind(GuestEntry<&Record<kEvent>>),
         ImageBuilder::Bind(GuestEntry<&Record<kLeave>>), ImageBuilder::Bind(GuestEntry<&Record<kResume>>),
         ImageBuilder::Bind(GuestEntry<&Record<kSuspend>>)});
    component_ = image_.Reserve(sizeof(C));
    Comp().classTable = C::BaseTable();
    C::Link(component_);
  }
  void TearDown() override {
    g_events = nullptr;
    GuestTest::TearDown();
  }

  C& Comp() { return *Translate<C>(component_); }
  // EnterState with the new state's table made the recording one.
  void Enter(u32 kind) {
    C::EnterState(component_, kind);
    if (Comp().pending != 0u) {
      Translate<PlayfieldState>(Comp().pending)->classTable = table_;
    }
  }
  // The kinds on the stack, top first, checked against the depth.
  std::vector<u32> Stack() {
    std::vector<u32> kinds;
    for (u32 s = Comp().top; s != 0 && kinds.size() < 64; s = Translate<PlayfieldState>(s)->next) {
      kinds.push_back(KindOf(s));
    }
    EXPECT_EQ(Comp().depth, kinds.size()) << "the depth counts the stack";
    return kinds;
  }
  void Post(u32 bits) { Comp().flags = Comp().flags | bits; }
  std::vector<std::string> Take() { return std::exchange(events_, {}); }

  ImageBuilder image_;
  std::vector<std::string> events_;
  u32 table_ = 0;
  u32 component_ = 0;
};

TEST_F(StateMachineComponentTest, EnteringOnAnEmptyStackReplacesAndTheFirstProcessingEntersWithoutLeaveOrSuspend) {
  Enter(4);
  EXPECT_EQ(Comp().flags, C::kReplaceRequest);
  EXPECT_TRUE(Stack().empty()) << "nothing happens before the flags are processed";
  C::ProcessFlags(component_);
  EXPECT_EQ(Take(), (std::vector<std::string>{"enter 4"}));
  EXPECT_EQ(Stack(), (std::vector<u32>{4}));
  EXPECT_EQ(Comp().pending, 0u);
  EXPECT_EQ(Comp().flags, 0u);
}

TEST_F(StateMachineComponentTest, APushSuspendsTheTopAndAPopLeavesDeletesAndResumes) {
  Enter(4);
  C::ProcessFlags(component_);
  Take();
  Enter(7);
  EXPECT_EQ(Comp().flags, C::kPushRequest);
  C::ProcessFlags(component_);
  EXPECT_EQ(Take(), (std::vector<std::string>{"suspend 4", "enter 7"}));
  EXPECT_EQ(Stack(), (std::vector<u32>{7, 4}));
  Post(C::kPopRequest);
  C::ProcessFlags(component_);
  EXPECT_EQ(Take(), (std::vector<std::string>{"leave 7", "delete 7", "resume 4"}));
  EXPECT_EQ(Stack(), (std::vector<u32>{4}));
}

TEST_F(StateMachineComponentTest, TwoEntersInARowPushBoth) {
  Enter(2);
  Enter(3);  // its own processing enters kind 2 first
  EXPECT_EQ(Take(), (std::vector<std::string>{"enter 2"}));
  C::ProcessFlags(component_);
  EXPECT_EQ(Take(), (std::vector<std::string>{"suspend 2", "enter 3"}));
  EXPECT_EQ(Stack(), (std::vector<u32>{3, 2}));
}

TEST_F(StateMachineComponentTest, AReplaceLeavesAndDeletesTheTopBeforeEnteringThePending) {
  Enter(2);
  Enter(3);
  C::ProcessFlags(component_);
  Take();
  C::ProcessFlags(component_);
  const u32 state = CreateStateObject(9, component_);
  Translate<PlayfieldState>(state)->classTable = table_;
  Comp().pending = state;
  Post(C::kReplaceRequest);
  C::ProcessFlags(component_);
  EXPECT_EQ(Take(), (std::vector<std::string>{"leave 3", "delete 3", "enter 9"}));
  EXPECT_EQ(Stack(), (std::vector<u32>{9, 2}));
}

TEST_F(StateMachineComponentTest, ReplaceStateAndRequestPopCarryOutEarlierRequestsFirst) {
  Enter(1);
  C::ProcessFlags(component_);
  Enter(2);  // pushed by the replace's own processing
  Take();
  const u32 pending = C::ReplaceState(component_, 5);
  ASSERT_NE(pending, 0u);
  EXPECT_EQ(Take(), (std::vector<std::string>{"suspend 1", "enter 2"}));
  EXPECT_EQ(Comp().pending, pending);
  EXPECT_EQ(KindOf(pending), 5u);
  EXPECT_EQ(Comp().flags, C::kReplaceRequest);
  Translate<PlayfieldState>(pending)->classTable = table_;
  C::ProcessFlags(component_);
  EXPECT_EQ(Take(), (std::vector<std::string>{"leave 2", "delete 2", "enter 5"}));
  EXPECT_EQ(Stack(), (std::vector<u32>{5, 1}));

  const u32 below = C::RequestPop(component_);
  EXPECT_NE(below, 0u);
  EXPECT_EQ(KindOf(below), 1u) << "the answer is the state under the current one";
  EXPECT_EQ(Comp().flags, C::kPopRequest);
  EXPECT_TRUE(Take().empty()) << "the pop waits for the next processing";
  C::ProcessFlags(component_);
  EXPECT_EQ(Take(), (std::vector<std::string>{"leave 5", "delete 5", "resume 1"}));
  C::ProcessFlags(component_);
  Take();
  C::DestroyChildren(component_);
  EXPECT_EQ(C::RequestPop(component_), 0u) << "an empty stack has nothing below";
  EXPECT_EQ(C::ReplaceState(component_, 40), 0u) << "a kind outside 1 to 31 makes no state";
  C::ProcessFlags(component_);
  EXPECT_EQ(Comp().flags, 0u);
  EXPECT_TRUE(Stack().empty());
}

TEST_F(StateMachineComponentTest, FinishRequestsUnwindByKindDepthCountOrEverything) {
  struct Case {
    const char* name;
    u32 bits;
    u32 targetKind;
    u32 targetDepth;
    std::vector<u32> left;
  };
  const Case cases[] = {
      // The kind second from the top: only the top goes, and the found
      // state is not resumed.
      {"to kind", C::kFinishRequest, 2, 0, {2, 1}},
      {"to a kind not on the stack", C::kFinishRequest, 9, 0, {}},
      {"to depth 1", C::kFinishRequest | C::kFinishToDepth, 0, 1, {1}},
      {"pop two", C::kFinishRequest | C::kFinishCount, 0, 2, {1}},
      {"pop more than the depth", C::kFinishRequest | C::kFinishCount, 0, 5, {}},
      {"everything", C::kFinishRequest, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C::DestroyChildren(component_);
    for (u32 kind : {1u, 2u, 3u}) {
      Enter(kind);
      C::ProcessFlags(component_);
    }
    ASSERT_EQ(Stack(), (std::vector<u32>{3, 2, 1}));
    Take();
    Comp().targetKind = c.targetKind;
    Comp().targetDepth = c.targetDepth;
    Post(c.bits);
    C::ProcessFlags(component_);
    EXPECT_EQ(Stack(), c.left);
    for (const std::string& e : Take()) {
      EXPECT_EQ(e.find("resume"), std::string::npos) << e;
      EXPECT_EQ(e.find("enter"), std::string::npos) << e;
    }
    EXPECT_EQ(Comp().flags & 0xFE000000u, 0u) << "the finish bits and busy are cleared";
    EXPECT_EQ(Comp().targetKind, 0u);
  }
}

TEST_F(StateMachineComponentTest, DestroyChildrenLeavesEveryStateAndDeletesThePendingOne) {
  Enter(1);
  C::ProcessFlags(component_);
  Enter(2);
  C::ProcessFlags(component_);
  Enter(3);  // pending, not pushed
  Take();
  C::DestroyChildren(component_);
  EXPECT_EQ(Take(), (std::vector<std::string>{"leave 2", "delete 2", "leave 1", "delete 1", "delete 3"}));
  EXPECT_TRUE(Stack().empty());
  EXPECT_EQ(Comp().pending, 0u);
  EXPECT_EQ(Comp().flags, 0u) << "the push request went with it";
}

TEST_F(StateMachineComponentTest, AKindOutsideTheRangeMakesNoStateAndThePushOnlyClearsItsBit) {
  for (u32 kind : {0u, 32u}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(CreateStateObject(kind, component_), 0u);
    Enter(kind);
    EXPECT_EQ(Comp().pending, 0u);
    C::ProcessFlags(component_);
    EXPECT_EQ(Comp().flags, 0u);
    EXPECT_TRUE(Stack().empty());
  }
  const u32 state = CreateStateObject(31, component_);
  ASSERT_NE(state, 0u);
  const PlayfieldState& s = *Translate<PlayfieldState>(state);
  EXPECT_EQ(s.kind, 31u);
  EXPECT_EQ(s.next, 0u);
  EXPECT_EQ(s.component, component_);
  EXPECT_EQ(s.classTable, PlayfieldStateClassTable());
  FreeMemory(state);
}

TEST_F(StateMachineComponentTest, TheTickStampsTheFrameAndProcessesAroundTheStatesTick) {
  GetFrameCounters().frameCounter = 1234;
  Enter(5);
  GuestVirtualCall<void>(component_, component_slot::kTick);
  EXPECT_EQ(Comp().stamp, 1234u);
  EXPECT_EQ(Take(), (std::vector<std::string>{"enter 5", "tick 5"})) << "entered before its first tick";
}

TEST_F(StateMachineComponentTest, TheUpdateRunsOnlyOverAStateAndCarriesOutWhatTheStatePosted) {
  Enter(5);
  GuestVirtualCall<void>(component_, component_slot::kUpdate);
  EXPECT_TRUE(Take().empty()) << "an empty stack: no update and no processing";
  C::ProcessFlags(component_);
  Take();
  Store<u32>(table_ + state_slot::kUpdate, ImageBuilder::Bind(GuestEntry<&PopSelf>));
  GuestVirtualCall<void>(component_, component_slot::kUpdate);
  EXPECT_EQ(Take(), (std::vector<std::string>{"update 5", "leave 5", "delete 5"}));
  EXPECT_TRUE(Stack().empty());
}

TEST_F(StateMachineComponentTest, EventsReachTheTopStateUnderTheBusyBitWithoutProcessing) {
  Enter(6);
  C::ProcessFlags(component_);
  Take();
  Post(C::kPopRequest);
  for (u32 slot = component_slot::kEvent1; slot < component_slot::kEvent1 + 16; slot += 4) {
    GuestVirtualCall<void>(component_, slot);
  }
  EXPECT_EQ(Take(), (std::vector<std::string>(4, "event 6")));
  EXPECT_EQ(Comp().flags, C::kPopRequest) << "busy cleared, the request still posted";
  tol::system::ScopedCallLog log;
  GuestVirtualCall<void>(component_, 8);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"StateMachineComponent::Operation8"}));
}

TEST_F(StateMachineComponentTest, DestroyRestoresTheBaseTableClearsTheStackAndUnlinks) {
  Enter(1);
  C::ProcessFlags(component_);
  Comp().classTable = 0x12345678;
  C::Destroy(component_);
  EXPECT_EQ(Comp().classTable, C::BaseTable());
  EXPECT_TRUE(Stack().empty());
  EXPECT_EQ(Load<u32>(C::kListHead), 0u);
}

}  // namespace
