/*
 * Runs assembled script code on a machine built in guest memory and checks what construction
 * writes and when the context word is set. The fixture reserves the machine, fills it with a byte
 * pattern and points two native table entries at a recorder. A test then either constructs the
 * machine directly or has Bind assemble, prepare and load a module first. Recorded calls collect
 * in a global vector that SetUp empties, so a test sees only its own. Results come back through
 * guest values reserved by Out.
 */
#include "port/game/script/instance/instance_script_vm.h"

#include <cstring>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_type.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

// What the natives saw: their number and the machine's context word.
struct Seen {
  u32 number;
  u32 context;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;
// Reads the context word while the native is running, so a word set only after the call would show
// up here as a wrong entry. Answering with the native's own number gives the script something to
// compute with.
void RecordNative(ScriptVm* vm, NativeCallRecord* record) {
  g_seen.push_back({record->functionId, Translate<InstanceScriptVm>(vm->address())->contextWord});
  record->SetResultInt(static_cast<s32>(record->functionId.value()));
}

class InstanceScriptVmTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    g_seen.clear();
    machine_ = image_.Reserve(sizeof(InstanceScriptVm), 16);
    // The pattern tells a word the constructor zeroed from one it never wrote: an untouched u32
    // reads back as 0xA5A5A5A5.
    std::memset(Translate<u8>(machine_), 0xA5, sizeof(InstanceScriptVm));
    // Natives 12 and 13 of group 0 record what they see.
    const u32 array = 0x82600000;
    // The group's table entry has to hold the array's address before a script runs one of its
    // natives. Array entries are four bytes wide, so native 12 sits at array + 48 and native 13 at
    // array + 52.
    image_.WordAt(NativeGroupTable::EntryAddress(0), array);
    const u32 record = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordNative>, "RecordNative");
    image_.WordAt(array + 12 * 4, record);
    image_.WordAt(array + 13 * 4, record);
  }
  InstanceScriptVm& machine() { return *Translate<InstanceScriptVm>(machine_); }

  // Assembles and prepares a module and binds it to the constructed machine.
  void Bind(std::string_view source) {
    auto result = orv::script_asm::Assemble(source);
    ASSERT_TRUE(result.ok) << result.error;
    // Kept in the fixture because Offset looks labels up after this method has returned.
    assembled_ = result.module;
    const u32 size = static_cast<u32>(assembled_.bytes.size());
    const u32 block = image_.Reserve(size, 16);
    tol::memory::Write(block, assembled_.bytes.data(), size);
    PrepareScriptModule(block, block, size);
    // Construction zeroes the module word, so it has to come before LoadModule; the other way
    // round the machine would lose its module again.
    InstanceScriptVm::Construct(machine_);
    machine().base.LoadModule(block);
  }
  u32 Offset(const char* label) const { return assembled_.labels.at(label); }
  u32 Out() {
    u32 out = image_.Reserve(sizeof(ScriptValue), 8);
    *Translate<ScriptValue>(out) = ScriptValue{};
    return out;
  }

  orv::testing::ImageBuilder image_;
  orv::script_asm::Module assembled_;
  u32 machine_ = 0;
};

TEST_F(InstanceScriptVmTest, ConstructionClearsTheMachineAndItsTwoWords) {
  InstanceScriptVm::Construct(machine_);
  const InstanceScriptVm& m = machine();
  EXPECT_EQ(m.base.classTable, InstanceScriptVm::ClassTable());
  EXPECT_EQ(m.base.module, 0u);
  EXPECT_EQ(m.base.payloads, 0u);
  EXPECT_EQ(m.base.types, 0u);
  EXPECT_EQ(m.base.capacity, 0u);
  EXPECT_EQ(m.base.count, 0u);
  EXPECT_EQ(m.base.frameBase, 0u);
  EXPECT_EQ(m.base.runState, ScriptRunState::Idle);
  EXPECT_EQ(m.extraWord, 0u);
  EXPECT_EQ(m.contextWord, 0u);
  EXPECT_EQ(m.base.pc, 0xA5A5A5A5u) << "the program counter is not the constructor's";
  EXPECT_EQ(m.waitCounter, 0xA5A5A5A5u) << "the pool's words are the pool's";
  // The class keeps the base operations but dispatches natives through the
  // game image's native table.
  const u32 table = InstanceScriptVm::ClassTable();
  EXPECT_EQ(Load<u32>(table + ScriptVmSlot::CallNative), kScriptVmCallNative);
}

// Both wrappers run real script code, whose natives find the caller's
// context word already set.
TEST_F(InstanceScriptVmTest, CallsSetTheContextWordBeforeRunningScriptCode) {
  Bind(R"(
    .function probe
    .function sum
        end
    probe:
        native 0, 12
        push.int8 30
        add
        return
    sum:
        native 0, 13
        pop
        arg 1
        arg 2
        add
        return
  )");
  const u32 out = Out();
  // probe gets 12 back from native 12 and adds 30, so the expected payload is 42.
  ASSERT_EQ(InstanceScriptVm::CallAtOffset(machine_, out, Offset("probe"), 0xC0DE0001), 1u);
  EXPECT_EQ(Translate<ScriptValue>(out)->type, ScriptType::Int);
  EXPECT_EQ(Translate<ScriptValue>(out)->payload, 42u);

  const u32 args = image_.Reserve(sizeof(ScriptValue), 8);
  ScriptValue* array = Translate<ScriptValue>(args);
  *array = ScriptValue{};
  ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), array, 2);
  const ScriptValue two{2, ScriptType::Int};
  const ScriptValue five{5, ScriptType::Int};
  ScriptArray::SetByIndex(ScriptArray::Descriptor(), array, 0, &two);
  ScriptArray::SetByIndex(ScriptArray::Descriptor(), array, 1, &five);
  // sum pops the 13 its native answered, so that only the two array elements are added: 2 + 5 = 7.
  ASSERT_EQ(InstanceScriptVm::CallAtOffsetWithArgs(machine_, out, Offset("sum"), 0xC0DE0002, args), 1u);
  EXPECT_EQ(Translate<ScriptValue>(out)->payload, 7u);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{12, 0xC0DE0001}, {13, 0xC0DE0002}}));
  EXPECT_EQ(machine().contextWord, 0xC0DE0002u) << "the context word stays for later natives";
  array->Release();
  Translate<ScriptValue>(out)->Release();
}

TEST_F(InstanceScriptVmTest, NothingToCallStillSetsTheContextWord) {
  Bind(R"(
        end
  )");
  const u32 out = Out();
  *Translate<ScriptValue>(out) = ScriptValue{0x11, ScriptType::Int};
  // Offset -1 names no function: the machine answers 1 and runs nothing.
  EXPECT_EQ(InstanceScriptVm::CallAtOffset(machine_, out, 0xFFFFFFFF, 0xC0DE0003), 1u);
  EXPECT_EQ(machine().contextWord, 0xC0DE0003u);
  EXPECT_EQ(Translate<ScriptValue>(out)->payload, 0x11u);
  // The argument here is a nil value instead of an array, since no function is there to take it.
  EXPECT_EQ(InstanceScriptVm::CallAtOffsetWithArgs(machine_, out, 0xFFFFFFFF, 0xC0DE0004, Out()), 1u);
  EXPECT_EQ(machine().contextWord, 0xC0DE0004u);
  EXPECT_EQ(Translate<ScriptValue>(out)->payload, 0x11u);
  EXPECT_TRUE(g_seen.empty());
}

}  // namespace
