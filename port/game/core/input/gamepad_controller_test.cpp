/*
 * Drives the pad with scripted readings and checks the state words, flag bytes and motor records
 * it leaves behind. Most tests connect a pad in the fixture's pads_ source, create the controller
 * with NewPad and call Update(skip_poll, frame_counter), while the mapping tests hand a reading
 * straight to MapRawState. Order matters: an absent pad is looked for only on its own frame of
 * every 64 (0 for pad 0, 16 for pad 1, 32 for pad 2), so a test's first Update uses that frame.
 * Once a pad is connected, later updates may use other counters.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kit/system/xam_input.h"
#include "port/game/core/input/input_globals.h"
#include "port/game/core/input/input_test_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"

namespace {

using input_test::InputTest;
using tol::input::PadState;
namespace pad = tol::input::buttons;

// Keeps one pad for the whole test, so several Map calls act on the same state words and a later
// reading must overwrite what an earlier one left.
class GamepadControllerTest : public InputTest {
 protected:
  // Maps one reading and answers the live state words.
  std::vector<f32> Map(const PadState& s, bool wheel = false) {
    GamepadController& p = Pad();
    // Set by hand on every call: Map goes round Update, so no capability report is read here, and
    // a wheel setting from an earlier call would otherwise stay.
    p.isWheel = wheel ? 1 : 0;
    tol::kernel::X_INPUT_STATE record{};
    record.gamepad.buttons = s.buttons;
    record.gamepad.left_trigger = s.left_trigger;
    record.gamepad.right_trigger = s.right_trigger;
    record.gamepad.thumb_lx = s.thumb_lx;
    record.gamepad.thumb_ly = s.thumb_ly;
    record.gamepad.thumb_rx = s.thumb_rx;
    record.gamepad.thumb_ry = s.thumb_ry;
    p.MapRawState(&record);
    std::vector<f32> words;
    // The words are read straight after mapping. No buffer has been advanced and no button flags
    // were derived, so these are exactly the values MapRawState wrote.
    for (u32 i = 0; i < kInputChannelCount; ++i) {
      words.push_back(Live(p.base, i));
    }
    return words;
  }
  // Creates pad 0 on first use. GoogleTest builds a new fixture for each test and each parameter
  // row, so no state passes between them this way.
  GamepadController& Pad() {
    if (pad_ == nullptr) {
      pad_ = &NewPad(0);
    }
    return *pad_;
  }
  GamepadController* pad_ = nullptr;
};

TEST_F(GamepadControllerTest, ConstructionMapsTheChannelsAndArmsTheExtendedDevice) {
  GamepadController& p = NewPad(2);
  EXPECT_EQ(p.base.classTable, GamepadControllerClassTable());
  EXPECT_EQ(p.base.padIndex, 2u);
  EXPECT_EQ(p.extendedArmed, 1);
  EXPECT_EQ(p.extendedActive, 0);
  EXPECT_EQ(p.extendedWord, 1u);
  EXPECT_EQ(p.leftMotorSpeed, 0);
  struct Row {
    u32 channel;
    u32 index;
  };
  // Each pair is a channel and the state index it reads. Several channels may share an index (31
  // and 35 both read 22, 30 and 38 both read 21), and index 0 is how a channel is left unmapped.
  for (Row r : {Row{1, 1}, Row{9, 11}, Row{13, 24}, Row{20, 31}, Row{23, 7}, Row{26, 10}, Row{27, 17}, Row{30, 21},
                Row{31, 22}, Row{33, 23}, Row{34, 19}, Row{35, 22}, Row{38, 21}, Row{0, 0}, Row{7, 0}, Row{8, 0},
                Row{29, 0}, Row{39, 0}, Row{45, 0}}) {
    EXPECT_EQ(p.base.channelMap[r.channel], r.index) << "channel " << r.channel;
  }
}

// One stick reading and the word it should produce. The expected value is the full raw reading
// times kStickScale, without subtracting the dead zone: 7849 gives 0, while 7850 jumps to
// 7850/32768, about 0.24.
struct DeadZoneRow {
  const char* what;
  s16 lx, ly, rx, ry;
  bool wheel;
  u32 index;
  s32 raw;  // the reading that is scaled, or 0 for rest
};

class DeadZoneTest : public GamepadControllerTest, public ::testing::WithParamInterface<DeadZoneRow> {};

TEST_P(DeadZoneTest, ReadingsInsideTheDeadZoneRest) {
  const DeadZoneRow& r = GetParam();
  // The three leading zeros are the buttons and the two triggers; the four stick axes follow.
  const std::vector<f32> words = Map(PadState{0, 0, 0, r.lx, r.ly, r.rx, r.ry}, r.wheel);
  // Exact comparison works because kStickScale is a power of two, so scaling a 16-bit reading
  // loses no bits.
  EXPECT_EQ(words[r.index], static_cast<f32>(r.raw) * kStickScale) << r.what;
}

// The edges are tested in pairs, 7849 against 7850 and 8689 against 8690, since a reading equal to
// the limit still rests. The wheel rows show that only left X is freed: left Y at 100 rests, and
// so does right X at 8000, a value that lies between the two sticks' limits and would pass if the
// left one were applied.
INSTANTIATE_TEST_SUITE_P(
    Sticks, DeadZoneTest,
    ::testing::Values(DeadZoneRow{"left X at the edge rests", 7849, 0, 0, 0, false, 11, 0},
                      DeadZoneRow{"left X past the edge", 7850, 0, 0, 0, false, 11, 7850},
                      DeadZoneRow{"left X past the negative edge", -7850, 0, 0, 0, false, 11, -7850},
                      DeadZoneRow{"left X at the negative edge rests", -7849, 0, 0, 0, false, 11, 0},
                      DeadZoneRow{"wheel: left X has no dead zone", 100, 100, 0, 0, true, 11, 100},
                      DeadZoneRow{"wheel: left Y keeps it", 100, 100, 0, 0, true, 12, 0},
                      DeadZoneRow{"left Y past the edge", 0, 7850, 0, 0, false, 12, 7850},
                      DeadZoneRow{"right Y at the edge rests", 0, 0, 0, 8689, false, 14, 0},
                      DeadZoneRow{"right Y past the edge", 0, 0, 0, 8690, false, 14, 8690},
                      DeadZoneRow{"right X inside the right zone", 0, 0, 8000, 0, true, 13, 0},
                      DeadZoneRow{"right X full negative", 0, 0, -32768, 0, false, 13, -32768}),
    [](const ::testing::TestParamInfo<DeadZoneRow>& info) { return "row" + std::to_string(info.index); });

TEST_F(GamepadControllerTest, ButtonsDpadAndTriggersMapToTheirStateIndices) {
  // Left and right are pressed together on purpose: each keeps its own word (9 and 10), while the
  // combined axis in word 5 sums to 0. The trigger value 51 gives 51/255, or 0.2.
  std::vector<f32> w = Map(PadState{
      pad::kDpadLeft | pad::kDpadRight | pad::kA | pad::kY | pad::kLeftShoulder | pad::kStart | pad::kRightThumb, 255,
      51});
  EXPECT_EQ(w[9], 1.0f);
  EXPECT_EQ(w[10], 1.0f);
  EXPECT_EQ(w[5], 0.0f) << "left and right together cancel";
  EXPECT_EQ(w[22], 1.0f) << "A";
  EXPECT_EQ(w[21], 1.0f) << "Y";
  EXPECT_EQ(w[20], 0.0f) << "X";
  EXPECT_EQ(w[1], 1.0f) << "left shoulder";
  EXPECT_EQ(w[18], 1.0f) << "START";
  EXPECT_EQ(w[16], 1.0f) << "right stick click";
  EXPECT_EQ(w[2], 255.0f * kTriggerScale);
  EXPECT_EQ(w[4], 51.0f * kTriggerScale);

  w = Map(PadState{pad::kDpadUp});
  EXPECT_EQ(w[6], 1.0f);
  EXPECT_EQ(w[5], 0.0f);
  // Down and left are the negative ends of the two d-pad axes. Word 6 was +1 from the previous
  // reading, so this also shows that the axis is rewritten by each mapping.
  w = Map(PadState{pad::kDpadDown | pad::kDpadLeft});
  EXPECT_EQ(w[6], -1.0f);
  EXPECT_EQ(w[5], -1.0f);

  // The pad was left with words 5 and 6 at -1, so the loop also proves that a reading without
  // known buttons clears what the last one set.
  w = Map(PadState{0x0C00});
  for (u32 i = 0; i < 32; ++i) {
    EXPECT_EQ(w[i], 0.0f) << "bits 0x0400 and 0x0800 feed nothing, index " << i;
  }
}

TEST_F(GamepadControllerTest, StickDirectionsFollowTheThresholdsStrictly) {
  // Just past the thresholds in each direction.
  const s16 past = static_cast<s16>(std::ceil(kStickDirectionUpper / kStickScale) + 1);
  // With a threshold of 0.5, past is 16384 + 1 = 16385, far outside both dead zones. The four
  // values are left X, left Y, right X and right Y, so each stick axis is pushed in one direction.
  std::vector<f32> w = Map(PadState{0, 0, 0, past, static_cast<s16>(-past), static_cast<s16>(-past), past});
  EXPECT_EQ(w[27], 1.0f) << "left X right";
  EXPECT_EQ(w[26], 0.0f);
  EXPECT_EQ(w[25], 1.0f) << "left Y down";
  EXPECT_EQ(w[30], 1.0f) << "right X left";
  EXPECT_EQ(w[28], 1.0f) << "right Y up";
  // 16384/32768 is exactly 0.5, so the axis word holds the threshold itself while the direction
  // word stays 0.
  const s16 at = static_cast<s16>(kStickDirectionUpper / kStickScale);
  w = Map(PadState{0, 0, 0, at, 0, 0, 0});
  EXPECT_EQ(w[11], kStickDirectionUpper);
  EXPECT_EQ(w[27], 0.0f) << "exactly at the threshold is no direction";
}

TEST_F(GamepadControllerTest, AbsentPadsArePolledOnceEverySixtyFourFramesInTurn) {
  pads_->Connect(2);
  GamepadController& p = NewPad(2);
  struct Row {
    u32 frame;
    bool polled;
  };
  // Pad 2 is looked for when the counter is 32 plus a multiple of 64: 32, 96, 160 and 224 hit. 0,
  // 16 and 48 are a multiple of 16 but not its turn, and 100 is 64 + 36.
  for (Row r : {Row{0, false}, Row{16, false}, Row{33, false}, Row{48, false}, Row{32, true}, Row{96, true},
                Row{160, true}, Row{224, true}, Row{100, false}}) {
    // Cleared before each row, because a pad found by an earlier row would count as connected and
    // be polled on every update.
    p.base.connected = 0;
    p.Update(0, r.frame);
    EXPECT_EQ(p.base.connected != 0, r.polled) << "frame counter " << r.frame;
    EXPECT_EQ(p.base.connectedReported, p.base.connected);
  }
}

TEST_F(GamepadControllerTest, ConnectedPadSkipsItsPollWhenAsked) {
  pads_->Connect(0);
  GamepadController& p = NewPad(0);
  pads_->Set(0, PadState{pad::kA});
  p.Update(0, 0);  // found on its polling phase
  EXPECT_EQ(Live(p.base, 22), 1.0f);
  pads_->Set(0, PadState{pad::kB});
  // Cleared by hand, so that finding it set again below proves the base update ran although the
  // poll was skipped.
  p.base.updatedSinceLatch = 0;
  p.Update(1, 6);
  EXPECT_EQ(Live(p.base, 22), 1.0f) << "not polled: last frame's copy";
  EXPECT_EQ(Live(p.base, 23), 0.0f);
  EXPECT_EQ(p.base.updatedSinceLatch, 1) << "the base update still runs";
  // The flag byte has dropped the new-press bits and kept only the held bit, because the word
  // carried over from the last frame is still nonzero.
  EXPECT_EQ(p.base.buttonFlags[0][35], 0x01) << "A still held";
  // Frame 7 is not pad 0's turn; a connected pad is polled whatever the counter says.
  p.Update(0, 7);
  EXPECT_EQ(Live(p.base, 23), 1.0f);
}

TEST_F(GamepadControllerTest, AFailedPollReadsAsRestAndDisconnects) {
  pads_->Connect(0);
  GamepadController& p = NewPad(0);
  pads_->Set(0, PadState{pad::kA, 255, 255, 30000});
  p.Update(0, 0);
  pads_->Disconnect(0);
  // The source now fails the query. The pad must not keep its last reading, or A and the stick
  // would stay pushed with nobody holding them.
  p.Update(0, 1);
  EXPECT_EQ(p.base.connected, 0);
  EXPECT_EQ(p.base.connectedReported, 0);
  EXPECT_EQ(Live(p.base, 22), 0.0f);
  EXPECT_EQ(Live(p.base, 11), 0.0f);
  // 0x4C has no held bit, so the release shows for one update and is gone on the next.
  EXPECT_EQ(p.base.buttonFlags[0][35], 0x4C) << "the held A reports its release";
}

TEST_F(GamepadControllerTest, DisabledPadIsNotPolledButItsBaseUpdateRuns) {
  pads_->Connect(0);
  GamepadController& p = NewPad(0);
  // Set after construction, which clears it. Frame 0 is pad 0's turn and the pad is present, so
  // the flag alone prevents the poll.
  p.base.disabled = 1;
  pads_->Set(0, PadState{pad::kA});
  p.Update(0, 0);
  EXPECT_EQ(p.base.connected, 0);
  EXPECT_EQ(Live(p.base, 22), 0.0f);
  EXPECT_EQ(p.base.updatedSinceLatch, 1);
}

TEST_F(GamepadControllerTest, GameWithoutInputReadsNeutral) {
  pads_->Connect(0);
  pads_->Set(0, PadState{pad::kA, 0, 0, 30000});
  bool active = false;
  // The callback reads the local through a reference, so changing active later takes effect at the
  // next poll without installing it again.
  system_->SetActiveCallback([&] { return active; });
  GamepadController& p = NewPad(0);
  p.Update(0, 0);
  EXPECT_EQ(p.base.connected, 1) << "the pad is there";
  EXPECT_EQ(Live(p.base, 22), 0.0f);
  EXPECT_EQ(Live(p.base, 11), 0.0f);
  active = true;
  p.Update(0, 1);
  EXPECT_EQ(Live(p.base, 22), 1.0f);
}

TEST_F(GamepadControllerTest, MotorSpeedsAreClampedAndSentForEveryOutput) {
  pads_->Connect(1);
  GamepadController& p = NewPad(1);
  p.Update(0, 16);  // pad 1's polling phase
  ASSERT_EQ(p.base.connected, 1);
  struct Row {
    const char* what;
    s32 code;
    f32 level;
    u16 left;
    u16 right;
  };
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // The rows build on one another: each call changes at most one motor and the other keeps its
  // speed from the row before. Half strength is 0.5 * 65535 = 32767.5, cut to 32767.
  const Row rows[] = {
      {"half strength", kOutputLeftMotor, 0.5f, 32767, 0},
      {"full strength", kOutputRightMotor, 1.0f, 32767, 65535},
      {"above full strength stays full (used to wrap)", kOutputLeftMotor, 2.0f, 65535, 65535},
      {"negative rests", kOutputRightMotor, -1.0f, 65535, 0},
      {"NaN rests", kOutputLeftMotor, nan, 0, 0},
      {"huge stays full", kOutputRightMotor, 1e30f, 0, 65535},
      {"another output changes nothing", 0x2B, 0.25f, 0, 65535},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    p.SetVibration(r.code, r.level);
    EXPECT_EQ(p.leftMotorSpeed, r.left) << r.what;
    EXPECT_EQ(p.rightMotorSpeed, r.right) << r.what;
    auto sent = pads_->vibrations();
    ASSERT_EQ(sent.size(), i + 1) << r.what << ": the record is sent every time";
    EXPECT_EQ(sent.back().pad, 1u);
    EXPECT_EQ(sent.back().left, r.left) << r.what;
    EXPECT_EQ(sent.back().right, r.right) << r.what;
  }
  // Read through guest memory rather than the struct, to pin both the offsets and the byte order
  // of the record handed to the platform.
  EXPECT_EQ(Load<u16>(p.address() + 872), 0u) << "big-endian record at +872";
  EXPECT_EQ(Load<u16>(p.address() + 874), 65535u);

  // Only the controller's own flag is cleared; the source still has pad 1, so the check made is
  // the one in SetVibration.
  p.base.connected = 0;
  p.SetVibration(kOutputLeftMotor, 1.0f);
  EXPECT_EQ(pads_->vibrations().size(), std::size(rows)) << "an absent pad gets nothing";
  EXPECT_EQ(p.leftMotorSpeed, 0) << "and keeps its last speeds";
}

struct ExtendedCalls {
  int starts = 0;
  int steps = 0;
  bool succeed = true;
};
// Global because the hooks are plain function pointers, and a lambda that captures anything can't
// convert to one.
ExtendedCalls g_extended;

TEST_F(GamepadControllerTest, ExtendedDeviceStartsOnceAndStepsWhileActive) {
  g_extended = {};
  // The start hook itself decides whether the device becomes active, by writing extendedActive.
  SetGamepadExtendedDevice({[](GamepadController& p) {
                              ++g_extended.starts;
                              p.extendedActive = g_extended.succeed ? 1 : 0;
                            },
                            [](GamepadController&) { ++g_extended.steps; }});
  pads_->Connect(0, {1, 1, 0x0001});
  GamepadController& p = NewPad(0);
  // Three updates give one start and three steps, so the step already runs in the same update as a
  // successful start.
  p.Update(0, 0);
  p.Update(0, 1);
  p.Update(1, 2);  // no poll, still a step
  EXPECT_EQ(g_extended.starts, 1);
  EXPECT_EQ(g_extended.steps, 3);
  EXPECT_EQ(p.extendedArmed, 0);

  // The last value of the capability report drops to 0. The next poll closes the device and arms
  // it again, so a later report calls start a second time.
  pads_->Connect(0, {1, 1, 0});
  p.Update(0, 3);
  EXPECT_EQ(p.extendedActive, 0) << "the device went away";
  EXPECT_EQ(p.extendedArmed, 1);
  EXPECT_EQ(g_extended.steps, 3);

  pads_->Connect(0, {1, 2, 0x0001});
  p.Update(0, 4);
  EXPECT_EQ(g_extended.starts, 2) << "armed again";
  EXPECT_EQ(p.isWheel, 1);
}

TEST_F(GamepadControllerTest, CapabilityFlagIsClearedByConstructionAndFollowsTheCapabilityReport) {
  const u32 dirty = AllocateMemory(kGamepadControllerSize);
  // Filled with 0xFF so that the flag can read 0 only if Construct clears it; a fresh block might
  // happen to hold zeros already.
  std::memset(Translate<u8>(dirty), 0xFF, kGamepadControllerSize);
  GamepadController::Construct(Translate<GamepadController>(dirty), 1);
  EXPECT_EQ(Translate<GamepadController>(dirty)->GetCapabilityFlag(), 0u);
  GamepadController& p = NewPad(0);
  pads_->Connect(0, {1, 2, 0});
  p.Update(0, 0);
  EXPECT_EQ(p.GetCapabilityFlag(), 1u);
  // Same pad, now subtype 1 instead of 2. The flag has to fall on the next polled update, not just
  // when a pad is first found.
  pads_->Connect(0, {1, 1, 0});
  p.Update(0, 1);
  EXPECT_EQ(p.GetCapabilityFlag(), 0u);
}

TEST_F(GamepadControllerTest, WithoutTheSystemsSupportTheExtendedDeviceStaysClosed) {
  pads_->Connect(0, {1, 1, 0x0001});
  GamepadController& p = NewPad(0);
  p.Update(0, 0);
  p.Update(0, 1);
  // Seeing the device disarms it even with no start hook installed; only extendedActive depends on
  // the hook.
  EXPECT_EQ(p.extendedArmed, 0);
  EXPECT_EQ(p.extendedActive, 0);
}

TEST_F(GamepadControllerTest, DuringPlaybackThePadPollsAndVibratesButIsNotMapped) {
  pads_->Connect(0);
  GamepadController& p = NewPad(0);
  const u32 stream = AllocateMemory(64);
  // Three records of 8 bytes, a code and a value: two empty frames, then the end of the stream.
  // One Update takes one frame, so playback is still running when the checks are made.
  Store<u32>(stream, kRecordEndOfFrame);
  Store<u32>(stream + 8, kRecordEndOfFrame);
  Store<u32>(stream + 16, kRecordEndOfStream);
  p.base.recordCursor = stream;
  p.base.recordMode = kPlayingBack;
  pads_->Set(0, PadState{pad::kA});
  p.Update(0, 0);
  EXPECT_EQ(p.base.connected, 1) << "polled";
  EXPECT_EQ(Live(p.base, 22), 0.0f) << "not mapped";
  EXPECT_EQ(p.base.buttonFlags[0][35], 0) << "layers 0 and 1 are not updated";
  p.SetVibration(kOutputLeftMotor, 1.0f);
  EXPECT_EQ(pads_->vibrations().size(), 1u);
}

TEST_F(GamepadControllerTest, DeletingDestructorFreesTheBlockOnlyWhenAsked) {
  GamepadController& p = NewPad(0);
  const u32 block = p.address();
  // Flag 0 destructs without freeing, which is why the class table can still be read afterwards.
  EXPECT_EQ(GuestVirtualCall<u32>(block, controller_slot::kDeletingDestructor, 0u), block);
  EXPECT_EQ(p.base.classTable, InputControllerClassTable()) << "the base class last";
  GamepadController& q = NewPad(1);
  // The statistics are taken after q is built, so the difference covers only what its destructor
  // gives back.
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  EXPECT_EQ(GuestVirtualCall<u32>(q.address(), controller_slot::kDeletingDestructor, 1u), q.address());
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_LT(u32{after.usedBytes}, u32{before.usedBytes}) << "the pad and its buffers are freed";
}

// A virtual SDL game controller seen through the system's pad export and the
// pad's update, with the guest record in big-endian order.
TEST_F(GamepadControllerTest, SdlVirtualControllerReachesThePadThroughTheExport) {
  // The raw record is checked first, then the pad built on it, which separates a fault in the
  // export from one in the mapping.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  // Fifteen buttons: the d-pad comes after the eleven others.
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(device);
  ASSERT_NE(joystick, nullptr);
  system_->SetSource(tol::input::CreateSDLPadSource());
  constexpr u32 kRecord = 0x40000000;
  // The first query opens the controller; SDL takes a trigger's opening value as its rest.
  tol::kernel::XamInputGetState(0, 1, Translate<tol::kernel::X_INPUT_STATE>(kRecord));
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 20000);
  // SDL counts down as positive and the guest record counts up, so the axis is negated. 32768 does
  // not fit in 16 bits, hence the 32767 expected below.
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTY, -32768);  // pushed up
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  ASSERT_EQ(tol::kernel::XamInputGetState(0, 1, Translate<tol::kernel::X_INPUT_STATE>(kRecord)),
            tol::kernel::kErrorSuccess);
  // The buttons start at +4, after the packet number. B is 0x2000 and d-pad left 0x0004, so the
  // bytes 0x20, 0x04 prove the big-endian order.
  EXPECT_EQ(Load<u8>(kRecord + 4), 0x20) << "buttons high byte first: B";
  EXPECT_EQ(Load<u8>(kRecord + 5), 0x04) << "then the low byte: d-pad left";
  EXPECT_EQ(Load<u8>(kRecord + 7), 255) << "right trigger";
  EXPECT_EQ(Load<s16>(kRecord + 8), 20000);
  EXPECT_EQ(Load<s16>(kRecord + 14), 32767) << "up is positive";

  GamepadController& p = NewPad(0);
  p.Update(0, 0);
  EXPECT_EQ(p.base.connected, 1);
  EXPECT_EQ(Live(p.base, 23), 1.0f) << "B";
  EXPECT_EQ(Live(p.base, 9), 1.0f) << "d-pad left";
  EXPECT_EQ(Live(p.base, 5), -1.0f);
  EXPECT_EQ(Live(p.base, 4), 1.0f) << "right trigger";
  EXPECT_EQ(Live(p.base, 11), 20000.0f * kStickScale);
  EXPECT_EQ(Live(p.base, 14), 32767.0f * kStickScale);
  EXPECT_EQ(Live(p.base, 28), 1.0f) << "right stick up";
  // 0x3D is the first update of a press; it includes the held bit 0x01, by which the next update
  // knows that the press is not new.
  EXPECT_EQ(p.base.buttonFlags[0][36], 0x3D) << "channel 36 is B";

  // Torn down in reverse: the source holds its own opened controller, so it goes before the
  // joystick is closed, the device detached and the subsystem shut down.
  system_->SetSource(nullptr);
  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(device);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
