// The game-state object on fresh guest memory: its fields, its class-table
// operations, its controller (test children whose class tables record every
// call), the entry marks, the state records from an image table and the
// children made from the image's identifier table.

#include "port/game/script/state/game_state_object.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/match/play_component.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;
using tol::system::ScopedCallLog;
using G = GameStateObject;

// A test child: its class table, its identifier and what its idle query
// answers.
struct TestChild {
  // The class table must be the first word, because calls through a guest object's table read
  // their slots from there.
  be<u32> classTable;
  be<u32> identifier;
  // The idle query hands this word back as it is. IsControllerIdle answers the opposite way: 0
  // here gives 1, and 1 here gives 0.
  be<u32> idleAnswer;
};

// The recording functions below are plain functions without a fixture, so they find the running
// test's log through this pointer. It is set in SetUp and null outside a test, so a child may only
// be called while a test runs.
std::vector<std::string>* g_calls = nullptr;
void Note(u32 child, const std::string& what) {
  // The identifier comes first, as eight hex digits, so that one log can hold the calls of several
  // children in order, as in "11111111 deleted" followed by "22222222 deleted".
  g_calls->push_back(fmt::format("{:08X} {}", Translate<TestChild>(child)->identifier.value(), what));
}
// The text is a template argument so that each operation becomes a function of its own with its
// own address, which a class-table slot needs. The arrays below have static storage, as a pointer
// used as a template argument must.
template <const char* kWhat>
void Record(u32 child) {
  Note(child, kWhat);
}
constexpr char kAttached[] = "attached";
constexpr char kDetached[] = "detached";
constexpr char kNotice[] = "notice";
constexpr char kIdlePrepare[] = "idle prepare";
constexpr char kUpdate[] = "+112";
constexpr char kSceneDraw[] = "+116";
constexpr char kFrameDraw[] = "+128";
// Kept apart from the log because ForwardControllerSlot108 passes no second argument, so the value
// is only meaningful after a call that supplied one.
u32 g_second_argument = 0;
// Takes one argument more than the forwarder declares, to show whether what the caller passed
// beyond the vector gets through. Only the first goes into the log.
void UpdateWithVector(u32 child, u32 a, u32 b) {
  Note(child, fmt::format("+108 {:X}", a));
  g_second_argument = b;
}
u32 Identifier(u32 child) { return Translate<TestChild>(child)->identifier; }
u32 IdleAnswer(u32 child) { return Translate<TestChild>(child)->idleAnswer; }
// The note has to come before the finishing call: it reads the identifier from the child's own
// block, which may be freed by then.
u32 DeleteChild(u32 child, u32 flags) {
  Note(child, "deleted");
  return FinishDeletingDestructor(child, flags);
}

constexpr u32 kIdA = 0x11111111;
constexpr u32 kIdB = 0x22222222;

// Each test starts with a newly constructed object that has no children and no controller, and
// with an empty call log. Tests add children with GiveChildren and state records with PlaceRecords
// as they need them.
class GameStateObjectTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls = &calls_;
    // Slots that are not set below still hold a callable function. A call to one of them shows up
    // in the log as a stray "attached" instead of jumping through an empty slot.
    std::vector<u32> slots(child_slot::kCount, ImageBuilder::Bind(GuestEntry<&Record<kAttached>>));
    // The slot constants are byte offsets and a slot is four bytes wide: +108 is index 27, and the
    // last one used, +140, is index 35 of the 36.
    const auto put = [&](u32 slot, u32 address) { slots[slot / 4] = address; };
    put(child_slot::kDeletingDestructor, ImageBuilder::Bind(GuestEntry<&DeleteChild>));
    put(child_slot::kAttached, ImageBuilder::Bind(GuestEntry<&Record<kAttached>>));
    put(child_slot::kDetached, ImageBuilder::Bind(GuestEntry<&Record<kDetached>>));
    put(child_slot::kDetachNotice, ImageBuilder::Bind(GuestEntry<&Record<kNotice>>));
    put(child_slot::kIdlePrepare, ImageBuilder::Bind(GuestEntry<&Record<kIdlePrepare>>));
    put(child_slot::kIdleQuery, ImageBuilder::Bind(GuestEntry<&IdleAnswer>));
    put(child_slot::kIdentifier, ImageBuilder::Bind(GuestEntry<&Identifier>));
    put(child_slot::kUpdateWithVector, ImageBuilder::Bind(GuestEntry<&UpdateWithVector>));
    put(child_slot::kUpdate, ImageBuilder::Bind(GuestEntry<&Record<kUpdate>>));
    put(child_slot::kSceneDraw, ImageBuilder::Bind(GuestEntry<&Record<kSceneDraw>>));
    put(child_slot::kFrameDraw, ImageBuilder::Bind(GuestEntry<&Record<kFrameDraw>>));
    child_table_ = image_.DispatchTable(slots);

    // The system object with an input manager on pad 2.
    input_ = image_.Reserve(sizeof(InputManager));
    // hasPrimary stays 0 here. The entry marks use pad 2 all the same, while GetActivePad answers
    // 0 until a test sets hasPrimary.
    Manager().primaryController = 2;
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->inputManager = input_;
    SystemServicesInstance() = system;

    object_ = G::Construct(AllocateMemory(G::kSize));
  }
  void TearDown() override {
    // The log belongs to this fixture, so the global pointer must not outlive it.
    g_calls = nullptr;
    GuestTest::TearDown();
  }

  G& Obj() { return *Translate<G>(object_); }
  InputManager& Manager() { return *Translate<InputManager>(input_); }
  // Returns the calls recorded since the last Take and empties the log, so each expectation covers
  // only the steps just before it.
  std::vector<std::string> Take() { return std::exchange(calls_, {}); }

  // The block comes from the guest allocator because a shutdown runs the child's deleting
  // destructor on it. The idle answer starts at 0, which makes the child idle.
  u32 MakeChild(u32 identifier) {
    const u32 child = AllocateMemory(sizeof(TestChild));
    *Translate<TestChild>(child) = TestChild{child_table_, identifier, 0};
    return child;
  }
  // A child table of the test's own children (0 leaves the slot empty).
  void GiveChildren(u32 a, u32 b, u32 c) {
    // Three pointers of four bytes. A table that was there before is replaced without being freed.
    const u32 table = AllocateMemory(12);
    const u32 ids[3] = {a, b, c};
    for (u32 i = 0; i < 3; ++i) {
      // The argument 0 stands for an empty slot, so a test child cannot have the identifier 0.
      Store<u32>(table + 4 * i, ids[i] != 0 ? MakeChild(ids[i]) : 0);
    }
    Obj().childTable = table;
  }
  // Reads the table through the object on each call, so it follows a table that was replaced. It
  // needs a child table: after a shutdown the pointer is 0.
  u32 Child(u32 i) { return Load<u32>(Obj().childTable + 4 * i); }

  // The image's record table: each record {kind, next kind}; `first` is
  // the header word the reset tests.
  void PlaceRecords(std::initializer_list<std::pair<u32, u32>> records, u32 first = 0) {
    // With 0 here the reset switches to this table; with another value the object keeps a table it
    // already has.
    image_.WordAt(kBuiltInStateRecordTable, first);
    // Records start after the 12-byte header and are 20 bytes apart, so the first record's kind
    // lies at +16 of the table and the second's at +36.
    u32 at = kBuiltInStateRecordTable + kStateRecordsOffset;
    for (auto [kind, next] : records) {
      image_.WordAt(at + 4, kind);
      image_.WordAt(at + 8, next);
      at += sizeof(StateRecord);
    }
  }
  // The kind of the state that waits to be entered, not of the one on top of the stack. It gives 0
  // when nothing is pending, so tests use kinds from 1 up.
  u32 PendingKind() {
    const u32 pending = Obj().component.pending;
    return pending != 0 ? Translate<PlayfieldState>(pending)->kind.value() : 0u;
  }

  // Blocks of `size` bytes from allocator A until it has none left.
  std::vector<u32> Exhaust(u32 size) {
    // Only blocks of this size are used up; smaller gaps remain. To fill the allocator, call it
    // with falling sizes. The caller has to free the blocks it gets back.
    std::vector<u32> taken;
    for (u32 block = AllocatorA().Allocate(size, 0); block != 0; block = AllocatorA().Allocate(size, 0)) {
      taken.push_back(block);
    }
    return taken;
  }

  ImageBuilder image_;
  std::vector<std::string> calls_;
  u32 child_table_ = 0;
  u32 input_ = 0;
  u32 object_ = 0;
};

