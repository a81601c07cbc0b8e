#pragma once

// Natives that act on one UI widget named by identifier: its transform and
// colour, its actions and other class operations, the text, font, image
// and attached object it shows. An identifier that names no widget, or a
// widget of another kind than the native needs, changes nothing; none of
// them writes a result.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// The image's factor that turns a channel given as a float into a byte.
inline constexpr u32 kWidgetChannelFactor = 0x820E3A78;

// Transform and colour: the change notice (class operation at byte 124)
// comes before the element record is written.
void NativeSetWidgetPosition(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824404F8
void NativeSetWidgetScale(ScriptVm* vm, NativeCallRecord* record);     // guest 0x82440480
void NativeSetWidgetAngle(ScriptVm* vm, NativeCallRecord* record);     // guest 0x82440120
// Arguments alpha, red, green, blue; each byte is the low 8 bits of the
// channel times the factor, truncated to 64 bits, without clamping.
void NativeSetWidgetColour(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440570
void NativeSetWidgetAlpha(ScriptVm* vm, NativeCallRecord* record);   // guest 0x82440650
void NativePlaceWidget(ScriptVm* vm, NativeCallRecord* record);      // guest 0x82440168

// Actions (class operation at byte 20) and single operations.
void NativeRunWidgetActionCounted(ScriptVm* vm, NativeCallRecord* record);   // guest 0x82440860
void NativeRunWidgetActionEndless(ScriptVm* vm, NativeCallRecord* record);   // guest 0x824408D0
void NativeRunWidgetActionOnce(ScriptVm* vm, NativeCallRecord* record);      // guest 0x82440968
void NativeCallWidgetSlot24(ScriptVm* vm, NativeCallRecord* record);         // guest 0x82440818
void NativeCallWidgetSlot28(ScriptVm* vm, NativeCallRecord* record);         // guest 0x82440730
void NativeCallWidgetSlot28Default(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440780
void NativeCallWidgetSlot32(ScriptVm* vm, NativeCallRecord* record);         // guest 0x824407D8
void NativeCallWidgetSlot44(ScriptVm* vm, NativeCallRecord* record);         // guest 0x824401C0
void NativeCallWidgetSlot48(ScriptVm* vm, NativeCallRecord* record);         // guest 0x82440180
void NativeCallWidgetSlot76(ScriptVm* vm, NativeCallRecord* record);         // guest 0x82440248
void NativeCallWidgetSlot84(ScriptVm* vm, NativeCallRecord* record);         // guest 0x82440200

// Text and texture widgets.
void NativeSelectTextWidgetEntry(ScriptVm* vm, NativeCallRecord* record);          // guest 0x82440B40
void NativeSelectTextWidgetEntryInLayout(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440B28
void NativeSetTextWidgetResource(ScriptVm* vm, NativeCallRecord* record);          // guest 0x824403A0
// An object that shows no known class table is refused: the widget keeps
// what it had.
void NativeReplaceTextWidgetAttachment(ScriptVm* vm, NativeCallRecord* record);  // guest 0x824406E0
// Exactly three arguments select from the named layout's table, any other
// count from the widget's own.
void NativeSetTextureWidgetResource(ScriptVm* vm, NativeCallRecord* record);  // guest 0x82440AB0
