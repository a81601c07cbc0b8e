#pragma once

// Values of the game image that the board pieces read. The port's own image
// carries placeholder values; a loaded image brings its own. Each has one
// accessor; tests write the values they need through it.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

namespace board_constants {

// The turn-rate factor of a turning piece and a gate's default track-value
// divisor (the game camera reads the same float).
be<f32>& TrackValueDivisor();
// A gate's default closing time.
be<f32>& GateClosingTime();
// The offset of a cell's centre in cells, also a gate's neighbour contact.
be<f32>& CellCentreOffset();
// The part of its finishing animation after which a prop piece is finished.
be<f32>& FinishFraction();
// A turn ends once the heading is closer than this to the target.
be<f32>& SnapTolerance();
// The factor of an animation length in the rates the gate and switch play.
be<f32>& RateScale();
// The movement sound's second parameter: progress times the scale plus the
// base.
be<f32>& LevelScale();
be<f32>& LevelBase();
// A switch's pressing and release times.
be<f32>& SwitchTime();
// A turning piece's starting heading.
be<f32>& InitialTurningAngle();
// A timed turning piece's period.
be<f32>& TurningPeriod();
// The heading a queued turn adds to the target.
be<f32>& TurnStep();
// The closed-loop rate of a gate and the progress offset of a switch: the
// tuning float the game clock's early test compares with.
f32 ClosedLoopRate();

// The texts the marker and switch models are made under.
u32 MarkerModelName();
u32 SwitchModelName();

// The factory's texts: the name patterns of the kind models (formatted
// with the column and the row), by pattern group, and the decorations'
// model name.
inline constexpr u32 kNamePatternCount = 8;
u32 PieceNamePattern(u32 group);
u32 DecorationModelName();
// The prop's animation start: draw x C1, then x C2 + C3 in one fused step.
be<f32>& PropStartScale();
be<f32>& PropStartFactor();
be<f32>& PropStartBase();

// What a gate completing in the activation's second mode hands the board's
// game object and its camera.
be<f32>& ActivationTuningA();
be<f32>& ActivationTuningB();
be<f32>& ActivationTuningC();

// The amounts a completed gate hands the cells at distance 1 and 2.
be<f32>& ActivationRingNear();
be<f32>& ActivationRingFar();

// One model-definition identifier per factory kind.
inline constexpr u32 kPieceDefinitionCount = 20;
std::array<be<u32>, kPieceDefinitionCount>& PieceDefinitionHashes();

}  // namespace board_constants

// Animation identifiers of board models.
namespace board_animation {
inline constexpr u32 kDefault = 0xF7050A5B;  // the gate's opening, the switch's pressing
inline constexpr u32 kClosedLoop = 0x54840A5A;
inline constexpr u32 kFinishing = 0xB363364E;
inline constexpr s32 kForever = 0x7FFFFFFF;
}  // namespace board_animation
