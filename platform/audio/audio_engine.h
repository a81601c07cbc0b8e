#pragma once

// The audio engine the game image links, as the game calls it: an engine
// object with its output devices, a mastering voice, submix voices with an
// effect chain, and source voices fed with buffer records that point into
// guest memory. The engine, its voices and effects are guest objects whose
// class tables hold host functions; the game reaches every operation by
// slot. A worker (a guest thread of its own) mixes in float at the output's
// rate and runs the voices' buffer-end and stream-end callbacks.
//
// The output is the kit runtime's audio system; tests give the engine a
// NullAudioSink and pull frames from it. Without any output the engine
// mixes in real time into nothing, so buffers still end and their
// callbacks still run.

#include <atomic>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"
#include "platform/audio/audio_formats.h"
#include "platform/audio/xwma_decoder.h"

namespace tol::audio {
class AudioSystem;
}

namespace tol::audio_engine {

// Statuses: negative on failure.
inline constexpr s32 kOk = 0;
inline constexpr s32 kFailed = static_cast<s32>(0x80004005u);
inline constexpr s32 kInvalidArgument = static_cast<s32>(0x80070057u);
inline constexpr s32 kInvalidCall = static_cast<s32>(0x88960001u);

inline constexpr u32 kEndOfStream = 0x40;
inline constexpr u32 kLoopForever = 255;

// A stopped source voice fades out over this long (what it would have
// played next, to silence), also when it is destroyed meanwhile: a stop
// cut at a sample clicks.
inline constexpr u32 kStopFadeMilliseconds = 5;

// A buffer the game submits; its data is the game's again once the
// buffer-end callback has run.
struct BufferRecord {
  be<u32> flags;       // +0: kEndOfStream on the last buffer of a stream
  be<u32> bytes;       // +4
  be<u32> data;        // +8
  be<u32> playBegin;   // +12: frames
  be<u32> playLength;  // +16: 0 = to the end
  be<u32> loopBegin;   // +20
  be<u32> loopLength;  // +24: 0 = to the end of the play region
  be<u32> loopCount;   // +28: kLoopForever loops endlessly
  be<u32> context;     // +32: handed to the buffer-end callback
};
static_assert(sizeof(BufferRecord) == 36);

// The packet table of an xWMA buffer: for each of its packets the bytes
// of 16-bit sound decoded from the stream's start to that packet's end.
struct PacketTableRecord {
  be<u32> table;  // +0: the buffer's first packet's entry
  be<u32> count;  // +4: packets in the buffer
};
static_assert(sizeof(PacketTableRecord) == 8);

struct VoiceStateRecord {
  be<u32> context;        // +0: of the buffer playing now, 0 when none
  be<u32> buffersQueued;  // +4: including the one playing
  be<u64> samplesPlayed;  // +8: source frames since the voice was made
};
static_assert(sizeof(VoiceStateRecord) == 16);

struct DeviceDetails {
  be<u16> deviceId[256];     // +0
  be<u16> displayName[256];  // +512
  be<u32> role;              // +1024
  be<u16> formatTag;         // +1028
  be<u16> channels;          // +1030
  be<u32> sampleRate;        // +1032
  be<u32> bytesPerSecond;    // +1036
  be<u16> blockAlign;        // +1040
  be<u16> bitsPerSample;     // +1042
  be<u16> extraSize;         // +1044
  be<u16> validBits;         // +1046
  be<u32> channelMask;       // +1048
  u8 subFormat[16];          // +1052
};
static_assert(sizeof(DeviceDetails) == 1068);
static_assert(offsetof(DeviceDetails, channels) == 1030 && offsetof(DeviceDetails, sampleRate) == 1032);
static_assert(offsetof(DeviceDetails, channelMask) == 1048);
static_assert(std::is_trivially_copyable_v<DeviceDetails>);

// Where a voice's output goes.
struct SendDescriptor {
  be<u32> flags;
  be<u32> voice;  // a null voice is skipped
};
struct SendList {
  be<u32> count;
  be<u32> sends;  // count SendDescriptors
};
struct EffectDescriptor {
  be<u32> effect;
  be<u32> initialState;  // nonzero: enabled
  be<u32> outputChannels;
};
struct EffectChain {
  be<u32> count;
  be<u32> effects;  // count EffectDescriptors
};
static_assert(sizeof(SendDescriptor) == 8 && sizeof(SendList) == 8);
static_assert(sizeof(EffectDescriptor) == 12 && sizeof(EffectChain) == 8);

// The engine's slots.
namespace engine_slot {
inline constexpr u32 kAddRef = 4;
inline constexpr u32 kRelease = 8;
inline constexpr u32 kGetDeviceCount = 12;        // (out u32)
inline constexpr u32 kGetDeviceDetails = 16;      // (index, out DeviceDetails)
inline constexpr u32 kCreateSourceVoice = 32;     // (out voice, format, flags, f1 max ratio, callback, sends, effects)
inline constexpr u32 kCreateSubmixVoice = 36;     // (out voice, channels, rate, flags, stage, sends, effects)
inline constexpr u32 kCreateMasteringVoice = 40;  // (out voice, channels, rate, flags, device, effects)
inline constexpr u32 kSlots = 16;
}  // namespace engine_slot

// Every voice's slots; the source voice's follow the destroy slot.
namespace voice_slot {
inline constexpr u32 kGetVoiceDetails = 0;       // (out {flags, channels, rate})
inline constexpr u32 kSetOutputVoices = 4;       // (sends)
inline constexpr u32 kSetEffectChain = 8;        // (chain)
inline constexpr u32 kEnableEffect = 12;         // (index, operation)
inline constexpr u32 kDisableEffect = 16;        // (index, operation)
inline constexpr u32 kSetEffectParameters = 24;  // (index, parameters, bytes, operation)
inline constexpr u32 kGetEffectParameters = 28;  // (index, out parameters, bytes)
inline constexpr u32 kSetVolume = 48;            // (f1 volume, operation)
inline constexpr u32 kGetVolume = 52;            // (out f32)
inline constexpr u32 kSetChannelVolumes = 56;    // (channels, volumes, operation)
inline constexpr u32 kSetOutputMatrix = 64;  // (destination, source channels, destination channels, levels, operation)
inline constexpr u32 kGetOutputMatrix = 68;  // (destination, source channels, destination channels, out levels)
inline constexpr u32 kDestroy = 72;
inline constexpr u32 kStart = 76;         // (flags, operation)
inline constexpr u32 kStop = 80;          // (flags, operation)
inline constexpr u32 kSubmitBuffer = 84;  // (buffer record, packet table or 0)
inline constexpr u32 kFlushBuffers = 88;
inline constexpr u32 kGetState = 100;           // (out VoiceStateRecord)
inline constexpr u32 kSetFrequencyRatio = 104;  // (f1 ratio, operation)
inline constexpr u32 kGetFrequencyRatio = 108;  // (out f32)
inline constexpr u32 kSlots = 29;
}  // namespace voice_slot

// The slots of the callback object a source voice is made with.
namespace callback_slot {
inline constexpr u32 kStreamEnd = 8;   // ()
inline constexpr u32 kBufferEnd = 16;  // (buffer context)
}  // namespace callback_slot

// Slot 0 of every effect: the reference count's add and release follow.
namespace effect_slot {
inline constexpr u32 kAddRef = 4;
inline constexpr u32 kRelease = 8;
}  // namespace effect_slot

// What a new engine finds: its output devices (count and layout), the
// output it mixes for, and a hook that makes the mastering voice fail.
struct EngineSettings {
  u32 deviceCount = 1;
  u32 deviceChannels = 2;
  u32 deviceRate = 48000;
  bool failMasteringVoice = false;
  // Reverb effects made before the next one fails (tests of the callers'
  // failure paths); the default never fails.
  u32 reverbsBeforeFailure = 0xFFFFFFFFu;
  // The WMA decoder flags xWMA voices decode with (tests set the flags
  // their own encoder wrote).
  u16 xwmaDecoderFlags = kXwmaDecoderFlags;
  // Null: the runtime's current audio system, or mixing into nothing.
  audio::AudioSystem* output = nullptr;
};
EngineSettings& CurrentEngineSettings();

// The engine-creation routine: a new engine in *out_engine. Flags and the
// processor selector change nothing here.
s32 AudioEngineCreate(u32 out_engine, u32 flags, u32 processor);
// The reverb effect: a submix or mastering voice whose chain holds it
// reverberates its input as its 52-byte parameter block says.
s32 AudioEngineCreateReverb(u32 out_effect, u32 flags);

// The speaker masks the engine knows.
inline constexpr u32 kSpeakerMono = 0x4;
inline constexpr u32 kSpeakerStereo = 0x3;
inline constexpr u32 kSpeaker51 = 0x3F;
inline constexpr u32 kSpeaker71 = 0xFF;
// The mask of a device with that many channels.
u32 ChannelMaskFor(u32 channels);

// Holds the engine's lock for the calling thread's next output-matrix
// calls on one voice, so that a caller setting several of its matrices in a
// row (the main output and the sends) takes the lock and finds the voice
// once; the calls act and are logged as without it. Any other engine call
// on the thread ends the hold first, so none waits on it. A voice that is
// no engine's holds nothing.
class VoiceMatrixRun {
 public:
  explicit VoiceMatrixRun(u32 voice);
  ~VoiceMatrixRun();
  VoiceMatrixRun(const VoiceMatrixRun&) = delete;
  VoiceMatrixRun& operator=(const VoiceMatrixRun&) = delete;
};

// Engines alive now (leak checks).
u32 LiveEngineCount();

// The submission log, for headless tests: per voice its format, every
// submitted buffer, start and stop, and every volume, output-matrix and
// frequency-ratio change, each with the mixed frame it came in. Off unless
// a test turns it on.
struct SubmissionEvent {
  enum class Kind {
    kFormat,
    kSubmit,
    kStart,
    kStop,
    kVolume,
    kOutputMatrix,
    kFrequencyRatio,
    kEffectParameters,
    kEffectEnabled,
    kChannelVolumes
  };
  Kind kind = Kind::kFormat;
  u32 voice = 0;
  u64 frame = 0;
  // kFormat
  u16 tag = 0;
  u32 channels = 0;
  u32 rate = 0;
  u32 bits = 0;
  u32 blockAlign = 0;
  // kSubmit
  u32 flags = 0;
  u32 bytes = 0;
  u32 playBegin = 0;
  u32 playLength = 0;
  u32 loopBegin = 0;
  u32 loopLength = 0;
  u32 loopCount = 0;
  u32 samples = 0;
  // kVolume, kFrequencyRatio
  f32 value = 0;
  // kEffectParameters, kEffectEnabled: the effect's index in the chain
  u32 effect = 0;
  std::vector<u8> parameters;
  // kOutputMatrix
  u32 destination = 0;
  u32 sourceChannels = 0;
  u32 destinationChannels = 0;
  std::vector<f32> levels;  // kOutputMatrix, kChannelVolumes

  std::string ToString() const;
};
void EnableSubmissionLog(bool on);
std::vector<SubmissionEvent> TakeSubmissionLog();

}  // namespace tol::audio_engine
