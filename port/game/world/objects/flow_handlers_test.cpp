// The game flow handlers over the real game-state object: test controllers
// and registry objects whose class tables record every call, the image's
// state records and cue tables placed by the image builder.

#include "port/game/world/objects/flow_handlers.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/random/random.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/online_state.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/game_globals/global_queries.h"
#include "port/game/script/game_globals/listed_ids.h"
#include "port/game/script/instance/script_event_queue.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/resources/file_system.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using G = GameStateObject;

// A recording object: the controllers, the game-state children and the
// registry objects share it.
struct TestObject {
  // The layout is fixed by what the game code reads: the class table comes first because calls are
  // dispatched through it, and the trailing arrays pad the record to 256 bytes (215 + 41).
  be<u32> classTable;      // +0
  // The registry links objects through this embedded node, so the address handed to it is the
  // object's address plus 4, not the object itself.
  KeyedRegistryNode node;  // +4: key at +20
  be<u32> identifier;      // +24: what slot 104 answers
  be<u32> busyAnswer;      // +28: what slot 100 answers
  u8 unused[214 - 32];     // +32
  u8 playing;              // +214: the registry's busy byte
  u8 tail[41];             // +215
};
// These two offsets are shared with the registry code. If a field above is resized, the build
// stops here and the handlers never read the wrong bytes.
static_assert(offsetof(TestObject, node) == KeyedRegistry::kNodeOffset);
static_assert(offsetof(TestObject, playing) == 214);

// The recorders are plain functions entered from guest code and carry no fixture pointer, so the
// log is reached through this global. It is set in SetUp and is null outside a running test.
std::vector<std::string>* g_calls = nullptr;

// One instance exists per class table slot. The byte offset is baked in as the template argument,
// which is how a shared body knows through which slot it was called.
template <u32 kSlot>
u32 Recorded(u32 object, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) {
  const TestObject& o = *Translate<TestObject>(object);
  std::string line = fmt::format("{:08X} +{}", o.identifier.value(), kSlot);
  // Only these two slots have their arguments logged, in hexadecimal. The log lines of the other
  // slots end after the slot number, so expectations for them compare the whole string.
  if (kSlot == 20 || kSlot == 72) {
    line += fmt::format(" {:X} {:X} {:X} {:X} {:X} {:X}", a, b, c, d, e, f);
  }
  // Slot 104 is a pure identity query. It stays out of the log so that expected call lists do not
  // depend on how often an identifier is looked up.
  if (g_calls != nullptr && kSlot != 104) {
    g_calls->push_back(line);
  }
  if (kSlot == 104) {
    return o.identifier;
  }
  // Unlike the identity query, this one is logged. A non-zero answer is what makes UpdatePlay
  // treat the controller as ended.
  if (kSlot == 100) {
    return o.busyAnswer;
  }
  return 0;
}

// Forty slots cover byte offsets 0 to 156, which includes the highest controller operation the
// header names, 136. A handler calling a higher offset would need a larger table here.
constexpr u32 kSlotCount = 40;
template <std::size_t... I>
std::vector<u32> RecordingSlots(std::index_sequence<I...>) {
  return {ImageBuilder::Bind(GuestEntry<&Recorded<static_cast<u32>(I * 4)>>)...};
}

u32 English(u32) { return state_sound::kEnglish; }
u32 Nothing(u32) { return 0; }

constexpr u32 kControllerA = 0x2B89FB0C;  // selects cue key 0xAB35D48F
// This identifier is not in kCueChoices, so a controller carrying it selects no cue and tests can
// look at the record changes alone.
constexpr u32 kUnknown = 0x12345678;

class FlowHandlersTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls = &calls_;
    // Built before any MakeObject call, because each test object stores this table's address as
    // its class table.
    table_ = image_.DispatchTable(RecordingSlots(std::make_index_sequence<kSlotCount>()));

    // Every system service answers 0 except the language query. The slot constant is a byte
    // offset, hence the division by 4 to get the index.
    std::vector<u32> system_slots(system_slot::kSystemServicesSlotCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
    system_slots[system_slot::kGetLanguageId / 4] = ImageBuilder::Bind(GuestEntry<&English>);
    const u32 system = image_.Object(image_.DispatchTable(system_slots), kSystemServicesBaseSize);
    input_ = image_.Reserve(sizeof(InputManager));
    Translate<SystemServicesBase>(system)->inputManager = input_;
    SystemServicesInstance() = system;

    // All four handles start as "nothing playing", so a handle that differs later was set by the
    // handler under test.
    StateHandles& h = GetStateHandles();
    h.stateHandle = kNoHandle;
    h.secondHandle = kNoHandle;
    h.activeHandle = kNoHandle;
    h.mainHandle = kNoHandle;

    state_ = G::Construct(AllocateMemory(G::kSize));
    app_ = image_.Reserve(sizeof(GameApp));
    // This is the link the handlers follow: the running game object leads to the game-state
    // object, so both must be in place before a handler is called.
    Translate<GameApp>(app_)->gameState = state_;
    GameAppInstance() = app_;
    // Records {kind, next}: 1 → 2 → 3 → 1, and 7 → 1.
    PlaceRecords({{1, 2}, {2, 3}, {3, 1}, {7, 1}});
    S().stateRecordTable = kBuiltInStateRecordTable;
    // The flow object itself. The handlers under test keep their state at offset 16, as a flag
    // byte or as a phase word depending on the handler.
    handler_ = image_.Reserve(32);
  }
  void TearDown() override {
    // Cleared first so that a late call from guest code cannot write into the fixture's log once
    // the fixture is gone.
    g_calls = nullptr;
    GameAppInstance() = 0;
    GuestTest::TearDown();
  }

  // Writes the records back to back from the start of the record area. The second number of a pair
  // is the kind of the following record, not its address, so {7, 1} leads from kind 7 to kind 1.
  void PlaceRecords(std::initializer_list<std::pair<u32, u32>> records) {
    u32 at = kBuiltInStateRecordTable + kStateRecordsOffset;
    for (auto [kind, next] : records) {
      image_.WordAt(at + 4, kind);
      image_.WordAt(at + 8, next);
      at += sizeof(StateRecord);
    }
  }
  // The log is emptied after the selection, so calls recorded before or during it never show up in
  // a test's expectations. Call it after attaching objects and before the handler.
  void Select(u32 kind) {
    G::SelectStateRecord(state_, kind);
    calls_.clear();
  }
  // Returns 0 when no record is selected. None of the placed records has kind 0, so the result is
  // unambiguous.
  u32 CurrentKind() {
    const u32 record = S().stateRecord;
    return record != 0 ? Translate<StateRecord>(record)->kind.value() : 0u;
  }

  // With key 0 the object stays outside the registry and can only be reached by address, as
  // controllers and children are. With a key it is registered, and the insertion must report 1.
  u32 MakeObject(u32 identifier, u32 key = 0) {
    const u32 o = image_.Reserve(sizeof(TestObject));
    TestObject& t = *Translate<TestObject>(o);
    t.classTable = table_;
    t.identifier = identifier;
    if (key != 0) {
      t.node.key = key;
      EXPECT_EQ(KeyedRegistry::Insert(o + KeyedRegistry::kNodeOffset), 1u);
    }
    return o;
  }
  // Writes the field directly, so neither the old nor the new controller receives a call and the
  // log stays untouched.
  void Attach(u32 controller) { S().controller = controller; }
  // Returns the log and leaves it empty, so each expectation covers only the calls made since the
  // last Take or Select.
  std::vector<std::string> Take() { return std::exchange(calls_, {}); }

  G& S() { return *Translate<G>(state_); }
  GameApp& App() { return *Translate<GameApp>(app_); }
  u8 Once() { return Load<u8>(handler_ + flow::kOnceFlag); }

  ImageBuilder image_;
  std::vector<std::string> calls_;
  u32 table_ = 0;
  u32 input_ = 0;
  u32 state_ = 0;
  u32 app_ = 0;
  u32 handler_ = 0;
};

