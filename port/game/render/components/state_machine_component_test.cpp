// The state-machine component's requests on a stack of states whose class
// table records every call with the state's kind, so that a test reads the
// order of enter, leave, suspend, resume and delete.

#include "port/game/render/components/state_machine_component.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/classes/deleting_destructor_test_support.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/world/objects/game_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using C = StateMachineComponent;

// The recording operations are plain functions called through a guest table and have no fixture to
// reach, so they write to the running test's events through this pointer. It is null outside a
// test, and no state operation may run then.
std::vector<std::string>* g_events = nullptr;

u32 KindOf(u32 state) { return Translate<PlayfieldState>(state)->kind; }
void Note(const char* what, u32 state) { g_events->push_back(std::string(what) + " " + std::to_string(KindOf(state))); }

// The word is a template argument so that each table slot gets its own function to bind. It has to
// be a named array, as a string literal can't be a template argument.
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
// Deleted states are poisoned before their memory goes back, so that a
// state read after its delete shows it.
u32 Delete(u32 state, u32 flags) {
  // Noted first, because the note reads the kind from the memory that the next line overwrites.
  Note("delete", state);
  // A poisoned kind reads as 0xDDDDDDDD, so a late read would appear in the events as 3722304989
  // instead of a small number.
  tol::memory::Fill(state, 0xDD, sizeof(PlayfieldState));
  return FinishDeletingDestructor(state, flags);
}
// A state that pops itself from its update, as the ending states do.
void PopSelf(u32 state) {
  Note("update", state);
  const u32 component = Translate<PlayfieldState>(state)->component;
  // Only posts the bit; the pop itself happens in the processing that Update does once this
  // function has returned.
  Translate<C>(component)->flags = Translate<C>(component)->flags | C::kPopRequest;
}

// A state whose update ends it through its game object's root, as the
// ending states do, and then reads itself, as the rest of an update would.
void EndThroughRoot(u32 state) {
  Note("update", state);
  const u32 component = Translate<PlayfieldState>(state)->component;
  // Processes the component's flags from inside the running update, so a replace that waits there
  // removes this very state.
  GameObject::SetRootStateRecord(Translate<C>(component)->owner, 0);
  // Reads the state after its removal. It gives the real kind only if the delete was held back
  // until this function returns.
  g_events->push_back("still " + std::to_string(KindOf(state)));
}

// Holds one component on the global list and one class table whose operations write to events_.
// States get that table after they are made, so their calls show up as text such as "enter 4".
class StateMachineComponentTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_events = &events_;
    // The order is that of the state's slots: delete, update, enter, tick, the four events, leave,
    // resume, suspend. The events share one word, so a test can count them but not tell them
    // apart.
    table_ = image_.DispatchTable(
        {ImageBuilder::Bind(GuestEntry<&Delete>), ImageBuilder::Bind(GuestEntry<&Record<kUpdate>>),
         ImageBuilder::Bind(GuestEntry<&Record<kEnter>>), ImageBuilder::Bind(GuestEntry<&Record<kTick>>),
         ImageBuilder::Bind(GuestEntry<&Record<kEvent>>), ImageBuilder::Bind(GuestEntry<&Record<kEvent>>),
         ImageBuilder::Bind(GuestEntry<&Record<kEvent>>), ImageBuilder::Bind(GuestEntry<&Record<kEvent>>),
         ImageBuilder::Bind(GuestEntry<&Record<kLeave>>), ImageBuilder::Bind(GuestEntry<&Record<kResume>>),
         ImageBuilder::Bind(GuestEntry<&Record<kSuspend>>)});
    component_ = image_.Reserve(sizeof(C));
    // Set up by hand rather than with Construct: only the table and the list link are written, and
    // the tests count on the other fields starting at zero.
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
    // Kinds that make no state leave nothing to patch. The table is swapped while the state still
    // waits, so even its enter call is recorded.
    if (Comp().pending != 0u) {
      Translate<PlayfieldState>(Comp().pending)->classTable = table_;
    }
  }
  // The kinds on the stack, top first, checked against the depth.
  std::vector<u32> Stack() {
    std::vector<u32> kinds;
    // The limit of 64 ends the walk if the links ever form a ring; the depth check below then
    // reports it.
    for (u32 s = Comp().top; s != 0 && kinds.size() < 64; s = Translate<PlayfieldState>(s)->next) {
      kinds.push_back(KindOf(s));
    }
    EXPECT_EQ(Comp().depth, kinds.size()) << "the depth counts the stack";
    return kinds;
  }
  // Adds bits to those already set, so a test can combine its own request with one that is
  // waiting.
  void Post(u32 bits) { Comp().flags = Comp().flags | bits; }
  // Empties the record as it hands it over, so each check sees only what happened since the
  // previous one.
  std::vector<std::string> Take() { return std::exchange(events_, {}); }

  ImageBuilder image_;
  std::vector<std::string> events_;
  u32 table_ = 0;
  u32 component_ = 0;
};

