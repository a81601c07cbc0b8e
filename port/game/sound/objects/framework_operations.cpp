#include "port/game/sound/objects/framework_operations.h"

#include "kit/core/guest_thread.h"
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

u32 SourcedObject::AlwaysTrue() { return 1; }
GUEST_FUNCTION(orv::addr::kSourcedObjectAlwaysTrue, SourcedObject::AlwaysTrue);

u32 SourcedObject::AlwaysFalse() { return 0; }
GUEST_FUNCTION(orv::addr::kSourcedObjectAlwaysFalse, SourcedObject::AlwaysFalse);

u32 MixDefinitionReader::IgnoredEvent() { return 0; }
GUEST_FUNCTION(orv::addr::kMixDefinitionReaderIgnoredEvent, MixDefinitionReader::IgnoredEvent);
