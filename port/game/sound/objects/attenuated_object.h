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
  OwnedObject owned;                // +0
  u8 streamStart;                   // +168: 0 → the stream's first start, else its Start
  u8 unused169[3];
  be<u16> attenuationUpper;         // +172
  be<u16> attenuationLower;         // +174
  be<f32> pitchLower;               // +176
  be<f32> pitchUpper;               // +180
  be<f32> panLower;                 // +184
  be<f32> panUpper;                 // +188
  be<u32> reserved[2];              // +192: copied to instances
  be<u32> randomFlags;              // +200: kRandom*
  be<u32> memoryVoice;              // +204
  be<u32> streamVoice;              // +208
  u8 voiceCreated;                  // +212: kMemoryVoiceMade or kStreamVoiceTaken
  u8 reservedByte;                  // +213: 1 while a stopped stream waits to be given back
  u8 unused214[2];

  static constexpr u32 kRandomAttenuation = 1;
  static constexpr u32 kRandomPitch = 2;
  static constexpr u32 kRandomPan = 4;
  static constexpr u8 kMemoryVoiceMade = 1;
  static constexpr u8 kStreamVoiceTaken = 2;
  static constexpr u16 kDefaultAttenuationUpper = 10000;
  // The stream's answer while it may not be released.
  static constexpr u32 kStreamBusy = 22;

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

  // The registered instance of this template (or of its master) for the
  // number; made, filled with the template's settings and registered the
  // first time. 0 without memory.
  static u32 GetInstance(u32 object, u32 number);
  // guest 0x823E2278
  // The settings, the owned-object words and the common block into the
  // destination, which keeps no voices. 1, or 0 without a destination.
  static u32 CopySettings(u32 source, u32 destination);
  // 0 started (or nothing to start), 1 on failure.
  static u32 Start(u32 object);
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
  // The class's own fields in the other byte order.
  static void ReverseOwnFields(u32 object);
};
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
