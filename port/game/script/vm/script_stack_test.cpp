/*
 * Checks the script stack through its public operations: growth, reference counts, truth,
 * converting pops, slot operations and the argument view of a native call. The fixture supplies a
 * machine, and its helpers change the growth step or limit the memory. Leaks are found by
 * comparing the number of used heap blocks before and after, which works only when the stack's own
 * arrays are in the same state at both points. Broken calls are expected to log an assertion and
 * carry on, so those tests capture the log and then check the stack.
 */
#include "port/game/script/vm/script_stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/vm_test_support.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;
using S = ScriptStack;

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

u32 Bits(f32 f) { return std::bit_cast<u32>(f); }

// A derived machine whose memory runs out after a number of allocations.
u32 g_allocations_left = 0;
u32 LimitedAllocate(ScriptVm*, u32 size, u32) {
  if (g_allocations_left == 0) {
    return 0;
  }
  --g_allocations_left;
  return SmallBlockAlloc(size);
}
void PlainFree(ScriptVm*, u32 block) { SmallBlockFree(block); }

// Adds to the common machine fixture a way to set the growth step, a way to run out of memory and
// a bulk push.
class ScriptStackTest : public VmTest {
 public:
  // A module header whose growth word is `step`.
  void BindModuleWithStep(s32 step) {
    u32 module = image_.Reserve(80, 16);
    Store<s32>(module + kScriptModuleGrowthStepOffset, step);
    Vm()->module = module;
  }
  void UseLimitedMemory(u32 allocations) {
    // Call this before the first push, so that the arrays of the first growth count against the
    // limit as well.
    g_allocations_left = allocations;
    Vm()->classTable = image_.DispatchTable({0u, ImageBuilder::Bind(GuestEntry<&LimitedAllocate>, "LimitedAllocate"),
                                             ImageBuilder::Bind(GuestEntry<&PlainFree>, "PlainFree"), 0u});
  }
  void PushInts(u32 n) {
    // Values restart at 0 in each call, so a value equals its slot index only if the stack was
    // empty before.
    for (u32 i = 0; i < n; ++i) {
      S::PushInt(Vm(), static_cast<s32>(i));
    }
  }
};

// --- growth -------------------------------------------------------------------

TEST_F(ScriptStackTest, AConstructedMachineHasNoArraysUntilItsFirstPush) {
  EXPECT_EQ(Vm()->classTable, ScriptVm::BaseClassTable());
  EXPECT_EQ(Vm()->capacity, 0);
  EXPECT_EQ(Vm()->payloads, 0u);
  S::PushInt(Vm(), 7);
  // With no growth step from a module, the first growth makes 32 slots.
  EXPECT_EQ(Vm()->capacity, 32);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(TopType(), ScriptType::Int);
  EXPECT_EQ(TopPayload(), 7u);
}

TEST_F(ScriptStackTest, GrowthKeepsOneFreeSlotAboveTheTop) {
  PushInts(30);
  EXPECT_EQ(Vm()->capacity, 32);
  S::PushInt(Vm(), 30);  // count 30 + 1 < 32: no growth
  EXPECT_EQ(Vm()->capacity, 32);
  // Kept to show that growth moves the values to a new array instead of extending the old one.
  u32 old_payloads = Vm()->payloads;
  S::PushInt(Vm(), 31);  // 31 + 1 >= 32: grows first
  EXPECT_EQ(Vm()->capacity, 64);
  EXPECT_NE(Vm()->payloads, old_payloads);
  // Payloads and types lie in separate arrays, so both have to be checked after the move.
  for (u32 i = 0; i < 32; ++i) {
    EXPECT_EQ(S::SlotPayload(Vm(), i), i);
    EXPECT_EQ(S::SlotType(Vm(), i), ScriptType::Int);
  }
}

