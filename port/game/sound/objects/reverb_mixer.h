#pragma once

// The sound service's reverb and mix object. Its base, the reverb control,
// reads the reverb preset document (a definition text) into at most 12
// named presets of at most 24 named values, turns a preset into the audio
// engine's 52-byte reverb parameter block, and keeps the level fades: the
// current and target levels of the main voice and of the two reverb voices.
// The mixer owns a main submix voice and two reverb submix voices, each
// reverb voice with one reverb effect set from the default preset; every
// framework update fades the levels toward their targets and hands them to
// the three voices. The same object is the mix controller with its mix
// definition reader.

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "port/game/sound/definitions/definition_reader.h"
#include "port/generated/default/orvendrake_pch.h"

// The audio engine's reverb parameter block, in the game's byte order.
struct ReverbParameters {
  be<f32> wetDryMix;                // +0
  be<u32> reflectionsDelay;         // +4
  u8 reverbDelay;                   // +8
  u8 rearDelay;                     // +9
  u8 positionLeft;                  // +10
  u8 positionRight;                 // +11
  u8 positionMatrixLeft;            // +12
  u8 positionMatrixRight;           // +13
  u8 earlyDiffusion;                // +14
  u8 lateDiffusion;                 // +15
  u8 lowEqGain;                     // +16
  u8 lowEqCutoff;                   // +17
  u8 highEqGain;                    // +18
  u8 highEqCutoff;                  // +19
  be<f32> roomFilterFrequency;      // +20
  be<f32> roomFilterMain;           // +24
  be<f32> roomFilterHighFrequency;  // +28
  be<f32> reflectionsGain;          // +32
  be<f32> reverbGain;               // +36
  be<f32> decayTime;                // +40
  be<f32> density;                  // +44
  be<f32> roomSize;                 // +48
};
static_assert(sizeof(ReverbParameters) == 52);
static_assert(offsetof(ReverbParameters, roomFilterFrequency) == 20);
static_assert(std::is_trivially_copyable_v<ReverbParameters>);

// The room filter frequency the defaults give (the image's constant).
inline constexpr f32 kDefaultRoomFilterFrequency = 5000.0f;
// The engine's defaults (wet/dry K4, the integer fields, 5000 Hz, decay K1,
// density and size K4).
void SetDefaultReverbParameters(u32 block);

struct ReverbPresetEntry {
  be<u32> nameHash;
  be<f32> value;
};
struct ReverbPreset {
  static constexpr u32 kMaxEntries = 24;
  be<u32> identifier;                      // +0: the name's hash, 0 without a name
  ReverbPresetEntry entries[kMaxEntries];  // +4
  be<u32> entryCount;                      // +196
};
static_assert(sizeof(ReverbPreset) == 200);

struct ReverbControl {
  static constexpr u32 kMaxPresets = 12;

  DefinitionReader reader;      // +0
  be<u32> fadeCount;            // +1852: elements of each level array
  be<u32> currentMainLevels;    // +1856
  be<u32> currentReverbLevels;  // +1860
  be<u32> targetMainLevels;     // +1864
  be<u32> targetReverbLevels;   // +1868
  u8 levelsDirty;               // +1872: the next update steps and applies the levels
  u8 unused1873[3];
  be<f32> fadeRateA;  // +1876: per ms, rising
  be<f32> fadeRateB;  // +1880: per ms, falling
  u8 debugReport;     // +1884: a report that prints nothing
  u8 reverbMuted;     // +1885: the reverb levels are held at 0
  u8 unused1886[2];
  ReverbPreset presets[kMaxPresets];  // +1888
  be<u32> presetCount;                // +4288: completed presets
  be<u32> currentPreset;              // +4292: 0 until one is selected

  static void Construct(u32 control);
  static void Destruct(u32 control);
  // The reader's events.
  static u32 OnElementStart(u32 control, u32 name);
  static u32 OnElementEnd(u32 control, u32 data);
  static u32 OnAttributeValue(u32 control, u32 value);
  // The preset document read whole and parsed: the parser's answer, or 1
  // when it could not be read.
  static u32 LoadPresets(u32 control);
  // 0 with the first completed preset of the identifier current, else 1.
  static u32 SelectPreset(u32 control, u32 identifier);
  // 0 with the current preset's first value of the name hash, else 1.
  static u32 GetPresetValue(u32 control, u32 name_hash, u32 out);
  // The preset into the block, each field converted and limited: 0, 2 when
  // some field had no entry, 1 (block untouched) for an unknown preset.
  static u32 ReadReverbParameters(u32 control, u32 block, u32 preset);
  // The first main (reverb 0) or reverb target; negative or not-a-number
  // levels become K0.
  static u32 SetLevelTarget(u32 control, u8 reverb, f32 level);
  static u32 MuteReverb(u32 control);
  static u32 Unmute(u32 control);
  static u32 AnswerZero(u32 control);
};
static_assert(offsetof(ReverbControl, fadeCount) == 1852 && offsetof(ReverbControl, levelsDirty) == 1872);
static_assert(offsetof(ReverbControl, presets) == 1888 && offsetof(ReverbControl, presetCount) == 4288);
static_assert(sizeof(ReverbControl) == 4296);
static_assert(std::is_trivially_copyable_v<ReverbControl>);

