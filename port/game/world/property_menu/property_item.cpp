/*
 * Supplies what the menu's item kinds share: the base constructor, the end of destruction, the
 * empty operations and the builder for class tables. A derived constructor calls Construct and
 * then puts its own table in the first word; its destructor releases what it owns and ends in
 * FinishPropertyItemDestroy.
 */
#include "port/game/world/property_menu/property_item.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/property_menu/property_menu_text.h"

namespace {

namespace a = orv::addr;

const GuestGlobal<PropertyItemSlots> g_class_table("PropertyItem class table", MakePropertyItemClassTable({}));
// Holds the same operations as the first table, so only its address tells the two apart.
const GuestGlobal<PropertyItemSlots> g_wide_class_table("PropertyItem wide class table",
                                                        MakePropertyItemClassTable({}));
const PropertyMenuText g_cursor("PropertyMenu cursor marker", "> ");

PropertyItem& I(u32 item) { return *Translate<PropertyItem>(item); }

}  // namespace

u32 PropertyCursorMarkerText() { return g_cursor.address(); }

PropertyItemSlots MakePropertyItemClassTable(const PropertyItemOperations& o) {
  // The order has to match the offsets in property_slot, since calls go by offset: right is the
  // fourth entry, index 3, at byte 12, which is kRight.
  return PropertyItemSlots{o.destroy, o.describe, o.left, o.right, o.activate, o.back, o.alternate, o.isPage};
}

u32 PropertyItemClassTable() { return g_class_table.address(); }
u32 PropertyItemWideClassTable() { return g_wide_class_table.address(); }

u32 PropertyItem::ConstructWide(u32 memory) {
  Store<u32>(memory, PropertyItemWideClassTable());
  // Clears offsets 4 to 20, so the block needs at least 24 bytes, one word more than
  // sizeof(PropertyItem).
  for (u32 i = 1; i <= 5; ++i) {
    Store<u32>(memory + 4 * i, 0);
  }
  return memory;
}

u32 PropertyItem::Construct(u32 item) {
  PropertyItem& i = I(item);
  i.table = PropertyItemClassTable();
  i.prev = 0;
  i.next = 0;
  i.userWord = 0;
  i.colour = 0;
  return item;
}

u32 FinishPropertyItemDestroy(u32 item, u32 flag) {
  I(item).table = PropertyItemClassTable();
  // Only bit 0 counts: flags 1 and 3 free the block, 0 and 2 leave it to the caller. The address
  // is returned either way, and after a free it must not be dereferenced.
  if ((flag & 1) != 0) {
    FreeMemory(item);
  }
  return item;
}

// The base's deleting form; the back, command and colour items use it too.
u32 PropertyItem::Destroy(u32 item, u32 flag) { return FinishPropertyItemDestroy(item, flag); }
GUEST_FUNCTION(a::kPropertyItemDestroy, PropertyItem::Destroy);

u32 PropertyItem::IsPage(u32 /*item*/) { return 0; }
GUEST_FUNCTION(a::kPropertyItemIsPage, PropertyItem::IsPage);

void PropertyItem::NoOperation(u32 /*item*/) {}
GUEST_FUNCTION(a::kPropertyItemNoOperation, PropertyItem::NoOperation);

void PropertyItem::NoDescribe(u32 /*item*/, u32 /*column*/, u32 /*line*/, u32 /*colour*/) {}
GUEST_FUNCTION(a::kPropertyItemNoDescribe, PropertyItem::NoDescribe);

void PropertyItem::NoAlternate(u32 /*item*/, u32 /*argument*/) {}
GUEST_FUNCTION(a::kPropertyItemNoAlternate, PropertyItem::NoAlternate);
