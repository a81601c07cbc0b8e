/*
 * Owns the controllers by slot and runs them once per frame: Update calls each one through its
 * dispatch table, then drives its motors and steps the sequence detectors on the fresh button
 * flags, and finally counts idle frames. Layer changes set the shared active layer, which decides
 * the buffer a controller reads from, and release buttons on the controllers concerned. Slots may
 * be empty, so lookups go through ControllerAt or test the word first. The slots must be zeroed
 * before anything walks them, and vibration has to be reset while the controllers still exist.
 */
#include "port/game/core/input/input_manager.h"

#include "port/game/core/input/input_globals.h"
#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"

namespace bf = button_flag;

namespace {

// The game-state variable tree's root word (the tree object at 0x8307E440)
// and the nil value a lookup of an absent variable reads.
constexpr u32 kStateVariableRootSlot = 0x8307E444;
constexpr u32 kStateVariableNil = 0x82531B60;
constexpr u32 kStateVariableValueOffset = 4;

// The two functions passed in are the base versions, which create and add nothing.
const GuestClassTable<manager_slot::kCount> kInputManagerTable(
    "InputManager class table",
    InputManagerClassEntries<&InputManager::CreateControllersBase, &InputManager::AddControllerBase>());

// Channels whose hold on row 0 counts as activity.
constexpr u8 kIdleChannels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22, 23, 24, 25, 26, 27, 28, 30, 31, 32, 33};
// Channels 13 to 20, 29 and everything from 34 up are left out, so holding one of those does not
// stop the idle count.
static_assert(sizeof(kIdleChannels) == 24);

// Accepts the no-layer value as well, since it has its own entry in layerController. This is the
// bound for that array, not for the rows of button flags.
bool IsLayer(s32 layer) { return layer >= 0 && layer < static_cast<s32>(kInputLayerCount); }
bool IsSlot(s32 slot) { return slot >= 0 && slot < static_cast<s32>(kControllerSlotCount); }

// The idle limit in frames from the global value, 0x7FFFFFFF when missing or
// not positive.
s32 ReadIdleLimit() {
  const u32 id = NameId(kIdleLimitValueName);
  const u32 node = StateVariableTree::Find(kStateVariableRootSlot, id);
  const u32 value = node != 0 ? node + kStateVariableValueOffset : kStateVariableNil;
  const s32 seconds = Load<s32>(value);  // the payload, whatever the value's type
  if (seconds <= 0) {
    return kNeverIdle;
  }
  // The game multiplied in 32 bits, so a long limit wrapped to a negative one
  // and counted as idle at once; the longest limit is now "never".
  if (seconds > kNeverIdle / kIdleFramesPerSecond) {
    return kNeverIdle;
  }
  // Cannot overflow: the division above rounds down, so any number of seconds that gets here
  // multiplies to at most kNeverIdle.
  return seconds * kIdleFramesPerSecond;
}

}  // namespace

u32 InputManagerClassTable() { return kInputManagerTable.address(); }

// Returns null both for a slot out of range and for an empty one, so callers can pass an unchecked
// index but must test the result.
InputController* InputManager::ControllerAt(s32 slot) const {
  if (!IsSlot(slot)) {
    return nullptr;
  }
  const u32 c = controllers[slot];
  return c != 0 ? Translate<InputController>(c) : nullptr;
}

InputController* InputManager::ActiveController() const {
  // hasPrimary has to be tested first, because primaryController is 0 when unset and would
  // otherwise name slot 0.
  return hasPrimary != 0 ? ControllerAt(primaryController) : nullptr;
}

f32 InputManager::GetAnalogChannel(u32 channel) const { return GetCurrentChannelValue(static_cast<s32>(channel)); }