TEST_F(GameStateObjectTest, TheConstructorSetsItsValuesOverWhateverTheBlockHeldAndJoinsTheComponentList) {
  // A recognisable old head, which must turn up in the component's next link at +928 if the
  // constructor puts the component in front of the list.
  Store<u32>(StateMachineComponent::kListHead, 0x12340000);
  const u32 block = AllocateMemory(G::kSize);
  // With this filler a field the constructor skips reads as 0xCD bytes and cannot pass for a zero
  // it wrote.
  tol::memory::Fill(block, 0xCD, G::kSize);
  ASSERT_EQ(G::Construct(block), block);
  struct Field {
    u32 offset;
    u32 width;
    u32 value;
  };
  // Byte fields have width 1 because the padding after them may still hold the filler. The child
  // pointer at +948, the marks byte at +960 and the fields from +972 to +976 are not in the table,
  // so this test says nothing about them.
  const Field fields[] = {
      {0, 4, G::ClassTable()},
      {856, 4, StateMachineComponent::BaseTable()},
      {860, 1, 0},
      {892, 4, 0},
      {896, 4, 0},
      {900, 4, 0},
      {904, 4, 0},
      {908, 1, 0},
      {912, 4, 0},
      {916, 4, 0},
      {920, 4, 0},
      {924, 4, 0},
      {928, 4, 0x12340000},  // the old list head
      {932, 4, 0},
      {936, 4, 0},
      {940, 4, 0},
      {944, 4, 0},
      {952, 1, 0},
      {956, 4, 0},  // left to the creator; a reused block hands over nothing
      {964, 4, 0},
      {968, 4, 0},
      {980, 4, 0},
      {984, 4, 0},
      {988, 4, 0},
      {992, 4, 1},
      {996, 4, 0xFFFFFFFF},
      {1000, 1, 0},
      {1001, 1, 0},
      {1002, 1, 0},
      {1004, 4, 0xFFFFFFFF},
  };
  for (const Field& f : fields) {
    const u32 value = f.width == 4 ? Load<u32>(block + f.offset) : Load<u8>(block + f.offset);
    EXPECT_EQ(value, f.value) << "+" << f.offset;
  }
  // The list links components, not their owners, so the head is the block's address plus 856.
  EXPECT_EQ(Load<u32>(StateMachineComponent::kListHead), block + G::kStateMachineComponent);
}

