#pragma once

// The voice around one source voice of the audio engine: it makes the
// source voice for a data record's format, submits whole memory sounds or
// streamed chunks (holding xWMA chunks back while an end of stream is
// still playing), counts finished buffers for the streaming thread, and
// pushes attenuation, pitch, pan, position and reverb sends to the engine.
// Every engine call and every access to the source voice, the chunk queue
// and the counters happens under the voice's own recursive critical
// section: the main thread, the streaming thread and the engine's callbacks
// all reach them.

#include <cstddef>
#include <type_traits>

#include "kit/system/critical_section.h"
#include "platform/audio/audio_engine.h"
#include "port/game/sound/objects/voice_base.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/orvendrake_pch.h"

// The callback object the engine calls on its own thread.
struct SoundVoiceCallback {
  be<u32> classTable;  // +0
  be<u32> lock;        // +4: the voice's lock (the voice's +128)

  // guest 0x823DB778
  // Unless the voice is being destroyed: the completed count up and the
  // completion event set, under the voice's lock.
  static void OnBufferEnd(u32 callback, u32 context);
  // guest 0x823DB7E8
  // The held-back chunks up to the next end of stream go to the engine and
  // one end-of-stream segment is counted off.
  static void OnStreamEnd(u32 callback);
};
static_assert(sizeof(SoundVoiceCallback) == 8);

// A chunk waiting for the end of the stream segment before it.
struct QueuedChunk {
  tol::audio_engine::BufferRecord buffer;        // +0
  tol::audio_engine::PacketTableRecord packets;  // +36
};
static_assert(sizeof(QueuedChunk) == 44);

struct SoundVoice {
  VoiceBase base;                        // +0
  tol::kernel::RtlCriticalSection lock;  // +128
  be<u32> engineVoice;                   // +156: 0 = none
  QueuedChunk queue[4];                  // +160
  be<u32> queueRead;                     // +336
  be<u32> queueWrite;                    // +340
  be<u32> endSegments;                   // +344: end-of-stream chunks submitted or queued, not yet ended
  be<u32> buffersCompleted;              // +348: buffer ends since the last start
  be<u32> completionEvent;               // +352: set on every buffer end, 0 = none
  u8 started;                            // +356: from a start until the first chunk
  u8 destroying;                         // +357: while the source voice is destroyed
  u8 queued;                             // +358: chunks in the queue (its two indices meet when it is full)
  u8 rangeWarned;                        // +359: a refused packet range was logged

  SoundVoiceCallback callback;  // +360

  static constexpr u32 kQueueSlots = 4;

  // CreateSourceVoice's codes beyond the binding's (VoiceBase::BindSource).
  static constexpr u32 kRefused = 1;
  static constexpr u32 kNoEngine = 23;
  static constexpr u32 kUnknownKind = 25;
  // The positioning mode that gets no source voice.
  static constexpr u8 kRefusedMode = 3;

  // guest 0x823DC908
  // The base voice, the class table and the voices' type-name identifier,
  // the callback object, the lock; no source voice. Answers the voice, or
  // 0 for no memory.
  static u32 Construct(u32 memory, u32 name, u32 registry);
  // guest 0x823DBBB8
  // The source voice destroyed, identifier 0, the base table back.
  static void Destruct(u32 voice);
  // Destroy slot: Destruct, then frees the memory when bit 0 is set.
  static u32 Destroy(u32 voice, u32 flags);
  // guest 0x823DB700
  static void DestroySourceVoice(u32 voice);

  // guest 0x823DC120
  // Binds the data record and makes its source voice: 0; the binding's
  // codes; 23 without an engine; 25 for an unknown codec kind; 1 for
  // positioning mode 3, an XMA2 record without its stored format, or an
  // engine refusal.
  static u32 CreateSourceVoice(u32 voice, u32 data_record, u8 positioning_mode);

  // guest 0x823DBF10
  // The Start slot: stop, flush, the whole data submitted with its loop
  // settings, the sends and the apply steps, then the engine's start. 0
  // when started; the refresh's code; 1 without a source voice or when the
  // engine refused.
  static u32 PlayFromMemory(u32 voice);
  // guest 0x823DBDC0
  // A stream's start: the event is set on every buffer end. 0 or 1.
  static u32 Play(u32 voice, u32 event);
  // guest 0x823DB8E0
  static u32 Stop(u32 voice);
  static u32 Pause(u32 voice);
  static u32 Resume(u32 voice);
  static u32 ReleaseEngineVoice(u32 voice);
  // The engine poll: the played-sample count's low word. Answers 0.
  static u32 PollPosition(u32 voice);
  // guest 0x823DB588
  // 1 while buffers are queued, or for a started streamed voice that has
  // not had its first chunk.
  static u32 IsPlaying(u32 voice);
  // 1 once a pause stopped the engine voice.
  static u32 IsEngineHeld(u32 voice);
  // guest 0x823DC900
  static u32 Update(u32 voice, u32 elapsed);

