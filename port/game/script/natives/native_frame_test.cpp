// The native frame end to end: compiled scripts on the game's machine class,
// run by the real interpreter, reach host natives through a native group
// table built in the image.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/guest_layout.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

using orv::testing::ImageBuilder;

// The group arrays of the tests' tables: image data, one 256-word array per
// group.
constexpr u32 kArrays = 0x82600000;
constexpr u32 kArraySize = 256 * 4;

// What a native saw on one call.
struct Call {
  u32 vm;
  u32 record;
  u32 number;
  u8 firstCall;
  u32 runState;
  u32 count;
  u32 payloads;
  std::vector<ScriptValue> arguments;  // 0 to 3, through the accessors
  u32 sourceName;
  s32 sourceLine;
};
std::vector<Call> g_calls;
u64 g_calls_machine = 0;
// Per call: the references a counted string in argument 0 had (else 0) and
// its text.
std::vector<u32> g_counts_seen;
std::vector<std::string> g_texts_seen;
u32 g_wait_times = 0;

void Record(ScriptVm* vm, NativeCallRecord* record) {
  Call call{vm->address(),
            tol::memory::HostToGuest(record),
            record->functionId,
            record->firstCall,
            vm->runState,
            record->argumentCount,
            record->argumentPayloads,
            {},
            vm->sourceName,
            vm->sourceLine};
  for (u32 i = 0; i < 4; ++i) {
    call.arguments.push_back(record->Argument(i));
  }
  const ScriptValue& first = call.arguments[0];
  const bool string = first.type == ScriptType::String;
  g_counts_seen.push_back(string ? ScriptString::Count(first.payload - ScriptString::kTextOffset) : 0u);
  g_texts_seen.push_back(string ? std::string(GuestTextAt(first.payload)) : std::string());
  g_calls.push_back(call);
}

// Answers its argument count.
void Counting(ScriptVm* vm, NativeCallRecord* record) {
  Record(vm, record);
  record->SetResultInt(static_cast<s32>(record->argumentCount.value()));
}

// Answers a fresh counted string.
u32 g_text = 0;
void MakeString(ScriptVm* vm, NativeCallRecord* record) {
  Record(vm, record);
  record->SetResultString(g_text);
}

// Asks to be called again g_wait_times times, then answers 7.
void Waiting(ScriptVm* vm, NativeCallRecord* record) {
  Record(vm, record);
  if (g_calls.size() <= g_wait_times) {
    NativeWait(vm);
    return;
  }
  record->SetResultInt(7);
}

// Gives the number's group its array and puts the function word there.
void PlaceNative(ImageBuilder& image, u32 number, u32 function) {
  u32 group = (number >> 8) & 0xFF;
  u32 array = kArrays + group * kArraySize;
  image.WordAt(NativeGroupTable::EntryAddress(group), array);
  image.WordAt(array + (number & 0xFF) * 4, function);
}

constexpr u32 kCounting = 0x0203;
constexpr u32 kMakeString = 0x0204;
constexpr u32 kWaiting = 0x02FF;

class NativeFrameTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    g_calls.clear();
    g_counts_seen.clear();
    g_texts_seen.clear();
    g_wait_times = 0;
    g_text = image_.Text("made by a native");
    PlaceNative(image_, kCounting, ImageBuilder::Bind(GuestEntry<&Counting>, "Counting"));
    PlaceNative(image_, kMakeString, ImageBuilder::Bind(GuestEntry<&MakeString>, "MakeString"));
    PlaceNative(image_, kWaiting, ImageBuilder::Bind(GuestEntry<&Waiting>, "Waiting"));
  }

  // A machine of the game's class with the source bound.
  u32 Machine(std::string_view source) {
    auto assembled = orv::script_asm::Assemble(source);
    EXPECT_TRUE(assembled.ok) << assembled.error;
    const auto& bytes = assembled.module.bytes;
    u32 module = image_.Reserve(static_cast<u32>(bytes.size()), 16);
    tol::memory::Write(module, bytes.data(), static_cast<u32>(bytes.size()));
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    u32 machine = image_.Reserve(sizeof(InstanceScriptVm), 16);
    InstanceScriptVm::Construct(machine);
    Vm(machine)->LoadModule(module);
    return machine;
  }
  static ScriptVm* Vm(u32 machine) { return &Translate<InstanceScriptVm>(machine)->base; }
  ScriptValue* Out() {
    ScriptValue* out = Translate<ScriptValue>(image_.Reserve(sizeof(ScriptValue), 8));
    *out = ScriptValue{};
    return out;
  }
  // Runs the module body; answers what the machine answered.
  u32 Run(u32 machine, ScriptValue* out) { return Vm(machine)->RunModuleBody(out); }

  ImageBuilder image_;
};

