#pragma once

// A page of the property menu: a titled list of items with a cursor. The
// page forwards the controller's buttons to its open sub-page or to its
// selected item; a sub-page is an item of its parent page. Every page
// starts with a back item, which closes it.

#include <type_traits>

#include "port/game/world/property_menu/property_item.h"

struct PropertyPage {
  PropertyItem item;    // +0
  be<u32> parentPage;   // +20: the page this one was added to; null for a top page
  be<u32> title;        // +24: text, not copied
  be<u32> firstItem;    // +28
  be<u32> currentItem;  // +32: the selected item
  be<u32> openSubPage;  // +36: the sub-page open in this page, or null
  u8 isOpen;            // +40: 1 while the page takes input and draws
  u8 padding[3];

  // The first line shown lies at most this many items above the selected one.
  static constexpr u32 kLinesAboveCursor = 37;
  // Lines are numbered from 3; a line past 40 is not drawn.
  static constexpr u32 kFirstLine = 3;
  static constexpr u32 kLastLine = 40;
  static constexpr u32 kItemColumn = 6;
  // The colour an open sub-page is drawn in.
  static constexpr u32 kSubPageColour = 0xFF00FFFF;

  // An open page with the title and its back item; without memory for the
  // back item the page stays empty.
  static u32 Construct(u32 page, u32 title);
  // Appends the item; an added page gets this page as its parent and opens.
  static void AddItem(u32 page, u32 item);

  // The page's operations, in table order. Each does nothing while the
  // page is closed.
  static u32 Destroy(u32 page, u32 flag);
  static void Describe(u32 page, u32 column, u32 line, u32 colour);
  static void Left(u32 page);
  static void Right(u32 page);
  static void Activate(u32 page);
  static void Back(u32 page);
  static void Alternate(u32 page, u32 argument);
  static u32 IsPage(u32 page);
  static void Draw(u32 page, u32 colour);
  static void SelectPrevious(u32 page);
  static void SelectNext(u32 page);
};
static_assert(sizeof(PropertyPage) == 44);
static_assert(offsetof(PropertyPage, parentPage) == 20 && offsetof(PropertyPage, firstItem) == 28 &&
              offsetof(PropertyPage, currentItem) == 32 && offsetof(PropertyPage, openSubPage) == 36 &&
              offsetof(PropertyPage, isOpen) == 40);
static_assert(std::is_trivially_copyable_v<PropertyPage>);

// The first line of every page: activating it closes the page.
struct PropertyBackItem {
  PropertyItem item;  // +0
  be<u32> ownerPage;  // +20

  static u32 Construct(u32 item, u32 owner_page);
  static void Describe(u32 item, u32 column, u32 line, u32 colour);
  // Closes a sub-page in its parent; closes the menu for a top page.
  static void Activate(u32 item);
};
static_assert(sizeof(PropertyBackItem) == 24);
static_assert(std::is_trivially_copyable_v<PropertyBackItem>);

u32 PropertyPageClassTable();
u32 PropertyBackItemClassTable();
