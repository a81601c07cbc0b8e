/*
 * Keeps a controller's channel values in guest memory and turns them into per-layer button flags,
 * and can record those values to a stream or play them back. AdvanceStateBuffer opens a frame by
 * flipping the two live buffers; once new values are written, Update folds them into a peak
 * buffer, refreshes flag rows 0 and 1 and runs the recorder or player. LatchPeakLayer runs at its
 * own pace and serves layer 2 from the peaks gathered since the last latch. Channels reach their
 * words through channelMap, where index 0 means unmapped. Construct must come first, then
 * AllocateStateBuffers, then InitStateIndexFlags.
 */
#include "port/game/core/input/input_controller.h"

#include <array>
#include <cmath>

#include "port/game/core/input/input_globals.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"

namespace bf = button_flag;

namespace {

// A value of the game image that both tuning words start from; nothing in
// the controller reads them.
constexpr f32 kControllerTuning = 1.0f;
constexpr s32 kCursorBounds[4] = {-400, -300, 400, 300};
// With a delay of 16 and an interval of 4, a held auto-repeat channel first repeats on the 17th
// update after its press and then on every 5th, because the timer counts down to 0 and fires on
// the update that finds it there.
constexpr u16 kRepeatDelayFrames = 16;
constexpr u16 kRepeatIntervalFrames = 4;

// State indices below 32 whose channels still register a press while blocked:
// the analog ones (triggers, d-pad axes, sticks), so consuming the buttons
// never freezes an axis. A leading 0, then the list, ended by 0xFF, as the
// game keeps it.
constexpr std::array<u8, 10> kConsumptionExemptIndices = {0, 2, 4, 5, 6, 11, 12, 13, 14, 0xFF};
constexpr u32 kAlwaysExemptFrom = 32;

// Slots are called by byte offset, so the order is fixed and an unused slot needs a filler.
// IgnoreCall takes those places, which keeps the deleting destructor at +0x38.
const GuestClassTable<controller_slot::kCount> kInputControllerTable(
    "InputController class table",
    {GUEST_CLASS_ENTRY(InputController::IgnoreCall),            // +0x00
     GUEST_CLASS_ENTRY(InputController::QueryStatus),           // +0x04
     GUEST_CLASS_ENTRY(InputController::QuerySuspendable),      // +0x08
     GUEST_CLASS_ENTRY(InputController::SetSuspended),          // +0x0C
     GUEST_CLASS_ENTRY(InputController::UpdateEntry),           // +0x10
     GUEST_CLASS_ENTRY(InputController::LatchPeakLayer),        // +0x14
     GUEST_CLASS_ENTRY(InputController::SetOutput),             // +0x18
     GUEST_CLASS_ENTRY(InputController::StopRecording),         // +0x1C
     GUEST_CLASS_ENTRY(InputController::IgnoreCall),            // +0x20
     GUEST_CLASS_ENTRY(InputController::IgnoreCall),            // +0x24
     GUEST_CLASS_ENTRY(InputController::IgnoreCall),            // +0x28
     GUEST_CLASS_ENTRY(InputController::IgnoreCall),            // +0x2C
     GUEST_CLASS_ENTRY(InputController::IgnoreCall),            // +0x30
     GUEST_CLASS_ENTRY(InputController::IgnoreCall),            // +0x34
     GUEST_CLASS_ENTRY(InputController::DeletingDestructor)});  // +0x38

// The active layer is a signed number that may name no row; this check has to come before it is
// used to index buttonFlags.
bool ActiveLayerIsRow() {
  s32 layer = ActiveInputLayer();
  return layer >= 0 && layer < static_cast<s32>(kInputLayerRows);
}

// The flag byte a synthetic or played-back value leaves in the active row.
u8 SyntheticFlag(u8 old, f32 value) {
  if (value != 0.0f) {  // a NaN counts as pressed
    return static_cast<u8>((old & bf::kAutoRepeat) | bf::kSyntheticPress);
  }
  // A held channel that is given 0 is marked as consumed, not released, so no release event is
  // produced.
  if (old & bf::kHeld) {
    return static_cast<u8>((old & bf::kAutoRepeat) | bf::kConsumedHeld);
  }
  // The mask drops the held bit and the top bit and keeps the rest. UpdateButtonRow lifts the
  // block once the channel reads 0.
  return static_cast<u8>((old & 0x7E) | bf::kBlocked);
}

}  // namespace

u32 InputControllerClassTable() { return kInputControllerTable.address(); }

