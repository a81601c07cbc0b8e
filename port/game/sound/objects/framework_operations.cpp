/*
 * Looks up objects by identifier and calls operations through their class tables, so the code here
 * does not need the target's concrete type. A missing target skips the call: the trigger command
 * then answers 0, the identifier component 1. GUEST_FUNCTION ties each operation to a guest
 * address, so guest calls and direct C++ calls run the same code.
 */
#include "port/game/sound/objects/framework_operations.h"

#include "kit/core/guest_thread.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/record_chain.h"
#include "port/game/sound/service/object_registry.h"
#include "port/generated/default/port_addresses.h"

u32 TriggerCommand::ApplyToTarget(u32 record, u32 list) {
  const u32 target = ObjectList::FindById(list, Translate<TriggerCommand>(record)->target);
  if (target == 0u) {
    return 0;
  }
  return GuestVirtualCall<u32>(target, kTriggerCommandApplySlot);
}
GUEST_FUNCTION(orv::addr::kTriggerCommandApplyToTarget, TriggerCommand::ApplyToTarget);

u32 IdentifierComponent::Apply(u32 component, u32 /*context*/, u32 service) {
  const TriggerCommand& c = *Translate<TriggerCommand>(component);
  const u32 target = ObjectList::FindById(service, c.target);
  if (target == 0u) {
    return 1;
  }
  if (const s32 value = c.startValue; value != -1) {
    // The store must come before ResetCursors, which takes this word as the chain's reset value:
    // with 3 here, a cursor at 9 goes back to 3.
    Store<s32>(target + SelectionObject::kSelectionWord, value);
    RecordChain::ResetCursors(target);
  }
  GuestVirtualCall<u32>(target, SelectionObject::kSelectSlot, u32{c.mode == kSelectAll ? 1u : 0u});
  return 1;
}
GUEST_FUNCTION(orv::addr::kIdentifierComponentApply, IdentifierComponent::Apply);

u32 CountedCursor::Advance(u32 cursor, u32 n) {
  const u32 position = Load<u32>(cursor + kPosition) + n;
  // The sum is stored even when it passes the limit, and it may wrap: 0xFFFFFFFF + 2 gives 1,
  // which is below a limit of 10 and answers 0.
  Store<u32>(cursor + kPosition, position);
  return position >= Load<u32>(cursor + kLimit) ? 1 : 0;
}
GUEST_FUNCTION(orv::addr::kCountedCursorAdvance, CountedCursor::Advance);

u32 ForwardingObject::Update(u32 object, u32 argument) {
  if (const u32 target = Load<u32>(object + kTarget); target != 0u) {
    // The target's own answer is dropped.
    GuestVirtualCall<u32>(target, framework_slot::kUpdate, argument);
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kForwardingObjectUpdate, ForwardingObject::Update);

u32 SourcedObject::AlwaysTrue() { return 1; }
GUEST_FUNCTION(orv::addr::kSourcedObjectAlwaysTrue, SourcedObject::AlwaysTrue);

u32 SourcedObject::AlwaysFalse() { return 0; }
GUEST_FUNCTION(orv::addr::kSourcedObjectAlwaysFalse, SourcedObject::AlwaysFalse);

u32 MixDefinitionReader::IgnoredEvent() { return 0; }
GUEST_FUNCTION(orv::addr::kMixDefinitionReaderIgnoredEvent, MixDefinitionReader::IgnoredEvent);
