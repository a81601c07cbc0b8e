// The game-state natives called by guest address with call records, on a
// real game-state object at +20 of a game object, a real input manager
// with one recording controller, and test children for the controller.

#include "port/game/script/natives/game_state_natives.h"

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/script/natives/natives_test_support.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_value.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
using tol::system::ScopedCallLog;
using G = GameStateObject;
using N = GameStateNatives;
namespace st = orv::testing::script_type;

// Guest addresses of the natives.
constexpr u32 kSetPadIndex = 0x824CAA80;
constexpr u32 kSetScriptFlagC = 0x824CAAA0;
constexpr u32 kRaiseScriptFlagB = 0x824CAAC8;
constexpr u32 kSetScriptSelector = 0x824CAAE0;
constexpr u32 kSetPlayerCounter = 0x824CAB00;
constexpr u32 kSetScriptFlagA = 0x824CAB38;
constexpr u32 kChangeUpdateBlockMask = 0x824CAB60;
constexpr u32 kSetPlayerValue = 0x824CAB98;
constexpr u32 kSetPrimaryPadSlot = 0x824CABD0;
constexpr u32 kSetSecondPadSlot = 0x824CABF0;
constexpr u32 kSetSecondPadEnabled = 0x824CAC10;
constexpr u32 kSetNameText = 0x824CAC38;
constexpr u32 kShowAchievements = 0x824CAC58;
constexpr u32 kMarkEntryByHash = 0x824CACE0;
constexpr u32 kLeaveSuspendedState = 0x824CACF0;
constexpr u32 kAttachControllerById = 0x824CAD60;
constexpr u32 kGetPadIndex = 0x824CADC0;
constexpr u32 kGetScriptSelector = 0x824CAE88;
constexpr u32 kGetPlayerCounter = 0x824CAF20;
constexpr u32 kGetScriptFlagA = 0x824CAFA0;
constexpr u32 kGetPlayerValue = 0x824CAFF8;
constexpr u32 kGetSecondPadSlot = 0x824CB078;
constexpr u32 kIsSecondPadEnabled = 0x824CB0D0;
constexpr u32 kGetNameId = 0x824CB128;
constexpr u32 kIsSuspended = 0x824CB1B0;
constexpr u32 kGetControllerId = 0x824CB208;
constexpr u32 kHasController = 0x824CB2A0;
constexpr u32 kSelectFixedState = 0x824CB300;
constexpr u32 kSelectNextState = 0x824CB318;
constexpr u32 kSelectNextStateB = 0x824DCB80;
constexpr u32 kEnterComponentState12 = 0x824CB330;
constexpr u32 kEnterSuspendedState = 0x824CB348;

// A test child: its class table and identifier.
struct TestChild {
  // Comes first because a virtual call finds its slots through the word at the start of the
  // object.
  be<u32> classTable;
  be<u32> identifier;
};
// A test controller of the input manager: its class table and the flags
// SetSuspended handed it.
struct TestController {
  be<u32> classTable;
};

// The callbacks below are plain functions entered from guest code and have no fixture to write to,
// so they log through this pointer. It is valid only between SetUp and TearDown.
std::vector<std::string>* g_calls = nullptr;
// Logs the identifier and not the address, so the expected text does not depend on where the child
// was allocated.
void ChildAttached(u32 child) {
  g_calls->push_back(fmt::format("{:08X} attached", Translate<TestChild>(child)->identifier.value()));
}
u32 ChildIdentifier(u32 child) { return Translate<TestChild>(child)->identifier; }
void Ignore(u32) {}
// Goes into the suspend-query slot, so that the controller agrees to be suspended.
u32 AnswerYes(u32) { return 1; }
// The flag is 1 when input is suspended and 0 when it resumes.
void ControllerSuspended(u32, u32 flag) { g_calls->push_back(fmt::format("controller suspended {}", flag)); }

constexpr u32 kChildA = 0x11111111;
constexpr u32 kChildB = 0x22222222;