TEST_F(ScriptStackTest, TheBoundModulesGrowthWordSetsTheStep) {
  struct Case {
    s32 step;
    // Steps of 0 and below fall back to 32, as the last two cases expect.
    u16 first_capacity;
  } cases[] = {{8, 8}, {100, 100}, {0, 32}, {-5, 32}};
  for (const Case& c : cases) {
    // Each case must start without arrays, or the first push would find room and never read the
    // new step. The old arrays are freed before Construct sets the machine up afresh.
    S::FreeStorage(Vm());
    Vm()->Construct();
    BindModuleWithStep(c.step);
    S::PushInt(Vm(), 1);
    EXPECT_EQ(Vm()->capacity, c.first_capacity) << "step " << c.step;
    // Together with the push above this makes one value more than the first capacity. For step 8
    // that is 9 values, and the stack grows to 16 when the eighth is pushed.
    PushInts(c.first_capacity);
    EXPECT_EQ(Vm()->capacity, 2 * c.first_capacity) << "step " << c.step;
  }
}

TEST_F(ScriptStackTest, TheCapacitySaturatesAndAFullStackStopsTheScript) {
  BindModuleWithStep(30000);
  Vm()->runState = ScriptRunState::Running;
  // The capacity goes from 30000 to 60000, and the last of these pushes asks for more, since 59999
  // + 1 is not below 60000. Another step would give 90000, which a 16-bit count cannot hold.
  PushInts(60000);
  EXPECT_EQ(Vm()->capacity, kScriptStackMaxCapacity);  // 60000 would have wrapped to 24464
  // Fills the stack to its limit of 65534 values, because one slot above the top stays free. The
  // last push still fits, as 65533 + 1 is below 65535.
  PushInts(5534);
  EXPECT_EQ(Count(), 65534u);
  EXPECT_EQ(Vm()->runState, ScriptRunState::Running);
  ScopedLogCapture log;
  S::PushInt(Vm(), 1);
  u32 block = Block("not pushed");
  // A fresh block has no other owner, so a push that finds no room has to free it. The block count
  // at the end shows that it does.
  S::PushString(Vm(), block);
  EXPECT_EQ(Count(), 65534u);
  EXPECT_EQ(Vm()->runState, ScriptRunState::Stopped);
  EXPECT_TRUE(log.Contains(kAssertionTrap));
  // The second bulk push began again at 0 in slot 60000, so slot 65533 holds 5533.
  EXPECT_EQ(S::SlotPayload(Vm(), 65533), 65533u - 60000u);
  S::FreeStorage(Vm());
  EXPECT_EQ(UsedBlocks(), 0u);  // the fresh block that found no room was freed too
}

TEST_F(ScriptStackTest, AGrowthWithoutMemoryKeepsTheStackAsItWas) {
  UseLimitedMemory(3);  // the first growth (two arrays), then one array only
  // 31 values are the most that 32 slots take without growing, so the next push has to allocate.
  PushInts(31);
  EXPECT_EQ(Vm()->capacity, 32);
  u32 payloads = Vm()->payloads;
  u32 types = Vm()->types;
  u32 used = UsedBlocks();
  ScopedLogCapture log;
  Vm()->runState = ScriptRunState::Running;
  // The payload array uses the last permitted allocation and the type array gets none, so growth
  // fails halfway.
  S::PushInt(Vm(), 99);
  EXPECT_TRUE(log.Contains(kAssertionTrap));
  EXPECT_EQ(Vm()->runState, ScriptRunState::Stopped);
  // Old arrays, capacity and count must all survive, since the values on the stack are still in
  // use.
  EXPECT_EQ(Vm()->capacity, 32);
  EXPECT_EQ(Vm()->payloads, payloads);
  EXPECT_EQ(Vm()->types, types);
  EXPECT_EQ(Count(), 31u);
  EXPECT_EQ(UsedBlocks(), used);  // the payload array taken for the failed growth went back
  EXPECT_EQ(S::SlotPayload(Vm(), 30), 30u);
}

TEST_F(ScriptStackTest, FreeStorageEmptiesTheMachineAndReturnsBothArrays) {
  u32 before = UsedBlocks();
  S::FreeStorage(Vm());  // never grew: nothing to free
  EXPECT_EQ(Vm()->payloads, 0u);
  S::PushInt(Vm(), 1);
  S::PushValue(Vm(), String("kept"));
  // Both fields are given values other than their resting ones, so that the reset below can be
  // seen.
  Vm()->frameBase = 1;
  Vm()->runState = ScriptRunState::Yielded;
  S::FreeStorage(Vm());
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Vm()->capacity, 0);
  EXPECT_EQ(Vm()->payloads, 0u);
  EXPECT_EQ(Vm()->types, 0u);
  EXPECT_EQ(Vm()->frameBase, 0);
  EXPECT_EQ(Vm()->runState, ScriptRunState::Idle);
  EXPECT_EQ(UsedBlocks(), before + 1);  // only the value's own string remains
}

