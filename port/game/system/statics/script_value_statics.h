#pragma once

// The script values the game keeps in static storage: the shared nil
// values, the two event tables and the 48 script-instance slots. Before
// main each starts nil; at exit every reference they hold is dropped,
// highest index first.

#include "port/generated/default/orvendrake_pch.h"

namespace ScriptValueStatics {
inline constexpr u32 kStateTreeNilInit = 0x824DEBA0;
inline constexpr u32 kEventQueueInit = 0x824DEBE0;
inline constexpr u32 kEventQueueCopyInit = 0x824DEC30;
inline constexpr u32 kInstanceSlotsInit = 0x824DEC80;
inline constexpr u32 kStaticValueInit = 0x824DFFA0;
inline constexpr u32 kNilValueInit = 0x824E0310;

inline constexpr u32 kStateTreeNilRelease = 0x824E2398;
inline constexpr u32 kEventQueueDestroy = 0x824E23B8;
inline constexpr u32 kEventQueueCopyDestroy = 0x824E2488;
inline constexpr u32 kInstanceSlotsDestroy = 0x824E2558;
inline constexpr u32 kStaticValueRelease = 0x824E2A60;
inline constexpr u32 kNilValueRelease = 0x824E2B80;

// A script value of the game's scripts kept here only to be released at exit.
inline constexpr u32 kStaticScriptValue = 0x83082BA0;
}  // namespace ScriptValueStatics

void InitNilScriptValue();
void RegisterStateTreeNilRelease();
void RegisterStaticScriptValueRelease();
void InitScriptEventQueue();
void InitScriptEventQueueCopy();
void InitScriptInstanceSlots();

void ReleaseNilScriptValue();
void ReleaseStateTreeNilValue();
void ReleaseStaticScriptValue();
void DestroyScriptEventQueue();
void DestroyScriptEventQueueCopy();
void DestroyScriptInstanceSlots();
