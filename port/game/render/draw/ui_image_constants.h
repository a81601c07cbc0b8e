#pragma once

// Float constants of the game image that the widget code reads at their
// guest addresses. The port's own image carries placeholder values there;
// a loaded image brings its own.

#include "port/generated/default/orvendrake_pch.h"

// A float of the game image.
class ImageFloat {
 public:
  ImageFloat(u32 address, f32 placeholder);
  f32 get() const { return Load<f32>(address_); }
  u32 address() const { return address_; }

 private:
  u32 address_;
};

// The empty value: frame starts, fit origins, the zero entries of matrices.
const ImageFloat& UiZeroConstant();
// The full value: the one entries of matrices, the base of the ease.
const ImageFloat& UiOneConstant();
// The ease's angle factor.
const ImageFloat& UiEaseAngleConstant();
// The ease's weight, which also centres the fitted layouts.
const ImageFloat& UiHalfConstant();
// The share of the draw group's extra height a fitted layout is moved by.
const ImageFloat& UiFitExtraShareConstant();

// The opacity a widget must pass to be drawn.
const ImageFloat& UiDrawThresholdConstant();
// The factor that takes a colour byte to a unit value, and the one back.
const ImageFloat& UiColourScaleConstant();
const ImageFloat& UiChannelFactorConstant();

// The generic quad's corner tables, one entry per vertex: the corner
// colour index (u16) and the texture coordinates u and v (f32).
inline constexpr u32 kUiQuadCornerIndices = 0x82534A90;
inline constexpr u32 kUiQuadCornerU = 0x82534A98;
inline constexpr u32 kUiQuadCornerV = 0x82534AA8;

inline constexpr u32 kUiDrawThresholdConstant = 0x820E3C9C;
inline constexpr u32 kUiColourScaleConstant = 0x820EF980;
inline constexpr u32 kUiChannelFactorConstant = 0x820E3A78;
inline constexpr u32 kUiZeroConstant = 0x820E3A40;
inline constexpr u32 kUiOneConstant = 0x820BF7A4;
inline constexpr u32 kUiEaseAngleConstant = 0x820E3B68;
inline constexpr u32 kUiHalfConstant = 0x8252C92C;
inline constexpr u32 kUiFitExtraShareConstant = 0x820E3C18;
