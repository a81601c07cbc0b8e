#pragma once

// What the frame loop, the resource loader and the sound step ask of the
// sound-object framework and the sound service where those are not built
// yet (least forms): the registry pointer stays 0 until a service exists,
// and every question gets the game's answer for an absent framework
// (nothing registered, no request outstanding, nothing opened). The
// registry and the service object are the framework's own
// (object_registry.h, service_object.h).

#include "port/game/sound/definitions/definition_load.h"
#include "port/game/sound/objects/reverb_mixer.h"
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
// Its guest address: the streaming threads count their requests there.
u32 ServiceRunStateAddress();
inline constexpr u8 kSoundServiceRunning = 1;
inline constexpr u8 kSoundServicePaused = 2;

// The reverb and mix object: objects/reverb_mixer.h.

struct ObjectSystem {
  // Resumes every registered playable object whose IsHeld answers 0, then
  // the service's reverb and mix object. 1 without a registry, else 0.
  static u32 ResumeAll();
  // Pauses the service's reverb and mix object, then every registered
  // playable object. 1 without a registry, else 0.
  static u32 PauseAll();
  // The framework's object listing for the debug print, which prints
  // nothing: no state changes.
  static void DumpObjects();
  // guest 0x823DAA50: sets the trigger sequencer (the third list) running
  // when it is idle or paused, and its object list with it when that one is
  // too; answers the sequencer's run state after the call. The caller
  // tests that the sequencer exists.
  static u32 ActivateThirdList();
  // The trigger sequencer, 0 while absent.
  static u32 ThirdList();
  // guest 0x823EB300
  // Posts the named definition load; mode 1 then runs the framework in
  // steps of 16 until the queue is empty, at most ActionSystem::
  // kMaxDrainRuns (then a log line and 1). 0, or the post's 1.
  static u32 LoadDefinitionSync(u32 name, u32 mode);
  // The global object lists, 0 while absent.
  static u32 FirstList();
  static u32 SecondList();
  static void SetLists(u32 first, u32 second, u32 third);
  // guest 0x823EAB00
  // The object appended to the second list: 0, or 1 without that list.
  static u32 PostToSecondList(u32 object);
  // guest 0x823EAF98 and 0x823EB050
  // The first (second) list reset (mode 0; the second with the stop flag),
  // started from idle or paused (1), paused (2) or resumed (3). 1 without
  // the list, else 0.
  static u32 ControlFirstList(u32 mode);
  static u32 ControlSecondList(u32 mode, u32 stop);
  // guest 0x823EAF50
  // ActivateThirdList when the third list exists: 0, else 1.
  static u32 ActivateThirdListIfPresent();
  // guest 0x823EB368
  // Clears the action root and the registry pointer, takes or allocates
  // the two blocks (allocated ones marked owned) and records the sizes,
  // the name and the configuration byte. 0, or 1 when an allocation
  // failed.
  static u32 InitGlobals(u32 name, u32 size_a, u32 size_b, u32 block_a, u32 block_b, u8 configuration);
  // guest 0x823EB530
  // The service becomes the registry and sets up its arenas; the command
  // queue, the three global lists, the framework record, the pooled list
  // and the frame object are made in that order (0 where one could not
  // be), then the voices and the streamed sounds by their formatted names,
  // and one update with no time elapsed. 1 without a service or a command
  // queue (the registry word is then cleared again), else 0.
  static u32 Setup(u32 service, u16 voices, u16 streams);
  // guest 0x824DA620
  // A sound voice of the name, owned by the registry and added to its
  // voice list; 0 when its memory could not be had.
  static u32 CreateVoice(u32 name);
  // guest 0x824DA6C8
  // The same for a streamed sound and the stream list.
  static u32 CreateStreamedSound(u32 name);
  // guest 0x824DA5B8
  // count * size bytes (signed product): the secondary arena (default
  // alignment) when asked and the switch is on, else the primary arena
  // with the alignment, else AllocateMemoryAlt while the switch is off; 0
  // without the arena asked for.
  static u32 AllocateArray(s32 count, s32 size, u32 secondary, u16 alignment);
  // guest 0x823EAC98
  // The text into the 64-byte base path buffer; a text of 64 characters or
  // more is cut to 63 with a log line. Answers the buffer.
  static u32 SetBasePath(u32 text);
  static u32 StopAllObjects();
  // The trigger sequencer (which must exist) back to idle, its list reset
  // with the stop flag.
  // Its every trigger made dormant as well (sound/actions/sequencer.cpp).
  static void ResetThirdList(u32 stop);
  // The running trigger sequencer (which must exist) paused with its list,
  // and a paused one resumed.
  static void PauseThirdList();
  static void ResumeThirdList();
  // guest 0x823EAD90
  // Drops the action root when it lies in the level arena about to be
  // rewound, then the registry's reset: its answer, or 1 without a
  // registry.
  static u32 ResetLookupCaches();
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

// The framework's command queue: a ring of 64 commands of which 63 may
// wait, each run by the handler of its code until it says it is done.
struct CommandSlot {
  be<u32> code;      // +0: 0 begin a named load, 1 a binary one, 2 step it
  char text[64];     // +4
  be<u32> callback;  // +68: told when the command is done, 0 = none
  be<u32> argument;  // +72
};
static_assert(sizeof(CommandSlot) == 76);
struct CommandQueueRecord {
  be<u32> registry;       // +0: the handlers' first argument
  DefinitionLoad loader;  // +4: their second; its owner is the registry too
  CommandSlot slots[64];  // +212
  be<u32> readIndex;      // +5076
  be<u32> writeIndex;     // +5080
};
static_assert(offsetof(CommandQueueRecord, loader) == 4 && offsetof(CommandQueueRecord, slots) == 212);
static_assert(offsetof(CommandQueueRecord, readIndex) == 5076);
static_assert(sizeof(CommandQueueRecord) == 5084);
namespace CommandQueue {
inline constexpr u32 kInstanceWord = 0x8267D710;
inline constexpr u32 kSlots = 64;
inline constexpr u32 kHandlerTable = 0x82526F70;
inline constexpr u32 kHandlerCount = 3;
inline constexpr u32 kBeginNamed = 0;
inline constexpr u32 kStepLoad = 2;
inline constexpr u32 kNameBytes = 64;
u32 Instance();
void SetInstance(u32 queue);
// guest 0x823D88F0
// The queue built empty in the 5,084 bytes, its loader idle; answers them.
u32 Construct(u32 queue);
// guest 0x823EAD60
// 1 when there is no queue or its read index equals its write index.
u32 IsEmpty();
// The number of queued commands, 0..63.
u32 PendingCount(u32 queue);
// Commits the slot at the write index: 1, or 0 when the ring is full.
u32 AdvanceWrite(u32 queue);
// Drops the oldest command: 1, or 0 when the queue is empty.
u32 AdvanceRead(u32 queue);
// Gives the global queue and its loader the registry as their owner.
void AttachOwner();
// guest 0x823D8688
// A named load and its step command, both or neither: 0, or 1 (nothing
// queued) when fewer than two slots are free, the name does not fit a
// slot (64 bytes or more, logged) or there is no queue.
u32 PostNamed(u32 name);
// guest 0x823D87A0
// The command at the read index through its code's handler (owner,
// loader, slot, done byte set to 1); once the handler leaves done set, the
// callback with (answer, argument) and the next command. Answers the
// handler's answer, 0 for an empty queue. A code without a handler is
// consumed and completed with 1, logged; an unknown callback is logged
// and skipped.
u32 ExecuteNext();
}  // namespace CommandQueue

namespace SoundMemory {
void Report();
}  // namespace SoundMemory

struct ActionSystem {
  // guest 0x823EB190
  // One framework step: at most one queued command (its nonzero answer
  // ends the step), the action root (nonzero: 1), the three global lists
  // and the frame object, then the registry's update, whose answer it
  // answers. 1 without a registry.
  static u32 Run(s32 elapsed);
  // guest 0x823EB468
  // Makes the 116-byte action root when there is none and, with a
  // registry, runs the start-up command to its end. 0, or 1 when the root
  // could not be made.
  static u32 CreateRoot();
  // guest 0x823EB2B0
  // ActionNode::SkipToEnd on the root: 0, or 1 without a root or when refused.
  static u32 StartRoot();
  static constexpr u32 kStartCommandText = 0x820F06E0;
  static constexpr s32 kDrainStep = 16;
  static constexpr u32 kMaxDrainRuns = 10000;
};

// SoundService: sound_service.h.

// The signature every wave bank starts with.
inline constexpr char kWaveBankSignature[] = "WBND";
// The framework's type word of banks.
inline constexpr u32 kBankObjectType = 0x8315DAE0;

// A sound bank of resource kind 13. The least bank keeps what it was
// opened with: its registry and the size of the bank it accepted.
struct BankObject {
  be<u32> type;      // +0: kBankObjectType, 0 once destructed
  be<u32> registry;  // +4
  be<u32> size;      // +8: of the accepted bank, 0 before
  be<u32> opened;    // +12: 1 once a bank was accepted

  static u32 Construct(u32 block, u32 registry);
  // Runs the destructor; the memory stays with its owner.
  static void Destruct(u32 bank);
};
static_assert(sizeof(BankObject) == 16);

// The 16-bit attenuation for a linear level, from the image's floor,
// factor and limit; 10000 below the floor or past the limit.
u32 GainToAttenuationU16(f32 level);
inline constexpr u16 kSilentAttenuation = 10000;