// Each case starts on record 1, whose successor is 2, so an expected kind of 2 means the handler
// advanced and 1 means it held. In the "loaded" case no file system exists, which counts as
// loaded.
TEST_F(FlowHandlersTest, SmallHandlersAdvanceOrHoldAsTheirConditionsSay) {
  struct Case {
    const char* name;
    void (*handler)(u32);
    bool controller;
    u32 expected_kind;
  };
  const Case cases[] = {
      {"advance", &AdvanceGameStateRecord, false, 2},
      {"advance with controller, none", &AdvanceGameStateWithController, false, 1},
      {"advance with controller", &AdvanceGameStateWithController, true, 2},
      {"loaded, no file layer", &AdvanceGameStateWhenLoaded, false, 2},
      {"empty", &FlowNoOperation, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(1);
    Attach(c.controller ? MakeObject(kUnknown) : 0);
    c.handler(handler_);
    EXPECT_EQ(CurrentKind(), c.expected_kind);
  }
}

TEST_F(FlowHandlersTest, TheLoadedWaitHoldsWhileTheResourceListHasEntries) {
  // The file system layer carries the resource manager, and the wait looks at that manager's
  // pending count.
  const u32 layer = image_.Reserve(sizeof(FileSystem));
  FileSystemInstance() = layer;
  // One entry still pending in the manager's list.
  ResourceManager& manager = ResourceManager::At(layer);
  manager.pending.count = 1;
  // Confirms that the field written above is the one the query reads. Otherwise a wrong layout
  // could look like a handler that does not wait.
  ASSERT_EQ(ResourceManager::PendingCount(layer), 1u);
  Select(1);
  AdvanceGameStateWhenLoaded(handler_);
  EXPECT_EQ(CurrentKind(), 1u);
  manager.pending.count = 0;
  ASSERT_EQ(ResourceManager::PendingCount(layer), 0u);
  AdvanceGameStateWhenLoaded(handler_);
  EXPECT_EQ(CurrentKind(), 2u);
  // The instance pointer lives outside the fixture and TearDown does not reset it, so the test
  // puts back the "no layer" state itself.
  FileSystemInstance() = 0;
}

// The record chain shows each effect: the first call moves 1 to 2, the second leaves it at 2, and
// after the flag is cleared the third moves 2 to 3.
TEST_F(FlowHandlersTest, EnterFlowOnceAdvancesOnceUntilTheFlagIsCleared) {
  Attach(MakeObject(kUnknown));
  Select(1);
  EnterFlowOnce(handler_);
  EXPECT_EQ(CurrentKind(), 2u);
  EXPECT_EQ(Take(), std::vector<std::string>{"12345678 +28"});
  EnterFlowOnce(handler_);
  EXPECT_EQ(CurrentKind(), 2u) << "the once-flag holds the second call";
  EXPECT_TRUE(Take().empty());
  ClearFlowFlag(handler_);
  EnterFlowOnce(handler_);
  EXPECT_EQ(CurrentKind(), 3u);

  // Without a controller nothing is called, but the flag and the advance
  // still happen.
  Attach(0);
  // The flag is still set from the previous call. Without this the handler would hold and the
  // missing controller would not be exercised.
  ClearFlowFlag(handler_);
  Select(1);
  EnterFlowOnce(handler_);
  EXPECT_EQ(CurrentKind(), 2u);
  EXPECT_EQ(Once(), 1u);
  EXPECT_TRUE(Take().empty());
}

// Follows one full cycle through the records, 1 to 2 to 3 and back to 1. The elapsed switch goes
// on at the beginning and off at the end of a transition.
TEST_F(FlowHandlersTest, TransitionsSetTheFlowFlagAndTheEndDetachesTheController) {
  const u32 controller = MakeObject(kUnknown);
  Attach(controller);
  Select(1);
  // Starts at a non-zero value so that the reset to 0 by the beginning of the transition can be
  // seen.
  RenderFrameCounter().get() = 99;
  App().elapsedEnabled = 0;
  BeginFlowTransition(handler_);
  EXPECT_EQ(App().elapsedEnabled, 1u);
  EXPECT_EQ(RenderFrameCounter().get(), 0u);
  EXPECT_EQ(CurrentKind(), 2u);
  EXPECT_EQ(Take(), std::vector<std::string>{"12345678 +32"});

  EndFlowTransition(handler_);
  EXPECT_EQ(App().elapsedEnabled, 0u);
  EXPECT_EQ(S().controller, 0u);
  EXPECT_EQ(CurrentKind(), 3u);
  EXPECT_EQ(Take(), std::vector<std::string>{"12345678 +8"}) << "detached without the notice";

  // Without a controller the transition still runs.
  BeginFlowTransition(handler_);
  EXPECT_EQ(CurrentKind(), 1u);
  EXPECT_TRUE(Take().empty());
}

TEST_F(FlowHandlersTest, ForwardingPassesTheArgumentsOnlyWithAController) {
  ForwardToGameController(handler_, 1, 2, 3);
  EXPECT_TRUE(Take().empty());
  Attach(MakeObject(kUnknown));
  ForwardToGameController(handler_, 1, 2, 3);
  const auto calls = Take();
  ASSERT_EQ(calls.size(), 1u);
  // Compares only the start of the line. The handler passes three arguments while the recorder
  // prints six, so the last three are not part of the contract.
  EXPECT_EQ(calls[0].rfind("12345678 +72 1 2 3", 0), 0u) << calls[0];
}

TEST_F(FlowHandlersTest, RestartEndsOnKeyThreeFromAnyRecordWithAndWithoutAController) {
  // Kind 7 is the successor of no record, so it checks a start outside the 1, 2, 3 cycle. Kind 3
  // checks a start already on the target.
  for (u32 from : {1u, 2u, 3u, 7u}) {
    for (bool with_controller : {false, true}) {
      SCOPED_TRACE(fmt::format("from {} controller {}", from, with_controller));
      // Three children, the middle one shares the controller's identifier.
      const u32 children = AllocateMemory(12);
      // The twin carries the controller's identifier but is a separate object. Their log lines
      // look alike, so the check of S().controller compares addresses to tell which one ended up
      // attached.
      const u32 twin = MakeObject(kControllerA);
      Store<u32>(children, MakeObject(0x1111));
      Store<u32>(children + 4, twin);
      Store<u32>(children + 8, MakeObject(0x3333));
      S().childTable = children;
      const u32 controller = with_controller ? MakeObject(kControllerA) : 0;
      Attach(controller);
      // Set beforehand so that clearing it is visible. The restart must lift the input suspension
      // with or without a controller.
      S().inputSuspended = 1;
      Select(from);
      RestartGameController(handler_);
      EXPECT_EQ(CurrentKind(), 3u);
      EXPECT_EQ(S().inputSuspended, 0u);
      EXPECT_EQ(S().controller, with_controller ? twin : 0u);
      const auto calls = Take();
      if (with_controller) {
        // The order matters: the attached controller gets slot 8 before the matching child gets
        // slot 4. Without a controller there is no identifier to match, so no child is called.
        EXPECT_EQ(calls, (std::vector<std::string>{"2B89FB0C +8", "2B89FB0C +4"}))
            << "the old controller deactivated, its twin child activated";
      } else {
        EXPECT_TRUE(calls.empty());
      }
    }
  }
}

// The old controller is still deactivated and detached when no child has its identifier, and the
// record still ends on kind 3 with nothing attached.
TEST_F(FlowHandlersTest, RestartWithoutAMatchingChildLeavesNoController) {
  const u32 children = AllocateMemory(12);
  Store<u32>(children, MakeObject(0x1111));
  S().childTable = children;
  Attach(MakeObject(kControllerA));
  Select(1);
  RestartGameController(handler_);
  EXPECT_EQ(S().controller, 0u);
  EXPECT_EQ(CurrentKind(), 3u);
  EXPECT_EQ(Take(), std::vector<std::string>{"2B89FB0C +8"}) << "no activation call";
}

// The screen's two registry objects and a controller; `first` leaves the
// first missing when 0.
struct ScreenCase {
  const char* name;
  bool first_present;
  u8 first_playing;
  bool second_present;
  u8 second_playing;
  // The once-flag before the call. 0 makes the call a first pass, which only sends requests, and 1
  // makes it a later pass, which may advance.
  u8 once;
  u32 expected_kind;
  u8 expected_once;
};

// The cases follow the handler's order of checks. A missing or busy first object holds everything
// and leaves the flag at 0, an idle one lets the first pass set the flag without advancing, and a
// later pass advances only once the second object is present and idle too.
TEST_F(FlowHandlersTest, UpdateFlowScreenWaitsOnItsRegistryObjects) {
  const ScreenCase cases[] = {
      {"first missing", false, 0, true, 0, 0, 1, 0},      {"first busy", true, 1, true, 0, 0, 1, 0},
      {"first pass requests", true, 0, true, 0, 0, 1, 1}, {"second missing", true, 0, false, 0, 1, 1, 1},
      {"second busy", true, 0, true, 1, 1, 1, 1},         {"later pass advances", true, 0, true, 0, 1, 2, 1},
  };
  Attach(MakeObject(kUnknown));
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the objects of the previous case, so that "missing" cases really find nothing and
    // new objects can take the same keys.
    KeyedRegistry::DestroyByKey(flow::kScreenObject);
    KeyedRegistry::DestroyByKey(flow::kPageObjectB);
    if (c.first_present) {
      Translate<TestObject>(MakeObject(0xAAAA, flow::kScreenObject))->playing = c.first_playing;
    }
    if (c.second_present) {
      Translate<TestObject>(MakeObject(0xBBBB, flow::kPageObjectB))->playing = c.second_playing;
    }
    Store<u8>(handler_ + flow::kOnceFlag, c.once);
    Select(1);
    UpdateFlowScreen(handler_);
    EXPECT_EQ(CurrentKind(), c.expected_kind);
    EXPECT_EQ(Once(), c.expected_once);
    EXPECT_EQ(GetStateHandles().stateHandle, kNoHandle) << "an unknown controller starts no cue";
  }
}

