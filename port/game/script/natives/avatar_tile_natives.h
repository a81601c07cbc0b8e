#pragma once

// Avatar models of the local player and picture tiles for texture widgets,
// as scripts reach them.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// The descriptors whose codes mark an avatar source and an avatar model.
inline constexpr u32 kAvatarSourceDescriptor = 0x82531BF4;
inline constexpr u32 kAvatarModelDescriptor = 0x82531D14;
// The metadata asked for a player without an avatar: body type and flags.
inline constexpr u32 kRandomAvatarBodyType = 3;
inline constexpr u32 kRandomAvatarFlags = 1;
// Resumptions a model's asset load may take before it is given up.
inline constexpr u32 kAvatarLoadFrameLimit = 600;

// guest 0x82442130
// (avatar source): a model of the local player's avatar, or of random
// metadata when the player has none; waits for its assets across frames.
void NativeCreateAvatarModel(ScriptVm* vm, NativeCallRecord* record);
// guest 0x824420D8
// (avatar model): releases a live model.
void NativeReleaseAvatarModel(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82441640
// (slot): 1 when the slot's picture has arrived.
void NativePollTileTexture(ScriptVm* vm, NativeCallRecord* record);
// guest 0x82441FF0
// (slot, widget key): 1 when the slot's picture arrived and was applied.
void NativeApplyTileTextureToWidget(ScriptVm* vm, NativeCallRecord* record);