f32 InputManager::GetChannelValue(s32 slot, s32 channel) const {
  const InputController* c = ControllerAt(slot);
  // The held bit of row 0 gates the value: a channel whose buttons were released reads as rest
  // even if its state word is still nonzero.
  if (c == nullptr || channel < 0 || static_cast<u32>(channel) >= kInputChannelCount ||
      (c->buttonFlags[0][channel] & bf::kHeld) == 0) {
    return kChannelRest;
  }
  const u32 index = c->MappedIndex(static_cast<u32>(channel));
  return index != 0 ? c->Word(c->readBuffer, index) : kChannelRest;
}

f32 InputManager::GetCurrentChannelValue(s32 channel) const {
  return hasPrimary != 0 ? GetChannelValue(primaryController, channel) : kChannelRest;
}

// The slots below the count; a count past the table reads no further than
// its last slot.
s32 InputManager::WalkCount() const {
  const s32 count = controllerCount;
  // A negative count passes through unchanged, and the loops that use it then run zero times.
  return count > static_cast<s32>(kControllerSlotCount) ? static_cast<s32>(kControllerSlotCount) : count;
}

// ---------------------------------------------------------------------------
// Construction and destruction

// guest 0x824A9938
void InputManager::Construct() {
  classTable = InputManagerClassTable();
  controllersCreated = 0;
  controllerCount = 0;
  // The memory may hold anything at this point. ResetAllVibration below looks up every slot and
  // would follow a stale word as a controller address.
  for (auto& c : controllers) {
    c = 0u;
  }
  auxControllerA = 0u;
  auxControllerB = 0u;
  auxAUnmanaged = 0;
  auxBUnmanaged = 0;

  for (auto& binding : layerController) {
    binding = kLayerEveryController;
  }
  hasPrimary = 0;
  primaryController = 0;
  hasSecondary = 0;
  secondaryController = 0;
  layerMask = 0;
  suspended = 0;

  // The limit is sampled at construction, so a later change of the variable does not alter the
  // stored value.
  idleLimit = ReadIdleLimit();
  idleFrames = 0;
  idleTracking = 0;

  ClearSequenceDetectors();
  ResetAllVibration();
  // Comes last because the layer switch reads the bindings, the primary fields and the controller
  // count set above. With an empty mask this gives mask 1 and active layer 0.
  SetLayerEnabled(0, 1);
}
GUEST_FUNCTION(0x824A9938, InputManager::Construct);

// guest 0x824A9860
void InputManager::Clear() {
  controllersCreated = 0;
  suspended = 0;
  // Must run before the slots are emptied; afterwards the lookups would find no controller and
  // nothing would be reset.
  ResetAllVibration();
  ClearSequenceDetectors();
  // Goes over the whole table rather than the counted slots, so a controller beyond the count is
  // destroyed too. controllerCount itself is kept, which means later walks can meet empty slots
  // below it.
  for (auto& slot : controllers) {
    if (slot != 0u) {
      GuestVirtualCall<void>(slot, controller_slot::kDeletingDestructor, 1u);
      slot = 0u;
    }
  }
  if (auxControllerB != 0u) {
    // An unmanaged controller belongs to someone else: only the pointer is dropped here, and the
    // object lives on.
    if (!auxBUnmanaged) {
      GuestVirtualCall<void>(auxControllerB, controller_slot::kDeletingDestructor, 1u);
    }
    auxControllerB = 0u;
  }
  if (auxControllerA != 0u) {
    if (!auxAUnmanaged) {
      GuestVirtualCall<void>(auxControllerA, controller_slot::kDeletingDestructor, 1u);
    }
    auxControllerA = 0u;
  }
}
GUEST_FUNCTION(0x824A9860, InputManager::Clear);

void InputManager::Destruct() {
  // Puts the base table back first, as a C++ destructor does, so virtual calls made during
  // teardown reach the base versions.
  classTable = InputManagerClassTable();
  Clear();
}

void InputManager::DeletingDestructor(InputManager* self, u32 flags) {
  self->Destruct();
  // Bit 0 asks for the memory to be freed as well; without it the object is only torn down.
  if (flags & 1) {
    FreeMemory(self->address());
  }
}

