/*
 * Lets scripts act on UI layouts, text widgets and canvases by identifier. Layout natives that
 * need the object itself resolve argument 0 through one shared lookup and quietly skip their work
 * when it finds nothing, while the text and activation calls pass the raw id on. Text-widget
 * natives go through a second lookup that also checks the widget's tag. Answers travel back in the
 * call record, and GUEST_FUNCTION ties each native to its guest address.
 */
#include "port/game/script/natives/layout_natives.h"

#include <bit>

#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/world/ui/ui_canvas.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_layout_registry.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

u32 Arg(const NativeCallRecord* record, u32 i) { return record->ArgumentPayload(i); }

// The layout named by argument 0, or null.
UiLayout* LayoutOf(const NativeCallRecord* record) {
  // The lookup takes its key by address as a be<u32>, so the payload is first stored in a local of
  // that type. It answers a guest address, with 0 for no match.
  const be<u32> id = Arg(record, 0);
  const u32 layout = FindUiLayoutById(&id);
  return layout != 0 ? Translate<UiLayout>(layout) : nullptr;
}

// The guest address of the widget registered under the id, or 0 when there is none or its tag is
// not kTagText. Callers go on to use the address as a UiTextWidget, so the tag must be checked
// before they get it.
u32 TextWidget(u32 id) {
  const u32 widget = KeyedRegistry::Find(id);
  return widget != 0 && Translate<UiWidget>(widget)->Tag() == kTagText ? widget : 0u;
}

// Answers the text as an unowned string, or nil.
void AnswerText(NativeCallRecord* record) {
  const u32 text = FindUiLayoutText(Arg(record, 0), Arg(record, 1));
  if (text != 0) {
    // Lends the address found in the table instead of copying, so the script's value and the
    // layout share the same characters.
    record->result.SetStaticString(text);
  } else {
    record->SetResultCopy(&NilScriptValue());
  }
}

}  // namespace

// guest 0x82440290
void NativeBroadcastLayoutSlot44(ScriptVm*, NativeCallRecord* record) {
  if (UiLayout* layout = LayoutOf(record)) {
    // Slot 11 in a table of four-byte entries lies at byte offset 11 * 4 = 44, the number in the
    // native's name.
    UiLayout::BroadcastSlot11(tol::memory::HostToGuest(layout));
  }
}
GUEST_FUNCTION(0x82440290, NativeBroadcastLayoutSlot44);

// guest 0x824402D0
void NativeBroadcastLayoutSlot48(ScriptVm*, NativeCallRecord* record) {
  if (UiLayout* layout = LayoutOf(record)) {
    // The operation reached here is the one at byte offset 48, which is slot 12.
    UiLayout::PauseWidgets(tol::memory::HostToGuest(layout));
  }
}
GUEST_FUNCTION(0x824402D0, NativeBroadcastLayoutSlot48);

// guest 0x82440350
void NativeSuspendLayout(ScriptVm*, NativeCallRecord* record) {
  if (UiLayout* layout = LayoutOf(record)) {
    // Only the flag changes; widgets consult it when they are refreshed. It is no counter, so one
    // resume ends the hold however often the layout was suspended.
    layout->hold = 1;
  }
}
GUEST_FUNCTION(0x82440350, NativeSuspendLayout);

// guest 0x82440310
void NativeResumeLayout(ScriptVm*, NativeCallRecord* record) {
  if (UiLayout* layout = LayoutOf(record)) {
    layout->hold = 0;
  }
}
GUEST_FUNCTION(0x82440310, NativeResumeLayout);

// guest 0x82440398
void NativeSuspendAllLayouts(ScriptVm*, NativeCallRecord*) { MarkAllUiLayouts(); }
GUEST_FUNCTION(0x82440398, NativeSuspendAllLayouts);

// guest 0x82440390
void NativeResumeAllLayouts(ScriptVm*, NativeCallRecord*) { UnmarkAllUiLayouts(); }
GUEST_FUNCTION(0x82440390, NativeResumeAllLayouts);

// guest 0x82440A00
void NativeResolveLayoutLinks(ScriptVm*, NativeCallRecord* record) {
  if (UiLayout* layout = LayoutOf(record)) {
    // Any non-zero argument is reduced to 1, so a script passing 2 gets the same operation as one
    // passing 1.
    UiLayout::ResolveWidgetLinks(tol::memory::HostToGuest(layout), Arg(record, 1) != 0 ? 1u : 0u);
  }
}
GUEST_FUNCTION(0x82440A00, NativeResolveLayoutLinks);

// guest 0x824419D0
void NativeIsUiLayoutActive(ScriptVm*, NativeCallRecord* record) {
  const UiLayout* layout = LayoutOf(record);
  // An unknown layout answers 0 just as an inactive one does, so the result does not tell a script
  // whether the layout exists.
  record->SetResultInt(layout != nullptr ? layout->active : 0);
}
GUEST_FUNCTION(0x824419D0, NativeIsUiLayoutActive);

