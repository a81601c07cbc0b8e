#pragma once

// Values of the game image and its data section that the beam reactions,
// the markers and the beam's drawing read. The port's image carries
// placeholder values in one block of the globals; a loaded image brings its
// own, and tests set the ones they need.

#include <array>
#include <type_traits>

#include "port/game/core/maths/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

struct BeamImageConstants {
  be<f32> nearLimit;             // +0: squared distances below it count as zero
  be<f32> catchRadiusSquared;    // +4: a controller catches beams passing this close to its centre
  be<f32> catchHeight;           // +8: raises the controller's model test
  be<f32> gateMarginFactor;      // +12: with the closed-loop rate, how far short of a gate's centre a beam ends
  be<f32> turningHeight;         // +16: raises the turning piece's body test
  be<f32> gridFactor;            // +20: with the cell-centre offset, a decoration's stop margin
  be<f32> retractStart;          // +24: the first float of a marker's retract play
  be<f32> markerLength;          // +28: the switch debug marker's height
  be<f32> segmentAngleLimit;     // +32: a glow segment at exactly this angle takes angle zero
  be<u32> words36[3];            // +36
  GuestVector4 facingThreshold;  // +48: a product below every lane faces the piece
  GuestVector4 sideThreshold;    // +64: a direction lane above every lane points to that side
  GuestVector4 faceVector;       // +80: the turning faces' squared radius and reflection factors
  GuestVector4 markerStyle[2];   // +96: the switch debug marker's two style vectors
  be<u32> endEffectsA[4];        // +128: end-effect definitions by variant for end reason 1, 0 = none
  be<u32> endEffectsB[4];        // +144: and for end reason 2
};
static_assert(sizeof(BeamImageConstants) == 160);
static_assert(offsetof(BeamImageConstants, facingThreshold) == 48 && offsetof(BeamImageConstants, endEffectsA) == 128);
static_assert(std::is_trivially_copyable_v<BeamImageConstants>);

BeamImageConstants& BeamImage();

// Raised by one at every gate opening a beam starts.
be<u32>& GateOpenCount();