// ---------------------------------------------------------------------------
// Per frame

void InputManager::Update(u32 skip_poll, u32 frame_counter) {
  // The count is read again before every test: an update may add controllers.
  for (s32 k = 0; k < WalkCount(); ++k) {
    // The game called through an empty slot; an empty slot is now skipped.
    if (const u32 c = controllers[k]; c != 0u) {
      GuestVirtualCall<void>(c, controller_slot::kUpdate, skip_poll, frame_counter);
    }
    // Called for an empty slot too, where it returns at once.
    UpdateVibration(k);
    for (s32 d = 0; d < static_cast<s32>(kSequenceDetectorCount); ++d) {
      // Has to follow the controller's update, because a step is matched against this frame's
      // flags and read buffer.
      StepSequenceDetector(k, d);
    }
  }
  // Auxiliary controllers are polled only while connected, unlike those in the slots, and get no
  // vibration or detector step from this manager. An unmanaged one is not updated here at all.
  if (!auxBUnmanaged && auxControllerB != 0u && Translate<InputController>(auxControllerB)->connected) {
    GuestVirtualCall<void>(auxControllerB, controller_slot::kUpdate, skip_poll, frame_counter);
  }
  if (!auxAUnmanaged && auxControllerA != 0u && Translate<InputController>(auxControllerA)->connected) {
    GuestVirtualCall<void>(auxControllerA, controller_slot::kUpdate, skip_poll, frame_counter);
  }
  UpdateIdle();
}

void InputManager::UpdateIdle() {
  if (!idleTracking) {
    return;
  }
  // The addition is done unsigned so that counting past 0x7FFFFFFF wraps instead of being signed
  // overflow.
  idleFrames = static_cast<s32>(static_cast<u32>(s32{idleFrames}) + 1);
  const s32 count = WalkCount();
  for (u8 channel : kIdleChannels) {
    for (s32 k = 0; k < count; ++k) {
      const InputController* c = ControllerAt(k);
      if (c != nullptr && (c->buttonFlags[0][channel] & bf::kHeld)) {
        idleFrames = 0;
        // Leaves only the loop over controllers; the remaining channels are still checked, which
        // can do no more than store 0 again.
        break;
      }
    }
  }
}

// Meant to be paired with Update: a controller latched twice with no update between keeps its peak
// buffer instead of swapping.
void InputManager::LatchPeakLayers() {
  for (s32 k = 0; k < WalkCount(); ++k) {
    if (const u32 c = controllers[k]; c != 0u) {
      GuestVirtualCall<void>(c, controller_slot::kLatchPeakLayer);
    }
  }
}

// ---------------------------------------------------------------------------
// Layers, suspension, consumption and queries

// guest 0x824A93D0
void InputManager::SetLayerEnabled(s32 layer, u8 enable) {
  // The mask has eight bits; the shift follows the processor's rules.
  const u8 bit = static_cast<u8>(ShiftLeftWord(1u, static_cast<u32>(layer)) & 0xFF);
  // The mask remembers every enabled layer, so turning one off falls back to the next. With layer
  // 0 on, enabling layer 2 gives mask 5 and active layer 2; disabling it gives mask 1 and layer 0
  // again.
  layerMask = enable ? static_cast<u8>(layerMask | bit) : static_cast<u8>(layerMask & ~bit);
  const u8 mask = layerMask;
  // The highest enabled layer wins. Bits above bit 2 may be stored but select nothing.
  const s32 active = (mask & 4) ? 2 : (mask & 2) ? 1 : (mask & 1) ? 0 : kNoInputLayer;
  SwitchLayer(active);
}
GUEST_FUNCTION(0x824A93D0, InputManager::SetLayerEnabled);

