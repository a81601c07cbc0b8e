#include "port/game/world/ui/widget_factory.h"

#include "port/game/core/registry/keyed_registry.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"

// guest 0x8242C708
void CreateUiWidgetByTag(u32 key, u32 data_set, u32 notify) {
  const u32 cursor = Load<u32>(kUiWidgetPlacementCursor);
  if (cursor == 0) {
    return;
  }
  const u32 at = AlignUp16(cursor);
  Store<u32>(kUiWidgetPlacementCursor, at);
  const u32 definition = UiWidgetDefinitionTable::Find(data_set + offsetof(UiDataSet, widgetDefinitions), key);
  if (definition == 0) {
    return;
  }
  const UiWidgetKind* kind = FindWidgetKind(Load<u32>(definition + 4));
  if (kind == nullptr) {
    return;
  }
  // The game placed widgets without looking at the block's end.
  const u32 end = UiWidgetPlacementEnd().get();
  if (end != 0 && (at > end || kind->instanceSize > end - at)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Widget {:08X}: {} bytes do not fit the layout's block at {:08X}", key,
                  kind->instanceSize, at);
    return;
  }
  const u32 widget = kind->construct(at, definition);
  Store<u32>(kUiWidgetPlacementCursor, at + kind->instanceSize);
  Translate<UiWidget>(widget)->registryNode.key = key;
  if (KeyedRegistry::Insert(widget + KeyedRegistry::kNodeOffset) == 0) {
    // The game left the refused widget in its canvas's list and the tick
    // list; nothing would ever take it out before its block was freed.
    GuestVirtualCall<void>(widget, ui_slot::kDestroy, 0u);
  }
  // A key registered before keeps its widget, and that one is told.
  if (const u32 found = KeyedRegistry::Find(key); found != 0) {
    GuestVirtualCall<void>(found, (notify & 0xFF) != 0 ? ui_slot::kCreatedNotified : ui_slot::kCreated);
  }
}
GUEST_FUNCTION(0x8242C708, CreateUiWidgetByTag);