TEST_F(NativeFrameTest, TheGameMachineClassDispatchesThroughTheGroupTable) {
  EXPECT_EQ(Load<u32>(InstanceScriptVm::ClassTable() + ScriptVmSlot::CallNative), kScriptVmCallNative);
}

TEST_F(NativeFrameTest, ANumberReachesItsNativeWithTheRunningMachineAndTheInterpretersRecord) {
  u32 machine = Machine(R"(
.variables 1
    push.int 5
    push.int 6
    native 2, 0x0203
    var.store 0
    end
)");
  ScriptValue* out = Out();
  EXPECT_EQ(Run(machine, out), 1u);
  ASSERT_EQ(g_calls.size(), 1u);
  const Call& call = g_calls[0];
  EXPECT_EQ(call.vm, machine);
  EXPECT_EQ(call.number, kCounting);
  EXPECT_EQ(call.firstCall, 1);
  EXPECT_EQ(call.runState, ScriptRunState::Running);
  EXPECT_EQ(call.count, 2u);
  // The record lies on the interpreter's guest stack frame and addresses the
  // arguments in place, in the machine's payload array.
  EXPECT_LT(call.record - tol::layout::kStackStart, tol::layout::kStackEnd - tol::layout::kStackStart);
  EXPECT_LT(call.payloads - Vm(machine)->payloads, Vm(machine)->capacity * 4u);
  EXPECT_EQ(call.arguments[0].payload, 5u);
  EXPECT_EQ(call.arguments[1].payload, 6u);
  EXPECT_EQ(call.arguments[1].type, ScriptType::Int);
  EXPECT_EQ(Load<u32>(Vm(machine)->payloads), 2u) << "the native's result: its argument count";
}

// What a native saw in its registers: the machine, and the record in both
// r4 and r5 (as the slot leaves them), where on the stack.
std::vector<std::string> g_registers;
void Registers(PPCContext& ctx, u8*) {
  g_registers.push_back(fmt::format("vm {} record {:X} {:X}", ctx.r[3].u64 == g_calls_machine,
                                    ctx.r[4].u64 - ctx.r[1].u64, ctx.r[5].u64 - ctx.r[1].u64));
  Counting(Translate<ScriptVm>(ctx.r[3].u32), Translate<NativeCallRecord>(ctx.r[4].u32));
}

