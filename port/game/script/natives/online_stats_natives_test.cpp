// The online statistics natives called by guest address, and the waiting
// ones run by the real interpreter, on reads a test fills, the kit's local
// users and privileges, and the platform's scripted statistics service.

#include "port/game/script/natives/online_stats_natives.h"
#include "port/game/net/online/user_manager.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/net/online/session_stats_exchange.h"
#include "port/game/net/services/leaderboard_submission.h"

#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_friends.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_stats.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/services/game_online_services.h"
#include "port/game/net/services/online_stats.h"
#include "port/game/net/services/online_ui.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_type.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"
#include "tools/script_asm/script_asm.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
namespace k = tol::kernel;
namespace st = orv::testing::script_type;

// NativeCallBuilder::Call takes these guest addresses for a direct call. Three of them,
// SubmitRows, OpenLeaderboardAndWait and CanViewRowProfile, are also put into a native table by
// OnlineStatsScriptTest, so that scripts reach them by number.
constexpr u32 kForwardSlot8 = 0x824CB880;
constexpr u32 kForwardSlot4 = 0x824CB898;
constexpr u32 kShowRowGamerCard = 0x824CB8B0;
constexpr u32 kGetLastViewCode = 0x824CBA18;
constexpr u32 kCanViewRowProfile = 0x824CBA70;
constexpr u32 kPollTaskState = 0x824CBC40;
constexpr u32 kGetRowCount = 0x824CBCC0;
constexpr u32 kHasResult = 0x824CBD70;
constexpr u32 kGetFirstRowIndex = 0x824CBDF8;
constexpr u32 kFindLocalPlayerRow = 0x824CBE90;
constexpr u32 kStartQuery = 0x824CBEF0;
constexpr u32 kTurnPageBack = 0x824CBFD8;
constexpr u32 kTurnPageForward = 0x824CC038;
constexpr u32 kCallSlot12 = 0x824CC098;
constexpr u32 kOpenLeaderboard = 0x824CC110;
constexpr u32 kCopyRowToTable = 0x824CC180;
constexpr u32 kPollRequest = 0x824CC328;
constexpr u32 kSubmitRows = 0x824CC3A8;
constexpr u32 kOpenLeaderboardAndWait = 0x824CC728;

// The one pad with a signed-in user, and not pad 0: a native that took pad 0 instead of the input
// manager's primary controller would find nobody there.
constexpr u32 kPad = 1;
constexpr u64 kAnn = 0x0009000000000A11ull;
constexpr u64 kRowUser = 0x0009000000000B0Bull;
// The value SetUp stores at the guest address that OnlineStatsNatives::kDefaultRating names; the
// two constants share a name, but one is the number and the other its address. It is not 0, so a
// field that fell back to the default can be told from a field that was given as 0.
constexpr f64 kDefaultRating = -1.25;

// What the test class table's operations saw, and what +16 answers.
struct SlotCall {
  // Byte offset of the operation in the class table, 4 to 16 in steps of one word.
  u32 slot;
  u32 holder;
  // Slots 4 and 8 store one word, the guest address of the call record; slots 12 and 16 store
  // their three arguments.
  std::vector<u32> words;
};
// Global because the slot functions are plain functions bound as guest code and have no fixture to
// write to. It outlives a test, so SetUp clears it.
std::vector<SlotCall> g_slot_calls;
s32 g_busy_answers = 0;  // +16 answers 1 this many times, then 0

// Sets no result, so a test can see that the native adds none of its own after the forward.
void SlotWithRecord4(u32 holder, u32 record) { g_slot_calls.push_back({4, holder, {record}}); }
void SlotWithRecord8(u32 holder, u32 record) {
  // Writes 88 through the record address it was handed. The caller can read 88 from its own record
  // only if the native passed that record itself and not a copy.
  g_slot_calls.push_back({8, holder, {record}});
  Translate<NativeCallRecord>(record)->SetResultInt(88);
}
s32 Slot12(u32 holder, u32 a, u32 b, u32 c) {
  g_slot_calls.push_back({12, holder, {a, b, c}});
  return 12;
}
s32 Slot16(u32 holder, u32 a, u32 b, u32 c) {
  g_slot_calls.push_back({16, holder, {a, b, c}});
  // The count drops on every call, also at 0, so it goes negative and the answer stays 0. With a
  // start of 1 the first call answers 1 and the second 0.
  return g_busy_answers-- > 0 ? 1 : 0;
}

// The test's native numbers.
constexpr u32 kArrays = 0x82600000;
// The high byte of a number is its group and the low byte its place there, so these four share
// group 3 at places 1 to 4; PlaceNative splits them that way.
constexpr u32 kMakeRowsNumber = 0x0301;  // (): the rows the test prepared
constexpr u32 kSubmitNumber = 0x0302;
constexpr u32 kOpenAndWaitNumber = 0x0303;
constexpr u32 kCanViewNumber = 0x0304;
// Holds the fixture's reference to the rows array. Whoever replaces the value releases the old one
// first, and TearDown releases the last.
ScriptValue g_rows{};
void MakeRows(ScriptVm*, NativeCallRecord* record) { record->SetResultCopy(&g_rows); }

