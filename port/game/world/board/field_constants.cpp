/*
 * Holds the default constant block and the fixed name texts as guest globals, each built during
 * static initialisation. MakeDefaults and Text produce the values, and the globals take them over
 * under a text label. The functions at the end give access: FieldImage hands out a writable
 * reference to the block, while the name functions return guest addresses.
 */
#include "port/game/world/board/field_constants.h"

#include <array>

namespace {

// The empty braces zero the block first, so word0 and words216, which get no value below, start as
// zero.
FieldImageConstants MakeDefaults() {
  FieldImageConstants c{};
  c.clockStep = 1.0f / 60.0f;
  c.reverseRate = -1.0f;
  c.trackValueScale = 1.0f;
  c.trackValueDivisor = 120.0f;
  c.firstPhaseEnd = 0.5f;
  c.secondPhaseEnd = 0.8f;
  c.markerHeight = 0.1f;
  c.fieldRate = 1.0f;
  c.finishRate = 1.0f;
  c.mainTrackScale = 1.0f;
  c.markerStart = 0.5f;
  c.closingRateD = 1.0f;
  c.mainTrackDivisor = 120.0f;
  c.reachFactor = 1.0f;
  c.fixedPointScale = 1000.0f;
  c.linkC = {0.0f, 0.0f, 0.0f, 1.0f};
  c.linkA = {0.05f, 0.0f, 0.0f, 0.0f};
  c.linkB = {0.05f, 0.05f, 0.05f, 0.05f};
  c.directionThreshold = {0.0f, 0.0f, 0.0f, 0.0f};
  c.probe = {1000.0f, 1000.0f, 1000.0f, 1000.0f};
  c.pathStyle[0] = {0.05f, 0.0f, 0.0f, 0.0f};
  c.pathStyle[1] = {0.05f, 0.05f, 0.05f, 0.05f};
  c.pathStyle[2] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Radians for a quarter, a half and three quarters of a turn; index 0 belongs to side 1.
  c.sideAngle[0] = 1.5707963267948966;
  c.sideAngle[1] = 3.141592653589793;
  c.sideAngle[2] = 4.71238898038469;
  return c;
}

const GuestGlobal<FieldImageConstants> g_board_image("FieldImageConstants", MakeDefaults());

using Name = std::array<char, 16>;
// Copies at most 15 characters, so the zero-filled array keeps its terminator and a longer text is
// cut.
constexpr Name Text(const char* s) {
  Name n{};
  for (u32 i = 0; s[i] != 0 && i + 1 < n.size(); ++i) {
    n[i] = s[i];
  }
  return n;
}

const GuestGlobal<std::array<Name, kFieldModelNameCount>> g_field_model_names(
    "FieldModelNames",
    {Text("field_main"), Text("field_frame"), Text("field_dial"), Text("field_rim_a"), Text("field_rim_b"),
     Text("field_deco"), Text("field_mark_a"), Text("field_mark_b"), Text("field_cover")});
const GuestGlobal<Name> g_field_slot_name("FieldSlotName", Text("field_fx"));
const GuestGlobal<Name> g_field_slot_off_track("FieldSlotOffTrack", Text("fx_idle"));
const GuestGlobal<Name> g_beam_segment_name("BeamSegmentModelName", Text("beam_glow"));

}  // namespace

FieldImageConstants& FieldImage() { return g_board_image.get(); }

// Names lie 16 bytes apart, so index 2 is 32 bytes in; index 9 wraps to the first.
u32 FieldModelName(u32 index) { return g_field_model_names.address() + sizeof(Name) * (index % kFieldModelNameCount); }
u32 FieldSlotName() { return g_field_slot_name.address(); }
u32 FieldSlotOffTrackName() { return g_field_slot_off_track.address(); }
u32 BeamSegmentModelName() { return g_beam_segment_name.address(); }
