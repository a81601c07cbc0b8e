#pragma once

// The viewer's render context, which its rendering builds on the stack and
// may link into the render-context chain for one frame: a block holder
// whose item pool has no room, so the chain's item pushes land nowhere.
// Also the table stores of the one-word script value objects, which live
// in the viewer's unit.

#include <type_traits>

#include "port/game/render/camera/camera.h"
#include "port/generated/default/orvendrake_pch.h"

struct ViewerRenderContext {
  be<u32> table;        // +0
  be<u32> link;         // +4: the next render context of the chain
  RenderItemPool pool;  // +8: capacity 0

  // Byte offsets of the table's operations.
  static constexpr u32 kDestroySlot = 0;
  static constexpr u32 kFlushSlot = 16;
  static constexpr u32 kAnswerOneSlot = 20;
  static constexpr u32 kSlotCount = 6;

  static u32 Construct(u32 context);
  // The block holder's destruction (BlockHolder::DeleteThis): the pool's
  // item storage goes back; bit 0 of the flag frees the context as well.
  static u32 Destroy(u32 context, u32 flag);
  static void DoNothing(u32 context);
  static u32 AnswerOne(u32 context);
};
static_assert(sizeof(ViewerRenderContext) == 32);
static_assert(offsetof(ViewerRenderContext, link) == 4 && offsetof(ViewerRenderContext, pool) == 8);
static_assert(std::is_trivially_copyable_v<ViewerRenderContext>);

u32 ViewerRenderContextClassTable();

// The one-word script value objects: each store is a whole construction
// or destruction step.
namespace ScriptValueObject {
void StoreRootTable(u32 object);
void StoreRootTableCopy(u32 object);
void StoreTableA(u32 object);
void StoreTableB(u32 object);
void DoNothingA(u32 object);
void DoNothingB(u32 object);
u32 RootClassTable();
u32 ClassTableA();
u32 ClassTableB();
}  // namespace ScriptValueObject
