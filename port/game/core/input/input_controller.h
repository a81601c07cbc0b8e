#pragma once

// The game's model of one input device: a vector of float state words, the
// previous frame's vector beside it, a peak-hold pair, per-channel button
// flags for three input layers, and recording or playback of the stream of
// channel changes. Derived classes (the gamepad) fill the state words.

#include <type_traits>

#include "port/game/core/input/vibration.h"
#include "port/generated/default/orvendrake_pch.h"

// State words per buffer and logical channels of every controller the game creates.
inline constexpr u32 kInputChannelCount = 46;
inline constexpr u32 kInputLayerRows = 3;
inline constexpr u32 kStateBufferCount = 4;
inline constexpr u32 kLiveBufferA = 0;
inline constexpr u32 kPeakBufferA = 2;

// Flag byte of one channel in one row.
namespace button_flag {
inline constexpr u8 kHeld = 0x01;
inline constexpr u8 kAutoRepeat = 0x02;
inline constexpr u8 kEvent = 0x04;
inline constexpr u8 kEdge = 0x08;
inline constexpr u8 kActivated = 0x10;
inline constexpr u8 kPressed = 0x20;
inline constexpr u8 kReleased = 0x40;
inline constexpr u8 kBlocked = 0x80;
// Composite values written by the row update and the release transform.
inline constexpr u8 kNewPress = 0x3D;
inline constexpr u8 kRepeat = 0x14;
inline constexpr u8 kRelease = 0x4C;
inline constexpr u8 kConsumedHeld = 0xCC;
inline constexpr u8 kSyntheticPress = 0xBD;
}  // namespace button_flag

// recordMode
inline constexpr u32 kRecordOff = 0;
inline constexpr u32 kRecording = 1;
inline constexpr u32 kPlayingBack = 2;
inline constexpr u32 kPlaybackEnded = 3;

// One record of a recording stream: a channel and its value, or a marker.
struct InputRecord {
  be<u32> code;   // +0: logical channel 1..45, or a marker below
  be<f32> value;  // +4: 0.0 in the markers
};
static_assert(sizeof(InputRecord) == 8);
inline constexpr u32 kRecordEndOfFrame = 48;
inline constexpr u32 kRecordEndOfStream = 49;

// Byte offsets of the controller's dispatch-table slots that other code calls.
namespace controller_slot {
inline constexpr u32 kStatusQuery = 0x04;   // yes/no, answered in the low byte
inline constexpr u32 kSuspendQuery = 0x08;  // asked before SetSuspended
inline constexpr u32 kSetSuspended = 0x0C;  // (u8 flag)
inline constexpr u32 kUpdate = 0x10;        // (u32 skipPoll, u32 frameCounter)
inline constexpr u32 kLatchPeakLayer = 0x14;
inline constexpr u32 kSetOutput = 0x18;           // (s32 outputCode, f32 level)
inline constexpr u32 kStopRecording = 0x1C;       // -> guest pointer
inline constexpr u32 kDeletingDestructor = 0x38;  // (u32 flags)
inline constexpr u32 kCount = 15;
}  // namespace controller_slot

struct InputController {
  be<u32> classTable;                                   // +0
  be<u32> channelCount;                                 // +4
  be<u32> stateBuffers[kStateBufferCount];              // +8: [0],[1] live pair, [2],[3] peak pair
  be<u32> channelMap[kInputChannelCount];               // +24: logical channel -> state index, 0 = none
  be<u32> stateIndexFlags;                              // +208: u8 per state index
  u8 buttonFlags[kInputLayerRows][kInputChannelCount];  // +212
  be<u16> repeatTimers[kInputChannelCount];             // +350
  be<u32> readBuffer;                                   // +444: the buffer the game reads
  be<s32> reservedMinusOne;                             // +448
  be<u32> currentIndex;                                 // +452: 0 or 1
  be<u32> peakIndex;                                    // +456: 2 or 3, the completed peaks
  u8 connected;                                         // +460
  u8 connectedReported;                                 // +461: what the game reads
  u8 disabled;                                          // +462
  u8 updatedSinceLatch;                                 // +463
  be<f32> tuningA;                                      // +464
  be<f32> tuningB;                                      // +468
  be<u32> padIndex;                                     // +472
  be<u16> repeatDelay;                                  // +476
  be<u16> repeatInterval;                               // +478
  be<s32> recordBytesLeft;                              // +480
  be<u32> recordCursor;                                 // +484
  be<u32> recordMode;                                   // +488
  be<s32> cursorBounds[4];                              // +492
  be<u32> reservedWords[5];                             // +508
  be<u32> attachment;                                   // +528: owned; its slot +4 destroys it
  VibrationPair vibration[kVibrationPairCount];         // +532

