#pragma once

// The object family's script natives: the model drawing switch, a scene
// resource's node by name and a table entry's items as an array, the
// shader loader and the shader set-up step, and one empty entry.

#include "port/game/render/shaders/shader_texts.h"
#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// The script type codes of scene resources and of their nodes.
s32 ScriptSceneResourceType();
s32 ScriptSceneNodeType();

// Argument 0 nonzero switches model drawing on, else off; answers the
// switch in r3 and leaves the result value alone.
u32 SetModelDrawingNative(ScriptVm* vm, NativeCallRecord* record);
// (scene resource, name hash) -> the node as a scene node value, or nil.
void FindSceneNodeNative(ScriptVm* vm, NativeCallRecord* record);
// (scene resource, entry identifier) -> an array of the entry's items as
// identifiers, or nil.
void GetSceneEntryItemsNative(ScriptVm* vm, NativeCallRecord* record);
// (shader set name) loads the set.
void LoadShaderNative(ScriptVm* vm, NativeCallRecord* record);
// Back to the default shader set: dump check, set switch, the fixed pixel
// shader, then the default set's name.
void SetUpShaderState(ScriptVm* vm, NativeCallRecord* record);
void ObjectFamilyEmptyNative(ScriptVm* vm, NativeCallRecord* record);
// A script native: argument 0 a model object, argument 1 a float; the
// value goes to every track of the model's track animator.
void NativeSetTrackValue(u32 machine, u32 call);

// Longest shader set name the loader passes on, terminating zero included:
// one more than the set's name buffer, so that a name too long for it is
// still seen as such.
inline constexpr u32 kShaderSetNameSize = kShaderSetNameBufferSize + 1;