// guest 0x82442280
void NativeActivateUiLayout(ScriptVm*, NativeCallRecord* record) {
  // One argument, or three, gives parameter 0; with three, argument 1 is ignored.
  const u32 parameter = record->argumentCount == 2 ? Arg(record, 1) : 0u;
  // The id goes on unresolved, so an id without a layout is left to ActivateUiLayoutById to
  // handle.
  ActivateUiLayoutById(Arg(record, 0), 1, parameter);
}
GUEST_FUNCTION(0x82442280, NativeActivateUiLayout);

// guest 0x82441ED8
void NativeDeactivateUiLayout(ScriptVm*, NativeCallRecord* record) {
  if (UiLayout* layout = LayoutOf(record)) {
    UiLayout::Deactivate(layout);
  }
}
GUEST_FUNCTION(0x82441ED8, NativeDeactivateUiLayout);

// guest 0x824412A8
void NativeGetLayoutTextCopy(ScriptVm*, NativeCallRecord* record) {
  const u32 text = FindUiLayoutText(Arg(record, 0), Arg(record, 1));
  if (text != 0) {
    // The script gets a string of its own here, unlike the lent text of the two natives below.
    record->SetResultString(text);
  } else {
    record->SetResultCopy(&NilScriptValue());
  }
}
GUEST_FUNCTION(0x824412A8, NativeGetLayoutTextCopy);

// guest 0x82441378
void NativeGetLayoutText(ScriptVm*, NativeCallRecord* record) { AnswerText(record); }
GUEST_FUNCTION(0x82441378, NativeGetLayoutText);

// guest 0x824416C8
void NativeGetLayoutTextAlt(ScriptVm*, NativeCallRecord* record) { AnswerText(record); }
GUEST_FUNCTION(0x824416C8, NativeGetLayoutTextAlt);

// guest 0x82441448
void NativeSetKeyedTextWidgetString(ScriptVm*, NativeCallRecord* record) {
  const u32 widget = TextWidget(Arg(record, 0));
  if (widget == 0) {
    record->SetResultInt(0);
    return;
  }
  // The game decoded whatever word came as a text; a value that is no text
  // is handed on as none.
  const ScriptValue text = record->Argument(1);
  // Without the type check a number's payload would be taken for a guest address: integer 5 would
  // be read as text at address 5.
  const u32 characters = text.IsText() ? u32{text.payload} : 0u;
  const u32 answer = UiTextWidget::SetString(widget, characters, Arg(record, 2));
  // Only the low byte counts as the answer: 0x0101 gives 1, while 0x0100 gives 0.
  record->SetResultInt(static_cast<s32>(answer & 0xFF));
}
GUEST_FUNCTION(0x82441448, NativeSetKeyedTextWidgetString);

// guest 0x82442088
void NativeAttachToTextWidget(ScriptVm*, NativeCallRecord* record) {
  const u32 widget = TextWidget(Arg(record, 0));
  if (widget == 0) {
    return;
  }
  const u32 object = Arg(record, 1);
  // The widget calls the object's first operation to take its text; an
  // object without a known class table is not called.
  if (object != 0 && !HasKnownClassTable(object)) {
    // Object 0 skips this check and is handed to SetAttachment as it is.
    TOL_LOG_WARN(GetCoreLogCategory(), "Text widget {:08X}: {:08X} is no object; nothing is attached", Arg(record, 0),
                 object);
    return;
  }
  UiTextWidget::SetAttachment(Translate<UiTextWidget>(widget), object);
}
GUEST_FUNCTION(0x82442088, NativeAttachToTextWidget);

// guest 0x82440F00
void NativeCreateRegisteredObject(ScriptVm*, NativeCallRecord* record) {
  // The payload holds the float's raw bits, so they are reinterpreted, not converted: 0x3FC00000
  // becomes 1.5. An integer argument 1 would become a tiny fraction rather than 1.0.
  const f32 a = std::bit_cast<f32>(Arg(record, 1));
  const f32 b = std::bit_cast<f32>(Arg(record, 2));
  // The scales are passed in reverse of the script's order: (id, 1.5, 2.5) creates a canvas with X
  // scale 2.5 and Y scale 1.5.
  UiCanvas::Create(Arg(record, 0), 1, b, a);
  record->SetResultCopy(&NilScriptValue());
}
GUEST_FUNCTION(0x82440F00, NativeCreateRegisteredObject);

// guest 0x82440EF0
void NativeDestroyRegisteredObject(ScriptVm*, NativeCallRecord* record) { UiCanvas::Destroy(Arg(record, 0)); }
GUEST_FUNCTION(0x82440EF0, NativeDestroyRegisteredObject);