TEST_F(StateMachineComponentTest, EnteringOnAnEmptyStackReplacesAndTheFirstProcessingEntersWithoutLeaveOrSuspend) {
  Enter(4);
  // The whole word is compared, so this also shows that neither busy nor a push is set.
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
  // Drops the "enter 4" of the setup; the checks below start from the push.
  Take();
  Enter(7);
  EXPECT_EQ(Comp().flags, C::kPushRequest);
  C::ProcessFlags(component_);
  EXPECT_EQ(Take(), (std::vector<std::string>{"suspend 4", "enter 7"}));
  EXPECT_EQ(Stack(), (std::vector<u32>{7, 4}));
  Post(C::kPopRequest);
  C::ProcessFlags(component_);
  // The delete comes before the resume: the state below is resumed only when the popped one is
  // gone.
  EXPECT_EQ(Take(), (std::vector<std::string>{"leave 7", "delete 7", "resume 4"}));
  EXPECT_EQ(Stack(), (std::vector<u32>{4}));
}

TEST_F(StateMachineComponentTest, TwoEntersInARowPushBoth) {
  Enter(2);
  // On return kind 2 is on the stack and kind 3 is pending with a push. Without the processing
  // first, kind 3 would take the pending word from kind 2, which would never enter.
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
  // No request is left at this point, so this pass calls nothing.
  C::ProcessFlags(component_);
  // The pending word and the bit are set by hand, so the test covers the processing alone, without
  // ReplaceState's own pass. Kind 2 below is neither suspended nor resumed.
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
  // Kind 2 still waits with a push when this is called. The call first suspends 1 and enters 2,
  // and only then makes kind 5 pending, so the later replace removes 2 and not 1.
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

  // Stack 5, 1: the answer is kind 1, although 5 is still on top until the flags are processed.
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
  // The pop bit is posted even here. The first processing in the ReplaceState below clears it
  // without calling a state.
  EXPECT_EQ(C::RequestPop(component_), 0u) << "an empty stack has nothing below";
  EXPECT_EQ(C::ReplaceState(component_, 40), 0u) << "a kind outside 1 to 31 makes no state";
  // The replace has no state to bring and no top to remove, so the pass only clears its bit.
  C::ProcessFlags(component_);
  EXPECT_EQ(Comp().flags, 0u);
  EXPECT_TRUE(Stack().empty());
}

// Each case starts from kinds 3, 2, 1, top first, sets the target words and posts one finish
// request; left is the stack expected afterwards.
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
    // Empties the stack the previous case left, so the three enters below build the same one each
    // time.
    C::DestroyChildren(component_);
    for (u32 kind : {1u, 2u, 3u}) {
      Enter(kind);
      C::ProcessFlags(component_);
    }
    ASSERT_EQ(Stack(), (std::vector<u32>{3, 2, 1}));
    Take();
    // Both words are written for each case, so nothing carries over: popping five of three states,
    // for one, leaves 2 in targetDepth.
    Comp().targetKind = c.targetKind;
    Comp().targetDepth = c.targetDepth;
    Post(c.bits);
    C::ProcessFlags(component_);
    EXPECT_EQ(Stack(), c.left);
    // No unwind may resume the state it stops at or enter another one, so only leaves and deletes
    // are allowed here.
    for (const std::string& e : Take()) {
      EXPECT_EQ(e.find("resume"), std::string::npos) << e;
      EXPECT_EQ(e.find("enter"), std::string::npos) << e;
    }
    // The mask 0xFE000000 covers the seven named bits, from busy down to kFinishCount.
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
  // The pending state comes last and has no leave, since it never entered.
  EXPECT_EQ(Take(), (std::vector<std::string>{"leave 2", "delete 2", "leave 1", "delete 1", "delete 3"}));
  EXPECT_TRUE(Stack().empty());
  EXPECT_EQ(Comp().pending, 0u);
  EXPECT_EQ(Comp().flags, 0u) << "the push request went with it";
}

