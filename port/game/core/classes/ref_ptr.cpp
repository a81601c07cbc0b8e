/*
 * Points one-word guest holders at reference-counted objects; both assignments run through Reset,
 * so the count changes sit in one place.
 */
#include "port/game/core/classes/ref_ptr.h"

u32 RefCountedObject::AddRef(u32 object) {
  u32 address = object + kRefCountOffset;
  // The unsigned addition makes a full count wrap rather than overflow a signed value.
  Store<s32>(address, static_cast<s32>(static_cast<u32>(Load<s32>(address)) + 1));
  return object;
}

u32 RefPtr::InitNull(u32 holder) {
  Store<u32>(holder, 0);
  return holder;
}

u32 RefPtr::Get(u32 holder) { return Load<u32>(holder); }

void RefPtr::Reset(u32 holder, u32 object) {
  u32 old = Load<u32>(holder);
  if (old == object) {
    return;
  }
  // The holder already names the new object when the old one's destruction runs.
  Store<u32>(holder, object);
  if (object != 0) {
    RefCountedObject::AddRef(object);
  }
  if (old != 0) {
    RefCountedObject::Release(old);
  }
}

u32 RefPtr::AssignRaw(u32 holder, u32 object) {
  Reset(holder, object);
  return holder;
}

u32 RefPtr::AssignCopy(u32 holder, u32 other_holder) {
  Reset(holder, Load<u32>(other_holder));
  return holder;
}