struct ReverbMixer {
  ReverbControl control;     // +0
  be<f32> reverbLevels[2];   // +4296
  be<f32> mainLevels[2];     // +4304
  be<f32> reverbTargets[2];  // +4312
  be<f32> mainTargets[2];    // +4320
  be<u32> reverbEffects[2];  // +4328
  be<u32> reverbVoices[2];   // +4336
  be<u32> mainVoice;         // +4344: a submix voice
  be<u32> service;           // +4348

  // The slots the registry calls: once per framework update (elapsed) and
  // on the refresh of the sound objects; then the initialisation.
  static constexpr u32 kUpdateSlot = 32;
  static constexpr u32 kRefreshSlot = 36;
  static constexpr u32 kInitialiseSlot = 40;
  static constexpr u32 kMaxChannels = 6;
  static constexpr u32 kReverbInputChannels = 2;

  // Answers the memory.
  static u32 Construct(u32 memory, u32 service);
  // The three voices: 0, or 1 at the first failure (what was made stays
  // for the destructor).
  static u32 Initialise(u32 mixer);
  static void Destruct(u32 mixer);
  static u32 Destroy(u32 mixer, u32 flags);
  static void SetMainVoiceLevel(u32 mixer, f32 level);
  static void SetReverbVoiceLevel(u32 mixer, u32 index, f32 level);
  // While levels are pending: one fade step, then the levels to the voices.
  static u32 Update(u32 mixer, u32 elapsed);
  // One fade step of every channel; the pending flag cleared.
  static void FadeStep(u32 mixer, u32 elapsed);
  // inferred: the game's pause holds the reverb at silence until resumed.
  static void Pause(u32 mixer);
  static void Resume(u32 mixer);
  // Reverb voice 0 or 1, which voices send to; 0 for none or a null mixer.
  // Inline: every 3-D voice asks for both on every update.
  static u32 AuxVoice(u32 mixer, u32 index);
};
static_assert(offsetof(ReverbMixer, reverbLevels) == 4296 && offsetof(ReverbMixer, reverbVoices) == 4336);
static_assert(offsetof(ReverbMixer, mainVoice) == 4344 && sizeof(ReverbMixer) == 4352);

inline u32 ReverbMixer::AuxVoice(u32 mixer, u32 index) {
  if (mixer == 0u || index >= 2) {
    return 0;
  }
  return Translate<ReverbMixer>(mixer)->reverbVoices[index];
}
static_assert(std::is_trivially_copyable_v<ReverbMixer>);
u32 ReverbMixerClassTable();

// Other names of the same object, as the mix definitions' code calls it.
using MixController = ReverbMixer;
namespace MixDefinitionReader {
inline u32 LookupValue(u32 reader, u32 identifier, u32 out) {
  return ReverbControl::GetPresetValue(reader, identifier, out);
}
inline u32 OnEndElement(u32 reader) { return ReverbControl::OnElementEnd(reader, 0); }
}  // namespace MixDefinitionReader

// A table of {id, link, a, b} entries.
struct MixTableEntry {
  be<u32> id;
  be<s32> link;
  be<u32> a;
  be<u32> b;
};
namespace MixTable {
// The first entry of the id back to {id, -1, 0, 0}: 0, or 1 when none has it.
u32 ResetEntry(u32 entries, u32 count, u32 id);
}  // namespace MixTable

// The preset document's names (the image's texts; the port's placeholders).
namespace reverb_text {
inline constexpr std::string_view kPresetElement = "ReverbPreset";
inline constexpr std::string_view kParameterElement = "Parameter";
inline constexpr std::string_view kNameAttribute = "Name";
inline constexpr std::string_view kValueAttribute = "Value";
inline constexpr std::string_view kPresetFile = "reverb_presets.xml";
inline constexpr std::string_view kDefaultPreset = "Default";  // 7 characters, hashed with that length
// The 22 parameter names in block order: the 13 integer fields, then the
// nine float fields with wet/dry last.
inline constexpr std::string_view kParameterNames[22] = {
    "ReflectionsDelay",    "ReverbDelay",    "RearDelay",      "PositionLeft", "PositionRight",   "PositionMatrixLeft",
    "PositionMatrixRight", "EarlyDiffusion", "LateDiffusion",  "LowEQGain",    "LowEQCutoff",     "HighEQGain",
    "HighEQCutoff",        "RoomFilterFreq", "RoomFilterMain", "RoomFilterHF", "ReflectionsGain", "ReverbGain",
    "DecayTime",           "Density",        "RoomSize",       "WetDryMix"};
}  // namespace reverb_text
// The fade rate both rates start from (per ms; the port's value).
inline constexpr f32 kReverbFadeRate = 0.004f;
