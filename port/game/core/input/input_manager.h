#pragma once

// The one owner of the game's controllers: sixteen slots and two additional
// controllers, input layers with a per-layer controller binding, suspension,
// button consumption, vibration, sequence detectors and idle counting. Start-up
// creates it in the system object; the game's subclass fills the slots.

#include <array>
#include <type_traits>

#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/sequence_detector.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kControllerSlotCount = 16;
inline constexpr u32 kInputLayerCount = 4;
// layerController values besides a slot number.
inline constexpr s8 kLayerPrimaryController = -1;
inline constexpr s8 kLayerEveryController = -3;

// Byte offsets of the manager's dispatch-table slots. The subclass's own
// operations sit first; the frame step calls kUpdate.
namespace manager_slot {
inline constexpr u32 kCreateControllers = 0x00;         // -> s32 1
inline constexpr u32 kAddController = 0x04;             // -> u32 slot
inline constexpr u32 kUpdate = 0x08;                    // (u32 skipPoll, u32 frameCounter)
inline constexpr u32 kSetActiveLayer = 0x0C;            // (s32 layer)
inline constexpr u32 kFindControllerHolding = 0x10;     // (s32 channel) -> s32
inline constexpr u32 kResetIdleTimer = 0x14;            // the natives call it after the primary pad changes
inline constexpr u32 kSetIdleTimerEnabled = 0x18;       // (u8 flag)
inline constexpr u32 kIsIdleTimeoutReached = 0x1C;      // -> u32
inline constexpr u32 kResetControllerVibration = 0x20;  // (s32 slot)
inline constexpr u32 kClearSequenceDetector = 0x24;     // (s32 detector)
inline constexpr u32 kLatchPeakLayers = 0x28;           // once per frame after the steps
inline constexpr u32 kDeletingDestructor = 0x2C;        // (u32 flags)
inline constexpr u32 kCount = 12;
}  // namespace manager_slot

struct InputManager {
  be<u32> classTable;                                          // +0x000
  be<s32> controllerCount;                                     // +0x004
  u8 controllersCreated;                                       // +0x008
  u8 padding0[3];                                              // +0x009
  be<u32> controllers[kControllerSlotCount];                   // +0x00C
  be<u32> auxControllerA;                                      // +0x04C
  be<u32> auxControllerB;                                      // +0x050
  u8 auxAUnmanaged;                                            // +0x054
  u8 auxBUnmanaged;                                            // +0x055
  u8 padding1[2];                                              // +0x056
  SequenceDetector sequenceDetectors[kSequenceDetectorCount];  // +0x058
  s8 layerController[kInputLayerCount];                        // +0x958
  u8 hasPrimary;                                               // +0x95C
  be<s32> primaryController;                                   // +0x960
  u8 hasSecondary;                                             // +0x964
  be<s32> secondaryController;                                 // +0x968
  u8 suspended;                                                // +0x96C
  be<s32> idleLimit;                                           // +0x970
  be<s32> idleFrames;                                          // +0x974
  u8 idleTracking;                                             // +0x978
  u8 layerMask;                                                // +0x979

  u32 address() const { return tol::memory::HostToGuest(this); }

  // The controller in a slot, or null for an empty slot or an index outside
  // the sixteen.
  InputController* ControllerAt(s32 slot) const;

  void Construct();
  void Clear();
  void Destruct();
  static void DeletingDestructor(InputManager* self, u32 flags);

  void Update(u32 skip_poll, u32 frame_counter);
  void SetSuspended(u8 flag);
  void SetLayerEnabled(s32 layer, u8 enable);
  void SetActiveLayer(s32 layer);
  void ConsumeButtons();
  s32 FindControllerWithButtonFlag(s32 channel, s32 row);
  s32 FindControllerHolding(s32 channel);
  s32 CountConnectedControllers();
  // The active (primary) controller's analog value of a channel while the
  // channel is held; 0.0 without one, for a channel past the 46 or one the
  // controller does not map.
  f32 GetAnalogChannel(u32 channel) const;
  // The value of a channel of the controller in a slot while the channel
  // carries one (bit 0 of its flag byte); 0.0 for an empty slot, a slot
  // outside the sixteen, a channel past the controller's table or an
  // unmapped channel.
  f32 GetChannelValue(s32 slot, s32 channel) const;
  // GetChannelValue for the current (primary) controller.
  f32 GetCurrentChannelValue(s32 channel) const;
  // The primary controller, when the manager has one and its slot is filled.
  InputController* ActiveController() const;
  void LatchPeakLayers();
  void UpdateIdle();