// ---------------------------------------------------------------------------
// Construction

void InputController::Construct() {
  // Only fills in fields and allocates nothing. A derived class puts its own table here
  // afterwards, as the gamepad does.
  classTable = InputControllerClassTable();
  currentIndex = kLiveBufferA;
  connected = 0;
  connectedReported = 0;
  disabled = 0;
  updatedSinceLatch = 0;
  recordBytesLeft = 0;
  recordCursor = 0u;
  recordMode = kRecordOff;
  reservedMinusOne = -1;
  peakIndex = kPeakBufferA;
  repeatDelay = kRepeatDelayFrames;
  repeatInterval = kRepeatIntervalFrames;
  tuningA = kControllerTuning;
  tuningB = kControllerTuning;
  for (u32 i = 0; i < 4; ++i) {
    cursorBounds[i] = kCursorBounds[i];
  }
  for (auto& w : reservedWords) {
    w = 0u;
  }
  attachment = 0u;
  // Stays 0 until the buffers exist, so loops bounded by it touch no memory before then.
  channelCount = 0u;
  for (auto& m : channelMap) {
    m = 0u;
  }
  std::memset(buttonFlags, 0, sizeof(buttonFlags));
  std::memset(static_cast<void*>(vibration), 0, sizeof(vibration));
  // Not in the game's list, but the block may hold old words: no pointer the
  // controller follows starts as garbage before the buffers exist.
  for (auto& b : stateBuffers) {
    b = 0u;
  }
  stateIndexFlags = 0u;
  readBuffer = 0u;
}

// All or nothing: either every buffer and the flag bytes exist, or none is kept. Call it after
// Construct, which zeroes these pointers and would lose the blocks.
void InputController::AllocateStateBuffers() {
  channelCount = kInputChannelCount;
  bool complete = true;
  for (auto& b : stateBuffers) {
    b = AllocateMemory(kInputChannelCount * 4);
    complete = complete && b != 0u;
  }
  stateIndexFlags = AllocateMemory(kInputChannelCount);
  complete = complete && stateIndexFlags != 0u;
  if (!complete) {
    // Without every buffer the controller keeps none and reads as rest.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Input controller {:08X}: no memory for its state buffers", address());
    for (auto& b : stateBuffers) {
      FreeMemory(b);
      b = 0u;
    }
    FreeMemory(stateIndexFlags);
    stateIndexFlags = 0u;
    // A count of 0 is what makes a controller without buffers harmless: the loops over state words
    // then run zero times.
    channelCount = 0u;
  }
  // Fresh blocks are not assumed to be zero, so every word is cleared before anything reads it.
  ResetChannels();
}

void InputController::Destruct() {
  // Back to the base table first, so a virtual call made during teardown reaches the base methods
  // and not those of a derived class already torn down.
  classTable = InputControllerClassTable();
  if (attachment != 0u) {
    GuestVirtualCall<void>(attachment, 4, 1u);
  }
  // The pointers are not zeroed after freeing, so Destruct may run only once for each
  // construction.
  for (auto& b : stateBuffers) {
    FreeMemory(b);
  }
  FreeMemory(stateIndexFlags);
}

u32 InputController::DeletingDestructor(InputController* self, u32 flags) {
  self->Destruct();
  // Bit 0 asks for the block itself to be freed too. The address is returned either way, but after
  // a free it is only a number.
  if (flags & 1) {
    FreeMemory(self->address());
  }
  return self->address();
}

// ---------------------------------------------------------------------------
// Per frame

void InputController::SelectReadBuffer() {
  // Layer 2 reads the latched peaks, other layers the live buffer. The result is stored, so it
  // must be chosen again whenever either index changes; a change of layer shows at the next call.
  readBuffer = StateBuffer(ActiveInputLayer() == 2 ? u32{peakIndex} : u32{currentIndex});
}

void InputController::AdvanceStateBuffer() {
  // Flips between 0 and 1: from 0 the unsigned subtraction wraps and the mask leaves 1, from 1 it
  // gives 0.
  const u32 next = (currentIndex - 1u) & 1u;
  currentIndex = next;
  const u32 previous = StateBuffer(1 - next);
  const u32 current = StateBuffer(next);
  if (previous != 0 && current != 0) {
    // Carrying the old values over means that a frame without a poll repeats the last reading. The
    // previous buffer stays intact for DetectRecordedChanges to compare with.
    tol::memory::Copy(current, previous, channelCount * 4);
  }
  SelectReadBuffer();
}

