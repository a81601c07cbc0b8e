#include <array>
#include <cmath>

#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/field_constants.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The node of a switch's kind model that the switch keeps the index of.
constexpr u32 kSwitchNode = 0x26D0028B;
// The kind word of a side beam.
constexpr u32 kSideBeamKind = 8;

}  // namespace

void ControllerPiece::LinkSideBeam(u32 piece, u32 side, u32 beam) {
  if (side > 3) {
    return;
  }
  std::array<f32, 16> m{};
  for (u32 i = 0; i < 16; ++i) {
    m[i] = Load<f32>(kIdentityMatrix + 4 * i);
  }
  At(piece).linkedPieces[side] = beam;
  BeamPiece& b = BeamPiece::At(beam);
  // Only the height of the beam's frame stays.
  m[12] = 0.0f;
  m[13] = 0.0f;
  m[14] = b.frame[14];
  if (side != 0) {
    const double angle = FieldImage().sideAngle[side - 1];
    const f32 s = static_cast<f32>(std::sin(angle));
    const f32 c = static_cast<f32>(std::cos(angle));
    m[0] = c;
    m[1] = s;
    m[2] = 0.0f;
    m[3] = 0.0f;
    m[4] = -s;
    m[5] = c;
    m[6] = 0.0f;
    m[7] = 0.0f;
  }
  b.base.kind = kSideBeamKind;
  for (u32 i = 0; i < 16; ++i) {
    b.frame[i] = m[i];
  }
  b.beamWord = piece;
  b.base.active = 0;
}

// Class slot 8 of the switch classes.
void SwitchPiece::SetModel(u32 piece, u32 model) {
  SwitchPiece& s = At(piece);
  s.base.model = model;
  s.nodeIndex = -1;
  if (model == 0) {
    return;
  }
  const u32 instance = ModelObject::At(model).firstInstance;
  // An instance without model data has no nodes to search.
  if (instance == 0 || RenderInstance::At(instance).definition == 0u) {
    return;
  }
  s.nodeIndex = RenderInstance::FindNodeById(instance, kSwitchNode);
}
GUEST_FUNCTION(orv::addr::kSwitchPieceSetModel, SwitchPiece::SetModel);