// Builds the objects the natives reach through globals: SystemServicesInstance() leads to the
// input manager and its one controller, GameAppInstance() to a game object whose word at +20 is
// the game-state object. Tests change fields through Obj() and Input(), call natives by address,
// and read the callbacks' log with Take().
class GameStateNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls = &calls_;

    // Starting from Ignore in all slots lets virtual calls the tests do not watch return quietly.
    // The slot constants are byte offsets, hence the division by 4.
    std::vector<u32> child_slots(child_slot::kCount, ImageBuilder::Bind(GuestEntry<&Ignore>));
    child_slots[child_slot::kAttached / 4] = ImageBuilder::Bind(GuestEntry<&ChildAttached>);
    child_slots[child_slot::kIdentifier / 4] = ImageBuilder::Bind(GuestEntry<&ChildIdentifier>);
    child_table_ = image_.DispatchTable(child_slots);

    // The input manager with one controller that takes suspension.
    input_ = image_.Reserve(sizeof(InputManager));
    // Both controller slots set below must fall within these sixteen.
    std::vector<u32> controller_slots(16, ImageBuilder::Bind(GuestEntry<&Ignore>));
    controller_slots[controller_slot::kSuspendQuery / 4] = ImageBuilder::Bind(GuestEntry<&AnswerYes>);
    controller_slots[controller_slot::kSetSuspended / 4] = ImageBuilder::Bind(GuestEntry<&ControllerSuspended>);
    const u32 controller = image_.Reserve(sizeof(TestController));
    Translate<TestController>(controller)->classTable = image_.DispatchTable(controller_slots);
    // Only entry 0 is filled, so one suspension logs one line.
    Input().controllers[0] = controller;
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->inputManager = input_;
    SystemServicesInstance() = system;

    // The real constructor runs, so the getters can be checked against its starting values, such
    // as -1 in the selector and 1 as player 1's value.
    gso_ = G::Construct(AllocateMemory(G::kSize));
    // GameState() reads just the word at +20, so a small block can stand for the whole game
    // object.
    const u32 app = image_.Reserve(64);
    Store<u32>(app + N::kGameStateOffset, gso_);
    GameAppInstance() = app;
  }
  void TearDown() override {
    GameAppInstance() = 0;
    // The pointer leads into this fixture, which is about to go away.
    g_calls = nullptr;
    GuestTest::TearDown();
  }

  G& Obj() { return *Translate<G>(gso_); }
  InputManager& Input() { return *Translate<InputManager>(input_); }
  // Hands over the log and leaves it empty, so the next check sees only what was called since.
  std::vector<std::string> Take() { return std::exchange(calls_, {}); }

  // Calls the native with integer arguments; answers the call record.
  u32 Call(u32 native, std::vector<u32> arguments = {}) {
    // The arguments are typed as integers, so SetNameText takes no reference on an address passed
    // this way; the text tests build their own calls.
    NativeCallBuilder call(image_);
    for (u32 a : arguments) {
      call.Argument(a, st::kInt);
    }
    return call.Call(native, 0);
  }
  static u32 Payload(u32 record) { return NativeCallBuilder::ResultPayload(record); }
  static u32 Type(u32 record) { return NativeCallBuilder::ResultType(record); }

  // Makes a table of three words: the child for a at +0, the child for b at +4 and 0 at +8. An
  // identifier of 0 gives an empty entry.
  void GiveChildren(u32 a, u32 b) {
    const u32 table = AllocateMemory(12);
    const u32 ids[3] = {a, b, 0};
    for (u32 i = 0; i < 3; ++i) {
      u32 child = 0;
      if (ids[i] != 0) {
        child = AllocateMemory(sizeof(TestChild));
        *Translate<TestChild>(child) = TestChild{child_table_, ids[i]};
      }
      Store<u32>(table + 4 * i, child);
    }
    Obj().childTable = table;
  }
  // The kind of the state waiting in the component, or 0 when none is waiting.
  u32 PendingKind() {
    const u32 pending = Obj().component.pending;
    return pending != 0 ? Translate<PlayfieldState>(pending)->kind.value() : 0u;
  }

  ImageBuilder image_;
  std::vector<std::string> calls_;
  u32 child_table_ = 0;
  u32 input_ = 0;
  u32 gso_ = 0;
};

