/*
 * Checks the system natives at several depths: through a small assembled script that runs on a
 * real script machine, through calls by guest address, and by direct calls where the native does
 * not return. One fixture works on a system object's own fields and answers, another puts a
 * recording class table in its place to see which values are handed over. Further tests follow the
 * trace marks into the ring and the written report, and catch the exit that a launch raises. State
 * in guest memory, such as the system object and the option scale, has to be in place before the
 * native is called.
 */
#include "port/game/script/natives/system_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/system/call_log.h"
#include "kit/system/xam_loader.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/frame_extras/debug_report_viewer.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/natives/natives_test_support.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/world/frame/frame_globals.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"
#include "tools/script_asm/script_asm.h"

namespace {

// Runs the native the way a script reaches it, by number through the group table, so the dispatch
// and the result handling are tested along with it.
class SystemNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    // Number 0x0101 leads to the native, as in the synthetic title.
    const u32 array = 0x82600000 + 256 * 4;
    // The high byte of the number picks the group and the low byte the entry in it: 0x0101 is
    // group 1, entry 1. Entries are 4-byte addresses, so entry 1 lies at array + 4.
    image_.WordAt(NativeGroupTable::EntryAddress(1), array);
    image_.WordAt(array + 4, 0x8243F7D0);
  }

  // Runs a script on a machine of the game's class that calls number
  // 0x0101 and answers the native's result.
  void RunQuitScript() {
    // The first operand gives the native no arguments, and the return ends the module body.
    auto assembled = orv::script_asm::Assemble("    native 0, 0x0101\n    return\n");
    ASSERT_TRUE(assembled.ok) << assembled.error;
    const auto& bytes = assembled.module.bytes;
    // The assembled bytes live in host memory, so they are copied into guest memory first and then
    // prepared in place, with the same address passed twice. Loading comes after that.
    u32 module = image_.Reserve(static_cast<u32>(bytes.size()), 16);
    tol::memory::Write(module, bytes.data(), static_cast<u32>(bytes.size()));
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    u32 machine = image_.Reserve(sizeof(InstanceScriptVm), 16);
    InstanceScriptVm::Construct(machine);
    ScriptVm& vm = Translate<InstanceScriptVm>(machine)->base;
    vm.LoadModule(module);
    // The result slot is cleared first, so the nil found after the run was not covered by leftover
    // bytes.
    u32 out = image_.Reserve(sizeof(ScriptValue), 8);
    *Translate<ScriptValue>(out) = ScriptValue{};
    EXPECT_EQ(vm.RunModuleBody(Translate<ScriptValue>(out)), 1u);
    EXPECT_EQ(Translate<ScriptValue>(out)->type, ScriptType::Nil) << "the native writes no result";
  }

  orv::testing::ImageBuilder image_;
};

TEST_F(SystemNativesTest, SetSystemByteFourSetsTheByteTheQuitTestReads) {
  // The object is plain reserved memory of the right size with no class table, which is enough
  // because this native only stores a byte.
  u32 system = image_.Reserve(kSystemServicesBaseSize, 16);
  SystemServicesInstance() = system;
  // A known frame count makes the logged number predictable.
  FramesRun() = 17;
  orv::testing::ScopedLogCapture log;
  RunQuitScript();
  EXPECT_EQ(Translate<SystemServicesBase>(system)->statusByte, 1);
  EXPECT_TRUE(log.Contains("A script asks the game to end on frame 17"));
}

// The missing log line shows that the native left before its store, and RunQuitScript still checks
// that the script ran to its end.
TEST_F(SystemNativesTest, SetSystemByteFourWithoutASystemObjectDoesNothing) {
  SystemServicesInstance() = 0;
  orv::testing::ScopedLogCapture log;
  RunQuitScript();
  EXPECT_FALSE(log.Contains("end on frame"));
}

}  // namespace