  u32 address() const { return tol::memory::HostToGuest(this); }

  // Construction and destruction (the derived constructor allocates the buffers).
  void Construct();
  void AllocateStateBuffers();
  void Destruct();
  static u32 DeletingDestructor(InputController* self, u32 flags);

  // Per frame.
  void AdvanceStateBuffer();
  void Update();
  void LatchPeakLayer();
  u32 StopRecording();

  // Button flags and channel values.
  void UpdateButtonRow(s32 row, u32 state);
  void ReleaseAllButtons();
  void InjectChannelValue(s32 channel, f32 value);
  void ResetChannels();
  void InitStateIndexFlags();

  // The base class's own answers in its dispatch table.
  u32 QueryStatus();
  u32 QuerySuspendable();
  void SetSuspended(u8 flag);
  void SetOutput(s32 output_code, f32 level);
  void UpdateEntry(u32 skip_poll, u32 frame_counter);
  void IgnoreCall();

  // The state buffer of an index 0..3, 0 when there is none.
  u32 StateBuffer(u32 index) const { return index < kStateBufferCount ? u32{stateBuffers[index]} : 0u; }
  // The state index that feeds a logical channel; map entries outside the
  // buffers read as unmapped.
  u32 MappedIndex(u32 channel) const {
    u32 m = channel < kInputChannelCount ? u32{channelMap[channel]} : 0u;
    return m < channelCount ? m : 0u;
  }
  // Word `index` of a state buffer; a missing buffer reads as rest.
  f32 Word(u32 buffer, u32 index) const {
    return buffer != 0 && index < channelCount ? Load<f32>(buffer + index * 4) : 0.0f;
  }
  // The value the game reads for a logical channel while it is held (bit 0
  // of its row-0 flags), 0 otherwise or when the channel has no state word.
  f32 HeldChannelValue(u32 channel) const {
    if (channel >= kInputChannelCount || (buttonFlags[0][channel] & 0x01) == 0) {
      return 0.0f;
    }
    const u32 index = MappedIndex(channel);
    return index != 0 ? Word(readBuffer, index) : 0.0f;
  }
  void SetWord(u32 buffer, u32 index, f32 value) {
    if (buffer != 0 && index < channelCount) {
      Store<f32>(buffer + index * 4, value);
    }
  }
  // readBuffer is the peak buffer while layer 2 is active, else the current one.
  void SelectReadBuffer();

 private:
  void PeakHold();
  u32 DetectRecordedChanges();
  void WriteRecordedFrame(u32 bytes_needed);
  void PlayBackFrame();
  void EndPlaybackOnBadRecord(u32 cursor, u32 code);
  u8 StateIndexFlag(u32 index) const;
};
static_assert(sizeof(InputController) == 852);
static_assert(offsetof(InputController, channelMap) == 24);
static_assert(offsetof(InputController, buttonFlags) == 212);
static_assert(offsetof(InputController, repeatTimers) == 350);
static_assert(offsetof(InputController, readBuffer) == 0x1BC);
static_assert(offsetof(InputController, connected) == 0x1CC);
static_assert(offsetof(InputController, connectedReported) == 0x1CD);
static_assert(offsetof(InputController, padIndex) == 472);
static_assert(offsetof(InputController, recordMode) == 488);
static_assert(offsetof(InputController, attachment) == 528);
static_assert(offsetof(InputController, vibration) == 0x214);
static_assert(std::is_trivially_copyable_v<InputController>);

// The base class's dispatch table.
u32 InputControllerClassTable();

// The full-press value of a button channel and the rest value.
inline constexpr f32 kChannelFullPress = 1.0f;
inline constexpr f32 kChannelRest = 0.0f;

// Plays at most this many records in one frame; a longer frame is a broken stream.
inline constexpr u32 kMaxPlaybackRecordsPerFrame = 1024;