// Leaves layerMask untouched, so the next SetLayerEnabled call works out the layer from the mask
// again and may replace this choice.
void InputManager::SetActiveLayer(s32 layer) { SwitchLayer(layer); }

void InputManager::SwitchLayer(s32 layer) {
  const s32 current = ActiveInputLayer();
  // Selecting the layer that is already active has no side effects; in particular, held buttons
  // are not released.
  if (layer == current) {
    return;
  }
  // A layer outside the four has no binding to read.
  if (!GuestCheck(IsLayer(layer))) {
    return;
  }
  // An active layer outside the four (only before the first manager) is
  // left as if bound to every controller.
  s32 old_binding = IsLayer(current) ? layerController[current] : kLayerEveryController;
  s32 new_binding = layerController[layer];
  // Turns the symbolic primary binding into a slot number, so that it can be compared with k
  // below.
  if (hasPrimary) {
    if (old_binding == kLayerPrimaryController) {
      old_binding = primaryController;
    }
    if (new_binding == kLayerPrimaryController) {
      new_binding = primaryController;
    }
  }
  // Must be stored before the loop, since SelectReadBuffer chooses between peak and live buffer by
  // this global.
  ActiveInputLayer() = layer;
  const bool every = old_binding == kLayerEveryController || new_binding == kLayerEveryController;
  for (s32 k = 0; k < WalkCount(); ++k) {
    InputController* c = ControllerAt(k);
    if (c == nullptr) {
      continue;
    }
    c->SelectReadBuffer();
    // Every controller gets its read buffer chosen again, but only those tied to the old or the
    // new layer lose their buttons. With bindings 0 and 2, controller 1 keeps its flags.
    if (every || k == old_binding || k == new_binding) {
      c->ReleaseAllButtons();
    }
  }
}

// guest 0x824A8458
void InputManager::SetSuspended(u8 flag) {
  // Also read by UpdateVibration, which holds the motors at zero while it is set, even on
  // controllers that decline the call below.
  suspended = flag;
  for (const auto& slot : controllers) {
    const u32 c = slot;
    // The answer is a byte in a 32-bit register, so the upper bits are masked off before the test.
    if (c != 0u && (GuestVirtualCall<u32>(c, controller_slot::kSuspendQuery) & 0xFF) != 0) {
      GuestVirtualCall<void>(c, controller_slot::kSetSuspended, u32{flag});
    }
  }
}
GUEST_FUNCTION(0x824A8458, InputManager::SetSuspended);

// Applies the same release as a layer switch, but to all counted controllers whatever their
// bindings, and without changing the layer.
void InputManager::ConsumeButtons() {
  for (s32 k = 0; k < WalkCount(); ++k) {
    if (InputController* c = ControllerAt(k)) {
      c->ReleaseAllButtons();
    }
  }
}

// guest 0x824A9368
s32 InputManager::FindControllerWithButtonFlag(s32 channel, s32 row) {
  if (!GuestCheck(channel >= 0 && channel < static_cast<s32>(kInputChannelCount) && row >= 0 &&
                  row < static_cast<s32>(kInputLayerRows))) {
    return -1;
  }
  const s32 count = WalkCount();
  for (s32 k = 0; k < count; ++k) {
    const InputController* c = ControllerAt(k);
    // The activated bit is part of a new press (0x3D) and of an auto-repeat (0x14), but not of a
    // plain hold (0x01) or a release (0x4C). The lowest matching slot is returned.
    if (c != nullptr && (c->buttonFlags[row][channel] & bf::kActivated)) {
      return k;
    }
  }
  return -1;
}
GUEST_FUNCTION(0x824A9368, InputManager::FindControllerWithButtonFlag);

s32 InputManager::FindControllerHolding(s32 channel) {
  if (!GuestCheck(channel >= 0 && channel < static_cast<s32>(kInputChannelCount))) {
    return -1;
  }
  const s32 count = WalkCount();
  for (s32 k = 0; k < count; ++k) {
    const InputController* c = ControllerAt(k);
    if (c != nullptr && (c->buttonFlags[0][channel] & bf::kHeld)) {
      return k;
    }
  }
  return -1;
}

