/*
 * Prepares the script values in static storage before main and drops what they hold at exit. Each
 * initialiser clears its memory where needed and puts its release routine on the exit list by
 * guest address; the registrars at the end enter the initialisers for RunStaticInitialisers. Since
 * that runs them by ascending address and the exit list runs backwards, the nil value is the first
 * of these to be released and the state tree's nil the last, with the slots going before the two
 * event tables.
 */
#include "port/game/system/statics/script_value_statics.h"

#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/instance/script_event_queue.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"

namespace {

using namespace ScriptValueStatics;

ScriptValue& ValueAt(u32 address) { return *Translate<ScriptValue>(address); }

// Entry 0 is cleared whole; the others only lose their value, which is all
// the queue's users read of a free entry.
void InitEventTable(u32 table) {
  ScriptEventEntry& first = *Translate<ScriptEventEntry>(table);
  first.wordA = 0;
  first.target = 0;
  first.wordC = 0;
  first.value.payload = 0;
  first.value.type = 0;
  // Starts at 1 because entry 0 is done above; the other words of these entries keep whatever the
  // image holds.
  for (u32 i = 1; i < ScriptEventQueue::kCapacity; ++i) {
    ScriptValue& value = Translate<ScriptEventEntry>(table + i * sizeof(ScriptEventEntry))->value;
    value.payload = 0;
    value.type = 0;
  }
}

// Counting with i-- > 0 visits the last entry down to 0 and still ends with an unsigned index.
// Only references are dropped: payload and type keep their bits, so this may run just once per
// table.
void ReleaseEventTable(u32 table) {
  for (u32 i = ScriptEventQueue::kCapacity; i-- > 0;) {
    Translate<ScriptEventEntry>(table + i * sizeof(ScriptEventEntry))->value.Release();
  }
}

// The index is not range-checked here; both callers keep it below kSlotCount.
ScriptInstanceSlot& SlotAt(u32 index) {
  return *Translate<ScriptInstanceSlot>(ScriptInstancePool::kSlots + index * sizeof(ScriptInstanceSlot));
}

}  // namespace

// guest 0x824E0310
void InitNilScriptValue() {
  // Nil's descriptor, if the table has one, counts the shared nil's reference.
  if (GuestCheck(ScriptTypeRegistry::Count() > 0)) {
    // Type code 0 is nil, so entry 0 is its descriptor. The payload passed is 0, the one a nil
    // value carries.
    if (const u32 descriptor = ScriptTypeRegistry::Entry(0); descriptor != 0) {
      GuestVirtualCall(descriptor, ScriptTypeSlot::AddRef, 0u);
    }
  }
  // Registered even when the check above fails or entry 0 is empty, so the release at exit does
  // not depend on the reference having been taken.
  RegisterExitRoutine(kNilValueRelease);
}

// guest 0x824DEBA0
void RegisterStateTreeNilRelease() { static_family::RegisterOnly(kStateTreeNilRelease); }
// guest 0x824DFFA0
void RegisterStaticScriptValueRelease() { static_family::RegisterOnly(kStaticValueRelease); }

// guest 0x824DEBE0
void InitScriptEventQueue() {
  InitEventTable(ScriptEventQueue::kPosted);
  RegisterExitRoutine(kEventQueueDestroy);
}

// guest 0x824DEC30
void InitScriptEventQueueCopy() {
  InitEventTable(ScriptEventQueue::kDelivered);
  RegisterExitRoutine(kEventQueueCopyDestroy);
}

// guest 0x824DEC80: every slot's machine of the game's class, empty and
// idle; the pool binds the slots at its Init.
void InitScriptInstanceSlots() {
  for (u32 i = 0; i < ScriptInstancePool::kSlotCount; ++i) {
    ScriptInstanceSlot& slot = SlotAt(i);
    InstanceScriptVm& vm = slot.vm;
    // The derived class table goes in here; the teardown swaps it for the base one.
    vm.base.classTable = InstanceScriptVm::ClassTable();
    vm.base.module = 0;
    vm.base.payloads = 0;
    vm.base.types = 0;
    vm.base.capacity = 0;
    vm.base.count = 0;
    vm.base.frameBase = 0;
    vm.base.runState = 0;
    vm.extraWord = 0;
    vm.contextWord = 0;
    vm.waitCounter = 0;
    // Apart from the class table, the one field stored as something other than 0.
    vm.bindFlag = 1;
    slot.mailbox.payload = 0;
    slot.mailbox.type = 0;
  }
  RegisterExitRoutine(kInstanceSlotsDestroy);
}

