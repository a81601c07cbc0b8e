#pragma once

// The script functions of the four object layers: binding a layer to a UI
// element, filling a layer from a definition container, adding, removing
// and destroying objects, and finding one by name identifier. Objects are
// model and instance handles; a layer number outside 0..3 does nothing
// (with a log line) and leaves the result as it was.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

namespace LayerNatives {
// (layer, key, instance handle): binds the layer to the UI element key, drawn
// with the instance's camera; an argument that is no instance handle does
// nothing.
void BindView(ScriptVm* vm, NativeCallRecord* record);
// (layer): the layer is drawn by the scene again.
void UnbindView(ScriptVm* vm, NativeCallRecord* record);

// (layer, object): pushed onto the front of the layer's chain of its kind,
// after leaving whichever of the four layers held it.
void AddObject(ScriptVm* vm, NativeCallRecord* record);
// (layer, object): unlinked from the layer; it lives on as the script's.
void RemoveObject(ScriptVm* vm, NativeCallRecord* record);
// (layer, object): a model is unlinked and handed to deferred destruction;
// an instance is unlinked and, when the layer held it, released and freed.
void DestroyObject(ScriptVm* vm, NativeCallRecord* record);
// (layer): everything the layer holds is destroyed.
void ClearLayer(ScriptVm* vm, NativeCallRecord* record);
// (): everything the four layers hold is destroyed.
void ClearAllLayers(ScriptVm* vm, NativeCallRecord* record);
// (layer, container, identifier, name text): a model of the container's
// node, pushed onto the layer; a model handle, payload 0 when none was made.
void CreateModel(ScriptVm* vm, NativeCallRecord* record);
// (layer, container, node identifier, instance identifier): a bare
// instance pushed onto the layer; an instance handle, payload 0 when none.
void CreateInstance(ScriptVm* vm, NativeCallRecord* record);
// (layer, container, identifier, not read, [add = 1]): a model or a bare
// instance as the node says, pushed onto the layer when `add` is set; its
// handle once the node is found, else the result stays.
void CreateFromContainer(ScriptVm* vm, NativeCallRecord* record);
// The same, the node found by its linked identifier.
void CreateFromContainerById(ScriptVm* vm, NativeCallRecord* record);
// (layer, container, group identifier): every member node of the group
// as a model on the layer, in member order, no track started.
void CreateGroup(ScriptVm* vm, NativeCallRecord* record);
// (layer, container, array of group identifiers): every group of the
// container not in the array; without an array (or with more or fewer
// arguments) every group.
void CreateGroups(ScriptVm* vm, NativeCallRecord* record);
// (layer, identifier): a model handle to the first model any of whose
// instances carries the identifier, else an instance handle to the first
// bare instance that does, else the integer 0.
void FindObject(ScriptVm* vm, NativeCallRecord* record);
}  // namespace LayerNatives