s32 InputManager::CountConnectedControllers() {
  s32 connected = 0;
  for (s32 k = 0; k < WalkCount(); ++k) {
    const InputController* c = ControllerAt(k);
    // Tests the reported state, the one the game reads, which is kept apart from the connected
    // byte.
    if (c != nullptr && c->connectedReported) {
      ++connected;
    }
  }
  return connected;
}

// ---------------------------------------------------------------------------
// Vibration

// guest 0x824A8668
void InputManager::SetVibrationPair(s32 slot, s32 entry, u32 envelope_left, u32 envelope_right) {
  InputController* c = ControllerAt(slot);
  if (c == nullptr || !GuestCheck(entry >= 0 && entry < static_cast<s32>(kVibrationPairCount))) {
    return;
  }
  VibrationPair& pair = c->vibration[entry];
  // Zero means "leave this motor as it is", so one side can be replaced while the other keeps
  // playing. Passing zero does not stop a motor.
  if (envelope_left != 0) {
    pair.motors[0].Bind(envelope_left);
  }
  if (envelope_right != 0) {
    pair.motors[1].Bind(envelope_right);
  }
}
GUEST_FUNCTION(0x824A8668, InputManager::SetVibrationPair);

void InputManager::ResetVibrationEntry(s32 slot, s32 entry, u8 flag) {
  InputController* c = ControllerAt(slot);
  if (c == nullptr) {
    return;
  }
  // The all-entries value is handled before the range check, which would otherwise have to let it
  // through.
  if (entry == kAllVibrationEntries) {
    for (auto& pair : c->vibration) {
      VibrationPair::Reset(&pair, flag);
    }
    return;
  }
  if (GuestCheck(entry >= 0 && entry < static_cast<s32>(kVibrationPairCount))) {
    VibrationPair::Reset(&c->vibration[entry], flag);
  }
}

void InputManager::ResetControllerVibration(s32 slot) {
  for (s32 e = 0; e < static_cast<s32>(kVibrationPairCount); ++e) {
    ResetVibrationEntry(slot, e, 0);
  }
}

// guest 0x824A9800
void InputManager::ResetAllVibration() {
  // Covers all slots, not just the counted ones; empty slots fall out in the lookup.
  for (s32 slot = 0; slot < static_cast<s32>(kControllerSlotCount); ++slot) {
    ResetControllerVibration(slot);
  }
}
GUEST_FUNCTION(0x824A9800, InputManager::ResetAllVibration);

void InputManager::UpdateVibration(s32 slot) {
  InputController* c = ControllerAt(slot);
  if (c == nullptr) {
    return;
  }
  const u32 controller = c->address();
  // Returns before any position is advanced, so running envelopes are frozen and continue from the
  // same point after the pause.
  if (ControllerPauseFlag() || suspended) {
    GuestVirtualCall<void>(controller, controller_slot::kSetOutput, kOutputLeftMotor, 0.0f);
    GuestVirtualCall<void>(controller, controller_slot::kSetOutput, kOutputRightMotor, 0.0f);
    return;
  }
  f32 left = 0.0f;
  f32 right = 0.0f;
  for (auto& pair : c->vibration) {
    // Strict comparisons: negative strengths and NaNs never reach a motor.
    if (VibrationBinding& b = pair.motors[1]; b.bound()) {
      b.position = b.position + 1u;
      // The strongest envelope wins and nothing is summed: strengths 0.3 and 0.6 on one motor give
      // 0.6. The position is advanced first, so the strength is that of the new frame.
      if (const f32 s = b.Evaluate(); s > right) {
        right = s;
      }
    }
    if (VibrationBinding& b = pair.motors[0]; b.bound()) {
      b.position = b.position + 1u;
      if (const f32 s = b.Evaluate(); s > left) {
        left = s;
      }
    }
  }
  // Sent even when it is zero, which is what stops a motor after its last envelope has faded or
  // been unbound.
  GuestVirtualCall<void>(controller, controller_slot::kSetOutput, kOutputLeftMotor, left);
  GuestVirtualCall<void>(controller, controller_slot::kSetOutput, kOutputRightMotor, right);
}