// A setter's row: the native, its arguments, the field's offset and width,
// and the value expected there.
struct SetterRow {
  const char* name;
  u32 native;
  std::vector<u32> arguments;
  u32 offset;
  // 1 reads the field as a byte; any other width reads it as a word.
  u32 width;
  u32 expected;
};

TEST_F(GameStateNativesTest, SettersStoreTheirFieldsAndAnswerNothing) {
  // The rows share one object and run in order. "SetScriptFlagA 0" proves something only because
  // the row before it stored 1, and "SetPlayerCounter 2" looks at offset 988, the first player
  // value, which must still be 0 at that point.
  const SetterRow rows[] = {
      {"SetPadIndex", kSetPadIndex, {3}, N::kPadIndex, 4, 3},
      {"SetScriptFlagC 1", kSetScriptFlagC, {1}, N::kScriptFlagC, 1, 1},
      {"SetScriptFlagC 2 is not 1", kSetScriptFlagC, {2}, N::kScriptFlagC, 1, 0},
      {"RaiseScriptFlagB", kRaiseScriptFlagB, {}, N::kScriptFlagB, 1, 1},
      {"SetScriptSelector", kSetScriptSelector, {0xFFFFFFFE}, N::kScriptSelector, 4, 0xFFFFFFFE},
      {"SetPlayerCounter 0", kSetPlayerCounter, {0, 7}, N::kPlayerCounter, 4, 7},
      {"SetPlayerCounter 1", kSetPlayerCounter, {1, 8}, N::kPlayerCounter + 4, 4, 8},
      {"SetPlayerCounter 2 changes nothing", kSetPlayerCounter, {2, 9}, N::kPlayerCounter + 8, 4, 0},
      {"SetScriptFlagA", kSetScriptFlagA, {0x100}, N::kScriptFlagA, 1, 1},
      {"SetScriptFlagA 0", kSetScriptFlagA, {0}, N::kScriptFlagA, 1, 0},
      {"SetPlayerValue 1", kSetPlayerValue, {1, 44}, N::kPlayerValue + 4, 4, 44},
      {"SetPlayerValue -1 changes nothing", kSetPlayerValue, {0xFFFFFFFF, 5}, N::kPlayerValue, 4, 0},
      {"SetPrimaryPadSlot", kSetPrimaryPadSlot, {5}, N::kPrimaryPadSlot, 4, 5},
      {"SetSecondPadSlot", kSetSecondPadSlot, {6}, N::kSecondPadSlot, 4, 6},
      {"SetSecondPadEnabled", kSetSecondPadEnabled, {0x200}, N::kSecondPadEnabled, 1, 1},
  };
  for (const SetterRow& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 record = Call(row.native, row.arguments);
    const u32 stored = row.width == 1 ? Load<u8>(gso_ + row.offset) : Load<u32>(gso_ + row.offset);
    EXPECT_EQ(stored, row.expected);
    EXPECT_EQ(Type(record), 0u) << "no result";
  }
  EXPECT_EQ(Load<u32>(gso_ + N::kPlayerValue), 0u) << "player -1 left player 0 alone";
  EXPECT_EQ(Obj().constructorWord, 0xFFFFFFFEu) << "the selector lives at +996";
}

TEST_F(GameStateNativesTest, TheUpdateBlockMaskClearsThenSetsAndKeepsEightBits) {
  Obj().disabled = 0x03;
  Call(kChangeUpdateBlockMask, {0x01, 0x04});
  EXPECT_EQ(Obj().disabled, 0x06);
  // The clear mask empties all eight bits; of 0x1F0 the ninth bit does not fit in the byte, which
  // leaves 0xF0.
  Call(kChangeUpdateBlockMask, {0xFF, 0x1F0});
  EXPECT_EQ(Obj().disabled, 0xF0);
}