void InputController::PeakHold() {
  const u32 current = StateBuffer(currentIndex);
  // Peaks gather in the buffer that is not latched, so layer 2's readers see steady values until
  // the next latch.
  const u32 accumulating = StateBuffer(peakIndex ^ 1u);
  if (current == 0 || accumulating == 0) {
    return;
  }
  for (u32 i = 0; i < channelCount; ++i) {
    const f32 a = Word(current, i);
    const f32 b = Word(accumulating, i);
    // Compares magnitudes but stores the signed value: after 0.3, a reading of -0.8 replaces it
    // and a later 0.5 does not. A tap shorter than the time between latches is thus kept.
    if (std::fabs(b) < std::fabs(a)) {  // false for a NaN, which is never copied in
      SetWord(accumulating, i, a);
    }
  }
}

void InputController::Update() {
  updatedSinceLatch = 1;
  // Read once, so the steps below follow the mode the update began with even if one of them ends
  // the recording or playback.
  const u32 mode = recordMode;
  if (mode == kRecordOff || mode == kRecording) {
    PeakHold();
    const u32 current = StateBuffer(currentIndex);
    for (s32 row = 0; row < 2; ++row) {
      // A row whose layer is not active gets 0 and is treated as at rest, so a button held when
      // the layer changes is released there instead of sticking.
      UpdateButtonRow(row, ActiveInputLayer() == row ? current : 0u);
    }
  }
  u32 bytes_needed = 0;
  if (mode == kRecording) {
    // Must follow the row updates, because it judges each channel by the flags they have just set.
    bytes_needed = DetectRecordedChanges();
  }
  if (mode == kPlayingBack) {
    PlayBackFrame();
  } else if (mode == kRecording && recordCursor != 0u) {
    WriteRecordedFrame(bytes_needed);
  }
}

u32 InputController::DetectRecordedChanges() {
  u32 bytes_needed = 0;
  const u32 previous = StateBuffer(1 - currentIndex);
  for (u32 c = 0; c < kInputChannelCount; ++c) {
    u8 f = buttonFlags[0][c];
    const u32 m = MappedIndex(c);
    // A channel that is not held counts as 0 whatever its word says, so blocked input is recorded
    // as rest.
    const f32 now = (f & bf::kHeld) ? Word(readBuffer, m) : 0.0f;
    const f32 before = Word(previous, m);
    if (now != before) {  // also when either is a NaN
      f = static_cast<u8>((f & 0xF3) | bf::kEvent | bf::kEdge);
      bytes_needed += sizeof(InputRecord);
    } else if (f & bf::kActivated) {
      // Activated again with an unchanged value: still an event to record, but without the edge
      // bit.
      f = static_cast<u8>((f & 0xF3) | bf::kEvent);
      bytes_needed += sizeof(InputRecord);
    } else {
      f = static_cast<u8>(f & 0xF3);
    }
    buttonFlags[0][c] = f;
  }
  return bytes_needed;
}

void InputController::WriteRecordedFrame(u32 bytes_needed) {
  // The budget word wraps as the game's arithmetic does.
  const s32 left = static_cast<s32>(static_cast<u32>(s32{recordBytesLeft}) - bytes_needed - sizeof(InputRecord));
  recordBytesLeft = left;
  if (left < static_cast<s32>(sizeof(InputRecord))) {
    // Stops before writing any part of the frame. The stream stays well formed, since the previous
    // frame left an end-of-stream record at the cursor.
    recordMode = kRecordOff;
    recordCursor = 0u;
    recordBytesLeft = 0;
    return;
  }
  u32 cursor = recordCursor;
  for (u32 c = 1; c < kInputChannelCount; ++c) {
    const u8 f = buttonFlags[0][c];
    if (f & bf::kEvent) {
      auto* record = Translate<InputRecord>(cursor);
      record->code = c;
      record->value = (f & bf::kHeld) ? Word(readBuffer, MappedIndex(c)) : 0.0f;
      cursor += sizeof(InputRecord);
    }
  }
  auto* frame_end = Translate<InputRecord>(cursor);
  frame_end->code = kRecordEndOfFrame;
  frame_end->value = 0.0f;
  cursor += sizeof(InputRecord);
  auto* stream_end = Translate<InputRecord>(cursor);
  stream_end->code = kRecordEndOfStream;
  stream_end->value = 0.0f;
  // Points at the end-of-stream record, not past it, so the next frame overwrites that record and
  // the stream is terminated after every frame.
  recordCursor = cursor;
}

