#pragma once

// Small engine objects that scripts create by class name and hold as
// type-7 values, free cameras that scripts hold as bare addresses, and the
// deletion of either.

#include "port/game/script/vm/native_call.h"
#include "port/generated/default/orvendrake_pch.h"

// The four classes, by the image's class names; each derives from the stage
// object base class.
struct ScriptObjectClass {
  u32 nameText;    // guest address of the name in the image
  u32 nameLength;  // characters hashed
  u32 size;        // bytes allocated
  u32 classTable;
};
inline constexpr ScriptObjectClass kScriptObjectClasses[4] = {
    {0x820E87E8, 11, 4, 0x820EF61C},
    {0x820E87F4, 10, 12, 0x820EF67C},
    {0x820E8800, 10, 52, 0x820EF7DC},  // AvatarViewer
    {0x820E880C, 16, 4, 0x820EF7F8},
};
// The image's default component of a new camera's two vectors.
inline constexpr u32 kCameraDefaultComponent = 0x820E3A40;

// Argument 0 a class identifier: a new object of the first class whose
// name hashes to it, as a type-7 value; payload 0 for no class.
void NativeCreateScriptObject(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243B4E8
// Argument 0 an object: its deleting destructor. Only an object whose class
// table the port knows, or a camera NativeCreateCamera made, is deleted.
void NativeDeleteObject(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243CFA0
// A new free camera's address (identifier), 0 when no memory was left.
void NativeCreateCamera(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243D040
// Argument 0 a camera made by NativeCreateCamera, arguments 1 to 3 the
// vector's x, y, z.
void NativeSetCameraVector100(ScriptVm* vm, NativeCallRecord* record);  // guest 0x8243CFD0
void NativeSetCameraVectorA0(ScriptVm* vm, NativeCallRecord* record);   // guest 0x8243D008
