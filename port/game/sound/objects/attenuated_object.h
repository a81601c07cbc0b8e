#pragma once

// The playable sound: an owned object with randomisable attenuation, pitch
// and pan that plays its data record through a memory voice (a sound
// voice the service creates for it) or a stream voice. Starting it draws
// the random values, makes sure it has a voice, attaches it to its owner
// and hands every parameter to the voice before starting it. Setting its
// attenuation or pitch forwards the new value to its voices.

#include <cstddef>
#include <type_traits>

#include "port/game/sound/objects/owned_object.h"
#include "port/game/sound/objects/voice_base.h"
#include "port/generated/default/orvendrake_pch.h"

struct AttenuatedObject {
  OwnedObject owned;  // +0
  u8 streamStart;     // +168: 0 → the stream's first start, else its Start
  u8 unused169[3];
  be<u16> attenuationUpper;  // +172
  be<u16> attenuationLower;  // +174
  be<f32> pitchLower;        // +176
  be<f32> pitchUpper;        // +180
  be<f32> panLower;          // +184
  be<f32> panUpper;          // +188
  be<u32> reserved[2];       // +192: copied to instances
  be<u32> randomFlags;       // +200: kRandom*
  be<u32> memoryVoice;       // +204
  be<u32> streamVoice;       // +208
  u8 voiceCreated;           // +212: kMemoryVoiceMade or kStreamVoiceTaken
  u8 reservedByte;           // +213: 1 while a stopped stream waits to be given back
  u8 unused214[2];

  static constexpr u32 kRandomAttenuation = 1;
  static constexpr u32 kRandomPitch = 2;
  static constexpr u32 kRandomPan = 4;
  static constexpr u8 kMemoryVoiceMade = 1;
  static constexpr u8 kStreamVoiceTaken = 2;
  static constexpr u16 kDefaultAttenuationUpper = 10000;
  // The stream's answer while it may not be released.
  static constexpr u32 kStreamBusy = 22;

  // guest 0x823E2D98
  // The common level by name (the owner passed through), the owned-object
  // fields, then the class's table, type and defaults. Answers the object.
  static u32 Construct(u32 object, u32 name, u32 owner);
  // The owned object by identifier, then the class's table, type and
  // defaults. Answers the object.
  static u32 ConstructById(u32 object, u32 identifier, u32 owner);
  // guest 0x823E19D0
  // The construction values of the class's own fields; both voices are
  // forgotten, not given back.
  static void ResetSettings(u32 object);
  // guest 0x823E2320
  // The class's table, then the owned object's destruction.
  static void Destruct(u32 object);
  static u32 Destroy(u32 object, u32 flags);