TEST_F(GameStateObjectTest, PairLookupsAnswerByIdentifierAndIndexPairZeroFirst) {
  EXPECT_EQ(G::GetPairValue(object_, 0), 0) << "fresh";
  EXPECT_EQ(G::GetPairValue(object_, 1), 1) << "fresh";
  G::SetPairId0(object_, 7);
  G::SetPairId1(object_, 9);
  G::SetPairValue(object_, 0, 40);
  G::SetPairValue(object_, 1, 41);
  G::SetPairValue(object_, 2, 42);  // writes nothing
  struct Case {
    const char* name;
    s32 identifier;
    s32 answer;
  };
  // Identifiers are compared as signed numbers and -1 reports that neither pair matched. A pair
  // holding 0xFFFFFFFF would give the same answer.
  const Case cases[] = {{"pair 0's", 7, 40}, {"pair 1's", 9, 41}, {"neither's", 8, -1}, {"negative", -5, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(G::GetPairValueById(object_, c.identifier), c.answer) << c.name;
  }
  EXPECT_EQ(G::GetPairValue(object_, 2), -1);
  // The index is unsigned, so this has to be caught as out of range. Used as an offset it would
  // wrap to the word before the pair, at +984.
  EXPECT_EQ(G::GetPairValue(object_, 0xFFFFFFFF), -1);
  // Index 2 would land at 988 + 2 * 4 = 996, which is this word. It still has the value the
  // constructor gave it.
  EXPECT_EQ(Obj().constructorWord, 0xFFFFFFFFu) << "index 2 wrote nothing past the pair";
  G::SetPairId1(object_, 7);
  EXPECT_EQ(G::GetPairValueById(object_, 7), 40) << "an identifier in both pairs gives pair 0's value";
  EXPECT_EQ(G::GetPairId0(object_), 7u);
  EXPECT_EQ(G::GetPairId1(object_), 7u);
}

TEST_F(GameStateObjectTest, TheFrameCounterCountsOnlyWhileStartedAndNotPaused) {
  G::CountFrame(object_);
  EXPECT_EQ(G::GetFrameCounter(object_), 0u) << "not started";
  G::StartFrameCounter(object_);
  G::CountFrame(object_);
  G::CountFrame(object_);
  EXPECT_EQ(G::GetFrameCounter(object_), 2u);
  Obj().frameCounterPaused = 1;
  G::CountFrame(object_);
  EXPECT_EQ(G::GetFrameCounter(object_), 2u) << "paused";
  // Starting again does not clear the count: it goes on from 2, and the one frame counted before
  // the stop makes it 3.
  G::StartFrameCounter(object_);  // clears the pause
  G::CountFrame(object_);
  G::StopFrameCounter(object_);
  G::CountFrame(object_);
  EXPECT_EQ(G::GetFrameCounter(object_), 3u) << "stopped";
  // Both flags are set before the reset, apart from running, which the stop cleared, so the pause
  // flag and the count of 3 are what the reset has to clear.
  Obj().frameCounterPaused = 1;
  G::ResetFrameCounter(object_);
  EXPECT_EQ(Obj().frameCounterRunning, 0);
  EXPECT_EQ(Obj().frameCounterPaused, 0);
  EXPECT_EQ(G::GetFrameCounter(object_), 0u);
}

TEST_F(GameStateObjectTest, TheControllerIsAttachedByIdentifierOnlyWhenNoneIsAndDetachedWithOrWithoutNotice) {
  GiveChildren(kIdA, 0, kIdB);
  // The answer 0 covers both a busy controller and no controller; a caller who needs to tell them
  // apart must ask GetController.
  EXPECT_EQ(G::IsControllerIdle(object_), 0u) << "no controller";
  G::AttachControllerById(object_, 0x33333333);
  EXPECT_EQ(G::GetController(object_), 0u) << "no child has the identifier";
  G::AttachControllerById(object_, kIdB);
  EXPECT_EQ(G::GetController(object_), Child(2)) << "the empty slot is skipped";
  G::AttachControllerById(object_, kIdA);
  EXPECT_EQ(G::GetController(object_), Child(2)) << "one is attached already";
  // One entry for three attach calls. The identifier query does not log, and the refused attach
  // reaches neither the attached child nor the one asked for.
  EXPECT_EQ(Take(), (std::vector<std::string>{"22222222 attached"}));

  EXPECT_EQ(G::IsControllerIdle(object_), 1u);
  Translate<TestChild>(Child(2))->idleAnswer = 1;
  EXPECT_EQ(G::IsControllerIdle(object_), 0u);
  // The prepare call is made again for each question, whatever the query then answers, so asking
  // whether a controller is idle is not a pure read.
  EXPECT_EQ(Take(), (std::vector<std::string>(2, "22222222 idle prepare")));

  G::DetachController(object_, 1);
  // The notice comes before the detach call, and only when the second argument asks for it; the
  // detach call is made either way.
  EXPECT_EQ(Take(), (std::vector<std::string>{"22222222 notice", "22222222 detached"}));
  EXPECT_EQ(G::GetController(object_), 0u);
  G::AttachControllerById(object_, kIdA);
  Take();
  G::DetachController(object_, 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"11111111 detached"}));
  G::DetachController(object_, 1);
  EXPECT_TRUE(Take().empty()) << "nothing to detach";
  EXPECT_EQ(G::FindChildById(object_, kIdA), Child(0));
  EXPECT_EQ(G::FindChildById(object_, 0x33333333), 0u);
}

TEST_F(GameStateObjectTest, EveryForwarderReachesItsSlotWithTheCallersArgumentsAndNoneWhileDisabled) {
  GiveChildren(kIdA, 0, 0);
  // The last call looks up +108 in the object's own class table. The forwarder sits there at the
  // same offset as the operation in the controller's table.
  const auto forward_all = [&] {
    G::ForwardControllerSlot108(object_, 0xABC0);
    G::UpdateParts(object_);
    G::ForwardControllerSlot116(object_);
    G::ForwardControllerSlot128(object_);
    // Through the object's own class table, with a further argument.
    GuestVirtualCall<void>(object_, child_slot::kUpdateWithVector, 0xDEF0u, 0x77u);
  };
  forward_all();
  EXPECT_TRUE(Take().empty()) << "no controller";
  G::AttachControllerById(object_, kIdA);
  Take();
  forward_all();
  EXPECT_EQ(Take(), (std::vector<std::string>{"11111111 +108 ABC0", "11111111 +112", "11111111 +116", "11111111 +128",
                                              "11111111 +108 DEF0"}));
  EXPECT_EQ(g_second_argument, 0x77u) << "the caller's further arguments reach the controller as they were";
  // The controller stays attached, so the silence that follows comes from this byte alone.
  Obj().disabled = 1;
  forward_all();
  EXPECT_TRUE(Take().empty()) << "disabled";
}