  // guest 0x823DB2B8
  // The format record's whole data once more, unless the voice loops.
  static u32 ResubmitWhole(u32 voice, u32 data_record);
  // guest 0x823DB178
  // One chunk from the streaming thread.
  static void SubmitStreamChunk(u32 voice, u32 chunk, u32 bytes, u32 position, u8 last);
  // guest 0x823DB128
  static u32 GetCompletedBufferCount(u32 voice);

  // guest 0x823DC7F0
  // The attenuation as the engine voice's volume. 0, or 1 without a data
  // record or outside the states 2 to 6.
  static u32 ApplyVolume(u32 voice);
  // The pitch ratio as the frequency ratio; as ApplyVolume.
  static u32 ApplyPitch(u32 voice);
  // A one-channel panned voice's levels toward the mastering voice.
  // Answers 0.
  static u32 ApplyPan(u32 voice);
  // guest 0x823DC470
  // A positioned voice's levels from the 3-D calculation and its distance
  // rolloff. Answers 0.
  static u32 Update3D(u32 voice);
  // guest 0x823DB640
  // Attenuation, then position or pan. 0, or 1 without a data record or
  // below state 2.
  static u32 ReapplyAll(u32 voice);
  // guest 0x823DBC40
  // The level of reverb send 0 or 1. 0 when set, else 1.
  static u32 SetAuxSendLevel(u32 voice, u32 send, f32 level);

  // What the apply steps compute.
  // Attenuation in hundredths of a decibel to a volume (the power rule).
  static f32 VolumeFor(s32 attenuation);
  // The pitch factors and the clamped pitch base as the frequency ratio.
  static f32 ComputePitchRatio(u32 voice);

  // The port's values of the image's constants for the pan formula and
  // the pitch base's clamp.
  static constexpr f32 kPanOne = 1.0f;
  static constexpr f32 kPanHalf = 0.5f;
  static constexpr f32 kPitchBaseLowest = 0.25f;
  static constexpr f32 kPitchBaseHighest = 4.0f;
};
static_assert(offsetof(SoundVoice, lock) == 128 && offsetof(SoundVoice, engineVoice) == 156);
static_assert(offsetof(SoundVoice, queue) == 160 && offsetof(SoundVoice, queueRead) == 336);
static_assert(offsetof(SoundVoice, endSegments) == 344 && offsetof(SoundVoice, buffersCompleted) == 348);
static_assert(offsetof(SoundVoice, completionEvent) == 352 && offsetof(SoundVoice, started) == 356);
static_assert(offsetof(SoundVoice, destroying) == 357 && offsetof(SoundVoice, callback) == 360);
static_assert(offsetof(SoundVoice, queued) == 358 && offsetof(SoundVoice, rangeWarned) == 359);
static_assert(sizeof(SoundVoice) == 368);
static_assert(std::is_trivially_copyable_v<SoundVoice>);

// Holds a sound voice's lock for a scope (it is recursive). The streamed
// sound reaches its voice from the main thread while the streaming thread
// starts and feeds it.
class SoundVoiceLock {
 public:
  explicit SoundVoiceLock(u32 voice) : section_(&Translate<SoundVoice>(voice)->lock) {
    tol::kernel::RtlEnterCriticalSection(section_);
  }
  ~SoundVoiceLock() { tol::kernel::RtlLeaveCriticalSection(section_); }
  SoundVoiceLock(const SoundVoiceLock&) = delete;
  SoundVoiceLock& operator=(const SoundVoiceLock&) = delete;

 private:
  tol::kernel::RtlCriticalSection* section_;
};

// The sound voice's slots beyond the base voice's (inferred places).
namespace sound_voice_slot {
using tol::u32;
inline constexpr u32 kResubmitWhole = 148;
inline constexpr u32 kSubmitStreamChunk = 152;
inline constexpr u32 kGetCompletedBufferCount = 156;
inline constexpr u32 kSetAuxSendLevel = 160;
inline constexpr u32 kPlay = 184;
inline constexpr u32 kSlots = 47;
}  // namespace sound_voice_slot

// guest 0x823DBCF8
// The point in the listener's space: its distance, and the sideways and
// forward ratios of its direction (both K0 on the listener's vertical
// axis).
void ListenerSpaceDistance(u32 point, u32 side_ratio, u32 forward_ratio, u32 distance, u32 matrix);
// The linear rolloff between the near and far distance: K1 up to near, K0
// from far on.
f32 DistanceRolloff(f32 distance, f32 near, f32 far);

// The class tables and the constants the voice reads from the image.
inline constexpr u32 kSoundVoiceClassTable = 0x82001660;
inline constexpr u32 kSoundVoiceCallbackClassTable = 0x820F0B54;
inline constexpr u32 kVoiceMaxFrequencyRatio = 0x8252CA08;  // f32
inline constexpr u32 kVolumeBase = 0x820E3AF0;              // f64
inline constexpr u32 kVolumeExponentScale = 0x820E3BE8;     // f32
inline constexpr u32 kCurveDistanceScaler = 0x820E3B2C;     // f32
// The 3-D calculation's levels, shared by every voice.
inline constexpr u32 kVoiceLevelArray = 0x8267D740;
inline constexpr u32 kVoiceLevelArrayEntries = tol::audio_engine::kMaxChannels;
