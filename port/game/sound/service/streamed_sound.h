#pragma once

// The streamed sound: the framework object that plays one sound file by
// streaming it. It owns a 0x60000-byte read-ahead ring, a wake event, a
// packet-table buffer for xWMA data and the request block of its streaming
// thread, and feeds one sound voice chunk by chunk. The game thread only
// sets bytes in the request and reads the thread's exit code; the thread
// learns how far the voice has played from its buffer-end count and sleeps
// on the wake event the voice sets.

#include <cstddef>
#include <type_traits>

#include "port/game/sound/objects/stream_base.h"
#include "port/game/sound/service/async_file.h"
#include "port/generated/default/orvendrake_pch.h"

// The thread's parameter block, inside the streamed sound.
struct StreamRequest {
  be<u32> voice;       // +0: the voice fed
  be<u32> stream;      // +4: the owning streamed sound
  be<u32> dataStart;   // +8: the wave data's offset in the file entry
  be<u32> dataSize;    // +12
  be<u32> buffer;      // +16: the ring (also the header's target)
  be<u32> chunkSize;   // +20
  be<u32> blockUnit;   // +24: bytes per unit of the position passed with a chunk
  be<u32> wakeEvent;   // +28
  u8 running;          // +32: the game clears it to end the thread
  u8 loop;             // +33
  char fileName[262];  // +34
  AsyncFile file;      // +296: every open, read and close of the thread
};
static_assert(offsetof(StreamRequest, wakeEvent) == 28 && offsetof(StreamRequest, running) == 32);
static_assert(offsetof(StreamRequest, fileName) == 34 && offsetof(StreamRequest, file) == 296);
static_assert(std::is_trivially_copyable_v<StreamRequest>);

struct StreamedSound {
  StreamBase base;  // +0: the state word at +120, loop +124, readiness +128
  u8 paused;        // +136
  u8 threadState;   // +137: the state this stream's thread last stored
  u8 unused138[2];
  be<u32> thread;         // +140: 0 when none
  be<u32> wakeEvent;      // +144: auto-reset
  be<u32> voice;          // +148: 0 when none
  be<u32> bufferSize;     // +152
  be<u32> buffer;         // +156: 0 when it could not be had
  be<u32> chunkSize;      // +160
  be<u32> bufferUsed;     // +164: three chunks
  StreamRequest request;  // +168
  u8 flag;                // +772
  u8 unused773[3];
  u8 packetTable[16384];  // +776: xWMA packet tables, filled by the header parse

  // State word values beyond the base's.
  static constexpr u32 kIdle = 0;
  static constexpr u32 kPrepared = 1;
  static constexpr u32 kFinished = 2;
  static constexpr u32 kPlaying = 4;
  static constexpr u32 kVoiceTaken = 8;

  static constexpr u32 kRingSize = 0x60000;
  // The ring holds this many chunks; the thread reads no further ahead.
  static constexpr u32 kRingSlots = 3;
  static constexpr u32 kHeaderSize = 0x4000;
  static constexpr u32 kChunkPerChannel = 0x10000;
  static constexpr u32 kXma2BlockUnit = 2048;
  static constexpr u32 kHardwareThread = 5;
  static constexpr u32 kFileNameRoom = 262;
  // The thread's step pause and, on leaving, its poll of a pending read.
  static constexpr u32 kStepMilliseconds = 10;
  static constexpr u32 kDrainMilliseconds = 1;
  // The wait for room gives up now and then to see the running byte: a
  // stop whose wake was lost would otherwise hold the thread for ever.
  static constexpr u32 kRoomWaitMilliseconds = 100;

  // guest 0x823DD670
  // The streamed sound in 17,160 bytes: common level with the name and the
  // owner, the request cleared, its file record set up, the buffers.
  static u32 Construct(u32 object, u32 name, u32 owner);
  // guest 0x823DD5A0
  // Fields cleared, the wake event made, the ring from the secondary arena
  // (or the heap while the allocation switch is off).
  static void InitBuffers(u32 object);
  // Destroy slot: a thread still running is stopped and waited for, then
  // the destructor body; bit 0 frees the memory.
  static u32 Destroy(u32 object, u32 flags);
  // The class tables back, the file record destroyed, identifier 0.
  static void Destruct(u32 object);

