/*
 * Reads one gamepad and turns its raw state into the float channels that the shared
 * InputController base works on. Update advances the state buffer, polls the pad when it is due,
 * lets MapRawState fill the current buffer, and only then runs the base's own update on it. Motor
 * levels go the other way, through SetVibration to the platform. Guest code reaches the methods
 * through the class table, and an optional pair of hooks handles extended devices.
 */
#include "port/game/core/input/gamepad_controller.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "kit/system/input_system.h"
#include "platform/input/platform_input.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"

namespace pad = tol::input::buttons;

namespace {

// The two further image constants the pad copies into the tuning words.
constexpr f32 kGamepadTuningA = 0.2f;
constexpr f32 kGamepadTuningB = 0.2f;

constexpr u32 kGetStateFlags = 1;
constexpr u8 kDeviceTypeGamepad = 1;
constexpr u8 kDeviceSubtypeWheel = 2;
constexpr u16 kCapabilityExtendedDevice = 0x0001;

// Logical channel -> state index; channels not listed have no source.
struct ChannelSource {
  u8 channel;
  u8 index;
};
// Several channels may share one state index: 31 and 35 both read index 22. Channels 7, 8 and 29
// are not listed.
constexpr std::array<ChannelSource, 35> kDefaultChannelMap = {{
    {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {9, 11},  {10, 12}, {11, 13},
    {12, 14}, {13, 24}, {14, 25}, {15, 26}, {16, 27}, {17, 28}, {18, 29}, {19, 30}, {20, 31},
    {21, 15}, {22, 16}, {23, 7},  {24, 8},  {25, 9},  {26, 10}, {27, 17}, {28, 18}, {30, 21},
    {31, 22}, {32, 20}, {33, 23}, {34, 19}, {35, 22}, {36, 23}, {37, 20}, {38, 21},
}};

// Button bit -> state index.
struct ButtonSource {
  u16 bit;
  u8 index;
};
// The d-pad bits are left out because MapRawState handles them itself, deriving two axes from
// them.
constexpr std::array<ButtonSource, 10> kButtonSources = {{
    {pad::kStart, 18},
    {pad::kBack, 19},
    {pad::kLeftThumb, 15},
    {pad::kRightThumb, 16},
    {pad::kLeftShoulder, 1},
    {pad::kRightShoulder, 3},
    {pad::kA, 22},
    {pad::kB, 23},
    {pad::kX, 20},
    {pad::kY, 21},
}};

// Callers find a method by its byte offset, so the order is fixed: entry n sits at 4 x n. Slots
// the pad has no use for hold IgnoreCall, so calling them does nothing.
const GuestClassTable<controller_slot::kCount> kGamepadControllerTable(
    "GamepadController class table",
    {GUEST_CLASS_ENTRY(GamepadController::IgnoreCall),            // +0x00
     GUEST_CLASS_ENTRY(InputController::QueryStatus),             // +0x04
     GUEST_CLASS_ENTRY(InputController::QuerySuspendable),        // +0x08
     GUEST_CLASS_ENTRY(InputController::SetSuspended),            // +0x0C
     GUEST_CLASS_ENTRY(GamepadController::Update),                // +0x10
     GUEST_CLASS_ENTRY(InputController::LatchPeakLayer),          // +0x14
     GUEST_CLASS_ENTRY(GamepadController::SetVibration),          // +0x18
     GUEST_CLASS_ENTRY(InputController::StopRecording),           // +0x1C
     GUEST_CLASS_ENTRY(GamepadController::IgnoreCall),            // +0x20
     GUEST_CLASS_ENTRY(GamepadController::IgnoreCall),            // +0x24
     GUEST_CLASS_ENTRY(GamepadController::IgnoreCall),            // +0x28
     GUEST_CLASS_ENTRY(GamepadController::IgnoreCall),            // +0x2C
     GUEST_CLASS_ENTRY(GamepadController::IgnoreCall),            // +0x30
     GUEST_CLASS_ENTRY(GamepadController::IgnoreCall),            // +0x34
     GUEST_CLASS_ENTRY(GamepadController::DeletingDestructor)});  // +0x38

struct ExtendedDeviceHooks {
  std::mutex lock;
  GamepadExtendedDevice device;
};

// The static is built on first use, so hooks can be registered even while other files' globals are
// still being initialised.
ExtendedDeviceHooks& Hooks() {
  static ExtendedDeviceHooks hooks;
  return hooks;
}

// trunc(motor scale x level), kept within the motor's range: the game kept
// only the low 16 bits, so a level above full strength wrapped to a weak one.
u16 MotorSpeed(f32 level) {
  const f32 scaled = kMotorScale * level;
  const s64 speed = TruncateToS64(scaled);
  // A scaled level of 65636 becomes 65535 here, where its low 16 bits alone would be 100. Negative
  // levels become 0.
  return static_cast<u16>(std::clamp<s64>(speed, 0, 0xFFFF));
}

}  // namespace

u32 GamepadControllerClassTable() { return kGamepadControllerTable.address(); }

void SetGamepadExtendedDevice(const GamepadExtendedDevice& device) {
  auto& hooks = Hooks();
  std::lock_guard guard(hooks.lock);
  hooks.device = device;
}

// Returns a copy, so Update calls the hooks after the lock is released and a hook may itself
// register another device.
GamepadExtendedDevice GetGamepadExtendedDevice() {
  auto& hooks = Hooks();
  std::lock_guard guard(hooks.lock);
  return hooks.device;
}

// guest 0x824C1FD8
u32 GamepadController::Construct(GamepadController* self, u32 pad_index) {
  InputController& b = self->base;
  b.Construct();
  self->isWheel = 0;
  self->extendedActive = 0;
  // From here on, calls through the class table reach the pad's methods.
  b.classTable = GamepadControllerClassTable();
  self->extendedArmed = 1;
  self->extendedWord = 1u;
  b.AllocateStateBuffers();
  b.padIndex = pad_index;
  b.InitStateIndexFlags();
  b.tuningA = kGamepadTuningA;
  b.tuningB = kGamepadTuningB;
  // Writes only the listed channels; the others keep what the base's construction left there.
  for (const auto& source : kDefaultChannelMap) {
    b.channelMap[source.channel] = source.index;
  }
  self->leftMotorSpeed = 0;
  self->rightMotorSpeed = 0;
  std::memset(self->extendedBlock, 0, sizeof(self->extendedBlock));
  self->extendedLevel = 0.0f;
  return self->address();
}
GUEST_FUNCTION(0x824C1FD8, GamepadController::Construct);

void GamepadController::Destruct() {
  base.classTable = GamepadControllerClassTable();
  base.Destruct();
}

// Bit 0 of flags says whether the memory is freed too. If it is, the returned address is only a
// value and must not be read through.
u32 GamepadController::DeletingDestructor(GamepadController* self, u32 flags) {
  self->Destruct();
  if (flags & 1) {
    FreeMemory(self->address());
  }
  return self->address();
}

void GamepadController::Update(u32 skip_poll, u32 frame_counter) {
  InputController& b = base;
  // Runs even for a disabled controller, so the buffers move on with every update.
  b.AdvanceStateBuffer();
  if (!b.disabled) {
    const u32 pad_index = b.padIndex;
    // A connected pad is polled on every update unless skip_poll is set. A disconnected one is
    // tried once every 64 frames, staggered by pad: pad 2 at frames 32, 96 and so on. The turn
    // runs from 0 to 3, so a higher pad index would never get one.
    const bool poll =
        b.connected ? skip_poll == 0 : (frame_counter & 15) == 0 && ((frame_counter >> 4) & 3) == pad_index;
    if (poll) {
      GuestStackFrame frame(sizeof(tol::kernel::X_INPUT_STATE) + sizeof(tol::kernel::X_INPUT_CAPABILITIES));
      const u32 state = frame.address();
      const u32 caps = state + sizeof(tol::kernel::X_INPUT_STATE);
      // MapRawState runs even if the query fails, so the state starts out as a pad at rest.
      tol::memory::Fill(state, 0, sizeof(tol::kernel::X_INPUT_STATE));
      const u32 result =
          tol::kernel::XamInputGetState(pad_index, kGetStateFlags, Translate<tol::kernel::X_INPUT_STATE>(state));
      // A failed query must read as no device at all.
      tol::memory::Fill(caps, 0, sizeof(tol::kernel::X_INPUT_CAPABILITIES));
      PlatformGetInputCapabilities(pad_index, 0, caps);
      const auto* c = Translate<tol::kernel::X_INPUT_CAPABILITIES>(caps);
      isWheel = c->type == kDeviceTypeGamepad && c->subtype == kDeviceSubtypeWheel;
      const bool extended = (c->flags & kCapabilityExtendedDevice) != 0;
      // The start hook runs once when an extended device appears. It is armed again only if the
      // device had become active and a later poll no longer reports it.
      if (!extended && extendedActive) {
        extendedActive = 0;
        extendedArmed = 1;
      }
      if (extended && extendedArmed) {
        extendedArmed = 0;
        if (auto start = GetGamepadExtendedDevice().start) {
          start(*this);
        }
      }
      b.connected = result == tol::kernel::kErrorSuccess;
      // In any other record mode the live pad is kept out of the state buffer.
      if (b.recordMode == kRecordOff || b.recordMode == kRecording) {
        MapRawState(Translate<tol::kernel::X_INPUT_STATE>(state));
      }
    }
    // The step hook runs on every update while the device is active, not just on those that poll.
    // This function only clears extendedActive, so something else, such as the start hook, must
    // set it.
    if (extendedActive) {
      if (auto step = GetGamepadExtendedDevice().step) {
        step(*this);
      }
    }
  }
  // Copied before the base's update, so that update already sees the connection state of this
  // poll.
  b.connectedReported = b.connected;
  b.Update();
}

void GamepadController::MapRawState(const tol::kernel::X_INPUT_STATE* state) {
  InputController& b = base;
  const u32 out = b.StateBuffer(b.currentIndex);
  // Without a state buffer there is nowhere to write, so the pad's state is dropped.
  if (out == 0 || state == nullptr) {
    return;
  }
  auto set = [&](u32 index, f32 value) { b.SetWord(out, index, value); };
  auto get = [&](u32 index) { return b.Word(out, index); };
  const tol::kernel::X_INPUT_GAMEPAD& g = state->gamepad;
  const u16 buttons = g.buttons;
  auto button = [&](u16 bit) { return (buttons & bit) ? kChannelFullPress : kChannelRest; };

  set(7, button(pad::kDpadUp));
  set(8, button(pad::kDpadDown));
  set(9, button(pad::kDpadLeft));
  set(10, button(pad::kDpadRight));
  set(6, get(7) - get(8));
  set(5, get(10) - get(9));
  // The d-pad axes above are differences of the words just written, so opposite directions pressed
  // together cancel to 0.
  for (const auto& source : kButtonSources) {
    set(source.index, button(source.bit));
  }

  set(2, static_cast<f32>(g.left_trigger) * kTriggerScale);
  set(4, static_cast<f32>(g.right_trigger) * kTriggerScale);

  // The axes are cleared first because a stick inside its dead zone writes nothing below, and the
  // buffer would otherwise keep an older value.
  for (u32 index = 11; index <= 14; ++index) {
    set(index, 0.0f);
  }
  const s32 lx = g.thumb_lx, ly = g.thumb_ly, rx = g.thumb_rx, ry = g.thumb_ry;
  // The dead zones are inclusive; a wheel's steering axis has none.
  if (isWheel || lx < -kLeftStickDeadZone || lx > kLeftStickDeadZone) {
    set(11, static_cast<f32>(lx) * kStickScale);
  }
  // The value is not rescaled from the edge of the dead zone: one unit past it, the axis jumps
  // from 0 to (dead zone + 1) x kStickScale.
  if (ly < -kLeftStickDeadZone || ly > kLeftStickDeadZone) {
    set(12, static_cast<f32>(ly) * kStickScale);
  }
  if (rx < -kRightStickDeadZone || rx > kRightStickDeadZone) {
    set(13, static_cast<f32>(rx) * kStickScale);
  }
  if (ry < -kRightStickDeadZone || ry > kRightStickDeadZone) {
    set(14, static_cast<f32>(ry) * kStickScale);
  }

  // The direction flags come from the finished axis words, so they must follow the dead zone step.
  // The comparisons are strict, so a value exactly on a threshold gives no direction.
  auto flag = [](bool on) { return on ? kChannelFullPress : kChannelRest; };
  set(28, flag(get(14) > kStickDirectionUpper));
  set(29, flag(get(14) < kStickDirectionLower));
  set(30, flag(get(13) < kStickDirectionLower));
  set(31, flag(get(13) > kStickDirectionUpper));
  set(24, flag(get(12) > kStickDirectionUpper));
  set(25, flag(get(12) < kStickDirectionLower));
  set(26, flag(get(11) < kStickDirectionLower));
  set(27, flag(get(11) > kStickDirectionUpper));
}

// Changes one motor and sends both, so the other keeps its last speed. An unknown output code
// sends the current pair again. While the pad is disconnected the level is dropped, not stored for
// later.
void GamepadController::SetVibration(s32 output_code, f32 level) {
  if (!base.connected) {
    return;
  }
  if (output_code == kOutputLeftMotor) {
    leftMotorSpeed = MotorSpeed(level);
  } else if (output_code == kOutputRightMotor) {
    rightMotorSpeed = MotorSpeed(level);
  }
  // The address passed is that of the left speed, and the platform reads both speeds from there,
  // so the two fields must stay adjacent and in this order.
  PlatformSetInputState(base.padIndex, address() + offsetof(GamepadController, leftMotorSpeed));
}

void GamepadController::IgnoreCall() {}
