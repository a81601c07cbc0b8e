#pragma once

// The placement script functions of the layers' models and bare render
// instances: position, rotation from three angles, one node turned about z,
// a parent matrix of a bare instance's own, and hanging an instance on a
// node of another. A model is placed through its local transform; a bare
// instance through its parent matrix, and only once it has one. None
// writes a result.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

namespace TransformNatives {
// (not read, object, x, y, z).
void SetPosition(ScriptVm* vm, NativeCallRecord* record);
// (not read, object, t1, t2, t3): Rx(t1) Ry(t2) Ry(t3); the third angle
// turns about y as the second does.
void SetRotation(ScriptVm* vm, NativeCallRecord* record);
// (model, node identifier, not read, not read, angle): the node's override
// matrix becomes Rz(angle).
void SetNodeRotationZ(ScriptVm* vm, NativeCallRecord* record);
// (not read, instance): an identity parent matrix of the instance's own,
// when it has no parent matrix.
void CreateParentMatrix(ScriptVm* vm, NativeCallRecord* record);
// (child, parent, node identifier): the child's parent matrix becomes the
// node matrix of the first node of that identifier in the parent's
// definition; a model stands for its first instance.
void AttachToNode(ScriptVm* vm, NativeCallRecord* record);
}  // namespace TransformNatives
