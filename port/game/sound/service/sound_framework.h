#pragma once

// What the frame loop, the resource loader and the sound step ask of the
// sound-object framework and the sound service where those are not built
// yet (least forms): the registry pointer stays 0 until a service exists,
// and every question gets the game's answer for an absent framework
// (nothing registered, no request outstanding, nothing opened). The
// registry and the service object are the framework's own
// (object_registry.h, service_object.h).

#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_service.h"
#include "port/generated/default/orvendrake_pch.h"

// The framework's object registry, 0 while the framework is absent.
be<u32>& ObjectRegistryInstance();
// The sound service: the same object and the same word as the registry.
be<u32>& SoundServiceInstance();

// What the frame loop, the service's pause and resume and its file
// requests keep beside the service: its state byte, the delay word and the
// counts of issued and completed requests (their place in the service is
// not known).
struct SoundServiceRunState {
  u8 state;  // kSoundServiceRunning or kSoundServicePaused
  u8 unused1[3];
  be<u32> delay;
  be<u32> requestsIssued;
  be<u32> requestsCompleted;
};
static_assert(sizeof(SoundServiceRunState) == 16);
SoundServiceRunState& ServiceRunState();
inline constexpr u8 kSoundServiceRunning = 1;
inline constexpr u8 kSoundServicePaused = 2;

// The reverb and mix object (least form until the reverb mixer is built:
// the record holds its level targets and owner and makes no voices; the
// pause and resume steps record their calls; its update and refresh do
// nothing).
struct ReverbMixerRecord {
  be<u32> classTable;          // +0
  be<u32> service;             // +4
  be<u32> fadeCount;           // +8: 2
  be<u32> targetMainLevels;    // +12: mainTargets
  be<u32> targetReverbLevels;  // +16: reverbTargets
  u8 levelsDirty;              // +20
  u8 unused21[3];
  be<f32> mainTargets[2];      // +24
  be<f32> reverbTargets[2];    // +32
};
static_assert(sizeof(ReverbMixerRecord) == 40);
namespace ReverbMixer {
// The operations the registry calls: once per framework update (elapsed)
// and on the refresh of the sound objects.
inline constexpr u32 kUpdateSlot = 32;
inline constexpr u32 kRefreshSlot = 36;
// Builds the record in the memory for the service; answers the memory.
u32 Construct(u32 memory, u32 service);
// Creates the mixer's voices: none in the least form. Answers 0.
u32 Initialise(u32 mixer);
void Pause(u32 mixer);
void Resume(u32 mixer);
// Reverb submix voice 0 or 1 (the mixer's words +4336 and +4340), which
// voices send to; 0 for none, as the least form makes none. 0 for a null
// mixer.
u32 AuxVoice(u32 mixer, u32 index);
}  // namespace ReverbMixer

