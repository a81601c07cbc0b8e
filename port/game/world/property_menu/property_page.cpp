/*
 * Keeps the pages of the property menu as doubly linked lists of items in guest memory. A page is
 * itself an item, so pages nest. Calls enter at the top page; while openSubPage is set,
 * activation, Back, drawing and cursor moves pass down to the deepest open page, which acts on its
 * own currentItem. A sub-page is closed by clearing its parent's openSubPage, a top page by
 * clearing its own isOpen. A page must be constructed before items are added to it.
 */
#include "port/game/world/property_menu/property_page.h"

#include "port/game/core/classes/debug_text.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/property_menu/property_menu_text.h"

namespace {

namespace a = orv::addr;

using PageClassTable = std::array<be<u32>, property_slot::kPageSlotCount>;

// A slot's position decides which operation it serves, so the addresses must keep the order of the
// page's operations. A list one entry short would leave the last slot at 0.
const GuestGlobal<PageClassTable> g_page_table(
    "PropertyPage class table",
    PageClassTable{a::kPropertyPageDestroy, a::kPropertyPageDescribe, a::kPropertyPageLeft, a::kPropertyPageRight,
                   a::kPropertyPageActivate, a::kPropertyPageBack, a::kPropertyPageAlternate, a::kPropertyPageIsPage,
                   a::kPropertyPageDraw, a::kPropertyPageSelectPrevious, a::kPropertyPageSelectNext});
const GuestGlobal<PropertyItemSlots> g_back_table(
    "PropertyBackItem class table",
    MakePropertyItemClassTable({.describe = a::kPropertyBackItemDescribe, .activate = a::kPropertyBackItemActivate}));

const PropertyMenuText g_title_format("PropertyPage title format", "== %s ==");
const PropertyMenuText g_line_format("PropertyPage line format", "%s");
const PropertyMenuText g_more_items("PropertyPage more-items marker", "...");
const PropertyMenuText g_back_text("PropertyBackItem back text", "<- Back");
const PropertyMenuText g_close_text("PropertyBackItem close text", "<- Close");

PropertyPage& P(u32 page) { return *Translate<PropertyPage>(page); }
PropertyItem& I(u32 item) { return *Translate<PropertyItem>(item); }

}  // namespace

u32 PropertyPageClassTable() { return g_page_table.address(); }
u32 PropertyBackItemClassTable() { return g_back_table.address(); }

u32 PropertyPage::Construct(u32 page, u32 title) {
  PropertyItem::Construct(page);
  PropertyPage& p = P(page);
  p.item.table = PropertyPageClassTable();
  p.title = title;
  p.parentPage = 0;
  p.firstItem = 0;
  p.currentItem = 0;
  p.openSubPage = 0;
  p.isOpen = 1;
  // The list fields must be zero by now, because AddItem reads firstItem and currentItem to place
  // the back item. Being the first one added, it also becomes the selected item.
  if (u32 back = AllocateMemory(sizeof(PropertyBackItem)); back != 0) {
    PropertyBackItem::Construct(back, page);
    AddItem(page, back);
  }
  return page;
}

void PropertyPage::AddItem(u32 page, u32 item) {
  PropertyPage& p = P(page);
  if (property_call::IsPage(item)) {
    P(item).parentPage = page;
    P(item).isOpen = 1;
  }
  u32 last = p.firstItem;
  if (last == 0) {
    p.firstItem = item;
  } else {
    // Finding the tail takes a walk over the whole list. The new item's own next is left as it is,
    // so it must arrive with next 0 and belong to no other list.
    while (I(last).next != 0) {
      last = I(last).next;
    }
    I(last).next = item;
    I(item).prev = last;
  }
  if (p.currentItem == 0) {
    p.currentItem = p.firstItem.value();
  }
}

// Destroys and frees every item of the list, sub-pages included.
u32 PropertyPage::Destroy(u32 page, u32 flag) {
  for (u32 item = P(page).firstItem; item != 0;) {
    // next is read before the call, since flag 1 frees the block that holds it. A sub-page runs
    // this same loop over its own items.
    u32 next = I(item).next;
    property_call::Destroy(item, 1);
    item = next;
  }
  return FinishPropertyItemDestroy(page, flag);
}
GUEST_FUNCTION(a::kPropertyPageDestroy, PropertyPage::Destroy);

void PropertyPage::Describe(u32 page, u32 column, u32 line, u32 colour) {
  if (P(page).isOpen == 0) {
    return;
  }
  SpillVarArgRegisters(g_line_format.address(), column, line, colour, P(page).title.value());
}
GUEST_FUNCTION(a::kPropertyPageDescribe, PropertyPage::Describe);

// Left, right and alternate go to the selected item; an open sub-page is
// the selected item, so they reach it that way.
void PropertyPage::Left(u32 page) {
  // The cursor cannot leave an open sub-page, because SelectPrevious and SelectNext forward to it
  // instead of moving, so openSubPage needs no test here.
  PropertyPage& p = P(page);
  if (p.isOpen != 0 && p.currentItem != 0) {
    property_call::Left(p.currentItem);
  }
}
GUEST_FUNCTION(a::kPropertyPageLeft, PropertyPage::Left);

void PropertyPage::Right(u32 page) {
  PropertyPage& p = P(page);
  if (p.isOpen != 0 && p.currentItem != 0) {
    property_call::Right(p.currentItem);
  }
}
GUEST_FUNCTION(a::kPropertyPageRight, PropertyPage::Right);

