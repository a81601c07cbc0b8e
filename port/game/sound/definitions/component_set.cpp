/*
 * Builds a component set in place on a named-object header and appends components to its pooled
 * list.
 */
#include "port/game/sound/definitions/component_set.h"

#include "port/game/core/names/name_hash.h"

u32 ComponentSetTypeNameId() { return NameId(ComponentSet::kClassName); }

u32 ComponentSet::Construct(u32 set, u32 name, u32 owner) {
  NamedObject::ConstructBase(set, name);
  ComponentSet& s = *Translate<ComponentSet>(set);
  s.base.typeNameId = ComponentSetTypeNameId();
  PooledList::Init(set + offsetof(ComponentSet, components));
  s.owner = owner;
  s.selection = 0xFFFF;
  s.unused34[0] = s.unused34[1] = 0;
  return set;
}

void ComponentSet::AddComponent(u32 set, u32 component) {
  if (component == 0) {
    return;
  }
  // PushBack takes the guest address of the value, not the value, so the component's address goes
  // through a word on the guest stack.
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), component);
  PooledList::PushBack(set + offsetof(ComponentSet, components), frame.address());
}