// The interpreter runs the game's native slot in place; a machine whose
// class table leads to the same slot through another address takes the
// call. Both give the natives the same registers, records and results, and
// stop alike on a number that leads nowhere.
TEST_F(NativeFrameTest, TheNativeSlotRunInPlaceDoesWhatTheSlotCalledDoes) {
  constexpr u32 kRegisters = 0x0205;
  PlaceNative(image_, kRegisters, ImageBuilder::Bind(&Registers, "Registers"));
  const u32 forward = ImageBuilder::Bind(&ScriptVmCallNative, "ScriptVm::CallNative elsewhere");
  const char* source = R"(
.variables 2
    push.int 5
    push.int 6
    native 2, 0x0205
    var.store 0
    push.int 7
    native.at 1, 0x0203, -1, 9
    var.store 1
    native 0, 0x0610
    end
)";
  struct Seen {
    u32 answer;
    u32 runState;
    std::vector<std::string> registers;
    std::vector<std::string> calls;
    u32 results[2];
    std::vector<std::string> messages;
  };
  auto run = [&](bool other_table) {
    g_calls.clear();
    g_registers.clear();
    const u32 machine = Machine(source);
    g_calls_machine = machine;
    if (other_table) {
      const u32 table = image_.Reserve(64, 4);
      tol::memory::Copy(table, InstanceScriptVm::ClassTable(), 64);
      Store<u32>(table + ScriptVmSlot::CallNative, forward);
      Store<u32>(machine, table);
    }
    orv::testing::ScopedLogCapture log;
    Seen seen{};
    seen.answer = Run(machine, Out());
    seen.runState = Vm(machine)->runState;
    seen.registers = g_registers;
    for (const Call& c : g_calls) {
      std::string text = fmt::format("{:X} {:X} {} {} {} line {}", c.number, c.firstCall, c.runState, c.count,
                                     c.payloads - Vm(machine)->payloads, c.sourceLine);
      for (const ScriptValue& a : c.arguments) {
        text += fmt::format(" ({:X}, {})", a.payload.value(), a.type.value());
      }
      seen.calls.push_back(text);
    }
    seen.results[0] = Load<u32>(Vm(machine)->payloads);
    seen.results[1] = Load<u32>(Vm(machine)->payloads + 4);
    seen.messages = log.Messages();
    return seen;
  };
  const Seen in_place = run(false);
  const Seen called = run(true);
  EXPECT_EQ(in_place.answer, called.answer);
  EXPECT_EQ(in_place.runState, ScriptRunState::Stopped);
  EXPECT_EQ(called.runState, ScriptRunState::Stopped);
  ASSERT_EQ(in_place.registers.size(), 1u);
  EXPECT_EQ(in_place.registers[0],
            fmt::format("vm true record {:X} {:X}", tol::cpu::kFrameHeaderSize, tol::cpu::kFrameHeaderSize));
  EXPECT_EQ(in_place.registers, called.registers);
  EXPECT_EQ(in_place.calls, called.calls);
  EXPECT_EQ(in_place.calls.size(), 2u);
  EXPECT_EQ(in_place.results[0], 2u);
  EXPECT_EQ(in_place.results[1], 1u);
  EXPECT_EQ(in_place.results[0], called.results[0]);
  EXPECT_EQ(in_place.results[1], called.results[1]);
  // The number that leads nowhere is said once, whichever way it was reached.
  EXPECT_EQ(in_place.messages.size(), 1u);
  EXPECT_TRUE(called.messages.empty());
}

// A number whose table entry leads nowhere stops the script with a nil
// result and one log line for that number; other scripts go on.
struct BadEntry {
  const char* name;
  u32 number;
  void (*prepare)(ImageBuilder& image);
  friend void PrintTo(const BadEntry& c, std::ostream* os) { *os << c.name; }
};

class BadNativeEntryTest : public NativeFrameTest, public ::testing::WithParamInterface<BadEntry> {};