// Builds the services a native looks up in guest memory: a holder with two reads, an input manager
// naming the current pad, a request record and a script machine. A test fills the reads by hand,
// lets the platform's scripted service fill them, or swaps the holder's class table for the
// recording slots.
class OnlineStatsNativesTest : public orv::testing::GuestTest {
 protected:
  // The base class goes first here and last in TearDown, because the steps in between read and
  // write guest memory.
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    k::ClearLocalUsers();
    k::SetLocalUser(kPad, k::SigninState::kSignedInToLive, kAnn, "Ann");
    // Local player lists are filled from the user manager.
    *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
    // The current pad is found through a chain: system services, their input manager, its
    // primaryController. Tests change that last word to move to a pad where nobody is signed in.
    input_ = image_.Reserve(sizeof(InputManager));
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->inputManager = input_;
    Translate<InputManager>(input_)->primaryController = static_cast<s32>(kPad);
    SystemServicesInstance() = system;
    holder_ = image_.Reserve(sizeof(GameOnlineServices));
    // The real operations by default, so CallSlot12 and StartQuery drive the real readers.
    // UseTestClassTable replaces this word for the tests that check just what is passed on.
    H().base.classTable = GameOnlineServices::ClassTable();
    stats_ = image_.Reserve(sizeof(StatsRead));
    ranked_ = image_.Reserve(sizeof(RankedRead));
    // Both reads hang on the same holder, and the kind argument picks one: kinds 0 and 1 use
    // statsRead, kind 2 uses rankedRead.
    H().base.statsRead = stats_;
    H().base.rankedRead = ranked_;
    GameOnlineServicesInstance() = holder_;
    q_ = image_.Reserve(sizeof(UserQueryHolder), 8);
    GetOnlineState().serviceObject = q_;
    // The natives read this default from image data, so it has to be placed by hand before a row
    // with a nil or missing fifth field is submitted.
    image_.DoubleAt(OnlineStatsNatives::kDefaultRating, kDefaultRating);
    machine_ = image_.Reserve(sizeof(InstanceScriptVm), 16);
    InstanceScriptVm::Construct(machine_);
    g_slot_calls.clear();
    g_busy_answers = 0;
    g_rows = ScriptValue{};
    // The submissions' writers' sessions succeed; the reads keep the
    // service's script.
    for (const char* kind : {"session.create", "session.join", "session.start", "session.stats", "session.results",
                             "session.end", "session.leave", "session.delete"}) {
      PlatformScriptRequests(kind, RequestOutcome::Success());
    }
  }
  void TearDown() override {
    PlatformClearRequestScripts();
    // Must come before the base's TearDown, since the array it refers to lives in guest memory.
    g_rows.Release();
    g_rows = ScriptValue{};
    *UserManagerInstance() = 0;
    k::ClearLocalUsers();
    // These words point at objects in this test's guest memory; cleared, they leave no stale
    // address for the next test to follow.
    SystemServicesInstance() = 0;
    GameOnlineServicesInstance() = 0;
    GuestTest::TearDown();
  }
  GameOnlineServices& H() { return *Translate<GameOnlineServices>(holder_); }
  StatsRead& S() { return *Translate<StatsRead>(stats_); }
  RankedRead& R() { return *Translate<RankedRead>(ranked_); }
  ScriptVm* Vm() { return &Translate<InstanceScriptVm>(machine_)->base; }
  // Tells about the latest direct call only, because CallRecord and Submit put the state back to
  // Running before they call.
  bool Waits() { return Vm()->runState == ScriptRunState::CallAgain; }

  // Calls with integer arguments; answers the call record.
  u32 CallRecord(u32 native, const std::vector<s32>& arguments, bool first = true) {
    // Without this a CallAgain left by an earlier call would still stand, and Waits() would report
    // it for a native that did not wait.
    Vm()->runState = ScriptRunState::Running;
    NativeCallBuilder call(image_);
    for (s32 a : arguments) call.Int(a);
    return call.FirstCall(first).Call(native, machine_);
  }
  // The integer a call answers; -999 when it answers no integer.
  s32 Call(u32 native, const std::vector<s32>& arguments = {}, bool first = true) {
    const u32 record = CallRecord(native, arguments, first);
    // The type is checked before the payload, since a native that leaves the result alone has a
    // nil result whose payload means nothing. -999 is a number no test expects as a real answer.
    if (NativeCallBuilder::ResultType(record) != st::kInt) return -999;
    return static_cast<s32>(NativeCallBuilder::ResultPayload(record));
  }
  // An array value of the given values.
  ScriptValue Array(const std::vector<ScriptValue>& values) {
    ScriptValue* out = Translate<ScriptValue>(image_.Reserve(sizeof(ScriptValue), 8));
    *out = ScriptValue{};
    // The array gets its full length first and is then filled by index, so the elements land at 0
    // to n - 1 in the order given. A value may itself be an array, which is how the rows of a
    // submission are nested.
    ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), out, static_cast<s32>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
      ScriptArray::SetByIndex(ScriptArray::Descriptor(), out, static_cast<s32>(i), &values[i]);
    }
    return *out;  // the test's reference, released with guest memory
  }
  static ScriptValue Int(s32 v) { return ScriptValue{static_cast<u32>(v), ScriptType::Int}; }
  // Keeps the bit pattern and does not convert: 2.7f is stored as 0x402CCCCD with the type Float,
  // and the rounding to an integer is left to the native under test.
  static ScriptValue Float(f32 v) { return ScriptValue{std::bit_cast<u32>(v), ScriptType::Float}; }
  static ScriptValue Id(u32 v) { return ScriptValue{v, ScriptType::UInt}; }
  // SubmitRows' first call with `rows` and the wait flag.
  u32 Submit(const ScriptValue& rows, s32 wait) {
    // Same reset as in CallRecord, so that Waits() speaks of this submission.
    Vm()->runState = ScriptRunState::Running;
    NativeCallBuilder call(image_);
    return call.Argument(rows.payload, static_cast<u8>(rows.type)).Int(wait).Call(kSubmitRows, machine_);
  }
  // The record of entry i as the held chain of submissions took it (the
  // chain's head is the last entry); its field 0 is not kept.
  StatisticsRecord Submitted(size_t i) {
    std::vector<u32> chain;
    // The links are guest addresses and 0 ends the chain. New entries go in at the head, so for
    // two rows the walk finds entry 1, then entry 0.
    for (u32 s = H().base.submission; s != 0; s = Translate<LeaderboardSubmission>(s)->next) chain.push_back(s);
    // Counts from the far end to undo that order: with two links, i = 0 takes chain[1] and i = 1
    // takes chain[0]. If fewer entries were submitted than asked for, the unsigned index wraps to
    // a huge number and at() throws instead of reading stray memory.
    const LeaderboardSubmission& sub = *Translate<LeaderboardSubmission>(chain.at(chain.size() - 1 - i));
    StatisticsRecord r{};
    r.viewCode = sub.viewCode;
    // The names cross over here: the row's rating holds the record's value, column1 its tag, and
    // column2 the double that the record calls rating.
    r.value = static_cast<s32>(sub.rows[0].rating.value());
    r.tag = sub.rows[0].column1;
    r.rating = sub.rows[0].Column2AsDouble();
    return r;
  }
  // Ends the held submissions so that the next Submit starts a new chain; Submitted counts from
  // the chain's end and would otherwise find the older entries there. The holder's word is cleared
  // last, as its address is still needed for the release and the free.
  void DropSubmissions() {
    if (const u32 s = H().base.submission; s != 0) {
      LeaderboardSubmission::Release(s);
      AllocatorA().Free(s);
      H().base.submission = 0;
    }
  }
  void UseTestClassTable() {
    // The leading 0 fills offset 0, which puts the four functions at offsets 4, 8, 12 and 16, one
    // word each. Their order here must match the slot numbers they record.
    H().base.classTable = image_.DispatchTable({0, ImageBuilder::Bind(GuestEntry<&SlotWithRecord4>, "Slot4"),
                                                ImageBuilder::Bind(GuestEntry<&SlotWithRecord8>, "Slot8"),
                                                ImageBuilder::Bind(GuestEntry<&Slot12>, "Slot12"),
                                                ImageBuilder::Bind(GuestEntry<&Slot16>, "Slot16")});
  }
  void RowUser(LeaderboardRow& row) {
    // Most significant byte first, as the row keeps it: i = 0 shifts by 56 and i = 7 by 0, so the
    // id becomes 00 09 00 00 00 00 0B 0B.
    for (u32 i = 0; i < 8; ++i) row.userId[i] = static_cast<u8>(kRowUser >> (56 - 8 * i));
  }

  // A module whose body answers what native `number` answers for the
  // arguments the source pushes.
  u32 Machine(const std::string& source) {
    auto assembled = orv::script_asm::Assemble(source);
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. After a
    // failed assembly the rest still runs, but the message with the assembler's error is already
    // out.
    EXPECT_TRUE(assembled.ok) << assembled.error;
    const auto& bytes = assembled.module.bytes;
    const u32 module = image_.Reserve(static_cast<u32>(bytes.size()), 16);
    tol::memory::Write(module, bytes.data(), static_cast<u32>(bytes.size()));
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    // A new machine for every module, apart from machine_, so a run starts without anything an
    // earlier script left behind.
    const u32 machine = image_.Reserve(sizeof(InstanceScriptVm), 16);
    InstanceScriptVm::Construct(machine);
    Translate<InstanceScriptVm>(machine)->base.LoadModule(module);
    return machine;
  }
  // Makes a native callable by number. For 0x0302 the group is 3, its array starts at 0x82600000 +
  // 3 * 256 * 4 = 0x82600C00, and the function goes to entry 2 at 0x82600C08.
  void PlaceNative(u32 number, u32 function) {
    const u32 group = (number >> 8) & 0xFF;
    const u32 array = kArrays + group * 256 * 4;
    // Natives of one group write the same array address here again, so the entries placed earlier
    // stay reachable.
    image_.WordAt(NativeGroupTable::EntryAddress(group), array);
    image_.WordAt(array + (number & 0xFF) * 4, function);
  }
  // Runs the module; answers how many resumes it took to finish (-1 when
  // it had not finished after `limit`) and the value it returned.
  std::pair<s32, ScriptValue> RunToEnd(u32 machine, s32 limit = 20) {
    ScriptVm* vm = &Translate<InstanceScriptVm>(machine)->base;
    ScriptValue* out = Translate<ScriptValue>(image_.Reserve(sizeof(ScriptValue), 8));
    *out = ScriptValue{};
    // Both the first run and Resume answer 1 when the script has finished. A script whose native
    // never waits ends here with 0 resumes.
    if (vm->RunModuleBody(out) == 1) return {0, *out};
    for (s32 again = 1; again <= limit; ++again) {
      // The tick comes before the resume, so the native sees the request one step further each
      // time it is called again. The expected resume counts in the tests depend on this order.
      PlatformAdvanceRequests();  // a frame passes between the runs
      if (vm->Resume(out, ScriptType::Any) == 1) return {again, *out};
    }
    return {-1, *out};
  }

  ImageBuilder image_;
  // These are guest addresses, not host pointers. H(), S(), R() and Vm() translate them on each
  // use.
  u32 input_ = 0;
  u32 holder_ = 0;
  u32 stats_ = 0;
  u32 ranked_ = 0;
  u32 q_ = 0;
  u32 machine_ = 0;
};

