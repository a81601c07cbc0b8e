#pragma once

// The render-item collector: a visitor the item walks hand each draw item
// to; the items that qualify go to its own pool, to be sorted and drawn in
// a pass of their own. Every operation answers 0, whether it took the item
// or not.

#include <type_traits>

#include "port/game/render/camera/render_item_pool.h"
#include "port/generated/default/orvendrake_pch.h"

struct RenderItemCollector {
  static constexpr u32 kCapacity = 1000;
  // The class-table slots, as the render bins' walks call them.
  static constexpr u32 kSlotAddItem = 4;
  static constexpr u32 kSlotAddVariantItem = 8;
  static constexpr u32 kSlotSkip = 12;
  // The material flag that sends an item to AddVariant2.
  static constexpr u32 kVariantMaterialFlag = 0x04000000;

  be<u32> classTable;   // +0
  be<u32> word;         // +4: 0 after construction
  RenderItemPool pool;  // +8

  static u32 Construct(u32 collector);
  // Adds an item whose words +0 and +4 are both non-zero.
  static u32 AddItem(u32 collector, u32 item, u32 argument);
  // Adds an item whose material (+136) has the variant flag in its word +4.
  static u32 AddVariantItem(u32 collector, u32 item, u32 argument);
  static u32 Skip(u32 collector, u32 item, u32 argument);
  static u32 ClassTable();
  static u32 BaseClassTable();
};
static_assert(sizeof(RenderItemCollector) == 32);
static_assert(offsetof(RenderItemCollector, pool) == 8);
