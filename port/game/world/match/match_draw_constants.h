#pragma once

// Values the match's drawing reads: constants of the game image and tuning
// values of the node family's static parameter data whose places are not
// known yet. They sit together at the port's place in the image (the title's
// image carries them; zero where an image gives none); the centring,
// diameter, smooth-step and turn factors are the aim cursor's (SideTuning),
// the same values of the game's data.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct MatchDrawTuning {
  // The viewport fit.
  be<f32> borderWidth;  // +0
  be<f32> borderTotal;  // +4: both borders of an axis
  // The item emitters.
  be<f32> alphaScale;        // +8: a 0-to-1 opacity to an alpha value
  be<f32> haloGrowthRate;    // +12
  be<f32> haloGrowthOffset;  // +16
  be<f32> unitVertexScale;   // +20
  be<f32> appearRate;        // +24
  be<f32> appearA;           // +28
  be<f32> appearB;           // +32
  be<f32> appearC;           // +36
  be<f32> pulseRate;         // +40
  be<f32> pulseAmplitude;    // +44
  be<f32> waveRate;          // +48
  be<f32> waveScale;         // +52
  be<f32> waveVertexScale;   // +56
  u8 unitSpriteA[8];         // +60: by 2 x kind + side; 255 none
  u8 unitSpriteB[8];         // +68
  // Hexagons and markers.
  be<f32> hexTopHalfWidth;         // +76
  be<f32> hexMidHalfWidth;         // +80
  be<f32> markerPulse;             // +84
  be<f32> markerPulseB;            // +88
  be<u32> markerColoursInner[4];   // +92
  be<u32> markerColoursOuterA[4];  // +108
  be<u32> markerColoursOuterB[4];  // +124
  // Node icons.
  be<f32> iconTurn;        // +140
  be<f32> iconCapDefault;  // +144
  be<f32> iconRampScale;   // +148
  // Aim cursors.
  be<f32> markerSize;          // +152
  be<f32> markerGrow;          // +156
  be<s32> aimColourFirst[5];   // +160: red, green, blue, alpha shown, alpha hidden
  be<s32> aimColourSecond[5];  // +180
  be<s32> fireColour[3];       // +200
  // The draw pass's overlays.
  u8 whiteOverlay;  // +212
  u8 pad213[3];
  be<f32> fadeA[2];  // +216: the frame pass's grey and alpha factors
  be<f32> fadeB[2];  // +224: the background pass's
};
static_assert(sizeof(MatchDrawTuning) == 232);
static_assert(std::is_trivially_copyable_v<MatchDrawTuning>);

// The block's place: the port's, in the range of the image the port keeps
// for the title's own data, after the model part table.
inline constexpr u32 kMatchDrawTuningAddress = 0x82620400;

MatchDrawTuning& GetMatchDrawTuning();

namespace match_draw {
// The image's minus one and the third and fourth identity columns that the
// fit writes into both matrices.
inline constexpr f32 kMinusOne = -1.0f;
inline constexpr f32 kColumn3[4] = {0.0f, 0.0f, 1.0f, 0.0f};
inline constexpr f32 kColumn4[4] = {0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr u32 kSpriteNone = 255;
}  // namespace match_draw