TEST_F(StateMachineComponentTest, AKindOutsideTheRangeMakesNoStateAndThePushOnlyClearsItsBit) {
  // The values just outside the accepted range of 1 to 31. The stack is empty, so the bit that
  // Enter posts is the replace bit.
  for (u32 kind : {0u, 32u}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(CreateStateObject(kind, component_), 0u);
    Enter(kind);
    EXPECT_EQ(Comp().pending, 0u);
    C::ProcessFlags(component_);
    EXPECT_EQ(Comp().flags, 0u);
    EXPECT_TRUE(Stack().empty());
  }
  // The upper end of the range still makes a state. It keeps its own class table here, which the
  // last check compares.
  const u32 state = CreateStateObject(31, component_);
  ASSERT_NE(state, 0u);
  const PlayfieldState& s = *Translate<PlayfieldState>(state);
  EXPECT_EQ(s.kind, 31u);
  EXPECT_EQ(s.next, 0u);
  EXPECT_EQ(s.component, component_);
  EXPECT_EQ(s.classTable, PlayfieldStateClassTable());
  // The state was never put on a stack or in the pending word, so the component won't delete it
  // and the test has to.
  FreeMemory(state);
}

TEST_F(StateMachineComponentTest, TheTickStampsTheFrameAndProcessesAroundTheStatesTick) {
  GetFrameCounters().frameCounter = 1234;
  Enter(5);
  // Called through the component's class table, so the entry at offset 12 is tested along with
  // Tick. The state is still pending here: the first processing enters it, then it is ticked as
  // the new top.
  GuestVirtualCall<void>(component_, component_slot::kTick);
  EXPECT_EQ(Comp().stamp, 1234u);
  EXPECT_EQ(Take(), (std::vector<std::string>{"enter 5", "tick 5"})) << "entered before its first tick";
}

TEST_F(StateMachineComponentTest, TheUpdateRunsOnlyOverAStateAndCarriesOutWhatTheStatePosted) {
  Enter(5);
  // The state of kind 5 is pending but not on the stack, and Update looks at the top only, so it
  // keeps waiting.
  GuestVirtualCall<void>(component_, component_slot::kUpdate);
  EXPECT_TRUE(Take().empty()) << "an empty stack: no update and no processing";
  C::ProcessFlags(component_);
  Take();
  // The state refers to the table by address, so the change reaches a state that has already
  // entered.
  Store<u32>(table_ + state_slot::kUpdate, ImageBuilder::Bind(GuestEntry<&PopSelf>));
  GuestVirtualCall<void>(component_, component_slot::kUpdate);
  // The update only posts; leave and delete follow from the processing after it. There is no
  // resume because the stack is then empty.
  EXPECT_EQ(Take(), (std::vector<std::string>{"update 5", "leave 5", "delete 5"}));
  EXPECT_TRUE(Stack().empty());
}

TEST_F(StateMachineComponentTest, EventsReachTheTopStateUnderTheBusyBitWithoutProcessing) {
  Enter(6);
  C::ProcessFlags(component_);
  Take();
  Post(C::kPopRequest);
  // Visits the offsets 16, 20, 24 and 28, one for each event operation.
  for (u32 slot = component_slot::kEvent1; slot < component_slot::kEvent1 + 16; slot += 4) {
    GuestVirtualCall<void>(component_, slot);
  }
  EXPECT_EQ(Take(), (std::vector<std::string>(4, "event 6")));
  EXPECT_EQ(Comp().flags, C::kPopRequest) << "busy cleared, the request still posted";
  tol::system::ScopedCallLog log;
  // Offset 8 is the vector operation. It ignores its arguments, so none are passed, and the call
  // log is the only trace it leaves.
  GuestVirtualCall<void>(component_, 8);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"StateMachineComponent::Operation8"}));
}