TEST_F(OnlineStatsNativesTest, WithoutTheServicesTheNativesAnswerZeroAndTheForwardsNothing) {
  // The natives find the holder through this word, so clearing it is enough; the holder and its
  // reads still exist.
  GameOnlineServicesInstance() = 0;
  struct Row {
    const char* name;
    u32 native;
    s32 answer;
  };
  // -999 stands for a result left nil. The four natives with no integer to give, the two forwards,
  // CopyRowToTable and ShowRowGamerCard, are the ones that show it.
  for (const Row& r :
       {Row{"GetRowCount", kGetRowCount, 0}, Row{"HasResult", kHasResult, 0},
        Row{"GetFirstRowIndex", kGetFirstRowIndex, 0}, Row{"FindLocalPlayerRow", kFindLocalPlayerRow, -1},
        Row{"StartQuery", kStartQuery, 0}, Row{"TurnPageBack", kTurnPageBack, 0},
        Row{"TurnPageForward", kTurnPageForward, 0}, Row{"CallSlot12", kCallSlot12, 0},
        Row{"OpenLeaderboard", kOpenLeaderboard, 0}, Row{"PollRequest", kPollRequest, 1},
        Row{"SubmitRows", kSubmitRows, 0}, Row{"OpenLeaderboardAndWait", kOpenLeaderboardAndWait, 0},
        Row{"CanViewRowProfile", kCanViewRowProfile, 0}, Row{"ForwardSlot4", kForwardSlot4, -999},
        Row{"ForwardSlot8", kForwardSlot8, -999}, Row{"CopyRowToTable", kCopyRowToTable, -999},
        Row{"ShowRowGamerCard", kShowRowGamerCard, -999}}) {
    EXPECT_EQ(Call(r.native, {0, 0, 0, 0}), r.answer) << r.name;
    // Also the natives that can wait must not ask to be called again here: no request exists that
    // could end, and the script would repeat the call forever.
    EXPECT_FALSE(Waits()) << r.name;
  }
}