// --- pushes and references ------------------------------------------------------

TEST_F(ScriptStackTest, PushesAddTheReferenceTheSlotHolds) {
  ScriptValue* s = String("pushed");
  S::PushValue(Vm(), s);
  // One reference belongs to the test's value and one to the slot.
  EXPECT_EQ(CountOf(s), 2);
  u32 block = Block("fresh");
  S::PushString(Vm(), block);
  // A fresh block starts without references, so the one added by the push is its first.
  EXPECT_EQ(ScriptString::Count(block), 1);
  EXPECT_EQ(TopType(), ScriptType::String);
  EXPECT_EQ(TopPayload(), block + 2);
  S::PushType6(Vm(), Text("static"));
  S::PushType3(Vm(), 0xFFFFFFFF);
  S::PushFloat(Vm(), 0.1);
  // The push narrows the double to single precision, so the result equals 0.1f and not 0.1.
  EXPECT_EQ(TopFloat(), 0.1f);
  // The argument counts down from the top: 1 is the value under the float, 2 the one below that.
  EXPECT_EQ(TopType(1), ScriptType::UInt);
  EXPECT_EQ(TopType(2), ScriptType::StaticString);
  S::PushString(Vm(), 0);  // a failed allocation pushes nil
  EXPECT_EQ(TopType(), ScriptType::Nil);
}

TEST_F(ScriptStackTest, StringsAreCountedAcrossCopiesPopsAndReleasesWithoutLeaks) {
  u32 before = UsedBlocks();
  {
    ScriptValue* s = String("round trip");
    for (int i = 0; i < 5; ++i) {
      S::PushValue(Vm(), s);
    }
    S::PushSlot(Vm(), 0);
    // One reference for the value itself, five for the pushes and one for the slot copy.
    EXPECT_EQ(CountOf(s), 7);
    ScriptValue* out = Value();
    S::PopValue(out, Vm());
    EXPECT_EQ(CountOf(s), 7);  // moved, not copied
    out->Release();
    S::StoreSlot(Vm(), 0);  // slot 0's copy released, the top's moved in
    // Releasing out left 6, and the slot's old copy went with the store. The value and the four
    // slots still on the stack make 5.
    EXPECT_EQ(CountOf(s), 5);
    // A counted string pop also drops a reference, leaving 4; the discard then takes the last
    // three slots' references.
    EXPECT_EQ(S::PopBool(Vm()), 1u);
    S::Discard(Vm(), Count());
    EXPECT_EQ(CountOf(s), 1);
    s->Release();
  }
  S::FreeStorage(Vm());
  EXPECT_EQ(UsedBlocks(), before);
}

// --- truth --------------------------------------------------------------------------

TEST_F(ScriptStackTest, PopBoolAnswersTheTruthOfEveryBuiltInType) {
  // NaN is true because it differs from zero, while -0.0 equals zero and is false.
  struct Case {
    const char* name;
    u32 payload;
    u8 type;
    u32 truth;
  } cases[] = {
      {"nil", 0, ScriptType::Nil, 0},
      {"0.0", Bits(0.0f), ScriptType::Float, 0},
      {"-0.0", Bits(-0.0f), ScriptType::Float, 0},
      {"NaN", Bits(kNaN), ScriptType::Float, 1},
      {"0.5", Bits(0.5f), ScriptType::Float, 1},
      {"int 0", 0, ScriptType::Int, 0},
      {"int -1", 0xFFFFFFFF, ScriptType::Int, 1},
      {"id 0", 0, ScriptType::UInt, 0},
      {"handle 5", 5, ScriptType::Handle, 1},
      {"object address 0", 0, ScriptType::ObjectAddress, 0},
      {"object address", 0x40000000, ScriptType::ObjectAddress, 1},
      {"static empty", Text(""), ScriptType::StaticString, 0},
      {"static text", Text("a"), ScriptType::StaticString, 1},
  };
  for (const Case& c : cases) {
    // None of these payloads is counted, so they can be pushed raw with no reference to balance.
    S::PushRaw(Vm(), c.payload, c.type);
    EXPECT_EQ(S::PopBool(Vm()), c.truth) << c.name;
  }
  EXPECT_EQ(Count(), 0u);
}