// A getter's row. The type is expected along with the payload, because an identifier and an
// integer can carry the same 32 bits.
struct GetterRow {
  const char* name;
  u32 native;
  std::vector<u32> arguments;
  u32 payload;
  u32 type;
};

TEST_F(GameStateNativesTest, GettersAnswerTheConstructedValuesAndTheirEdgeCases) {
  // The indices 2 and -1 lie just outside the two players. The counter answers 0 for a bad index
  // and the value answers -1, so swapped defaults would show.
  const GetterRow rows[] = {
      {"GetPlayerValue 1 after construction", kGetPlayerValue, {1}, 1, st::kInt},
      {"GetPlayerValue 0", kGetPlayerValue, {0}, 0, st::kInt},
      {"GetPlayerValue 2", kGetPlayerValue, {2}, 0xFFFFFFFF, st::kInt},
      {"GetPlayerCounter -1", kGetPlayerCounter, {0xFFFFFFFF}, 0, st::kInt},
      {"GetScriptSelector", kGetScriptSelector, {}, 0xFFFFFFFF, st::kInt},
      {"GetSecondPadSlot is an identifier", kGetSecondPadSlot, {}, 0, st::kId},
      {"IsSuspended", kIsSuspended, {}, 0, st::kInt},
      {"HasController", kHasController, {}, 0, st::kInt},
      {"GetControllerId without one is an integer", kGetControllerId, {}, N::kNoControllerId, st::kInt},
      {"ReturnZeroA", 0x824CAE48, {}, 0, st::kInt},
      {"ReturnZeroB", 0x824CAEE0, {}, 0, st::kInt},
      {"ReturnOne", 0x824CBD30, {}, 1, st::kInt},
      {"ReturnZeroC", 0x824CC8C8, {}, 0, st::kInt},
  };
  for (const GetterRow& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 record = Call(row.native, row.arguments);
    EXPECT_EQ(Payload(record), row.payload);
    EXPECT_EQ(Type(record), row.type);
  }

  // Values written by the setters come back through the getters.
  Call(kSetPlayerCounter, {1, 12});
  Call(kSetScriptFlagA, {1});
  Call(kSetSecondPadSlot, {0xABCD});
  Call(kSetSecondPadEnabled, {1});
  EXPECT_EQ(Payload(Call(kGetPlayerCounter, {1})), 12u);
  EXPECT_EQ(Payload(Call(kGetScriptFlagA)), 1u);
  EXPECT_EQ(Payload(Call(kGetSecondPadSlot)), 0xABCDu);
  EXPECT_EQ(Payload(Call(kIsSecondPadEnabled)), 1u);

  // The entries that do nothing exist and leave the result nil.
  for (u32 empty : {0x824CB3A8u, 0x824CB408u, 0x824CB6E0u, 0x824CB868u, 0x824CB870u, 0x824CB878u, 0x824CC8C4u}) {
    EXPECT_EQ(Type(Call(empty, {5})), 0u) << fmt::format("{:08X}", empty);
  }
}

TEST_F(GameStateNativesTest, ThePadIndexFallsBackToTheCurrentPadThenZero) {
  // The number is set while hasPrimary is still 0, to show that the number alone does not make a
  // current pad.
  Input().primaryController = 2;
  EXPECT_EQ(Payload(Call(kGetPadIndex)), 0u) << "-1 and no current pad";
  Input().hasPrimary = 1;
  EXPECT_EQ(Payload(Call(kGetPadIndex)), 2u) << "-1: the current pad";
  Call(kSetPadIndex, {3});
  EXPECT_EQ(Payload(Call(kGetPadIndex)), 3u) << "its own pad, whatever the manager holds";
  // Pad 0 has to count as set: the manager still holds 2, so a native that tested for non-zero
  // would answer 2.
  Call(kSetPadIndex, {0});
  EXPECT_EQ(Payload(Call(kGetPadIndex)), 0u);
}