// Runs each list of steps on an emptied stack and compares events, stack and the complete flags
// word. The mask cases choose targets that show which bits each unwind keeps.
TEST_F(StateMachineComponentTest, RequestSequencesCallTheStatesInOrder) {
  enum Op { kEnter, kReplace, kPop, kProcess, kUpdate, kPost, kForget };
  struct Step {
    // What a, b and c mean depends on the operation; steps without arguments leave them 0.
    Op op;
    u32 a = 0;  // the kind, or the bits to post
    u32 b = 0;  // with kPost: the target kind
    u32 c = 0;  // with kPost: the target depth or count
  };
  // Builds the stack 3, 2, 1 and drops the events of doing so, so that a case lists only what its
  // own steps cause.
  const std::vector<Step> three = {{kEnter, 1}, {kProcess}, {kEnter, 2}, {kProcess},
                                   {kEnter, 3}, {kProcess}, {kForget}};
  // Takes the first list by value, so each case extends its own copy and the shared one stays as
  // it is.
  auto after = [](std::vector<Step> first, std::initializer_list<Step> then) {
    first.insert(first.end(), then);
    return first;
  };
  constexpr u32 kFinish = C::kFinishRequest;
  // Bit 24, right below kFinishCount, and bit 0. A mask that cleared one bit too many would lose
  // the upper one.
  constexpr u32 kLow = 0x01000001;  // bits no request uses
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> events;
    std::vector<u32> stack;
    u32 flags;
  };
  const Case cases[] = {
      {"an enter on an empty stack is a replace that enters without leave or suspend",
       {{kEnter, 4}, {kProcess}},
       {"enter 4"},
       {4},
       0},
      {"an enter over a state suspends it; the pop leaves and deletes the new one and resumes the old",
       {{kEnter, 4}, {kProcess}, {kEnter, 7}, {kProcess}, {kPop}, {kProcess}},
       {"enter 4", "suspend 4", "enter 7", "leave 7", "delete 7", "resume 4"},
       {4},
       0},
      {"two enters in a row push both",
       {{kEnter, 2}, {kEnter, 3}, {kProcess}},
       {"enter 2", "suspend 2", "enter 3"},
       {3, 2},
       0},
      {"a replace leaves and deletes the top, then enters the new state",
       after(three, {{kReplace, 9}, {kProcess}}),
       {"leave 3", "delete 3", "enter 9"},
       {9, 2, 1},
       0},
      {"finish to the kind second from the top removes only the top and resumes nothing",
       after(three, {{kPost, kFinish, 2}, {kProcess}}),
       {"leave 3", "delete 3"},
       {2, 1},
       0},
      {"finish to a kind not on the stack empties it",
       after(three, {{kPost, kFinish, 8}, {kProcess}}),
       {"leave 3", "delete 3", "leave 2", "delete 2", "leave 1", "delete 1"},
       {},
       0},
      {"finish to depth 1",
       after(three, {{kPost, kFinish | C::kFinishToDepth, 0, 1}, {kProcess}}),
       {"leave 3", "delete 3", "leave 2", "delete 2"},
       {1},
       0},
      {"pop two",
       after(three, {{kPost, kFinish | C::kFinishCount, 0, 2}, {kProcess}}),
       {"leave 3", "delete 3", "leave 2", "delete 2"},
       {1},
       0},
      {"pop more than the depth empties the stack",
       after(three, {{kPost, kFinish | C::kFinishCount, 0, 5}, {kProcess}}),
       {"leave 3", "delete 3", "leave 2", "delete 2", "leave 1", "delete 1"},
       {},
       0},
      {"finish everything, the pending state with it",
       after(three, {{kEnter, 6}, {kPost, kFinish}, {kProcess}}),
       {"leave 3", "delete 3", "leave 2", "delete 2", "leave 1", "delete 1", "delete 6"},
       {},
       0},
      // Each mask drops the requests posted with the finish and busy, and
      // keeps the bits below.
      {"the kind mask",
       after(three, {{kPost, kFinish | C::kPopRequest | C::kBusy | kLow, 3}, {kProcess}}),
       {},
       {3, 2, 1},
       kLow},
      {"the depth mask",
       after(three,
             {{kPost, kFinish | C::kFinishToDepth | C::kFinishCount | C::kPushRequest | kLow, 0, 3}, {kProcess}}),
       {},
       {3, 2, 1},
       kLow | C::kFinishCount},  // the depth mask keeps the count bit
      {"the count mask",
       after(three, {{kPost, kFinish | C::kFinishCount | C::kReplaceRequest | kLow, 0, 1}, {kProcess}}),
       {"leave 3", "delete 3"},
       {2, 1},
       kLow},
      {"a null pending state: the top is suspended, the push only clears its bit",
       after(three, {{kEnter, 40}, {kProcess}}),
       {"suspend 3"},
       {3, 2, 1},
       0},
      {"a pop posted from an update is carried out after it",
       {{kEnter, 5}, {kProcess}, {kPost, C::kPopRequest}, {kUpdate}},
       {"enter 5", "update 5", "leave 5", "delete 5"},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C::DestroyChildren(component_);
    // The mask cases leave kLow and the count bit behind, and the unwind in DestroyChildren keeps
    // those bits, so the word is reset by hand.
    Comp().flags = 0;
    Take();
    for (const Step& step : c.steps) {
      switch (step.op) {
        case kEnter:
          Enter(step.a);
          break;
        case kReplace: {
          const u32 state = C::ReplaceState(component_, step.a);
          ASSERT_NE(state, 0u);
          // Enter does this for its own states; here the test must do it before the next
          // processing calls the state.
          Translate<PlayfieldState>(state)->classTable = table_;
          break;
        }
        case kPop:
          C::RequestPop(component_);
          break;
        case kProcess:
          C::ProcessFlags(component_);
          break;
        case kUpdate:
          C::Update(component_);
          break;
        case kPost:
          // Writes both targets on each post; a case that doesn't name them posts with 0, which
          // for a plain finish means the entire stack.
          Comp().targetKind = step.b;
          Comp().targetDepth = step.c;
          Post(step.a);
          break;
        case kForget:
          Take();
          break;
      }
    }
    EXPECT_EQ(Take(), c.events);
    EXPECT_EQ(Stack(), c.stack);
    EXPECT_EQ(Comp().flags, c.flags);
    EXPECT_EQ(Comp().pending, 0u);
    EXPECT_EQ(Comp().targetKind, 0u);
  }
}

