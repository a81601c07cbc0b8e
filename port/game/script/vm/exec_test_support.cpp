/*
 * Runs script modules on a machine whose native calls land in one C++ function, which records each
 * call and then acts by its identifier. SetUp builds a class table that keeps the first three base
 * entries and replaces the fourth, the native call slot. The fixture is reached through a static
 * pointer, because the native receives only the machine, the identifier and the record. A source
 * is assembled, placed in a guest block and prepared before the machine loads it.
 * UseGameNativeSlot takes the longer way through the group table, but ends in the same function.
 */
#include "port/game/script/vm/exec_test_support.h"

#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/vm/script_package.h"

ExecTest* ExecTest::current = nullptr;

namespace {

void CallTestNative(ScriptVm* vm, u32 id, NativeCallRecord* record) {
  ExecTest& t = *ExecTest::current;
  NativeCall call{id, record->firstCall, {}, record->argumentTypes, record->argumentPayloads};
  for (u32 i = 0; i < record->argumentCount; ++i) {
    call.arguments.push_back(record->Argument(i));
  }
  // Recorded before the switch, so CallAgain counts the current call too, and natives called
  // inside Reenter's nested call are listed after Reenter itself.
  t.calls.push_back(call);
  ScriptValue& result = record->result;
  switch (id) {
    case TestNative::Echo:
      if (record->argumentCount > 0) {
        ScriptValue arg = record->Argument(0);
        result.Assign(&arg);
      }
      break;
    case TestNative::Sum: {
      s32 sum = 0;
      for (const ScriptValue& v : call.arguments) {
        sum += v.ToInt();
      }
      result.SetInt(sum);
      break;
    }
    case TestNative::CallAgain: {
      u32 made = 0;
      for (const NativeCall& c : t.calls) {
        made += c.id == TestNative::CallAgain ? 1 : 0;
      }
      // With callAgainTimes at 2 the results are -1, -2 and then 3. The count covers all CallAgain
      // entries recorded so far, so a second round in the same test does not start from zero.
      if (made <= t.callAgainTimes) {
        vm->runState = ScriptRunState::CallAgain;
        result.SetInt(-static_cast<s32>(made));
      } else {
        result.SetInt(static_cast<s32>(made));
      }
      break;
    }
    case TestNative::Stop:
      vm->runState = ScriptRunState::Stopped;
      result.SetInt(99);
      break;
    case TestNative::Reenter:
    case TestNative::ReenterWithArgs: {
      // The arguments are read before the nested call moves the stack.
      ScriptValue name = record->Argument(0);
      ScriptValue args = record->argumentCount > 1 ? record->Argument(1) : ScriptValue{};
      // The plain copy above takes no reference. This one keeps the argument alive through the
      // nested call, and is given back by releasing held, which carries the same value.
      args.AddRef();
      GuestStackFrame frame(sizeof(ScriptValue) * 2);
      ScriptValue* out = frame.as<ScriptValue>();
      ScriptValue* held = out + 1;
      *out = ScriptValue{};
      *held = args;
      u32 offset = static_cast<u32>(vm->FindFunctionByHash(name.payload));
      u32 answer =
          id == TestNative::Reenter ? vm->CallAtOffset(out, offset) : vm->CallAtOffsetWithArgs(out, offset, held);
      t.nestedAnswers.push_back(answer);
      t.nestedResults.push_back(*out);
      // The record's result takes its own reference before the temporary in the stack frame drops
      // its one.
      result.Assign(out);
      out->Release();
      held->Release();
      break;
    }
    case TestNative::BadState:
      vm->runState = ScriptRunState::Yielded;
      result.SetInt(6);
      break;
    default:
      break;
  }
}

// The test natives as the game's slot reaches them: the number comes in the record.
void TestNativeFromRecord(ScriptVm* vm, NativeCallRecord* record) { CallTestNative(vm, record->functionId, record); }

// Group 0's array of the group table: image data.
constexpr u32 kTestNativeArray = 0x82600000;

}  // namespace

void ExecTest::UseGameNativeSlot() {
  const u32 native = orv::testing::ImageBuilder::Bind(GuestEntry<&TestNativeFromRecord>, "TestNativeFromRecord");
  image_.WordAt(NativeGroupTable::EntryAddress(0), kTestNativeArray);
  // The array is indexed by identifier in 4-byte entries, so native 3 sits at 0x8260000C. Entry 0
  // is not filled in.
  for (u32 id = 1; id < 256; ++id) {
    image_.WordAt(kTestNativeArray + id * 4, native);
  }
  u32 base = ScriptVm::BaseClassTable();
  Vm()->classTable =
      image_.DispatchTable({Load<u32>(base), Load<u32>(base + 4), Load<u32>(base + 8), kScriptVmCallNative});
}

void ExecTest::SetUp() {
  VmTest::SetUp();
  current = this;
  RunStaticInitialisers();
  u32 base = ScriptVm::BaseClassTable();
  nativeClassTable =
      image_.DispatchTable({Load<u32>(base), Load<u32>(base + 4), Load<u32>(base + 8),
                            orv::testing::ImageBuilder::Bind(GuestEntry<&CallTestNative>, "CallTestNative")});
  Vm()->classTable = nativeClassTable;
}

void ExecTest::TearDown() {
  current = nullptr;
  VmTest::TearDown();
}

std::vector<u8> ExecTest::Assemble(std::string_view source) {
  auto result = orv::script_asm::Assemble(source);
  EXPECT_TRUE(result.ok) << result.error;
  // Each assembly replaces the module that Offset and Assembled answer from, so offsets into an
  // earlier module must be read before the next one is assembled.
  assembled_ = result.module;
  return result.module.bytes;
}

u32 ExecTest::Place(const std::vector<u8>& bytes, u32 size) {
  if (size < bytes.size()) {
    size = static_cast<u32>(bytes.size());
  }
  u32 block = image_.Reserve(size, 16);
  if (!bytes.empty()) {
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
  }
  return block;
}

u32 ExecTest::Module(std::string_view source) {
  std::vector<u8> bytes = Assemble(source);
  u32 block = Place(bytes);
  PrepareScriptModule(block, block, static_cast<u32>(bytes.size()));
  return block;
}

u32 ExecTest::RunBody(std::string_view source, ScriptValue* out) {
  u32 module = Module(source);
  Vm()->LoadModule(module);
  return Vm()->RunModuleBody(out);
}

// The copies take no references, so they suit comparisons only while something else keeps the
// payloads alive.
std::vector<ScriptValue> ExecTest::Stack() {
  std::vector<ScriptValue> values;
  for (u32 i = 0; i < Count(); ++i) {
    values.push_back(ScriptValue{ScriptStack::SlotPayload(Vm(), i), ScriptStack::SlotType(Vm(), i)});
  }
  return values;
}