TEST_F(GameStateObjectTest, UpdatePartsTicksTheComponentAndTheStepUpdatesIt) {
  GetFrameCounters().frameCounter = 55;
  G::UpdateParts(object_);
  EXPECT_EQ(Obj().component.stamp, 55u) << "the component's draw-time tick";
  // The counter moves on so that a stamp still at 55 proves that no tick took place; with the same
  // counter value a tick would go unseen.
  GetFrameCounters().frameCounter = 56;
  Obj().disabled = 1;
  G::UpdateParts(object_);
  EXPECT_EQ(Obj().component.stamp, 55u) << "disabled";

  Obj().disabled = 0;
  // EnterState only posts a request. The next UpdateParts carries it out, and until then Step has
  // no state on the stack to update.
  G::EnterState(object_, 4);
  G::UpdateParts(object_);  // enters kind 4
  // Opened after the state was entered, so the log holds only what Step causes.
  ScopedCallLog log;
  const u32 elapsed = GetGameClock().elapsed;
  G::Step(object_);
  EXPECT_EQ(GetGameClock().elapsed, elapsed + 1) << "the game-state step counted the frame";
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"PlayfieldState::Update"}));
}

TEST_F(GameStateObjectTest, EntryMarksWriteTheActivePadsRecord) {
  // Large enough for both parts of an entry: the bytes lie at +0 to +11 and the words at +100 to
  // +144, so the last word ends at 148.
  const u32 record = image_.Reserve(160);
  image_.WordAt(kUserEntryRecordTable + 2 * 4, record);
  struct Case {
    const char* name;
    bool child;
    u32 value;
    u32 k;  // 0: nothing written
  };
  // Children have entries 7, 9 and 11 and events the other nine. For child A, entry 11 means the
  // byte at +10 and the word at 96 + 44 = 140. The last row gives the event function child A's
  // identifier, which must not match there.
  const Case cases[] = {
      {"child A", true, kChildAId, 11},    {"child C", true, kChildCId, 7},
      {"child B", true, kChildBId, 9},     {"an unknown child", true, 0x12345678, 0},
      {"event 1", false, 0x75219F08, 1},   {"event 2", false, 0xC1134DED, 2},
      {"event 3", false, 0x12E53519, 3},   {"event 4", false, 0xA74DF71D, 4},
      {"event 5", false, 0x04812571, 5},   {"event 6", false, 0x7C3C3DB6, 6},
      {"event 8", false, 0x44F143DF, 8},   {"event 10", false, 0x4BCBE0AD, 10},
      {"event 12", false, 0xAB35D48F, 12}, {"an unlisted event", false, 0x2B89FB0C, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Marks are only ever set, so the record is cleared before each case; otherwise the previous
    // case's entry would still be there.
    tol::memory::Fill(record, 0, 160);
    if (c.child) {
      G::MarkUserEntryForChild(object_, c.value);
    } else {
      MarkUserEntryForEvent(c.value);
    }
    // Looks at all twelve entries, not only the expected one, so that a mark in a wrong place is
    // noticed too.
    for (u32 k = 1; k <= 12; ++k) {
      EXPECT_EQ(Load<u8>(record + k - 1), k == c.k ? 1 : 0) << "byte of entry " << k;
      const u32 mark = k != c.k ? 0u : c.child ? kChildEntryMark : kEventEntryMark;
      EXPECT_EQ(Load<u32>(record + 96 + 4 * k), mark) << "word of entry " << k;
    }
  }
  tol::memory::Fill(record, 0, 160);
  MarkUserEntryForEvent(0xAB35D48F);
  EXPECT_EQ(Load<u8>(record + 11), 1) << "event 12's byte is +11";
  EXPECT_EQ(Load<u32>(record + 144), kEventEntryMark) << "and its word +144";

  tol::memory::Fill(record, 0, 160);
  G::SetMarksBlocked(object_, 1);
  EXPECT_EQ(G::GetMarksBlocked(object_), 1u);
  G::MarkUserEntryForChild(object_, kChildAId);
  EXPECT_EQ(Load<u8>(record + 10), 0) << "blocked";
  MarkUserEntryForEvent(0x75219F08);
  EXPECT_EQ(Load<u8>(record + 0), 1) << "the event mark is not blocked";

  // A pad without a record, or past the four-entry table, writes nothing.
  const u32 guard = image_.Reserve(160);
  // Puts a usable record just behind the table, at +16, where pad 4 would find its pointer if the
  // pad number were not checked against the four entries.
  image_.WordAt(kUserEntryRecordTable + 4 * 4, guard);
  tol::memory::Fill(record, 0, 160);
  G::SetMarksBlocked(object_, 0);
  // Pad 1 has no record pointer, pad 4 is one past the table, and -1 shows that a negative pad
  // number must be refused as well.
  for (s32 pad : {1, 4, -1}) {
    Manager().primaryController = pad;
    G::MarkUserEntryForChild(object_, kChildAId);
    MarkUserEntryForEvent(0xAB35D48F);
  }
  for (u32 at = 0; at < 160; at += 4) {
    EXPECT_EQ(Load<u32>(record + at), 0u) << "+" << at;
    EXPECT_EQ(Load<u32>(guard + at), 0u) << "+" << at << " past the table";
  }
}

TEST_F(GameStateObjectTest, InputSuspensionTheActivePadAndTheSmallFields) {
  G::SuspendInput(object_);
  EXPECT_EQ(G::IsInputSuspended(object_), 1u);
  // Suspending writes two places, the object's byte and the input manager's, and resuming must
  // clear both.
  EXPECT_EQ(Manager().suspended, 1);
  G::ResumeInput(object_);
  EXPECT_EQ(G::IsInputSuspended(object_), 0u);
  EXPECT_EQ(Manager().suspended, 0);
  // The manager already names pad 2, but without hasPrimary it does not count. The answer 0 is the
  // same as for pad 0.
  EXPECT_EQ(G::GetActivePad(object_), 0u) << "no primary pad chosen";
  Manager().hasPrimary = 1;
  EXPECT_EQ(G::GetActivePad(object_), 2u);
  // Called by guest address, where the argument arrives as a whole word: 0x1FF must be cut to 0xFF
  // before it is stored.
  GuestCall<void>(0x824A0508, object_, 0x1FFu);  // the low byte
  EXPECT_EQ(G::GetUserByte(object_), 0xFFu);
  G::SetUserIndex(object_, 3);
  EXPECT_EQ(Obj().userIndex, 3u);
  G::SetAuxWord(object_, 0xCAFE);
  EXPECT_EQ(G::GetAuxWord(object_), 0xCAFEu);
  EXPECT_EQ(G::AlwaysTrue(object_), 1u);
  SystemServicesInstance() = 0;
  G::SuspendInput(object_);  // without a system object only the byte changes
  // No controller is attached and there is no system object; the call only has to return.
  G::DetachController(object_, 1);
  EXPECT_EQ(G::GetActivePad(object_), 0u);
  EXPECT_EQ(G::IsInputSuspended(object_), 1u);
}

TEST_F(GameStateObjectTest, TheResetSelectsKindOneFromTheBuiltInTableAndNamesTheMachine) {
  // Kind 1 is deliberately not the first record, so the reset has to search by kind and not by
  // position. The chain runs 5, 1, 3 and back to 5.
  PlaceRecords({{5, 1}, {1, 3}, {3, 5}});
  // Longer than the field on purpose. The name lies between +860 and +892, which leaves room for
  // 31 characters and the terminator.
  image_.TextAt(kStateMachineNameText, "AVeryLongStateMachineNameOfMoreThan31");
  Obj().component.owner = 0x1234;
  G::ResetStateMachine(object_);
  EXPECT_EQ(Obj().stateRecordTable, kBuiltInStateRecordTable);
  EXPECT_EQ(Obj().stateRecord, kBuiltInStateRecordTable + kStateRecordsOffset + sizeof(StateRecord))
      << "kind 1 is the second record";
  EXPECT_EQ(Obj().component.owner, 0u);
  EXPECT_EQ(std::string(Obj().component.name), std::string("AVeryLongStateMachineNameOfMoreThan31").substr(0, 31));
  EXPECT_EQ(PendingKind(), 1u);
  // The reset enters nothing itself: it leaves a state pending and this request set, and the
  // component's next tick does the replacing.
  EXPECT_EQ(Obj().component.flags, StateMachineComponent::kReplaceRequest);

  // The first tick enters it; the next record follows the current one's
  // next kind.
  G::UpdateParts(object_);
  ASSERT_NE(Obj().component.top, 0u);
  EXPECT_EQ(Translate<PlayfieldState>(Obj().component.top)->kind, 1u);
  G::SelectNextStateRecord(object_);
  // Kind 1 names 3 as its next kind, and that is the third record, at 12 + 2 * 20 = 52 from the
  // start of the table.
  EXPECT_EQ(Obj().stateRecord, kBuiltInStateRecordTable + kStateRecordsOffset + 2 * sizeof(StateRecord));
  EXPECT_EQ(PendingKind(), 3u);

  // Selecting twice in a row: each call builds its own state and posts the
  // request again; the first is carried out by the second call.
  ScopedCallLog log;
  G::SelectStateRecord(object_, 5);
  const u32 first = Obj().component.pending;
  G::SelectStateRecord(object_, 5);
  EXPECT_NE(Obj().component.pending, first);
  EXPECT_EQ(PendingKind(), 5u);
  // Only this bit is compared, because carrying out the first request may leave other bits in the
  // flags.
  EXPECT_EQ(Obj().component.flags & StateMachineComponent::kReplaceRequest, StateMachineComponent::kReplaceRequest);
  EXPECT_EQ(Obj().component.top, first) << "the first selection's state is on the stack";

  // Whatever was current, the reset ends on kind 1.
  G::ResetStateMachine(object_);
  EXPECT_EQ(PendingKind(), 1u);
  // The new state is only pending at this point, so the stack stays empty until the next tick.
  EXPECT_EQ(Obj().component.top, 0u) << "the reset cleared the stack";
}

TEST_F(GameStateObjectTest, AMissingRecordMakesNoStateAndLeavesNoNextRecord) {
  PlaceRecords({{1, 2}});
  G::ResetStateMachine(object_);
  ScopedLogCapture log;
  // The search has to end after the table's 42 records, as no entry marks the end of the list.
  G::SelectStateRecord(object_, 9);
  EXPECT_TRUE(log.Contains("no state record of kind 9"));
  EXPECT_EQ(Obj().stateRecord, 0u);
  // The reset had posted kind 1, so a 0 here shows that a failed selection leaves nothing waiting
  // to be entered.
  EXPECT_EQ(Obj().component.pending, 0u);
  const u32 flags = Obj().component.flags;
  G::SelectNextStateRecord(object_);
  EXPECT_EQ(Obj().component.flags, flags) << "no current record: nothing selected";
  EXPECT_EQ(Obj().component.pending, 0u);

  // A table of 0 reads no records at all.
  Obj().stateRecordTable = 0;
  // Kind 1 does exist in the built-in table, so finding nothing shows that a table pointer of 0 is
  // not replaced here; only the reset does that.
  G::SelectStateRecord(object_, 1);
  EXPECT_EQ(Obj().stateRecord, 0u);
}

TEST_F(GameStateObjectTest, TheResetKeepsItsTableWhileTheBuiltInOneIsMarkedButNeverKeepsNone) {
  PlaceRecords({{1, 1}}, 1);
  // Reserves all 42 records, 12 + 42 * 20 = 852 bytes, because a search may read to the end of the
  // table.
  const u32 own = image_.Reserve(kStateRecordsOffset + kStateRecordCount * sizeof(StateRecord));
  Store<u32>(own + kStateRecordsOffset + 4, 1);
  // The object's table is still 0 from the constructor, so the reset takes the built-in one
  // although its first word is set.
  G::ResetStateMachine(object_);
  EXPECT_EQ(Obj().stateRecordTable, kBuiltInStateRecordTable) << "a table of 0 would read the bottom of memory";
  Obj().stateRecordTable = own;
  G::ResetStateMachine(object_);
  EXPECT_EQ(Obj().stateRecordTable, own);
  EXPECT_EQ(Obj().stateRecord, own + kStateRecordsOffset);
  // With the mark gone the reset no longer keeps the object's own table, even though it is usable.
  image_.WordAt(kBuiltInStateRecordTable, 0);
  G::ResetStateMachine(object_);
  EXPECT_EQ(Obj().stateRecordTable, kBuiltInStateRecordTable);
}

TEST_F(GameStateObjectTest, ChildrenAreMadeFromTheImagesIdentifiersAndAnswerTheirIdentifiers) {
  image_.WordAt(kChildIdentifierTable + 0, kChildCId);
  image_.WordAt(kChildIdentifierTable + 4, 0x5EEDF00D);  // unknown
  image_.WordAt(kChildIdentifierTable + 8, kChildAId);
  G::CreateChildren(object_);
  ASSERT_NE(Obj().childTable, 0u);
  // A child's first word is its class table, which tells which constructor ran for the slot.
  EXPECT_EQ(Load<u32>(Child(0)), SceneGameMode::ClassTable());
  EXPECT_EQ(Child(1), 0u) << "an unknown identifier leaves 0";
  EXPECT_EQ(Load<u32>(Child(2)), PlayfieldMode::ClassTable());
  EXPECT_EQ(G::FindChildById(object_, kChildCId), Child(0));
  EXPECT_EQ(G::FindChildById(object_, kChildAId), Child(2));
  EXPECT_EQ(G::FindChildById(object_, 0x5EEDF00D), 0u);

  image_.WordAt(kChildIdentifierTable + 4, kChildBId);
  // Makes a new table and new children, so child addresses read before this call no longer belong
  // to the object.
  G::CreateChildren(object_);
  const u32 play = Child(1);
  ASSERT_NE(play, 0u);
  EXPECT_EQ(G::FindChildById(object_, kChildBId), play);
  // This child's identifier comes from GetFixedClassId and not from a field, and it must agree
  // with the identifier it was made for, or FindChildById would miss it.
  EXPECT_EQ(GuestVirtualCall<u32>(play, child_slot::kIdentifier), GetFixedClassId());
}

TEST_F(GameStateObjectTest, AFailingAllocatorLeavesZerosOrNoChildTable) {
  for (u32 i = 0; i < 3; ++i) {
    image_.WordAt(kChildIdentifierTable + 4 * i, std::array<u32, 3>{kChildAId, kChildBId, kChildCId}[i]);
  }
  std::vector<u32> taken;
  // From large to small, ending with the smallest child, 0x4D0 or 1232 bytes. After that no child
  // fits, but small gaps are left for the 12-byte table.
  for (u32 size : {1u << 20, 1u << 16, 1u << 12, kChildCSize}) {
    const std::vector<u32> more = Exhaust(size);
    taken.insert(taken.end(), more.begin(), more.end());
  }
  {
    ScopedLogCapture log;
    G::CreateChildren(object_);
    ASSERT_NE(Obj().childTable, 0u) << "the 12-byte table still fits";
    for (u32 i = 0; i < 3; ++i) {
      EXPECT_EQ(Child(i), 0u) << "child " << i;
    }
    EXPECT_TRUE(log.Contains("no memory for child"));
  }
  // Going down to four bytes closes the gaps that were left, so now the 12-byte table itself
  // cannot be allocated.
  for (u32 size : {256u, 16u, 4u}) {
    const std::vector<u32> more = Exhaust(size);
    taken.insert(taken.end(), more.begin(), more.end());
  }
  ScopedLogCapture log;
  G::CreateChildren(object_);
  // The failed call leaves 0 here, not the table from the call before, and the look-up below must
  // accept that.
  EXPECT_EQ(Obj().childTable, 0u);
  EXPECT_TRUE(log.Contains("no memory for the child table"));
  EXPECT_EQ(G::FindChildById(object_, kChildAId), 0u);
  G::Shutdown(object_);  // nothing to free
  // Gives back what the test took, so the allocator is usable again.
  for (u32 block : taken) {
    FreeMemory(block);
  }
}

TEST_F(GameStateObjectTest, ShutdownDeletesTheChildrenOnceAndForgetsTheControllerAndTheTable) {
  GiveChildren(kIdA, 0, kIdB);
  G::AttachControllerById(object_, kIdA);
  // The values are not addresses. Any non-zero number will do, since the shutdown has only to
  // clear these three words.
  Obj().stateRecordTable = 1;
  Obj().stateRecord = 2;
  Obj().stateRecordWord = 3;
  Take();
  G::Shutdown(object_);
  // The controller gets neither the notice nor the detach call: a shutdown deletes it like the
  // other children and just forgets the pointer.
  EXPECT_EQ(Take(), (std::vector<std::string>{"11111111 deleted", "22222222 deleted"}));
  EXPECT_EQ(Obj().childTable, 0u);
  EXPECT_EQ(Obj().controller, 0u);
  EXPECT_EQ(Obj().stateRecordTable, 0u);
  EXPECT_EQ(Obj().stateRecord, 0u);
  EXPECT_EQ(Obj().stateRecordWord, 0u);
  G::Shutdown(object_);
  G::ForwardControllerSlot128(object_);
  G::UpdateParts(object_);
  EXPECT_TRUE(Take().empty()) << "nothing freed twice, no call reaches a deleted child";
}

// The shutdown stops the framework's objects and resets the framework's
// look-up caches, which drops an action root that lives in the level
// arena; the steps between and after are below.
TEST_F(GameStateObjectTest, ShutdownStopsTheFrameworksObjectsThenResetsItsCaches) {
  // Two queued entries without objects: the stop has nothing to call.
  const u32 entries = image_.Words({image_.Reserve(sizeof(PlayEntry), 4), image_.Reserve(sizeof(PlayEntry), 4)});
  ObjectListRecord first{};
  first.entries = entries;
  first.capacity = 2;
  first.count = 2;
  first.current = 0x90000040;
  const u32 list = image_.Bytes(&first, sizeof(first));
  ObjectSystem::SetLists(list, 0, 0);
  const u32 block = image_.Reserve(64, 16);
  const u32 level =
      MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), block, 64, image_.Text("level"));
  // The shutdown finds the level arena by identifier: this word names it, and the arena table set
  // up below has to contain an arena with that identifier.
  image_.WordAt(kWellKnownArenaIdWord, Translate<MemoryArena>(level)->identifier);
  ArenaTable& table = *Translate<ArenaTable>(ArenaTable::kAddress);
  table.arenas = image_.Words({level});
  table.capacity = 1;
  table.count = 1;
  // Eight bytes into the 64-byte region, so the root counts as living in the level arena.
  ActionRootInstance() = block + 8;
  ScopedCallLog log;
  G::Shutdown(object_);
  EXPECT_EQ(Translate<ObjectListRecord>(list)->count, 0u) << "the first list is emptied";
  EXPECT_EQ(Translate<ObjectListRecord>(list)->current, 0u);
  EXPECT_EQ(ActionRootInstance(), 0u) << "the root in the level memory is dropped";
  // The lists are global, so they are cleared before the block they point to goes out of use.
  ObjectSystem::SetLists(0, 0, 0);
}