// Covers the path where the outer Update call is still on CallState's count while nested
// processing removes the state it is running.
TEST_F(StateMachineComponentTest, AStateReplacedUnderItsOwnUpdateIsDeletedOnlyAfterTheUpdateReturns) {
  // The component embedded in a game object, which the state reaches.
  const u32 object = image_.Reserve(GameObject::kSize);
  const u32 component = object + GameObject::kComponentOffset;
  C::Construct(component);
  C& comp = *Translate<C>(component);
  // The state finds the game object through this word, so it must be set before the update runs.
  comp.owner = object;
  const u32 first = C::ReplaceState(component, 1);
  Translate<PlayfieldState>(first)->classTable = table_;
  C::ProcessFlags(component);
  // Differs from the fixture's table only in the update entry, and is given to the first state
  // alone; the second keeps the recording one.
  const u32 running = image_.DispatchTable(
      {ImageBuilder::Bind(GuestEntry<&Delete>), ImageBuilder::Bind(GuestEntry<&EndThroughRoot>),
       ImageBuilder::Bind(GuestEntry<&Record<kEnter>>), ImageBuilder::Bind(GuestEntry<&Record<kTick>>),
       ImageBuilder::Bind(GuestEntry<&Record<kEvent>>), ImageBuilder::Bind(GuestEntry<&Record<kEvent>>),
       ImageBuilder::Bind(GuestEntry<&Record<kEvent>>), ImageBuilder::Bind(GuestEntry<&Record<kEvent>>),
       ImageBuilder::Bind(GuestEntry<&Record<kLeave>>), ImageBuilder::Bind(GuestEntry<&Record<kResume>>),
       ImageBuilder::Bind(GuestEntry<&Record<kSuspend>>)});
  Translate<PlayfieldState>(first)->classTable = running;
  // A replace waits when the update runs.
  const u32 second = C::ReplaceState(component, 2);
  Translate<PlayfieldState>(second)->classTable = table_;
  Take();
  // Update calls state 1 at depth 1. The nested processing leaves 1 and queues it, then enters 2;
  // "still 1" is noted, and the return to depth 0 deletes 1. Update's own processing then pops 2,
  // which no longer runs anything and is deleted at once.
  C::Update(component);
  // The root's processing replaces the running state and posts a pop; the
  // update reads its state afterwards, and only then is it deleted.
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"update 1", "leave 1", "enter 2", "still 1", "delete 1", "leave 2", "delete 2"}));
  EXPECT_EQ(comp.top, 0u);
  EXPECT_EQ(comp.depth, 0u);
  EXPECT_EQ(comp.flags, 0u);
  // Takes the component off the global list, where Construct had put it.
  C::Destroy(component);
}

