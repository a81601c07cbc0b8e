#pragma once

// Off-screen drawing for scripts: render-target sets made and destroyed as
// type-7 values, the native that draws a registered object's two UI layers
// into one (leaving it begun as the pending set, which the render-target
// hook ends), and the single values and empty natives of the same range.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// guest 0x8267CFD8: the last set given to NativeRenderLayoutGroupToTarget.
inline constexpr u32 kLastRenderTargetSetArgument = 0x8267CFD8;
// guest 0x820E3A40: the depth the target is cleared to.
inline constexpr u32 kRenderTargetClearDepth = 0x820E3A40;
// guest 0x8267CD48: the game object, 0 outside the frame loop.
inline constexpr u32 kGameObjectPointer = 0x8267CD48;
inline constexpr u32 kGameFloatOffset = 0x30;
// The descriptor whose code NativeGetRegisteredTypeCode answers.
inline constexpr u32 kAnsweredTypeDescriptor = 0x82531D04;
// Sides beyond this are refused: the set's textures would not be addressable.
inline constexpr u32 kMaxRenderTargetSide = 8192;

// guest 0x82440BD8
// (set or 0, registered object): begins the set as the pending one (ending
// the previous), clears it and draws the object's layer 1, then layer 0.
void NativeRenderLayoutGroupToTarget(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82440DD8
// (width, height): a new set with a colour surface, as a type-7 value;
// {0, 7} when it cannot be made.
void NativeCreateRenderTargetSet(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82441FA8
// (set): releases a live set's surfaces and frees it; the pending set is
// ended first.
void NativeDestroyRenderTargetSet(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82440F80
// (object): the text its word +12 names, as a text the value does not own.
void NativeGetObjectText12(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82440FD0
void NativeGetRegisteredTypeCode(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824415F0
void NativeGetGameFloat30(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82442690, 0x82442698, 0x824426A0, 0x824426A8, 0x82442890
void NativeNoOperationA(ScriptVm* vm, NativeCallRecord* record);
void NativeNoOperationB(ScriptVm* vm, NativeCallRecord* record);
void NativeNoOperationC(ScriptVm* vm, NativeCallRecord* record);
void NativeNoOperationD(ScriptVm* vm, NativeCallRecord* record);
void NativeNoOperationE(ScriptVm* vm, NativeCallRecord* record);