// The list's header counts the nodes after the first: the node after the
// first is unlinked while the count lasts, whatever the header's current
// word names, and a count past the list stops at its end.
TEST_F(GameStateObjectTest, ShutdownEmptiesTheObjectListBehindItsFirstNode) {
  const struct {
    const char* what;
    u32 count;
    u32 count_after;
    std::vector<u32> kept;  // node indices, from the first
  } rows[] = {
      {"a count equal to the nodes after the first", 3, 0, {0}},
      {"a count below them", 1, 0, {0, 2, 3}},
      {"a count above them", 5, 2, {0}},
      {"a count of 0", 0, 0, {0, 1, 2, 3}},
  };
  // Four nodes, so three follow the first. A count of 1 removes node 1 and keeps 0, 2 and 3. A
  // count of 5 removes the three there are and stops at the end, leaving 5 - 3 = 2 in the header.
  for (const auto& row : rows) {
    u32 nodes[4];
    for (u32& node : nodes) {
      node = image_.Reserve(8, 4);
    }
    for (u32 i = 0; i < 3; ++i) {
      Store<u32>(nodes[i] + kObjectIdNodeLink, nodes[i + 1]);
    }
    const u32 header = image_.Reserve(sizeof(ObjectIdListHeader), 4);
    ObjectIdListHeader& h = *Translate<ObjectIdListHeader>(header);
    h.count = row.count;
    h.first = nodes[0];
    h.cursor = nodes[1];
    // The cursor and current words name nodes in the middle of the list, so a removal that went by
    // them instead of the first node's link would keep the wrong nodes.
    h.current = nodes[2];
    Store<u32>(kObjectIdListPointer, header);
    G::Shutdown(object_);
    std::vector<u32> kept;
    // The limit of 8 ends the walk if a wrong link ever turns the list into a ring.
    for (u32 node = h.first; node != 0 && kept.size() < 8; node = Load<u32>(node + kObjectIdNodeLink)) {
      kept.push_back(static_cast<u32>(std::find(std::begin(nodes), std::end(nodes), node) - std::begin(nodes)));
    }
    EXPECT_EQ(kept, row.kept) << row.what;
    EXPECT_EQ(h.count, row.count_after) << row.what;
    EXPECT_EQ(h.first, nodes[0]) << row.what << ": the first node stays";
  }
  Store<u32>(kObjectIdListPointer, 0);
  G::Shutdown(object_);  // no list: nothing to empty
}