TEST_F(ScriptStackTest, PopBoolOfAnEmptyCountedStringFreesItsLastReference) {
  u32 before = UsedBlocks();
  S::PushString(Vm(), Block(""));
  S::PushString(Vm(), Block("x"));
  // The string pushed last comes off first, so the true answer for "x" precedes the false one for
  // the empty string.
  EXPECT_EQ(S::PopBool(Vm()), 1u);
  EXPECT_EQ(S::PopBool(Vm()), 0u);
  S::FreeStorage(Vm());
  EXPECT_EQ(UsedBlocks(), before);
}

TEST_F(ScriptStackTest, PopBoolAsksADescriptorTypeAndReleasesIt) {
  RecordingType& t = RecordingType::Install(image_);
  // The base descriptor answers 1, so a 0 shows that the installed type itself was asked.
  t.isTrue = 0;
  S::PushRaw(Vm(), 0x50, static_cast<u8>(t.code));
  EXPECT_EQ(S::PopBool(Vm()), 0u);
  EXPECT_EQ(t.releases, std::vector<u32>{0x50});
  ScopedLogCapture log;
  // The code has no descriptor to ask, so the pop raises the assertion and answers false.
  S::PushRaw(Vm(), 0x50, 120);  // beyond the registered count
  EXPECT_EQ(S::PopBool(Vm()), 0u);
  EXPECT_TRUE(log.Contains(kAssertionTrap));
}

// --- converting pops ----------------------------------------------------------------

struct PopCase {
  const char* name;
  u32 payload;
  u8 type;
  // The expected answers of the three numeric pops for the same payload and type.
  s32 as_int;
  u32 as_uint;
  f32 as_float;
};

TEST_F(ScriptStackTest, ConvertingPopsFollowTheLanguagesRules) {
  // The cases sit on the edges of each conversion. 16777217 needs 25 bits and a float keeps 24, so
  // it reads back as 16777216. In " 1.5e2xyz" the integer parse stops at the point and gives 1,
  // while the float parse takes the exponent and gives 150. Both skip the leading space and ignore
  // the trailing letters.
  const PopCase cases[] = {
      {"nil", 0, ScriptType::Nil, 0, 0, 0.0f},
      {"3.9", Bits(3.9f), ScriptType::Float, 3, 3, 3.9f},
      {"-3.9", Bits(-3.9f), ScriptType::Float, -3, 0xFFFFFFFD, -3.9f},
      {"-1.0", Bits(-1.0f), ScriptType::Float, -1, 0xFFFFFFFF, -1.0f},
      {"NaN", Bits(kNaN), ScriptType::Float, static_cast<s32>(0x80000000u), 0, kNaN},
      {"3.0e9", Bits(3.0e9f), ScriptType::Float, 0x7FFFFFFF, 3000000000u, 3.0e9f},
      {"-3.0e9", Bits(-3.0e9f), ScriptType::Float, static_cast<s32>(0x80000000u), static_cast<u32>(-3000000000ll),
       -3.0e9f},
      {"1e20", Bits(1e20f), ScriptType::Float, 0x7FFFFFFF, 0xFFFFFFFF, 1e20f},
      {"int 16777217", 16777217, ScriptType::Int, 16777217, 16777217, 16777216.0f},
      {"int -1", 0xFFFFFFFF, ScriptType::Int, -1, 0xFFFFFFFF, -1.0f},
      {"id 0xFFFFFFFF", 0xFFFFFFFF, ScriptType::UInt, -1, 0xFFFFFFFF, 4294967296.0f},
      {"handle", 0x82001234, ScriptType::Handle, static_cast<s32>(0x82001234u), 0x82001234u, 2181042688.0f},
      {"object address", 0x40000010, ScriptType::ObjectAddress, 0x40000010, 0x40000010, 1073741840.0f},
      {"static 12abc", Text("12abc"), ScriptType::StaticString, 12, 12, 12.0f},
      {"static abc", Text("abc"), ScriptType::StaticString, 0, 0, 0.0f},
      {"static 1.5e2xyz", Text(" 1.5e2xyz"), ScriptType::StaticString, 1, 1, 150.0f},
      {"static 4294967295", Text("4294967295"), ScriptType::StaticString, 0x7FFFFFFF, 0x7FFFFFFF, 4294967296.0f},
      {"static -99999999999", Text("-99999999999"), ScriptType::StaticString, static_cast<s32>(0x80000000u),
       0x80000000u, -99999999999.0f},
  };
  for (const PopCase& c : cases) {
    // Each pop consumes the value, so it is pushed again for the next one.
    S::PushRaw(Vm(), c.payload, c.type);
    EXPECT_EQ(S::PopInt(Vm()), c.as_int) << c.name;
    S::PushRaw(Vm(), c.payload, c.type);
    EXPECT_EQ(S::PopUInt(Vm()), c.as_uint) << c.name;
    S::PushRaw(Vm(), c.payload, c.type);
    f32 f = S::PopFloat(Vm());
    // NaN compares unequal to itself, so it needs a test of its own.
    if (std::isnan(c.as_float)) {
      EXPECT_TRUE(std::isnan(f)) << c.name;
    } else {
      EXPECT_EQ(f, c.as_float) << c.name;
    }
  }
  EXPECT_EQ(Count(), 0u);
}

