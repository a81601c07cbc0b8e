#pragma once

// The property (tweak) menu's item base: every line of a page is an item,
// and a page is an item too. Items are linked into their page's list by
// prev and next and answer the controller's buttons through the operations
// of their class table; an operation a kind does not need is empty.

#include <array>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"
#include "port/generated/default/port_addresses.h"

// Byte offsets of the operations in an item's class table; a page's table
// has three more.
namespace property_slot {
inline constexpr u32 kDestroy = 0;   // (flag): bit 0 frees the item as well
inline constexpr u32 kDescribe = 4;  // (column, line, colour)
inline constexpr u32 kLeft = 8;
inline constexpr u32 kRight = 12;
inline constexpr u32 kActivate = 16;
inline constexpr u32 kBack = 20;
inline constexpr u32 kAlternate = 24;  // (argument)
inline constexpr u32 kIsPage = 28;
inline constexpr u32 kDraw = 32;  // (colour)
inline constexpr u32 kSelectPrevious = 36;
inline constexpr u32 kSelectNext = 40;
inline constexpr u32 kItemSlotCount = 8;
inline constexpr u32 kPageSlotCount = 11;
}  // namespace property_slot

struct PropertyItem {
  be<u32> table;     // +0
  be<u32> prev;      // +4: the previous line; null for the first
  be<u32> next;      // +8: the next line; null for the last
  be<u32> userWord;  // +12: the builder's (a tree node's object)
  be<u32> colour;    // +16: 0xAARRGGBB, for the builder; no operation reads it

  // Clears the four words and gives the item the base class table.
  static u32 Construct(u32 item);
  // The wider base: the second base class table in the first word and the
  // five words after it cleared.
  static u32 ConstructWide(u32 memory);
  // The base destructor: writes the base class table back; with bit 0 of
  // the flag the item is freed as well.
  static u32 Destroy(u32 item, u32 flag);
  static u32 IsPage(u32 item);
  // The empty operations of the base, by signature.
  static void NoOperation(u32 item);
  static void NoDescribe(u32 item, u32 column, u32 line, u32 colour);
  static void NoAlternate(u32 item, u32 argument);
};
static_assert(sizeof(PropertyItem) == 20);
static_assert(offsetof(PropertyItem, prev) == 4 && offsetof(PropertyItem, next) == 8 &&
              offsetof(PropertyItem, colour) == 16);
static_assert(std::is_trivially_copyable_v<PropertyItem>);

using PropertyItemSlots = std::array<be<u32>, property_slot::kItemSlotCount>;

// The operations of an item kind, in table order; the base's where a kind
// has none of its own.
struct PropertyItemOperations {
  u32 destroy = orv::addr::kPropertyItemDestroy;
  u32 describe = orv::addr::kPropertyItemNoDescribe;
  u32 left = orv::addr::kPropertyItemNoOperation;
  u32 right = orv::addr::kPropertyItemNoOperation;
  u32 activate = orv::addr::kPropertyItemNoOperation;
  u32 back = orv::addr::kPropertyItemNoOperation;
  u32 alternate = orv::addr::kPropertyItemNoAlternate;
  u32 isPage = orv::addr::kPropertyItemIsPage;
};
PropertyItemSlots MakePropertyItemClassTable(const PropertyItemOperations& operations);

// The item base's class table.
u32 PropertyItemClassTable();
// The second base class table (empty base operations, as the first's).
u32 PropertyItemWideClassTable();

// Calls through an item's class table.
namespace property_call {
inline u32 Destroy(u32 item, u32 flag) { return GuestVirtualCall<u32>(item, property_slot::kDestroy, flag); }
inline void Describe(u32 item, u32 column, u32 line, u32 colour) {
  GuestVirtualCall(item, property_slot::kDescribe, column, line, colour);
}
inline void Left(u32 item) { GuestVirtualCall(item, property_slot::kLeft); }
inline void Right(u32 item) { GuestVirtualCall(item, property_slot::kRight); }
inline void Activate(u32 item) { GuestVirtualCall(item, property_slot::kActivate); }
inline void Back(u32 item) { GuestVirtualCall(item, property_slot::kBack); }
inline void Alternate(u32 item, u32 argument) { GuestVirtualCall(item, property_slot::kAlternate, argument); }
inline bool IsPage(u32 item) { return GuestVirtualCall<u32>(item, property_slot::kIsPage) != 0; }
// Pages only.
inline void Draw(u32 page, u32 colour) { GuestVirtualCall(page, property_slot::kDraw, colour); }
inline void SelectPrevious(u32 page) { GuestVirtualCall(page, property_slot::kSelectPrevious); }
inline void SelectNext(u32 page) { GuestVirtualCall(page, property_slot::kSelectNext); }
}  // namespace property_call

// The end of every deleting form: the base class table goes back, and with
// bit 0 of the flag the item's block is freed.
u32 FinishPropertyItemDestroy(u32 item, u32 flag);
