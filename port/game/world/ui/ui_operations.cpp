/*
 * Turns identifiers and guest addresses into calls on the layout, widget, canvas and table code.
 * An operation by identifier first looks up its target and answers 0 when there is none; a widget
 * must also carry the expected tag. Some operations then answer a plain 1 and others pass on the
 * callee's result, so a 0 does not always mean a missing target. Relocation works on raw chunk
 * payloads instead and takes its bounds from the frames in front of them.
 */
#include "port/game/world/ui/ui_operations.h"

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/world/chunks/asset_chunks.h"
#include "port/game/world/ui/frame_effects.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_chunk_handlers.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/generated/default/port_addresses.h"

// The registry answers visibility from the widget record's byte, and its
// block holds the arena cursor and the effect slots the UI code names.
static_assert(kWidgetVisibleByte == offsetof(UiWidget, shown));
// These words are reached by fixed addresses elsewhere, so a change to the registry's root slot
// has to stop the build here instead of letting two users disagree about a word.
static_assert(kUiWidgetPlacementCursor == KeyedRegistry::kRootSlot + 4);
static_assert(kFrameEffectSlots == KeyedRegistry::kRootSlot + 16);

namespace {

// The widget with the identifier when its definition carries the tag.
u32 FindTagged(u32 id, u32 tag) {
  const u32 widget = KeyedRegistry::Find(id);
  // A missing widget and one with another tag both give 0, so callers need one test before they
  // use the kind-specific code.
  return widget != 0 && Translate<UiWidget>(widget)->Tag() == tag ? widget : 0u;
}

// A chunk payload's length from its frame {tag, size, payload length,
// magic} just before it; 0 when no frame is there.
u32 FramedPayloadLength(u32 payload) {
  // The bound of 16 keeps the subtractions below from wrapping around address 0. The magic is the
  // last frame word, at payload - 4, and the length sits just before it, at payload - 8.
  if (payload < 16 || Load<u32>(payload - 4) != kChunkMagic) {
    return 0;
  }
  // A framed but empty payload also gives 0, which callers cannot tell from a missing frame.
  return Load<u32>(payload - 8);
}

}  // namespace

// Pushing and unlinking have to name the same list, because the head and tail they update belong
// to it.
void KeyedTableChain::PushFront(u32 table) { PushTableFront(kUiResourceTableList, table); }
void KeyedTableChain::PushFrontFromCallback(u32, u32 table) { PushFront(table); }
void KeyedTableChain::Remove(u32 table) { UnlinkTable(kUiResourceTableList, table); }
void KeyedTableChain::RemoveFromCallback(u32, u32 table) { Remove(table); }

// Unlike the operations below that answer 1 for a found layout, this one passes on what
// PauseWidgets answers.
u32 UiLayouts::BroadcastById(u32 layout_id) {
  const u32 layout = FindUiLayout(layout_id);
  return layout != 0 ? UiLayout::PauseWidgets(layout) : 0u;
}

u32 UiLayouts::ResolveLinksById(u32 layout_id, u32 argument) {
  const u32 layout = FindUiLayout(layout_id);
  if (layout == 0) {
    return 0;
  }
  UiLayout::ResolveWidgetLinks(layout, argument);
  return 1;
}

u32 UiLayouts::DeactivateById(u32 layout_id) {
  const u32 layout = FindUiLayout(layout_id);
  if (layout == 0) {
    return 0;
  }
  UiLayout::Deactivate(Translate<UiLayout>(layout));
  return 1;
}

u32 UiLayouts::ClearFlagById(u32 layout_id) { return UnmarkUiLayoutById(layout_id); }

u32 UiLayouts::FindValueById(u32 layout_id, u32 key) {
  const u32 layout = FindUiLayout(layout_id);
  if (layout == 0) {
    return 0;
  }
  const u32 set = Translate<UiLayout>(layout)->definitionSet;
  // The set is tested first because 0 plus the field offset would be a nonzero address and the
  // search would read low memory. A stored value of 0 looks the same as a key that is not there.
  return set != 0 ? BinarySearchTableChain(set + offsetof(UiDataSet, valueTables), key) : 0u;
}

u32 UiLayouts::FindFixedLayout() { return FindUiLayout(kFixedLayoutId); }

u32 UiLayouts::ClearAllFlags() {
  UnmarkAllUiLayouts();
  return 0;
}

// The 1 says only that a text widget was found. It does not tell whether the key led to a
// resource.
u32 UiWidgets::SetTextResourceById(u32 widget_id, u32 key) {
  const u32 widget = FindTagged(widget_id, kTagText);
  if (widget == 0) {
    return 0;
  }
  UiWidget::SetResourceByKey(widget, key);
  return 1;
}

