#include "port/game/world/ui/ui_widget.h"

#include "port/game/world/ui/ui_layout.h"

u32 UiWidget::Tag() const {
  const u32 entry = definitionEntry;
  return entry != 0 ? Load<u32>(entry + 4) : 0u;
}

UiTextWidget* AsTextWidget(u32 widget) {
  if (widget == 0 || Translate<UiWidget>(widget)->Tag() != kWidgetTagText) {
    return nullptr;
  }
  return Translate<UiTextWidget>(widget);
}

// guest 0x82427BE8
void UiTextWidget::StopAttachment(UiTextWidget* widget, u32 text) {
  if (widget->ownsText) {
    widget->ownsText = 0;
    if (widget->ownedText != 0u) {
      GuestVirtualCall<void>(widget->ownedText, 4, 1u);
    }
  }
  widget->ownedText = text;
}
GUEST_FUNCTION(0x82427BE8, UiTextWidget::StopAttachment);

// guest 0x82427EC0
u32 UiTextWidget::SelectTextByKey(UiTextWidget* widget, u32 key) {
  const u32 set = widget->base.definitionSet;
  const u32 record = set != 0 ? BinarySearchTableChain(set + kDefinitionSetTextChain, key) : 0u;
  if (record == 0) {
    return 0;
  }
  widget->base.changed = 1;
  StopAttachment(widget, 0);
  if (widget->kindRecord != 0u) {
    Store<u32>(widget->kindRecord + kTextKindSelectedRecord, record);
  }
  return 1;
}
GUEST_FUNCTION(0x82427EC0, UiTextWidget::SelectTextByKey);