struct ObjectSystem {
  // Resumes every registered playable object whose IsHeld answers 0, then
  // the service's reverb and mix object. 1 without a registry, else 0.
  static u32 ResumeAll();
  // Pauses the service's reverb and mix object, then every registered
  // playable object. 1 without a registry, else 0.
  static u32 PauseAll();
  // What the sound step calls (least form, for an absent framework).
  static void DumpObjects();
  // guest 0x823DAA50: sets the trigger sequencer (the third list) running
  // when it is idle or paused, and its object list with it when that one is
  // too; answers the sequencer's run state after the call. The caller
  // tests that the sequencer exists.
  static u32 ActivateThirdList();
  // The trigger sequencer, 0 while absent.
  static u32 ThirdList();
  // 0 when the framework accepts the request to load the definition file.
  static u32 LoadDefinitionFile(u32 path, u32 flags);
  // The global object lists, 0 while absent.
  static u32 FirstList();
  static u32 SecondList();
  static void SetLists(u32 first, u32 second, u32 third);
  static void PostToSecondList(u32 object);
  // guest 0x823EB368
  // Clears the action root and the registry pointer, takes or allocates
  // the two blocks (allocated ones marked owned) and records the sizes,
  // the name and the configuration byte. 0, or 1 when an allocation
  // failed.
  static u32 InitGlobals(u32 name, u32 size_a, u32 size_b, u32 block_a, u32 block_b, u8 configuration);
  // The service as the registry (least form of the framework set-up). 1
  // without a service, else 0.
  static u32 SetUp(u32 service, u16 voices, u16 streams);
  // guest 0x824DA620
  // A sound voice of the name, owned by the registry and added to its
  // voice list; 0 when its memory could not be had.
  static u32 CreateVoice(u32 name);
  // Stops and empties the first and second lists, resets the third, then
  // stops every registered object: the registry's answer, or 1 without a
  // registry.
  static u32 StopAllObjects();
  // The trigger sequencer (which must exist) back to idle, its list reset
  // with the stop flag.
  static void ResetThirdList(u32 stop);
  static void ResetLookupCaches();
  static void ResetSecondList();
  static void QueueOnSecondList(u32 handle);
  // Stops every object, resets the caches and runs the actions until the
  // command queue is empty.
  static void StopAndDrain();
  // The text forwards the image's tables reach (framework_text.cpp):
  // upper-cases in place and answers the text; compares ignoring case.
  static u32 UpperCaseText(u32 text);
  static s32 CompareTextNoCase(u32 a, u32 b);
  // The registry's operations at slots 48 and 60 with the caller's further
  // arguments, the registry as the first; 1 without a registry
  // (record_links.cpp).
  static void CallRegistrySlot48(PPCContext& ctx, u8* base);
  static void CallRegistrySlot60(PPCContext& ctx, u8* base);
  // Rounds StopAndDrain runs before it calls the queue stuck.
  static constexpr u32 kMaxDrainRounds = 100000;
};

// The trigger sequencer's run state (0 idle, 1 running, 2 paused) and the
// object list it plays through, which keeps its own run state at the same
// place.
inline constexpr u32 kSequencerRunStateOffset = 36;
inline constexpr u32 kSequencerListOffset = 44;

// The service's command queue: read and write indexes; absent while 0.
struct CommandQueueRecord {
  be<u32> readIndex;   // +0
  be<u32> writeIndex;  // +4
};
namespace CommandQueue {
u32 Instance();
void SetInstance(u32 queue);
// 1 when there is no queue or its write index equals its read index.
u32 IsEmpty();
// Posts a named command; refused (false) while the service is absent.
bool PostNamed(u32 name);
}  // namespace CommandQueue

namespace MusicCrossfade {
void Step(u32 ticks);
}  // namespace MusicCrossfade
namespace SoundMemory {
void Report();
}  // namespace SoundMemory

struct ActionSystem {
  // Runs the timed actions once; the least system consumes one command.
  static void Run(u32 ticks);
  // Makes the 116-byte action root when there is none; nonzero when there
  // is still no usable root.
  static u32 EnsureRoot();
  // ActionRoot::StartKind.
  static u32 StartKind(u32 kind);
};

// SoundService: sound_service.h.

// The signature every wave bank starts with.
inline constexpr char kWaveBankSignature[] = "WBND";
// The framework's type word of banks.
inline constexpr u32 kBankObjectType = 0x8315DAE0;

// A sound bank of resource kind 13. The least bank keeps what it was
// opened with: its registry and the size of the bank it accepted.
struct BankObject {
  be<u32> type;  // +0: kBankObjectType, 0 once destructed
  be<u32> registry;    // +4
  be<u32> size;        // +8: of the accepted bank, 0 before
  be<u32> opened;      // +12: 1 once a bank was accepted

  static u32 Construct(u32 block, u32 registry);
  // Runs the destructor; the memory stays with its owner.
  static void Destruct(u32 bank);
};
static_assert(sizeof(BankObject) == 16);

// The 16-bit attenuation for a linear level, from the image's floor,
// factor and limit; 10000 below the floor or past the limit.
u32 GainToAttenuationU16(f32 level);
inline constexpr u16 kSilentAttenuation = 10000;

