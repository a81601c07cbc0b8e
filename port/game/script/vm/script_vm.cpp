/*
 * Supplies the base machine's class table and its starting state. Memory operations pass straight
 * to the small-block allocator, and the remaining two entries do nothing.
 */
#include "port/game/script/vm/script_vm.h"

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/vm/script_stack.h"

namespace {

// The entries have to stay in ScriptVmSlot order, because an operation is found by its slot in
// this table.
const GuestClassTable<ScriptVmSlot::Count> kBaseClassTable("ScriptVm base class table",
                                                           {GUEST_CLASS_ENTRY(ScriptVm::UnusedOperation),
                                                            GUEST_CLASS_ENTRY(ScriptVm::AllocateMemory),
                                                            GUEST_CLASS_ENTRY(ScriptVm::FreeMemory),
                                                            GUEST_CLASS_ENTRY(ScriptVm::CallNative)});

}  // namespace

u32 ScriptVm::BaseClassTable() { return kBaseClassTable.address(); }

// Installs the base table, so a deriving machine has to store its own table after this call.
// Capacity 0 means that no stack memory exists yet.
void ScriptVm::Construct() {
  classTable = BaseClassTable();
  module = 0;
  payloads = 0;
  types = 0;
  capacity = 0;
  count = 0;
  frameBase = 0;
  runState = ScriptRunState::Idle;
}

u32 ScriptVm::AllocateMemory(u32 size, u32) { return SmallBlockAlloc(size); }

void ScriptVm::FreeMemory(u32 block) { SmallBlockFree(block); }

void ScriptVm::CallNative(u32, u32) {}

u32 ScriptVm::UnusedOperation() { return 0; }
