#include "port/game/script/instance/instance_script_vm.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

struct Call {
  u32 machine;
  u32 out;
  u32 offset;
  u32 contextSeen;
  bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;
u32 RecordCall(u32 machine, u32 out, u32 offset) {
  g_calls.push_back({machine, out, offset, Translate<InstanceScriptVm>(machine)->contextWord});
  return 1;
}

class InstanceScriptVmTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    machine_ = image_.Reserve(sizeof(InstanceScriptVm));
    std::memset(Translate<u8>(machine_), 0xA5, sizeof(InstanceScriptVm));
    // The script machine's call, when the machine itself is not present.
    if (tol::runtime::LookupFunction(kScriptVmCallAtOffset) == nullptr) {
      tol::runtime::RegisterHostFunction(GuestEntry<&RecordCall>, kScriptVmCallAtOffset, "RecordCall");
      faked_ = true;
    }
  }
  void TearDown() override {
    if (faked_) {
      tol::runtime::UnregisterHostFunction(kScriptVmCallAtOffset);
    }
    GuestTest::TearDown();
  }
  InstanceScriptVm& machine() { return *Translate<InstanceScriptVm>(machine_); }

  orv::testing::ImageBuilder image_;
  u32 machine_ = 0;
  bool faked_ = false;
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
  // The class keeps the base operations but dispatches natives its own way.
  const u32 table = InstanceScriptVm::ClassTable();
  EXPECT_NE(Load<u32>(table + ScriptVmSlot::CallNative),
            Load<u32>(ScriptVm::BaseClassTable() + ScriptVmSlot::CallNative));
}

TEST_F(InstanceScriptVmTest, CallSetsTheContextWordBeforeRunning) {
  InstanceScriptVm::Construct(machine_);
  const u32 out = image_.Words({0x11, 0});
  // Offset -1 names no function: the machine answers 1 and runs nothing.
  EXPECT_EQ(InstanceScriptVm::CallAtOffset(machine_, out, 0xFFFFFFFF, 0xC0DE0001), 1u);
  EXPECT_EQ(machine().contextWord, 0xC0DE0001u);
  EXPECT_EQ(Load<u32>(out), 0x11u);
  if (faked_) {
    EXPECT_EQ(g_calls, (std::vector<Call>{{machine_, out, 0xFFFFFFFF, 0xC0DE0001}}));
  }
}

}  // namespace