  // Vibration.
  void SetVibrationPair(s32 slot, s32 entry, u32 envelope_left, u32 envelope_right);
  void ResetVibrationEntry(s32 slot, s32 entry, u8 flag);
  void ResetControllerVibration(s32 slot);
  void ResetAllVibration();
  void UpdateVibration(s32 slot);

  // Sequence detectors.
  void StepSequenceDetector(s32 controller, s32 detector);
  void ClearSequenceDetector(s32 detector);
  void ClearSequenceDetectors();

  // The idle timer's switch, reset and query. The game keeps their code
  // with the frame loop's; they work on the manager's fields alone.
  void SetIdleTimerEnabled(u8 flag);
  void ResetIdleTimer();
  u32 IsIdleTimeoutReached();

  // What the base class answers in the subclass's own slots.
  s32 CreateControllersBase();
  u32 AddControllerBase();

 private:
  s32 WalkCount() const;
  void SwitchLayer(s32 layer);
};
inline constexpr u32 kInputManagerSize = 2428;
static_assert(sizeof(InputManager) == kInputManagerSize);
static_assert(offsetof(InputManager, controllers) == 0x0C);
static_assert(offsetof(InputManager, sequenceDetectors) == 0x58);
static_assert(offsetof(InputManager, layerController) == 0x958);
static_assert(offsetof(InputManager, primaryController) == 0x960);
static_assert(offsetof(InputManager, secondaryController) == 0x968);
static_assert(offsetof(InputManager, suspended) == 0x96C);
static_assert(offsetof(InputManager, idleLimit) == 0x970);
static_assert(offsetof(InputManager, idleTracking) == 0x978);
static_assert(offsetof(InputManager, layerMask) == 0x979);
static_assert(std::is_trivially_copyable_v<InputManager>);

// The manager's class table, in slot order, with the subclass's two own
// operations in front; the base and the game's subclass share the rest.
template <auto CreateControllers, auto AddController>
constexpr std::array<GuestClassEntry, manager_slot::kCount> InputManagerClassEntries() {
  return {GuestClassEntry{::GuestEntry<CreateControllers>, "CreateControllers"},
          GuestClassEntry{::GuestEntry<AddController>, "AddController"},
          GUEST_CLASS_ENTRY(InputManager::Update),
          GUEST_CLASS_ENTRY(InputManager::SetActiveLayer),
          GUEST_CLASS_ENTRY(InputManager::FindControllerHolding),
          GUEST_CLASS_ENTRY(InputManager::ResetIdleTimer),
          GUEST_CLASS_ENTRY(InputManager::SetIdleTimerEnabled),
          GUEST_CLASS_ENTRY(InputManager::IsIdleTimeoutReached),
          GUEST_CLASS_ENTRY(InputManager::ResetControllerVibration),
          GUEST_CLASS_ENTRY(InputManager::ClearSequenceDetector),
          GUEST_CLASS_ENTRY(InputManager::LatchPeakLayers),
          GUEST_CLASS_ENTRY(InputManager::DeletingDestructor)};
}

// The base class's dispatch table.
u32 InputManagerClassTable();

// The 19-character name of the global value that holds the idle limit in
// seconds; the game's scripts set it.
inline constexpr char kIdleLimitValueName[] = "InputIdleLimitInSec";
static_assert(sizeof(kIdleLimitValueName) - 1 == 19);
inline constexpr s32 kIdleFramesPerSecond = 50;
inline constexpr s32 kNeverIdle = 0x7FFFFFFF;