void InputController::PlayBackFrame() {
  u32 cursor = recordCursor;
  if (cursor == 0) {
    return;
  }
  if (Load<u32>(cursor) == kRecordEndOfStream) {
    recordMode = kPlaybackEnded;
    ResetChannels();
    return;
  }
  // The rows are not rebuilt during playback, so the last frame's event and edge bits have to be
  // cleared here.
  for (u32 c = 0; c < kInputChannelCount; ++c) {
    buttonFlags[0][c] = static_cast<u8>(buttonFlags[0][c] & ~(bf::kEvent | bf::kEdge));
  }
  u32 played = 0;
  for (u32 code = Load<u32>(cursor); code != kRecordEndOfFrame; code = Load<u32>(cursor)) {
    // The limit on records per frame stops the loop from running on through memory when no
    // end-of-frame record turns up.
    if (code >= kInputChannelCount || played == kMaxPlaybackRecordsPerFrame) {
      EndPlaybackOnBadRecord(cursor, code);
      return;
    }
    ++played;
    const f32 v = Load<f32>(cursor + 4);
    u8& row0 = buttonFlags[0][code];
    row0 = static_cast<u8>(row0 | bf::kEvent);
    const u32 m = MappedIndex(code);
    // Compared before the value is stored, since for layers 0 and 1 the read buffer is this same
    // live buffer and the edge would be lost.
    if (v != Word(StateBuffer(currentIndex), m)) {
      row0 = static_cast<u8>(row0 | bf::kEdge);
    }
    if (ActiveLayerIsRow() && m != 0) {
      SetWord(readBuffer, m, v);
      u8& active = buttonFlags[ActiveInputLayer()][code];
      active = SyntheticFlag(active, v);
    }
    // Advancing after each record copies the values so far into the other buffer, so the records
    // of one frame add up.
    AdvanceStateBuffer();
    cursor += sizeof(InputRecord);
    recordCursor = cursor;
  }
  // Steps over the end-of-frame record; an empty frame therefore moves the cursor by 8 bytes.
  recordCursor = cursor + sizeof(InputRecord);
}

// The player used to trust its stream; a record that is no channel (or a
// frame without end) now ends the playback as the end-of-stream record does.
void InputController::EndPlaybackOnBadRecord(u32 cursor, u32 code) {
  TOL_LOG_WARN(GetCoreLogCategory(),
               "Input controller {:08X}: playback stream record {:08X} has code {}; playback ends", address(), cursor,
               code);
  recordMode = kPlaybackEnded;
  ResetChannels();
}

void InputController::LatchPeakLayer() {
  // Without an update since the last latch nothing new was gathered, and swapping would show layer
  // 2 an empty buffer; the old peaks stay instead.
  if (updatedSinceLatch) {
    updatedSinceLatch = 0;
    // This is the buffer layer 2 has been reading. It is cleared and becomes the next one to
    // gather peaks, while the flip brings the filled one forward.
    const u32 completed = StateBuffer(peakIndex);
    for (u32 i = 0; i < channelCount; ++i) {
      SetWord(completed, i, 0.0f);
    }
    peakIndex = peakIndex ^ 1u;
  }
  // Runs even when nothing was swapped, so a press turns from new to held on the next latch.
  UpdateButtonRow(2, ActiveInputLayer() == 2 ? StateBuffer(peakIndex) : 0u);
  SelectReadBuffer();
}

u32 InputController::StopRecording() {
  // The cursor rests on the end-of-stream record, so one record further is the first byte after
  // the stream. It has to be taken before the cursor is cleared; with no recording under way the
  // result is just 8.
  const u32 past_end = recordCursor + sizeof(InputRecord);
  recordMode = kRecordOff;
  recordCursor = 0u;
  recordBytesLeft = 0;
  return past_end;
}

// ---------------------------------------------------------------------------
// Button flags

u8 InputController::StateIndexFlag(u32 index) const {
  // A missing table or an index out of range counts as not exempt, so blocking applies.
  return stateIndexFlags != 0u && index < channelCount ? Load<u8>(stateIndexFlags + index) : 0;
}

