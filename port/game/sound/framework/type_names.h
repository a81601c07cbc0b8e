#pragma once

// The framework's class names and the type-name identifiers hashed from
// them: an object's class is told at run time by comparing its type-name
// identifier with these. The texts are constants of the game image; the
// port's stand in for them, each hashed with the length the game hashes.
// The classes with a known guest word keep their identifier there, filled
// by the start-up's name identifiers (core/names/name_hash_constants.h)
// from the image's texts.

#include <string_view>

#include "port/generated/default/orvendrake_pch.h"

namespace framework_type_name {

inline constexpr std::string_view kOwnedObject = "OwnedObject";
inline constexpr std::string_view kStreamBase = "StreamSoundObj";
inline constexpr std::string_view kServiceObject = "SoundServiceObject";

// The lengths the game hashes these names with.
inline constexpr u32 kOwnedObjectLength = 11;
inline constexpr u32 kStreamBaseLength = 14;
inline constexpr u32 kServiceObjectLength = 18;
static_assert(kOwnedObject.size() == kOwnedObjectLength && kStreamBase.size() == kStreamBaseLength &&
              kServiceObject.size() == kServiceObjectLength);

// The step sequence. The game keeps its identifier in a word its start-up
// fills; until that word is known the port hashes its own text on every
// call.
inline constexpr std::string_view kStepSequence = "StepSequenc";  // the game hashes 11 characters
static_assert(kStepSequence.size() == 11);

}  // namespace framework_type_name

// The guest words of the type-name identifiers.
inline constexpr u32 kNamedObjectTypeWord = 0x8315D8F0;
inline constexpr u32 kCommonObjectTypeWord = 0x8315D8B0;
inline constexpr u32 kAttenuatedObjectTypeWord = 0x8315D8C4;
inline constexpr u32 kOwnedObjectGroupTypeWord = 0x8315D8C8;
inline constexpr u32 kFrameworkObjectKindBTypeWord = 0x8315DB48;
// The two record kinds of data files besides the playable ones: banks and
// the records linked to them.
inline constexpr u32 kBankTypeWord = 0x8315DAE0;
inline constexpr u32 kLinkedRecordTypeWord = 0x8315DADC;
// The image's text of the service's name, hashed over its 18 bytes.
inline constexpr u32 kServiceObjectNameText = 0x820F0900;

inline u32 NamedObjectTypeId() { return Load<u32>(kNamedObjectTypeWord); }
inline u32 CommonObjectTypeId() { return Load<u32>(kCommonObjectTypeWord); }
inline u32 AttenuatedObjectTypeId() { return Load<u32>(kAttenuatedObjectTypeWord); }
inline u32 OwnedObjectGroupTypeId() { return Load<u32>(kOwnedObjectGroupTypeWord); }
inline u32 FrameworkObjectKindBTypeId() { return Load<u32>(kFrameworkObjectKindBTypeWord); }

// Hashed on every call, as the classes' constructors do.
u32 OwnedObjectTypeId();
u32 StreamBaseTypeId();
// The 18 bytes of the image's service name.
u32 ServiceObjectTypeId();
u32 StepSequenceTypeId();
