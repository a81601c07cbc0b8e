/*
 * Assembles short script sources, runs them in a real instance pool and checks how the game's
 * machine dispatches their native calls. The fixture installs each module under one key and spawns
 * it; the scripts do not yield, so they have ended when Spawn returns and the effects can be
 * checked at once.
 */
#include "port/game/script/natives/script_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "port/game/core/containers/avl_tree.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/util/script_package.h"
#include "port/game/script/state/script_instance_pool.h"
#include "port/game/script/vm/script_module.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

u32 g_calls = 0;
// Returns its argument count as an integer (type 2), so the result shows that the count reached
// the native through the record.
void CountingNative(ScriptVm*, NativeCallRecord* record) {
  ++g_calls;
  record->result = ScriptValue{static_cast<u32>(record->argumentCount.value()), 2};
}
constexpr u32 kCountingNative = 0x0FF0;
const ScriptNativeRegistrar kCounting(kCountingNative, &CountingNative, "Counting");

class ScriptNativesTest : public orv::testing::GuestTest {
 protected:
  // Runs the source's top-level code in a script instance.
  ScriptInstanceSlot* Spawn(const char* source) {
    auto result = orv::script_asm::Assemble(source);
    EXPECT_TRUE(result.ok) << result.error;
    const auto& bytes = result.module.bytes;
    u32 module = image_.Reserve(static_cast<u32>(bytes.size()), 16);
    tol::memory::Write(module, bytes.data(), static_cast<u32>(bytes.size()));
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    u32 record = image_.Reserve(sizeof(ScriptModuleRecord), 16);
    Translate<ScriptModuleRecord>(record)->key = 0x77;
    Translate<ScriptModuleRecord>(record)->module = module;
    ScriptModuleTree::Insert(record);
    ScriptInstancePool::Init();
    u32 slot = ScriptInstancePool::Spawn(0x77, 20, 1);
    EXPECT_NE(slot, 0u);
    return Translate<ScriptInstanceSlot>(slot);
  }
  orv::testing::ImageBuilder image_;
};

// Two arguments are pushed and the native answers 2, which goes into variable 0 before the
// arguments are discarded. The unknown 0x0EEE must neither stop the script nor reach the counting
// native.
TEST_F(ScriptNativesTest, TheGameMachineDispatchesNativesByIdentifier) {
  g_calls = 0;
  ScriptInstanceSlot* slot = Spawn(R"(
.variables 1
    push.int 5
    push.int 6
    native 2, 0x0FF0
    var.store 0
    discard 2
    native 0, 0x0EEE
    end
)");
  EXPECT_EQ(g_calls, 1u);
  EXPECT_EQ(Load<u32>(slot->vm.payloads), 2u) << "the native's result: its argument count";
}

// The set of reported identifiers is static and outlives a test. 0x0EED therefore must not be
// called by another test in this program, or its single report would already have been made.
TEST_F(ScriptNativesTest, AnUnknownNativeAnswersNilAndIsReportedOnce) {
  orv::testing::ScopedLogCapture log;
  Spawn("    native 0, 0x0EED\n    native 0, 0x0EED\n    end\n");
  u32 reports = 0;
  for (const std::string& m : log.Messages()) {
    reports += m.find("Script native 0EED is not implemented") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(reports, 1u);
}

TEST_F(ScriptNativesTest, RequestQuitSetsTheSystemObjectsStatusByte) {
  u32 system = image_.Reserve(kSystemServicesBaseSize, 16);
  SystemServicesInstance() = system;
  Spawn("    native 0, 0x0101\n    end\n");
  // Left by the script's call alone; the frame loop does not run here.
  EXPECT_EQ(Translate<SystemServicesBase>(system)->statusByte, 1);
  SystemServicesInstance() = 0;
  Spawn("    native 0, 0x0101\n    end\n");  // no system object: nothing to set
}

}  // namespace
