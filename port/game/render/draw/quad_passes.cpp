/*
 * Draws the tinted texture, the 5 x 5 filter and the final composite, each by filling float
 * constants and then handing a shader, a texture and two rectangles to DrawFullScreenWithShader.
 * Constants take two routes: SetPixelRegister writes one register into the device's shadow and
 * marks its group pending, while GpuSetShaderFloatConstants loads a run of registers from guest
 * memory. Either way they must be in place before the draw. A missing holder or target set turns
 * into a shader or texture of 0 and does not end the pass.
 */
#include "port/game/render/draw/quad_passes.h"

#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/full_screen_draw.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"

namespace {

using namespace quad_constants;

u32 Device() { return DeviceInstance()->value(); }
f32 Zero() { return Load<f32>(kZero); }
f32 One() { return Load<f32>(kOne); }

// Straight into the pixel shadow, marked in its pending word, as the game
// writes single registers.
void SetPixelRegister(u32 reg, const std::array<f32, 4>& values, u64 dirty) {
  const u32 device = Device();
  if (device == 0) {
    return;
  }
  GpuDevice& d = *Translate<GpuDevice>(device);
  for (u32 k = 0; k < 4; ++k) {
    d.pixelConstants[reg][k] = values[k];
  }
  // The OR keeps groups pending that earlier writes have marked.
  d.pixelConstantDirty = d.pixelConstantDirty.value() | dirty;
}

std::array<f32, 4> FloatsAt(u32 address) {
  return {Load<f32>(address), Load<f32>(address + 4), Load<f32>(address + 8), Load<f32>(address + 12)};
}

u32 HolderShader(u32 index) {
  const u32 holder = FrameShaderHolder(index);
  return holder != 0 ? Translate<PixelShaderHolder>(holder)->shader.value() : 0u;
}

u32 ColourTextureOf(u32 set) { return set != 0 ? Translate<RenderTargetSet>(set)->colourTexture.value() : 0u; }

// One bit stands for four registers, counted down from bit 63: registers 0 to 3 use bit 63 and 4
// to 7 use bit 62.
constexpr u64 kGroup0 = 0x8000000000000000ull;
constexpr u64 kGroup1 = 0x4000000000000000ull;

}  // namespace

void DrawTextureRectWithColour(u32 texture, u32 colour, f32 x0, f32 y0, f32 x1, f32 y1) {
  u32 shader = 0;
  // Without a set (its allocation failed) there is no shader to choose.
  if (const u32 set = FrameQuadShaderSet(); set != 0) {
    const QuadShaderSet& s = *Translate<QuadShaderSet>(set);
    if (s.variant == 0) {
      // A newly constructed set has variant 0 and mode 1, so it draws through shader 1.
      shader = s.mode != 0 ? s.shaders[1] : s.shaders[0];
    } else {
      // A nonzero variant wins over the mode, and this is the one case that writes register 1.
      shader = s.shaders[2];
      SetPixelRegister(1, {s.vector[0], s.vector[1], s.vector[2], s.vector[3]}, kGroup0);
    }
  }
  const f32 one = One();
  SetPixelRegister(0, colour != 0 ? FloatsAt(colour) : std::array<f32, 4>{one, one, one, one}, kGroup0);
  // The first rectangle is on the target and the second in the texture. Here the target's is fixed
  // and the caller's is sampled; ComposeFinalImage does the reverse.
  DrawFullScreenWithShader(shader, texture, Zero(), Zero(), One(), One(), x0, y0, x1, y1);
}
GUEST_FUNCTION(0x824D2058, DrawTextureRectWithColour);