void PropertyPage::Alternate(u32 page, u32 argument) {
  PropertyPage& p = P(page);
  if (p.isOpen != 0 && p.currentItem != 0) {
    property_call::Alternate(p.currentItem, argument);
  }
}
GUEST_FUNCTION(a::kPropertyPageAlternate, PropertyPage::Alternate);

void PropertyPage::Activate(u32 page) {
  PropertyPage& p = P(page);
  if (p.isOpen == 0) {
    return;
  }
  if (p.openSubPage != 0) {
    property_call::Activate(p.openSubPage);
    return;
  }
  u32 current = p.currentItem;
  if (current == 0) {
    return;
  }
  if (property_call::IsPage(current)) {
    // Opening only records the sub-page; the next button press is the first to reach it. Its
    // cursor stays where it was last left.
    p.openSubPage = current;
  } else {
    property_call::Activate(current);
  }
}
GUEST_FUNCTION(a::kPropertyPageActivate, PropertyPage::Activate);

// A top page ignores Back: only its back item closes it.
void PropertyPage::Back(u32 page) {
  PropertyPage& p = P(page);
  if (p.isOpen == 0) {
    return;
  }
  if (p.openSubPage != 0) {
    property_call::Back(p.openSubPage);
  } else if (p.parentPage != 0) {
    // Only the deepest open page gets here, as the pages above it forward. The parent's
    // currentItem still names this page, so the cursor is back on its line.
    P(p.parentPage).openSubPage = 0;
  }
}
GUEST_FUNCTION(a::kPropertyPageBack, PropertyPage::Back);

u32 PropertyPage::IsPage(u32 /*page*/) { return 1; }
GUEST_FUNCTION(a::kPropertyPageIsPage, PropertyPage::IsPage);

void PropertyPage::Draw(u32 page, u32 colour) {
  PropertyPage& p = P(page);
  if (p.isOpen == 0) {
    return;
  }
  if (p.openSubPage != 0) {
    property_call::Draw(p.openSubPage, kSubPageColour);
    return;
  }
  SpillVarArgRegisters(g_title_format.address(), p.title.value());
  // The window ends at the selected line when the list above it is longer
  // than the window.
  u32 item = p.currentItem;
  for (u32 steps = 0; item != 0 && item != p.firstItem && I(item).prev != 0 && steps < kLinesAboveCursor; ++steps) {
    item = I(item).prev;
  }
  for (u32 line = kFirstLine; item != 0; ++line) {
    if (line > kLastLine) {
      SpillVarArgRegisters(g_more_items.address(), kItemColumn, line, colour);
      return;
    }
    if (item == p.currentItem) {
      SpillVarArgRegisters(PropertyCursorMarkerText(), kItemColumn, line, colour);
    }
    property_call::Describe(item, kItemColumn, line, colour);
    item = I(item).next;
  }
}
GUEST_FUNCTION(a::kPropertyPageDraw, PropertyPage::Draw);

// Up from the first line wraps to the last.
void PropertyPage::SelectPrevious(u32 page) {
  PropertyPage& p = P(page);
  if (p.isOpen == 0) {
    return;
  }
  if (p.openSubPage != 0) {
    property_call::SelectPrevious(p.openSubPage);
    return;
  }
  u32 item = p.currentItem;
  if (item == 0) {
    return;
  }
  if (I(item).prev != 0) {
    p.currentItem = I(item).prev.value();
    return;
  }
  while (I(item).next != 0) {
    item = I(item).next;
  }
  p.currentItem = item;
}
GUEST_FUNCTION(a::kPropertyPageSelectPrevious, PropertyPage::SelectPrevious);

// Down from the last line wraps to the first.
void PropertyPage::SelectNext(u32 page) {
  PropertyPage& p = P(page);
  if (p.isOpen == 0) {
    return;
  }
  if (p.openSubPage != 0) {
    property_call::SelectNext(p.openSubPage);
    return;
  }
  u32 item = p.currentItem;
  if (item == 0) {
    return;
  }
  if (I(item).next != 0) {
    p.currentItem = I(item).next.value();
    return;
  }
  while (I(item).prev != 0) {
    item = I(item).prev;
  }
  p.currentItem = item;
}
GUEST_FUNCTION(a::kPropertyPageSelectNext, PropertyPage::SelectNext);

u32 PropertyBackItem::Construct(u32 item, u32 owner_page) {
  PropertyItem::Construct(item);
  PropertyBackItem& b = *Translate<PropertyBackItem>(item);
  b.item.table = PropertyBackItemClassTable();
  b.ownerPage = owner_page;
  return item;
}

void PropertyBackItem::Describe(u32 item, u32 column, u32 line, u32 colour) {
  const PropertyPage& owner = P(Translate<PropertyBackItem>(item)->ownerPage);
  // The text is chosen at each call because AddItem sets the parent after the back item was built:
  // a page that would show Close shows Back once it is added to another.
  u32 text = owner.parentPage != 0 ? g_back_text.address() : g_close_text.address();
  SpillVarArgRegisters(g_line_format.address(), column, line, colour, text);
}
GUEST_FUNCTION(a::kPropertyBackItemDescribe, PropertyBackItem::Describe);

void PropertyBackItem::Activate(u32 item) {
  PropertyPage& owner = P(Translate<PropertyBackItem>(item)->ownerPage);
  if (owner.parentPage != 0) {
    // The sub-page's own isOpen stays 1, so activating its line in the parent opens it again.
    P(owner.parentPage).openSubPage = 0;
  } else {
    owner.isOpen = 0;
  }
}
GUEST_FUNCTION(a::kPropertyBackItemActivate, PropertyBackItem::Activate);
