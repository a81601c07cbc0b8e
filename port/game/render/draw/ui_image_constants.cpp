/*
 * Registers starting values for the UI's constants and quad tables as static objects are
 * constructed, then hands out the objects that read the floats back. An ImageFloat keeps only an
 * address, so each get() loads whatever guest memory holds at that moment.
 */
#include "port/game/render/draw/ui_image_constants.h"

#include <numbers>

#include "kit/core/guest_globals.h"

ImageFloat::ImageFloat(u32 address, f32 placeholder) : address_(address) {
  // The raw bytes are registered, so they must already be in guest byte order.
  const be<f32> value = placeholder;
  tol::memory::RegisterGlobalInitializer(address, &value, sizeof(value));
}

namespace {
// The placeholders make the ease (1 - cos(pi f)) / 2 and centre fitted
// layouts on the screen.
const ImageFloat g_zero(kUiZeroConstant, 0.0f);
const ImageFloat g_one(kUiOneConstant, 1.0f);
// With pi here the ease runs from 0 at f = 0 through 0.5 at f = 0.5 to 1 at f = 1.
const ImageFloat g_ease_angle(kUiEaseAngleConstant, std::numbers::pi_v<f32>);
const ImageFloat g_half(kUiHalfConstant, 0.5f);
const ImageFloat g_fit_extra_share(kUiFitExtraShareConstant, 0.5f);
const ImageFloat g_draw_threshold(kUiDrawThresholdConstant, 0.0f);
const ImageFloat g_colour_scale(kUiColourScaleConstant, 1.0f / 255.0f);
const ImageFloat g_channel_factor(kUiChannelFactorConstant, 255.0f);

// The quad's corners run clockwise from the image's origin.
struct QuadTables {
  QuadTables() {
    const be<u16> indices[4] = {0, 1, 2, 3};
    // Paired by index with v, the corners are (0, 0), (1, 0), (1, 1) and (0, 1).
    const be<f32> u[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const be<f32> v[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    tol::memory::RegisterGlobalInitializer(kUiQuadCornerIndices, indices, sizeof(indices));
    tol::memory::RegisterGlobalInitializer(kUiQuadCornerU, u, sizeof(u));
    tol::memory::RegisterGlobalInitializer(kUiQuadCornerV, v, sizeof(v));
  }
};
const QuadTables g_quad_tables;
}  // namespace

const ImageFloat& UiZeroConstant() { return g_zero; }
const ImageFloat& UiOneConstant() { return g_one; }
const ImageFloat& UiEaseAngleConstant() { return g_ease_angle; }
const ImageFloat& UiHalfConstant() { return g_half; }
const ImageFloat& UiFitExtraShareConstant() { return g_fit_extra_share; }
const ImageFloat& UiDrawThresholdConstant() { return g_draw_threshold; }
const ImageFloat& UiColourScaleConstant() { return g_colour_scale; }
const ImageFloat& UiChannelFactorConstant() { return g_channel_factor; }