TEST_P(BadNativeEntryTest, StopsTheScriptWithOneLogLineAndTheNextScriptRuns) {
  const BadEntry& entry = GetParam();
  entry.prepare(image_);
  const std::string source = fmt::format(R"(
.variables 1
    push.int 1
    native 1, {:#x}
    var.store 0
    native 0, 0x0203
    end
)",
                                         entry.number);
  orv::testing::ScopedLogCapture log;
  u32 first = Machine(source);
  ScriptValue* out = Out();
  *out = ScriptValue{0x55, ScriptType::Int};
  EXPECT_EQ(Run(first, out), 0u) << "a stopped script does not complete";
  EXPECT_EQ(Vm(first)->runState, ScriptRunState::Stopped);
  EXPECT_EQ(out->type, ScriptType::Nil) << "the stopped run answers the nil result";
  EXPECT_TRUE(g_calls.empty()) << "nothing after the bad call runs";

  // Another script runs its natives; the same bad number in it is not
  // reported again.
  u32 next = Machine("    native 0, 0x0203\n    end\n");
  EXPECT_EQ(Run(next, Out()), 1u);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(Run(Machine(source), Out()), 0u);
  EXPECT_EQ(g_calls.size(), 1u);

  const std::string report = fmt::format("Script native {:04X} leads to no function", entry.number);
  u32 reports = 0;
  for (const std::string& m : log.Messages()) {
    reports += m.find(report) != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(reports, 1u);
}

INSTANTIATE_TEST_SUITE_P(Entries, BadNativeEntryTest,
                         ::testing::Values(
                             // A group with an array, but nothing at the index.
                             BadEntry{"EmptyGroup", 0x0510,
                                      [](ImageBuilder& image) {
                                        image.WordAt(NativeGroupTable::EntryAddress(5), kArrays + 5 * kArraySize);
                                      }},
                             // The group's entry names no array.
                             BadEntry{"ZeroArrayWord", 0x0610, [](ImageBuilder&) {}},
                             // A function word where nothing is registered, in the code range and
                             // outside it.
                             BadEntry{"UnregisteredCodeAddress", 0x0710,
                                      [](ImageBuilder& image) { PlaceNative(image, 0x0710, 0x8243F000); }},
                             BadEntry{"UnregisteredAddressOutsideTheCode", 0x0711,
                                      [](ImageBuilder& image) { PlaceNative(image, 0x0711, 0x12345678); }},
                             // An array word that points outside the image is no array.
                             BadEntry{"ArrayOutsideTheImage", 0x0810,
                                      [](ImageBuilder& image) {
                                        image.WordAt(NativeGroupTable::EntryAddress(8), 0x00000010);
                                      }}),
                         [](const ::testing::TestParamInfo<BadEntry>& info) { return std::string(info.param.name); });

TEST_F(NativeFrameTest, AnArgumentPastTheCountReadsZero) {
  // The three values discarded above the argument leave their words in the
  // stack's arrays.
  u32 machine = Machine(R"(
    push.int 11
    push.int 22
    push.float 2.5
    push.int 44
    discard 3
    native 1, 0x0203
    end
)");
  EXPECT_EQ(Run(machine, Out()), 1u);
  ASSERT_EQ(g_calls.size(), 1u);
  const Call& call = g_calls[0];
  ASSERT_EQ(call.count, 1u);
  EXPECT_EQ(call.arguments[0].payload, 11u);
  ASSERT_EQ(Load<u32>(call.payloads + 12), 44u) << "the stack word above the arguments is stale";
  for (u32 i = 1; i < 4; ++i) {
    EXPECT_EQ(call.arguments[i].payload, 0u) << "argument " << i;
    EXPECT_EQ(call.arguments[i].type, ScriptType::Nil) << "argument " << i;
  }
}

TEST_F(NativeFrameTest, AStringResultKeepsOneReferenceOnceTheRecordsCopyIsReleased) {
  u32 machine = Machine(R"(
    native 0, 0x0204
    native 1, 0x0203
    end
)");
  // The second native takes the first one's result as its argument: the
  // stack copy is its only holder.
  EXPECT_EQ(Run(machine, Out()), 1u);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].arguments[0].type, ScriptType::String);
  EXPECT_EQ(g_texts_seen[1], "made by a native");
  EXPECT_EQ(g_counts_seen, std::vector<u32>({0, 1}));
}

// Each writer releases the result it replaces: a counted string written
// first is freed when the writer overwrites it.
struct ResultWriter {
  const char* name;
  void (*write)(NativeCallRecord* record, const ScriptValue* other);
  u32 payload;
  s32 type;
  friend void PrintTo(const ResultWriter& c, std::ostream* os) { *os << c.name; }
};

class ResultWriterTest : public NativeFrameTest, public ::testing::WithParamInterface<ResultWriter> {};