// The two reads get different counts and positions, so an answer shows which read the kind picked.
// The row count is the same with and without a result, while the other two queries give 0 until
// the read is done.
TEST_F(OnlineStatsNativesTest, TheReadQueriesAnswerTheKindsTableAndZeroWhileItHasNoResult) {
  S().rowCount = 7;
  S().rows[0].rank = 31;
  R().rowCount = 9;
  R().pageStart = 40;
  struct Row {
    const char* name;
    u32 native;
    s32 kind;
    s32 before;  // without a result
    s32 after;   // with one
  };
  for (const Row& r :
       {Row{"row count A", kGetRowCount, 0, 7, 7}, Row{"row count A, kind 1", kGetRowCount, 1, 7, 7},
        Row{"row count B", kGetRowCount, 2, 9, 9}, Row{"has result A", kHasResult, 0, 0, 1},
        Row{"has result B", kHasResult, 2, 0, 1}, Row{"first row A: rank less one", kGetFirstRowIndex, 0, 0, 30},
        Row{"first row B: the start", kGetFirstRowIndex, 2, 0, 40}}) {
    // Set again on each pass, because the second half of the previous pass left both reads done.
    S().state = StatsRead::kByRank;
    R().state = RankedRead::kReading;
    EXPECT_EQ(Call(r.native, {r.kind}), r.before) << r.name;
    S().state = StatsRead::kDone;
    R().state = RankedRead::kDone;
    EXPECT_EQ(Call(r.native, {r.kind}), r.after) << r.name;
  }
  // Without the read objects there is no state to look at, and the three queries fall back to 0
  // for either kind, even though the holder is still there.
  H().base.statsRead = 0;
  H().base.rankedRead = 0;
  for (u32 native : {kGetRowCount, kHasResult, kGetFirstRowIndex}) {
    for (s32 kind : {0, 2}) EXPECT_EQ(Call(native, {kind}), 0) << std::hex << native << " kind " << kind;
  }
}

TEST_F(OnlineStatsNativesTest, ScriptsReadAndPageTheLeaderboardsThroughTheReaders) {
  // Code 5 is view 0; the service holds 25 players there, Ann among them.
  std::vector<PlatformStatsEntry> board;
  // Ranks 1 to 25 with falling ratings make three pages: 1 to 10, 11 to 20, and 21 to 25 with five
  // rows.
  for (u32 r = 1; r <= 25; ++r) {
    PlatformStatsEntry e;
    // Ann takes rank 3; the others have their rank in the id, which lets the friends list below
    // name the players of ranks 7 and 1.
    e.userId = r == 3 ? kAnn : 0x0009000000000100ull + r;
    e.rank = r;
    e.rating = 1000 - r;
    e.name = r == 3 ? "Ann" : "P" + std::to_string(r);
    board.push_back(e);
  }
  PlatformStatsSetView(0, board);
  PlatformStatsSetOnline(true);
  // Given out of rank order on purpose of the later check: the friends board has to come back as
  // ranks 1, 3 and 7, with Ann added though she is not in this list.
  PlatformSetFriends(kPad, {0x0009000000000100ull + 7, 0x0009000000000100ull + 1});
  // Drives a started read to its end by hand. The fourth argument 0 keeps StartQuery from asking
  // for a repeat, so its 1 comes back as a plain answer and the loop ticks again, ten times at
  // most. A read still running after that gives 1 and fails the caller's check for 0.
  const auto wait = [&](s32 kind) {
    s32 answer = 1;
    for (int i = 0; i < 10 && answer == 1; ++i) {
      PlatformAdvanceRequests();
      answer = Call(kStartQuery, {0, 0, kind, 0});
    }
    return answer;
  };
  ASSERT_EQ(Call(kCallSlot12, {0, 5, 0}), 0) << "the page from the top";
  // No tick has passed yet, so the started read cannot be over.
  EXPECT_EQ(Call(kHasResult, {0}), 0);
  EXPECT_EQ(wait(0), 0);
  EXPECT_EQ(Call(kHasResult, {0}), 1);
  EXPECT_EQ(Call(kGetRowCount, {0}), 10);
  EXPECT_EQ(Call(kGetFirstRowIndex, {0}), 0);
  // A row index within the page and not a rank: rank 3 on a page that starts at rank 1 is row 2.
  EXPECT_EQ(Call(kFindLocalPlayerRow, {0}), 2);
  EXPECT_EQ(Call(kTurnPageBack, {0}), 0) << "the first page";
  EXPECT_EQ(Call(kTurnPageForward, {0}), 1);
  EXPECT_EQ(wait(0), 0);
  EXPECT_EQ(Call(kGetFirstRowIndex, {0}), 10);
  EXPECT_EQ(S().rows[0].rank.value(), 11u);
  // The search covers just the rows of the loaded page, and Ann is on the first one.
  EXPECT_EQ(Call(kFindLocalPlayerRow, {0}), -1);
  EXPECT_EQ(Call(kTurnPageForward, {0}), 1);
  EXPECT_EQ(wait(0), 0);
  EXPECT_EQ(Call(kGetRowCount, {0}), 5);
  EXPECT_EQ(Call(kTurnPageForward, {0}), 0) << "the last page";
  // The friends board: Ann and her two friends, by rank.
  ASSERT_EQ(Call(kCallSlot12, {0, 5, 2}), 0);
  EXPECT_EQ(wait(2), 0);
  EXPECT_EQ(Call(kHasResult, {2}), 1);
  EXPECT_EQ(Call(kGetRowCount, {2}), 3);
  // The ranks are those of the whole board, not places among the friends, so they have gaps while
  // the row indexes run 0, 1, 2.
  EXPECT_EQ(R().rows[0].rank.value(), 1u);
  EXPECT_EQ(R().rows[1].rank.value(), 3u);
  EXPECT_EQ(R().rows[2].rank.value(), 7u);
  EXPECT_EQ(Call(kFindLocalPlayerRow, {2}), 1);
  EXPECT_EQ(Call(kTurnPageForward, {2}), 0) << "one page";
  // Offline every read fails.
  PlatformStatsSetOnline(false);
  // The refusal comes from the starting call itself, so there is no read to wait for.
  EXPECT_EQ(Call(kCallSlot12, {0, 5, 0}), -1);
}