// Each drain round gives the clock and the action system 20 ticks; the
// action system runs one command a round. A queue that never empties is
// left after a bounded number of rounds, with an error line.
u32 EndCommand(u32 /*registry*/, u32 /*loader*/, u32 /*slot*/, u32 done) {
  // A done byte of 1 lets the queue move past this command, so each round takes one off.
  Store<u8>(done, 1);
  return 0;
}
// Clears the done byte every time: its slot stays at the head.
u32 NeverEndingCommand(u32 /*registry*/, u32 /*loader*/, u32 /*slot*/, u32 done) {
  Store<u8>(done, 0);
  return 0;
}

TEST_F(GameStateObjectTest, ShutdownDrainsTheCommandQueueRoundByRound) {
  playable_test::PlayableObjects objects(image_);
  objects.Install();
  // A command's code is its index in this table: code 0 ends at once, code 1 never does.
  image_.DispatchTableAt(CommandQueue::kHandlerTable, {ImageBuilder::Bind(GuestEntry<&EndCommand>),
                                                       ImageBuilder::Bind(GuestEntry<&NeverEndingCommand>)});
  const struct {
    const char* what;
    u32 read;
    u32 write;
    u32 code;
    u32 rounds;
    bool stuck;
  } rows[] = {
      {"an empty queue", 7, 7, 0, 0, false},
      {"three commands", 4, 7, 0, 3, false},
      {"a command that never ends", 5, 6, 1, ObjectSystem::kMaxDrainRounds, true},
  };
  for (const auto& row : rows) {
    const u32 queue = CommandQueue::Construct(image_.Reserve(sizeof(CommandQueueRecord), 4));
    CommandQueueRecord& q = *Translate<CommandQueueRecord>(queue);
    q.readIndex = row.read;
    q.writeIndex = row.write;
    // Fills the slots from the read index up to, but not including, the write index, wrapping at
    // the end of the ring. With 4 and 7 that is slots 4, 5 and 6; with 7 and 7 it is none.
    for (u32 i = row.read; i != row.write; i = (i + 1) % CommandQueue::kSlots) q.slots[i].code = row.code;
    CommandQueue::SetInstance(queue);
    const u32 clock = Clock::Elapsed();
    ScopedLogCapture log;
    G::Shutdown(object_);
    // The clock is not reset between rows, so the difference is measured: three commands take
    // three rounds, or 60 ticks, and an empty queue takes none.
    EXPECT_EQ(Clock::Elapsed() - clock, 20 * row.rounds) << row.what;
    EXPECT_EQ(log.Contains("does not drain"), row.stuck) << row.what;
    // The stuck row still has its command at the head when the drain gives up, so it is left out
    // of this check.
    if (!row.stuck) {
      EXPECT_EQ(CommandQueue::IsEmpty(), 1u) << row.what;
    }
  }
  CommandQueue::SetInstance(0);
}

