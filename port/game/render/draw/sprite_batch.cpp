#include "port/game/render/draw/sprite_batch.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <string>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/sprite_types.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {

GuestGlobal<SpriteBatchState> g_batch("SpriteBatch");
struct alignas(16) Matrix64 {
  be<f32> m[16];
};
GuestGlobal<Matrix64> g_identity("SpriteIdentityMatrix");
// Where a sprite's quad is built before it is drawn.
GuestGlobal<SpriteQuad> g_vertices("SpriteBatchVertices");

constexpr u32 kSamplerMask = 0x80000000;
constexpr u32 kAlphaFuncGreaterEqual = 6;

struct FactorPair {
  u8 source;
  u8 destination;
};
// Colour factor modes 0 to 12 (source, destination).
constexpr FactorPair kColourModes[13] = {{6, 7}, {7, 6}, {0, 4},  {6, 1},  {6, 0},  {0, 1}, {0, 5},
                                         {10, 11}, {11, 10}, {10, 1}, {11, 1}, {10, 0}, {0, 1}};
// Alpha factor modes 0 to 12.
constexpr FactorPair kAlphaModes[13] = {{1, 0}, {1, 0}, {0, 6}, {1, 1}, {1, 0}, {0, 1}, {0, 7},
                                        {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
// The modes whose alpha keeps the destination; their alpha operation is
// always addition.
constexpr bool IsDefaultAlphaMode(u32 mode) { return mode == 5 || mode >= 7; }
// Operation selectors 0 to 2: add, maximum, minimum.
constexpr u32 kOperations[3] = {0, 3, 2};

void Note(const std::string& text) { tol::system::CallLog::Record(text); }

SpriteBatchState& B() { return g_batch.get(); }

void SetIdentity(be<f32> (&m)[16]) {
  for (u32 i = 0; i < 16; ++i) {
    m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
}

u32 AddressOf(const be<f32> (&m)[16]) { return tol::memory::HostToGuest(&m[0]); }

// Maps the canvas rectangle onto clip space, y down; a rectangle without
// area leaves the identity.
void BuildProjection(const s32 rect[4]) {
  SpriteBatchState& b = B();
  SetIdentity(b.projection);
  const f32 w = static_cast<f32>(rect[2] - rect[0]);
  const f32 h = static_cast<f32>(rect[3] - rect[1]);
  if (w == 0.0f || h == 0.0f) {
    return;
  }
  b.projection[0] = 2.0f / w;
  b.projection[5] = -2.0f / h;
  b.projection[12] = -static_cast<f32>(rect[2] + rect[0]) / w;
  b.projection[13] = static_cast<f32>(rect[3] + rect[1]) / h;
}

void UseProgram(u32 program) {
  if (B().program != program) {
    SpriteBatch::SetMode(program);
  }
}

GuestGlobal<std::array<SpriteShaderSet, kSpriteShaderSetCount>> g_sets(kSpriteShaderSets);
struct StripVertices {
  be<u32> words[6 * 3];
};
GuestGlobal<StripVertices> g_strip(kSpriteStripVertices);

}  // namespace

SpriteBatchState& GetSpriteBatch() { return g_batch.get(); }
u32 SpriteProjectionMatrix() { return AddressOf(B().projection); }
u32 SpriteIdentityMatrix() {
  SetIdentity(g_identity.get().m);
  return g_identity.address();
}

void SpriteBatch::Begin(u32 matrix, u32 canvas) {
  SpriteBatchState& b = B();
  b.device = DrawDevice().value();
  b.program = kProgramNone;
  s32 rect[4] = {0, 0, 0, 0};
  if (canvas != 0) {
    const SpriteCanvas& c = *Translate<SpriteCanvas>(canvas);
    for (u32 i = 0; i < 4; ++i) {
      rect[i] = c.rect[i];
    }
    Note(fmt::format("SpriteBatch::Begin {}x{} {} {} {} {}", c.width.value(), c.height.value(), rect[0], rect[1],
                     rect[2], rect[3]));
  } else {
    Note("SpriteBatch::Begin");
  }
  if (b.device == 0u) {
    return;
  }
  // The blend is reset behind the cache's back, so the cache must say so.
  const u32 d = b.device;
  for (auto& word : b.blendKey) {
    word = 0;
  }
  GpuSetSrcBlend(d, kColourModes[0].source);
  GpuSetDestBlend(d, kColourModes[0].destination);
  GpuSetSrcBlendAlpha(d, kAlphaModes[0].source);
  GpuSetDestBlendAlpha(d, kAlphaModes[0].destination);
  GpuSetBlendOp(d, 0);
  GpuSetBlendOpAlpha(d, 0);
  b.stencilMode = 0;
  b.alphaRef = 0;
  GpuSetAlphaRef(d, 0);
  GpuSetAlphaFunc(d, kAlphaFuncGreaterEqual);
  GpuSetAlphaTestEnable(d, 0);
  BuildProjection(rect);
  SetIdentity(b.secondMatrix);
  SetTransform(matrix);
}

void SpriteBatch::End() {
  SpriteBatchState& b = B();
  Note("SpriteBatch::End");
  SetStencilMode(0);
  SetTransform(0);
  UploadParameters();
  b.texture = 0;
  if (b.device != 0u) {
    SetBlendMode(0, 0, 0, 0);
    GpuSetSeparateAlphaBlendEnable(b.device, 0);
    GpuSetTexture(b.device, 0, 0, kSamplerMask);
    b.device = 0;
  }
}

void SpriteBatch::SetBlendMode(u32 c, u32 a, u32 co, u32 ao) {
  SpriteBatchState& b = B();
  if (b.blendKey[0] == c && b.blendKey[1] == a && b.blendKey[2] == co && b.blendKey[3] == ao) {
    return;
  }
  b.blendKey[0] = c;
  b.blendKey[1] = a;
  b.blendKey[2] = co;
  b.blendKey[3] = ao;
  const u32 d = b.device;
  if (c > 12) {
    return;
  }
  GpuSetSrcBlend(d, kColourModes[c].source);
  GpuSetDestBlend(d, kColourModes[c].destination);
  if (a > 12) {
    return;
  }
  GpuSetSrcBlendAlpha(d, kAlphaModes[a].source);
  GpuSetDestBlendAlpha(d, kAlphaModes[a].destination);
  if (IsDefaultAlphaMode(a) && (ao == 1 || ao == 2)) {
    ao = 0;
  }
  if (co >= 3) {
    return;
  }
  GpuSetBlendOp(d, kOperations[co]);
  if (ao >= 3) {
    return;
  }
  GpuSetBlendOpAlpha(d, kOperations[ao]);
}

void SpriteBatch::SetAlphaTest(s32 reference) {
  SpriteBatchState& b = B();
  if (b.alphaRef == reference) {
    return;
  }
  b.alphaRef = reference;
  GpuSetAlphaRef(b.device, static_cast<u32>(reference));
  GpuSetAlphaFunc(b.device, kAlphaFuncGreaterEqual);
  GpuSetAlphaTestEnable(b.device, reference > 0 ? 1 : 0);
}

// The runtime has no stencil setters yet; the mode is kept and recorded.
void SpriteBatch::SetStencilMode(u32 mode) {
  SpriteBatchState& b = B();
  if (b.stencilMode == mode) {
    return;
  }
  b.stencilMode = mode;
  Note(fmt::format("SpriteBatch::SetStencilMode {}", mode));
}

void SpriteBatch::SetTransform(u32 matrix) {
  SpriteBatchState& b = B();
  if (b.device == 0u) {
    return;
  }
  if (matrix != 0) {
    Matrix4x4Multiply(AddressOf(b.transform), matrix, AddressOf(b.projection));
  } else {
    for (u32 i = 0; i < 16; ++i) {
      b.transform[i] = b.projection[i];
    }
  }
  Note(fmt::format("SpriteBatch::SetTransform {} {} {} {} {} {}", f32{b.transform[0]}, f32{b.transform[1]},
                   f32{b.transform[4]}, f32{b.transform[5]}, f32{b.transform[12]}, f32{b.transform[13]}));
}

SpriteShaderSet& SpriteShaderSetAt(u32 index) { return g_sets.get()[index]; }

void SpriteBatch::SetMode(u32 m) {
  B().program = m;
  Note(fmt::format("SpriteBatch::SetMode {}", m));
}

void SpriteBatch::UploadParameters() {
  SpriteBatchState& b = B();
  for (u32 i = 0; i < 16; ++i) {
    b.secondMatrix[i] = Load<f32>(IdentityMatrix() + 4 * i);
  }
  Note("SpriteBatch::UploadParameters");
  const u32 m = b.program;
  // Sets 2 and 3 have no second matrix; a mode past the three sets has no
  // record to read a table from.
  if (m >= 2) {
    return;
  }
  const u32 table = SpriteShaderSetAt(m).vertexConstants;
  if (table == 0) {
    return;
  }
  const u32 handle =
      GuestVirtualCall<u32>(table, kShaderConstantTableGetConstantByNameSlot, 0u, kSpriteSecondMatrixName);
  GuestVirtualCall<s32>(table, kShaderConstantTableSetMatrixSlot, b.device.value(), handle, AddressOf(b.secondMatrix));
}
GUEST_FUNCTION(0x824CF610, SpriteBatch::UploadParameters);

u32 SpriteBatch::CreatePixelShaderFromText(u32 set) {
  SpriteShaderSet& s = *Translate<SpriteShaderSet>(set);
  if (s.pixelShader != 0) {
    GpuResource::AddRef(s.pixelShader);
    return 0;
  }
  const u32 text = s.source;
  const u32 length = text != 0 ? static_cast<u32>(std::strlen(Translate<const char>(text))) : 0u;
  // The code word, then the macro list: one entry and the terminating one.
  GuestStackFrame frame(20);
  const u32 code_slot = frame.address();
  const u32 macros = frame.address() + 4;
  Store<u32>(code_slot, 0);
  Store<u32>(macros, kSpritePixelMacroName);
  Store<u32>(macros + 4, kSpritePixelMacroDefinition);
  Store<u32>(macros + 8, 0);
  Store<u32>(macros + 12, 0);
  const s32 status = ShaderCompilerCompileSource(text, length, macros, 0, s.pixelEntry, kSpritePixelProfile, 0,
                                                 code_slot, 0, set + offsetof(SpriteShaderSet, pixelConstants));
  if (status < 0) {
    return kSpriteShaderFailed;
  }
  const u32 code = Load<u32>(code_slot);
  const u32 microcode = GuestVirtualCall<u32>(code, kShaderObjectDataSlot);
  const u32 shader = GpuCreatePixelShader(DrawDevice(), microcode, ShaderCompilerObjectSize(code));
  s.pixelShader = shader;
  GuestVirtualCall<void>(code, kShaderObjectReleaseSlot);
  return shader != 0 ? 0u : kSpriteShaderFailed;
}
GUEST_FUNCTION(0x824CF6E0, SpriteBatch::CreatePixelShaderFromText);

void SpriteBatch::SetTexture(u32 texture, u32 sampler_settings) {
  SpriteBatchState& b = B();
  if (b.device == 0u) {
    return;
  }
  b.texture = texture;
  b.samplerSettings = sampler_settings;
  Note(fmt::format("SpriteBatch::SetTexture {:#x}", texture));
  if (b.program == kProgramTextured) {
    GpuSetTexture(b.device, 0, texture, kSamplerMask);
  }
}

void SpriteBatch::DrawRectangle(f32 x, f32 y, f32 width, f32 height, u32 colour) {
  if (B().device == 0u) {
    return;
  }
  UseProgram(kProgramColour);
  Note(fmt::format("SpriteBatch::DrawRectangle {} {} {} {} {:08X}", x, y, width, height, colour));
}

void SpriteBatch::DrawQuad(u32 points, u32 colour) {
  UseProgram(kProgramColour);
  StripVertices& strip = g_strip.get();
  for (u32 k = 0; k < 6; ++k) {
    strip.words[3 * k] = Load<u32>(points + 8 * k);
    strip.words[3 * k + 1] = Load<u32>(points + 8 * k + 4);
    strip.words[3 * k + 2] = colour;
  }
  const u32 device = B().device;
  if (device == 0u) {
    return;
  }
  if (tol::system::CallLog::recording()) {
    std::string text = "SpriteBatch::DrawQuad";
    for (u32 i = 0; i < 12; ++i) {
      text += fmt::format(" {}", Load<f32>(points + 4 * i));
    }
    Note(text + fmt::format(" {:08X}", colour));
  }
  GpuDrawPrimitiveFromMemory(device, kSpritePrimitiveTriangleStrip, 6, g_strip.address(), kSpriteStripVertexSize);
}
GUEST_FUNCTION(0x824D0A60, SpriteBatch::DrawQuad);

void SpriteBatch::DrawStrip10(u32 vertices) {
  if (B().device == 0u) {
    return;
  }
  UseProgram(kProgramColour);
  std::string text = "SpriteBatch::DrawStrip10";
  for (u32 i = 0; i < 10; ++i) {
    const u32 v = vertices + 12 * i;
    text += fmt::format(" ({} {} {:08X})", Load<f32>(v), Load<f32>(v + 4), Load<u32>(v + 8));
  }
  Note(text);
}

void SpriteBatch::DrawTexturedRectangle(f32 x, f32 y, f32 width, f32 height, f32 u0, f32 v0, f32 u1, f32 v1,
                                        u32 colour) {
  SpriteBatchState& b = B();
  if (b.device == 0u) {
    return;
  }
  if (b.program != kProgramTextured) {
    UseProgram(kProgramTextured);
    GpuSetTexture(b.device, 0, b.texture, kSamplerMask);
  }
  Note(fmt::format("SpriteBatch::DrawTexturedRectangle {} {} {} {} {} {} {} {} {:08X}", x, y, width, height, u0, v0,
                   u1, v1, colour));
}

void SpriteBatch::BindSpriteTexture(u32 page) {
  SpriteBatchState& b = B();
  if (b.device == 0u) {
    return;
  }
  UseProgram(kProgramSprites);
  const u32 texture = Translate<SpritePage>(page)->texture;
  Note(fmt::format("SpriteBatch::BindSpriteTexture {:#x}", texture));
  GpuSetTexture(b.device, 0, texture, kSamplerMask);
}

void SpriteBatch::DrawSpriteList(u32 sprite, u32 layer) {
  const Sprite& s = *Translate<Sprite>(sprite);
  const bool logged = tol::system::CallLog::recording();
  if (logged) {
    Note(fmt::format("SpriteBatch::DrawSpriteList {} {} {} {} {}", layer, f32{s.insetRect[0]}, f32{s.insetRect[1]},
                     f32{s.insetRect[2]}, f32{s.insetRect[3]}));
  }
  if (B().device == 0u || layer >= kSpriteLayerCount) {
    return;
  }
  const u32 vertices = g_vertices.address();
  for (u32 r = s.recordHead[layer]; r != 0; r = Translate<SpriteRecord>(r)->next) {
    const SpriteRecord& rec = *Translate<SpriteRecord>(r);
    WriteSpriteQuad(vertices, s, rec);
    if (logged) {
      const auto& v = *Translate<SpriteQuad>(vertices);
      Note(fmt::format("SpriteBatch::Quad {} {} {} {} {} {} {} {} {:08X} {}", f32{v.corner[0].x}, f32{v.corner[0].y},
                       f32{v.corner[1].x}, f32{v.corner[1].y}, f32{v.corner[2].x}, f32{v.corner[2].y},
                       f32{v.corner[3].x}, f32{v.corner[3].y}, rec.colour.value(), f32{rec.vertexParam}));
    }
  }
}

void WriteSpriteQuad(u32 vertices, const Sprite& s, const SpriteRecord& rec) {
  auto& q = *Translate<SpriteQuad>(vertices);
  const f32 scale = rec.scale;
  const f32 c = rec.cos * scale;
  const f32 n = rec.sin * scale;
  const f32 x0 = rec.x + s.left * c - s.top * n;
  const f32 y0 = rec.y + s.left * n + s.top * c;
  const f32 wx = s.quadWidth * c;
  const f32 wy = s.quadWidth * n;
  const f32 hx = -(s.quadHeight * n);
  const f32 hy = s.quadHeight * c;
  const f32 xs[4] = {x0, x0 + wx, x0 + hx, x0 + wx + hx};
  const f32 ys[4] = {y0, y0 + wy, y0 + hy, y0 + wy + hy};
  const f32 us[4] = {s.uMin, s.uMax, s.uMin, s.uMax};
  const f32 vs[4] = {s.vMin, s.vMin, s.vMax, s.vMax};
  for (u32 i = 0; i < 4; ++i) {
    q.corner[i] = {xs[i], ys[i], us[i], vs[i], rec.vertexParam, rec.colour};
  }
}