  // guest 0x823E2E48 (the class's named copy)
  // The registered instance of this template (or of its master) for the
  // number; made, filled with the template's settings and registered the
  // first time. 0 without memory.
  static u32 GetInstance(u32 object, u32 number);
  // guest 0x823E2278
  // The settings, the owned-object words and the common block into the
  // destination, which keeps no voices. 1, or 0 without a destination.
  static u32 CopySettings(u32 source, u32 destination);
  // guest 0x823E2770 (the class's play routine)
  // 0 started (or nothing to start), 1 on failure.
  static u32 Start(u32 object);
  // guest 0x823E18F8 (the voice acquisition)
  // 0 when a memory voice was made and took the data record, else 1.
  static u32 CreateMemoryVoice(u32 object);
  // guest 0x823E2020
  // Borrows an idle stream of the owner and gives it the data record and
  // the positioning mode; a stream that refuses them goes back at once.
  // 0 when bound (voice created 2), else 1.
  static u32 CreateStreamVoice(u32 object);
  // guest 0x823E2448
  // Hands the stream to the owner's finishing list, which releases it once
  // it reports finished: 0, or 22 (kept) while the stream is busy or the
  // list has no room, 1 without a stream or on another refusal.
  static u32 ReleaseStream(u32 object);
  // guest 0x823E1860
  // Gives the memory voice back to the owner: 0, or 1 (kept) without one,
  // while it will not let go of its engine voice or when the owner
  // refuses it.
  static u32 ReleaseVoice(u32 object);
  // guest 0x823E2690
  // The owned object's stop, then the voice in use stopped and given back.
  // A busy stream stays bound and is given back by a later update. 1 when
  // not attached or a voice refused its stop, else 0.
  static u32 Stop(u32 object);
  // guest 0x823E1718
  // A paused object plays again through its voice (0; 1 without one); in
  // any other state 1.
  static u32 Resume(u32 object);
  // guest 0x823E2598
  // The owned object's step, then the object stops itself once its voice
  // or stream has ended, and retries a pending stream give-back. 1 when
  // that stop answered nonzero, else 0.
  static u32 Update(u32 object, u32 elapsed);
  // The routine the service's voice creation is handed, with the object as
  // context: when the object's memory voice finished, the object stops. 1
  // for another voice or no object, else the stop's answer.
  static u32 OnVoiceFinished(u32 object, u32 voice);
  static u32 Pause(u32 object);
  static u32 SetPositioningMode(u32 object, u8 mode);
  static u32 SetAttenuation(u32 object, u16 value);
  static u32 SetPitch(u32 object, f32 value);
  // 1 when the stream voice exists and has finished (its run word is 2).
  static u32 IsStreamDone(u32 object);
  // guest 0x823E1AC8
  // The object's busy query: 1 while it is meant to play, is paused or
  // times itself, or while its voice or stream is still running; 0 once
  // it has no player or its player is done.
  static u32 TestVoiceState(u32 object);
  static u32 SetAttenuationRange(u32 object, u16 upper, u16 lower);
  // The owned object's steps; loading never keeps voices.
  static u32 ResolveIdentifiers(u32 object, u32 context, u32 registry);
  static void PrepareImage(u32 object, u32 context, u8 swap);
  // guest 0x823E2540
  // The class's own fields in the other byte order (SwapSettingsByteOrder).
  static void ReverseOwnFields(u32 object);

  // The settings and the forwarding setters (attenuated_object_settings.cpp).
  // guest 0x823E1670 and 0x823E1680 (two slots, one body): no memory voice,
  // voice kind 0.
  static void ClearVoiceA(u32 object);
  static void ClearVoiceB(u32 object);
  // guest 0x823E1690: the random flags word. Answers 0.
  static u32 SetExtraWord(u32 object, u32 value);
  // guest 0x823E16C0, 0x823E16B0, 0x823E16A0: the pitch range, the pan
  // range and the reserved pair. Each answers 0.
  static u32 SetSettingsPairA(u32 object, f32 a, f32 b);
  static u32 SetSettingsPairB(u32 object, f32 a, f32 b);
  static u32 SetSettingsPairC(u32 object, f32 a, f32 b);
  // guest 0x823E16E8: the object's own Start, its answer dropped. Answers 0.
  static u32 PlayIgnoringResult(u32 object);
  // guest 0x823E1A30
  // Option A (the output switch), flagged when it changed, then handed to
  // the stream and the memory voice whether or not it changed. Answers 0.
  static u32 SetOutputByte(u32 object, u8 value);
  // guest 0x823E1BB8
  // The loop byte, and the player's while it can still take it: a memory
  // voice that has not started (1 when its busy query then answers
  // nonzero), a stream not yet running or finished. 1 for a voice already
  // playing (states 4 and 6), else 0.
  static u32 SetLoop(u32 object, u8 value);
  // guest 0x823E1CC0
  // The distance bounds where they differ (the position-changed flag then),
  // forwarded to the stream for streamed data, else to the memory voice:
  // the player's answer, 0 without one.
  static u32 SetRolloffDistances(u32 object, f32 near_distance, f32 far_distance);
  // guest 0x823E1D60
  // The pan, flagged, then handed to the player that can pan: a memory
  // voice of ready data, else the stream. A sound of two or more channels,
  // and a player positioned in 3-D (modes 1 and 3), answer 1 and are not
  // panned; a stopped or pausing player and modes 4 and above answer 0.
  static u32 SetPan(u32 object, f32 value);
  // guest 0x823E2330
  // Position and velocity, once the position moved by at least the
  // threshold (sum of the axes' distances): stored through the dead-zone
  // filter, flagged, and handed to the memory voice (else the stream) when
  // it is positioned (modes 1 and 2). 0 unchanged or not handed on, 1 for a
  // player in mode 0 or 3, else the player's answer.
  static u32 SetPositionAndVelocity(u32 object, u32 position, u32 velocity);
  // guest 0x823E2F90: the smaller of the image's level limit and K1.
  static f32 GetLevelLimit(u32 object);
  // guest 0x823E2200
  // The settings block (SwapSettingsBlock at +172) and both player words
  // in the other byte order.
  static void SwapSettingsByteOrder(u32 object);
};

