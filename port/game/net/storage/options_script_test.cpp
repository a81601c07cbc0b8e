// The options save script runs through the script-instance pool: its
// spawn, with flag 0, runs the script's body.

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/net/storage/sign_in_monitor.h"
#include "port/game/script/instance/script_instance_pool_test_support.h"

namespace {

using script_pool_test::g_seen;
using script_pool_test::Pool;
using script_pool_test::Seen;

class ScriptInstancePoolTest : public script_pool_test::ScriptInstancePoolFixture {};

TEST_F(ScriptInstancePoolTest, ASpawnWithFlagZeroRunsItsBodyAsTheOptionsSaveScriptNeedsIt) {
  // The start hashes this guest text to find its module, so it must spell the name the module is
  // registered under below.
  image_.TextAt(kOptionsSaveScriptName, "optionssave");
  // The body hands 42 to a native once and then yields in an endless loop, so its instance still
  // holds a slot when the key and flag are read.
  Module("optionssave",
         ".variables 0\n    push.int8 42\n    native 1, 1\n    pop\nloop:\n    push.nil\n"
         "    yield\n    jump loop\n");
  ASSERT_EQ(SignInMonitor::StartOptionsScriptA(image_.Reserve(508)), 1u);
  // Nothing updates the pool after the start, so the spawn itself must have run the body.
  EXPECT_EQ(g_seen, (std::vector<Seen>{{42, 0}}));
  EXPECT_EQ(Pool::Slot(0)->key, NameId("optionssave"));
  EXPECT_EQ(Pool::Slot(0)->spawnFlag, 0);
}

}  // namespace