TEST_F(ScriptStackTest, NumericPopsOfCountedStringsDropTheStacksReference) {
  u32 before = UsedBlocks();
  S::PushString(Vm(), Block("not a number"));
  // Text that does not start with a number reads as 0, and its string is still released.
  EXPECT_EQ(S::PopInt(Vm()), 0);
  S::PushString(Vm(), Block("42"));
  EXPECT_EQ(S::PopUInt(Vm()), 42u);
  S::PushString(Vm(), Block("2.5"));
  EXPECT_EQ(S::PopFloat(Vm()), 2.5f);
  S::FreeStorage(Vm());
  EXPECT_EQ(UsedBlocks(), before);
}

TEST_F(ScriptStackTest, PopStringMakesTextsOfNumbersAndKeepsTextsItHas) {
  struct Case {
    const char* name;
    u32 payload;
    u8 type;
    s32 out_type;
    const char* text;  // null: no text to compare
  } cases[] = {
      {"nil", 0, ScriptType::Nil, ScriptType::String, ""},
      {"float", Bits(1.5f), ScriptType::Float, ScriptType::String, "1.50000"},
      {"int", static_cast<u32>(-3), ScriptType::Int, ScriptType::String, "-3"},
      {"id", 0xFFFFFFFF, ScriptType::UInt, ScriptType::String, "4294967295"},
      {"handle", 0x1234, ScriptType::Handle, ScriptType::Int, nullptr},
      {"object address", 0x1234, ScriptType::ObjectAddress, ScriptType::String, ""},
  };
  // The arrays are not freed in this test, so they must already exist when the blocks are counted.
  PrepareStack();
  u32 before = UsedBlocks();
  for (const auto& c : cases) {
    S::PushRaw(Vm(), c.payload, c.type);
    // Payload and type are junk on purpose: a pop that released the old content of out would act
    // on them.
    ScriptValue* out = Value(0xDEAD, 77);  // treated as empty
    S::PopString(out, Vm());
    EXPECT_EQ(out->type, c.out_type) << c.name;
    if (c.text != nullptr) {
      EXPECT_EQ(TextOf(out->payload), c.text) << c.name;
      EXPECT_EQ(CountOf(out), 1) << c.name;
    } else {
      // Only the handle gets here. It leaves as an integer with its payload unchanged.
      EXPECT_EQ(out->payload, c.payload) << c.name;
    }
    out->Release();
  }
  EXPECT_EQ(UsedBlocks(), before);

  u32 text = Text("static");
  S::PushType6(Vm(), text);
  ScriptValue* out = Value();
  S::PopString(out, Vm());
  EXPECT_EQ(out->type, ScriptType::StaticString);
  EXPECT_EQ(out->payload, text);

  ScriptValue* s = String("counted");
  S::PushValue(Vm(), s);
  // Out still names the static string, which holds no reference, so it can be overwritten without
  // a release.
  S::PopString(out, Vm());
  EXPECT_EQ(out->payload, s->payload);
  EXPECT_EQ(CountOf(s), 2);  // the stack's reference moved into out
}