// guest 0x823E20D8
// In place: the two u16 at +0 and +2, then the seven u32 from +4 to +28 of
// a 32-byte settings block, each in the other byte order.
void SwapSettingsBlock(u32 block);
static_assert(offsetof(AttenuatedObject, streamStart) == 168 && offsetof(AttenuatedObject, attenuationUpper) == 172);
static_assert(offsetof(AttenuatedObject, pitchLower) == 176 && offsetof(AttenuatedObject, panUpper) == 188);
static_assert(offsetof(AttenuatedObject, randomFlags) == 200 && offsetof(AttenuatedObject, memoryVoice) == 204);
static_assert(offsetof(AttenuatedObject, voiceCreated) == 212 && sizeof(AttenuatedObject) == 216);
static_assert(std::is_trivially_copyable_v<AttenuatedObject>);

inline constexpr u32 kAttenuatedObjectClassTable = 0x82001170;
// The constant pool's default ranges: pitch lower and upper, pan lower.
inline constexpr u32 kAttenuatedPitchLower = 0x820E3A5C;
inline constexpr u32 kAttenuatedPitchUpper = 0x8252CA08;
inline constexpr u32 kAttenuatedPanLower = 0x82527130;
// The least movement SetPositionAndVelocity hands on, and the level limit.
inline constexpr u32 kAttenuatedMoveThreshold = 0x8252C92C;
inline constexpr u32 kAttenuatedLevelLimit = 0x8252CD6C;
// The scale of rand's 0..32767 to a fraction of a range (the port's).
inline constexpr f32 kRandomScale = 1.0f / 32767.0f;

// The service's voice operations, as the attenuated sound calls them.
namespace attenuated_slot {
using tol::u32;
// (out voice, voice-finished routine, context, output identifier, output
// index) -> 0 when a voice was stored: the registry's voice hand-out, the
// output identifier naming its pool.
inline constexpr u32 kCreateVoice = service_slot::kAcquireVoice;
inline constexpr u32 kDestroyVoice = service_slot::kReleaseVoice;  // (voice, pool identifier)
// On the stream voice: its first start, and its loop byte.
inline constexpr u32 kStreamFirstStart = 136;  // inferred
inline constexpr u32 kStreamLoopByte = 124;
inline constexpr u32 kStreamRunWord = 120;
// The stream's release check: 0 when it may go, 22 while it is busy.
inline constexpr u32 kStreamTestIdle = framework_slot::kIsHeld;
// The stream takes its data record and mode as a voice does.
inline constexpr u32 kStreamAttachData = 144;
// The voice's release query before it goes back: it lets go of its
// engine voice once stopped (so the owner can close it), nonzero keeps it
// bound.
inline constexpr u32 kVoiceRelease = voice_class_slot::kReleaseEngineVoice;
}  // namespace attenuated_slot
