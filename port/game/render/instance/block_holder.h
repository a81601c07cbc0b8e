#pragma once

// The block holder (a class table around a pool of render items, linked
// into the render-context chain) and its two deleting destructors, and
// three one-line class entries of render-side classes.
//

#include <type_traits>

#include "port/game/render/camera/render_item_pool.h"
#include "port/generated/default/orvendrake_pch.h"

struct BlockHolder {
  be<u32> classTable;  // +0
  be<u32> link;        // +4: the next holder of the chain
  be<u32> pool[5];     // +8: the item pool's head, tail, third, used, capacity
  be<u32> items;       // +28: the pool's item array, from allocator A

  // guest 0x824C66F8: link 0, the class table and a pool of `capacity`
  // items; answers the holder.
  static u32 Construct(u32 holder, u32 capacity);
  // guest 0x824C6680: a table entry that does nothing.
  static void EmptyOperation(u32 holder);
  // The pool's list and counts to 0; capacity and storage stay.
  static void Reset(u32 holder);
  // The pool's adds. The first two test the capacity themselves; the
  // third's add does not, so the holder does.
  static void AddItem(u32 holder, u32 callback_record, u32 matrix);
  static void AddItemVariant2(u32 holder, u32 batch, u32 matrix);
  static void AddItemVariant3(u32 holder, u32 source);
  // guest 0x824C6688: the table, then the item array goes back.
  static void Destruct(u32 holder);
  // The body, then bit 0 of the flags frees the holder; answers it.
  static u32 DeleteThis(u32 holder, u32 flags);
};
static_assert(sizeof(BlockHolder) == 32);
static_assert(offsetof(BlockHolder, items) == 28);
static_assert(sizeof(BlockHolder::pool) + sizeof(BlockHolder::items) == sizeof(RenderItemPool));
static_assert(offsetof(RenderItemPool, items) + 8 == offsetof(BlockHolder, items));
static_assert(std::is_trivially_copyable_v<BlockHolder>);
inline constexpr u32 kBlockHolderClassTable = 0x820F04AC;
inline constexpr u32 kBlockHolderEmptyOperation = 0x824C6680;

// A holder that owns a second block after the pool.
struct DoubleBlockHolder {
  BlockHolder holder;   // +0
  be<u32> secondBlock;  // +32: from allocator A

  // The second block back to allocator A, then the holder's body; bit 0
  // of the flags frees; answers the object.
  static u32 DeleteThis(u32 object, u32 flags);
};
static_assert(sizeof(DoubleBlockHolder) == 36);
static_assert(std::is_trivially_copyable_v<DoubleBlockHolder>);

// Class answers game-object code asks attached objects for.
inline constexpr u32 kClassIdA = 0x1556487D;
inline constexpr u32 kClassIdB = 0xA12CD244;
u32 GetClassIdA(u32 object);
u32 GetClassIdB(u32 object);
// The f32 of the object's fourth word.
f32 GetScalarField(u32 object);
