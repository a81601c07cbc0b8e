// The gate piece (kind 9): pushed open by the board's cell activation and
// winding back by itself, or opened by the beam; it reports a completed
// opening once and can be finished for good.

#include <array>
#include <cmath>

#include "port/game/core/random/random.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/piece_animator.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace anim = board_animation;
namespace k = board_constants;

// A push taken with the clock elapsed plays one of these three, chosen by a random draw; kOpenCue
// belongs to the frames while the push is still active.
constexpr std::array<u32, 3> kOpeningCues{0xFAD84C88, 0x6908DBB9, 0x420E094F};
constexpr u32 kOpenCue = 0x32E2990B;
constexpr u32 kFinishingCue = 0x86A1366A;
constexpr u32 kMovementChannel = 12;
constexpr u32 kCompletionChannel = 13;
constexpr u32 kFinishingPattern = 2;

// The movement sound's second parameter follows the animation's progress.
void UpdateLevel(u32 piece, u32 animator) {
  // Without an animator the progress stays zero, so the level is just the base. With one, time 0.5
  // in a length of 2 gives progress 0.25.
  f32 progress = PoolZero();
  if (animator != 0) {
    progress = piece_animator::Time(animator) / piece_animator::Length(animator);
  }
  const f32 level = std::fmaf(progress, k::LevelScale(), k::LevelBase());
  BoardPiece::ApplySound(piece, kMovementChannel, level);
}

}  // namespace

// The shared defaults go in first, so the gate's own class table, kind and active value, written
// afterwards, are the ones that stay.
u32 GatePiece::Construct(u32 piece, u32 board) {
  BoardPiece::WriteDefaults(piece, board);
  GatePiece& g = At(piece);
  g.contact = PoolZero();
  g.divisor = k::TrackValueDivisor();
  g.neighbourContact = k::CellCentreOffset();
  g.ownCellContact = PoolOne();
  g.closingTime = k::GateClosingTime();
  g.base.classTable = piece_class::Gate();
  g.base.kind = PieceKind::kGate;
  g.finished = 0;
  g.base.active = 0;
  g.requested = 0;
  g.pushActive = 0;
  return piece;
}

// Adds the given share of the animation's length to the current track time: at time 0.5 in a
// length of 2, an amount of 0.25 moves the gate to 1.0. Negative amounts move it back.
void GatePiece::RequestOpen(u32 piece, f32 amount) {
  GatePiece& g = At(piece);
  if (g.finished != 0) {
    return;
  }
  const u32 animator = piece_animator::Of(piece);
  // Only an idle or missing animator raises a request and restarts the default animation at rate
  // zero. While the animator is busy, the push just moves the position and leaves the request byte
  // as it was.
  if (animator == 0 || !piece_animator::Busy(animator)) {
    g.requested = 1;
    if (animator != 0) {
      piece_animator::Play(animator, anim::kDefault, 0, PoolZero(), PoolZero(), PoolZero());
    }
    BoardPiece::PlaySoundOnce(piece, kMovementChannel);
  }
  const u32 model = g.base.model;
  f32 time = PoolZero();
  f32 length = PoolZero();
  if (animator != 0) {
    time = ModelObject::GetTrackTime(model);
    length = piece_animator::Length(animator);
  }
  // The sum is clamped at both ends: time 1.5 plus half of length 2 makes 2.5 and is cut to 2.
  // Without an animator both terms are zero, so the position is zero.
  time = std::fmaf(length, amount, time);
  if (time > length) {
    time = length;
  }
  if (time < PoolZero()) {
    time = PoolZero();
  }
  if (model != 0) {
    ModelObject::SetTrackPosition(model, time);
  }
}

