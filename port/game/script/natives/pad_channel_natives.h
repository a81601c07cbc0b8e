#pragma once

// Natives that read the per-channel state bytes the controllers keep: each
// answers one fixed question (bit 0x01 or 0x10 of one channel, or of the
// first of a pair of channels that has it, in row 0 or 1) about the primary
// pad, the pad given by argument 0, or the first controller that has it.
// They are one family driven by a table of rows.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

enum class PadChannelMode : u8 {
  GatedPrimary,      // the primary pad, nothing while the system's gate byte is set
  UngatedPrimary,    // the primary pad index without the gate or the chosen flag
  ArgumentPad,       // the pad index in argument 0
  ArgumentPadIfSet,  // as ArgumentPad, the result written only when the bit is set
};

struct PadChannelQuery {
  u32 guest;
  PadChannelMode mode;
  u8 firstChannel;
  u8 secondChannel;  // 0: a single channel
  u8 row;
  u8 bit;
};

// The family's rows, in guest address order.
inline constexpr PadChannelQuery kPadChannelQueries[] = {
    {0x82439048, PadChannelMode::GatedPrimary, 3, 0, 0, 0x10},
    {0x824390F8, PadChannelMode::GatedPrimary, 1, 0, 0, 0x10},
    {0x824391A8, PadChannelMode::GatedPrimary, 26, 16, 0, 0x01},
    {0x82439280, PadChannelMode::GatedPrimary, 25, 15, 0, 0x01},
    {0x82439358, PadChannelMode::GatedPrimary, 24, 14, 0, 0x01},
    {0x82439430, PadChannelMode::GatedPrimary, 23, 13, 0, 0x01},
    {0x82439560, PadChannelMode::GatedPrimary, 26, 16, 0, 0x10},
    {0x82439638, PadChannelMode::GatedPrimary, 25, 15, 0, 0x10},
    {0x82439710, PadChannelMode::UngatedPrimary, 24, 14, 1, 0x10},
    {0x824397D0, PadChannelMode::GatedPrimary, 24, 14, 0, 0x10},
    {0x824398A8, PadChannelMode::UngatedPrimary, 23, 13, 1, 0x10},
    {0x82439968, PadChannelMode::GatedPrimary, 23, 13, 0, 0x10},
    {0x82439A40, PadChannelMode::GatedPrimary, 36, 0, 0, 0x01},
    {0x82439AF0, PadChannelMode::GatedPrimary, 35, 0, 0, 0x01},
    {0x82439BA0, PadChannelMode::GatedPrimary, 28, 0, 0, 0x10},
    {0x82439C50, PadChannelMode::GatedPrimary, 36, 0, 0, 0x10},
    {0x82439D00, PadChannelMode::GatedPrimary, 35, 0, 0, 0x10},
    {0x82439F30, PadChannelMode::ArgumentPad, 26, 16, 0, 0x01},
    {0x82439FF8, PadChannelMode::ArgumentPad, 25, 15, 0, 0x01},
    {0x8243A0C0, PadChannelMode::ArgumentPad, 24, 14, 0, 0x01},
    {0x8243A188, PadChannelMode::ArgumentPad, 23, 13, 0, 0x01},
    {0x8243A250, PadChannelMode::ArgumentPad, 26, 16, 0, 0x10},
    {0x8243A318, PadChannelMode::ArgumentPad, 25, 15, 0, 0x10},
    {0x8243A3E0, PadChannelMode::ArgumentPad, 24, 14, 0, 0x10},
    {0x8243A4A8, PadChannelMode::ArgumentPad, 23, 13, 0, 0x10},
    {0x8243A570, PadChannelMode::ArgumentPad, 36, 0, 0, 0x01},
    {0x8243A600, PadChannelMode::ArgumentPad, 35, 0, 0, 0x01},
    {0x8243A690, PadChannelMode::GatedPrimary, 38, 0, 0, 0x01},
    {0x8243A740, PadChannelMode::GatedPrimary, 38, 0, 0, 0x10},
    {0x8243A7F0, PadChannelMode::ArgumentPad, 38, 0, 0, 0x01},
    {0x8243A880, PadChannelMode::ArgumentPad, 3, 0, 0, 0x10},
    {0x8243A910, PadChannelMode::ArgumentPad, 1, 0, 0, 0x10},
    {0x8243A9A0, PadChannelMode::ArgumentPad, 38, 0, 0, 0x10},
    {0x8243AA30, PadChannelMode::GatedPrimary, 37, 0, 0, 0x01},
    {0x8243AAE0, PadChannelMode::GatedPrimary, 32, 0, 0, 0x10},
    {0x8243AB90, PadChannelMode::GatedPrimary, 37, 0, 0, 0x10},
    {0x8243AC40, PadChannelMode::ArgumentPad, 37, 0, 0, 0x01},
    {0x8243ACD0, PadChannelMode::ArgumentPad, 37, 0, 0, 0x10},
    {0x8243AD60, PadChannelMode::ArgumentPad, 28, 0, 0, 0x10},
    {0x8243ADF0, PadChannelMode::ArgumentPadIfSet, 36, 0, 0, 0x10},
    {0x8243AE78, PadChannelMode::ArgumentPadIfSet, 35, 0, 0, 0x10},
};
inline constexpr u32 kPadChannelQueryCount = sizeof(kPadChannelQueries) / sizeof(kPadChannelQueries[0]);

// Runs row `query` of the table on the call.
void RunPadChannelQuery(const PadChannelQuery& query, NativeCallRecord* record);

// The natives of the table, each at its guest address.
void NativePrimaryPadCh3Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh1Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh26Or16Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh25Or15Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh24Or14Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh23Or13Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh26Or16Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh25Or15Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadRow1Ch24Or14Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh24Or14Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadRow1Ch23Or13Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh23Or13Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh36Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh35Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh28Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh36Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh35Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh26Or16Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh25Or15Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh24Or14Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh23Or13Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh26Or16Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh25Or15Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh24Or14Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh23Or13Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh36Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh35Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh38Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh38Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh38Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh3Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh1Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh38Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh37Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh32Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePrimaryPadCh37Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh37Bit01(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh37Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh28Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh36Bit10IfSet(ScriptVm* vm, NativeCallRecord* record);
void NativePadCh35Bit10IfSet(ScriptVm* vm, NativeCallRecord* record);

// guest 0x82438DC8, 0x82438E30
// The index of the first of the manager's controllers with bit 0x10 of
// row-0 channel 28 (35), or -1.
void NativeFindPadCh28Bit10(ScriptVm* vm, NativeCallRecord* record);
void NativeFindPadCh35Bit10(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82438F10
// The lowest of the 16 slots other than the primary pad whose controller
// has bit 0x10 of row-0 channel 28, or -1.
void NativeFindOtherPadCh28Bit10(ScriptVm* vm, NativeCallRecord* record);
// guest 0x8243B238
// A two-element array {flag, pad} for bit 0x10 of row-1 channel 35: of the
// primary pad when argument 0 is 0, else of the first controller that has it.
void NativeGetCh35Row1Pair(ScriptVm* vm, NativeCallRecord* record);