// The stop pass first sets a running (1) or paused (2) third list (the
// trigger sequencer) idle and resets the list linked at its +44 (which
// idles a running or paused list only); then the
// sequencer is set running when it is idle or paused, and its list with it
// when that one is 0 or 2; other states are left alone.
TEST_F(GameStateObjectTest, ShutdownSetsAnIdleOrDoneThirdListRunning) {
  // The states 0 to 3 are all real values for the linked list, so its absence needs a number
  // outside them; that is why the fields are signed.
  constexpr s32 kNoList = -1;
  const struct {
    u8 state;
    s32 linked;
    u8 state_after;
    s32 linked_after;
  } rows[] = {
      {0, 0, 1, 1},
      {0, 1, 1, 1},
      {0, 2, 1, 1},
      {0, 3, 1, 3},
      {2, 0, 1, 1},
      {2, 2, 1, 1},
      {2, 3, 1, 3},
      {1, 0, 1, 1},
      {1, 2, 1, 1},
      {3, 0, 3, 0},
      {3, 2, 3, 2},
      {0, kNoList, 1, kNoList},
      {2, kNoList, 1, kNoList},
  };
  // Row {1, 2}: the running sequencer goes idle and its paused list is reset to 0, then both are
  // set to 1. Row {3, 2}: state 3 is touched by neither step, so the list behind it stays paused
  // at 2.
  for (const auto& row : rows) {
    const u32 sequencer = image_.Reserve(48, 4);
    Store<u8>(sequencer + kSequencerRunStateOffset, row.state);
    // Without a list the link at the sequencer's +44 is not written, and the shutdown has to get
    // by with no list there.
    u32 list = 0;
    if (row.linked != kNoList) {
      list = image_.Reserve(48, 4);
      Store<u8>(list + kSequencerRunStateOffset, static_cast<u8>(row.linked));
      Store<u32>(sequencer + kSequencerListOffset, list);
    }
    ObjectSystem::SetLists(0, 0, sequencer);
    G::Shutdown(object_);
    const std::string what = fmt::format("states {} and {}", row.state, row.linked);
    EXPECT_EQ(Load<u8>(sequencer + kSequencerRunStateOffset), row.state_after) << what;
    if (list != 0) {
      EXPECT_EQ(Load<u8>(list + kSequencerRunStateOffset), static_cast<u8>(row.linked_after)) << what;
    }
  }
  ObjectSystem::SetLists(0, 0, 0);
}

