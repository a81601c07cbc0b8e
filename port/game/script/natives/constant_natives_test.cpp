/*
 * Runs script natives by their guest addresses and checks what they leave in the call record:
 * fixed answers, a nil result, a fresh empty string, a random number from a range and a typed
 * character. Except in the script test, NativeCallBuilder lays out the record in guest memory, the
 * native runs on it, and the type and payload of the result are compared. The random natives share
 * a generator that moves on by one draw per call, and each random test counts on 41 being its
 * first draw. The script test reaches the same random native from assembled script code through
 * the native table.
 */
#include "port/game/script/natives/constant_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/system/keystroke.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_value.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"
#include "tools/script_asm/script_asm.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
namespace st = orv::testing::script_type;

class ConstantNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
  }
  // Calls the native at `address` with a spread of arguments it must ignore.
  u32 CallWithArguments(u32 address) {
    // A new builder for each call keeps the arguments of one call from piling up on those of the
    // next.
    NativeCallBuilder call(image_);
    return call.Int(-7).Id(0x1234).Text("ignored").Call(address, 0);
  }
  // Runs the random-range native once. With r as the next raw draw, the answers expected below
  // follow low + r % (high - low), or low + r when both bounds are equal. Each call uses up a
  // draw, so the number and order of calls decide what later calls answer. The payload is read as
  // unsigned and cast back so that negative results compare correctly.
  s32 Range(s32 low, s32 high) {
    NativeCallBuilder call(image_);
    const u32 record = call.Int(low).Int(high).Call(0x8243E470, 0);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kInt);
    return static_cast<s32>(NativeCallBuilder::ResultPayload(record));
  }
  ImageBuilder image_;
};

TEST_F(ConstantNativesTest, FixedAnswersAreTheSameOnEveryCallWithAnyArguments) {
  struct Row {
    u32 address;
    u32 type;
    u32 payload;
  };
  const std::vector<Row> rows = {
      {0x8243B778, st::kId, 0},  {0x8243B920, st::kId, 0},  {0x8243C298, st::kId, 0},  {0x8243C2D8, st::kId, 0},
      {0x8243C660, st::kId, 0},  {0x8243B7B8, st::kInt, 0}, {0x8243B7F8, st::kInt, 0}, {0x8243B960, st::kInt, 0},
      {0x8243C1E0, st::kInt, 0}, {0x8243B8D0, st::kInt, 1}, {0x8243B9E0, st::kInt, 1}, {0x8243BAA0, st::kInt, 1},
      {0x8243B9A0, st::kInt, 2}, {0x8243DE78, st::kInt, 1}, {0x8243E640, st::kInt, 1}, {0x8243E748, st::kInt, 0},
      {0x8243E788, st::kInt, 0},
  };
  for (const Row& row : rows) {
    // The second round would show a native whose answer depends on an earlier call.
    for (int call = 0; call < 2; ++call) {
      const u32 record = CallWithArguments(row.address);
      EXPECT_EQ(NativeCallBuilder::ResultType(record), row.type) << std::hex << row.address;
      EXPECT_EQ(NativeCallBuilder::ResultPayload(record), row.payload) << std::hex << row.address;
    }
  }
}

TEST_F(ConstantNativesTest, EmptyNativesLeaveTheResultNil) {
  const std::vector<u32> empties = {
      0x8243B6C8, 0x8243B6D0, 0x8243B6D8, 0x8243CFC8, 0x8243D110, 0x8243D118, 0x8243D120, 0x8243D128,
      0x8243D130, 0x8243D138, 0x8243DA00, 0x8243DA08, 0x8243DA10, 0x8243DA18, 0x8243DA20, 0x8243DA28,
      0x8243DA30, 0x8243DA38, 0x8243DA40, 0x8243DA48, 0x8243DA50, 0x8243DBAC, 0x8243DBDC, 0x8243DC08,
      0x8243DCA8, 0x8243DCD8, 0x8243DD0C, 0x8243EC94, 0x8243F640, 0x8243F648, 0x8243F7F0, 0x8243F7F8,
  };
  for (u32 address : empties) {
    const u32 record = CallWithArguments(address);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil) << std::hex << address;
    EXPECT_EQ(NativeCallBuilder::ResultPayload(record), 0u) << std::hex << address;
  }
}

