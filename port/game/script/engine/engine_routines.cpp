/*
 * Works on guest memory by address: it copies the tail of a record, finds a list node by position,
 * and supplies three destructors and six constant answers. GUEST_FUNCTION ties each routine to a
 * guest address, so that GuestCall can reach it there. The routines share no state of their own;
 * GetAt records where its walk stopped in the list itself.
 */
#include "port/game/script/engine/engine_routines.h"

#include "port/game/core/classes/engine_class_ops.h"

// guest 0x82148B70
void CopyRecordTail(u32 destination, u32 source) {
  Store<u16>(destination + 12, Load<u16>(source + 12));
  Store<u16>(destination + 14, Load<u16>(source + 14));
  for (u32 at = 16; at < 40; at += 4) {
    // The floats at +24 and +28 travel as their bits.
    Store<u32>(destination + at, Load<u32>(source + at));
  }
}
GUEST_FUNCTION(0x82148B70, CopyRecordTail);

// guest 0x82148BB8
u32 NodeList::GetAt(u32 list, u32 index) {
  NodeList& l = *Translate<NodeList>(list);
  // Leaves before the cursor is touched, so a rejected index keeps the old cursor.
  if (index >= l.count) {
    return 0;
  }
  u32 node = l.head;
  u32 position = 0;
  // The walk starts at the head each time; the stored cursor is never used as a shortcut.
  while (position < index && node != 0) {
    node = Load<u32>(node + 4);
    ++position;
  }
  // Written even when the links run out early: with count 10, three nodes and index 5, the walk
  // stops at position 3 with node 0, and the answer is 0.
  l.cursorIndex = position;
  l.cursorNode = node;
  return node != 0 ? Load<u32>(node) : 0u;
}
GUEST_FUNCTION(0x82148BB8, NodeList::GetAt);

// guest 0x82148CA0
u32 ObjectClassA::Destroy(u32 object, u32 flags) { return BaseTableDeletingDestructor<kBaseTable>(object, flags); }
GUEST_FUNCTION(0x82148CA0, ObjectClassA::Destroy);

// guest 0x82149518
u32 ObjectClassB::Destroy(u32 object, u32 flags) { return BaseTableDeletingDestructor<kBaseTable>(object, flags); }
GUEST_FUNCTION(0x82149518, ObjectClassB::Destroy);

// guest 0x82149570
u32 ObjectClassC::Destroy(u32 object, u32 flags) { return BaseTableDeletingDestructor<kBaseTable>(object, flags); }
GUEST_FUNCTION(0x82149570, ObjectClassC::Destroy);

u32 ReturnClassCode48(u32) { return 48; }
GUEST_FUNCTION(0x82149368, ReturnClassCode48);
u32 ReturnClassCode68(u32) { return 68; }
GUEST_FUNCTION(0x82149370, ReturnClassCode68);
u32 ReturnClassCode5(u32) { return 5; }
GUEST_FUNCTION(0x82149378, ReturnClassCode5);
u32 ReturnClassCode87(u32) { return 87; }
GUEST_FUNCTION(0x82149510, ReturnClassCode87);
u32 ReturnClassCode38(u32) { return 38; }
GUEST_FUNCTION(0x82149560, ReturnClassCode38);
u32 ReturnClassCode49(u32) { return 49; }
GUEST_FUNCTION(0x82149568, ReturnClassCode49);