TEST_F(GameStateObjectTest, TheDeletingDestructorShutsDownDestroysTheComponentAndFreesWithBitZero) {
  GiveChildren(kIdA, 0, 0);
  G::EnterState(object_, 2);
  G::DestroyComponentChildren(object_);
  EXPECT_EQ(Obj().component.pending, 0u);
  // Posted again so that the destructor meets a component with a state still pending, not one
  // already emptied by the call above.
  G::EnterState(object_, 2);
  Take();
  ASSERT_EQ(Load<u32>(StateMachineComponent::kListHead), object_ + G::kStateMachineComponent);
  // Slot 0 is the deleting destructor, and bit 0 of its argument asks it to free the block. The
  // address still comes back, but from here on it must only be compared, not read.
  EXPECT_EQ(GuestVirtualCall<u32>(object_, 0, 1u), object_);
  EXPECT_EQ(Take(), (std::vector<std::string>{"11111111 deleted"}));
  EXPECT_EQ(Load<u32>(StateMachineComponent::kListHead), 0u) << "the component left the list";

  const u32 kept = G::Construct(AllocateMemory(G::kSize));
  // Does not free the block, so the reads below are valid and the test has to free it itself.
  G::Destroy(kept);
  EXPECT_EQ(Load<u32>(kept), G::ClassTable()) << "Destroy leaves the memory";
  // The component is back on its base class table, the same one the constructor gives it.
  EXPECT_EQ(Load<u32>(kept + G::kStateMachineComponent), StateMachineComponent::BaseTable());
  FreeMemory(kept);
}

TEST_F(GameStateObjectTest, TheRestartMakesChildrenResetsAndGivesTheStartValues) {
  PlaceRecords({{1, 1}});
  image_.WordAt(kChildIdentifierTable, kChildAId);
  // These fields get values that differ from the start values, so that each check below can only
  // pass if the restart wrote the field.
  Obj().entryMarksBlocked = 1;
  Obj().pairOneId = 5;
  Obj().userByte = 1;
  Obj().frameCounterRunning = 1;
  Obj().frameCounterPaused = 1;
  Obj().frameCounter = 44;
  G::Restart(object_);
  EXPECT_EQ(G::FindChildById(object_, kChildAId), Child(0));
  // The restart goes through the reset, so the first state is pending here and is entered at the
  // next tick.
  EXPECT_EQ(PendingKind(), 1u);
  EXPECT_EQ(Obj().entryMarksBlocked, 0);
  EXPECT_EQ(Obj().pairOneId, 99u);
  EXPECT_EQ(Obj().userByte, 0);
  EXPECT_EQ(Obj().frameCounterRunning, 0);
  EXPECT_EQ(Obj().frameCounterPaused, 0);
  EXPECT_EQ(Obj().frameCounter, 0u);
}

}  // namespace
