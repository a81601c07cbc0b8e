#pragma once

// The sound kinds of the resource manager: the definition files of kinds
// 8 to 12, read through the sound framework, and the wave banks of kind
// 13, streamed through the sound service.

#include "port/game/world/resources/resource_loader.h"

// Texts of the image the routines use; the port's choices.
// Sound definitions: object names and definition paths by kind.
inline constexpr char kSoundObjectFormatA[] = "{}";  // kind 10
inline constexpr char kSoundDefinitionFormatB[] = "sound\\{}.sdf";
inline constexpr char kSoundObjectFormatC[] = "{}";  // kind 9, upper-cased
inline constexpr char kSoundDefinitionFormatD[] = "sound\\banks\\{}.sdf";
inline constexpr char kSoundObjectFormatE[] = "{}";  // kind 11, upper-cased
inline constexpr char kSoundDefinitionFormatF[] = "sound\\groups\\{}.sdf";
inline constexpr char kSoundDefinitionFormatG[] = "sound\\music\\{}.sdf";  // kind 12
inline constexpr char kSoundKindMarker[] = "#";
// The game-state variable whose value selects kind 8's formats.
inline constexpr char kSoundNameOptionVariable[] = "SoundAltVoiceMode";
static_assert(sizeof(kSoundNameOptionVariable) == 18, "seventeen characters");
// Kind 8 while the game-state option is set: the object name, and the name
// the request continues under.
inline constexpr char kSoundObjectFormatAlt[] = "{}_ALT";
inline constexpr char kSoundRenameFormat[] = "{}_";  // the part of a kind-11 name before it
inline constexpr char kSoundBankFormat[] = "sound\\banks\\{}.xwb";

struct SoundResourceLoader {
  static s32 SoundDefinitionStep(u32 manager, u32 entry);
  static s32 SoundBankStep(u32 manager, u32 entry);
};