TEST_F(ScriptStackTest, DescriptorTypesConvertThroughTheirDescriptor) {
  RecordingType& t = RecordingType::Install(image_);
  u8 code = static_cast<u8>(t.code);
  t.convertPayload = 41;
  S::PushRaw(Vm(), 0x70, code);
  EXPECT_EQ(S::PopInt(Vm()), 41);
  // The type answers with a raw word, so a float has to be given as its bits.
  t.convertPayload = Bits(2.5f);
  S::PushRaw(Vm(), 0x70, code);
  EXPECT_EQ(S::PopFloat(Vm()), 2.5f);
  t.convertSucceeds = false;
  S::PushRaw(Vm(), 0x70, code);
  EXPECT_EQ(S::PopUInt(Vm()), 0u);
  // Each of the three pops released the payload once, the failed one included.
  EXPECT_EQ(t.releases.size(), 3u);

  // A conversion that answers success with another type is a broken invariant.
  t.convertSucceeds = true;
  // The pop below asks for Int, so this answer has the wrong type and must be turned into 0.
  t.convertAnswerType = ScriptType::Float;
  {
    ScopedLogCapture log;
    S::PushRaw(Vm(), 0x70, code);
    EXPECT_EQ(S::PopInt(Vm()), 0);
    EXPECT_TRUE(log.Contains(kAssertionTrap));
  }

  // To a string: out takes the converted string; failure gives an empty one.
  u32 before = UsedBlocks();
  // With -1 the type answers in whatever type is asked for, as the String result below shows.
  t.convertAnswerType = -1;
  t.convertText = Text("converted");
  ScriptValue* out = Value();
  S::PushRaw(Vm(), 0x70, code);
  S::PopString(out, Vm());
  EXPECT_EQ(out->type, ScriptType::String);
  EXPECT_EQ(TextOf(out->payload), "converted");
  // The descriptor's temporary held a reference as well, and that one is gone by now.
  EXPECT_EQ(CountOf(out), 1);
  out->Release();
  t.convertSucceeds = false;
  S::PushRaw(Vm(), 0x70, code);
  S::PopString(out, Vm());
  EXPECT_EQ(TextOf(out->payload), "");
  out->Release();
  EXPECT_EQ(UsedBlocks(), before);
  // Three pops before the wrong-type case, that case itself and the two string pops.
  EXPECT_EQ(t.releases.size(), 6u);
}

TEST_F(ScriptStackTest, PopsFromAnEmptyStackRaiseTheAssertionAndLeaveTheCount) {
  ScopedLogCapture log;
  EXPECT_EQ(S::PopInt(Vm()), 0);
  EXPECT_EQ(S::PopUInt(Vm()), 0u);
  EXPECT_EQ(S::PopFloat(Vm()), 0.0f);
  EXPECT_EQ(S::PopBool(Vm()), 0u);
  ScriptValue* out = Value();
  S::PopValue(out, Vm());
  EXPECT_EQ(out->type, ScriptType::Nil);
  EXPECT_EQ(Count(), 0u);
  // One message for each of the five pops, so none checks the empty stack twice.
  EXPECT_EQ(log.Messages().size(), 5u);
}

// --- slots ----------------------------------------------------------------------------

TEST_F(ScriptStackTest, DiscardReleasesFromTheTopDown) {
  RecordingType& t = RecordingType::Install(image_);
  S::PushRaw(Vm(), 1, static_cast<u8>(t.code));
  S::PushRaw(Vm(), 2, static_cast<u8>(t.code));
  S::PushRaw(Vm(), 3, static_cast<u8>(t.code));
  // Removing nothing is allowed even though values are there: no release and no change of the
  // count.
  S::Discard(Vm(), 0);
  EXPECT_EQ(Count(), 3u);
  S::Discard(Vm(), 3);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(t.releases, (std::vector<u32>{3, 2, 1}));
  ScopedLogCapture log;
  S::PushInt(Vm(), 1);
  // Only one value is there, so the request for two is cut to one and the stack ends empty.
  S::Discard(Vm(), 2);  // more than the stack holds
  EXPECT_TRUE(log.Contains(kAssertionTrap));
  EXPECT_EQ(Count(), 0u);
}