namespace {

using orv::testing::NativeCallBuilder;
namespace st = orv::testing::script_type;

class SystemLevelNativesTest : public natives_test::SystemObjectTest {
 protected:
  // Follows the fixture's own address and not SystemServicesInstance(), so the object can still be
  // inspected after a test has cleared the instance.
  SystemServicesBase& System() { return *Translate<SystemServicesBase>(system_); }
};

// Each row names a native by guest address, the level it gets and the field it must change. The
// 0xFFFFFFFF row covers the unsigned conversion: the nearest single-precision value is 4294967296,
// whereas a signed reading would be -1 and give a negative gain.
TEST_F(SystemLevelNativesTest, LevelsAreTheUnsignedArgumentTimesTheScaleInSinglePrecision) {
  image_.FloatAt(state_sound::kOptionScale, 0.01f);
  StateHandles& handles = GetStateHandles();
  struct Row {
    u32 native;
    u32 level;
    be<f32>* target;
    f32 expected;
  };
  const Row rows[] = {
      {0x8243F688, 100, &handles.activeLevel, 100.0f * 0.01f},
      {0x8243F6E8, 0xFFFFFFFFu, &handles.mainGain, 4294967296.0f * 0.01f},
      {0x8243F6B8, 7, &handles.stateGain, 7.0f * 0.01f},
      {0x8243F650, 50, &handles.otherLevel, 50.0f * 0.01f},
  };
  for (const Row& row : rows) {
    // The setters must leave the result nil.
    EXPECT_EQ(Type(Call(row.native, {row.level})), st::kNil);
    // Bits are compared instead of values, so a product that is off by one unit in the last place
    // fails.
    EXPECT_EQ(std::bit_cast<u32>(f32{*row.target}), std::bit_cast<u32>(row.expected)) << std::hex << row.native;
  }
  // 0.01f lies slightly below 0.01, so the exact product is just under 1, and the nearest
  // single-precision value is 1.0.
  EXPECT_EQ(std::bit_cast<u32>(f32{handles.activeLevel}), 0x3F800000u) << "100 x 0.01 rounds once, to 1.0";
  EXPECT_GT(f32{handles.mainGain}, 0.0f) << "0xFFFFFFFF is unsigned";
}

TEST_F(SystemLevelNativesTest, SystemBytesFlagsAndAnswers) {
  // 0x80000000 has a low byte of 0, so this also fails if only that byte were tested.
  Call(0x8243F800, {0x80000000u});
  EXPECT_EQ(System().flagB, 1) << "a float's bit pattern counts as true";
  Call(0x8243F778, {1});
  EXPECT_EQ(System().promptSuppressed, 1);
  // Clearing after setting shows that the native stores the truth value and does not merely raise
  // the byte.
  Call(0x8243F778, {0});
  EXPECT_EQ(System().promptSuppressed, 0);
  System().wideScreen = 1;
  EXPECT_EQ(Payload(Call(0x8243E680)), 1u);
  EXPECT_EQ(Type(Call(0x8243E680)), st::kInt);
  // The system object's own answers for its status and switch queries.
  EXPECT_EQ(Payload(Call(0x8243E830)), 1u);
  EXPECT_EQ(Payload(Call(0x8243E7C8)), 0u);

  // The order matters from here on: each flag is read before anything raises it, and no native
  // called here clears the two again.
  EXPECT_EQ(Payload(Call(0x8243DE28)), 0u) << "the script flag starts clear";
  Call(0x8243D9D0);
  EXPECT_EQ(Payload(Call(0x8243DE28)), 1u);
  EXPECT_EQ(Payload(Call(0x8243EC40)), 0u) << "the once flag's first test";
  EXPECT_EQ(Payload(Call(0x8243EC40)), 1u);
  EXPECT_EQ(Payload(Call(0x8243EC40)), 1u);

  // 2 is stored as 1, since the flag takes a truth value and not the payload.
  Call(0x8243DD10, {2});
  EXPECT_EQ(ScriptRenderFlag(), 1);
  Call(0x8243DD10, {0});
  EXPECT_EQ(ScriptRenderFlag(), 0);
}

// The nine natives that need the object are called with argument 1, so a setter that still found
// it would leave a visible 1 behind. Queries answer a typed 0, integer or identifier as they would
// with an object, while setters leave nil.
TEST_F(SystemLevelNativesTest, WithoutASystemObjectTheSystemNativesDoNothingAndAnswerZero) {
  SystemServicesInstance() = 0;
  struct Row {
    u32 native;
    u8 type;  // of the answer; nil for the setters
  };
  const Row rows[] = {
      {0x8243DD98, st::kNil}, {0x8243F800, st::kNil}, {0x8243F778, st::kNil},
      {0x8243F718, st::kNil}, {0x8243E7C8, st::kInt}, {0x8243E830, st::kInt},
      {0x8243E680, st::kInt}, {0x8243E530, st::kId},  {0x8243E4C8, st::kId},
  };
  for (const Row& row : rows) {
    const u32 record = Call(row.native, {1});
    EXPECT_EQ(Type(record), row.type) << std::hex << row.native;
    EXPECT_EQ(Payload(record), 0u) << std::hex << row.native;
  }
  // The old object still exists in memory at system_, so a stray write to it would show here.
  EXPECT_EQ(System().flagB, 0) << "the object that is no longer the system object is untouched";
}

// The ring has 64 entries and the place is the write index modulo 64. Starting at sequence 1000,
// mark i lands in entry i with number 1000 + i, so entry 63 holds 1063. The next mark has index
// 64, goes to entry 0 as 1064, and leaves entry 1 at 1001.
TEST_F(SystemLevelNativesTest, TheTraceRingWrapsAtTheSixtyFifthMark) {
  TraceSequence() = 1000;
  for (u32 i = 0; i < 64; ++i) {
    Call(0x8243DDE0);
  }
  EXPECT_EQ(TraceRingEntry(0).sequence, 1000u);
  EXPECT_EQ(TraceRingEntry(63).sequence, 1063u);
  EXPECT_EQ(TraceRingEntry(63).text, kScriptTraceText);
  Call(0x8243DDE0);
  EXPECT_EQ(TraceRingEntry(0).sequence, 1064u) << "the 65th mark over entry 0";
  EXPECT_EQ(TraceRingEntry(1).sequence, 1001u);
  EXPECT_EQ(TraceWriteIndex(), 65u) << "the index counts on";
  EXPECT_EQ(TraceSequence(), 1065u);
}

// The debug report lists the marks scripts leave in the trace.
class TraceReportTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The scoped file roots are in place before the numbering starts, and the first report written
    // after that is number 0.
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    InitReportFileNumbering();
  }
  void TearDown() override {
    // The roots go before the base fixture is torn down, the reverse of the set-up order.
    roots_.reset();
    GuestTest::TearDown();
  }
  // Number 0 reads report0000.txt. A file that cannot be opened gives an empty string, so a
  // missing report fails the caller's search instead of stopping the test.
  std::string Report(u32 number) {
    char name[32];
    std::snprintf(name, sizeof(name), "report%04u.txt", number);
    std::ifstream in(roots_->user() / "reports" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
};

TEST_F(TraceReportTest, TheScriptsTraceMarksAppearInTheReport) {
  image_.TextAt(kScriptTraceText, "script mark");
  // Null arguments will do here, because this native reads neither the machine nor the record.
  NativeMarkTrace(nullptr, nullptr);
  NativeMarkTrace(nullptr, nullptr);
  WriteReportFile();
  const std::string report = Report(0);
  // The search takes in the section from its heading to its end line, so a missing, extra or
  // reordered mark fails it.
  EXPECT_NE(report.find("[checkpoints]\n  #0  script mark\n  #1  script mark\n[end of checkpoints]"), std::string::npos)
      << report;
}

// A system object whose class table records what the system natives hand
// its operations.
std::vector<std::pair<u32, u32>> g_system_calls;  // {slot, argument bits}
void RecordSwitch(u32, u32 value) { g_system_calls.emplace_back(system_slot::kDoNothingA, value); }
// The level is kept as its bits, which lets one list hold both kinds of call and makes the
// comparison exact.
void RecordGamma(u32, f32 level) { g_system_calls.emplace_back(system_slot::kSetGamma, std::bit_cast<u32>(level)); }
u32 AnswerWidth(u32) { return 1280; }
u32 AnswerHeight(u32) { return 720; }
void Ignore(u32) {}

// Puts an object with a recording class table in the system object's place. Slots without a
// handler of their own go to Ignore, so the table has no empty entry.
class RecordingSystemNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    // The list outlives a single test, so calls left by an earlier one are dropped first.
    g_system_calls.clear();
    std::vector<u32> slots(system_slot::kSystemServicesSlotCount,
                           orv::testing::ImageBuilder::Bind(GuestEntry<&Ignore>));
    // The slot constants are byte offsets into the class table, and the table is built from 4-byte
    // words, hence the division by 4.
    slots[system_slot::kDoNothingA / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordSwitch>);
    slots[system_slot::kSetGamma / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordGamma>);
    slots[system_slot::kGetScreenWidth / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&AnswerWidth>);
    slots[system_slot::kGetScreenHeight / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&AnswerHeight>);
    SystemServicesInstance() = image_.Object(image_.DispatchTable(slots), kSystemServicesBaseSize);
    image_.FloatAt(state_sound::kOptionScale, 0.01f);
  }
  // Answers the address of the call record, from which ResultType and ResultPayload read.
  u32 Call(u32 native, u32 argument) {
    orv::testing::NativeCallBuilder call(image_);
    return call.Argument(argument, orv::testing::script_type::kInt).Call(native, 0);
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(RecordingSystemNativesTest, TheSystemLevelTakesTheLowByteAndTheSwitchATruthValue) {
  Call(0x8243F718, 0x1FF);
  // 0x100 has a low byte of 0 but must arrive as 1, while the gamma call above it keeps nothing
  // but the low byte.
  Call(0x8243DD98, 0x100);
  Call(0x8243DD98, 0);
  const std::vector<std::pair<u32, u32>> expected = {
      {system_slot::kSetGamma, std::bit_cast<u32>(255.0f * 0.01f)},  // 0x1FF & 0xFF, one product
      {system_slot::kDoNothingA, 1},
      {system_slot::kDoNothingA, 0},
  };
  // Comparing the whole list checks order and number as well: one operation for each native call.
  EXPECT_EQ(g_system_calls, expected);
}

// The two extents differ, so swapped slots would be noticed.
TEST_F(RecordingSystemNativesTest, TheCountersAnswerTheScreenExtentsAsIdentifiers) {
  const u32 a = Call(0x8243E530, 0);
  const u32 b = Call(0x8243E4C8, 0);
  EXPECT_EQ(orv::testing::NativeCallBuilder::ResultType(a), orv::testing::script_type::kId);
  EXPECT_EQ(orv::testing::NativeCallBuilder::ResultPayload(a), 1280u);
  EXPECT_EQ(orv::testing::NativeCallBuilder::ResultPayload(b), 720u);
}

// Launching ends the title the way the kit ends one (its exit request, an
// exception here), so the natives are called directly and the request is
// caught; no host program is ever started.
TEST_F(SystemNativesTest, LaunchNativesEndTheTitleThroughTheKitsLoader) {
  // The title's own path is what the launch path is measured against: the same path counts as a
  // relaunch, another path does not.
  tol::kernel::SetTitleImagePath("game:\\default.xex");
  struct Row {
    const char* name;
    const char* image_text;  // at the launch image's text; nullptr leaves it
    void (*native)(ScriptVm*, NativeCallRecord*);
    bool relaunch;
    const char* log;
  };
  // The last row leaves the launch text as the row before it wrote it, the other image, so a
  // relaunch that took its path from there would fail.
  const Row rows[] = {
      {"launching the title's own image", "game:\\default.xex", NativeLaunchImage, true, "relaunches itself"},
      {"launching another image", "game:\\other.xex", NativeLaunchImage, false, "game:\\other.xex"},
      {"relaunching without launch data", nullptr, NativeRelaunchTitle, true, "relaunches itself"},
  };
  for (const Row& row : rows) {
    if (row.image_text != nullptr) {
      image_.TextAt(kLaunchImagePath, row.image_text);
    }
    orv::testing::NativeCallBuilder call(image_);
    auto* record = Translate<NativeCallRecord>(call.Build());
    // Both captures are made anew for each row, so the single loader request and the log text
    // belong to that row alone.
    tol::system::ScopedCallLog calls;
    orv::testing::ScopedLogCapture log;
    try {
      row.native(nullptr, record);
      // Reached only if the native returns, which a launch must not do.
      ADD_FAILURE() << row.name << ": returned";
    } catch (const tol::system::TitleExit& exit) {
      EXPECT_EQ(exit.relaunch, row.relaunch) << row.name;
    }
    EXPECT_EQ(calls.Only({"XamLoaderLaunchTitle"}).size(), 1u) << row.name << ": one request to the loader";
    EXPECT_TRUE(log.Contains(row.log)) << row.name;
  }
  tol::kernel::SetTitleImagePath("");
}

}  // namespace