void GatePiece::Update(u32 piece) {
  GatePiece& g = At(piece);
  if (g.finished != 0) {
    return;
  }
  const u32 model = g.base.model;
  const u32 animator = piece_animator::Of(piece);
  // With active zero, a request lasts one update and becomes pushActive, which lasts until the
  // gate is back at time zero. With active set, this block is skipped and the request stays.
  if (g.base.active == 0) {
    if (g.requested != 0) {
      // The random number is drawn only when the cue will play, so an unelapsed clock leaves the
      // generator's sequence untouched.
      if (GameClock::HasElapsed(1) != 0) {
        PlayStateHandle(kOpeningCues[RandomNext() % kOpeningCues.size()]);
      }
      g.requested = 0;
      g.pushActive = 1;
      if (animator != 0) {
        const f32 time = ModelObject::GetTrackTime(model);
        const f32 value = ModelObject::GetTrackSecondValue(model);
        const f32 length = piece_animator::Length(animator);
        // A length of 2 with scale 1 and closing time 1 gives a rate of 2, which is played
        // negated.
        const f32 rate = length * k::RateScale() / g.closingTime;
        // Backward from where the pushes left the gate.
        piece_animator::Play(animator, anim::kDefault, 0, -rate, PoolZero(), value - time);
      }
    } else if (g.pushActive != 0 && (animator == 0 || ModelObject::GetTrackTime(model) == PoolZero())) {
      g.pushActive = 0;
      BoardPiece::StopSound(piece, kMovementChannel);
      if (animator != 0) {
        piece_animator::Play(animator, anim::kClosedLoop, anim::kForever, k::ClosedLoopRate(), PoolZero(), PoolZero());
      }
    }
  }
  // The block above clears the request when active is zero, so a request seen here means active is
  // set. A push taken this frame goes on to the second branch.
  if (g.requested != 0) {
    if (animator != 0) {
      const f32 length = piece_animator::Length(animator);
      // The value is assigned afresh each update: length 2, scale 1, divisor 0.5 and contact 3
      // give 12, and contact 0 gives 0.
      ModelObject::SetTrackValue(model, length * k::RateScale() / g.divisor * g.contact);
    }
    UpdateLevel(piece, animator);
  } else if (g.pushActive != 0) {
    if (GameClock::HasElapsed(1) != 0) {
      PlayStateHandle(kOpenCue);
    }
    UpdateLevel(piece, animator);
  }
}

// Answers 1 only for an unfinished gate with a request and an animator that is idle or absent.
u32 GatePiece::Cancel(u32 piece) {
  const GatePiece& g = At(piece);
  if (g.finished != 0 || g.requested == 0) {
    return 0;
  }
  if (const u32 animator = piece_animator::Of(piece); animator != 0 && piece_animator::Busy(animator)) {
    return 0;
  }
  // The request byte stays set: the board asks again next frame.
  BoardPiece::StopSound(piece, kMovementChannel);
  BoardPiece::PlaySoundOnce(piece, kCompletionChannel);
  return 1;
}

// Returns 1 on every path and stops the movement sound before any test, so the sound ends even
// when nothing else happens.
u32 GatePiece::Finish(u32 piece) {
  BoardPiece::StopSound(piece, kMovementChannel);
  GatePiece& g = At(piece);
  // A gate without a model has nothing to finish with.
  const u32 model = g.base.model;
  if (model == 0) {
    return 1;
  }
  const u32 instance = ModelObject::At(model).firstInstance;
  if (instance == 0) {
    return 1;
  }
  const u32 definition = RenderInstance::At(instance).definition;
  if (definition == 0 || ResourceTable::FindById(definition, anim::kFinishing) == 0 || g.finished != 0) {
    return 1;
  }
  PlayfieldMode::BindVibrationSlot(piece_animator::PlayerObject(), kFinishingPattern);
  if (GameClock::HasElapsed(1) != 0) {
    PlayStateHandle(kFinishingCue);
  }
  if (const u32 animator = piece_animator::Of(piece); animator != 0) {
    piece_animator::Play(animator, anim::kFinishing, 0, PoolOne(), PoolZero(), PoolZero());
  }
  // From here on RequestOpen and Update return at once, Cancel answers 0, and another Finish only
  // stops the movement sound. This is set even without an animator or a cue.
  g.finished = 1;
  return 1;
}

GUEST_FUNCTION(orv::addr::kGatePieceUpdate, GatePiece::Update);
GUEST_FUNCTION(orv::addr::kGatePieceFinish, GatePiece::Finish);
