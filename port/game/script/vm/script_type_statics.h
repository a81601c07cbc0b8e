#pragma once

// The seven named script types that the game's static initialisation
// registers, each a descriptor of the base class in the image's data. They
// take the codes 10 to 16 in the order the initialisers run; natives test
// a value's type byte against the code word (+4) of the descriptor.

#include "port/game/script/vm/script_type.h"
#include "port/generated/default/orvendrake_pch.h"

namespace static_family {
// Register a script type (one of the patterns of static_initialisers.h):
// names the descriptor, registers it with the script machine and completes
// it, then puts its destructor on the exit list.
void RegisterScriptType(u32 descriptor, u32 name, u32 destructor);
}  // namespace static_family

namespace NamedScriptType {
inline constexpr u32 kModel = 0x82531BB4;          // payload: a model object
inline constexpr u32 kModelHandle = 0x82531BC4;    // payload: a model object
inline constexpr u32 kSceneResource = 0x82531BD4;  // payload: a loaded scene resource (node list, id table)
inline constexpr u32 kSceneNode = 0x82531BE4;      // payload: a node of a scene resource
inline constexpr u32 kList = 0x82531BF4;           // payload: a list record
inline constexpr u32 kHandleF = 0x82531D04;
inline constexpr u32 kHandleG = 0x82531D14;
inline constexpr u32 kAll[] = {kModel, kModelHandle, kSceneResource, kSceneNode, kList, kHandleF, kHandleG};
}  // namespace NamedScriptType

// The layers' render-instance handles. No text places their descriptor
// among the image's named types, so it is a descriptor of the port's own,
// built at start-up as those are: constructed and registered (taking the
// next code), its name in the record word and its destructor on the exit
// list. Its initialiser is not one of the image's: the title's start-up
// runs it after them, so the seven keep their codes.
u32 InstanceHandleTypeDescriptor();
void InitInstanceHandleType();
void DestroyInstanceHandleType();  // guest: orv::addr::kDestroyInstanceHandleType

// The type code a named type's descriptor received.
inline s32 NamedScriptTypeCode(u32 descriptor) { return Translate<ScriptTypeDescriptor>(descriptor)->code; }
