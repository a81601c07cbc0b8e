/*
 * Gives scripts a few string operations and lets them put text into TEXT widgets. String results
 * are built as new counted blocks or arrays and placed in the call's result. Text arguments are
 * read with missing or non-text values taken as empty, so those calls still answer. The widget
 * natives look the widget up by identifier on each call, check its kind, and answer 0 when no such
 * widget exists.
 */
#include "port/game/script/natives/string_natives.h"

#include <string_view>

#include "port/game/core/registry/keyed_registry.h"
#include "port/game/script/natives/native_values.h"
#include "port/game/script/natives/text_buffer_natives.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

// A text argument of 0, or a value that is not a text, reads as the empty text.
std::string_view TextOf(const NativeCallRecord* record, u32 index) {
  const u32 text = TextArgument(record, index);
  return text != 0 ? GuestTextAt(text) : std::string_view{};
}

// The tag is checked before the address is used as a text widget; another kind of widget is
// treated like an unknown identifier, as 0.
u32 TextWidget(u32 id) {
  const u32 widget = KeyedRegistry::Find(id);
  return widget != 0 && Translate<UiWidget>(widget)->Tag() == kTagText ? widget : 0u;
}

// Both callers keep the widget in argument 0 and the key in argument 2; only the source of the
// text differs, so they pass that in.
void AnswerFits(NativeCallRecord* record, u32 text) {
  u32 fits = 0;
  if (const u32 widget = TextWidget(record->ArgumentPayload(0)); widget != 0) {
    fits = UiTextWidget::SetString(widget, text, record->ArgumentPayload(2));
  }
  // Only the low byte of the answer counts: 0x101 gives 1, while 0x100 gives 0.
  record->SetResultInt((fits & 0xFF) != 0 ? 1 : 0);
}

}  // namespace

// guest 0x8243E598
void NativeGetStringLength(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(TextOf(record, 0).size()));
}
GUEST_FUNCTION(0x8243E598, NativeGetStringLength);

// guest 0x8243E600
void NativeChopString(ScriptVm*, NativeCallRecord* record) {
  const ScriptValue argument = record->Argument(0);
  const std::string_view text = TextOf(record, 0);
  const u32 len = static_cast<u32>(text.size());
  // An empty text stays at 0, as 0 - 1 would wrap to 0xFFFFFFFF. For "abc", kept is 2: the zero
  // goes over the "c" and the result is "ab".
  const u32 kept = len > 0 ? len - 1 : 0;
  // The game cut any text in place. Only a counted string is the script's
  // own to cut: a static text may be a loaded module's constant, which every
  // later run of the module would find shortened.
  if (len > 0 && argument.type == ScriptType::String) {
    Store<u8>(argument.payload + kept, 0);
  }
  // The result is a block of its own, even when the argument was cut as well.
  record->result.SetStringBlock(ScriptString::CreateFromTextN(argument.IsText() ? u32{argument.payload} : 0u, kept));
}
GUEST_FUNCTION(0x8243E600, NativeChopString);

// guest 0x8243EA50
void NativeCharToString(ScriptVm*, NativeCallRecord* record) {
  // 0x141 gives "A", from its low byte 0x41. A low byte of 0 gives the empty string, since a zero
  // ends a text.
  const char c = static_cast<char>(record->ArgumentPayload(0) & 0xFF);
  record->result.SetStringBlock(
      ScriptString::CreateFromHostText(c != 0 ? std::string_view(&c, 1) : std::string_view{}));
}
GUEST_FUNCTION(0x8243EA50, NativeCharToString);

// guest 0x8243ED78
void NativeSplitStringChars(ScriptVm*, NativeCallRecord* record) {
  const std::string_view text = TextOf(record, 0);
  const s32 n = static_cast<s32>(record->ArgumentPayload(1));
  const u32 descriptor = ScriptArray::Descriptor();
  const s32 array_code = Translate<ScriptTypeDescriptor>(descriptor)->code;
  // One element more than n, because index 0 holds the count. "cat" with n 2 gives 2, "c", "a";
  // "hi" with n 5 gives six elements, of which the first three are written.
  ScriptTypeDescriptor::CreateValue(descriptor, &record->result, n + 1);
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* character = frame.as<ScriptValue>();
  s32 stored = 0;
  for (s32 i = 0; i < n && static_cast<size_t>(i) < text.size(); ++i) {
    *character = ScriptValue{};
    character->SetStringBlock(ScriptString::CreateFromHostText(text.substr(static_cast<size_t>(i), 1)));
    // Not an array: the trap, and no element is written.
    if (GuestCheck(record->result.type == array_code) && i + 1 < ScriptArray::Length(&record->result)) {
      ScriptArray::SetByIndex(descriptor, &record->result, i + 1, character);
    }
    // Gives up the temporary's reference each round, whether or not the element was stored, before
    // the next round overwrites it.
    character->Release();
    ++stored;
  }
  // The count goes in last, when it is known; the length test keeps index 0 inside the array.
  if (GuestCheck(record->result.type == array_code) && ScriptArray::Length(&record->result) >= 1) {
    const ScriptValue count{static_cast<u32>(stored), ScriptType::Int};
    ScriptArray::SetByIndex(descriptor, &record->result, 0, &count);
  }
}
GUEST_FUNCTION(0x8243ED78, NativeSplitStringChars);

// guest 0x8243E9B8
void NativeSetTextWidgetString(ScriptVm*, NativeCallRecord* record) { AnswerFits(record, TextArgument(record, 1)); }
GUEST_FUNCTION(0x8243E9B8, NativeSetTextWidgetString);

// guest 0x8243E920
void NativeSetTextWidgetFromBuffer(ScriptVm*, NativeCallRecord* record) {
  // The look-up also reports a capacity, which is not needed here.
  u32 capacity = 0;
  AnswerFits(record, LiveTextBufferCharacters(record->ArgumentPayload(1), &capacity));
}
GUEST_FUNCTION(0x8243E920, NativeSetTextWidgetFromBuffer);

// guest 0x8243E898
void NativeSetTextWidgetMeasured(ScriptVm*, NativeCallRecord* record) {
  // The measured overflow is written through a guest address, so it needs a word on the guest
  // stack.
  GuestStackFrame frame(4);
  // Without a TEXT widget nothing else writes this word, and it is read as the answer regardless.
  Store<u32>(frame.address(), 0);
  if (const u32 widget = TextWidget(record->ArgumentPayload(0)); widget != 0) {
    UiTextWidget::SetFormatted(widget, TextArgument(record, 1), record->ArgumentPayload(2), frame.address());
  }
  record->SetResultInt(Load<s32>(frame.address()));
}
GUEST_FUNCTION(0x8243E898, NativeSetTextWidgetMeasured);