TEST_F(GameStateNativesTest, TheNameIdHashesTheStoredTextWithoutItsTerminator) {
  // Nothing has been stored yet, so the text address is 0 and a length of 0 is hashed.
  EXPECT_EQ(Payload(Call(kGetNameId)), NameId("")) << "no text: the empty text's identifier";
  NativeCallBuilder set(image_);
  set.Text("Hero");
  Type(set.Call(kSetNameText, 0));
  const u32 record = Call(kGetNameId);
  EXPECT_EQ(Payload(record), NameId("Hero"));
  EXPECT_EQ(Type(record), st::kId);
}

TEST_F(GameStateNativesTest, ACountedNameTextStaysAliveUntilReplaced) {
  // Script values point at the text, kTextOffset bytes into the block, while the counting
  // functions take the block itself; both addresses are kept for that reason.
  const u32 first = ScriptString::CreateFromHostText("First") + ScriptString::kTextOffset;
  const u32 block = first - ScriptString::kTextOffset;
  ScriptString::AddRefBlock(block);  // the script's own reference
  // A new block starts without references, so the one just taken makes 1.
  ASSERT_EQ(ScriptString::Count(block), 1u);
  // Built by hand because only an argument of type String makes the native take a reference.
  NativeCallBuilder(image_).Argument(first, ScriptType::String).Call(kSetNameText, 0);
  EXPECT_EQ(Obj().auxiliaryWord, first) << "the address itself, not a copy";
  EXPECT_EQ(ScriptString::Count(block), 2u) << "the native holds its own reference";

  // The script lets go; the stored text still reads.
  ScriptValue::ReleasePayload(first, ScriptType::String);
  // The native's reference is now the only one left, and the hash still has to read the text.
  EXPECT_EQ(Payload(Call(kGetNameId)), NameId("First"));

  // An integer replaces it and drops the native's reference.
  ScriptString::AddRefBlock(block);  // keep the block to read its count
  // The count is 2 here, the native's reference and the test's. Storing 0 gives up the native's
  // and leaves 1; without the extra reference the block could be gone before its count is read.
  Call(kSetNameText, {0});
  EXPECT_EQ(ScriptString::Count(block), 1u);
  EXPECT_EQ(Payload(Call(kGetNameId)), NameId(""));
}

TEST_F(GameStateNativesTest, TheAchievementsOverlayOpensForTheRightUserOnly) {
  // 320 bytes are enough to cover the user byte at 305.
  const u32 player = image_.Reserve(320);
  // 2 << 2 | 3 is 11: user 2 with both low bits set, so a native that kept those bits would pass a
  // wrong user.
  Store<u8>(player + N::kRecordUserByte, 2 << 2 | 3);
  Store<u32>(kUserEntryRecordTable + 2 * 4, player);
  const u32 other = image_.Reserve(320);
  Store<u8>(other + N::kRecordUserByte, 1 << 2);
  Store<u32>(kUserEntryRecordTable + 1 * 4, other);
  Input().primaryController = 1;
  Input().hasPrimary = 1;
  const std::string kOverlay = "PlatformShowAchievementsUI";

  ScopedCallLog log;
  // Pad, record and input manager are all in place; only the user manager is still 0.
  Call(kShowAchievements);
  EXPECT_TRUE(log.calls().empty()) << "no user manager";
  *UserManagerInstance() = image_.Reserve(16);
  Call(kShowAchievements);
  EXPECT_EQ(log.calls(), std::vector<std::string>{kOverlay + " 1"}) << "the current pad's user";
  log.Clear();

  // Suspended with pad index 2: pad 2's user though the current pad is 1.
  Call(kSetPadIndex, {2});
  Call(kEnterSuspendedState);
  // Drops whatever suspending logged, so the next check sees the overlay call alone.
  log.Clear();
  Call(kShowAchievements);
  EXPECT_EQ(log.calls(), std::vector<std::string>{kOverlay + " 2"});
  log.Clear();

  // A pad past the four, a negative one, or a pad without a record opens
  // nothing.
  for (u32 pad : {4u, 0x100u, 3u}) {
    Call(kSetPadIndex, {pad});
    Call(kShowAchievements);
  }
  Call(kLeaveSuspendedState);
  log.Clear();
  // Input is no longer suspended, so the manager's number is used directly. hasPrimary is still 1,
  // which leaves the range test to stop the -1.
  Input().primaryController = -1;
  Call(kShowAchievements);
  // The message is built only when the check fails, and then the log has an entry for front() to
  // return.
  EXPECT_TRUE(log.calls().empty()) << log.calls().front();
}