  // guest 0x823DC9B0
  // State 4; 1 when this stream's thread has reached its states 4 to 7
  // (the shared state word only tells of the newest thread).
  static u32 IsStreamReady(u32 object);
  // guest 0x823DCD10: the lend: idle → prepared and 0, else 17.
  static u32 BeginPrepare(u32 object);
  // guest 0x823DCC08
  // Once the thread has ended (its handle closed): the voice stopped, let
  // go of its engine voice and closed; the format's ring cleared; state 1
  // and 1. 0 while the thread still runs.
  static u32 ReleaseStream(u32 object);
  // The give-back: 18 from idle, 0 and idle from prepared, else 20.
  static u32 Unload(u32 object);
  // guest 0x823DCE40
  // The parameter pairs; the paused voice's pause again; once the thread
  // answered 1, its handle closed and state 2. Answers 0.
  static u32 UpdateStream(u32 object, u32 elapsed);
  // guest 0x823DCB90
  // The voice stopped: state 2 and 0; 1 without a voice or when it
  // refused.
  static u32 StopVoice(u32 object);
  // The stop slot: the voice stopped and the thread asked to end.
  static u32 Stop(u32 object);

  // Only while prepared, for a streamed record that names a file: a voice
  // from the owner, state 8. 0, or 1 with the stream unchanged.
  static u32 AttachData(u32 object, u32 data_record, u8 positioning_mode);
  // The settings pushed to the voice; without a thread, the request filled
  // and the thread made suspended, placed and started (state 4). 0, or 1
  // without a voice.
  static u32 StartThread(u32 object);
  // The running byte 0 and the wake event set. Answers 0.
  static u32 RequestThreadStop(u32 object);
  // Stops and joins every streaming thread still running: the address
  // space's teardown, before the guest memory the threads read goes.
  static void StopAllThreads();
  static u32 Pause(u32 object);
  static u32 Resume(u32 object);

  // The forwarders to the voice, each 0 without one.
  // guest 0x823DCAC0: the two pitch factors' product.
  static u32 ApplyPitch(u32 object);
  // guest 0x823DCA58
  static u32 ApplyPan(u32 object);
  // guest 0x823DCA88: position and velocity.
  static u32 Apply3D(u32 object);
  // The two attenuation words' sum as a signed 16-bit value.
  static u32 ApplyAttenuation(u32 object);
  // guest 0x823DC9E0
  // Attenuation, pan and position through the object's own slots; their
  // change flags cleared. Answers 0.
  static u32 ReapplyAll(u32 object);

  // guest 0x823DCF30
  // The header read into the ring turned into the ring's geometry: the
  // RIFF walk, the data start as a file offset, the chunk size, the ring
  // cleared, the voice's source voice made and started with the wake
  // event. 0, or 1 when the header is refused or the voice did not start.
  static u32 PrepareStreamRing(u32 object, u32 header, u32 bytes, u32 packet_table);
  // guest 0x823DD0D0
  // The streaming thread's body over its request block. Answers 1.
  static u32 StreamThreadMain(u32 request);
};
static_assert(offsetof(StreamedSound, paused) == 136 && offsetof(StreamedSound, thread) == 140);
static_assert(offsetof(StreamedSound, threadState) == 137);
static_assert(offsetof(StreamedSound, voice) == 148 && offsetof(StreamedSound, buffer) == 156);
static_assert(offsetof(StreamedSound, chunkSize) == 160 && offsetof(StreamedSound, request) == 168);
static_assert(offsetof(StreamedSound, request.file) == 464 && offsetof(StreamedSound, packetTable) == 776);
static_assert(sizeof(StreamedSound) == 17160);
static_assert(std::is_trivially_copyable_v<StreamedSound>);

// The chunk rule: the largest multiple of the unit not above channels ×
// 64 KB; 0 for unit 0.
u32 FloorToMultiple(u32 channels, u32 unit);
// The chunk size of a header: the rule, then capped at a third of the
// ring (rounded down to the unit) so three chunks always fit. 0 for unit 0
// or no channel.
u32 StreamChunkSize(u32 channels, u32 unit);

// The streaming threads' shared state word (the newest step's state).
inline constexpr u32 kStreamThreadStateWord = 0x8266C77C;
// The class tables and the texts the class reads from the image.
inline constexpr u32 kStreamedSoundClassTable = 0x82001040;
inline constexpr u32 kStreamedSoundEventName = 0x820F0B44;

namespace streamed_sound_slot {
using tol::u32;
inline constexpr u32 kLend = 124;
inline constexpr u32 kGiveBack = 128;
inline constexpr u32 kFirstStart = 136;
inline constexpr u32 kTestIdle = 140;
inline constexpr u32 kAttachData = 144;
inline constexpr u32 kSlots = 37;
}  // namespace streamed_sound_slot