TEST_F(FlowHandlersTest, TheFirstScreenPassSendsBothRequests) {
  Attach(MakeObject(kUnknown));
  MakeObject(0xAAAA, flow::kScreenObject);
  MakeObject(0xBBBB, flow::kPageObjectB);
  Select(1);
  UpdateFlowScreen(handler_);
  const auto calls = Take();
  std::vector<std::string> requests;
  for (const auto& c : calls) {
    // Keeps only the request operation, slot 20. The spaces around the number make it match the
    // whole slot and not part of another field.
    if (c.find(" +20 ") != std::string::npos) {
      requests.push_back(c);
    }
  }
  // The order is part of the expectation: the object under kPageObjectB gets its request before
  // the one under kScreenObject.
  EXPECT_EQ(requests, (std::vector<std::string>{"0000BBBB +20 C1DD7351 6E07A7F9 6E07A7F9 0 1 1",
                                                "0000AAAA +20 E2BE7156 E33AACAE E33AACAE 0 1 1"}));
}

TEST_F(FlowHandlersTest, AKnownControllerStartsTheCueTheGeneratorPicks) {
  // The eight-entry table: two entries of the key, the rest of others.
  std::vector<std::pair<u32, u32>> entries;
  for (u32 i = 0; i < kStateSoundTableA.count; ++i) {
    // Entries 1 and 5 carry the controller's cue key and the others carry keys that cannot match.
    // Each second word is distinct, so the resulting handle shows exactly which entry was picked.
    entries.emplace_back(i % 4 == 1 ? 0xAB35D48Fu : 0x5000u + i, 0xC0E00000u + i);
    image_.WordAt(kStateSoundTableA.address + i * 8, entries.back().first);
    image_.WordAt(kStateSoundTableA.address + i * 8 + 4, entries.back().second);
  }
  Attach(MakeObject(kControllerA));
  MakeObject(0xAAAA, flow::kScreenObject);
  MakeObject(0xBBBB, flow::kPageObjectB);
  // With the flag already set this is a later pass, the one that starts the cue and advances.
  Store<u8>(handler_ + flow::kOnceFlag, 1);
  for (u32 seed : {1u, 5489u, 0xBEEFu}) {
    SCOPED_TRACE(seed);
    GetStateHandles().stateHandle = kNoHandle;
    Select(1);
    // The game's generator and the standard Mersenne Twister get the same seed, so the oracle
    // replays the draws the handler makes. Seeding comes last before the call, so that no other
    // draw shifts the sequence.
    RandomSeed(seed);
    std::mt19937 oracle(seed);
    u32 expected = 0;
    // Draws an entry index modulo 8 until the key matches. After 300 misses the 301st draw is
    // accepted whatever its key, which keeps the search finite.
    for (u32 draws = 1;; ++draws) {
      const auto& e = entries[oracle() % entries.size()];
      if (e.first == 0xAB35D48Fu || draws == 301) {
        expected = e.second;
        break;
      }
    }
    UpdateFlowScreen(handler_);
    EXPECT_EQ(CurrentKind(), 2u);
    EXPECT_EQ(GetStateHandles().stateHandle, expected);
  }
}