TEST_P(ResultWriterTest, ReleasesTheOldResultFirst) {
  const ResultWriter& writer = GetParam();
  NativeCallRecord* record = Translate<NativeCallRecord>(image_.Reserve(sizeof(NativeCallRecord), 8));
  *record = NativeCallRecord{};
  ScriptValue* other = Translate<ScriptValue>(image_.Reserve(sizeof(ScriptValue), 8));
  *other = ScriptValue{0x1234, ScriptType::UInt};
  record->SetResultString(g_text);
  const u32 old_block = record->result.payload - ScriptString::kTextOffset;
  ASSERT_EQ(ScriptString::Count(old_block), 1u);
  ScriptString::AddRefBlock(old_block);  // the test's own hold keeps the block readable
  writer.write(record, other);
  EXPECT_EQ(ScriptString::Count(old_block), 1u) << "the old result's reference is dropped";
  EXPECT_EQ(record->result.payload, writer.payload);
  EXPECT_EQ(record->result.type, writer.type);
  ScriptString::ReleaseBlock(old_block);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ResultWriterTest,
    ::testing::Values(ResultWriter{"Integer", [](NativeCallRecord* r, const ScriptValue*) { r->SetResultInt(-3); },
                                   0xFFFFFFFD, ScriptType::Int},
                      ResultWriter{"Identifier",
                                   [](NativeCallRecord* r, const ScriptValue*) { r->SetResultId(0xDAFA80FC); },
                                   0xDAFA80FC, ScriptType::UInt},
                      ResultWriter{"FloatBits",
                                   [](NativeCallRecord* r, const ScriptValue*) { r->SetResultFloatBits(0x3FC00000); },
                                   0x3FC00000, ScriptType::Float},
                      ResultWriter{"Copy", [](NativeCallRecord* r, const ScriptValue* v) { r->SetResultCopy(v); },
                                   0x1234, ScriptType::UInt}),
    [](const ::testing::TestParamInfo<ResultWriter>& info) { return std::string(info.param.name); });

TEST_F(NativeFrameTest, AStringWriterMakesAFreshCopyWithOneReference) {
  NativeCallRecord* record = Translate<NativeCallRecord>(image_.Reserve(sizeof(NativeCallRecord), 8));
  *record = NativeCallRecord{};
  record->SetResultString(g_text);
  const u32 first = record->result.payload;
  ScriptString::AddRefBlock(first - ScriptString::kTextOffset);
  record->SetResultString(g_text);
  EXPECT_NE(record->result.payload, first);
  EXPECT_NE(record->result.payload, g_text) << "a copy, not the text itself";
  EXPECT_EQ(GuestTextAt(record->result.payload), "made by a native");
  EXPECT_EQ(ScriptString::Count(record->result.payload - ScriptString::kTextOffset), 1u);
  EXPECT_EQ(ScriptString::Count(first - ScriptString::kTextOffset), 1u) << "the first copy was released";
  ScriptString::ReleaseBlock(first - ScriptString::kTextOffset);
  record->result.Release();
}

TEST_F(NativeFrameTest, AWaitingNativeAtAPositionRunsAgainWithTheFlagClearAndThePositionStoredAgain) {
  g_wait_times = 2;
  u32 machine = Machine(R"(
.source main, "main.scr"
.variables 1
    push.int 9
    native.at 1, 0x02FF, main, 12
    var.store 0
    end
)");
  ScriptVm* vm = Vm(machine);
  ScriptValue* out = Out();
  EXPECT_EQ(Run(machine, out), 0u) << "the first call waits";
  ASSERT_EQ(g_calls.size(), 1u);
  const u32 position = g_calls[0].sourceName;
  EXPECT_NE(position, 0u);
  EXPECT_EQ(g_calls[0].sourceLine, 12);
  EXPECT_EQ(g_calls[0].firstCall, 1);
  for (u32 again = 1; again <= 2; ++again) {
    vm->sourceName = 0;
    vm->sourceLine = 0;
    EXPECT_EQ(vm->Resume(out, ScriptType::Any), again == 2 ? 1u : 0u) << "call " << again;
    ASSERT_EQ(g_calls.size(), again + 1);
    const Call& call = g_calls[again];
    EXPECT_EQ(call.firstCall, 0) << "call " << again;
    EXPECT_EQ(call.sourceName, position) << "call " << again;
    EXPECT_EQ(call.sourceLine, 12) << "call " << again;
    EXPECT_EQ(call.count, 1u);
    EXPECT_EQ(call.payloads, g_calls[0].payloads) << "the same arguments";
    EXPECT_EQ(call.arguments[0].payload, 9u);
  }
  EXPECT_EQ(Load<u32>(vm->payloads), 7u) << "the last call's result";
}

}  // namespace
