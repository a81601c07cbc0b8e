#pragma once

// The script handle types of the layer and model code, and the script
// functions that produce container and definition-node handles, the
// reduced-render switch and three that do nothing. A handle is a script
// value whose payload points at the engine object and whose type code is the
// one its descriptor received at start-up; every test reads the code from the
// descriptor at the call.

#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/generated/default/orvendrake_pch.h"

namespace LayerHandleTypes {
inline constexpr u32 kModel = NamedScriptType::kModelHandle;
inline constexpr u32 kContainer = NamedScriptType::kSceneResource;
inline constexpr u32 kDefinitionNode = NamedScriptType::kSceneNode;
// The instance handle type: the port's own descriptor, which the title's
// start-up registers (InitInstanceHandleType); before that it has no code
// and no value matches it.
inline u32 Instance() { return InstanceHandleTypeDescriptor(); }

// Whether argument i of the call has the type of the descriptor.
bool ArgumentIs(const NativeCallRecord* record, u32 i, u32 descriptor);
// The result becomes a handle of the descriptor's type to `object`; it
// stays, with a log line, while the descriptor has no code (an image whose
// start-up does not register it).
void SetResultHandle(NativeCallRecord* record, u32 descriptor, u32 object);

// Destroyed objects are not consulted by anything a script holds, so a
// handle is trusted only when an allocation in use starts at its payload
// and holds `size` bytes: the payload then, else 0 (with a log line naming
// `native`; a null payload says nothing).
u32 LiveObject(u32 payload, u32 size, const char* native);
}  // namespace LayerHandleTypes

namespace HandleNatives {
// (not read, key): a container handle to the value the global identifier
// map holds for the key; the result stays when it holds none.
void GetContainer(ScriptVm* vm, NativeCallRecord* record);
// (not read, container, key): a definition-node handle to the container's
// node with the linked identifier; the result stays without one.
void FindDefinitionNode(ScriptVm* vm, NativeCallRecord* record);
// Three functions of the group reached only through the game's tables.
void NoOperationA(ScriptVm* vm, NativeCallRecord* record);
void NoOperationB(ScriptVm* vm, NativeCallRecord* record);
void NoOperationC(ScriptVm* vm, NativeCallRecord* record);
}  // namespace HandleNatives

namespace RenderNatives {
// (flag): the reduced-render byte becomes 1 for a non-zero payload, else 0.
void SetReducedRendering(ScriptVm* vm, NativeCallRecord* record);
// Answers the byte as its return word; writes no result.
u32 IsReducedRendering(ScriptVm* vm, NativeCallRecord* record);
}  // namespace RenderNatives
