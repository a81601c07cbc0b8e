#pragma once

// The title's sounds: a sound definition file and the three sound files it
// names. The front end loads the definitions and plays its music, streamed
// from its file; Start plays a short effect from memory; the match plays an
// ADPCM loop from its start until it hands back.

#include <string>
#include <vector>

#include "kit/core/types.h"
#include "tools/title/front_end.h"

namespace orv::title::sounds {

// The definition file, loaded as a sound-definition resource (the kind that
// reads "sound\<name>.sdf").
inline constexpr char kDefinitions[] = "title";
inline constexpr tol::u32 kDefinitionsKind = 10;

// The sounds, by the names the scripts start and stop them with.
inline constexpr char kEffect[] = "start_chime";
inline constexpr char kLoop[] = "match_hum";
inline constexpr char kMusic[] = "title_music";

// The effect: 16-bit PCM, one channel, a steady tone for its whole length,
// panned fully to the left.
inline constexpr tol::u32 kEffectRate = 32000;
inline constexpr tol::u32 kEffectToneHz = 1000;
inline constexpr tol::u32 kEffectSamples = 8000;  // a quarter of a second
inline constexpr tol::s16 kEffectPeak = 16000;
inline constexpr tol::s32 kEffectAttenuation = 600;  // hundredths of a decibel
inline constexpr float kEffectPan = -1.0f;

// The loop: MS-ADPCM, one channel, one second of a tone whose periods fill
// it exactly, panned fully to the right.
inline constexpr tol::u32 kLoopRate = 24000;
inline constexpr tol::u32 kLoopToneHz = 300;
inline constexpr tol::u32 kLoopSamples = 24000;
inline constexpr tol::u16 kLoopBlockAlign = 256;
inline constexpr tol::s16 kLoopPeak = 12000;
inline constexpr tol::s32 kLoopAttenuation = 300;
inline constexpr float kLoopPan = 1.0f;

// The music: 16-bit PCM, one channel, a steady tone longer than the ring
// its stream reads it into, in the middle, looped (its periods fill it
// exactly).
inline constexpr tol::u32 kMusicRate = 22050;
inline constexpr tol::u32 kMusicToneHz = 441;
inline constexpr tol::u32 kMusicSeconds = 20;
inline constexpr tol::s16 kMusicPeak = 8000;
inline constexpr tol::s32 kMusicAttenuation = 0;

// The definition file below the game folder.
std::string DefinitionFile();

// The definition text: the three sound-data records, each read from a file
// of its own (the music left in its file, to be streamed), and the three
// sounds over them.
std::string DefinitionText();
// The definition file and the three sound files.
std::vector<front_end::File> Files();

}  // namespace orv::title::sounds