TEST_F(StateMachineComponentTest, ConstructionClearsAndLinksAndTheNameIsBounded) {
  const u32 second = image_.Reserve(sizeof(C));
  // Filled with a nonzero pattern, so a field that Construct did not write would show 0x5A bytes
  // instead of 0.
  tol::memory::Fill(second, 0x5A, sizeof(C));
  C::Construct(second);
  C& c = *Translate<C>(second);
  EXPECT_EQ(c.classTable, C::BaseTable());
  EXPECT_EQ(c.name[0], 0);
  EXPECT_EQ(c.flags, 0u);
  EXPECT_EQ(c.pending, 0u);
  EXPECT_EQ(c.reserved, 0u);
  EXPECT_EQ(c.stamp, 0u);
  EXPECT_EQ(Load<u32>(C::kListHead), second) << "newest first";
  EXPECT_EQ(c.nextComponent, component_);

  // 40 characters into a field of 32: 31 are kept and the last byte stays the terminator.
  C::SetName(second, image_.Text(std::string(40, 'n')));
  EXPECT_EQ(std::string(c.name), std::string(31, 'n'));
  // A short name over the long one. Byte 31 is checked as well, as the rest of the field is
  // zeroed.
  C::SetName(second, image_.Text("Play"));
  EXPECT_EQ(std::string(c.name), "Play");
  EXPECT_EQ(c.name[31], 0);

  // The pending state goes on top with none of its operations called.
  Enter(3);
  C::ProcessFlags(component_);
  Take();
  // Made and set by hand, with no request bit, so PushPending is the only thing that can move it.
  const u32 pending = CreateStateObject(4, component_);
  Translate<PlayfieldState>(pending)->classTable = table_;
  Comp().pending = pending;
  C::PushPending(component_);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(Stack(), (std::vector<u32>{4, 3}));
  EXPECT_EQ(Comp().pending, pending) << "left as it was";
  // The state is on the stack now. If the pending word kept it, a later push or cleanup would
  // handle the same state a second time.
  Comp().pending = 0;

  C::Destroy(second);
  // The removed component was the head, so the head word itself now names the older one.
  EXPECT_EQ(Load<u32>(C::kListHead), component_);
  C::Destroy(second);  // not on the list any more: nothing to unlink
  EXPECT_EQ(Load<u32>(C::kListHead), component_);
}

TEST_F(StateMachineComponentTest, DestroyRestoresTheBaseTableClearsTheStackAndUnlinks) {
  Enter(1);
  C::ProcessFlags(component_);
  // A value that is no real table, so the check below passes only if Destroy writes the base table
  // itself.
  Comp().classTable = 0x12345678;
  C::Destroy(component_);
  EXPECT_EQ(Comp().classTable, C::BaseTable());
  EXPECT_TRUE(Stack().empty());
  // The fixture's component was the only one linked, so the list ends empty.
  EXPECT_EQ(Load<u32>(C::kListHead), 0u);
}

using StateMachineComponentDestructorTest = DeletingDestructorTest;

TEST_F(StateMachineComponentDestructorTest, TheComponentFollowsTheConvention) {
  // Each object is linked before its destructor runs, so the destructor has an entry to take off
  // the list.
  RunWithFlags(StateMachineComponentDeletingDestructor, [](u32 o) { StateMachineComponent::Link(o); });
  EXPECT_EQ(Load<u32>(StateMachineComponent::kListHead), 0u) << "every component left the list";
}

TEST_F(StateMachineComponentDestructorTest, DestroyingAComponentUnlinksItFromTheMiddleOfTheList) {
  const u32 a = HeapObject(), b = HeapObject(), c = HeapObject();
  // Each link goes in at the head, so linking a, b, c gives the order c, b, a and puts b in the
  // middle.
  for (u32 component : {a, b, c}) StateMachineComponent::Link(component);  // c, b, a
  StateMachineComponent::Destroy(b);
  EXPECT_EQ(Load<u32>(StateMachineComponent::kListHead), c);
  // The link word of c now skips b, while the head word is untouched.
  EXPECT_EQ(Load<u32>(c + StateMachineComponent::kListLinkOffset), a);
  EXPECT_EQ(Load<u32>(b), StateMachineComponent::BaseTable());
  // This walk passes c and a, reaches the 0 link and returns without a store to the list.
  StateMachineComponent::Destroy(b);  // not in the list: nothing changes
  EXPECT_EQ(Load<u32>(c + StateMachineComponent::kListLinkOffset), a);
}

}  // namespace
