/*
 * Builds the class tables, arrays of guest function addresses, for the viewer's render context and
 * the one-word script value objects, and defines the functions they point to. Each function is
 * registered under the address constant that a table uses for it, so a call through a table slot
 * reaches it. A value object is nothing but its table word, so storing a table address is all that
 * its construction and destruction do.
 */
#include "port/game/world/debug_viewer/viewer_render_context.h"

#include <array>

#include "port/game/render/instance/block_holder.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

using ContextSlots = std::array<be<u32>, ViewerRenderContext::kSlotCount>;

// The order matters: the loop fills slots 1 to 5 with the empty function, and the slot that
// answers 1 is overwritten afterwards.
ContextSlots MakeContextTable(u32 destroy, u32 empty, u32 answer_one) {
  ContextSlots t{};
  t[0] = destroy;
  for (u32 i = 1; i < ViewerRenderContext::kSlotCount; ++i) {
    t[i] = empty;
  }
  // The constant is a byte offset and a slot has 4 bytes, so 20 / 4 gives index 5, the last of the
  // six.
  t[ViewerRenderContext::kAnswerOneSlot / 4] = answer_one;
  return t;
}

const GuestGlobal<ContextSlots> g_context_table("ViewerRenderContext class table",
                                                MakeContextTable(a::kViewerRenderContextDestroy,
                                                                 a::kViewerRenderContextDoNothing,
                                                                 a::kViewerRenderContextAnswerOne));

// The one-word classes: their tables' first slot is the destruction step.
using ValueObjectSlots = std::array<be<u32>, 2>;
const GuestGlobal<ValueObjectSlots> g_root_table("ScriptValueObject class table",
                                                 ValueObjectSlots{a::kScriptValueObjectStoreRoot,
                                                                  a::kScriptValueObjectDoNothingA});
// Tables A and B hold the same two functions but are separate globals, so an object's table
// address still tells the two classes apart.
const GuestGlobal<ValueObjectSlots> g_table_a("ScriptValueObjectA class table",
                                              ValueObjectSlots{a::kScriptValueObjectStoreRootCopy,
                                                               a::kScriptValueObjectDoNothingB});
const GuestGlobal<ValueObjectSlots> g_table_b("ScriptValueObjectB class table",
                                              ValueObjectSlots{a::kScriptValueObjectStoreRootCopy,
                                                               a::kScriptValueObjectDoNothingB});

ViewerRenderContext& C(u32 context) { return *Translate<ViewerRenderContext>(context); }

}  // namespace

u32 ViewerRenderContextClassTable() { return g_context_table.address(); }

u32 ViewerRenderContext::Construct(u32 context) {
  BlockHolder::Construct(context, 0);
  // Stored after the base construction, so the context ends up with its own table whatever the
  // base put there.
  C(context).table = ViewerRenderContextClassTable();
  return context;
}

u32 ViewerRenderContext::Destroy(u32 context, u32 flag) { return BlockHolder::DeleteThis(context, flag); }
GUEST_FUNCTION(a::kViewerRenderContextDestroy, ViewerRenderContext::Destroy);

void ViewerRenderContext::DoNothing(u32) {}
GUEST_FUNCTION(a::kViewerRenderContextDoNothing, ViewerRenderContext::DoNothing);

u32 ViewerRenderContext::AnswerOne(u32) { return 1; }
GUEST_FUNCTION(a::kViewerRenderContextAnswerOne, ViewerRenderContext::AnswerOne);

void ScriptValueObject::StoreRootTable(u32 object) { Store<u32>(object, RootClassTable()); }
GUEST_FUNCTION(a::kScriptValueObjectStoreRoot, ScriptValueObject::StoreRootTable);
// The destruction step in tables A and B: an object set up by StoreTableA or StoreTableB goes back
// to the root table. The body equals StoreRootTable, but it is registered under an address of its
// own.
void ScriptValueObject::StoreRootTableCopy(u32 object) { Store<u32>(object, RootClassTable()); }
GUEST_FUNCTION(a::kScriptValueObjectStoreRootCopy, ScriptValueObject::StoreRootTableCopy);
void ScriptValueObject::StoreTableA(u32 object) { Store<u32>(object, ClassTableA()); }
GUEST_FUNCTION(a::kScriptValueObjectStoreTableA, ScriptValueObject::StoreTableA);
void ScriptValueObject::StoreTableB(u32 object) { Store<u32>(object, ClassTableB()); }
GUEST_FUNCTION(a::kScriptValueObjectStoreTableB, ScriptValueObject::StoreTableB);
void ScriptValueObject::DoNothingA(u32) {}
GUEST_FUNCTION(a::kScriptValueObjectDoNothingA, ScriptValueObject::DoNothingA);
void ScriptValueObject::DoNothingB(u32) {}
GUEST_FUNCTION(a::kScriptValueObjectDoNothingB, ScriptValueObject::DoNothingB);

u32 ScriptValueObject::RootClassTable() { return g_root_table.address(); }
u32 ScriptValueObject::ClassTableA() { return g_table_a.address(); }
u32 ScriptValueObject::ClassTableB() { return g_table_b.address(); }