// The menu page: the page object A (variant clear) is the one phases wait on.
class MenuPageTest : public FlowHandlersTest {
 protected:
  void SetUp() override {
    FlowHandlersTest::SetUp();
    controller_ = MakeObject(kUnknown);
    Attach(controller_);
    // Registered under the page object's key, so the handler finds it by lookup, and its busy byte
    // is what SetBusy changes.
    page_ = MakeObject(0xA0A0, flow::kPageObjectA);
    Select(1);
  }
  // The phase is a whole word at the offset where other flow handlers keep their once-flag byte,
  // so one handler object must not be used for both without being reset.
  void SetPhase(u32 phase) { Store<u32>(handler_ + 16, phase); }
  u32 Phase() { return Load<u32>(handler_ + 16); }
  void SetBusy(u8 busy) { Translate<TestObject>(page_)->playing = busy; }
  // Makes the global value equal to the fixed identifier, which opens the script path in phase 2.
  // Without it, phase 2 leaves the page.
  void MakeFixedIdMatch() { GlobalValue::Acquire(NameId(kFixedIdValueName))->SetInt(static_cast<s32>(kFixedIdValue)); }

  u32 controller_ = 0;
  u32 page_ = 0;
};

// With an idle page each call moves one phase on: 0 to 1, then 1 to 2. In phase 2 the handler
// waits for the page again, then advances the record and sets the low bit at state offset 1000.
TEST_F(MenuPageTest, PhasesWaitOnThePageObjectAndAdvanceWithoutTheScriptPath) {
  SetPhase(0);
  SetBusy(1);
  UpdateMenuPage(handler_);
  EXPECT_EQ(Phase(), 0u) << "a busy page holds phase 0";
  SetBusy(0);
  UpdateMenuPage(handler_);
  EXPECT_EQ(Phase(), 1u);
  UpdateMenuPage(handler_);
  EXPECT_EQ(Phase(), 2u);
  SetBusy(1);
  UpdateMenuPage(handler_);
  EXPECT_EQ(Phase(), 2u) << "phase 2 waits for the page";
  EXPECT_EQ(CurrentKind(), 1u);
  SetBusy(0);
  UpdateMenuPage(handler_);
  EXPECT_EQ(CurrentKind(), 2u) << "no fixed identifier: the page is left";
  EXPECT_EQ(Load<u8>(state_ + 1000) & 1, 1);
}

