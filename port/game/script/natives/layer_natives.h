#pragma once

// The script functions of the four object layers. Layer numbers outside
// 0..3 make them do nothing.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

namespace LayerNatives {
// (layer, key, instance handle): binds the layer to the UI element key, drawn
// with the instance's camera; an argument that is no instance handle does
// nothing.
void BindView(ScriptVm* vm, NativeCallRecord* record);
// (layer): the layer is drawn by the scene again.
void UnbindView(ScriptVm* vm, NativeCallRecord* record);
}  // namespace LayerNatives