void InputController::UpdateButtonRow(s32 row, u32 state) {
  if (!GuestCheck(row >= 0 && row < static_cast<s32>(kInputLayerRows))) {
    return;
  }
  for (u32 c = 0; c < kInputChannelCount; ++c) {
    const u8 old = buttonFlags[row][c];
    // Only the auto-repeat setting carries over. The other bits are derived anew, so press, repeat
    // and release events last for one update.
    u8 next = static_cast<u8>(old & bf::kAutoRepeat);
    const u32 m = MappedIndex(c);
    bool pressed = state != 0 && Load<f32>(state + m * 4) != 0.0f;  // a NaN counts as pressed
    // A blocked button stays silent while it is down. Once it reads 0 the block is not carried
    // over, and the next press counts. Exempt indices pass at once.
    if (pressed && (old & bf::kBlocked) && !(StateIndexFlag(m) & 1)) {
      next |= bf::kBlocked;
      pressed = false;
    }
    if (pressed) {
      if (!(old & bf::kHeld)) {
        next |= bf::kNewPress;
        repeatTimers[c] = repeatDelay;
      } else {
        next |= bf::kHeld;
        if (old & bf::kAutoRepeat) {
          // The timer is set to 16 by the press, falls to 0 over 16 held updates and fires on the
          // next, then restarts from the interval.
          const u16 t = repeatTimers[c];
          if (t == 0) {
            next |= bf::kRepeat;
            repeatTimers[c] = repeatInterval;
          } else {
            repeatTimers[c] = static_cast<u16>(t - 1);
          }
        }
      }
    } else {
      // The timers are shared by the rows, one per channel. A row with no state leaves them alone,
      // or it would restart the active row's countdown each update.
      if (state != 0) {
        repeatTimers[c] = repeatDelay;
      }
      if (old & bf::kHeld) {
        next |= bf::kRelease;
      }
    }
    if (next != old) {
      buttonFlags[row][c] = next;
    }
  }
}

void InputController::ReleaseAllButtons() {
  for (auto& row : buttonFlags) {
    for (u8& b : row) {
      // Covers every layer's row. Held channels are marked as consumed and the others as blocked,
      // so a button still down does not register as a new press when the next update reads it.
      b = (b & bf::kHeld) ? static_cast<u8>(bf::kConsumedHeld | (b & bf::kAutoRepeat))
                          : static_cast<u8>(bf::kBlocked | (b & 0x7E));
    }
  }
}

// guest 0x824A9B20
void InputController::InjectChannelValue(s32 channel, f32 value) {
  if (!ActiveLayerIsRow()) {
    return;
  }
  if (!GuestCheck(channel >= 0 && channel < static_cast<s32>(kInputChannelCount))) {
    return;
  }
  const u32 m = MappedIndex(static_cast<u32>(channel));
  // Index 0 is shared by the unmapped channels, so writing it would make all of them read as
  // pressed.
  if (m == 0) {
    return;
  }
  SetWord(readBuffer, m, value);
  u8& b = buttonFlags[ActiveInputLayer()][channel];
  b = SyntheticFlag(b, value);
}
GUEST_FUNCTION(0x824A9B20, InputController::InjectChannelValue);

void InputController::ResetChannels() {
  for (u32 i = 0; i < kStateBufferCount; ++i) {
    const u32 buffer = StateBuffer(i);
    // A controller without buffers has a count of 0, so its null buffers are not written. The
    // repeat timers are left as they are, because a new press sets them again.
    for (u32 w = 0; w < channelCount; ++w) {
      SetWord(buffer, w, 0.0f);
    }
  }
  std::memset(buttonFlags, 0, sizeof(buttonFlags));
}

void InputController::InitStateIndexFlags() {
  if (stateIndexFlags == 0u) {
    return;
  }
  tol::memory::Fill(stateIndexFlags, 0, channelCount);
  auto mark = [&](u32 index) {
    if (index < channelCount) {
      Store<u8>(stateIndexFlags + index, 1);
    }
  };
  // Marked on its own because the list's leading 0 is skipped by the loop, which starts at 1 and
  // stops at 0xFF.
  mark(0);
  for (size_t i = 1; i < kConsumptionExemptIndices.size() && kConsumptionExemptIndices[i] != 0xFF; ++i) {
    mark(kConsumptionExemptIndices[i]);
  }
  for (u32 index = kAlwaysExemptFrom; index < channelCount; ++index) {
    mark(index);
  }
}

// ---------------------------------------------------------------------------
// The base class's own slots

u32 InputController::QueryStatus() { return 0; }
u32 InputController::QuerySuspendable() { return 0; }
void InputController::SetSuspended(u8) {}
void InputController::SetOutput(s32, f32) {}
// Both arguments are dropped: the base class has no device to poll, so it goes straight to the
// shared update.
void InputController::UpdateEntry(u32, u32) { Update(); }
void InputController::IgnoreCall() {}
