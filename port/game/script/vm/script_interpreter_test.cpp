/*
 * Runs small script programs, written as assembler text, on the script machine and checks what
 * they leave behind: yielded values, answers, run state, stack, log messages and heap use. Many
 * tests hand their source to Yields, which runs the module body and resumes it after each yield;
 * others drive the machine call by call to see its state in between. Look turns a machine value
 * into a Seen, a copy that outlives the value itself, and one-line builders make the expected
 * ones. The heap is compared with a baseline taken in SetUp, so a test has to release the values
 * it holds before that check. The last part runs the same code on the general path and on the
 * decoded cells and compares the two Outcomes, with a process-wide switch that has to be put back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/exec_test_support.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_decoded_code.h"
#include "port/game/script/vm/script_opcode.h"
#include "port/game/script/vm/script_operators.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_stack.h"

namespace {

using orv::testing::ScopedLogCapture;

// A value as a test compares it: texts by their bytes.
struct Seen {
  s32 type = 0;
  // The raw 32 bits of the value. A float is kept as its bit pattern, and a text keeps its guest
  // address here although the comparison ignores it.
  u32 payload = 0;
  // Filled for the two text types only; for any other type it stays empty.
  std::string text;

  // Types have to match first, so a counted "x" differs from a static "x" even though their bytes
  // agree. Everything but a text is compared by its bits: 0.0 and -0.0 count as different floats,
  // while two NaNs with the same bits count as equal.
  bool operator==(const Seen& o) const {
    if (type != o.type) {
      return false;
    }
    if (type == ScriptType::String || type == ScriptType::StaticString) {
      return text == o.text;
    }
    return payload == o.payload;
  }
};

// GoogleTest finds this function by argument-dependent lookup and uses it in failure messages.
// Payloads other than floats are printed signed, so an unsigned 0xFFFFFFFF shows as -1; the type
// number beside it tells the two apart.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{type " << s.type;
  if (s.type == ScriptType::String || s.type == ScriptType::StaticString) {
    *os << " \"" << s.text << "\"}";
  } else if (s.type == ScriptType::Float) {
    *os << " " << std::bit_cast<f32>(s.payload) << "}";
  } else {
    *os << " " << static_cast<s32>(s.payload) << "}";
  }
}

// Copies the text out of guest memory, because the value behind v may be released or overwritten
// before the comparison takes place.
Seen Look(const ScriptValue& v) {
  Seen s{v.type, v.payload, {}};
  if (v.type == ScriptType::String || v.type == ScriptType::StaticString) {
    s.text = std::string(GuestTextAt(v.payload));
  }
  return s;
}

// The builders below give the expected values. The integer kinds share one payload layout and
// differ only in the type, so I(7) and U(7) are not equal.
Seen N() { return {ScriptType::Nil, 0, {}}; }
Seen I(s32 v) { return {ScriptType::Int, static_cast<u32>(v), {}}; }
Seen U(u32 v) { return {ScriptType::UInt, v, {}}; }
Seen H(u32 v) { return {ScriptType::Handle, v, {}}; }
Seen F(f32 v) { return {ScriptType::Float, std::bit_cast<u32>(v), {}}; }
// The payload is 0 because a text's address is not known beforehand and is never compared.
Seen Counted(const char* t) { return {ScriptType::String, 0, t}; }
Seen Static(const char* t) { return {ScriptType::StaticString, 0, t}; }

// Fixture for the interpreter tests: adds the run-until-done loop and the heap baseline to what
// ExecTest offers (the machine, the out value, module placing and the test natives with their
// records).
class InterpreterTest : public ExecTest {
 public:
  // Runs the module body and every resumption after a yield; answers the
  // values yielded, in order.
  std::vector<Seen> Yields(std::string_view source, u32* answer = nullptr) {
    // One out value serves the whole run. Each yield writes into it, so its content has to be
    // taken with Look before the next Resume.
    ScriptValue* out = Out();
    std::vector<Seen> seen;
    u32 a = RunBody(source, out);
    // An answer of 0 alone does not mean a yield: a stopped script and a native that asks to be
    // called again answer 0 too. Testing the run state as well ends the loop in those cases
    // instead of resuming a machine that cannot go on, and leaves that state for the test to
    // examine.
    while (a == 0 && Vm()->runState == ScriptRunState::Yielded) {
      seen.push_back(Look(*out));
      a = Vm()->Resume(out, ScriptType::Any);
    }
    // The last answer tells how the run ended: 1 when the code reached its end, 0 when it stopped
    // on the way.
    if (answer != nullptr) {
      *answer = a;
    }
    // Drops the reference that the last result may hold; a counted text left here would show up as
    // a difference in the heap check.
    out->Release();
    return seen;
  }

  // The baseline comes after the base class has set up, so whatever the base allocates for its
  // machine belongs to the start figures and is not taken for a leak.
  void SetUp() override {
    ExecTest::SetUp();
    start_ = HeapUse();
  }

  // The small-block heap holds what it held before the test ran.
  void ExpectHeapAsAtStart() {
    // The module goes first because binding it can itself hold heap values, such as the global
    // values it imports. With the module still bound they would count as left over.
    Vm()->UnloadModule();
    HeapStatistics now = HeapUse();
    // Blocks and bytes are both compared: a block swapped for one of another size keeps the count
    // but changes the bytes.
    EXPECT_EQ(now.usedBlocks, start_.usedBlocks);
    EXPECT_EQ(now.usedBytes, start_.usedBytes);
  }

  // Heap use at the start of the current test, read again by ExpectHeapAsAtStart.
  HeapStatistics start_{};
};

// Pushes one constant of each kind and yields it at once, so the list of yields shows the type and
// the widening of every push in source order.
TEST_F(InterpreterTest, PushesEveryKindOfConstant) {
  u32 answer = 0;
  auto seen = Yields(R"(
    .const number, int 5
    .const words, text "module text"
    .string stored, "stored"
        push.int 0x12345678
        yield
        push.uint 7
        yield
        push.float 2.5
        yield
        push.handle 9
        yield
        push.int8 -1
        yield
        push.int16 -300
        yield
        push.intu8 200
        yield
        push.intu16 60000
        yield
        push.uint8 255
        yield
        push.uint16 65535
        yield
        push.zero
        yield
        push.nil
        yield
        push.text "inline"
        yield
        push.textat stored
        yield
        const number
        yield
        const.8 words
        yield
        new.text "fresh"
        yield
        new.textat stored
        yield
        end
  )",
                     &answer);
  // The narrow pushes differ in how they widen. int8 and int16 carry the sign (-1, -300), while
  // intu8 and intu16 fill with zeros and still give an integer, so 200 stays 200 and does not
  // become -56. uint8 and uint16 give the unsigned type. A text pushed from the module is a static
  // one; new.text and new.textat make a counted one on the heap.
  std::vector<Seen> want = {I(0x12345678),
                            U(7),
                            F(2.5f),
                            H(9),
                            I(-1),
                            I(-300),
                            I(200),
                            I(60000),
                            U(255),
                            U(65535),
                            I(0),
                            N(),
                            Static("inline"),
                            Static("stored"),
                            I(5),
                            Static("module text"),
                            Counted("fresh"),
                            Counted("stored")};
  EXPECT_EQ(seen, want);
  // 1 says that the code ran to its end; a run that stopped after the right yields would answer 0.
  EXPECT_EQ(answer, 1u);
  EXPECT_EQ(Vm()->runState, ScriptRunState::Idle);
  ExpectHeapAsAtStart();
}

// Runs operators over several pairs of types, by mnemonic and by the numbered form op, with one
// yield for each result.
TEST_F(InterpreterTest, RunsOperatorsThroughTheTables) {
  auto seen = Yields(R"(
        push.int8 40
        push.int8 2
        add
        yield
        push.int8 7
        push.int8 2
        div
        yield
        push.float 1.5
        push.float 2
        mul
        yield
        new.text "ab"
        push.int8 -3
        add
        yield
        push.int8 5
        neg
        yield
        push.int8 3
        push.int8 5
        lt
        yield
        push.int8 6
        push.int8 7
        op mul
        yield
        push.float 2.9
        to.int
        yield
        push.zero
        not
        yield
        push.handle 1
        push.float 1
        add
        yield
        end
  )");
  // In order: 40+2; 7/2 cut to 3; 1.5*2 as a float; "ab" plus -3, which joins the number to the
  // text and gives a new counted text; -5; 3<5 as the integer 1; 6*7 through op; 2.9 cut to 2; not
  // 0 as 1. The last pair, a handle plus a float, has no sum, and the result is nil while the
  // script goes on.
  std::vector<Seen> want = {I(42), I(3), F(3.0f), Counted("ab-3"), I(-5), I(1), I(42), I(2), I(1), N()};
  EXPECT_EQ(seen, want);
  ExpectHeapAsAtStart();
}

// Operators on a container go to its descriptor: the conversions by the
// converting pops, the rest by the descriptor's operator operations, whose
// refusals come back as nil.
TEST_F(InterpreterTest, OperatorsOnContainersGoThroughTheirDescriptors) {
  // The array sits in variable 0 and is pushed anew for each operator. In assign.slot 1, 3 the
  // slot is counted from the top with value and key still on the stack: the key 0 is slot 1, the
  // value 5 is slot 2, the array is slot 3. The assignment takes value and key away, so the
  // following index works on the array copy that is left.
  auto seen = Yields(R"(
    .variables 1
        push.int8 1
        push.int8 2
        push.int8 3
        create array, 0, 3
        var.store 0
        var.push 0
        to.int
        yield                ; the element count
        var.push 0
        to.float
        yield
        var.push 0
        to.id
        yield                ; no such conversion: 0
        var.push 0
        to.nil
        yield
        var.push 0
        not
        yield                ; 0
        var.push 0
        neg
        yield                ; refused: nil
        var.push 0
        push.int8 1
        add
        yield                ; refused: nil
        var.push 0
        push.int8 1
        eq
        yield                ; types differ: 0
        push.int8 1
        var.push 0
        ne
        yield                ; the right operand's descriptor: 1
        var.push 0
        var.push 0
        eq
        yield                ; one type: refused, nil
        var.push 0
        push.int8 5
        push.int8 0
        assign.slot 1, 3     ; a[0] = 5, through the copy two slots down
        push.int8 0
        index
        yield                ; 5
        push.int8 5
        compl
        yield
        push.int8 -3
        plus
        yield
        push.int8 2
        push.zero
        land
        yield
        push.int8 2
        push.zero
        lor
        yield
        end
  )");
  // The conversions to integer and float give the element count 3. After the container part come
  // plain integers: the complement of 5 is -6, plus leaves -3 as it is, and the logical pair turns
  // 2 and 0 into 0 for land and 1 for lor.
  std::vector<Seen> want = {I(3), F(3.0f), U(0), N(), I(0), N(), N(), I(0), I(1), N(), I(5), I(-6), I(-3), I(0), I(1)};
  EXPECT_EQ(seen, want);
  ExpectHeapAsAtStart();
}

// Covers the short, 16-bit and 32-bit forms of copy and store. Slots are numbered from the top,
// with 1 for the top itself.
TEST_F(InterpreterTest, ReadsAndWritesStackSlotsAndVariables) {
  auto seen = Yields(R"(
    .variables 2
        push.int8 10
        var.store 0
        push.int8 20
        var.store 1
        var.push 0
        var.push8 1
        add
        yield               ; 30
        push.int8 1
        push.int8 2
        copy 2
        yield               ; a copy of the 1
        push.int8 9
        store 3             ; into the slot of the 1
        copy.16 2
        yield               ; 9
        copy.32 1
        yield               ; 2
        new.text "x"
        store.16 2          ; the text over the 2
        copy.32 1
        yield               ; "x"
        push.int8 3
        store.32 1          ; onto itself: dropped
        discard.plus1 1
        end
  )");
  // A yield takes its value off the stack, which the slot numbers depend on. After the first two
  // yields 1 and 2 remain; pushing 9 makes the 1 slot 3, so store 3 turns the pair into 9 and 2.
  // That is why copy.16 2 then gives 9 and copy.32 1 gives 2. The final discard.plus1 1 removes
  // two values, the 9 and the text.
  std::vector<Seen> want = {I(30), I(1), I(9), I(2), Counted("x")};
  EXPECT_EQ(seen, want);
  ExpectHeapAsAtStart();
}

// One loop with a conditional exit and a backward jump, then a conditional jump that skips a
// yield.
TEST_F(InterpreterTest, JumpsLoopAndBranch) {
  auto seen = Yields(R"(
    .variables 2            ; i, sum
        push.int8 0
        var.store 0
        push.int8 0
        var.store 1
    loop:
        var.push 0
        push.int8 10
        ge
        jump.true done
        var.push 0
        push.int8 1
        add
        var.store 0
        var.push 1
        var.push 0
        add
        var.store 1
        jump loop
    done:
        var.push 1
        yield               ; 55
        push.zero
        jump.false skip
        push.int8 1
        yield
    skip:
        push.int8 2
        yield
        end
  )");
  // The loop raises i before adding it, so the sum runs over 1 to 10 and gives 55. The zero tested
  // by jump.false takes the jump, so the yield of 1 is passed over and only the 2 follows.
  EXPECT_EQ(seen, (std::vector<Seen>{I(55), I(2)}));
}

// Calls functions by label, by the text of their name and by their name's identifier, with and
// without a source position. Each call site pushes a zero below its arguments, also when there are
// none. The dynamic calls leave the callee value under the result, hence the pop after each of
// those yields.
TEST_F(InterpreterTest, CallsScriptFunctionsDirectlyAndByName) {
  auto seen = Yields(R"(
    .function add3
    .function pick
    .source where, "calls.scr"
        push.zero
        push.int8 1
        push.int8 2
        push.int8 3
        call 3, add3
        yield               ; 6
        push.zero
        push.int8 4
        push.int8 5
        call.at 2, pick, where, 7
        yield               ; arg 4 is beyond the count: 0, plus argument 1: 5
        push.text "add3"
        push.zero
        push.int8 10
        push.int8 20
        push.int8 30
        call.dyn 3
        yield               ; 60
        pop
        push.uint #add3
        push.zero
        push.int8 1
        push.int8 1
        push.int8 1
        call.dynat 3, where, 9
        yield               ; 3
        pop
        push.float 1
        push.zero
        call.dyn 0
        yield               ; nothing to call: 0
        pop
        push.uint #nothing
        push.zero
        call.dyn 0
        yield               ; 0
        pop
        end
    add3:
        arg 1
        arg.16 2
        add
        arg.32 3
        add
        return
    pick:
        arg 4
        push.int8 1
        arg.index
        add
        return.alt
  )");
  // arg counts arguments from 1 and arg.index from 0. In pick, called with 4 and 5, arg 4 is past
  // the count and gives 0, arg.index with 1 gives the second argument, and 0+5 is 5. The last two
  // zeros come from callees that lead nowhere, a float and an unknown identifier; neither stops
  // the script.
  EXPECT_EQ(seen, (std::vector<Seen>{I(6), I(5), I(60), I(3), I(0), I(0)}));
  EXPECT_EQ(Vm()->sourceLine, 9);
  EXPECT_EQ(TextOf(Vm()->sourceName), "calls.scr");
  ExpectHeapAsAtStart();
}

// Probes the limits of arg and arg.index inside a function, so the yields here suspend the machine
// in a called frame and each Resume has to continue there.
TEST_F(InterpreterTest, ArgumentsAndTypesAtTheirEdges) {
  auto seen = Yields(R"(
    .function edges
        push.zero
        push.int8 4
        push.int8 5
        call 2, edges
        end
    edges:
        arg 2
        yield               ; k equal to the count: the last argument
        arg 0
        yield               ; the count itself
        arg 3
        yield               ; past the count: 0
        push.int8 -1
        arg.index
        yield               ; nil
        push.int8 2
        arg.index
        yield               ; the count as an index: nil
        push.text "s"
        typeof
        yield               ; a static text reports as a counted one
        push.float 1
        count
        yield               ; no descriptor: 1
        return
  )");
  // With the two arguments 4 and 5: arg 2 is 5, arg 0 is the count 2 and arg 3 is the integer 0.
  // arg.index gives nil, not 0, for both -1 and 2, since its valid range here is 0 to 1.
  EXPECT_EQ(seen, (std::vector<Seen>{I(5), I(2), I(0), N(), N(), I(ScriptType::String), I(1)}));
  ExpectHeapAsAtStart();
}

// Game code reaches the module and call operations through their guest
// addresses, under the names its own parts give them.
TEST_F(InterpreterTest, TheGameReachesCallsByTheirGuestAddresses) {
  u32 module = Module(R"(
    .function seven
        push.int8 3
        yield
        end
    seven:
        push.int8 7
        return
  )");
  // Guest calls take plain addresses in place of references, so the machine and the out value are
  // both passed by where they lie in guest memory.
  const u32 vm = Vm()->address();
  ScriptValue* out = Out();
  const u32 out_address = out->address();
  GuestCall<void>(0x823F0130u, vm, module);  // ScriptVm::LoadModule
  ASSERT_EQ(Vm()->module, module);
  // 0 because the body suspends at its first yield, leaving the 3 in out.
  EXPECT_EQ(GuestCall<u32>(0x823F30A0u, vm, out_address), 0u);  // ScriptVm::CallAtOffsetWithLocals
  EXPECT_EQ(Look(*out), I(3));
  EXPECT_EQ(GuestCall<u32>(0x823F3190u, vm, out_address, 2u), 1u);  // ScriptVm::Resume
  EXPECT_EQ(Look(*out), I(0)) << "the end of the code in the integer kind";
  // Looks the function up by the identifier of its name. The offset has to match the one the
  // assembler recorded, since the next call jumps there directly.
  u32 offset = GuestCall<u32>(0x823EC300u, NameId("seven"), module);  // ScriptModule::FindFunction
  ASSERT_EQ(offset, Offset("seven"));
  EXPECT_EQ(GuestCall<u32>(0x823F2FC0u, vm, out_address, offset), 1u);  // ScriptVm::CallAtOffset
  EXPECT_EQ(Look(*out), I(7));
  // Binding again puts the machine back to the start of the code. Without it the next call would
  // go on from where the last one left pc.
  Vm()->LoadModule(module);
  EXPECT_EQ(Vm()->CallAtOffsetWithLocals(out), 0u) << "the body again from the start of the code";
  EXPECT_EQ(Look(*out), I(3));
  out->Release();
  GuestCall<void>(0x823F00A0u, vm);  // ScriptVm::UnloadModule
  EXPECT_EQ(Vm()->module, 0u);
  ExpectHeapAsAtStart();
}

// Follows the entry frame of a host call through its position on the stack. The native in probe
// records where its arguments begin, which is the first slot above the frame.
TEST_F(InterpreterTest, HostCallsPushTheirEntryFrameAndRestoreASuspendedRun) {
  u32 module = Module(R"(
    .function probe
    .function twice
        push.int8 1
        yield               ; the body suspends here
        push.int8 2
        yield
        end
    probe:
        native 0, 7         ; records the stack
        pop
        push.int8 42
        return
    twice:
        arg 1
        arg 2
        add
        return
  )");
  ScriptVm* vm = Vm();
  vm->LoadModule(module);
  ScriptValue* out = Out();
  u32 probe = ScriptModule::FindFunction(NameId("probe"), module);
  // Idle: the frame is the count 0, the marker 0 and the state 0.
  ASSERT_EQ(vm->CallAtOffset(out, probe), 1u);
  EXPECT_EQ(Look(*out), I(42));
  ASSERT_EQ(calls.size(), 1u);
  // The frame's three words take slots 0 to 2, so the empty argument list of the native starts at
  // slot 3.
  EXPECT_EQ(calls[0].argumentPayloads, ScriptStack::PayloadAddress(vm, 3));
  // The call has cleaned up its own frame; on an idle machine nothing may remain.
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(vm->runState, ScriptRunState::Idle);

  // The idle call left pc where its function returned: bind again to run
  // the body from the start.
  vm->LoadModule(module);
  ASSERT_EQ(vm->RunModuleBody(out), 0u);
  EXPECT_EQ(Look(*out), I(1));
  // Position, frame base and depth of the suspended body. A host call in between has to restore
  // all of them, or the later Resume would go on at the wrong place or over the wrong frame.
  u32 pc = vm->pc;
  u32 base = vm->frameBase;
  u32 count = Count();
  // Suspended: two more words, the return offset and the caller's base.
  ASSERT_EQ(vm->CallAtOffset(out, probe), 1u);
  // On a suspended machine the frame has five words, three as before and two for the way back, so
  // the arguments begin five slots above the old depth.
  EXPECT_EQ(calls[1].argumentPayloads, ScriptStack::PayloadAddress(vm, count + 5));
  EXPECT_EQ(vm->pc, pc);
  EXPECT_EQ(vm->frameBase, base);
  EXPECT_EQ(vm->runState, ScriptRunState::Yielded);
  EXPECT_EQ(Count(), count);

  // With arguments: the elements of an array.
  ScriptValue* args = Value();
  // CallAtOffsetWithArgs takes its arguments from an array, here of two elements; element 0
  // becomes argument 1.
  ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), args, 2);
  ScriptValue two{2, ScriptType::Int};
  ScriptValue five{5, ScriptType::Int};
  ScriptArray::SetByIndex(ScriptArray::Descriptor(), args, 0, &two);
  ScriptArray::SetByIndex(ScriptArray::Descriptor(), args, 1, &five);
  ASSERT_EQ(vm->CallAtOffsetWithArgs(out, ScriptModule::FindFunction(NameId("twice"), module), args), 1u);
  EXPECT_EQ(Look(*out), I(7));
  // The array belongs to the test, not to the call, and has to be released here for the heap check
  // at the end.
  args->Release();

  // The suspended run goes on.
  ASSERT_EQ(vm->Resume(out, ScriptType::Any), 0u);
  EXPECT_EQ(Look(*out), I(2));
  EXPECT_EQ(vm->Resume(out, ScriptType::Any), 1u);
  // Nothing to run answers 1 and leaves out alone.
  *out = ScriptValue{123, ScriptType::Int};
  EXPECT_EQ(vm->CallAtOffset(out, 0xFFFFFFFF), 1u);
  EXPECT_EQ(Look(*out), I(123));
  out->Release();
  ExpectHeapAsAtStart();
}

// Passes through each run state a native can leave behind: going on, call again, one that is not
// allowed, and stop.
TEST_F(InterpreterTest, NativesReadTheirArgumentsInPlaceAndAnswerInEachRunState) {
  // Makes the test native number 3 ask for one repeat; with 1 the second call completes.
  callAgainTimes = 1;
  ScriptValue* out = Out();
  u32 answer = RunBody(R"(
        push.int8 5
        push.int8 6
        native 2, 2          ; sum
        yield
        new.text "hello"
        native.at 1, 1, -1, 3  ; echo
        yield
        push.int8 7
        native 1, 3          ; asks to be called again once
        yield
        native 0, 6          ; leaves a run state no native may
        yield
        push.int8 1
        push.int8 2
        native 2, 4          ; stops the script
        end
  )",
                       out);
  ScriptVm* vm = Vm();
  ASSERT_EQ(answer, 0u);
  // The native sees 5 and 6 in place on the stack, and its sum replaces them.
  EXPECT_EQ(Look(*out), I(11));
  ASSERT_EQ(vm->Resume(out, ScriptType::Any), 0u);
  EXPECT_EQ(Look(*out), Counted("hello"));
  EXPECT_EQ(vm->sourceLine, 3);

  // Call again: the run answers 0 with the native's result, and the next
  // resumption calls it with the same arguments, not for the first time.
  ASSERT_EQ(vm->Resume(out, ScriptType::Any), 0u);
  // Yields would end its loop in this state, so the test resumes by hand. The -1 is the result of
  // the native's first call, handed to the host although the script itself has not gone on.
  EXPECT_EQ(vm->runState, ScriptRunState::CallAgain);
  EXPECT_EQ(Look(*out), I(-1));
  ASSERT_EQ(vm->Resume(out, ScriptType::Any), 0u);
  EXPECT_EQ(vm->runState, ScriptRunState::Yielded);
  EXPECT_EQ(Look(*out), I(2));
  // The sum, the echo and the two calls of native 3; the repeated call is recorded as a call of
  // its own.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].firstCall, 1);
  EXPECT_EQ(calls[3].firstCall, 0);
  // The arguments stay where they were between the two calls, so the native finds the same address
  // and the same 7.
  EXPECT_EQ(calls[3].argumentPayloads, calls[2].argumentPayloads);
  EXPECT_EQ(Look(calls[3].arguments.at(0)), I(7));

  {
    // The forbidden state raises the assertion, but the machine recovers: it takes the result and
    // reaches the next yield. The capture covers only this resumption, so the message cannot come
    // from an earlier one.
    ScopedLogCapture log;
    ASSERT_EQ(vm->Resume(out, ScriptType::Any), 0u);
    EXPECT_TRUE(log.Contains(kAssertionTrap));
    EXPECT_EQ(Look(*out), I(6));
  }

  // Stop: the arguments stay and the machine cannot be resumed.
  u32 count = Count();
  // The stop answers 0 like a yield, so the run state is what tells them apart. The 99 is the
  // native's result, and its two arguments are still on the stack.
  ASSERT_EQ(vm->Resume(out, ScriptType::Any), 0u);
  EXPECT_EQ(vm->runState, ScriptRunState::Stopped);
  EXPECT_EQ(Look(*out), I(99));
  EXPECT_EQ(Count(), count + 2);
  // Resuming a stopped machine answers 0 again and overwrites out with nil, so the 99 does not
  // linger.
  EXPECT_EQ(vm->Resume(out, ScriptType::Any), 0u);
  EXPECT_EQ(Look(*out), N());
  out->Release();
  ExpectHeapAsAtStart();
}

// Native 5 runs a script function, given by its identifier, on the machine that is running the
// native, and native 8 does so with an array of arguments. The nested run may return, yield or
// stop, and each has its own effect on the outer script.
TEST_F(InterpreterTest, ANativeCallsBackIntoItsMachine) {
  ScriptValue* out = Out();
  // Spans the whole test, so the absence of the assertion after the first nested call proves that
  // the later message comes from the nested yield.
  ScopedLogCapture log;
  u32 answer = RunBody(R"(
    .function inner
    .function inner_yield
    .function inner_stop
    .function sum2
        push.uint #inner
        native 1, 5
        yield                ; 42, from the nested call
        push.uint #inner_yield
        native 1, 5
        yield                ; the nested call was refused: the native saw 0
        push.uint #sum2
        push.int8 3
        push.int8 4
        create array, 0, 2
        native 2, 8
        yield                ; 7
        push.uint #inner_stop
        native 1, 5          ; the nested call stops the machine
        push.int8 1
        yield
        end
    inner:
        push.int8 42
        return
    inner_yield:
        push.int8 7
        yield
        push.int8 8
        return
    inner_stop:
        native 0, 4
        return
    sum2:
        arg 1
        arg 2
        add
        return
  )",
                       out);
  ScriptVm* vm = Vm();
  ASSERT_EQ(answer, 0u);
  // inner returned 42 to the native, the native handed it on as its result, and the outer script
  // yielded it.
  EXPECT_EQ(Look(*out), I(42));
  EXPECT_FALSE(log.Contains(kAssertionTrap));

  ASSERT_EQ(vm->Resume(out, ScriptType::Any), 0u);
  // A yield inside the nested run is refused. The outer script is not suspended by it: it carries
  // on to its own yield with the native's result.
  EXPECT_EQ(vm->runState, ScriptRunState::Yielded);
  EXPECT_TRUE(log.Contains(kAssertionTrap));
  EXPECT_EQ(Look(*out), I(7));  // what the refused call had handed back

  ASSERT_EQ(vm->Resume(out, ScriptType::Any), 0u);
  // This 7 is 3+4 from sum2, whose arguments came out of the array; it has nothing to do with the
  // 7 before it.
  EXPECT_EQ(Look(*out), I(7));

  ASSERT_EQ(vm->Resume(out, ScriptType::Any), 0u);
  // A stop inside the nested run stops the outer one as well, so the yield of 1 after that native
  // is never reached.
  EXPECT_EQ(vm->runState, ScriptRunState::Stopped);
  // What each nested call answered: 1 for the completed inner, 0 for the refused yield, 1 for
  // sum2, 0 for the stop.
  EXPECT_EQ(nestedAnswers, (std::vector<u32>{1, 0, 1, 0}));
  out->Release();
  ExpectHeapAsAtStart();
}

// Natives of the test below, reached through the game's slot: each leaves
// its mark; R points number 2 at C, G points group 0 at a second array,
// and T hands the machine the test class, whose slot is not the game's.
struct SwitchingNatives {
  // One letter for each call, in call order; the whole test is read off this string.
  std::string marks;
  // Guest address of the array that group 0 starts with, where native R rewrites an entry.
  u32 array = 0;
  // Guest address of the native C, bound beforehand so that R only has to store it.
  u32 c = 0;
  u32 secondArray = 0;
  u32 testClass = 0;
};
// A native is a plain function with no state of its own, so it finds the current test's record
// here. It points at a local of the loop below and is set before the first run of each pass.
SwitchingNatives* g_switching = nullptr;

// Each letter gives a function of its own with its own guest address, and the constexpr tests
// leave in it only the change that belongs to that letter.
template <char Mark>
void MarkingNative(ScriptVm* vm, NativeCallRecord* record) {
  g_switching->marks += Mark;
  if constexpr (Mark == 'R') {
    // Entries are four-byte words, so number 2 lies 8 bytes into the array.
    Store<u32>(g_switching->array + 2 * 4, g_switching->c);
  } else if constexpr (Mark == 'G') {
    Store<u32>(NativeGroupTable::EntryAddress(0), g_switching->secondArray);
  } else if constexpr (Mark == 'T') {
    // The call in progress has already been dispatched; the new class takes effect from the next
    // native call on.
    vm->classTable = g_switching->testClass;
  }
  // The result is the letter's character code, such as 65 for A. The script leaves it unread on
  // the stack.
  record->SetResultInt(Mark);
}

// Gives the native a guest address, which is the form in which the group arrays name it.
template <char Mark>
u32 BindMarking() {
  return orv::testing::ImageBuilder::Bind(GuestEntry<&MarkingNative<Mark>>, "MarkingNative");
}

// One run calls natives through the game's slot while the tables change
// under it: each call reaches the native the group table holds at that
// moment, through the machine's slot as it is then; and a group array at
// the image's end answers the numbers whose words lie inside it only.
TEST_F(InterpreterTest, EachNativeCallFollowsTheTablesAsTheyAreThen) {
  // The arrays are 0x400 bytes apart, room for 256 words, so the entries used here cannot overlap.
  constexpr u32 kArray = 0x82600000;
  constexpr u32 kSecondArray = 0x82600400;
  constexpr u32 kImageEnd = orv::testing::kTitleImageBase + orv::testing::kTitleImageSize;
  // The same steps on both paths. The decoded path is the interesting one: a cell that kept the
  // native found by its first call would fail here.
  for (bool general : {true, false}) {
    SCOPED_TRACE(general ? "general path" : "decoded cells");
    SwitchingNatives natives;
    g_switching = &natives;
    natives.array = kArray;
    natives.secondArray = kSecondArray;
    natives.testClass = nativeClassTable;
    natives.c = BindMarking<'C'>();
    // Written anew in each pass, because the natives R and G changed the array and the group entry
    // in the pass before.
    image_.WordAt(NativeGroupTable::EntryAddress(0), kArray);
    image_.WordAt(kArray + 1 * 4, BindMarking<'A'>());
    image_.WordAt(kArray + 2 * 4, BindMarking<'B'>());
    image_.WordAt(kArray + 3 * 4, BindMarking<'R'>());
    image_.WordAt(kArray + 5 * 4, BindMarking<'G'>());
    image_.WordAt(kSecondArray + 1 * 4, BindMarking<'X'>());
    image_.WordAt(kSecondArray + 4 * 4, BindMarking<'T'>());
    // Group 1: two words before the image's end.
    image_.WordAt(NativeGroupTable::EntryAddress(1), kImageEnd - 8);
    image_.WordAt(kImageEnd - 4, BindMarking<'E'>());
    u32 base = ScriptVm::BaseClassTable();
    // A dispatch table like the base class's in its first three slots, with the game's own native
    // call in the fourth. That slot is what makes calls go through the group table.
    const u32 game_class =
        image_.DispatchTable({Load<u32>(base), Load<u32>(base + 4), Load<u32>(base + 8), kScriptVmCallNative});
    Vm()->classTable = game_class;
    // The record of the test natives carries over from pass to pass unless it is emptied.
    calls.clear();
    ScriptCodeCache::SetGeneralPathOnly(general);
    ScriptValue* out = Out();
    // In a native number the high byte is the group and the low byte the index in it: 0x101 is
    // group 1, index 1. Group 1 starts 8 bytes before the image's end, so index 1 is the last
    // whole word, where E is bound.
    EXPECT_EQ(RunBody(R"(
        native 0, 1
        native 0, 2
        native 0, 1
        native 0, 2
        native 0, 3         ; number 2 now leads to C
        native 0, 2
        native 0, 1
        native 0, 0x101
        native 0, 5         ; group 0 is the second array from here on
        native 0, 1
        native 0, 4         ; the test class from here on
        push.int8 9
        native 1, 1         ; the test natives' echo
        end
    )",
                      out),
              1u);
    // Read along the script: A B A B, then R redirects number 2, so C follows where B was. A and E
    // show that the other entries are untouched. G swaps the array, so number 1 now gives X, and
    // number 4, which only the second array has, gives T.
    EXPECT_EQ(natives.marks, "ABABRCAEGXT");
    // The marking natives do not enter themselves in calls, so a single entry means that only the
    // last call, after T changed the class, reached the test natives.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, TestNative::Echo);
    ASSERT_EQ(calls[0].arguments.size(), 1u);
    EXPECT_EQ(Look(calls[0].arguments[0]), I(9));

    // Past the image's end there is no word: the script stops there.
    natives.marks.clear();
    // The first run ended with the test class in place; the second part needs the game's slot
    // again.
    Vm()->classTable = game_class;
    {
      ScopedLogCapture log;
      // Works in group 1, whose entry no native changes. Index 2 would lie exactly at the image's
      // end.
      EXPECT_EQ(RunBody(R"(
        native 0, 0x101
        native 0, 0x102
        native 0, 0x101
        end
      )",
                        out),
                0u);
    }
    EXPECT_EQ(Vm()->runState, ScriptRunState::Stopped);
    // One E only: the script stopped at 0x102, so the third call was never made.
    EXPECT_EQ(natives.marks, "E");
    // The switch is shared by all machines and has to be off again for the next test.
    ScriptCodeCache::SetGeneralPathOnly(false);
    out->Release();
    Vm()->UnloadModule();
    g_switching = nullptr;
  }
}

TEST_F(InterpreterTest, GlobalValuesAreCreatedOnFirstUse) {
  auto seen = Yields(R"(
    .import shared
        global.push #fresh
        yield               ; created as 0
        push.int8 5
        global.store #fresh
        global.push fresh
        yield
        global.push #shared
        yield
        push.int8 9
        push.int8 0
        assign.global 1, #fresh   ; a path into a global that is no container stores nothing
        end
  )");
  // fresh comes into being as the integer 0 when it is first pushed, then holds the stored 5.
  // shared was named by the import and is 0 because nothing has stored into it.
  EXPECT_EQ(seen, (std::vector<Seen>{I(0), I(5), I(0)}));
  u32 fresh = GlobalValueTree::Find(NameId("fresh"));
  ASSERT_NE(fresh, 0u);
  // One reference, although the script named the value several times: using a global by name adds
  // none.
  EXPECT_EQ(Translate<GlobalValueNode>(fresh)->referenceCount, 1);
  EXPECT_NE(GlobalValueTree::Find(NameId("shared")), 0u);
  // The module owns the reference to the global it imports, so shared disappears when it is
  // unloaded. fresh was made by the running code, outlives the module and has to be released by
  // name, or the heap check below would find it.
  Vm()->UnloadModule();
  EXPECT_EQ(GlobalValueTree::Find(NameId("shared")), 0u);
  GlobalValue::ReleaseByName(NameId("fresh"));
  ExpectHeapAsAtStart();
}

// Builds containers from values on the stack, then reads, changes and nests them. For a path of
// several keys the value is pushed first and the keys in reverse, so the first step ends up on
// top: 7, 0, "inner" means t.inner[0] = 7.
TEST_F(InterpreterTest, BuildsAndWalksArraysAndTables) {
  auto seen = Yields(R"(
    .variables 2
    .const frozen, table {text "a": int 1, text "b": int 2}
        push.int8 10
        push.int8 20
        push.int8 30
        create array, 0, 3
        var.store 0
        var.push 0
        count
        yield                ; 3
        var.push 0
        push.int8 1
        index
        yield                ; 20
        push.int8 99
        push.int8 1
        assign.var 1, 0      ; a[1] = 99
        var.push 0
        push.int8 1
        index
        yield                ; 99
        var.push 0
        push.int8 0
        remove               ; a = [99, 30]
        var.push 0
        push.int8 0
        index
        yield                ; 99
        var.push 0
        typeof
        yield                ; 8
        new.text "k"
        push.int8 5
        create table, 0, 2
        var.store 1
        var.push 1
        new.text "k"
        index
        yield                ; 5
        var.push 1
        derive
        push.int8 0
        index
        yield                ; "k"
        var.push 0
        new.text "inner"
        assign.var 1, 1      ; t.inner = a
        push.int8 7
        push.int8 0
        new.text "inner"
        assign.var 2, 1      ; t.inner[0] = 7
        var.push 0
        push.int8 0
        index
        yield                ; 7
        var.push 1
        push.nil
        eq
        yield                ; a table is not nil: 0
        const frozen
        push.text "b"
        index
        yield                ; 2
        const frozen
        count
        yield                ; 2
        push.int8 4
        count
        yield                ; no descriptor: 1
        push.int8 4
        push.int8 0
        index
        yield                ; no descriptor: the value itself
        end
  )");
  // The array goes from 10, 20, 30 to 10, 99, 30, and removing element 0 leaves 99, 30, so the
  // first element is 99 again. derive gives the table's keys, the first of them "k". The 7 was
  // stored through t.inner but is read through variable 0: both names lead to one array, not to
  // copies.
  std::vector<Seen> want = {I(3), I(20), I(99), I(99), I(8), I(5), Counted("k"), I(7), I(0), I(2), I(2), I(1), I(4)};
  EXPECT_EQ(seen, want);
  ExpectHeapAsAtStart();
}

// The host asks for a kind when it resumes, and the machine converts the result or, at the end of
// the code, makes a zero of that kind.
TEST_F(InterpreterTest, HandsBackTheResultInTheKindAsked) {
  u32 module = Module(R"(
    .function half
        push.nil
        yield
        end
    half:
        push.zero
        yield
        push.float 2.5
        return
  )");
  ScriptVm* vm = Vm();
  ScriptValue* out = Out();
  vm->LoadModule(module);
  // half yields once before it returns, so this call answers 0 and the return value arrives with
  // the resumption.
  ASSERT_EQ(vm->CallAtOffset(out, Offset("half")), 0u);
  // The returned 2.5 is cut to the integer 2 on the way out.
  ASSERT_EQ(vm->ResumeAsInt(out), 1u);
  EXPECT_EQ(Look(*out), I(2));

  // The end of the code answers the zero of the kind.
  struct Case {
    s32 kind;
    Seen want;
  };
  // Float and UInt have zeros of their own, and a String request gives a static text. Handle and
  // Any both come back as the integer 0, not as a handle.
  const Case cases[] = {{ScriptType::Float, F(0.0f)}, {ScriptType::Int, I(0)},          {ScriptType::UInt, U(0)},
                        {ScriptType::Handle, I(0)},   {ScriptType::String, Static("")}, {ScriptType::Any, I(0)}};
  for (const Case& c : cases) {
    // Binding again for each kind puts pc back to the start; the previous round left it at the end
    // of the code.
    vm->LoadModule(module);
    ASSERT_EQ(vm->RunModuleBody(out), 0u);
    ASSERT_EQ(vm->Resume(out, c.kind), 1u) << "kind " << c.kind;
    EXPECT_EQ(Look(*out), c.want) << "kind " << c.kind;
  }
  out->Release();
  ExpectHeapAsAtStart();
}

// Opcode bytes that name no operation are passed over, and the diagnostic instructions do not stop
// the script.
TEST_F(InterpreterTest, SkipsUnusedOpcodesAndRunsTheDiagnostics) {
  ScopedLogCapture log;
  auto seen = Yields(R"(
        .byte 94
        .byte 255
        nop
        nop.alt
        debug
        debug.word 5
        assert
        discard.zero 0, 0
        push.int8 1
        discard.zero.skip 2, 0, 0
        yield
        end
  )");
  // The 1 pushed just before is taken away by discard.zero.skip 2, 0, 0, and the zero it leaves in
  // exchange is what the yield sees.
  EXPECT_EQ(seen, (std::vector<Seen>{I(0)}));
  // Comes from the assert instruction, which reports and lets the run go on.
  EXPECT_TRUE(log.Contains(kAssertionTrap));
}

// Each source breaks one bound: of the code, of the stack or of the module. All of them have to
// end alike, with a stopped machine and messages in the log instead of a read or write outside.
TEST_F(InterpreterTest, BrokenCodeStopsTheScriptWithoutLeavingTheStackOrCode) {
  struct Case {
    const char* name;
    const char* source;
  };
  // Some cases first empty the stack. A body without variables starts with the frame's three
  // words, so discard 3 removes the frame, and the return or add after it finds nothing to work
  // with.
  const Case cases[] = {
      {"jump past the code", "jump 100\nend"},
      {"jump before the code", "jump -100\nend"},
      {"code without an end", "push.int8 1"},
      {"copy below the stack", "copy 50\nend"},
      {"store below the stack", "store.16 -2\nend"},
      {"discard below the stack", "discard 200\nend"},
      {"native arguments below the stack", "native 100, 1\nend"},
      {"variable outside the stack", "var.store 300\nend"},
      {"inline text past the code", ".byte 4, 65"},
      {"return outside a frame", "discard 3\nreturn"},
      {"call past the code", "push.zero\ncall 0, 5000\nend"},
      {"text outside the module", "push.textat -30000\nend"},
      {"operand past the code", ".byte 1, 0"},
      {"operator without operands", "discard 3\nadd\nend"},
      {"path below the stack", "assign.slot 9, 1\nend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the messages of one cannot satisfy the checks of the next.
    ScopedLogCapture log;
    ScriptValue* out = Out();
    EXPECT_EQ(RunBody(c.source, out), 0u);
    EXPECT_EQ(Vm()->runState, ScriptRunState::Stopped);
    EXPECT_TRUE(log.Contains(kAssertionTrap));
    EXPECT_TRUE(log.Contains("the script stops"));
    // A failed run does not leave an old or half-made value in out; it is set to nil, and resuming
    // keeps answering 0.
    EXPECT_EQ(Look(*out), N());
    EXPECT_EQ(Vm()->Resume(out, ScriptType::Any), 0u);
    out->Release();
    ExpectHeapAsAtStart();
  }
}

// Without a bound module a call returns 0 before it touches the stack or out. This differs from a
// stopped machine, which overwrites out with nil: here the 5 stays.
TEST_F(InterpreterTest, AMachineWithoutAModuleRunsNothing) {
  ScopedLogCapture log;
  ScriptValue* out = Out();
  *out = ScriptValue{5, ScriptType::Int};
  EXPECT_EQ(Vm()->CallAtOffset(out, 0), 0u);
  EXPECT_EQ(Vm()->RunModuleBody(out), 0u);
  EXPECT_EQ(Look(*out), I(5));
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(log.Contains("without a bound module does nothing"));
}

}  // namespace

namespace {

// The interpreter runs the integer cells of the operator table in place;
// whatever it computes must be what the table's handler computes, alone,
// before a conditional jump and before a store.
TEST_F(InterpreterTest, IntegerOperatorsInPlaceMatchTheirHandlers) {
  struct Named {
    const char* mnemonic;
    s32 index;
  };
  namespace O = ScriptOperator;
  // Pairs each assembler mnemonic with the operator's index in the table, so the script and the
  // handler are sure to mean the same operator.
  const Named ops[] = {{"add", O::Add},    {"sub", O::Subtract},    {"mul", O::Multiply},  {"and", O::BitAnd},
                       {"or", O::BitOr},   {"xor", O::BitXor},      {"lt", O::Less},       {"le", O::LessEqual},
                       {"gt", O::Greater}, {"ge", O::GreaterEqual}, {"eq", O::Equal},      {"ne", O::NotEqual},
                       {"div", O::Divide}, {"rem", O::Remainder},   {"shl", O::ShiftLeft}, {"shr", O::ShiftRight}};
  // Chosen for their edges: the smallest and largest integers overflow under add, sub and mul, the
  // smallest divided by -1 does not fit, 0 is a zero divisor, and 40 is a shift wider than the 32
  // bits. Negative values separate signed from unsigned comparison.
  const s32 operands[] = {static_cast<s32>(0x80000000), -7, -1, 0, 1, 7, 40, 0x7FFFFFFF};
  for (const Named& op : ops) {
    SCOPED_TRACE(op.mnemonic);
    // What the handler leaves, run on its own.
    std::vector<Seen> want;
    // Taken directly from the table for a pair of integers, so the expected value comes from the
    // handler and not from arithmetic written again in the test.
    ScriptOpHandler handler = ScriptOp::BinaryHandler(op.index, ScriptOpRow::Int, ScriptOpRow::Int);
    ASSERT_NE(handler, nullptr);
    std::string source = ".variables 1\n";
    for (s32 a : operands) {
      for (s32 b : operands) {
        // The handler works on the real machine stack before any module is bound. It takes both
        // operands and leaves one result on top.
        ScriptStack::PushInt(Vm(), a);
        ScriptStack::PushInt(Vm(), b);
        handler(Vm());
        Seen result = Look(ScriptValue{ScriptStack::SlotPayload(Vm(), Count() - 1), TopType()});
        // Empties the stack after each pair, so neither the next pair nor the module run later
        // finds leftovers.
        ScriptStack::Discard(Vm(), Count());
        want.push_back(result);                          // alone
        want.push_back(result);                          // stored into a variable
        // The jump reveals only whether the result was zero, so the expected value is reduced to 1
        // or 0 in the same way.
        want.push_back(I(result.payload != 0 ? 1 : 0));  // tested by a jump
        std::string push = fmt::format("push.int {}\npush.int {}\n", a, b);
        source += push + fmt::format("{}\nyield\n", op.mnemonic);
        source += push + fmt::format("{}\nvar.store 0\nvar.push 0\nyield\n", op.mnemonic);
        // Labels are built from the unsigned form of the operands: -7 becomes 4294967289 and puts
        // no minus sign into the name. Since every pair occurs once, every label is unique.
        std::string label = fmt::format("l{}_{}", static_cast<u32>(a), static_cast<u32>(b));
        // f is where a zero result lands and n is where both branches meet again before the next
        // pair.
        source +=
            push +
            fmt::format("{0}\njump.false {1}f\npush.int8 1\nyield\njump {1}n\n{1}f: push.int8 0\nyield\n{1}n: nop\n",
                        op.mnemonic, label);
      }
    }
    source += "end\n";
    // One comparison covers all pairs of an operator: 8 by 8 operands with three uses each make
    // 192 yields in a fixed order. The position of a difference in the list leads back to its
    // pair.
    EXPECT_EQ(Yields(source), want);
    Vm()->UnloadModule();
  }
}

// The interpreter runs a group of two integer pushes (variables, arguments,
// small constants), an integer operator and the store or jump after it as
// one; whatever it leaves must be what the pushes and the table's handler
// leave one by one: with the result alone, stored into a variable, tested
// by a jump, at every stack depth across a growth step of the stack, and
// at the end of the code where the group does not fit.
TEST_F(InterpreterTest, GroupsRunAsOneMatchTheirInstructionsOneByOne) {
  struct Named {
    const char* mnemonic;
    s32 index;
  };
  namespace O = ScriptOperator;
  const Named ops[] = {{"add", O::Add},    {"sub", O::Subtract},    {"mul", O::Multiply}, {"and", O::BitAnd},
                       {"or", O::BitOr},   {"xor", O::BitXor},      {"lt", O::Less},      {"le", O::LessEqual},
                       {"gt", O::Greater}, {"ge", O::GreaterEqual}, {"eq", O::Equal},     {"ne", O::NotEqual},
                       {"div", O::Divide}, {"shl", O::ShiftLeft}};
  const s32 operands[] = {static_cast<s32>(0x80000000), -7, 0, 1, 0x7FFFFFFF};
  // The second push of each group, as the assembler writes it, and the value it pushes.
  struct Second {
    std::string text;
    // Compared as an integer constant for the immediate pushes, whose text already contains it.
    s32 value;  // kPair: the pair's second operand, which variable 1 holds
  };
  // A marker, not an operand. It must differ from every value in the table below; 0x80000001 is
  // none of -128, 127 and 0.
  constexpr s32 kPair = static_cast<s32>(0x80000001);
  // The same variable in both encodings, then the limits of the signed 8-bit push, then the push
  // with no operand at all.
  const Second seconds[] = {{"var.push 1", kPair},
                            {"var.push8 1", kPair},
                            {"push.int8 -128", -128},
                            {"push.int8 127", 127},
                            {"push.zero", 0}};
  for (const Named& op : ops) {
    SCOPED_TRACE(op.mnemonic);
    ScriptOpHandler handler = ScriptOp::BinaryHandler(op.index, ScriptOpRow::Int, ScriptOpRow::Int);
    ASSERT_NE(handler, nullptr);
    // Runs the handler on the empty stack and clears it again. It is called only while the source
    // is being put together, before the module runs, so emptying the whole stack does no harm.
    auto expect = [&](s32 a, s32 b) {
      ScriptStack::PushInt(Vm(), a);
      ScriptStack::PushInt(Vm(), b);
      handler(Vm());
      Seen result = Look(ScriptValue{ScriptStack::SlotPayload(Vm(), Count() - 1), TopType()});
      ScriptStack::Discard(Vm(), Count());
      return result;
    };
    std::vector<Seen> want;
    std::string source = ".variables 3\n";
    // A running number keeps the labels apart, because the same operands occur here in many groups
    // and at many depths.
    int label = 0;
    // One group of each form and sink; `first` pushes the first operand.
    auto groups = [&](const std::string& first, const std::string& second, s32 a, s32 b) {
      const Seen result = expect(a, b);
      // Push, push and operator without anything between them, so that they stand side by side as
      // a group. What follows decides the sink: a yield, a store or a jump.
      const std::string group = first + "\n" + second + "\n" + op.mnemonic + "\n";
      source += group + "yield\n";
      want.push_back(result);
      // Variable 2 is the sink on purpose. Storing into 0 or 1 would change the operands that the
      // following groups still read.
      source += group + "var.store 2\nvar.push 2\nyield\n";
      want.push_back(result);
      source +=
          group +
          fmt::format("jump.true t{0}\npush.int8 0\nyield\njump n{0}\nt{0}: push.int8 1\nyield\nn{0}: nop\n", label);
      ++label;
      want.push_back(I(result.payload != 0 ? 1 : 0));
    };
    for (s32 a : operands) {
      for (s32 b : operands) {
        // Both operands go into variables once, and all groups of the pair read them from there.
        // One pair gives 5 second pushes, 2 first pushes and 3 sinks, that is 30 yields, and the
        // two calls below add 2 more.
        source += fmt::format("push.int {}\nvar.store 0\npush.int {}\nvar.store 1\n", a, b);
        for (const Second& second : seconds) {
          // Replaces the marker by the pair's own second operand; an immediate push keeps its
          // fixed value.
          const s32 value = second.value == kPair ? b : second.value;
          groups("var.push 0", second.text, a, value);
          groups("var.push8 0", second.text, a, value);
        }
        // Both operands are arguments; the third argument is past the count, the integer 0.
        source += fmt::format("push.zero\npush.int {}\npush.int {}\ncall 2, pair_op\nyield\n", a, b);
        want.push_back(expect(a, b));
        source += fmt::format("push.zero\npush.int {}\npush.int {}\ncall 2, past_op\nyield\n", a, b);
        // past_op reads arg 3 with only two arguments given, so the expected result is that of a
        // and 0.
        want.push_back(expect(a, 0));
      }
    }
    // Under a growing pile of values, so that some group finds the stack
    // one or two slots short of full.
    source += "push.int 5\nvar.store 0\npush.int -3\nvar.store 1\n";
    // Every round leaves one more zero underneath, so the groups run at 40 successive depths and
    // some of them meet the point where the stack has to grow.
    for (int depth = 0; depth < 40; ++depth) {
      source += "push.zero\n";
      groups("var.push 0", "var.push 1", 5, -3);
    }
    // Takes away the 40 zeros, one for each round.
    source += "discard 40\n";
    // Too near the end of the code for a group.
    source += "var.push 0\nvar.push 1\n" + std::string(op.mnemonic) + "\nyield\nend\n";
    want.push_back(expect(5, -3));
    source += std::string("pair_op:\narg 1\narg 2\n") + op.mnemonic + "\nreturn\n";
    source += std::string("past_op:\narg 1\narg 3\n") + op.mnemonic + "\nreturn\n";
    EXPECT_EQ(Yields(source), want);
    // Ends the binding before the next operator's handler runs directly on the machine's stack.
    Vm()->UnloadModule();
  }
}

// The slots for variables are made by the body when it starts, and only as many as the stack
// lacks.
TEST_F(InterpreterTest, TheModuleBodyReservesTheVariablesBelowItsFrame) {
  ScriptValue* out = Out();
  ASSERT_EQ(RunBody(R"(
    .variables 5
        native 0, 7
        pop
        var.push 4
        typeof
        yield
        end
  )",
                    out),
            0u);
  // Variable 4 is the last of the five and was never stored to, so its type is nil.
  EXPECT_EQ(Look(*out), I(ScriptType::Nil));
  ASSERT_EQ(calls.size(), 1u);
  // Five nils, then the frame's three words, then the native's arguments.
  EXPECT_EQ(calls[0].argumentPayloads, ScriptStack::PayloadAddress(Vm(), 8));
  // A stack that already holds the variables gets no more.
  ScriptVm* vm = Vm();
  vm->LoadModule(vm->module);
  // Puts six integers on the stack between binding and running, one more than the module needs.
  // The body takes them as its variables, and variable 4 is then the integer 4.
  for (s32 i = 0; i < 6; ++i) {
    ScriptStack::PushInt(vm, i);
  }
  ASSERT_EQ(vm->RunModuleBody(out), 0u);
  // 6 values and 3 frame words put the arguments at slot 9. That works out only because binding
  // again dropped what the suspended first run still had on the stack.
  EXPECT_EQ(calls[1].argumentPayloads, ScriptStack::PayloadAddress(vm, 9));
  EXPECT_EQ(Look(*out), I(ScriptType::Int));
  out->Release();
}

// Faults of two weights: a missing constant or type raises the assertion and gives nil, while an
// unknown operator number ends the run.
TEST_F(InterpreterTest, BrokenInvariantsOfTheCodeRaiseTheAssertionAndGoOn) {
  ScopedLogCapture log;
  auto seen = Yields(R"(
    .const only, int 1
        const 5              ; no such constant: nil
        yield
        push.int8 1
        create 100, 0, 1     ; no such type: the argument goes, nil comes
        yield
        push.int8 2
        op 30                ; no such operator
        end
  )");
  EXPECT_EQ(seen, (std::vector<Seen>{N(), N()}));
  EXPECT_TRUE(log.Contains(kAssertionTrap));
  // Without the last instruction the code would have reached its end and left the machine idle;
  // Stopped shows that op 30 ended it.
  EXPECT_EQ(Vm()->runState, ScriptRunState::Stopped);
}

}  // namespace

namespace {

// Everything a run leaves that the game or its log can see.
struct Outcome {
  std::vector<Seen> yields;
  u32 answer = 0;
  u32 runState = 0;
  // What out holds after the final answer, which a stop or the end of the code has written after
  // the last yield.
  Seen out;
  // The values still on the stack when the run is over, so paths that give equal yields but clean
  // up differently are told apart.
  std::vector<Seen> stack;
  // The log in order. A fault has to be reported with the same messages on both paths.
  std::vector<std::string> messages;
  std::vector<u32> nestedAnswers;
  // Each native call as the native saw it, and the source position last set.
  std::vector<std::string> calls;
  // The guest address of the name, compared as a number; that is enough because both runs use the
  // same placed module.
  u32 sourceName = 0;
  s32 sourceLine = 0;
  // Heap use after the module was unloaded, so a reference that only one path forgets to drop
  // makes the outcomes differ.
  u32 usedBlocks = 0;
  u32 usedBytes = 0;

  // Compares every member in order of declaration, so a field added to the struct takes part
  // without further code. Values go through the comparison of Seen and texts therefore by their
  // bytes.
  bool operator==(const Outcome&) const = default;
};

// Prints the parts that help to find a difference. The heap figures and the nested answers are
// compared but not printed.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "answer " << o.answer << ", state " << o.runState << ", out ";
  PrintTo(o.out, os);
  *os << ", yields";
  for (const Seen& s : o.yields) {
    *os << " ";
    PrintTo(s, os);
  }
  *os << ", stack";
  for (const Seen& s : o.stack) {
    *os << " ";
    PrintTo(s, os);
  }
  for (const std::string& m : o.messages) {
    *os << "\n  " << m;
  }
  for (const std::string& c : o.calls) {
    *os << "\n  call " << c;
  }
  *os << "\n  source " << o.sourceName << " line " << o.sourceLine;
}

// Adds running one module on a chosen path and gathering the outcome. Both paths go through the
// same Run, so whatever differs comes from the interpreter.
class DecodedCodeTest : public InterpreterTest {
 public:
  // The switch outlives the fixture, so it is put back here too, for a test that ended early with
  // the general path still selected.
  void TearDown() override {
    ScriptCodeCache::SetGeneralPathOnly(false);
    InterpreterTest::TearDown();
  }

  // Runs the module body of `module` and every resumption after a yield,
  // on the general path alone or on the decoded cells.
  Outcome Run(u32 module, bool general_only) {
    // Chosen before the module is bound, so the whole run, from its first instruction, is on one
    // path.
    ScriptCodeCache::SetGeneralPathOnly(general_only);
    // The records of the test natives grow from call to call and would otherwise mix this run with
    // the one before.
    calls.clear();
    nestedAnswers.clear();
    nestedResults.clear();
    Outcome o;
    {
      ScopedLogCapture log;
      ScriptValue* out = Out();
      Vm()->LoadModule(module);
      u32 a = Vm()->RunModuleBody(out);
      // The limit of 1000 resumptions ends a script that would yield for ever; both paths would
      // then be cut at the same place.
      for (int i = 0; i < 1000 && a == 0 && Vm()->runState == ScriptRunState::Yielded; ++i) {
        o.yields.push_back(Look(*out));
        a = Vm()->Resume(out, ScriptType::Any);
      }
      o.answer = a;
      o.runState = Vm()->runState;
      for (const NativeCall& c : calls) {
        // The text holds the guest addresses of the argument types and payloads besides the
        // values, so the paths also have to place the arguments in the same slots.
        std::string text = fmt::format("{} first {} types {:08X} payloads {:08X}", c.id, c.firstCall, c.argumentTypes,
                                       c.argumentPayloads);
        for (const ScriptValue& v : c.arguments) {
          text += fmt::format(" ({:08X}, {})", v.payload.value(), v.type.value());
        }
        o.calls.push_back(text);
      }
      o.sourceName = Vm()->sourceName;
      o.sourceLine = Vm()->sourceLine;
      o.out = Look(*out);
      // Has to be read before the module is unloaded, while the run's stack is still in place.
      for (const ScriptValue& v : Stack()) {
        o.stack.push_back(Look(v));
      }
      out->Release();
      // Read before unloading, because that drops the module's decoded form and the count would
      // always be 0.
      decodedForms = ScriptCodeCache::Size();
      Vm()->UnloadModule();
      // Taken after unloading, so messages from that step are compared as well, and inside the
      // block because the capture ends with it.
      o.messages = log.Messages();
    }
    o.nestedAnswers = nestedAnswers;
    // Measured once out and the module are gone; what remains in use is what the run itself left.
    HeapStatistics heap = HeapUse();
    o.usedBlocks = heap.usedBlocks;
    o.usedBytes = heap.usedBytes;
    ScriptCodeCache::SetGeneralPathOnly(false);
    return o;
  }

  // How many decoded forms existed at the end of the last run. It lies outside Outcome because it
  // is meant to differ between the paths.
  u32 decodedForms = 0;
};

// The decoded cells are a faster way to run the instructions the general
// path runs one by one: on every case, each kind of cell on its common
// path and on every way off it (other types, values that need reference
// work, a stack that is full or grows, slots and jumps outside their
// bounds, code that ends mid-group), both leave the same values, answers,
// stack, log and heap. The decoded run goes twice: once filling the cells,
// once on cells already filled.
TEST_F(DecodedCodeTest, TheDecodedPathAgreesWithTheGeneralPath) {
  struct Case {
    const char* name;
    const char* source;
  };
  // The sources hold no expected results: the general path supplies them. Some have values that
  // are easy to check by hand, such as fib of 15, which is 610, or the loop of groups, which adds
  // 0 to 999 and yields 499500. Small .stack sizes force growth in the middle of a group or a
  // native call, and the .byte lines cut an instruction short at the end of the code. Broken
  // sources belong here too, because both paths have to stop with the same stack and messages.
  const Case cases[] = {
      {"pushes and constants", R"(
    .const number, int 5
    .const real, float -0.5
    .const words, text "module text"
    .const none, nil
        push.int 0x12345678
        push.uint 7
        push.float 2.5
        push.handle 9
        push.int8 -1
        push.int16 -300
        push.intu8 200
        push.intu16 60000
        push.uint8 255
        push.uint16 65535
        push.zero
        push.nil
        const number
        const.8 real
        const words
        const none
        const 9
        push.text "inline"
        new.text "fresh"
        yield
        end)"},
      {"copies and stores over plain values and texts", R"(
    .variables 3
        new.text "a"
        var.store 0
        push.int8 10
        var.store 1
        push.float 1.5
        var.store 2
        var.push 0
        var.push8 1
        var.push 2
        copy 1
        copy.16 3
        copy.32 2
        yield
        push.int8 9
        store 2
        new.text "b"
        store.16 3
        push.int8 4
        var.store 0
        push.int8 5
        var.store 1
        var.push8 0
        var.push8 1
        add
        var.store 2
        var.push 2
        yield
        copy 1
        store 1
        end)"},
      {"slots and variables outside the stack", R"(
    .variables 1
        push.int8 1
        copy 5
        end)"},
      {"a store over a slot outside the stack", R"(
        push.int8 1
        store 7
        end)"},
      {"a variable past the stack", R"(
    .variables 2
        var.push8 40
        end)"},
      {"a negative variable", R"(
    .variables 2
        push.int8 1
        var.store -1
        end)"},
      {"jumps, chains of jumps and tests of every type", R"(
    .variables 1
        push.int8 0
        var.store 0
        jump a
    b:  jump c
    a:  jump b
    c:  push.int8 1
        jump.true t1
        push.int8 100
        yield
    t1: push.uint 0
        jump.false t2
        push.int8 101
        yield
    t2: push.float -0.0
        jump.true bad
        push.float nan
        jump.false bad
        push.nil
        jump.true bad
        push.text "x"
        jump.false bad
        new.text "y"
        jump.false bad
        push.int8 7
        yield
        push.float 0.25
        jump.true chain
    bad:
        push.int8 -1
        yield
        end
    chain:
        jump chain2
    chain2:
        push.int8 8
        yield
        end)"},
      {"a test of an empty stack", R"(
        jump.true here
    here:
        end)"},
      {"discards over plain values and texts", R"(
        push.int8 1
        new.text "t"
        push.float 2
        discard 2
        yield
        new.text "u"
        push.int8 3
        discard.plus1 1
        push.int8 4
        new.text "v"
        pop
        pop
        yield
        discard 5
        end)"},
      {"calls, recursion, returns of texts and frames", R"(
    .function fib
        push.zero
        push.int8 15
        call 1, fib
        yield
        push.zero
        push.int8 2
        call 1, text_of
        yield
        push.zero
        push.int8 1
        push.int8 2
        call 2, args
        yield
        end
    fib:
        arg 1
        push.int8 2
        lt
        jump.false recurse
        arg 1
        return
    recurse:
        push.zero
        arg 1
        push.int8 1
        sub
        call 1, fib
        push.zero
        arg 1
        push.int8 2
        sub
        call 1, fib
        add
        return
    text_of:
        new.text "ret"
        arg 1
        pop
        return.alt
    args:
        arg 0
        arg 1
        arg 2
        arg 3
        arg.16 -1
        add
        add
        add
        add
        return)"},
      {"a return outside a frame", R"(
        discard 3
        return)"},
      {"groups of every form, sink and operand", R"(
    .variables 4
        push.int 0x7FFFFFFF
        var.store 0
        push.int -9
        var.store 1
        var.push 0
        var.push 1
        add
        yield
        var.push 0
        push.int8 -3
        mul
        var.store 2
        var.push 2
        yield
        var.push8 1
        push.intu16 50000
        sub
        var.store 0
        var.push 0
        yield
        var.push 1
        push.int16 -20000
        xor
        yield
        push.int 65535
        push.int 70000
        or
        yield
        push.int8 6
        var.push 1
        and
        yield
        var.push 1
        var.push 1
        eq
        jump.false bad
        var.push 1
        push.zero
        ne
        jump.true g2
    bad:
        push.int8 -1
        yield
        end
    g2: var.push 1
        push.int8 -9
        le
        jump.false bad
        var.push 1
        push.int8 5
        le
        jump.false bad
        var.push 0
        push.int8 -1
        lt
        jump.false bad
        var.push 1
        push.int8 -9
        gt
        jump.true bad
        var.push 1
        push.int8 -10
        ge
        jump.false bad
        push.zero
        push.int8 5
        push.int8 6
        call 2, f
        yield
        var.push 1
        var.push 1
        div
        yield
        var.push 1
        var.push 1
        rem
        yield
        var.push 1
        var.push 1
        shl
        yield
        end
    f:  arg 1
        arg 2
        mul
        arg 1
        arg 3
        sub
        add
        var.push 1
        arg 2
        add
        add
        arg 2
        arg 2
        gt
        jump.true bad
        return)"},
      {"groups whose operands are not integers", R"(
    .variables 3
        push.float 1.5
        var.store 0
        new.text "s"
        var.store 1
        push.uint 3
        var.store 2
        var.push 0
        push.int8 1
        add
        yield
        var.push 2
        push.int8 1
        add
        yield
        push.int8 1
        var.push 0
        lt
        jump.true t
        push.int8 0
        yield
    t:  var.push 1
        var.push 1
        eq
        yield
        push.int8 2
        push.int8 3
        add
        var.store 1
        var.push 1
        yield
        end)"},
      {"a group whose store takes a slot holding a text", R"(
    .variables 2
        new.text "held"
        var.store 0
        push.int8 1
        var.store 1
        var.push 1
        push.int8 2
        add
        var.store 0
        var.push 0
        yield
        push.int8 7
        push.int8 8
        mul
        var.store 3
        end)"},
      {"an operator whose store is outside the stack", R"(
        push.int8 1
        push.int8 2
        add
        var.store 5
        end)"},
      {"a jump into the middle of a group", R"(
    .variables 2
        push.int8 3
        var.store 0
        push.int8 4
        var.store 1
        push.int8 10
        jump mid
        var.push 0
    mid:
        var.push 1
        add
        var.store 0
        var.push 0
        yield
        end)"},
      {"integer operators on the stack with every sink", R"(
    .variables 1
        push.int8 1
        push.int8 2
        push.int8 3
        add
        add
        var.store 0
        var.push 0
        yield
        push.int 100000
        push.int 3
        push.int 200000
        mul
        lt
        jump.false bad
        push.int 100000
        push.float 3
        lt
        jump.true t
    bad:
        push.int8 -1
        yield
        end
    t:  push.uint 1
        push.int8 1
        add
        yield
        push.float 1
        push.float 2
        add
        var.store 0
        var.push 0
        yield
        push.int8 1
        push.int8 2
        op 20
        op 21
        yield
        end)"},
      {"an operator without its operands", R"(
        push.int8 1
        add
        end)"},
      {"a stack that grows until it is full", R"(
    .stack 8
    loop:
        push.zero
        jump loop)"},
      {"groups on a stack that grows", R"(
    .stack 4
    .variables 2
        push.int8 5
        var.store 0
        push.int8 -3
        var.store 1
        var.push 0
        var.push 1
        add
        var.push 0
        var.push 1
        sub
        var.push 0
        var.push 1
        mul
        var.push 0
        var.push 1
        lt
        var.push 0
        var.push 1
        gt
        var.push 0
        var.push 1
        add
        var.store 0
        var.push 0
        var.push 1
        sub
        yield
        end)"},
      {"a loop of groups", R"(
    .variables 2
        push.zero
        var.store 0
        push.zero
        var.store 1
    loop:
        var.push 1
        var.push 0
        add
        var.store 1
        var.push 0
        push.int8 1
        add
        var.store 0
        var.push 0
        push.int16 1000
        lt
        jump.true loop
        var.push 1
        yield
        end)"},
      {"natives, calls again and a nested run", R"(
    .function inner
        push.int8 2
        push.int8 3
        native 2, 2
        yield
        native 0, 3
        yield
        push.uint #inner
        native 1, 5
        yield
        push.int8 1
        push.int8 2
        add
        native 1, 1
        yield
        native 0, 4
        end
    inner:
        push.int8 20
        push.int8 22
        add
        return)"},
      {"located natives, a stop and natives at the end of the code", R"(
    .source first, "a.scr"
    .source second, "b.scr"
        push.int8 4
        push.int8 5
        native.at 2, 2, second, 12
        yield
        native.at 0, 7, -1, 13
        yield
        native 1, 1
        yield
        push.int8 7
        native.at 1, 4, first, 14
        end)"},
      {"natives over texts, with text results, in a loop", R"(
    .variables 2
        new.text "kept"
        var.store 0
        push.zero
        var.store 1
    loop:
        var.push 0
        new.text "dropped"
        native 2, 1
        var.store 0
        var.push 0
        native 1, 1
        pop
        var.push 1
        native 1, 1
        push.int8 1
        add
        var.store 1
        var.push 1
        push.int8 3
        lt
        jump.true loop
        var.push 0
        yield
        push.float 1.5
        push.nil
        native 2, 2
        yield
        native 0, 1
        yield
        end)"},
      {"natives on a stack that grows", R"(
    .stack 4
        push.int8 1
        push.int8 2
        push.int8 3
        native 3, 2
        push.int8 4
        push.int8 5
        native 2, 2
        native 1, 1
        push.uint #inner
        native 1, 5
        yield
        end
    inner:
        push.int8 1
        push.int8 2
        push.int8 3
        push.int8 4
        push.int8 5
        native 5, 2
        return)"},
      {"a native whose nested run moves the stack", R"(
    .stack 4
    .function inner
        push.int8 7
        push.uint #inner
        native 1, 5
        yield
        native 2, 2
        yield
        end
    inner:
        push.int8 1
        push.int8 2
        push.int8 3
        push.int8 4
        native 4, 2
        return)"},
      {"natives followed by jumps, into a loop and out of the code", R"(
    .variables 1
        push.zero
        var.store 0
    loop:
        var.push 0
        native 1, 1
        jump bump
        push.int8 99
        yield
    bump:
        push.int8 1
        add
        var.store 0
        var.push 0
        push.int8 3
        native.at 2, 2, -1, 9
        jump check
        end
    check:
        push.int8 6
        lt
        jump.true loop
        var.push 0
        yield
        native 0, 1
        jump out
        end
    out:
        jump 1000)"},
      {"a native that stops the script under texts", R"(
        new.text "a"
        new.text "b"
        native 2, 4
        yield
        end)"},
      {"constants pushed onto a native's result, with every sink", R"(
    .variables 3
        new.text "held"
        var.store 2
        push.int8 5
        native 1, 1
        push.int8 1
        add
        var.store 0
        var.push 0
        yield
        var.push 0
        native 1, 1
        push.int16 -300
        mul
        yield
        var.push 0
        native 1, 1
        push.intu16 60000
        sub
        var.store 2
        var.push 2
        yield
        var.push 0
        native 1, 1
        push.int8 7
        lt
        jump.true bad
        var.push 0
        native 1, 1
        push.int8 6
        eq
        jump.false bad
        var.push 0
        native 1, 1
        push.zero
        ne
        jump.true t
    bad:
        push.int8 -1
        yield
        end
    t:  push.float 1.5
        native 1, 1
        push.int8 1
        add
        yield
        push.text "x"
        native 1, 1
        push.int8 1
        eq
        yield
        var.push 0
        native 1, 1
        push.int8 2
        xor
        var.store 40
        end)"},
      {"constants pushed onto the top of a stack that grows until it is full", R"(
    .stack 8
    loop:
        push.zero
        native 1, 1
        push.int8 1
        add
        jump loop)"},
      {"a constant pushed onto the top at the end of the code", R"(
        push.int8 1
        native 1, 1
        push.int8 2)"},
      {"a native that leaves a run state no native may", R"(
        push.int8 1
        native 1, 6
        yield
        end)"},
      {"native arguments below the stack", R"(
        push.int8 1
        native 3, 2
        end)"},
      {"a native as the code's last instruction", R"(
        push.int8 1
        native 1, 1)"},
      {"a native cut short by the end of the code", R"(
        push.int8 1
        .byte 18, 1)"},
      {"a located native cut short by the end of the code", R"(
        push.int8 1
        .byte 50, 1, 0, 1, 0)"},
      {"unused opcodes and no-operations", R"(
        nop
        nop.alt
        .byte 200, 201, 255
        push.int8 3
        yield
        end)"},
      {"code without an end", R"(
        push.int8 1
        push.int8 2)"},
      {"a group at the end of the code", R"(
    .variables 2
        push.int8 1
        var.store 0
        push.int8 2
        var.store 1
        var.push 0
        var.push 1
        add
        .byte 43)"},
      {"a group cut short by the end of the code", R"(
    .variables 2
        var.push 0
        var.push 1
        .byte 76)"},
      {"broken jumps", R"(
        push.int8 1
        jump.true 1000)"},
      {"a broken call", R"(
        push.zero
        call 0, 5000
        end)"},
      {"a jump to itself after a yield", R"(
        push.int8 1
        yield
        push.int8 2
        jump.true out
        end
    out:
        push.int8 3
        yield
        end)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Placed once and used for all runs of the case, so the guest addresses in the outcomes can be
    // compared directly.
    u32 module = Module(c.source);
    Outcome general = Run(module, true);
    // Shows that the switch worked: the general run made no decoded form, the next one exactly
    // one. Without these checks both runs could take the same path and agree for no reason.
    EXPECT_EQ(decodedForms, 0u);
    Outcome filling = Run(module, false);
    EXPECT_EQ(decodedForms, 1u);
    Outcome filled = Run(module, false);
    EXPECT_EQ(filling, general);
    EXPECT_EQ(filled, general);
    // Natives again through the game's own slot, which the decoded cell
    // runs in place: the same natives, so the same outcome.
    UseGameNativeSlot();
    // The general path is run again with the other slot, to show first that the slot itself
    // changes nothing, then the decoded path twice. All are held against the outcome from the test
    // slot.
    EXPECT_EQ(Run(module, true), general);
    EXPECT_EQ(Run(module, false), general);
    EXPECT_EQ(Run(module, false), general);
    // The next case starts with its reference run on the test slot.
    UseTestNativeSlot();
  }
}

// Code that begins inside the module's header reads the reference count
// that binding writes: a machine binding the module changes such code, and
// the run must see the change.
TEST_F(DecodedCodeTest, CodeOverlappingTheHeaderIsReadAsItIsNow) {
  // The assembled code is 7 bytes long: a push with its four operand bytes, the yield and the end.
  // The steps below move its start one byte forward into the header.
  std::vector<u8> bytes = Assemble("push.int 7\nyield\nend\n");
  // Guest words are big-endian, so the first byte is the highest.
  auto word = [&](size_t at) {
    return u32{bytes[at]} << 24 | u32{bytes[at + 1]} << 16 | u32{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  auto set_word = [&](size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) {
      bytes[at + static_cast<size_t>(i)] = static_cast<u8>(v >> (24 - 8 * i));
    }
  };
  // The change below relies on the code following the header at once; with anything between them
  // the tail would be written over it.
  ASSERT_EQ(word(12), ScriptModule::kHeaderSize);
  // The code's first byte is the count's low byte; after it, the operand
  // of the push the count's value names (1: an integer, 2: an identifier).
  const u8 tail[] = {0, 0, 0, 7, ScriptOpcode::Yield, ScriptOpcode::End};
  std::copy(std::begin(tail), std::end(tail), bytes.begin() + ScriptModule::kHeaderSize);
  // The reference count is the header's last word, and being big-endian it has its low byte last,
  // so the code starts one byte before the header ends.
  set_word(12, ScriptModule::kHeaderSize - 1);  // the code offset
  set_word(16, 7);                              // the code size
  const u32 module = Place(bytes);
  PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
  ScriptValue* out = Out();
  // Binds, runs to the yield and on to the end, and answers the yielded value.
  auto run = [&] {
    Vm()->LoadModule(module);
    EXPECT_EQ(Vm()->RunModuleBody(out), 0u);
    Seen yielded = Look(*out);
    EXPECT_EQ(Vm()->Resume(out, ScriptType::Any), 1u);
    return yielded;
  };
  // This machine's binding is the only one, so the count is 1 and the first instruction pushes an
  // integer.
  EXPECT_EQ(run(), I(7));
  // Another machine binds the module.
  ScriptModule::At(module).referenceCount = 2;
  // An instruction decoded during the first run and used again would give the integer 7; the
  // unsigned 7 proves that the byte was read anew.
  EXPECT_EQ(run(), U(7));
  // Takes back the pretended reference, so unloading finds the one binding that really exists.
  ScriptModule::At(module).referenceCount = 1;
  Vm()->UnloadModule();
  out->Release();
}

// A decoded form is true to the bytes it was made from: once a module's
// memory is unloaded and holds another module, the next run decodes the
// new code; and declaring the memory as fresh data forgets its forms even
// while a machine still holds the module.
TEST_F(DecodedCodeTest, ModuleMemoryHoldingNewCodeIsDecodedAfresh) {
  // The same length and layout, so only the bytes tell them apart.
  const std::vector<u8> first = Assemble("push.int8 1\npush.int8 2\nadd\nyield\nend\n");
  const std::vector<u8> second = Assemble("push.int8 5\npush.int8 7\nmul\nyield\nend\n");
  // Both modules are written to the same block with one size, so a difference in length would
  // leave old bytes behind or write past the end.
  ASSERT_EQ(first.size(), second.size());
  const u32 block = Place(first);
  const u32 size = static_cast<u32>(first.size());
  PrepareScriptModule(block, block, size);
  ScriptValue* out = Out();
  // Loads the module and answers what it yields; the run then goes on to
  // its end. Loading the module the machine holds keeps its form.
  auto run = [&] {
    Vm()->LoadModule(block);
    EXPECT_EQ(Vm()->RunModuleBody(out), 0u);
    // Also holds on the second run of the same binding, so running again uses the form there is
    // and does not add another.
    EXPECT_EQ(ScriptCodeCache::Size(), 1u);
    Seen yielded = Look(*out);
    // Goes on to the end, so no suspended run is left when the memory is rewritten.
    EXPECT_EQ(Vm()->Resume(out, ScriptType::Any), 1u);
    return yielded;
  };

  // Loaded, run twice, unloaded; the other module in its place.
  const struct {
    // 1+2 is 3 and 5*7 is 35. The first code comes back in the third turn, so a form kept from the
    // first turn would go unnoticed there, but the second turn would already have failed on it.
    const std::vector<u8>* code;
    s32 result;
  } turns[] = {{&first, 3}, {&second, 35}, {&first, 3}};
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.result);
    // Writing is allowed here because no machine holds the module at this point. It replaces the
    // header too, so the module has to be prepared again before it can be bound.
    tol::memory::Write(block, turn.code->data(), size);
    PrepareScriptModule(block, block, size);
    EXPECT_EQ(run(), I(turn.result));
    // The second run binds a module the machine already holds, which keeps the decoded form; the
    // result has to stay the same.
    EXPECT_EQ(run(), I(turn.result));
    Vm()->UnloadModule();
    EXPECT_EQ(ScriptCodeCache::Size(), 0u);
  }

  // Binds once more and this time keeps the binding, so the next step meets a module in use.
  EXPECT_EQ(run(), I(3));
  {
    // Declaring the block as new data is enough to drop the form, although nothing has been
    // unloaded. The size check stands inside the scope to see the effect of the declaration
    // itself.
    ScriptModuleBlock fresh(block, size);
    EXPECT_EQ(ScriptCodeCache::Size(), 0u);
  }
  Vm()->UnloadModule();
  out->Release();
}

}  // namespace