void FrameRenderer::ApplyFilter5x5(u32 texture) {
  const u32 header = TextureRecord::Header(texture);
  GpuTextureDesc width{};
  GpuTextureDesc height{};
  GpuGetTextureDesc(header, 0, &width);
  GpuGetTextureDesc(header, 0, &height);
  // The reciprocals turn offsets in texels into texture coordinates: 2 texels of a 640 wide
  // texture become 2 / 640 = 0.003125.
  const f32 rw = One() / static_cast<f32>(width.width.value());
  const f32 rh = One() / static_cast<f32>(height.height.value());
  const f32 scale = Load<f32>(kFilterWeightScale);
  // The taps are built in guest memory because the load below takes a guest address; 25 taps of 16
  // bytes make 400.
  GuestStackFrame taps(kFilterTapCount * 16);
  for (u32 r = 0; r < 5; ++r) {
    for (u32 c = 0; c < 5; ++c) {
      // Each tap fills one register, row by row: row 1, column 2 is register 7, at byte 112.
      const u32 tap = taps.address() + 16 * (5 * r + c);
      Store<f32>(tap, Load<f32>(kFilterOffsets[c]) * rw);
      Store<f32>(tap + 4, Load<f32>(kFilterOffsets[r]) * rh);
      Store<f32>(tap + 8, Load<f32>(kFilterWeights[r][c]) * scale);
      Store<f32>(tap + 12, Zero());
    }
  }
  // 25 registers reach into seven groups of four, hence the seven top bits of the mask.
  GpuSetShaderFloatConstants(Device(), 0, taps.address(), kFilterTapCount, kFilterDirtyBits);
  DrawFullScreenWithShader(HolderShader(kFilterHolderIndex), texture, Zero(), Zero(), One(), One(), Zero(), Zero(),
                           One(), One());
}
GUEST_FUNCTION(0x824D16C8, FrameRenderer::ApplyFilter5x5);

void FrameRenderer::ComposeFinalImage(u32 rect, u32 scene, u32 aux2, u32 aux3, u32 aux4, u32 aux1, u32 c0to2, u32 c3,
                                      u32 c4, f32 p, f32 q, f32 a, f32 v) {
  const u32 device = Device();
  // `aux1` comes after `aux4` in the parameters; the array puts it first so that sampler s takes
  // aux[s - 1].
  const u32 aux[4] = {aux1, aux2, aux3, aux4};
  for (u32 s = 1; s <= 4; ++s) {
    const u64 bit = GpuFetchSlotDirtyBit(s);
    if (device != 0) {
      GpuDevice& d = *Translate<GpuDevice>(device);
      u32 word = d.fetchConstants[s].words[0];
      // Both clamp fields are three bits wide and are emptied first, since an OR alone would mix
      // the old mode with the new. The rest of the word stays.
      word &= ~((7u << gpu_fetch::kClampXShift) | (7u << gpu_fetch::kClampYShift));
      word |= gpu_fetch::kClampClampToEdge << gpu_fetch::kClampXShift | gpu_fetch::kClampClampToEdge
                                                                            << gpu_fetch::kClampYShift;
      d.fetchConstants[s].words[0] = word;
      d.fetchConstantDirty = d.fetchConstantDirty.value() | bit;
    }
    GpuSetTexture(device, s, TextureRecord::Header(ColourTextureOf(aux[s - 1])), bit);
  }
  GpuSetShaderFloatConstants(device, 0, c0to2, 3, kGroup0);
  SetPixelRegister(3, FloatsAt(c3), kGroup0);
  SetPixelRegister(4, FloatsAt(c4), kGroup1);
  SetPixelRegister(5, {p, q, Zero(), Zero()}, kGroup1);
  const f32 one = One();
  // With a = 2 and v = 3 this is ((2 / 4) * 2) / 3, about 0.333. A v of -1 divides by zero, and
  // the result goes into register 6 as it is.
  const f32 e = ((a / (one + v)) * a) / (one + a);
  SetPixelRegister(6, {e, Load<f32>(kCompositeSecond), Zero(), Zero()}, kGroup1);
  const f32 x = Load<f32>(rect);
  const f32 y = Load<f32>(rect + 4);
  // Width and height become corners: (0.5, 0.25, 0.5, 0.5) ends at right 1.0 and bottom 0.75.
  const f32 right = Load<f32>(rect + 8) + x;
  const f32 bottom = Load<f32>(rect + 12) + y;
  DrawFullScreenWithShader(HolderShader(kCompositeHolderIndex), ColourTextureOf(scene), x, y, right, bottom, Zero(),
                           Zero(), One(), One());
}
