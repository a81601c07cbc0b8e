#pragma once

// The sound service: the one object that owns the platform audio engine.
// It is the service object (and so the framework's object registry) with
// the engine, its output devices, the mastering voice every voice is heard
// through, the 3-D calculator's instance and listener record, and the
// media player's notification listener on top.

#include <cstddef>
#include <type_traits>

#include "port/game/sound/service/service_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct SoundService {
  ServiceObject base;            // +0
  be<f32> listenerMatrix[16];    // +788: the listener transform, rows of four
  be<u32> engine;                // +852
  be<u32> masteringVoice;        // +856
  be<u32> deviceDetails;         // +860: deviceCount records of 1068 bytes, 0 = none
  be<u32> deviceCount;           // +864
  be<u32> deviceIndex;           // +868: the device in use
  u8 calculator3D[20];           // +872
  be<f32> listenerFront[3];      // +892: the calculator's listener record
  be<f32> listenerTop[3];        // +904
  be<f32> listenerPosition[3];   // +916
  be<f32> listenerVelocity[3];   // +928
  be<u32> listenerCone;          // +940
  be<u32> notificationListener;  // +944: 0 when none
  u8 musicPlaybackFlag;          // +948: 1 while the game controls music playback
  u8 unused949[3];

  // guest 0x823DE970
  // Builds the service in place: the engine and its device list. Answers
  // the service.
  static u32 Construct(u32 service);
  // Releases what the service owns (its lists' memory stays).
  static void Destruct(u32 service);
  // Destroy slot: Destruct, then frees the memory when bit 0 of the flags
  // is set.
  static void Destroy(u32 service, u32 flags);
  // The lists from the size and count table, the mastering voice, the 3-D
  // calculator, the reverb and mix object and the notification listener.
  // 0, or 1 when the mastering voice was not made.
  static u32 Initialise(u32 service, u32 table);
  // Of the device in use; 0 without a device list.
  static u32 GetOutputSampleRate(u32 service);
  static u32 GetOutputChannelCount(u32 service);
  static u32 GetListenerMatrix(u32 service);

  // guest 0x823DDFD0
  // The listener transform, the framework update (whose nonzero answer is
  // answered at once), then at most one playback-controller notification.
  static u32 Update(u32 service, u32 elapsed);
  // guest 0x823DD730
  // The transform from the service object's listener pose.
  static void UpdateListenerTransform(u32 service, u32 elapsed);
  // guest 0x823DD8C0
  // The pose into the calculator's listener record; the changed flag
  // cleared. Answers 0.
  static u32 CommitListener(u32 service);
  // guest 0x823DD9F0
  // The service object's reset.
  static u32 ForwardToBase(u32 service);

  // What the frame loop and the resource loader ask.
  // True when the service has no request outstanding (or does not exist):
  // as many completed as issued, and no definition load queued.
  static bool RequestsSettled(u32 service);
  // 0 when the bank accepted the loaded bytes; the bytes are not kept.
  static u32 OpenBankFromMemory(u32 bank, u32 buffer, u32 size);
  // guest 0x823DE108: the format record of a sound inside the loaded bank,
  // named by its decimal offset there; 1 without a loaded bank.
  static u32 BindBankSound(u32 service, u32 record);
  // guest 0x823DE6F0: names the record and loads its file or binds it to
  // the bank by its source kind; other kinds answer 0.
  static u32 LoadSound(u32 service, u32 record, u32 name, u32 done);

  // Largest device count whose record array still fits 32 bits.
  static constexpr u32 kMaxDeviceCount = 0x3D5D00;
  static constexpr u32 kDeviceRecordSize = 1068;
  // The engine's worker runs on the processor this selects.
  static constexpr u32 kEngineProcessor = 16;
  // The media player's notification area, and its playback controller's
  // change notification.
  static constexpr u64 kMusicPlayerAreas = 0x20;
  static constexpr u32 kPlaybackControllerChanged = 0x0A000003;
  // Values the image holds as constants; the port's own choice.
  static constexpr f32 kListenerOrientation = 1.0f;
  static constexpr f32 kSpeedOfSound = 343.5f;
  static constexpr f32 kFirstMainLevel = 1.0f;
  static constexpr f32 kFirstReverbLevel = 1.0f;
};
static_assert(offsetof(SoundService, listenerMatrix) == 788 && offsetof(SoundService, engine) == 852);
static_assert(offsetof(SoundService, masteringVoice) == 856 && offsetof(SoundService, deviceDetails) == 860);
static_assert(offsetof(SoundService, deviceIndex) == 868 && offsetof(SoundService, calculator3D) == 872);
static_assert(offsetof(SoundService, listenerFront) == 892 && offsetof(SoundService, listenerCone) == 940);
static_assert(offsetof(SoundService, notificationListener) == 944 && offsetof(SoundService, musicPlaybackFlag) == 948);
static_assert(sizeof(SoundService) == 952);
static_assert(std::is_trivially_copyable_v<SoundService>);

// The sound service's own slots (inferred where no text gives the place).
namespace sound_service_slot {
inline constexpr u32 kGetListenerMatrix = 104;
inline constexpr u32 kGetOutputSampleRate = 108;    // inferred
inline constexpr u32 kGetOutputChannelCount = 112;  // inferred
}  // namespace sound_service_slot

// The sound service's class table (the port's; the image's place is not
// known).
u32 SoundServiceClassTable();
