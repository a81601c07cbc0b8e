/*
 * Runs a list of steps in order, one call per update, and creates the step objects themselves.
 * Construct comes first, then AddStep fills the list, and Start sets the index to 0; until then
 * Update does nothing. Update finds the current step by walking the list from its leading node,
 * calls it through its class table and moves the index on when it reports that it finished. Apart
 * from the sequences, a host-side map of step classes feeds CreateSequenceStep.
 */
#include "port/game/sound/framework/step_sequence.h"

#include <cstring>
#include <map>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/generated/default/port_addresses.h"

namespace {

StepSequence& S(u32 sequence) { return *Translate<StepSequence>(sequence); }
PooledListNode& N(u32 node) { return *Translate<PooledListNode>(node); }

u32 UpdateEntry(u32 sequence, u32 argument) { return StepSequence::Update(sequence, argument); }

// A slot's position is its byte offset divided by 4, so the order of the entries is what virtual
// calls rely on. The size comes from the last slot used here.
const GuestClassTable<framework_slot::kGetSharedText / 4 + 1> g_sequence_table(
    "StepSequence class table",
    {GUEST_CLASS_ADDRESS(0x82148C50, "NamedObject::Destroy"), GUEST_CLASS_ENTRY(UpdateEntry),
     GUEST_CLASS_ADDRESS(orv::addr::kNamedObjectReverseByteOrder, "NamedObject::ReverseByteOrder"),
     GUEST_CLASS_ADDRESS(orv::addr::kNamedObjectCopyIdentity, "NamedObject::CopyIdentity"),
     GUEST_CLASS_ADDRESS(orv::addr::kNamedObjectSetId, "NamedObject::SetId"),
     GUEST_CLASS_ADDRESS(orv::addr::kNamedObjectGetSharedText, "NamedObject::GetSharedText")});

// The bus class's own operations, at the places the random container has
// its add-entry and link. Least form: each keeps the last identifier it
// was given in one of the two words.
u32 KindBUpdate(u32 /*object*/, u32 /*argument*/) { return 0; }
u32 KindBAddEntry(u32 object, u32 identifier) {
  Translate<FrameworkObjectKindB>(object)->words[0] = identifier;
  return 0;
}
u32 KindBLink(u32 object, u32 identifier) {
  Translate<FrameworkObjectKindB>(object)->words[1] = identifier;
  return 0;
}
const GuestClassTable<8> g_kind_b_table(
    "FrameworkObjectKindB class table",
    {GUEST_CLASS_ADDRESS(0x82148C50, "NamedObject::Destroy"), GUEST_CLASS_ENTRY(KindBUpdate),
     GUEST_CLASS_ADDRESS(orv::addr::kNamedObjectReverseByteOrder, "NamedObject::ReverseByteOrder"),
     GUEST_CLASS_ADDRESS(orv::addr::kNamedObjectCopyIdentity, "NamedObject::CopyIdentity"),
     GUEST_CLASS_ADDRESS(orv::addr::kNamedObjectSetId, "NamedObject::SetId"),
     GUEST_CLASS_ADDRESS(orv::addr::kNamedObjectGetSharedText, "NamedObject::GetSharedText"),
     GUEST_CLASS_ENTRY(KindBAddEntry), GUEST_CLASS_ENTRY(KindBLink)});

// Stops the sequence and says there was nothing to run.
u32 Stop(StepSequence& s) {
  s.index = StepSequence::kStopped;
  return 1;
}

// Step-type identifier to guest class table. It lives on the host, so the registrar below has to
// empty it on a state reset.
std::map<u32, u32> g_step_classes;
const tol::StateResetRegistrar g_step_classes_reset("sequence step classes", [] { g_step_classes.clear(); });

}  // namespace

u32 StepSequenceClassTable() { return g_sequence_table.address(); }

u32 StepSequence::Construct(u32 sequence, u32 name, u32 owner) {
  // The base goes first, so that the class table and type-name identifier written below are the
  // ones that stay.
  NamedObject::ConstructBase(sequence, name);
  StepSequence& s = S(sequence);
  s.base.classTable = StepSequenceClassTable();
  PooledList::Init(sequence + offsetof(StepSequence, steps));
  s.owner = owner;
  s.index = kStopped;
  s.padding[0] = s.padding[1] = 0;
  s.base.typeNameId = StepSequenceTypeId();
  return sequence;
}

void StepSequence::AddStep(u32 sequence, u32 step) {
  if (step == 0) {
    return;
  }
  // PushBack takes the address of the value, so the step's address is put in a guest stack slot
  // for the call.
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), step);
  PooledList::PushBack(sequence + offsetof(StepSequence, steps), frame.address());
}

void StepSequence::Start(u32 sequence) { S(sequence).index = 0; }

u32 StepSequence::Update(u32 sequence, u32 argument) {
  StepSequence& s = S(sequence);
  const s32 index = s.index;
  // Tested before the bounds, since a stopped sequence answers 0 while one that finds nothing to
  // run answers 1.
  if (index == kStopped) {
    return 0;
  }
  if (index >= s.steps.count) {
    return Stop(s);
  }
  s.steps.cursor = s.steps.sentinel;
  s.steps.previous = s.steps.sentinel;
  if (s.steps.sentinel == 0) {
    return Stop(s);
  }
  // A negative index other than -1 stays on the leading node, whose step
  // is null.
  for (s32 i = 0; index >= 0 && i <= index; ++i) {
    const u32 next = N(s.steps.cursor).next;
    if (next == 0) {
      return Stop(s);
    }
    s.steps.previous = s.steps.cursor;
    s.steps.cursor = next;
  }
  const u32 step = N(s.steps.cursor).value;
  if (step == 0) {
    return Stop(s);
  }
  const u8 finished = GuestVirtualCall<u8>(step, kStepRunSlot, argument, s.owner.value());
  if (finished != 0) {
    // With two steps, finishing step 0 gives 1, which is stored; finishing step 1 gives 2, which
    // reaches the count and becomes -1. The sum uses the index read before the call, so a change a
    // finishing step makes to it is overwritten.
    const s32 following = index + 1;
    s.index = static_cast<s16>(following >= s.steps.count ? kStopped : following);
  }
  return 0;
}

u32 FrameworkObjectKindB::Construct(u32 object, u32 name) {
  NamedObject::ConstructBase(object, name);
  FrameworkObjectKindB& o = *Translate<FrameworkObjectKindB>(object);
  o.words[0] = 0;
  o.words[1] = 0;
  o.base.classTable = g_kind_b_table.address();
  o.base.typeNameId = FrameworkObjectKindBTypeId();
  return object;
}

// Entering an identifier again replaces its class table.
void RegisterSequenceStepClass(u32 type_id, u32 class_table) { g_step_classes[type_id] = class_table; }

u32 CreateSequenceStep(u32 type_id) {
  const auto it = g_step_classes.find(type_id);
  if (it == g_step_classes.end()) {
    return 0;
  }
  const u32 step = AllocateFrameworkMemory(16);
  if (step == 0) {
    return 0;
  }
  // Cleared before the class table goes into the first word, or the clear would wipe it.
  std::memset(Translate<u8>(step), 0, 16);
  Store<u32>(step, it->second);
  return step;
}