// Follows one suspension through the object's flag, the input manager, its controller and the
// component's pending state, and then back again.
TEST_F(GameStateNativesTest, SuspensionReachesTheControllersAndTheComponent) {
  Call(kEnterSuspendedState);
  EXPECT_EQ(Obj().inputSuspended, 1);
  EXPECT_EQ(Input().suspended, 1);
  EXPECT_EQ(Take(), std::vector<std::string>{"controller suspended 1"});
  EXPECT_EQ(PendingKind(), N::kSuspendedState);
  EXPECT_EQ(Payload(Call(kIsSuspended)), 1u);

  // Entering again enters state 14 again.
  const u32 first = Obj().component.pending;
  Call(kEnterSuspendedState);
  // A different address shows that the second entry made a new pending state and did not keep the
  // first.
  EXPECT_NE(Obj().component.pending, first);
  EXPECT_EQ(PendingKind(), N::kSuspendedState);
  // Drops the second entry's log line, so the check after leaving sees the resume alone.
  Take();

  Call(kLeaveSuspendedState);
  EXPECT_EQ(Obj().inputSuspended, 0);
  EXPECT_EQ(Input().suspended, 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"controller suspended 0"});
  EXPECT_NE(Obj().component.top, 0u) << "the pending requests were carried out";
  // The native only raises the request bit, and nothing in this test steps the component
  // afterwards, so the bit is still there to be read.
  EXPECT_EQ(Obj().component.flags & StateMachineComponent::kPopRequest, StateMachineComponent::kPopRequest);
  EXPECT_EQ(Payload(Call(kIsSuspended)), 0u);

  Call(kEnterComponentState12);
  EXPECT_EQ(PendingKind(), N::kComponentState12);
}

TEST_F(GameStateNativesTest, TheControllerIsAttachedOnceByIdentifier) {
  GiveChildren(kChildA, kChildB);
  // Neither child carries this identifier.
  Call(kAttachControllerById, {0x33333333});
  EXPECT_EQ(Obj().controller, 0u) << "no child answers: nothing attached";
  EXPECT_TRUE(Take().empty());

  // B is the second child, so the search has to go past the first one to find it.
  Call(kAttachControllerById, {kChildB});
  EXPECT_EQ(Obj().controller, Load<u32>(Obj().childTable + 4));
  EXPECT_EQ(Take(), std::vector<std::string>{"22222222 attached"});
  // A is in the table too, so it can only be the controller already attached that stops this call.
  Call(kAttachControllerById, {kChildA});
  EXPECT_EQ(Obj().controller, Load<u32>(Obj().childTable + 4)) << "never replaced";
  EXPECT_TRUE(Take().empty());

  const u32 id = Call(kGetControllerId);
  EXPECT_EQ(Payload(id), kChildB);
  EXPECT_EQ(Type(id), st::kId);
  EXPECT_EQ(Payload(Call(kHasController)), 1u);
}