TEST_F(MenuPageTest, PhaseTwoSpawnsAndPostsOnceAndTheQueueDropsAtCapacity) {
  MakeFixedIdMatch();
  // Phase 2 takes the script path only while this is 0. The end of the test sets it to 1 and
  // expects the page to be left instead.
  GetOptionBlock().enabled = 0;
  ScriptEventQueue::PostedCount() = 0;
  SetPhase(2);
  UpdateMenuPage(handler_);
  EXPECT_EQ(Phase(), 3u);
  EXPECT_EQ(CurrentKind(), 1u) << "waits for the choice";
  EXPECT_EQ(ScriptEventQueue::PostedCount(), 0u) << "no instance holds the key: the entry is dropped";
  EXPECT_EQ(Load<u32>(kOptionBlockAddress) & 1, 1u);

  // An instance of the page script in pool slot 5.
  const u32 slot = ScriptInstancePool::kSlots + 5 * sizeof(ScriptInstanceSlot);
  // The pool is searched through its pointer table, so slot 5 needs both its pointer entry and its
  // key before a post to that key can find a target.
  Store<u32>(ScriptInstancePool::kSlotPointers + 5 * 4, slot);
  Translate<ScriptInstanceSlot>(slot)->key = flow::kPageScriptKey;
  struct Case {
    u32 count_before;
    u32 count_after;
  };
  // Covers the empty queue, the last free place (127 becomes 128) and the full queue, where the
  // count stays 128 and the new entry is dropped.
  for (const Case c : {Case{0, 1}, Case{127, 128}, Case{128, 128}}) {
    SCOPED_TRACE(c.count_before);
    ScriptEventQueue::PostedCount() = c.count_before;
    // A full queue has no entry at this index, so the fill is skipped there. Elsewhere the 0xCD
    // pattern makes a field that the post leaves unwritten differ from the expected zeros.
    if (c.count_before < ScriptEventQueue::kCapacity) {
      tol::memory::Fill(ScriptEventQueue::kPosted + c.count_before * sizeof(ScriptEventEntry), 0xCD,
                        sizeof(ScriptEventEntry));
    }
    // The previous round left the phase at 3, and only phase 2 posts.
    SetPhase(2);
    UpdateMenuPage(handler_);
    EXPECT_EQ(Phase(), 3u);
    ASSERT_EQ(ScriptEventQueue::PostedCount(), c.count_after);
    if (c.count_after > c.count_before) {
      const ScriptEventEntry& e = ScriptEventQueue::PostedEntry(c.count_before);
      EXPECT_EQ(e.wordD, 0u);
      EXPECT_EQ(e.wordA, 0u);
      EXPECT_EQ(e.target, flow::kPageScriptKey);
      EXPECT_EQ(e.wordC, flow::kPageScriptCall);
      EXPECT_EQ(e.value.type, NilScriptValue().type);
      EXPECT_EQ(e.value.payload, NilScriptValue().payload);
    }
  }
  // The queue count and the pool entry are shared game memory, so both are put back before the
  // last part runs.
  ScriptEventQueue::PostedCount() = 0;
  Store<u32>(ScriptInstancePool::kSlotPointers + 5 * 4, 0);

  // With the variant copy set, phase 2 leaves the page instead.
  Select(1);
  GetOptionBlock().enabled = 1;
  SetPhase(2);
  UpdateMenuPage(handler_);
  // The record advances but the phase word is left at 2, which distinguishes leaving the page from
  // entering phase 3.
  EXPECT_EQ(Phase(), 2u);
  EXPECT_EQ(CurrentKind(), 2u);
}

// The choice is a signed word at state offset 996. Only 0 and 1 count: -1 is the value set on
// entering the page, and 2 is ignored like no choice at all.
TEST_F(MenuPageTest, PhaseThreeWaitsForAChoiceOfZeroOrOne) {
  struct Case {
    s32 choice;
    bool leaves;
  };
  for (const Case c : {Case{-1, false}, Case{0, true}, Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.choice);
    Select(1);
    // Cleared for each case, so that the mark left by an earlier case cannot pass for one set by
    // this call.
    Store<u8>(state_ + 1000, 0);
    SetPhase(3);
    Store<s32>(state_ + 996, c.choice);
    UpdateMenuPage(handler_);
    EXPECT_EQ(CurrentKind(), c.leaves ? 2u : 1u);
    EXPECT_EQ(Load<u8>(state_ + 1000) & 1, c.leaves ? 1 : 0);
  }
}