TEST_F(OnlineStatsNativesTest, ThePageMovesTheLocalRowAndTheLastViewCodeReachTheServices) {
  // The row gets a name but no user id, and FindLocalPlayerRow still finds it: the match with the
  // local player goes by name.
  std::strcpy(S().rows[3].name, "Ann");
  S().rowCount = 4;
  S().state = StatsRead::kDone;
  // Four rows from rank 1 out of 50 leave more to read after them and none before, which is what
  // lets the page move forward and not back.
  S().totalRows = 50;
  S().rows[0].rank = 1;
  EXPECT_EQ(Call(kFindLocalPlayerRow, {0}), 3);
  EXPECT_EQ(Call(kTurnPageBack, {0}), 0) << "the first rows";
  EXPECT_EQ(Call(kTurnPageForward, {0}), 1);
  EXPECT_EQ(Call(kGetLastViewCode), 51);
}

TEST_F(OnlineStatsNativesTest, TheForwardsHandTheServicesTheCallRecordOrThreeArguments) {
  UseTestClassTable();
  const u32 record4 = CallRecord(kForwardSlot4, {5});
  const u32 record8 = CallRecord(kForwardSlot8, {5});
  EXPECT_EQ(NativeCallBuilder::ResultType(record4), st::kNil) << "the result is the operation's to set";
  EXPECT_EQ(NativeCallBuilder::ResultPayload(record8), 88u);
  EXPECT_EQ(Call(kCallSlot12, {1, 2, 3}), 12);
  ASSERT_EQ(g_slot_calls.size(), 3u);
  EXPECT_EQ(g_slot_calls[0].slot, 4u);
  EXPECT_EQ(g_slot_calls[0].holder, holder_);
  // The recorded word is the address of the caller's own record, so the operation reads the
  // arguments and sets the result there directly.
  EXPECT_EQ(g_slot_calls[0].words[0], record4);
  EXPECT_EQ(g_slot_calls[1].slot, 8u);
  EXPECT_EQ(g_slot_calls[2].words, (std::vector<u32>{1, 2, 3}));
}

TEST_F(OnlineStatsNativesTest, StartQueryWaitsWhileTheServicesAnswerOneUnlessTheFourthArgumentIsZero) {
  UseTestClassTable();
  struct Row {
    const char* name;
    std::vector<s32> arguments;
    s32 busy;
    bool waits;
  };
  for (const Row& r :
       {Row{"three arguments, running", {1, 2, 3}, 1, true}, Row{"three arguments, over", {1, 2, 3}, 0, false},
        Row{"wait flag 0, running", {1, 2, 3, 0}, 1, false}, Row{"wait flag 1, running", {1, 2, 3, 1}, 1, true}}) {
    // One number serves as script and expectation: with 1 the operation answers 1 once, with 0 it
    // answers 0 at once. The native passes that answer on in both cases; the wait flag decides
    // only whether the script is also called again.
    g_busy_answers = r.busy;
    EXPECT_EQ(Call(kStartQuery, r.arguments), r.busy) << r.name;
    EXPECT_EQ(Waits(), r.waits) << r.name;
  }
  EXPECT_EQ(g_slot_calls.back().words, (std::vector<u32>{1, 2, 3})) << "the wait flag is not passed on";
}

TEST_F(OnlineStatsNativesTest, PollTaskStateWaitsWhileTheExchangeRuns) {
  const u32 exchange = image_.Reserve(SessionStatsExchange::kSize);
  std::memset(Translate<u8>(exchange), 0, SessionStatsExchange::kSize);
  GetOnlineState().peerMessageHost = exchange;
  // Reading the statistics is busy; state 4 is the end.
  for (const auto& [state, answer] : std::vector<std::pair<s32, s32>>{{1, 1}, {4, -1}, {0, 0}}) {
    // The exchange's state is its first word, and the rest stays zero. No tick runs between the
    // cases, so the answer follows from this word alone.
    Store<s32>(exchange, state);
    EXPECT_EQ(Call(kPollTaskState), answer) << "state " << state;
    EXPECT_EQ(Waits(), answer == 1) << "state " << state;
  }
}

