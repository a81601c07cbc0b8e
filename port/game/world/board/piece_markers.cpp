// The marker model of the controller and turning pieces: a countdown brings
// it up, the beam's touch takes it down, and the per-frame watch starts the
// idle loop once it is up and hides it once it is down. Also the switch's
// debug marker.

#include <array>
#include <cstddef>

#include "port/game/render/components/object_overlay.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/board/beam_constants.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/piece_animator.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace anim = board_animation;

// The marker's appear animation, played backwards for the way down.
constexpr u32 kMarkerAppear = anim::kClosedLoop;
constexpr u32 kMarkerIdle = anim::kDefault;
constexpr s32 kHeldCountdown = 30;

// The marker fields: the model at +128 in both classes, then the three
// bytes (hold, shown, hiding) and the countdown at the class's places.
struct Marker {
  be<u32>& model;
  u8* bytes;
  be<u32>& countdown;

  u8& hold() const { return bytes[0]; }
  u8& shown() const { return bytes[1]; }
  u8& hiding() const { return bytes[2]; }
  s32 count() const { return static_cast<s32>(static_cast<u32>(countdown)); }
};

Marker ControllerMarker(u32 piece) {
  ControllerPiece& c = ControllerPiece::At(piece);
  return {c.markerModel, c.markerState, c.markerCountdown};
}
Marker TurningMarker(u32 piece) {
  TurningPiece& t = TurningPiece::At(piece);
  return {t.markerModel, t.markerState, t.markerCountdown};
}

u32 TrackOf(u32 model) { return ModelObject::At(model).animator(); }

void ShowOf(const Marker& m) {
  const u32 model = m.model;
  if (model == 0 || m.shown() != 0 || m.count() > 0) {
    return;
  }
  ModelObject::UpdateAndShow(model);
  if (const u32 track = TrackOf(model); track != 0) {
    piece_animator::Play(track, kMarkerAppear, 0, PoolOne(), PoolZero(), PoolZero());
  }
  m.shown() = 1;
  m.hiding() = 0;
}

void RetractOf(const Marker& m) {
  const u32 model = m.model;
  if (model == 0 || m.hiding() != 0 || m.count() > 0) {
    return;
  }
  if (const u32 track = TrackOf(model); track != 0) {
    piece_animator::Play(track, kMarkerAppear, 0, BeamImage().retractStart, PoolZero(), PoolZero());
  }
  m.hiding() = 1;
  m.shown() = 0;
}

// A missing track component counts as not busy.
bool Busy(u32 model) {
  const u32 track = TrackOf(model);
  return track != 0 && piece_animator::Busy(track);
}

void UpdateOf(const Marker& m) {
  const s32 count = m.hold() != 0 ? kHeldCountdown : m.count() - 1;
  m.countdown = static_cast<u32>(count);
  if (count < 0) {
    ShowOf(m);
  }
  const u32 model = m.model;
  if (m.shown() != 0 && model != 0 && !Busy(model)) {
    if (const u32 track = TrackOf(model); track != 0) {
      piece_animator::Play(track, kMarkerIdle, anim::kForever, PoolOne(), PoolZero(), PoolZero());
    }
  }
  if (m.hiding() != 0 && model != 0 && !Busy(model)) {
    ModelObject& marker = ModelObject::At(model);
    marker.flags = (marker.flags & ~model_flag::kShown) | model_flag::kSnapPending;
    if (const u32 instance = marker.firstInstance; instance != 0) {
      RenderInstance::Hide(instance);
    }
  }
}

GUEST_FUNCTION(orv::addr::kControllerPieceUpdateMarker, ControllerPiece::UpdateMarker);
GUEST_FUNCTION(orv::addr::kTurningPieceUpdateMarker, TurningPiece::UpdateMarker);
GUEST_FUNCTION(orv::addr::kSwitchPieceDrawDebugMarker, SwitchPiece::DrawDebugMarker);

// The debug marker's colours by the switch's colour index; any other index
// draws in kOtherMarkerColour.
constexpr std::array<u32, 4> kMarkerColours{0xFF00FF00, 0xFFFF0000, 0xFFFFFF00, 0xFF2C00C1};
constexpr u32 kOtherMarkerColour = 0xFF0000FF;

}  // namespace

void ControllerPiece::ShowMarker(u32 piece) { ShowOf(ControllerMarker(piece)); }
void ControllerPiece::RetractMarker(u32 piece) { RetractOf(ControllerMarker(piece)); }
void ControllerPiece::UpdateMarker(u32 piece) { UpdateOf(ControllerMarker(piece)); }
void TurningPiece::ShowMarker(u32 piece) { ShowOf(TurningMarker(piece)); }
void TurningPiece::RetractMarker(u32 piece) { RetractOf(TurningMarker(piece)); }
void TurningPiece::UpdateMarker(u32 piece) { UpdateOf(TurningMarker(piece)); }

void SwitchPiece::DrawDebugMarker(u32 piece) {
  const SwitchPiece& s = At(piece);
  if (s.shownPressed == 0 || s.nodeIndex == -1) {
    return;
  }
  const u32 model = s.base.model;
  if (model == 0) {
    return;
  }
  const u32 instance = ModelObject::At(model).firstInstance;
  const u32 board = s.base.board;
  if (instance == 0 || board == 0 || Board::At(board).gameObject == 0u) {
    return;
  }
  const u32 index = static_cast<u32>(static_cast<s32>(s.nodeIndex));
  const u32 colour_index = s.variant;
  const u32 colour = colour_index < kMarkerColours.size() ? kMarkerColours[colour_index] : kOtherMarkerColour;
  const u32 row3 = RenderInstance::At(instance).worldMatrices + kMatrixSize * index + 48;
  const f32 x = Load<f32>(row3);
  const f32 y = Load<f32>(row3 + 4);
  const f32 z = Load<f32>(row3 + 8);
  const GuestVector4 start{x, y, z, 0.0f};
  const GuestVector4 end{x + PoolZero(), y + BeamImage().markerLength, z + PoolZero(), 0.0f};
  const BeamImageConstants& k = BeamImage();
  ObjectOverlay::Draw(colour, &start, &end, &k.markerStyle[0], &k.markerStyle[0], &k.markerStyle[1]);
}
