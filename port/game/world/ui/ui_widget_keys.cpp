// The least forms of the widget operations that UI code reaches by key or
// by identifier before the widget family has its own: keyed resources and
// texts of text widgets, and the layouts' thirteenth-operation broadcast.

#include "port/game/core/ui/ui_data_set.h"
#include "port/game/core/util/keyed_registry.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

// Where a text widget's kind record keeps a keyed resource; the port's
// placement in the words the text kind does not read.
constexpr u32 kTextKindResourceKey = 16;
constexpr u32 kTextKindResource = 20;
constexpr u32 kBroadcast12 = 48;  // the 13th operation

}  // namespace

u32 UiWidget::SetResourceByKey(u32 widget, u32 key) {
  const u32 record = KeyedRegistry::FindResource(key);
  if (record == 0) {
    return 0;
  }
  const u32 kind = Load<u32>(widget + 260);
  if (kind != 0) {
    Store<u32>(kind + kTextKindResource, record);
    Store<u32>(kind + kTextKindResourceKey, key);
  }
  return 1;
}

u32 UiTextWidget::SetString(u32 widget, u32 text) {
  UiTextWidget* w = Translate<UiTextWidget>(widget);
  StopAttachment(w, text);
  w->base.changed = 1;
  return 1;
}

// Least form: the format text is shown as it is.
u32 UiTextWidget::SetFormatted(u32 widget, u32 format) { return SetString(widget, format); }

u32 UiTextWidget::SetTextByKey(u32 widget, u32 key, u32 data_set) {
  const u32 record = data_set != 0 ? BinarySearchTableChain(data_set + offsetof(UiDataSet, valueTables), key) : 0u;
  if (record == 0) {
    return 0;
  }
  UiTextWidget* w = Translate<UiTextWidget>(widget);
  w->base.changed = 1;
  StopAttachment(w, 0);
  if (w->kindRecord != 0u) {
    Store<u32>(w->kindRecord + kTextKindSelectedRecord, record);
  }
  return 1;
}

// guest 0x824297D8
u32 UiLayout::BroadcastSlot12(u32 layout) {
  const UiLayout& l = *Translate<UiLayout>(layout);
  // The count is read afresh each time: a widget's operation may change it.
  for (u32 i = 0; i < l.EntryCount(); ++i) {
    if (const u32 widget = l.EntryWidget(i); widget != 0) {
      GuestVirtualCall<void>(widget, kBroadcast12);
    }
  }
  return 1;
}
GUEST_FUNCTION(0x824297D8, UiLayout::BroadcastSlot12);