// ---------------------------------------------------------------------------
// Sequence detectors

void InputManager::StepSequenceDetector(s32 controller, s32 detector) {
  if (!GuestCheck(IsSlot(controller) && detector >= 0 && detector < static_cast<s32>(kSequenceDetectorCount))) {
    return;
  }
  SequenceDetector& d = sequenceDetectors[detector];
  if (d.sequence == 0u) {
    return;
  }
  // Progress is kept per controller, so two players can be at different steps of the same sequence
  // and one cannot complete the other's input.
  SequenceProgress& p = d.progress[controller];
  u8 step = p.step;
  u16 timer = p.timer;
  // A timer at zero means the step's time ran out or the sequence was completed; both restart at
  // step 0. A finished detector therefore shows step == length only until its next call. The first
  // step has no real deadline, because running out merely reloads the wait.
  if (timer == 0) {
    timer = kSequenceWaiting;
    step = 0;
    p.step = 0;
  }
  timer = static_cast<u16>(timer - 1);
  p.timer = timer;
  // A step past the registered ones (a sequence of length 0) has nothing to read.
  if (step >= d.length) {
    return;
  }
  const auto* steps = Translate<SequenceStep>(d.sequence);
  const SequenceStep& s = steps[step];
  f32 v = 0.0f;
  const InputController* c = ControllerAt(controller);
  const u8 channel = s.channel;
  // A channel that is not held counts as 0.0, so a step whose range includes zero is matched by
  // letting go.
  if (c != nullptr && channel < kInputChannelCount && (c->buttonFlags[0][channel] & bf::kHeld)) {
    v = c->Word(c->readBuffer, c->MappedIndex(channel));
  }
  if (s.minValue <= v && v <= s.maxValue) {  // a NaN matches nothing
    step = static_cast<u8>(step + 1);
    p.step = step;
    // A limit of 3 gives the next step three frames: the timer goes 3 to 2, 2 to 1 and 1 to 0,
    // with a test in each, and the fourth call starts over. At most one step is matched per call.
    p.timer = step < d.length ? u16{steps[step].timeLimit} : u16{0};
  }
}

void InputManager::ClearSequenceDetector(s32 detector) {
  // Detectors 32 and above are ignored; a negative one is refused as well.
  if (detector < 0 || detector >= static_cast<s32>(kSequenceDetectorCount)) {
    return;
  }
  sequenceDetectors[detector].Clear();
}

void InputManager::ClearSequenceDetectors() {
  for (auto& d : sequenceDetectors) {
    d.Clear();
  }
}

// ---------------------------------------------------------------------------
// Idle counting

void InputManager::SetIdleTimerEnabled(u8 flag) {
  if (flag) {
    // Enabling an already running timer keeps its count, so callers may repeat the call without
    // postponing the timeout.
    if (!idleTracking) {
      idleFrames = 0;
    }
  } else {
    idleFrames = 0;
  }
  idleTracking = flag;
}

void InputManager::ResetIdleTimer() { idleFrames = 0; }

// The comparison is strict: with a limit of 600 the timeout is reported from idle frame 601. The
// never-idle limit is the largest s32, so no count can exceed it.
u32 InputManager::IsIdleTimeoutReached() { return idleTracking && s32{idleFrames} > s32{idleLimit} ? 1 : 0; }

// The base version creates no controllers and still answers 1.
s32 InputManager::CreateControllersBase() { return 1; }

u32 InputManager::AddControllerBase() { return 0; }
