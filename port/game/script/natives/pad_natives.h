#pragma once

// Natives that choose the primary and second pad, enable pad 1, ask after
// pads' connection and status and the idle counter, and start the primary
// pad's feedback. They work on the input manager the system object holds.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x8266C380: the feedback template, two 20-byte sources for the
// primary pad's two motors, rewritten on every start.
inline constexpr u32 kPadFeedbackTemplate = 0x8266C380;
inline constexpr u32 kPadFeedbackTemplateSecond = 0x8266C394;
// The image's constants the template is made from.
inline constexpr u32 kPadFeedbackScaleA = 0x820E3A40;  // f12
inline constexpr u32 kPadFeedbackScaleB = 0x8252C958;  // f11
inline constexpr u32 kPadFeedbackLevelA = 0x820BF7A4;
inline constexpr u32 kPadFeedbackLevelB = 0x820E7E0C;

// guest 0x8243B1B0
// Argument 0 (16 or more: 0) becomes the primary pad; the manager's
// notification runs before and after the chosen flag is set.
void NativeSetPrimaryPad(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243B140
void NativeClearPrimaryPad(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243AF00
// The primary pad index as an integer, or identifier 0 while none is chosen.
void NativeGetPrimaryPadIndex(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243AF78
void NativeHasPrimaryPad(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243B0C8
void NativeSetSecondPad(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243B068
void NativeClearSecondPad(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438BC0
void NativeGetSecondPadIndex(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438B30
// (enable, choice): enables pad 1 with pad byte 0xFD (choice) or 0xFF, or
// disables it leaving 0xFD. The result is not written.
void NativeSetPad1Enabled(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438CB0
// The connected flag of pad argument 0 (negative: the primary pad).
void NativeIsPadConnected(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438C18
void NativeQueryPadStatus(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243AFE0
void NativeCountConnectedPads(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438E98
void NativeIsIdleLimitExceeded(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438A28
// Fills the feedback template from the tick rate and starts it on the
// primary pad's first feedback entry. The result is not written.
void NativeStartPrimaryPadFeedback(ScriptVm* vm, NativeCallRecord* record);