TEST_F(ConstantNativesTest, EmptyStringIsFreshAndReleasesTheOldResult) {
  NativeCallBuilder call(image_);
  // Build lays out the record without calling anything, which leaves room to plant a counted
  // string as the old result before the native runs.
  const u32 record_address = call.Build();
  auto* record = Translate<NativeCallRecord>(record_address);
  const u32 old_block = ScriptString::CreateFromHostText("old");
  ASSERT_NE(old_block, 0u);
  record->result.SetStringBlock(old_block);
  ScriptString::AddRefBlock(old_block);  // the test's own hold
  // One reference belongs to the result and one to the test. The test's own keeps the block alive,
  // so its count can still be read after the native has dropped the other.
  ASSERT_EQ(ScriptString::Count(old_block), 2);

  tol::abi::GuestCall<void>(0x8243B910, 0u, record_address);
  EXPECT_EQ(ScriptString::Count(old_block), 1) << "the old result's reference is given back";
  ASSERT_EQ(record->result.type, ScriptType::String);
  const u32 text = record->result.payload;
  EXPECT_EQ(Load<u8>(text), 0);
  // A string payload is the address of the text, not of the block that carries the count, so the
  // block lies kTextOffset bytes lower.
  EXPECT_EQ(ScriptString::Count(text - ScriptString::kTextOffset), 1) << "held once, by the result";
  record->result.Release();
  ScriptString::ReleaseBlock(old_block);
}

TEST_F(ConstantNativesTest, RandomRangeOverAZeroRangeGivesTheRawDrawsFromSeedOne) {
  // A fresh guest thread starts its generator at 1.
  for (s32 expected : {41, 18467, 6334, 26500, 19169}) {
    // Equal bounds skip the remainder and low is 0, so the answer is the draw itself.
    EXPECT_EQ(Range(0, 0), expected);
  }
}

TEST_F(ConstantNativesTest, RandomRangeCases) {
  // The raw draws continue 15724, 11478, 29358, 26962, 24464, ...; each case
  // takes the next one.
  struct Row {
    s32 low;
    s32 high;
    s32 expected;
  };
  // The rows must keep their order, since a row added or moved shifts the draw that each later row
  // gets. In the third row the range is 0 - 10 = -10, 6334 % -10 is 4, and the answer is 14. In
  // the fifth row 19169 % 10 is 9, and -5 + 9 gives 4.
  const std::vector<Row> rows = {
      {5, 6, 5},                                       // 41
      {0, 10, 18467 % 10},                             // a remainder below the range
      {10, 0, 10 + 6334 % 10},                         // a negative range: r keeps its sign
      {3, 3, 3 + 26500},                               // a zero range: low + r
      {-5, 5, -5 + 19169 % 10},                        // a range across zero
      {0, 0x7FFFFFFF, 15724},                          // a range wider than rand reaches
      {-0x7FFFFFFF - 1, 0x7FFFFFFF, -0x7FFFFFFF - 1},  // the range wraps to -1: remainder 0
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Range(row.low, row.high), row.expected) << row.low << ".." << row.high;
  }
}

TEST_F(ConstantNativesTest, AScriptDrawsFromTheRangeThroughTheNativeTable) {
  // Number 0x0101 leads to the random-range native.
  const u32 array = 0x82600000 + 256 * 4;
  // Entry 1 of the group table points at the array, and word 1 of the array, at byte offset 4,
  // holds the native's address. Those are the two halves of 0x0101.
  image_.WordAt(NativeGroupTable::EntryAddress(1), array);
  image_.WordAt(array + 4, 0x8243E470);
  // The first value pushed becomes argument 0, so low is 10 and high is 0. The range is -10, the
  // first draw gives 41 % -10 = 1, and the script returns 11. Swapped arguments would give 0 + 41
  // % 10 = 1 instead.
  auto assembled = orv::script_asm::Assemble("    push.int8 10\n    push.int8 0\n    native 2, 0x0101\n    return\n");
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const auto& bytes = assembled.module.bytes;
  const u32 module = image_.Reserve(static_cast<u32>(bytes.size()), 16);
  tol::memory::Write(module, bytes.data(), static_cast<u32>(bytes.size()));
  PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
  const u32 machine = image_.Reserve(sizeof(InstanceScriptVm), 16);
  InstanceScriptVm::Construct(machine);
  ScriptVm& vm = Translate<InstanceScriptVm>(machine)->base;
  vm.LoadModule(module);
  const u32 out = image_.Reserve(sizeof(ScriptValue), 8);
  *Translate<ScriptValue>(out) = ScriptValue{};
  EXPECT_EQ(vm.RunModuleBody(Translate<ScriptValue>(out)), 1u);
  EXPECT_EQ(Translate<ScriptValue>(out)->type, ScriptType::Int);
  EXPECT_EQ(Translate<ScriptValue>(out)->payload, 11u) << "10 + 41 mod -10, the first draw";
}

TEST_F(ConstantNativesTest, ReadKeystrokeTakesOneTypedCharacterPerCallThenAnswersZero) {
  // The text is UTF-8: one byte for A, then the pair C3 A9 for the single character U+00E9. Three
  // bytes therefore give two answers, and the calls after them answer 0, still typed as an id.
  tol::kernel::PushTypedText("A\xC3\xA9");
  const u32 expected[] = {'A', 0xE9, 0, 0};
  for (u32 want : expected) {
    const u32 record = CallWithArguments(0x8243E6D8);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kId);
    EXPECT_EQ(NativeCallBuilder::ResultPayload(record), want);
  }
}

}  // namespace