TEST_F(GameStateNativesTest, StateRecordsAreSelectedFixedAndNext) {
  image_.WordAt(kBuiltInStateRecordTable, 0);
  // The pairs are a record's kind and the kind that follows it. Kind 10 sits in the second row and
  // names kind 1, the row before it, so a native that went by position would end on kind 3 and
  // fail.
  const std::pair<u32, u32> records[] = {{1, 3}, {10, 1}, {3, 5}};
  u32 at = kBuiltInStateRecordTable + kStateRecordsOffset;
  for (auto [kind, next] : records) {
    // The kind is at +4 of a record and the next kind at +8.
    image_.WordAt(at + 4, kind);
    image_.WordAt(at + 8, next);
    at += sizeof(StateRecord);
  }
  for (const u32 next_native : {kSelectNextState, kSelectNextStateB}) {
    SCOPED_TRACE(fmt::format("next state by {:08X}", next_native));
    // The first pass ends with the record cleared and a state pending, so the second entry needs a
    // fresh start.
    G::ResetStateMachine(gso_);
    Call(kSelectFixedState);
    // The second row, the one of kind 10.
    EXPECT_EQ(Obj().stateRecord, kBuiltInStateRecordTable + kStateRecordsOffset + sizeof(StateRecord));
    EXPECT_EQ(PendingKind(), 10u);
    Call(next_native);
    EXPECT_EQ(Obj().stateRecord, kBuiltInStateRecordTable + kStateRecordsOffset) << "record 10 names kind 1 next";
    EXPECT_EQ(PendingKind(), 1u);

    // Without a current record nothing is selected.
    Obj().stateRecord = 0;
    // The earlier selections left a state pending, so the check is that these two values stay the
    // same, not that they are 0.
    const u32 pending = Obj().component.pending;
    const u32 flags = Obj().component.flags;
    Call(next_native);
    EXPECT_EQ(Obj().component.pending, pending);
    EXPECT_EQ(Obj().component.flags, flags);
  }
}

TEST_F(GameStateNativesTest, MarkEntryByHashMarksTheCurrentPadsRecord) {
  // The test chooses no pad, and the record placed in entry 0 of the table is the one that gets
  // marked. 160 bytes cover the word read at 96 + 8.
  const u32 record = image_.Reserve(160);
  Store<u32>(kUserEntryRecordTable, record);
  Call(kMarkEntryByHash, {0xC1134DED});
  EXPECT_EQ(Load<u8>(record + 1), 1) << "code 2";
  EXPECT_EQ(Load<u32>(record + 96 + 8), kEventEntryMark);
}

TEST_F(GameStateNativesTest, WithoutAGameObjectTheNativesTouchNothing) {
  GameAppInstance() = 0;
  // 7 is a marker: SetPadIndex(1) would turn it into 1. Obj() goes by gso_, so the object can be
  // read although the instance is cleared.
  Obj().userIndex = 7;
  for (u32 native : {kSetPadIndex, kRaiseScriptFlagB, kEnterSuspendedState, kSetNameText}) {
    Call(native, {1});
  }
  for (u32 native : {kGetPadIndex, kGetNameId, kGetControllerId, kHasController, kIsSuspended}) {
    // With a game-state object all five of these set a result; without one the type stays nil.
    EXPECT_EQ(Type(Call(native)), 0u) << fmt::format("{:08X}", native);
  }
  EXPECT_EQ(Obj().userIndex, 7u);
  EXPECT_EQ(Obj().constructorBytes[0], 0);
  EXPECT_EQ(Obj().inputSuspended, 0);
}