TEST_F(ScriptStackTest, PushSlotOnAFullStackGrowsBeforeCopying) {
  ScriptValue* s = String("slot");
  S::PushValue(Vm(), s);
  // With the string in slot 0 this makes 31 values, so the copy below has to grow the stack first.
  PushInts(30);
  EXPECT_EQ(Vm()->capacity, 32);
  S::PushSlot(Vm(), 0);
  EXPECT_EQ(Vm()->capacity, 64);
  EXPECT_EQ(TopType(), ScriptType::String);
  EXPECT_EQ(TopPayload(), s->payload);
  // The test's value, slot 0 and the new top; moving the arrays during growth added no reference.
  EXPECT_EQ(CountOf(s), 3);
}

TEST_F(ScriptStackTest, SlotIndicesPastTheTopRaiseTheAssertion) {
  S::PushInt(Vm(), 5);
  ScopedLogCapture log;
  S::PushSlot(Vm(), 7);
  // The bad index still pushes, as nil, so code that relies on one more value finds the expected
  // count.
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(TopType(), ScriptType::Nil);
  S::StoreSlot(Vm(), 9);  // drops the value it would have stored
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(TopPayload(), 5u);
  // One assertion for each bad index.
  EXPECT_EQ(log.Messages().size(), 2u);
}

TEST_F(ScriptStackTest, StoreSlotReleasesTheOldValueOnceAndMovesTheTop) {
  ScriptValue* old = String("old");
  ScriptValue* fresh = String("fresh");
  S::PushValue(Vm(), old);
  S::PushInt(Vm(), 1);
  S::PushValue(Vm(), fresh);
  S::StoreSlot(Vm(), 0);
  EXPECT_EQ(Count(), 2u);
  // The slot's reference to the old string is gone and only the test's own remains.
  EXPECT_EQ(CountOf(old), 1);
  // The top's reference moved into the slot, so the count is the same as after the push.
  EXPECT_EQ(CountOf(fresh), 2);
  EXPECT_EQ(S::SlotPayload(Vm(), 0), fresh->payload);
}

// --- the native call record ---------------------------------------------------------------

TEST_F(ScriptStackTest, TheNativeCallRecordAddressesTheArgumentsInPlace) {
  S::PushInt(Vm(), 100);  // below the arguments
  S::PushInt(Vm(), -7);
  S::PushType6(Vm(), Text("arg"));
  S::PushFloat(Vm(), 2.0);
  S::PushInt(Vm(), 99);  // above the arguments
  NativeCallRecord* record = Translate<NativeCallRecord>(image_.Reserve(sizeof(NativeCallRecord), 8));
  // The arguments start at slot 1 and there are three, so they cover slots 1 to 3 of the five.
  record->Prepare(Vm(), 0x1234, 1, 3, true);
  EXPECT_EQ(record->functionId, 0x1234u);
  EXPECT_EQ(record->firstCall, 1);
  EXPECT_EQ(record->argumentCount, 3u);
  // Types take one byte a slot and payloads four, so skipping one slot means 1 byte here and 4
  // bytes below.
  EXPECT_EQ(record->argumentTypes, Vm()->types + 1);
  EXPECT_EQ(record->argumentPayloads, Vm()->payloads + 4);
  EXPECT_EQ(record->ArgumentType(0), ScriptType::Int);
  EXPECT_EQ(static_cast<s32>(record->ArgumentPayload(0)), -7);
  EXPECT_EQ(TextOf(record->Argument(1).payload), "arg");
  EXPECT_EQ(record->Argument(2).AsFloat(), 2.0f);
  // Past the count, never the value above the arguments.
  EXPECT_EQ(record->ArgumentType(3), 0);
  // Slot 4 holds 99, so a zero proves that the index is checked against the argument count.
  EXPECT_EQ(record->ArgumentPayload(3), 0u);
  EXPECT_EQ(record->Argument(3).payload, 0u);
  EXPECT_EQ(record->Argument(3).type, 0);
  EXPECT_EQ(record->result.type, ScriptType::Nil);
}

}  // namespace
