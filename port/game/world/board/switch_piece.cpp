// The switch piece's cycle: pressed forward, played back on release, a
// closed loop at rest; a looping sound follows the progress, and the pads
// vibrate while any switch is being pressed.

#include "port/game/render/components/object_sounds.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/piece_animator.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace anim = board_animation;
namespace k = board_constants;

constexpr u32 kPressCue = 0xD919F191;
constexpr u32 kReleaseCue = 0xD9AFB3EE;
constexpr u32 kProgressChannel = 19;
constexpr u32 kActivationChannel = 8;
constexpr u32 kDeactivationChannel = 9;
constexpr u32 kPressedPattern = 3;
constexpr u32 kActivationPattern = 0;

}  // namespace

// Gives back this piece's share of the shared rumble count. The rumbleHeld flag makes it callable
// every frame: once the share is returned, later calls leave the count alone, so one press can't
// be subtracted twice.
void SwitchPiece::ReleaseRumble(u32 piece) {
  SwitchPiece& s = At(piece);
  if (s.rumbleHeld == 0) {
    return;
  }
  be<u32>& held = HeldRumbleCount();
  held = held - 1;
  // With two switches held the count goes 2, 1, 0, and just the last step resets the vibration.
  if (held == 0) {
    PlayfieldMode::ResetVibrationSlot3();
  }
  s.rumbleHeld = 0;
}

void SwitchPiece::UpdateCycle(u32 piece) {
  SwitchPiece& s = At(piece);
  const u32 model = s.base.model;
  const u32 animator = piece_animator::Of(piece);

  // The pressUnderWay flag limits this block to the first frame of a press. Without it each
  // pressed frame would add a share and restart the animation.
  if (s.pressed != 0 && s.pressUnderWay == 0) {
    s.rumbleHeld = 1;
    be<u32>& held = HeldRumbleCount();
    if (held == 0) {
      PlayfieldMode::BindVibrationSlot(piece_animator::PlayerObject(), kPressedPattern);
    }
    held = held + 1;
    s.pressUnderWay = 1;
    if (animator != 0) {
      // The time is read before either Play, because the second Play starts from it. A length of
      // 2.0 with rate scale 1 and pressTime 0.5 gives a rate of 4.
      const f32 time = ModelObject::GetTrackTime(model);
      piece_animator::Play(animator, anim::kDefault, 0, PoolOne(), PoolZero(), PoolZero());
      const f32 length = piece_animator::Length(animator);
      // Forward from where the switch stood.
      piece_animator::Play(animator, anim::kDefault, 0, length * k::RateScale() / s.pressTime, PoolZero(), time);
    }
    s.currentAnimation = anim::kDefault;
    if (GameClock::HasElapsed(1) != 0) {
      PlayStateHandle(kPressCue);
    }
  }

  if (s.pressed == 0) {
    ReleaseRumble(piece);
    if (s.pressUnderWay != 0) {
      if (GameClock::HasElapsed(1) != 0) {
        PlayStateHandle(kReleaseCue);
      }
      s.pressUnderWay = 0;
      if (animator != 0) {
        const f32 time = ModelObject::GetTrackTime(model);
        const f32 value = ModelObject::GetTrackSecondValue(model);
        const f32 length = piece_animator::Length(animator);
        const f32 rate = length * k::RateScale() / s.releaseTime;
        // Backwards, the start is counted from the other end: a second value of 1.0 and a time of
        // 0.8 start at 0.2.
        piece_animator::Play(animator, anim::kDefault, 0, -rate, PoolZero(), value - time);
      }
      s.currentAnimation = anim::kDefault;
    }
    if (animator == 0 || !piece_animator::Busy(animator)) {
      if (animator != 0) {
        piece_animator::Play(animator, anim::kClosedLoop, anim::kForever, PoolOne(), PoolZero(), PoolZero());
      }
      s.currentAnimation = anim::kClosedLoop;
    }
  }

  // Progress stays zero in the closed loop and without an animator. A time of 0.8 in a length of
  // 2.0 gives 0.4.
  f32 progress = PoolZero();
  if (s.currentAnimation == anim::kDefault) {
    if (animator != 0) {
      progress = piece_animator::Time(animator) / piece_animator::Length(animator);
    }
    BoardPiece::ApplySound(piece, kProgressChannel, progress + k::ClosedLoopRate());
  }
  BoardPiece::SetLoopLevel(piece, progress);

  // The early return skips activation and deactivation alike, so the activated flag keeps its
  // value while the piece is held.
  if (piece_animator::HoldInPlaceAllowed() && s.holdInPlace != 0) {
    s.shownPressed = 1;
    return;
  }

  if (s.pressed != 0 && (animator == 0 || !piece_animator::Busy(animator))) {
    s.shownPressed = 1;
    s.fullyPressed = 1;
    if (s.activated == 0) {
      ReleaseRumble(piece);
      PlayfieldMode::BindVibrationSlot(piece_animator::PlayerObject(), kActivationPattern);
      BoardPiece::PlaySound(piece, kActivationChannel);
      s.activated = 1;
    }
  }
  // UpdateCycle sets fullyPressed but never clears it, so deactivation waits until other code
  // does, even after a release.
  if (s.fullyPressed == 0) {
    s.shownPressed = 0;
    if (s.activated != 0) {
      BoardPiece::PlaySound(piece, kDeactivationChannel);
      ReleaseRumble(piece);
      s.activated = 0;
    }
  }
}

// The cycle runs first because it may set fullyPressed in this very frame, and the latch is judged
// on that fresh value.
void LatchSwitchPiece::Update(u32 piece) {
  SwitchPiece::UpdateCycle(piece);
  if (At(piece).base.fullyPressed == 0) {
    At(piece).latch = 0;
  }
}

GUEST_FUNCTION(orv::addr::kSwitchPieceUpdateCycle, SwitchPiece::UpdateCycle);
GUEST_FUNCTION(orv::addr::kLatchSwitchPieceUpdate, LatchSwitchPiece::Update);