TEST_F(MenuPageTest, TheClosingPageWaitsForAButtonUnlessToldNotTo) {
  auto& input = *Translate<InputManager>(input_);
  const u32 pad = image_.Reserve(256);
  input.controllers[2] = pad;
  input.primaryController = 2;
  const u32 prompt = MakeObject(0xC0C0, flow::kContinuePrompt);
  // The prompt is kept busy during the table because an idle one advances the page by itself and
  // would hide the effect of the buttons.
  Translate<TestObject>(prompt)->playing = 1;
  struct Case {
    const char* name;
    u8 no_wait;
    u8 buttons_a;
    u8 buttons_b;
    s32 active;
    bool advances;
  };
  // The button bit is 0x40 and counts in either byte. 0xBF sets every bit except that one and must
  // not advance. Index 16 lies past the controller slots, so the pressed button is not read.
  const Case cases[] = {
      {"no button", 0, 0, 0, 2, false},
      {"button in the first byte", 0, 0x40, 0, 2, true},
      {"button in the second byte", 0, 0, 0x40, 2, true},
      {"other bits", 0, 0xBF, 0xBF, 2, false},
      {"active index outside the slots", 0, 0x40, 0x40, 16, false},
      {"no wait", 1, 0, 0, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(1);
    SetPhase(5);
    Store<u8>(state_ + 1002, c.no_wait);
    Store<u8>(pad + 240, c.buttons_a);
    Store<u8>(pad + 247, c.buttons_b);
    input.primaryController = c.active;
    UpdateMenuPage(handler_);
    EXPECT_EQ(CurrentKind(), c.advances ? 2u : 1u);
  }
  // An idle prompt stands in for the button.
  Translate<TestObject>(prompt)->playing = 0;
  Store<u8>(state_ + 1002, 0);
  Store<u8>(pad + 240, 0);
  Store<u8>(pad + 247, 0);
  Select(1);
  UpdateMenuPage(handler_);
  EXPECT_EQ(CurrentKind(), 2u);

  // Phase 4 leads to phase 5 and marks the page left.
  Select(1);
  // Phase 4 needs no input: a single call sets the mark and moves on to phase 5.
  Store<u8>(state_ + 1000, 0);
  SetPhase(4);
  UpdateMenuPage(handler_);
  EXPECT_EQ(Phase(), 5u);
  EXPECT_EQ(Load<u8>(state_ + 1000) & 1, 1);
}

// The byte at state offset 972 marks the page as being left. While it is set, entering makes no
// controller call and keeps the choice, and updating skips the phases and advances once no cue is
// playing.
TEST_F(MenuPageTest, WhileLeavingThePageOnlyWaitsForTheCue) {
  Store<u8>(state_ + 972, 1);
  SetPhase(0);
  Take();
  EnterMenuPage(handler_);
  EXPECT_TRUE(Take().empty()) << "entering does nothing while leaving";
  EXPECT_EQ(Load<s32>(state_ + 996), -1) << "the constructor's value stays";
  UpdateMenuPage(handler_);
  EXPECT_EQ(CurrentKind(), 2u) << "no cue playing: advances at once";
  EXPECT_EQ(Phase(), 0u);
}

TEST_F(MenuPageTest, EnteringThePageResetsThePhaseAndTheChoice) {
  // Phase and choice start from values other than the reset ones, so that the reset is visible.
  SetPhase(4);
  Store<s32>(state_ + 996, 1);
  // This is the controller's variant byte, expected below as 0 in the option block. In TestObject
  // the offset falls inside the registry node, which this controller does not use because it was
  // made without a key.
  Store<u8>(controller_ + 16, 0);
  EnterMenuPage(handler_);
  EXPECT_EQ(Phase(), 0u);
  EXPECT_EQ(Load<s32>(state_ + 996), -1);
  EXPECT_EQ(GetOptionBlock().enabled, 0u);
  const auto calls = Take();
  // Only the presence of the page-enter call is checked. Other calls and their order are left
  // open.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "12345678 +56"), calls.end());
  EnterFlowScreen(handler_);
  EXPECT_EQ(Load<u8>(handler_ + 16), 0u);
}

// The pause check: m the first index, s the second (when marked), F the
// forcing bit, and the pad buttons of slots 1 and 3.
TEST_F(FlowHandlersTest, PlayRequestsThePauseAsTheIndicesButtonsAndForcingSay) {
  auto& input = *Translate<InputManager>(input_);
  // 5 differs from every index the cases use, so a result of 5 can only come from the forced path,
  // which reports the primary controller.
  input.primaryController = 5;
  const u32 pad1 = image_.Reserve(256);
  const u32 pad3 = image_.Reserve(256);
  input.controllers[1] = pad1;
  input.controllers[3] = pad3;
  const u32 notifications = image_.Reserve(128);
  GetOnlineState().notifications = notifications;
  const u32 controller = MakeObject(kUnknown);
  struct Case {
    s32 m;
    s32 s;  // -1: the second index is not marked
    bool forced;
    u8 buttons1;
    u8 buttons3;
    s32 expected;  // -1: no request
  };
  // The first index wins when both pads press, as {1, 3, 0x20, 0x20} gives 1. A first index of 16
  // is out of range and skipped, yet the second is still tried and gives 3. Forcing needs at least
  // one usable index: {-1, 3} gives 5 while {-1, -1} requests nothing.
  const Case cases[] = {
      {1, -1, false, 0x20, 0, 1},    {1, -1, false, 0, 0, -1},     {1, -1, true, 0, 0, 5},
      {1, 3, false, 0, 0x20, 3},     {1, 3, false, 0, 0, -1},      {-1, 3, true, 0, 0, 5},
      {-1, -1, true, 0, 0, -1},      {1, 3, false, 0x20, 0x20, 1}, {16, -1, false, 0x20, 0, -1},
      {255, -1, false, 0x20, 0, -1}, {16, 3, false, 0, 0x20, 3},   {2, -1, false, 0x20, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("m {} s {} F {}", c.m, c.s, c.forced));
    Attach(controller);
    // A request from the previous case would otherwise still be pending and be taken for a new
    // one.
    S().component.flags = 0;
    S().component.pending = 0;
    Store<s32>(state_ + 968, c.m);
    Store<u8>(state_ + 960, c.s >= 0 ? 1 : 0);
    Store<s32>(state_ + 964, c.s);
    // 0xDF sets every bit except the forcing bit, so the unforced cases also show that the other
    // bits of the byte have no effect.
    Store<u8>(notifications + 96, c.forced ? 0x20 : 0xDF);
    Store<u8>(pad1 + 240, c.buttons1);
    Store<u8>(pad3 + 240, c.buttons3);
    // Reads as -1 when signed, so an unchanged word proves that no controller index was stored.
    Store<u32>(state_ + 1004, 0xFFFFFFFF);
    UpdatePlay(handler_);
    const u32 pending = S().component.pending;
    if (c.expected < 0) {
      EXPECT_EQ(pending, 0u);
      EXPECT_EQ(Load<u32>(state_ + 1004), 0xFFFFFFFFu);
    } else {
      ASSERT_NE(pending, 0u);
      EXPECT_EQ(Translate<PlayfieldState>(pending)->kind, 14u);
      EXPECT_EQ(Load<s32>(state_ + 1004), c.expected);
    }
  }
  GetOnlineState().notifications = 0;
}

TEST_F(FlowHandlersTest, PlayCountsTicksUnlessHeldAndAdvancesWhenTheControllerEnds) {
  const u32 controller = MakeObject(kUnknown);
  Attach(controller);
  Select(1);
  // Counting starts from 0, which is why two updates give exactly 2.
  StartPlayCounter(handler_);
  UpdatePlay(handler_);
  UpdatePlay(handler_);
  EXPECT_EQ(S().frameCounter, 2u);
  S().frameCounterPaused = 1;
  UpdatePlay(handler_);
  EXPECT_EQ(S().frameCounter, 2u) << "held";
  EXPECT_EQ(CurrentKind(), 1u);
  // Answered through slot 100. From here on an update advances the record even though the counter
  // is still held.
  Translate<TestObject>(controller)->busyAnswer = 1;
  UpdatePlay(handler_);
  EXPECT_EQ(CurrentKind(), 2u) << "the controller ended";
  Attach(0);
  UpdatePlay(handler_);
  EXPECT_EQ(CurrentKind(), 3u) << "no controller counts as ended";
}

// The tick count of 7 goes to at most one total. Without the fixed identifier neither changes,
// with it slot 0 grows from 100 to 107, and with the second global set slot 1 grows from 200 to
// 207 instead.
TEST_F(FlowHandlersTest, StoppingTheCounterAddsToTheTotalTheGlobalsChoose) {
  struct Case {
    bool matches;
    bool flag;
    u32 slot0;
    u32 slot1;
  };
  const Case cases[] = {{false, false, 100, 200}, {true, false, 107, 200}, {true, true, 100, 207}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("matches {} flag {}", c.matches, c.flag));
    GlobalValue::Acquire(NameId(kFixedIdValueName))->SetInt(c.matches ? static_cast<s32>(kFixedIdValue) : 0);
    GlobalValue::Acquire(NameId(kFixedGlobalName))->SetInt(c.flag ? 1 : 0);
    Options& options = GetOptionBlock();
    options.slots[0].fields[0] = 100;
    options.slots[1].fields[0] = 200;
    options.userWord = 0;
    // Clears the first word so that its low bit, checked at the end, must have been set by
    // StopPlayCounter. It is set even when no total changes.
    Store<u32>(kOptionBlockAddress, 0);
    StartPlayCounter(handler_);
    S().frameCounter = 7;
    StopPlayCounter(handler_);
    EXPECT_EQ(S().frameCounterRunning, 0u);
    EXPECT_EQ(options.userWord, 7u) << "stored whether or not it is added";
    EXPECT_EQ(options.slots[0].fields[0], c.slot0);
    EXPECT_EQ(options.slots[1].fields[0], c.slot1);
    EXPECT_EQ(Load<u32>(kOptionBlockAddress) & 1, 1u);
  }
}