// Each field type as a submission field: the integer and the double.
TEST_F(OnlineStatsNativesTest, SubmittedFieldsTakeTheFloorOfFloatsSaturatedAndTheDoubleOfEveryNumber) {
  // The word is the field as a 32-bit integer: floats round down, so -2.5 gives -3 and not -2, and
  // out of range they stop at the nearest limit. The double keeps what the integer loses. An
  // identifier counts as unsigned, so 0xFFFFFFFF becomes 4294967295.0 and not -1.
  struct Row {
    const char* name;
    ScriptValue field;
    u32 word;
    f64 real;
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const std::vector<Row> rows = {
      {"float 2.7", Float(2.7f), 2, static_cast<f64>(2.7f)},
      {"float -2.5", Float(-2.5f), static_cast<u32>(-3), -2.5},
      {"float 3e9", Float(3e9f), 0x7FFFFFFF, static_cast<f64>(3e9f)},
      {"float -3e9", Float(-3e9f), 0x80000000, static_cast<f64>(-3e9f)},
      {"float NaN", Float(nan), 0x80000000, std::nan("")},
      {"integer -5", Int(-5), static_cast<u32>(-5), -5.0},
      {"identifier", Id(0xFFFFFFFF), 0xFFFFFFFF, 4294967295.0},
      {"nil", ScriptValue{}, 0, kDefaultRating},
  };
  PlatformScriptOnlineService(5, 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // As field 2 (the word at +8) and as field 4 (the double).
    const ScriptValue row1 = Array({Int(0), Int(6), r.field, Int(0), Int(0)});
    // Two rows in one submission test both conversions of the same field: the first row has it as
    // the value, the second as the double, with plain zeros elsewhere.
    const ScriptValue row4 = Array({Int(0), Int(6), Int(0), Int(0), r.field});
    ASSERT_EQ(NativeCallBuilder::ResultPayload(Submit(Array({row1, row4}), 0)), 1u);
    const StatisticsRecord a = Submitted(0);
    const StatisticsRecord b = Submitted(1);
    // The two records are host copies, so they can still be checked after the submissions are
    // gone.
    DropSubmissions();
    EXPECT_EQ(static_cast<u32>(a.value.value()), r.word);
    // NaN compares unequal to itself, so an equality check would fail even on the right result.
    if (std::isnan(r.real)) {
      EXPECT_TRUE(std::isnan(b.rating.value()));
    } else {
      EXPECT_EQ(b.rating.value(), r.real);
    }
  }
}

TEST_F(OnlineStatsNativesTest, AShortRowLeavesTheTagZeroAndTheDefaultDouble) {
  PlatformScriptOnlineService(5, 0);
  const ScriptValue rows =
      Array({Array({Int(1), Int(7), Int(300)}), Array({Int(2), Float(2.7f), Int(9), Int(0x1FF), Float(0.5f)})});
  ASSERT_EQ(NativeCallBuilder::ResultPayload(Submit(rows, 0)), 1u);
  const StatisticsRecord a = Submitted(0);
  // The record keeps the mapped view code, not the script's number, so the expectation goes
  // through MapViewCode as well.
  EXPECT_EQ(a.viewCode.value(), static_cast<u32>(MapViewCode(7)));
  EXPECT_EQ(a.value.value(), 300);
  EXPECT_EQ(a.tag, 0) << "a missing field reads as nil: 0, not the default 4";
  EXPECT_EQ(a.rating.value(), kDefaultRating);
  const StatisticsRecord b = Submitted(1);
  EXPECT_EQ(b.viewCode.value(), static_cast<u32>(MapViewCode(2))) << "a float 2.7 as field 1";
  EXPECT_EQ(b.tag, 0xFF) << "the field's low byte";
  EXPECT_EQ(b.rating.value(), 0.5);
}

TEST_F(OnlineStatsNativesTest, SubmitRowsRefusesMoreThanFourRowsAndValuesThatAreNotArrays) {
  PlatformScriptOnlineService(5, 0);
  const ScriptValue row = Array({Int(0), Int(5)});
  {
    // Limited to this block, so the traps further down do not add to the count of one line.
    orv::testing::ScopedLogCapture logs;
    const u32 record = Submit(Array({row, row, row, row, row}), 1);
    EXPECT_EQ(static_cast<s32>(NativeCallBuilder::ResultPayload(record)), -1);
    EXPECT_FALSE(Waits());
    EXPECT_EQ(logs.Messages().size(), 1u) << "one log line";
  }
  EXPECT_EQ(NativeCallBuilder::ResultType(Submit(Int(3), 1)), st::kNil) << "not an array: the trap, no answer";
  EXPECT_EQ(NativeCallBuilder::ResultType(Submit(Array({row, Int(4)}), 1)), st::kNil) << "a row not an array";
  // The second array had a good first row before the bad one, so a row is not sent as soon as it
  // is read: one bad row stops the whole submission.
  EXPECT_EQ(H().base.submission.value(), 0u) << "nothing was submitted";
  // Only kPad has a user, so pad 3 is a current pad with nobody signed in. The rows are good here,
  // which leaves the missing user as the reason for the -1.
  Translate<InputManager>(input_)->primaryController = 3;
  EXPECT_EQ(static_cast<s32>(NativeCallBuilder::ResultPayload(Submit(Array({row}), 1))), -1)
      << "nobody signed in on the current pad";
  EXPECT_FALSE(Waits());
}

TEST_F(OnlineStatsNativesTest, PollRequestAnswersZeroWhileTheSubmissionRunsThenItsResult) {
  PlatformScriptOnlineService(2, 0);
  ASSERT_EQ(Call(kOpenLeaderboard, {0, 5, 100, 0x1FF, 0}), 1);
  EXPECT_EQ(Submitted(0).tag, 0xFF) << "the low byte of the tag argument";
  // The reset flag does no harm while the submission runs: the loop below keeps passing 1 and
  // still gets the final result.
  EXPECT_EQ(Call(kPollRequest, {1}), 0) << "running: 0, not 2";
  s32 answer = 0;
  for (int i = 0; i < 10 && answer == 0; ++i) {
    PlatformAdvanceRequests();  // the read ends at the platform's ticks
    answer = Call(kPollRequest, {1});
  }
  EXPECT_EQ(answer, 1) << "read, written, done";
  // 1 means success and also that nothing is held any more, so a poll after a reset cannot be told
  // from a finished success.
  EXPECT_EQ(Call(kPollRequest, {0}), 1);
  PlatformScriptOnlineService(1, 1627);
  ASSERT_EQ(Call(kOpenLeaderboard, {0, 5, 100, 0, 0}), 1);
  PlatformAdvanceRequests();
  // A failure stays readable until a poll passes the reset flag; that poll still answers -1, and
  // the next one is back to 1. A script that resets must keep the -1 it got.
  EXPECT_EQ(Call(kPollRequest, {0}), -1);
  EXPECT_EQ(Call(kPollRequest, {0}), -1) << "kept without the reset";
  EXPECT_EQ(Call(kPollRequest, {1}), -1);
  EXPECT_EQ(Call(kPollRequest, {1}), 1) << "reset after a reset poll";
  EXPECT_EQ(Call(kOpenLeaderboard, {0, -3, 100, 0, 0}), -1) << "a negative view code";
}

TEST_F(OnlineStatsNativesTest, CopyRowToTableFillsOnlyTheElementsTheArrayHas) {
  S().rowCount = 3;
  LeaderboardRow& row = S().rows[2];
  row.rank = 12;
  row.rating = 5;
  row.column1 = 3;
  std::strcpy(row.name, "Cy");
  struct Case {
    const char* name;
    s32 elements;
  };
  for (const Case& c : {Case{"three elements", 3}, Case{"five", 5}, Case{"seven", 7}}) {
    SCOPED_TRACE(c.name);
    // Starting from -1 makes an untouched element visible, since none of the row's values is -1.
    std::vector<ScriptValue> init(static_cast<size_t>(c.elements), Int(-1));
    const ScriptValue array = Array(init);
    NativeCallBuilder call(image_);
    call.Int(0).Int(2).Argument(array.payload, static_cast<u8>(array.type)).Call(kCopyRowToTable, machine_);
    const auto element = [&](s32 i) { return *Translate<ScriptValue>(ScriptArray::ElementAddress(&array, i)); };
    EXPECT_EQ(element(0).payload, 12u);
    EXPECT_EQ(element(1).type, ScriptType::String);
    EXPECT_EQ(GuestTextAt(element(1).payload), "Cy");
    // The value word comes out as the complement of the stored rating: 5 gives ~5, or 0xFFFFFFFA.
    EXPECT_EQ(element(2).payload, ~5u);
    for (s32 i = 3; i < c.elements; ++i) {
      // Element 3 is the selection word, 0 here, and element 4 the row's tag from column1. From
      // element 5 on the array keeps its -1, and with three elements this loop does not run.
      const u32 expected = i == 3 ? 0u : i == 4 ? 3u : static_cast<u32>(-1);
      EXPECT_EQ(element(i).payload, expected) << "element " << i;
    }
  }
  NativeCallBuilder call(image_);
  EXPECT_EQ(NativeCallBuilder::ResultType(call.Int(0).Int(2).Int(7).Call(kCopyRowToTable, machine_)), st::kNil)
      << "not an array: the trap, nothing written";
  const ScriptValue untouched = Array({Int(-1)});
  NativeCallBuilder none(image_);
  // Row 12 lies past the row count of 3, so even the one element the array has must keep its -1.
  none.Int(0).Int(12).Argument(untouched.payload, static_cast<u8>(untouched.type)).Call(kCopyRowToTable, machine_);
  EXPECT_EQ(Translate<ScriptValue>(ScriptArray::ElementAddress(&untouched, 0))->payload, static_cast<u32>(-1))
      << "no such row: nothing written";
}

TEST_F(OnlineStatsNativesTest, ShowRowGamerCardOpensTheRowsUsersCardForTheCurrentPad) {
  RowUser(S().rows[1]);
  S().rowCount = 2;
  tol::system::ScopedCallLog log;
  Call(kShowRowGamerCard, {0, 7, 0, 1});
  EXPECT_EQ(UserQueryHolder::At(q_).cardState.value(), UserQueryHolder::kCardShown);
  // 52 is one past the last view code, 51, and still opens the card, while row 12 is past the row
  // count of 2 and opens none. Together with the first call that makes two logged cards.
  Call(kShowRowGamerCard, {0, 52, 0, 1});
  Call(kShowRowGamerCard, {0, 7, 0, 12});
  EXPECT_EQ(log.Only({"XamShowGamerCardUIForXUID"}).size(), 2u)
      << "a code past the table still names the row; no row opens nothing";
  // The request record is looked up anew on each call; without it the same good row opens nothing
  // and the log stays at two.
  GetOnlineState().serviceObject = 0;
  Call(kShowRowGamerCard, {0, 7, 0, 1});
  EXPECT_EQ(log.Only({"XamShowGamerCardUIForXUID"}).size(), 2u) << "no request record";
}

// The waiting natives through the real interpreter: the script resumes
// with the answer after the service's k polls.
class OnlineStatsScriptTest : public OnlineStatsNativesTest {
 protected:
  void SetUp() override {
    OnlineStatsNativesTest::SetUp();
    // MakeRows is host code and gets a guest address from Bind, while the other three are placed
    // by the addresses they already have.
    PlaceNative(kMakeRowsNumber, ImageBuilder::Bind(GuestEntry<&MakeRows>, "MakeRows"));
    PlaceNative(kSubmitNumber, kSubmitRows);
    PlaceNative(kOpenAndWaitNumber, kOpenLeaderboardAndWait);
    PlaceNative(kCanViewNumber, kCanViewRowProfile);
  }
};

TEST_F(OnlineStatsScriptTest, SubmitRowsWithTheWaitFlagResumesWithTheResultAfterKRepeats) {
  // A submission reads, then writes what it improves: k polls of the read,
  // then seven for the writer (results request, session, write, end); the
  // second run's row is held already with the same value, so one step
  // finds nothing to write.
  for (const auto& [polls, status, answer, waits] :
       std::vector<std::tuple<u32, u32, s32, s32>>{{1, 0, 1, 8}, {3, 0, 1, 4}, {4, 1627, -1, 4}}) {
    // The cases share one fixture and their order matters: the first writes the value 10, 1 + 7 =
    // 8 resumes, and the second finds it held, 3 + 1 = 4. Run alone, the second would have to
    // write too and take longer. The third fails at its fourth poll and never gets to a writer.
    SCOPED_TRACE(fmt::format("{} polls, status {}", polls, status));
    PlatformScriptOnlineService(polls, status);
    // The previous case's array is released before its value is overwritten, otherwise its
    // reference would be lost.
    g_rows.Release();
    g_rows = Array({Array({Int(0), Int(5), Int(10)})});
    const u32 machine = Machine(fmt::format(R"(
    native 0, {:#x}
    push.int 1
    native 2, {:#x}
    return
)",
                                            kMakeRowsNumber, kSubmitNumber));
    const auto [repeats, result] = RunToEnd(machine);
    EXPECT_EQ(repeats, waits);
    EXPECT_EQ(result.type, ScriptType::Int);
    EXPECT_EQ(static_cast<s32>(result.payload), answer);
  }
}

TEST_F(OnlineStatsScriptTest, OpenLeaderboardAndWaitResumesWithThePollsAnswerAfterKRepeats) {
  // k polls of the read and seven of the writer; a failed read ends at its k-th.
  for (const auto& [polls, status, answer, waits] :
       std::vector<std::tuple<u32, u32, s32, s32>>{{2, 0, 1, 9}, {5, 1627, -1, 5}}) {
    // The success takes 2 + 7 = 9 resumes and the failure 5, as a failed read starts no writer.
    // The script pushes the five arguments in the order the native declares them, from the unused
    // first one to the rating.
    SCOPED_TRACE(fmt::format("{} polls", polls));
    PlatformScriptOnlineService(polls, status);
    const u32 machine = Machine(fmt::format(R"(
    push.int 0
    push.int 5
    push.int 70
    push.int 2
    push.int 0
    native 5, {:#x}
    return
)",
                                            kOpenAndWaitNumber));
    const auto [repeats, result] = RunToEnd(machine);
    EXPECT_EQ(repeats, waits);
    EXPECT_EQ(static_cast<s32>(result.payload), answer);
  }
  const u32 machine =
      Machine(fmt::format("    push.int 0\n    push.int -1\n    push.int 0\n    push.int 0\n"
                          "    push.int 0\n    native 5, {:#x}\n    return\n",
                          kOpenAndWaitNumber));
  const auto [repeats, result] = RunToEnd(machine);
  EXPECT_EQ(repeats, 0) << "a refused view code never waits";
  EXPECT_EQ(static_cast<s32>(result.payload), -1);
}

TEST_F(OnlineStatsScriptTest, CanViewRowProfileStepsTheQueryKTimesThenAnswersItsVerdict) {
  // The script asks about row 0 of kind 0, so this single row is the profile in question.
  RowUser(S().rows[0]);
  S().rowCount = 1;
  const std::string source = fmt::format(R"(
    push.int 0
    push.int 7
    push.int 0
    push.int 0
    native 4, {:#x}
    return
)",
                                         kCanViewNumber);
  struct Row {
    const char* name;
    // The two privileges are tried in turn: with 249 the answer is 1 whoever the row's user is,
    // and with neither it is 0 even for a friend, both without a query. Only with 248 alone does
    // the friends list have to be read.
    bool all, friends_only, is_friend, fails;
    s32 repeats, answer;
  };
  // The query's steps: the batch starts, is read, the query finishes.
  for (const Row& r : {Row{"privilege 249 never waits", true, false, false, false, 0, 1},
                       Row{"friends only, a friend", false, true, true, false, 4, 1},
                       Row{"friends only, not a friend", false, true, false, false, 4, 0},
                       Row{"friends only, the query fails", false, true, true, true, 3, 0},
                       Row{"neither privilege", false, false, true, false, 0, 0}}) {
    SCOPED_TRACE(r.name);
    k::SetLocalUser(kPad, k::SigninState::kSignedInToLive, kAnn, "Ann");
    k::SetLocalUserPrivilege(kPad, OnlineStatsNatives::kPrivilegeProfiles, r.all);
    k::SetLocalUserPrivilege(kPad, OnlineStatsNatives::kPrivilegeFriendsProfiles, r.friends_only);
    PlatformSetFriends(kPad, r.is_friend ? std::vector<u64>{kRowUser} : std::vector<u64>{});
    // Removes the failure scripted by an earlier case. It drops the session scripts from SetUp
    // too, which this test does not need, as it submits nothing.
    PlatformClearRequestScripts();
    if (r.fails) PlatformScriptRequests("online.enumerate", RequestOutcome::Error(1627));
    const auto [repeats, result] = RunToEnd(Machine(source));
    // A query that works takes 4 resumes whether or not it finds the user; a failed one ends a
    // step earlier, after 3, and counts as not a friend.
    EXPECT_EQ(repeats, r.repeats);
    EXPECT_EQ(result.type, ScriptType::Int);
    EXPECT_EQ(static_cast<s32>(result.payload), r.answer);
  }
}

}  // namespace