// guest 0x824E2B80
void ReleaseNilScriptValue() { ValueAt(kNilScriptValueAddress).Release(); }
// guest 0x824E2398
void ReleaseStateTreeNilValue() { ValueAt(kStateTreeNilValue).Release(); }
// guest 0x824E2A60
void ReleaseStaticScriptValue() { ValueAt(kStaticScriptValue).Release(); }

// guest 0x824E23B8
void DestroyScriptEventQueue() { ReleaseEventTable(ScriptEventQueue::kPosted); }
// guest 0x824E2488
void DestroyScriptEventQueueCopy() { ReleaseEventTable(ScriptEventQueue::kDelivered); }

// guest 0x824E2558: the machine's destructor inline, slot 47 first.
void DestroyScriptInstanceSlots() {
  for (u32 i = ScriptInstancePool::kSlotCount; i-- > 0;) {
    ScriptInstanceSlot& slot = SlotAt(i);
    slot.mailbox.Release();
    ScriptVm& vm = slot.vm.base;
    // The table steps back to the base class before the base-class cleanup, as a C++ destructor
    // does once the derived part is finished.
    vm.classTable = ScriptVm::BaseClassTable();
    ScriptStack::FreeStorage(&vm);
    if (const u32 module = vm.module; module != 0) {
      // Runs while vm.module still names the module; the field is cleared only at the end of the
      // pass.
      vm.ReleaseModuleImports();
      ScriptModule& m = *Translate<ScriptModule>(module);
      // A count already at 0 is a broken invariant: reported, not driven below.
      if (GuestCheck(m.referenceCount > 0)) {
        // Gives up this machine's one reference, so a count of 2 becomes 1.
        m.referenceCount = m.referenceCount - 1;
      }
    }
    // Cleared even if the check failed, so no slot still points at a module after the teardown.
    vm.module = 0;
  }
}

// The exit list and GuestCall work with guest addresses; these bindings make them reach the
// functions. Each address has to match its constant in the header, such as 0x824E2B80 for
// kNilValueRelease.
GUEST_FUNCTION(0x824E0310, InitNilScriptValue);
GUEST_FUNCTION(0x824DEBA0, RegisterStateTreeNilRelease);
GUEST_FUNCTION(0x824DFFA0, RegisterStaticScriptValueRelease);
GUEST_FUNCTION(0x824DEBE0, InitScriptEventQueue);
GUEST_FUNCTION(0x824DEC30, InitScriptEventQueueCopy);
GUEST_FUNCTION(0x824DEC80, InitScriptInstanceSlots);
GUEST_FUNCTION(0x824E2B80, ReleaseNilScriptValue);
GUEST_FUNCTION(0x824E2398, ReleaseStateTreeNilValue);
GUEST_FUNCTION(0x824E2A60, ReleaseStaticScriptValue);
GUEST_FUNCTION(0x824E23B8, DestroyScriptEventQueue);
GUEST_FUNCTION(0x824E2488, DestroyScriptEventQueueCopy);
GUEST_FUNCTION(0x824E2558, DestroyScriptInstanceSlots);

namespace {
// The order of these lines does not matter, the addresses decide. The named script types start
// between the slots and the static value, so their exit routines run before the slots and event
// tables are released; those releases rely on the type codes staying registered.
const StaticInitialiserRegistrar g_nil_init(kNilValueInit, &InitNilScriptValue);
const StaticInitialiserRegistrar g_state_tree_nil(kStateTreeNilInit, &RegisterStateTreeNilRelease);
const StaticInitialiserRegistrar g_static_value(kStaticValueInit, &RegisterStaticScriptValueRelease);
const StaticInitialiserRegistrar g_queue(kEventQueueInit, &InitScriptEventQueue);
const StaticInitialiserRegistrar g_queue_copy(kEventQueueCopyInit, &InitScriptEventQueueCopy);
const StaticInitialiserRegistrar g_slots(kInstanceSlotsInit, &InitScriptInstanceSlots);
}  // namespace