// A found widget can still give 0 here, since the answer is SetString's own, for example when the
// widget has no font.
u32 UiWidgets::SetStringById(u32 widget_id, u32 text) {
  const u32 widget = FindTagged(widget_id, kTagText);
  return widget != 0 ? UiTextWidget::SetString(widget, text, 0) : 0u;
}

u32 UiWidgets::SetFormattedById(u32 widget_id, u32 format) {
  const u32 widget = FindTagged(widget_id, kTagText);
  if (widget == 0) {
    return 0;
  }
  // The overflow has no taker here; the widget is measured as the natives
  // measure it, for the first key.
  GuestStackFrame overflow(4);
  // SetFormatted takes a guest address for this word, so it lives in a guest stack frame that
  // lasts until the function returns.
  Store<s32>(overflow.address(), 0);
  UiTextWidget::SetFormatted(widget, format, 0, overflow.address());
  return 1;
}

// This selects the text under the key; the code starts no playback of its own.
u32 UiWidgets::PlayById(u32 widget_id, u32 key) {
  const u32 widget = FindTagged(widget_id, kTagText);
  return widget != 0 ? UiTextWidget::SelectTextByKey(Translate<UiTextWidget>(widget), key) : 0u;
}

// guest 0x82430640
u32 UiWidgets::SetTextByKeyInLayout(u32 widget_id, u32 key, u32 layout_id) {
  const u32 layout = FindUiLayout(layout_id);
  const u32 widget = FindTagged(widget_id, kTagText);
  if (layout == 0 || widget == 0) {
    return 0;
  }
  // The key is looked up in the named layout's set, so a widget can take a text from a layout
  // other than its own.
  return UiTextWidget::SelectTextByKeyInSet(widget, key, Translate<UiLayout>(layout)->definitionSet);
}
GUEST_FUNCTION(0x82430640, UiWidgets::SetTextByKeyInLayout);

// guest 0x82430558
u32 UiWidgets::SetSpriteByKeyInLayout(u32 widget_id, u32 key, u32 layout_id) {
  const u32 layout = FindUiLayout(layout_id);
  const u32 widget = FindTagged(widget_id, kTagTexture);
  if (layout == 0 || widget == 0) {
    return 0;
  }
  return UiTextureWidget::SetSpriteByKey(widget, key, Translate<UiLayout>(layout)->definitionSet);
}
GUEST_FUNCTION(0x82430558, UiWidgets::SetSpriteByKeyInLayout);

u32 UiWidgets::UpdatePointerById(u32 first, u32 second, u32 widget_id) {
  const u32 widget = FindTagged(widget_id, kTagPointer);
  return widget != 0 ? UiPointerWidget::Update(widget, first, second) : 0u;
}

void UiDrawGroup::SortList(u32 canvas, u32 index) {
  // Only the lowest bit of the index counts: 2 sorts list 0 and 3 sorts list 1, so no index
  // reaches past the two lists.
  UiLayoutList::Sort(canvas + offsetof(UiCanvas, lists) + (index & 1) * sizeof(UiLayoutList));
}

void UiDrawGroups::DrawMain() { DrawDefaultCanvasLowerList(); }

void UiDrawGroups::DrawById(u32 group_id, u8 draw_list0, u32 draw_list1) {
  // The two requests differ in form. draw_list0 is the flag itself, while draw_list1 is the
  // address of a flag byte, and address 0 counts as not set.
  DrawCanvasByKey(group_id, draw_list0, draw_list1 != 0 ? Load<u8>(draw_list1) : u8{0});
}

void UiRender::FlushAndRestore3D() {
  // The flush has to come first, or the queued two-dimensional draws would go out with the opaque
  // 3-D states already set.
  DrawQueue::Flush();
  RenderStates::SetOpaque3D();
}

void UiData::ApplyRelocations(u32, u32 base, u32 table) {
  // The game trusted the table; loaded data is bounded by its chunks.
  const u32 table_size = FramedPayloadLength(table);
  if (table_size == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "UI relocations at {:08X}: no chunk frame; nothing is fixed up", table);
    return;
  }
  const u32 base_size = FramedPayloadLength(base);
  // An answer of 0 means an offset went too far. Words fixed up before that entry keep their new
  // values, so the data is then partly relocated.
  if (ApplyRelocationsWithin(base, base_size, table, table_size) == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "UI relocations at {:08X}: an offset reaches past the {}-byte payload at {:08X}; the rest is "
                  "not applied",
                  table, base_size, base);
  }
}

void UiOperations::NoOperation() {}
u32 UiOperations::AnswerZero() { return 0; }
GUEST_FUNCTION(orv::addr::kUiOperationsNoOperation, UiOperations::NoOperation);
GUEST_FUNCTION(orv::addr::kUiOperationsAnswerZero, UiOperations::AnswerZero);
