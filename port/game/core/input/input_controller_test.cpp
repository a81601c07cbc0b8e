/*
 * Exercises one controller's state buffers, peak hold, recording and playback against guest
 * memory, without a real device. A typical case puts words straight into the live buffer by state
 * index, runs Update or LatchPeakLayer, and then reads back the buffers, flag bytes and stream
 * records. Recording and playback are started by setting the cursor, budget and mode fields by
 * hand, so a case has to set them before its first Update. The last cases run two gamepads through
 * one stream and check teardown of the attached object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "port/game/core/input/input_globals.h"
#include "port/game/core/input/input_test_support.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {

using input_test::InputTest;
using tol::input::PadState;
namespace pad = tol::input::buttons;

// Gives each case a new controller in c_, plus helpers that build record streams in guest memory.
// c_ is a borrowed pointer into that memory.
class InputControllerTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    c_ = &NewController();
  }
  // A stream buffer of `records` records from allocator A.
  u32 StreamBuffer(u32 records) {
    u32 b = AllocateMemory(records * sizeof(InputRecord));
    // The 0xEE fill makes untouched records recognisable: an unwritten code reads back as
    // 0xEEEEEEEE, which is neither a channel nor a marker.
    tol::memory::Fill(b, 0xEE, records * sizeof(InputRecord));
    return b;
  }
  static void WriteRecord(u32 at, u32 code, f32 value) {
    Translate<InputRecord>(at)->code = code;
    Translate<InputRecord>(at)->value = value;
  }
  InputController* c_ = nullptr;
};

TEST_F(InputControllerTest, ConstructionGivesTheControllerItsStartValues) {
  EXPECT_EQ(c_->channelCount, 46u);
  EXPECT_EQ(c_->currentIndex, 0u);
  EXPECT_EQ(c_->peakIndex, 2u);
  EXPECT_EQ(c_->reservedMinusOne, -1);
  EXPECT_EQ(c_->repeatDelay, 16);
  EXPECT_EQ(c_->repeatInterval, 4);
  EXPECT_EQ(c_->cursorBounds[0], -400);
  EXPECT_EQ(c_->cursorBounds[3], 300);
  EXPECT_EQ(c_->recordMode, 0u);
  for (u32 b = 0; b < kStateBufferCount; ++b) {
    EXPECT_NE(c_->StateBuffer(b), 0u) << "buffer " << b;
  }
}

// The live pair is toggled, so two advances come back to the starting index. Because an advance
// copies the old words forward, a value set once survives in both buffers.
TEST_F(InputControllerTest, TwoAdvancesReturnToTheSameBufferWithBothHoldingTheValues) {
  SetLive(*c_, 11, 0.25f);
  const u32 before = c_->currentIndex;
  c_->AdvanceStateBuffer();
  EXPECT_NE(c_->currentIndex, before);
  EXPECT_EQ(Live(*c_, 11), 0.25f) << "the new current buffer starts as a copy";
  c_->AdvanceStateBuffer();
  EXPECT_EQ(c_->currentIndex, before);
  EXPECT_EQ(c_->Word(c_->StateBuffer(0), 11), 0.25f);
  EXPECT_EQ(c_->Word(c_->StateBuffer(1), 11), 0.25f);
}

TEST_F(InputControllerTest, ReadBufferIsThePeakBufferOnlyWhileLayerTwoIsActive) {
  for (s32 layer : {0, 1, 2, 3}) {
    ActiveInputLayer() = layer;
    c_->AdvanceStateBuffer();
    const u32 expected = layer == 2 ? c_->StateBuffer(c_->peakIndex) : c_->StateBuffer(c_->currentIndex);
    EXPECT_EQ(c_->readBuffer, expected) << "after the advance, layer " << layer;
    c_->Update();
    c_->LatchPeakLayer();
    // The expected address is worked out again here because a latch that follows an update may
    // swap peakIndex between 2 and 3; the buffer computed before it could be the wrong one of the
    // pair.
    const u32 latched = layer == 2 ? c_->StateBuffer(c_->peakIndex) : c_->StateBuffer(c_->currentIndex);
    EXPECT_EQ(c_->readBuffer, latched) << "after the latch, layer " << layer;
  }
}

TEST_F(InputControllerTest, PeakHoldKeepsTheLargestMagnitudeWithItsSign) {
  struct Row {
    const char* what;
    f32 first;
    f32 second;
    f32 peak;
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const Row rows[] = {
      {"larger magnitude wins, sign kept", -0.7f, 0.3f, -0.7f},
      {"equal magnitudes keep the earlier", -0.5f, 0.5f, -0.5f},
      {"a later larger value replaces", 0.2f, -0.9f, -0.9f},
      {"a NaN is never copied in", nan, 0.4f, 0.4f},
  };
  for (const Row& r : rows) {
    c_->LatchPeakLayer();  // start a fresh window
    SetLive(*c_, 12, r.first);
    c_->Update();
    SetLive(*c_, 12, r.second);
    c_->Update();
    c_->LatchPeakLayer();
    EXPECT_EQ(c_->Word(c_->StateBuffer(c_->peakIndex), 12), r.peak) << r.what;
  }
}

// A press that begins and ends between two latches would be lost if layer 2 sampled the live
// buffer. The peak buffer keeps the 1.0 although the live word is back at 0.0, so the latch still
// produces a new press: 0x3D is held, event, edge, activated and pressed together. The second
// latch leaves only the held bit, 0x01.
TEST_F(InputControllerTest, ShortPressBetweenLatchesReachesLayerTwoAndASecondLatchKeepsIt) {
  ActiveInputLayer() = 2;
  constexpr u32 kA = 35;  // state index 22
  c_->LatchPeakLayer();
  SetLive(*c_, 22, 1.0f);
  c_->Update();
  SetLive(*c_, 22, 0.0f);
  c_->Update();
  c_->LatchPeakLayer();
  const u32 peak = c_->peakIndex;
  EXPECT_EQ(c_->buttonFlags[2][kA], 0x3D) << "the press reaches layer 2 as one frame";
  EXPECT_EQ(c_->Word(c_->StateBuffer(peak), 22), 1.0f);
  c_->LatchPeakLayer();
  EXPECT_EQ(c_->peakIndex, peak) << "no update between: no swap";
  EXPECT_EQ(c_->Word(c_->StateBuffer(peak), 22), 1.0f) << "no update between: no clear";
  EXPECT_EQ(c_->buttonFlags[2][kA], 0x01);
}

// Sixteen bytes hold two records. One changed channel takes a record and the frame marker another,
// which leaves no room for the closing end-of-stream record, so recording stops before it writes
// any part of the frame.
TEST_F(InputControllerTest, RecordingOutOfBudgetStopsAndLeavesTheStreamAsItWas) {
  const u32 stream = StreamBuffer(4);
  c_->AdvanceStateBuffer();
  c_->recordCursor = stream;
  c_->recordBytesLeft = 16;
  c_->recordMode = kRecording;
  SetLive(*c_, 11, 0.5f);  // channel 9 alone
  c_->Update();
  EXPECT_EQ(c_->recordMode, 0u) << "16 - 8 - 8 = 0 < 8";
  EXPECT_EQ(c_->recordCursor, 0u);
  EXPECT_EQ(c_->recordBytesLeft, 0);
  EXPECT_EQ(Load<u32>(stream), 0xEEEEEEEEu) << "nothing written";
}

TEST_F(InputControllerTest, FrameWithoutChangesWritesTheTwoMarkers) {
  const u32 stream = StreamBuffer(4);
  c_->AdvanceStateBuffer();
  c_->recordCursor = stream;
  c_->recordBytesLeft = 16;
  c_->recordMode = kRecording;
  c_->Update();
  EXPECT_EQ(Load<u32>(stream), kRecordEndOfFrame);
  EXPECT_EQ(Load<f32>(stream + 4), 0.0f);
  EXPECT_EQ(Load<u32>(stream + 8), kRecordEndOfStream);
  // The cursor rests on the end-of-stream record, not past it, and the budget likewise counts only
  // the frame marker: 16 - 8 = 8. The stream is therefore already terminated after this frame.
  EXPECT_EQ(c_->recordCursor, stream + 8);
  EXPECT_EQ(c_->recordBytesLeft, 8);
  EXPECT_EQ(c_->recordMode, kRecording);
  EXPECT_EQ(c_->StopRecording(), stream + 16) << "just past the end-of-stream record";
}

// Both the state word and a flag in row 1 are set beforehand, to show that the end of playback
// clears values and flags beyond row 0.
TEST_F(InputControllerTest, PlaybackOfAnEmptyStreamEndsAndZeroesEverything) {
  const u32 stream = StreamBuffer(1);
  WriteRecord(stream, kRecordEndOfStream, 0.0f);
  SetLive(*c_, 5, 1.0f);
  c_->buttonFlags[1][5] = 0x3D;
  c_->recordCursor = stream;
  c_->recordMode = kPlayingBack;
  c_->Update();
  EXPECT_EQ(c_->recordMode, kPlaybackEnded);
  EXPECT_EQ(Live(*c_, 5), 0.0f);
  EXPECT_EQ(c_->buttonFlags[1][5], 0);
}

// An odd number of channel records is used on purpose: three toggles leave the index flipped,
// while an even number would look the same as no advance at all. The end-of-frame record stops the
// first Update, so the end of the stream is met only by the second.
TEST_F(InputControllerTest, PlaybackAdvancesTheLiveBufferOncePerRecord) {
  const u32 stream = StreamBuffer(5);
  WriteRecord(stream, 9, 0.5f);
  WriteRecord(stream + 8, 31, 1.0f);
  WriteRecord(stream + 16, 2, 0.25f);
  WriteRecord(stream + 24, kRecordEndOfFrame, 0.0f);
  WriteRecord(stream + 32, kRecordEndOfStream, 0.0f);
  c_->AdvanceStateBuffer();
  const u32 before = c_->currentIndex;
  c_->recordCursor = stream;
  c_->recordMode = kPlayingBack;
  c_->Update();
  EXPECT_NE(c_->currentIndex, before) << "three advances toggle the live pair";
  EXPECT_EQ(c_->recordCursor, stream + 32);
  EXPECT_EQ(View(*c_, 9), 0.5f);
  EXPECT_EQ(View(*c_, 31), 1.0f);
  EXPECT_EQ(View(*c_, 2), 0.25f);
  EXPECT_EQ(c_->buttonFlags[0][31] & 0x0C, 0x0C) << "event and edge in row 0";
  c_->Update();
  EXPECT_EQ(c_->recordMode, kPlaybackEnded);
}

// Code 46 is the first value past the last channel, 45. Code 49 is a valid marker, but only where
// a frame would start; here it follows a channel record.
TEST_F(InputControllerTest, PlaybackEndsCleanlyOnABadRecord) {
  struct Row {
    const char* what;
    u32 code;
  };
  for (const Row& r :
       {Row{"a code past the channels", 46}, Row{"end of stream inside a frame", 49}, Row{"garbage", 0xEEEEEEEE}}) {
    const u32 stream = StreamBuffer(3);
    WriteRecord(stream, 9, 0.5f);
    WriteRecord(stream + 8, r.code, 1.0f);
    c_->recordCursor = stream;
    c_->recordMode = kPlayingBack;
    orv::testing::ScopedLogCapture log;
    c_->Update();
    EXPECT_EQ(c_->recordMode, kPlaybackEnded) << r.what;
    // Channel 9 is fed by state index 11, and its 0.5 came from the good record before the bad
    // one. Reading 0.0 shows that values already played in the broken frame are cleared too.
    EXPECT_EQ(Live(*c_, 11), 0.0f) << r.what;
    EXPECT_TRUE(log.Contains("playback ends")) << r.what;
    c_->StopRecording();
  }
}

TEST_F(InputControllerTest, PlaybackOfAFrameWithoutEndStopsAtTheRecordLimit) {
  // One record more than the limit, with no end-of-frame marker. The buffer holds exactly these
  // 1025 records, so playback without the limit would read past its end.
  const u32 records = kMaxPlaybackRecordsPerFrame + 1;
  const u32 stream = StreamBuffer(records);
  for (u32 i = 0; i < records; ++i) {
    WriteRecord(stream + i * 8, 9, 0.5f);
  }
  c_->recordCursor = stream;
  c_->recordMode = kPlayingBack;
  orv::testing::ScopedLogCapture log;
  c_->Update();
  EXPECT_EQ(c_->recordMode, kPlaybackEnded);
}

// Records a pad's channels over a scripted run, plays the stream back into a
// second controller and compares what the game reads, frame by frame.
TEST_F(InputControllerTest, RecordThenPlaybackReproducesTheChannelValuesFrameByFrame) {
  const std::vector<PadState> script = {
      {},
      {pad::kA},
      {pad::kA, 0, 0, 20000},
      {pad::kA | pad::kDpadLeft, 128, 0, 20000, -9000},
      {pad::kDpadLeft, 255, 0, 32767, -32768, 9000},
      {0, 255, 10, 100, -32768, 9000, -20000},
      {pad::kStart | pad::kB, 0, 10},
      {pad::kStart | pad::kB},
      {pad::kDpadUp | pad::kDpadDown | pad::kLeftShoulder},
      {},
      {},
      {pad::kX | pad::kY, 0, 0, 0, 0, 0, 30000},
  };
  pads_->Connect(0);
  GamepadController& recorder = NewPad(0);
  // With 45 changed channels and a marker in each of the 12 frames the stream would need 12 * 46 =
  // 552 records. The buffer has 512, so the run relies on the script changing fewer channels, and
  // the mode is asserted afterwards to prove it did.
  const u32 stream = StreamBuffer(512);
  recorder.base.recordCursor = stream;
  recorder.base.recordBytesLeft = 512 * 8;
  recorder.base.recordMode = kRecording;

  std::vector<std::vector<f32>> recorded;
  for (u32 frame = 0; frame < script.size(); ++frame) {
    pads_->Set(0, script[frame]);
    recorder.Update(0, frame);
    std::vector<f32> values;
    for (u32 c = 1; c < kInputChannelCount; ++c) {
      values.push_back(View(recorder.base, c));
    }
    recorded.push_back(values);
  }
  ASSERT_EQ(recorder.base.recordMode, kRecording) << "the budget lasted";
  recorder.base.StopRecording();
  // Guards against an empty comparison: if the pad never reached the channels, recorder and player
  // would agree on zeros.
  EXPECT_NE(recorded[4], recorded[3]) << "the script moves";

  // This test connects pad 0 only, so the player's values have to come from the stream.
  GamepadController& player = NewPad(1);
  player.base.recordCursor = stream;
  player.base.recordMode = kPlayingBack;
  for (u32 frame = 0; frame < script.size(); ++frame) {
    player.Update(0, frame);
    for (u32 c = 1; c < kInputChannelCount; ++c) {
      // Exact equality is intended, since records carry the f32 value itself. Column c - 1 is used
      // because channel 0 was not collected.
      EXPECT_EQ(View(player.base, c), recorded[frame][c - 1]) << "frame " << frame << ", channel " << c;
    }
  }
  EXPECT_EQ(player.base.recordMode, kPlayingBack);
  player.Update(0, static_cast<u32>(script.size()));
  EXPECT_EQ(player.base.recordMode, kPlaybackEnded) << "the stream ends after its last frame";
  EXPECT_EQ(View(player.base, 35), 0.0f);
}

TEST_F(InputControllerTest, DestructionReleasesTheAttachmentThroughItsOwnTable) {
  // Static, so that the lambda can write it without a capture and still convert to a plain
  // function pointer. The assignment below resets it when the test is repeated in one process.
  static u32 destroyed_with = 0;
  destroyed_with = 0;
  auto destroy = [](PPCContext& ctx, u8*) { destroyed_with = ctx.r[4].u32; };
  // Entries are four bytes wide, so the second one is the slot at +4 that destroys an attachment.
  // The callee finds its object in r3 and its first argument in r4, where the value 1 is expected.
  u32 table = image_.DispatchTable({0, orv::testing::ImageBuilder::Bind(destroy, "destroy attachment")});
  c_->attachment = image_.Object(table, 16);
  c_->Destruct();
  EXPECT_EQ(destroyed_with, 1u);
}

}  // namespace
