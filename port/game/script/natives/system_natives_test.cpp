#include "port/game/script/natives/system_natives.h"

#include <gtest/gtest.h>

#include "port/game/core/system/system_services_base.h"
#include "port/game/core/util/script_package.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/system/statics/static_initialisers.h"
#include "port/game/world/frame/frame_globals.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

class SystemNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    // Number 0x0101 leads to the native, as in the synthetic title.
    const u32 array = 0x82600000 + 256 * 4;
    image_.WordAt(NativeGroupTable::EntryAddress(1), array);
    image_.WordAt(array + 4, 0x8243F7D0);
  }

  // Runs a script on a machine of the game's class that calls number
  // 0x0101 and answers the native's result.
  void RunQuitScript() {
    auto assembled = orv::script_asm::Assemble("    native 0, 0x0101\n    return\n");
    ASSERT_TRUE(assembled.ok) << assembled.error;
    const auto& bytes = assembled.module.bytes;
    u32 module = image_.Reserve(static_cast<u32>(bytes.size()), 16);
    tol::memory::Write(module, bytes.data(), static_cast<u32>(bytes.size()));
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    u32 machine = image_.Reserve(sizeof(InstanceScriptVm), 16);
    InstanceScriptVm::Construct(machine);
    ScriptVm& vm = Translate<InstanceScriptVm>(machine)->base;
    vm.LoadModule(module);
    u32 out = image_.Reserve(sizeof(ScriptValue), 8);
    *Translate<ScriptValue>(out) = ScriptValue{};
    EXPECT_EQ(vm.RunModuleBody(Translate<ScriptValue>(out)), 1u);
    EXPECT_EQ(Translate<ScriptValue>(out)->type, ScriptType::Nil) << "the native writes no result";
  }

  orv::testing::ImageBuilder image_;
};

TEST_F(SystemNativesTest, SetSystemByteFourSetsTheByteTheQuitTestReads) {
  u32 system = image_.Reserve(kSystemServicesBaseSize, 16);
  SystemServicesInstance() = system;
  FramesRun() = 17;
  orv::testing::ScopedLogCapture log;
  RunQuitScript();
  EXPECT_EQ(Translate<SystemServicesBase>(system)->statusByte, 1);
  EXPECT_TRUE(log.Contains("A script asks the game to end on frame 17"));
}

TEST_F(SystemNativesTest, SetSystemByteFourWithoutASystemObjectDoesNothing) {
  SystemServicesInstance() = 0;
  orv::testing::ScopedLogCapture log;
  RunQuitScript();
  EXPECT_FALSE(log.Contains("end on frame"));
}

}  // namespace