// Scripts reach the natives through the interpreter's native calls: the
// natives are put under numbers of a group the title leaves empty.
class GameStateScriptTest : public natives_test::ScriptsTest {
 protected:
  // The group is the high byte of a native's number and the entry is the low byte, so entry 1 is
  // 0x0E01.
  static constexpr u32 kGroup = 0x0E;
  void SetUp() override {
    ScriptsTest::SetUp();
    // A group takes 256 words, so group 0x0E starts 14 * 1024 = 14336 bytes into the arrays.
    const u32 array = synthetic_title::kNativeArrays + kGroup * 256 * 4;
    image_.WordAt(NativeGroupTable::EntryAddress(kGroup), array);
    // The order here decides the low bytes used in Numbered, so the two lists must change
    // together. The last entry is the native behind {stopname}.
    const u32 natives[] = {kSetPadIndex, kGetPadIndex, kRaiseScriptFlagB, kSetScriptFlagC, 0x824CB410};
    for (u32 i = 0; i < std::size(natives); ++i) {
      // Entry 0 is left alone: the first native goes to entry 1, at array + 4.
      image_.WordAt(array + (i + 1) * 4, natives[i]);
    }
    gso_ = G::Construct(AllocateMemory(G::kSize));
    const u32 app = image_.Reserve(64);
    Store<u32>(app + N::kGameStateOffset, gso_);
    GameAppInstance() = app;
    objects_ = std::make_unique<playable_test::PlayableObjects>(image_);
    objects_->Install();
    // The script pushes the same text, and the stop reaches this object only if both give the same
    // name identifier.
    sound_ = objects_->Add(NameId("Thunder"), playable_test::kSingleType);
  }
  void TearDown() override {
    // The objects were built on image_ and go before the base class tears the rest down.
    objects_.reset();
    GameAppInstance() = 0;
    ScriptsTest::TearDown();
  }
  // Replaces the readable names with the numbers the assembler takes, so {getpad} becomes 0xe02. A
  // name missing from the list, such as {record}, passes through unchanged.
  static std::string Numbered(std::string text) {
    const std::pair<const char*, u32> names[] = {
        {"{setpad}", kGroup << 8 | 1}, {"{getpad}", kGroup << 8 | 2},   {"{raiseb}", kGroup << 8 | 3},
        {"{setc}", kGroup << 8 | 4},   {"{stopname}", kGroup << 8 | 5},
    };
    for (const auto& [name, number] : names) {
      // The search starts over after a replacement and still ends, because the inserted number
      // contains no braces.
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
        text.replace(at, std::string_view(name).size(), fmt::format("{:#x}", number));
      }
    }
    return text;
  }

  u32 gso_ = 0;
  u32 sound_ = 0;
  std::unique_ptr<playable_test::PlayableObjects> objects_;
};

TEST_F(GameStateScriptTest, AScriptSetsAndReadsThePadRaisesFlagsAndStopsASoundByName) {
  // The count before a native's number says how many arguments it takes from the stack. {getpad}
  // takes none, and its answer is left there for {record} to take; the pops drop results the
  // script does not use.
  Module("steer", Numbered(R"(
.variables 0
    push.int8 2
    native 1, {setpad}
    pop
    native 0, {getpad}
    native 1, {record}
    pop
    native 0, {raiseb}
    pop
    push.int8 1
    native 1, {setc}
    pop
    push.text "Thunder"
    native 1, {stopname}
    pop
    end
)"));
  // The checks follow at once, without a frame step, so the script has to run to its end inside
  // Spawn.
  ASSERT_NE(ScriptInstancePool::Spawn(NameId("steer"), 20, 0), 0u);
  EXPECT_EQ(natives_test::Recorded(), std::vector<natives_test::Value>{natives_test::Int(2)});
  EXPECT_EQ(Load<u32>(gso_ + N::kPadIndex), 2u);
  EXPECT_EQ(Load<u8>(gso_ + N::kScriptFlagB), 1);
  EXPECT_EQ(Load<u8>(gso_ + N::kScriptFlagC), 1);
  // Exactly one call, so the stop was neither repeated nor joined by another call on the objects.
  ASSERT_EQ(objects_->calls().size(), 1u);
  EXPECT_EQ(objects_->calls()[0].object, sound_);
  EXPECT_EQ(objects_->calls()[0].slot, 64u) << "stopped";
}

}  // namespace
