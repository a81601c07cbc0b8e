/*
 * Holds the beam constants and the gate opening count in guest globals and hands out references,
 * so a write through an accessor changes what later readers see.
 */
#include "port/game/world/board/beam_constants.h"

namespace {

// Placeholder values: the image's own are not known.
BeamImageConstants MakeDefaults() {
  // Cleared first, so words36, which is not set below, stays zero.
  BeamImageConstants c{};
  c.nearLimit = 1.0e-6f;
  c.catchRadiusSquared = 0.25f;
  c.catchHeight = 0.0f;
  c.gateMarginFactor = 1.5f;
  c.turningHeight = 0.0f;
  c.gridFactor = 1.5f;
  c.retractStart = -1.0f;
  c.markerLength = 1.0f;
  // Matched exactly by the glow layout: a segment along (0, -1) gives atan2(-0, -1), which is this
  // value as a float.
  c.segmentAngleLimit = -3.14159274f;
  c.facingThreshold = {-0.5f, -0.5f, -0.5f, -0.5f};
  c.sideThreshold = {0.5f, 0.5f, 0.5f, 0.5f};
  c.faceVector = {2.0f, 2.0f, 2.0f, 2.0f};
  c.markerStyle[0] = {0.05f, 0.0f, 0.0f, 0.0f};
  c.markerStyle[1] = {0.0f, 0.0f, 0.0f, 1.0f};
  const std::array<u32, 4> a{0x1E0C7A01, 0x1E0C7A02, 0x1E0C7A03, 0x1E0C7A04};
  const std::array<u32, 4> b{0x2E0C7B01, 0x2E0C7B02, 0x2E0C7B03, 0x2E0C7B04};
  for (u32 i = 0; i < 4; ++i) {
    c.endEffectsA[i] = a[i];
    c.endEffectsB[i] = b[i];
  }
  return c;
}

GuestGlobal<BeamImageConstants> g_beam_image("BeamImageConstants", MakeDefaults());
GuestGlobal<be<u32>> g_gate_open_count("GateOpenCount");

}  // namespace

BeamImageConstants& BeamImage() { return g_beam_image.get(); }
be<u32>& GateOpenCount() { return g_gate_open_count.get(); }
