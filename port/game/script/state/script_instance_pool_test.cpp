/*
 * Runs small assembled script modules through the real pool and checks their slots, variables and
 * log lines. The fixture assembles source text, places the bytes in guest memory and inserts a
 * record in the module tree, which Spawn then searches by key. The tests cover stepping with
 * hooks, failed spawns with a full pool, and spawning by name.
 */
#include "port/game/script/state/script_instance_pool.h"

#include <gtest/gtest.h>

#include <string>

#include "port/game/core/containers/avl_tree.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/core/util/script_package.h"
#include "port/game/script/vm/script_module.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

// A module that counts its steps in variable 0 and frame-hook calls in
// variable 1, and ends after three steps.
constexpr const char* kCounter = R"(
.variables 2
.const one, int 1
.const three, int 3
.function frame, 0x3618D414
loop:
    var.push 0
    const one
    add
    var.store 0
    var.push 0
    const three
    ge
    jump.true done
    push.nil
    yield
    jump loop
done:
    end

frame:
    var.push 1
    const one
    add
    var.store 1
    push.nil
    return
)";

class ScriptInstancePoolTest : public orv::testing::GuestTest {
 protected:
  // Assembles the source and links it into the module tree under `key`.
  void LoadModule(u32 key, const char* source) {
    // Assembly errors fail the test with the assembler's message. An ASSERT leaves only this
    // helper, so the calling test carries on after it.
    auto result = orv::script_asm::Assemble(source);
    ASSERT_TRUE(result.ok) << result.error;
    const auto& bytes = result.module.bytes;
    u32 module = image_.Reserve(static_cast<u32>(bytes.size()), 16);
    tol::memory::Write(module, bytes.data(), static_cast<u32>(bytes.size()));
    PrepareScriptModule(module, module, static_cast<u32>(bytes.size()));
    u32 record = image_.Reserve(sizeof(ScriptModuleRecord), 16);
    auto* r = Translate<ScriptModuleRecord>(record);
    r->key = key;
    r->module = module;
    // Insert has to answer 1, otherwise Spawn would not find the module under this key.
    ASSERT_EQ(ScriptModuleTree::Insert(record), 1u);
  }
  // Variables are read straight from the machine's payload words, 4 bytes apart, with no check of
  // the index or the type.
  static s32 Variable(const ScriptInstanceSlot* slot, u32 index) {
    return static_cast<s32>(Load<u32>(slot->vm.payloads + index * 4));
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(ScriptInstancePoolTest, AnInstanceRunsStepByStepTakesTheFrameHookAndEndsWhenItsCodeFinishes) {
  LoadModule(0x1234, kCounter);
  ScriptInstancePool::Init();
  // The second pointer entry, at +4, must hold the second slot's address, 76 bytes past the first.
  EXPECT_EQ(Load<u32>(ScriptInstancePool::kSlotPointers + 4), ScriptInstancePool::kSlots + 76);

  u32 slot_address = ScriptInstancePool::Spawn(0x1234, 20, 1);
  ASSERT_NE(slot_address, 0u);
  auto* slot = Translate<ScriptInstanceSlot>(slot_address);
  EXPECT_EQ(slot->key.value(), 0x1234u);
  EXPECT_EQ(Variable(slot, 0), 1) << "spawning ran the code up to its first yield";
  EXPECT_EQ(ScriptInstancePool::Count(), 1u);

  ScriptInstancePool::RunFrameStartHook();
  ScriptInstancePool::RunFrameStartHook();
  // Two frame hooks raise variable 1 from 0 to 2, with no Update in between.
  EXPECT_EQ(Variable(slot, 1), 2);
  EXPECT_EQ(slot->vm.runState.value(), ScriptRunState::Yielded) << "the hook leaves the code where it yielded";

  ScriptInstancePool::Update();
  EXPECT_EQ(Variable(slot, 0), 2);
  ScriptInstancePool::RunSceneHook();  // no such function: nothing happens
  // Variable 0 goes 1 in Spawn, 2 in the first Update and 3 here; 3 >= 3 jumps to done, so this
  // same Update ends the instance.
  ScriptInstancePool::Update();
  EXPECT_EQ(slot->key.value(), 0u) << "the code finished: the slot is free";
  EXPECT_EQ(slot->vm.module.value(), 0u);
  EXPECT_EQ(ScriptInstancePool::Count(), 0u);
}

TEST_F(ScriptInstancePoolTest, SpawningNeedsALoadedModuleAndAFreeSlot) {
  ScriptInstancePool::Init();
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(ScriptInstancePool::Spawn(0x9999, 20, 1), 0u);
  EXPECT_TRUE(log.Contains("Script module 00009999 is not loaded"));

  // This body yields forever, so no slot frees itself: 48 spawns fill the pool and the 49th must
  // fail.
  LoadModule(0x55, ".variables 0\nloop:\n    push.nil\n    yield\n    jump loop\n");
  for (u32 i = 0; i < ScriptInstancePool::kSlotCount; ++i) {
    ASSERT_NE(ScriptInstancePool::Spawn(0x55, 20, 1), 0u) << i;
  }
  EXPECT_EQ(ScriptInstancePool::Spawn(0x55, 20, 1), 0u);
  EXPECT_TRUE(log.Contains("No free script instance slot"));
  ScriptInstancePool::Shutdown();
  EXPECT_EQ(ScriptInstancePool::Count(), 0u);
  // Start is 0, so this checks only that a module can be bound again, without running its body.
  EXPECT_NE(ScriptInstancePool::Spawn(0x55, 20, 0), 0u) << "slots are free again";
}

TEST_F(ScriptInstancePoolTest, SpawnByNameUsesTheNamesIdentifier) {
  // The module is stored under the hash of its name, the same key SpawnByName works out from the
  // guest text.
  LoadModule(NameId("boot"), ".variables 1\n.const one, int 1\n    const one\n    var.store 0\nloop:\n    push.nil\n    yield\n    jump loop\n");
  ScriptInstancePool::Init();
  ScriptInstancePool::SpawnByName(image_.Text("boot"), 1);
  ASSERT_EQ(ScriptInstancePool::Count(), 1u);
  // The pool was empty, so the instance is in slot 0; the value 1 shows that the body ran as far
  // as its first yield.
  EXPECT_EQ(Variable(ScriptInstancePool::Slot(0), 0), 1);
  ScriptInstancePool::ReleaseAll();
  EXPECT_EQ(ScriptInstancePool::Count(), 0u);
}

}  // namespace