TEST_F(FlowHandlersTest, TheGameClockRestartsFromThePlayTimeOptionTimesTheImagesFactor) {
  // The factor belongs to the game image, which the test builds itself. 1.5 is exact in binary, so
  // 7 gives exactly 10.5 and shows truncation and not rounding.
  image_.FloatAt(state_sound::kClockFactor, 1.5f);
  struct Case {
    u32 option;
    u32 expected;
  };
  const Case cases[] = {
      {0, 0}, {90, 135}, {7, 10},  // 10.5 truncated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    GameClock& clock = GetGameClock();
    // A non-zero start makes the reset of the elapsed time visible.
    clock.elapsed = 55;
    Store<u32>(state_sound::kClockLengthSetting, c.option);  // the play-time option
    RestartGameClock(handler_);
    EXPECT_EQ(clock.elapsed, 0u);
    EXPECT_EQ(clock.lastDuration, c.expected);
    EXPECT_EQ(clock.duration, c.expected);
  }
}

TEST_F(FlowHandlersTest, PauseSuspendsAndResumeRestoresPlayInput) {
  Attach(MakeObject(kUnknown));
  // Switched on first, so that the pause turning it off and the resume turning it on again are
  // both visible changes.
  App().elapsedEnabled = 1;
  EnterPause(handler_);
  EXPECT_EQ(S().inputSuspended, 1u);
  EXPECT_EQ(App().elapsedEnabled, 0u);
  EXPECT_EQ(Take(), std::vector<std::string>{"12345678 +132"});
  LeavePause(handler_);
  EXPECT_EQ(App().elapsedEnabled, 1u);
  EXPECT_EQ(Take(), std::vector<std::string>{"12345678 +136"});
  // Both handlers must also run with no controller attached, where they have nothing to notify.
  Attach(0);
  EnterPause(handler_);
  LeavePause(handler_);
  EXPECT_TRUE(Take().empty());
}

}  // namespace
