/*
 * Draws coloured strips, textured rectangles and sprite lists on a device that is held from Begin
 * to End. CreateShaderSets has to run beforehand, so that there are shaders to bind. Begin resets
 * the device state and builds the projection; the draw calls then write their vertices to guest
 * memory and send them as triangle strips. The device, the current set, the transform and the
 * blend, alpha and stencil caches are shared guest globals. The setters compare against those
 * caches, so changing such a state on the device behind the batch's back leaves them wrong.
 */
#include "port/game/render/draw/sprite_batch.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/os/debug_break.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/sprite_types.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/renderer/transform_cache.h"

namespace {

struct alignas(16) Matrix64 {
  be<f32> m[16];
};

GuestGlobal<SpriteBatchState> g_batch("SpriteBatch");
GuestGlobal<be<u32>> g_device(kSpriteBatchDevice);
GuestGlobal<be<u32>> g_current_set(kSpriteCurrentSet);
GuestGlobal<Matrix64> g_transform(kSpriteTransform);
GuestGlobal<Matrix64> g_second(kSpriteSecondMatrix);
GuestGlobal<Matrix64> g_identity("SpriteIdentityMatrix");
GuestGlobal<std::array<SpriteShaderSet, kSpriteShaderSetCount>> g_sets(kSpriteShaderSets);
// The array is wrapped so that one sizeof covers the whole buffer; DrawStrip10 copies exactly that
// much.
struct StripVertices {
  SpriteColourVertex v[kSpriteStripCapacity];
};
GuestGlobal<StripVertices> g_strip(kSpriteStripVertices);
struct TexturedVertices {
  SpriteTexturedVertex v[4];
};
GuestGlobal<TexturedVertices> g_textured("SpriteTexturedVertices");

// The name is 14 letters padded with NULs to 16 bytes, and Begin passes its address to the
// constant lookup. The factors 2 and -2 and the last two columns feed BuildProjection.
const SpriteBatchConstants kDefaultConstants = {
    {'P', 'i', 'x', 'e', 'l', 'P', 'a', 'r', 'a', 'm', 'e', 't', 'e', 'r', '\0', '\0'},
    {1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, 1.0f, 1.0f, 1.0f},
    2.0f,
    -2.0f,
    {},
    {0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 1.0f},
};
GuestGlobal<SpriteBatchConstants> g_constants("SpriteBatchConstants", kDefaultConstants);

constexpr u32 kSamplerMask = 0x80000000;
constexpr u32 kAlphaFuncGreaterEqual = 6;
constexpr u32 kAddressClamp = 2;
constexpr u32 kFilterLinear = 1;

// One blend setting as the raw factor numbers the device calls take. Both tables are indexed by
// mode and have 13 entries, which is why SetBlendMode stops at modes above 12.
struct FactorPair {
  u8 source;
  u8 destination;
};
// Colour factor modes 0 to 12 (source, destination).
constexpr FactorPair kColourModes[13] = {{6, 7},   {7, 6},   {0, 4},  {6, 1},  {6, 0},  {0, 1}, {0, 5},
                                         {10, 11}, {11, 10}, {10, 1}, {11, 1}, {10, 0}, {0, 1}};
// Alpha factor modes 0 to 12.
constexpr FactorPair kAlphaModes[13] = {{1, 0}, {1, 0}, {0, 6}, {1, 1}, {1, 0}, {0, 1}, {0, 7},
                                        {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
// The modes whose alpha keeps the destination; their alpha operation is
// always addition.
constexpr bool IsDefaultAlphaMode(u32 mode) { return mode == 5 || mode >= 7; }
// Operation selectors 0 to 2: add, maximum, minimum.
constexpr u32 kOperations[3] = {0, 3, 2};

// Bad indices come from callers every frame: each kind is reported once.
void WarnOnce(std::atomic<bool>& said, const char* what, u32 value) {
  // The exchange returns the old value, so only one thread logs even when several arrive together.
  // Relaxed order is enough because the flag guards nothing but the message.
  if (!said.exchange(true, std::memory_order_relaxed)) {
    TOL_LOG_WARN(RenderLog(), "Sprite batch: {} ({})", what, value);
  }
}
std::atomic<bool> g_said_set{false};
std::atomic<bool> g_said_layer{false};
std::atomic<bool> g_said_no_text{false};

// The text is already built when this is called, so callers with long formats ask
// CallLog::recording() first.
void Note(const std::string& text) { tol::system::CallLog::Record(text); }

SpriteBatchState& B() { return g_batch.get(); }
u32 Dev() { return g_device.get(); }
u32 Current() { return g_current_set.get(); }

void SetIdentity(be<f32> (&m)[16]) {
  for (u32 i = 0; i < 16; ++i) {
    m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
}

// The matrix must lie in guest memory, since the host address is turned back into a guest one.
u32 AddressOf(const be<f32> (&m)[16]) { return tol::memory::HostToGuest(&m[0]); }

// The device the system object hands out; the batch draws on the draw
// device that start-up set from the same answer.
u32 AskDevice() {
  // The answer of the virtual call is not used: what is returned is the draw device, also when
  // there is no system object.
  if (const u32 system = GetSystemServices(); system != 0) {
    GuestVirtualCall<u32>(system, system_slot::kGetDevice);
  }
  return DrawDevice();
}

u32 Lookup(u32 table, u32 name) {
  return GuestVirtualCall<u32>(table, kShaderConstantTableGetConstantByNameSlot, 0u, name);
}
void SetMatrix(u32 table, u32 handle, u32 matrix) {
  GuestVirtualCall<s32>(table, kShaderConstantTableSetMatrixSlot, Dev(), handle, matrix);
}
// A set's pixel parameter: nothing without a device or a table.
void SetParameter(u32 set, u32 vector) {
  const u32 table = SpriteShaderSetAt(set).pixelConstants;
  if (Dev() == 0 || table == 0) {
    return;
  }
  // Begin looks this handle up for the sprite and textured sets alone, and those are the two sets
  // passed to this helper.
  GuestVirtualCall<s32>(table, kShaderConstantTableSetVectorSlot, Dev(), B().parameterHandle[set].value(), vector);
}
// The combined transform to the current set's transform constant.
void UploadTransform(u32 set) {
  const u32 table = SpriteShaderSetAt(set).vertexConstants;
  if (Dev() == 0 || table == 0) {
    return;
  }
  SetMatrix(table, Lookup(table, kSpriteTransformName), g_transform.address());
}

// Maps the canvas rectangle onto clip space: left and top at -1 and +1,
// right and bottom at +1 and -1. A rectangle without width or height
// would divide by zero into every element: it leaves the identity.
void BuildProjection(const s32 rect[4]) {
  SpriteBatchState& b = B();
  const SpriteBatchConstants& k = g_constants.get();
  const f32 l = static_cast<f32>(rect[0]);
  const f32 t = static_cast<f32>(rect[1]);
  const f32 r = static_cast<f32>(rect[2]);
  const f32 bottom = static_cast<f32>(rect[3]);
  const f32 w = r - l;
  // Top minus bottom is negative for an upright canvas, and that sign turns the y axis over.
  const f32 h = t - bottom;
  f32 sx = 1.0f;
  f32 sy = 1.0f;
  f32 tx = 0.0f;
  f32 ty = 0.0f;
  // For the rectangle 0, 0, 1280, 720, w is 1280 and h is -720. That gives sx = 2 / 1280, sy = -2
  // / 720, tx = -1 and ty = -2 * 720 / -720 - 1 = 1. So x = 1280 lands on 2 - 1 = +1 and y = 720
  // on -2 + 1 = -1.
  if (w != 0.0f && h != 0.0f) {
    sx = k.scale / w;
    sy = k.scale / h;
    tx = k.offsetFactor * l / w - 1.0f;
    ty = k.offsetFactor * bottom / h - 1.0f;
  }
  // The offsets are in the fourth row, elements 12 and 13, so points are row vectors multiplied
  // from the left.
  const f32 rows[4][2] = {{sx, 0.0f}, {0.0f, sy}, {0.0f, 0.0f}, {tx, ty}};
  for (u32 row = 0; row < 4; ++row) {
    b.projection[4 * row] = rows[row][0];
    b.projection[4 * row + 1] = rows[row][1];
    b.projection[4 * row + 2] = k.zColumn[row];
    b.projection[4 * row + 3] = k.wColumn[row];
  }
}

void UseSet(u32 set) {
  // Nothing is sent again while the set stays the same. A setter that changes something for the
  // current set therefore has to send it itself, as SetTransform and SetTexture do.
  if (Current() != set) {
    SpriteBatch::SetMode(set);
  }
}

void Draw(u32 count, u32 data, u32 stride) {
  if (Dev() != 0) {
    GpuDrawPrimitiveFromMemory(Dev(), kSpritePrimitiveTriangleStrip, count, data, stride);
  }
}

enum class Stage { kVertex, kPixel };

// Both shaders of a set come from its one text; the pixel shader's compile
// defines the image's macro.
u32 CompileShader(u32 set, Stage stage) {
  SpriteShaderSet& s = *Translate<SpriteShaderSet>(set);
  be<u32>& field = stage == Stage::kVertex ? s.vertexShader : s.pixelShader;
  // A shader that exists gains a reference and is not compiled again, so repeated creation calls
  // add up to several references on one object.
  if (field != 0) {
    GpuResource::AddRef(field);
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
  const bool pixel = stage == Stage::kPixel;
  // The last argument is the guest address of the set's own constant-table field. The compile
  // fills it in, and later lookups of the transform and parameter names go through it. The vertex
  // stage passes 0 for the macros although the list is written for both.
  const s32 status = ShaderCompilerCompileSource(
      text, length, pixel ? macros : 0u, 0, pixel ? s.pixelEntry.value() : s.vertexEntry.value(),
      pixel ? kSpritePixelProfile : kSpriteVertexProfile, 0, code_slot, 0,
      set + (pixel ? offsetof(SpriteShaderSet, pixelConstants) : offsetof(SpriteShaderSet, vertexConstants)));
  if (status < 0) {
    return kSpriteShaderFailed;
  }
  const u32 code = Load<u32>(code_slot);
  const u32 microcode = GuestVirtualCall<u32>(code, kShaderObjectDataSlot);
  const u32 size = ShaderCompilerObjectSize(code);
  const u32 device = AskDevice();
  // This has to come before the code object is released below, because the microcode address was
  // obtained from that object.
  const u32 shader =
      pixel ? GpuCreatePixelShader(device, microcode, size) : GpuCreateVertexShader(device, microcode, size);
  field = shader;
  // Released on failure too: the code buffer is ours either way.
  GuestVirtualCall<void>(code, kShaderObjectReleaseSlot);
  return shader != 0 ? 0u : kSpriteShaderFailed;
}

}  // namespace

SpriteBatchState& GetSpriteBatch() { return g_batch.get(); }
be<u32>& SpriteBatch::Device() { return g_device.get(); }
be<u32>& SpriteBatch::CurrentSet() { return g_current_set.get(); }
SpriteBatchConstants& GetSpriteBatchConstants() { return g_constants.get(); }
u32 SpriteResetParameter() { return g_constants.address() + offsetof(SpriteBatchConstants, resetParameter); }
u32 SpriteProjectionMatrix() { return AddressOf(B().projection); }
u32 SpriteIdentityMatrix() {
  // Written anew on each call, so nothing a caller did to the matrix earlier carries over.
  SetIdentity(g_identity.get().m);
  return g_identity.address();
}
// The index is used unchecked and must be below kSpriteShaderSetCount. SetMode and SetTransform
// test theirs first, since the current set may be none.
SpriteShaderSet& SpriteShaderSetAt(u32 index) { return g_sets.get()[index]; }

u32 SpriteBatch::CreateVertexLayout(u32 set) {
  SpriteShaderSet& s = *Translate<SpriteShaderSet>(set);
  // Same rule as for the shaders: an existing layout only gains a reference.
  if (s.vertexLayout != 0) {
    GpuResource::AddRef(s.vertexLayout);
    return 0;
  }
  AskDevice();
  s.vertexLayout = GpuCreateVertexLayout(s.vertexElements);
  return s.vertexLayout != 0 ? 0u : kSpriteShaderFailed;
}

u32 SpriteBatch::CreateVertexShaderFromText(u32 set) { return CompileShader(set, Stage::kVertex); }
u32 SpriteBatch::CreatePixelShaderFromText(u32 set) { return CompileShader(set, Stage::kPixel); }
GUEST_FUNCTION(0x824CF6E0, SpriteBatch::CreatePixelShaderFromText);

// A set whose text the image does not hold has nothing to compile, and its
// element list is missing with it: it is left without objects (its draws
// then bind none), noted once.
void SpriteBatch::CreateShaderSets() {
  for (u32 m = 0; m < kSpriteShaderSetCount; ++m) {
    // The creation functions take a set's guest address rather than its index, so it is worked out
    // from the start of the table.
    const u32 set = kSpriteShaderSets + m * static_cast<u32>(sizeof(SpriteShaderSet));
    const u32 text = SpriteShaderSetAt(m).source;
    if (text == 0 || Load<u8>(text) == 0) {
      if (!g_said_no_text.exchange(true, std::memory_order_relaxed)) {
        TOL_LOG_INFO(RenderLog(), "Sprite batch: shader set {} has no text in the image; not created", m);
      }
      continue;
    }
    if (CreateVertexLayout(set) != 0) {
      PlatformDebugBreak();
    }
    if (CreateVertexShaderFromText(set) != 0) {
      PlatformDebugBreak();
    }
    if (CreatePixelShaderFromText(set) != 0) {
      PlatformDebugBreak();
    }
  }
}

// A zero matrix leaves the projection alone as the transform, and a zero canvas stands for the
// whole render size. Each Begin that gets a device takes a reference that End gives back.
void SpriteBatch::Begin(u32 matrix, u32 canvas) {
  SpriteBatchState& b = B();
  // With no set current, the first draw is bound to run SetMode and send everything. It also keeps
  // the transform and parameter steps further down from uploading to a set left over from the last
  // pass.
  CurrentSet() = kProgramNone;
  b.parameter = SpriteResetParameter();
  SpriteCanvas c{};
  if (canvas != 0) {
    c = *Translate<SpriteCanvas>(canvas);
  } else {
    // The canvas starts zeroed, so only right and bottom are needed here: left and top stay 0 and
    // both flags stay off.
    c.width = RenderWidth().get().value();
    c.height = RenderHeight().get().value();
    c.rect[2] = static_cast<s32>(c.width.value());
    c.rect[3] = static_cast<s32>(c.height.value());
  }
  if (tol::system::CallLog::recording()) {
    Note(canvas != 0 ? fmt::format("SpriteBatch::Begin {}x{} {} {} {} {}", c.width.value(), c.height.value(),
                                   c.rect[0].value(), c.rect[1].value(), c.rect[2].value(), c.rect[3].value())
                     : std::string("SpriteBatch::Begin"));
  }
  const u32 device = AskDevice();
  // A device is still held here only when the last pass was not ended; its reference is dropped
  // before the new one is stored.
  if (Dev() != 0) {
    GpuReleaseDeviceObject(Dev());
  }
  Device() = device;
  // Without a device the rest is skipped, and the setters and draws that follow find Dev() at 0
  // and send nothing.
  if (device == 0) {
    return;
  }
  GpuAddRefDeviceObject(device);

  GetUiGlobalBlock().currentLayout = 0;
  DrawQueue::BeginFrameReset();
  RenderStates::SetOverlay2D(0);

  GpuSetPixelShader(device, 0);
  GpuSetVertexShader(device, 0);
  GpuSetDeviceModeFlag(device, 1);
  GpuSetTexture(device, 0, 0, kSamplerMask);
  GpuSetCullMode(device, 0);
  GpuSetDepthTestEnable(device, 0);
  GpuSetDepthWriteEnable(device, 0);
  // Needed because the alpha factors of a blend mode are set apart from the colour factors; End
  // turns it off again.
  GpuSetSeparateAlphaBlendEnable(device, 1);

  // Modes (0, 0, 0, 0), written out.
  if (b.blendKey[0] != 0u || b.blendKey[1] != 0u || b.blendKey[2] != 0u || b.blendKey[3] != 0u) {
    for (auto& word : b.blendKey) {
      word = 0;
    }
    GpuSetSrcBlend(device, kColourModes[0].source);
    GpuSetDestBlend(device, kColourModes[0].destination);
    GpuSetSrcBlendAlpha(device, kAlphaModes[0].source);
    GpuSetDestBlendAlpha(device, kAlphaModes[0].destination);
    GpuSetBlendOp(device, 0);
    GpuSetBlendOpAlpha(device, 0);
  }
  SetStencilMode(0);
  SetAlphaTest(0);

  const s32 rect[4] = {c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
  BuildProjection(rect);

  GuestStackFrame frame(sizeof(GpuViewport) + sizeof(GpuRect));
  GpuViewport& viewport = *Translate<GpuViewport>(frame.address());
  GpuRect& scissor = *Translate<GpuRect>(frame.address() + sizeof(GpuViewport));
  const u32 full[4] = {0, 0, c.width, c.height};
  for (u32 i = 0; i < 4; ++i) {
    const u32 v = c.fullViewport == 0 ? static_cast<u32>(rect[i]) : full[i];
    be<u32>* words[4] = {&viewport.x, &viewport.y, &viewport.width, &viewport.height};
    *words[i] = v;
  }
  viewport.minDepth = 0.0f;
  viewport.maxDepth = 1.0f;
  const s32 area[4] = {0, 0, static_cast<s32>(c.width.value()), static_cast<s32>(c.height.value())};
  // By default the scissor covers the whole canvas; a nonzero scissorToRect narrows it to the
  // canvas rectangle.
  const s32* edges = c.scissorToRect == 0 ? area : rect;
  scissor.left = edges[0];
  scissor.top = edges[1];
  scissor.right = edges[2];
  scissor.bottom = edges[3];
  GpuSetViewport(device, &viewport);
  GpuSetScissorRect(device, &scissor);

  // Must follow BuildProjection, as the transform is made from the projection just written.
  SetTransform(matrix);
  UploadParameters();

  const u32 name = g_constants.address() + offsetof(SpriteBatchConstants, parameterName);
  for (const u32 set : {kProgramSprites, kProgramTextured}) {
    const u32 table = SpriteShaderSetAt(set).pixelConstants;
    // A set without a constant table gets handle 0, which is never used: SetParameter returns
    // early for such a set.
    b.parameterHandle[set] = table != 0 ? Lookup(table, name) : 0u;
  }
}

void SpriteBatch::End() {
  SpriteBatchState& b = B();
  Note("SpriteBatch::End");
  if (b.stencilMode != 0u) {
    b.stencilMode = 0;
    // Without a device there is no test to turn off; the cache is cleared
    // all the same.
    if (const u32 device = Dev(); device != 0) {
      GpuSetStencilEnable(device, 0);
    }
  }
  // The transform falls back to the bare projection. This does nothing without a device, so it has
  // to come before the device is let go.
  SetTransform(0);
  UploadParameters();
  b.parameter = SpriteResetParameter();
  // Gives back the reference SetTexture took; the zero keeps a second End from releasing it twice.
  if (b.texture != 0u) {
    GpuResource::Release(b.texture);
    b.texture = 0;
  }
  if (const u32 device = Dev(); device != 0) {
    // SetBlendMode reads the device global, so this must run before that is cleared below.
    SetBlendMode(0, 0, 0, 0);
    GpuSetSeparateAlphaBlendEnable(device, 0);
    GpuSetTexture(device, 0, 0, kSamplerMask);
    GpuReleaseDeviceObject(device);
    Device() = 0;
  }
  // The queue is flushed and the opaque state set even when the pass had no device.
  DrawQueue::Flush();
  RenderStates::SetOpaque3D();
}

// Without a device there is no pass: the caches keep what the device has.
void SpriteBatch::SetBlendMode(u32 c, u32 a, u32 co, u32 ao) {
  SpriteBatchState& b = B();
  const u32 d = Dev();
  if (d == 0) {
    return;
  }
  if (b.blendKey[0] == c && b.blendKey[1] == a && b.blendKey[2] == co && b.blendKey[3] == ao) {
    return;
  }
  // The key is stored before the range checks, and it holds the modes as asked for. A call with
  // mode 13 is thus remembered, and repeating it returns at the comparison above.
  b.blendKey[0] = c;
  b.blendKey[1] = a;
  b.blendKey[2] = co;
  b.blendKey[3] = ao;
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
  // Example: alpha mode 7 with operation 1 sends addition instead of maximum. Only the local value
  // changes, so the cached key still says 1 and the same request is recognised next time.
  if (IsDefaultAlphaMode(a) && (ao == 1 || ao == 2)) {
    ao = 0;
  }
  if (co >= 3) {
    return;
  }
  // The selector is not the device's number: selector 1, the maximum, is sent as 3.
  GpuSetBlendOp(d, kOperations[co]);
  if (ao >= 3) {
    return;
  }
  GpuSetBlendOpAlpha(d, kOperations[ao]);
}

void SpriteBatch::SetAlphaTest(s32 reference) {
  SpriteBatchState& b = B();
  const u32 d = Dev();
  if (d == 0 || b.alphaRef == reference) {
    return;
  }
  b.alphaRef = reference;
  GpuSetAlphaRef(d, static_cast<u32>(reference));
  GpuSetAlphaFunc(d, kAlphaFuncGreaterEqual);
  // A reference of 128 lets pixels with alpha 128 and above through. Zero or a negative reference
  // turns the test off.
  GpuSetAlphaTestEnable(d, reference > 0 ? 1 : 0);
}

// Mode 1 draws each pixel once: a pixel passes while its stencil equals 0
// and is incremented when drawn.
void SpriteBatch::SetStencilMode(u32 mode) {
  SpriteBatchState& b = B();
  const u32 d = Dev();
  if (d == 0 || b.stencilMode == mode) {
    return;
  }
  b.stencilMode = mode;
  Note(fmt::format("SpriteBatch::SetStencilMode {}", mode));
  if (mode == 0) {
    GpuSetStencilEnable(d, 0);
  } else if (mode == 1) {
    GpuSetStencilEnable(d, 1);
    GpuSetStencilFailOp(d, 0);
    GpuSetStencilDepthFailOp(d, 0);
    GpuSetStencilPassOp(d, 3);
    // Where two quads overlap, the first raises the stencil from 0 to 1 and the second then fails
    // the test, so a translucent colour is blended once. The stencil has to hold 0 where drawing
    // is to start.
    GpuSetStencilFunc(d, 2);
    GpuSetStencilRef(d, 0);
    GpuSetStencilReadMask(d, 0xFFFFFFFF);
    GpuSetStencilWriteMask(d, 0xFFFFFFFF);
  }
}

void SpriteBatch::SetTransform(u32 matrix) {
  SpriteBatchState& b = B();
  if (Dev() == 0) {
    return;
  }
  be<f32>(&t)[16] = g_transform.get().m;
  if (matrix != 0) {
    // The caller's matrix is applied first and the projection second; swapping the two would move
    // points after they are already in clip space.
    Matrix4x4Multiply(AddressOf(t), matrix, AddressOf(b.projection));
  } else {
    for (u32 i = 0; i < 16; ++i) {
      t[i] = b.projection[i];
    }
  }
  if (tol::system::CallLog::recording()) {
    Note(fmt::format("SpriteBatch::SetTransform {} {} {} {} {} {}", f32{t[0]}, f32{t[1]}, f32{t[4]}, f32{t[5]},
                     f32{t[12]}, f32{t[13]}));
  }
  // With no set current nothing is sent now; SetMode uploads the stored transform when a set is
  // chosen.
  if (Current() < kSpriteShaderSetCount) {
    UploadTransform(Current());
  }
}

void SpriteBatch::SetMode(u32 m) {
  // Also turns away kProgramNone, which has no entry in the set table.
  if (m >= kSpriteShaderSetCount) {
    WarnOnce(g_said_set, "no shader set", m);
    return;
  }
  CurrentSet() = m;
  Note(fmt::format("SpriteBatch::SetMode {}", m));
  const u32 d = Dev();
  if (d == 0) {
    return;
  }
  const SpriteShaderSet& s = SpriteShaderSetAt(m);
  GpuSetVertexLayout(d, s.vertexLayout);
  GpuSetVertexShader(d, s.vertexShader);
  GpuSetPixelShader(d, s.pixelShader);
  if (const u32 table = s.vertexConstants; table != 0) {
    // Each set has its own constant table, so the transform is sent again on every switch.
    SetMatrix(table, Lookup(table, kSpriteTransformName), g_transform.address());
    if (m != kProgramSprites) {
      SetMatrix(table, Lookup(table, kSpriteSecondMatrixName), g_second.address());
    }
  }
  if (m == kProgramColour) {
    // The colour set draws without a texture, so slot 0 is emptied and the sampler setup below is
    // skipped.
    GpuSetTexture(d, 0, 0, kSamplerMask);
    return;
  }
  GpuDevice& device = *Translate<GpuDevice>(d);
  u32 word = device.fetchConstants[0].words[0];
  // Clears the two three-bit clamp fields and then puts 2 in each; the other bits of the word stay
  // as they were.
  word &= ~((7u << gpu_fetch::kClampXShift) | (7u << gpu_fetch::kClampYShift));
  word |= kAddressClamp << gpu_fetch::kClampXShift | kAddressClamp << gpu_fetch::kClampYShift;
  device.fetchConstants[0].words[0] = word;
  // The fetch word was changed directly in the device's memory, so its slot must be marked dirty
  // for the change to be picked up.
  device.fetchConstantDirty = device.fetchConstantDirty.value() | GpuFetchSlotDirtyBit(0);
  GpuSetSamplerMagFilter(d, 0, kFilterLinear);
  GpuSetSamplerMinFilter(d, 0, kFilterLinear);
  // The sprite set starts with no texture: BindSpriteTexture switches the set first and binds the
  // page's texture afterwards.
  GpuSetTexture(d, 0, m == kProgramTextured ? B().texture.value() : 0u, kSamplerMask);
  if (m == kProgramTextured) {
    // SetTexture may have stored a new parameter while another set was current, so the stored one
    // is sent with the switch.
    SetParameter(kProgramTextured, B().parameter);
  }
}

void SpriteBatch::UploadParameters() {
  // The second matrix is refreshed from the identity even when nothing can be uploaded, so a later
  // SetMode sends the right values.
  for (u32 i = 0; i < 16; ++i) {
    g_second.get().m[i] = Load<f32>(IdentityMatrix() + 4 * i);
  }
  Note("SpriteBatch::UploadParameters");
  const u32 m = Current();
  // Set 2 has no second matrix, and 3 is none; an upload needs a device.
  if (m >= 2 || Dev() == 0) {
    return;
  }
  const u32 table = SpriteShaderSetAt(m).vertexConstants;
  if (table == 0) {
    return;
  }
  SetMatrix(table, Lookup(table, kSpriteSecondMatrixName), g_second.address());
}
GUEST_FUNCTION(0x824CF610, SpriteBatch::UploadParameters);

void SpriteBatch::SetTexture(u32 texture, u32 parameter) {
  SpriteBatchState& b = B();
  // The new texture gains its reference before the old one is released. In the other order,
  // setting the same texture again could drop its last reference.
  if (texture != 0) {
    GpuResource::AddRef(texture);
  }
  if (b.texture != 0u) {
    GpuResource::Release(b.texture);
  }
  b.texture = texture;
  Note(fmt::format("SpriteBatch::SetTexture {:#x}", texture));
  const bool textured = Current() == kProgramTextured;
  if (Dev() != 0 && textured) {
    GpuSetTexture(Dev(), 0, texture, kSamplerMask);
  }
  // Parameters are compared by address. New values written at the same address are not noticed
  // here and are not sent.
  if (parameter != b.parameter) {
    b.parameter = parameter;
    if (textured) {
      SetParameter(kProgramTextured, parameter);
    }
  }
}

void SpriteBatch::SetTextureFromGroup(u32 sprite) {
  if (sprite == 0) {
    // No sprite means no texture, while the parameter stays as it was.
    SetTexture(0, B().parameter);
    return;
  }
  const Sprite& s = *Translate<Sprite>(sprite);
  const u32 texture = s.page != 0u ? Translate<SpritePage>(s.page)->texture.value() : 0u;
  // The parameter is an address inside the sprite, and SetMode may read through it again later.
  // The sprite must therefore stay in place until another parameter is set.
  SetTexture(texture, sprite + static_cast<u32>(offsetof(Sprite, insetRect)));
}

// Sends the vector without storing it, so the next switch to the textured set brings back the one
// SetTexture stored.
void SpriteBatch::SetPixelParameter(u32 parameter) {
  if (Current() == kProgramTextured) {
    SetParameter(kProgramTextured, parameter);
  }
}

void SpriteBatch::DrawRectangle(f32 x, f32 y, f32 width, f32 height, u32 colour) {
  UseSet(kProgramColour);
  StripVertices& strip = g_strip.get();
  const f32 right = x + width;
  const f32 bottom = y + height;
  // Strip order is top left, top right, bottom left, bottom right. For x 10, y 20, width 100 and
  // height 50 that is (10, 20), (110, 20), (10, 70), (110, 70), two triangles sharing the middle
  // edge.
  strip.v[0] = {x, y, colour};
  strip.v[1] = {right, y, colour};
  strip.v[2] = {x, bottom, colour};
  strip.v[3] = {right, bottom, colour};
  Draw(4, g_strip.address(), sizeof(SpriteColourVertex));
}

void SpriteBatch::DrawQuad(u32 points, u32 colour) {
  UseSet(kProgramColour);
  StripVertices& strip = g_strip.get();
  // Reads six points of 8 bytes, so 48 bytes must be readable at the address. They are drawn as
  // one strip in the order given.
  for (u32 k = 0; k < 6; ++k) {
    // Bit for bit: the floats are not read as numbers.
    std::memcpy(&strip.v[k].x, Translate<u8>(points + 8 * k), 4);
    std::memcpy(&strip.v[k].y, Translate<u8>(points + 8 * k + 4), 4);
    strip.v[k].colour = colour;
  }
  Draw(6, g_strip.address(), kSpriteStripVertexSize);
}
GUEST_FUNCTION(0x824D0A60, SpriteBatch::DrawQuad);

void SpriteBatch::DrawStrip10(u32 vertices) {
  UseSet(kProgramColour);
  // Copies the full buffer, so the caller must supply sizeof(StripVertices) bytes already in the
  // vertex layout.
  std::memcpy(&g_strip.get(), Translate<u8>(vertices), sizeof(StripVertices));
  Draw(10, g_strip.address(), sizeof(SpriteColourVertex));
}

void SpriteBatch::DrawTexturedRectangle(f32 x, f32 y, f32 width, f32 height, u32 colour, f32 u_left, f32 v_top,
                                        f32 u_right, f32 v_bottom) {
  // The texture is the one last given to SetTexture; it is bound by this switch, or was bound
  // directly if the set was already current.
  UseSet(kProgramTextured);
  TexturedVertices& q = g_textured.get();
  const f32 right = x + width;
  const f32 bottom = y + height;
  q.v[0] = {x, y, u_left, v_top, colour};
  q.v[1] = {right, y, u_right, v_top, colour};
  q.v[2] = {x, bottom, u_left, v_bottom, colour};
  q.v[3] = {right, bottom, u_right, v_bottom, colour};
  Draw(4, g_textured.address(), sizeof(SpriteTexturedVertex));
}

void SpriteBatch::BindSpriteTexture(u32 page) {
  // UseSet is not enough here, because the group parameter has to go out together with the switch.
  if (Current() != kProgramSprites) {
    SetMode(kProgramSprites);
    SetParameter(kProgramSprites, g_constants.address() + offsetof(SpriteBatchConstants, groupParameter));
  }
  // The page must not be zero. No reference is taken on its texture, unlike in SetTexture, so the
  // page's owner has to keep it alive.
  const u32 texture = Translate<SpritePage>(page)->texture;
  if (Dev() == 0) {
    return;
  }
  Note(fmt::format("SpriteBatch::BindSpriteTexture {:#x}", texture));
  GpuSetTexture(Dev(), 0, texture, kSamplerMask);
}

// Does not choose the shader set itself: BindSpriteTexture has to come first, or the quads go out
// under whatever set is current.
void SpriteBatch::DrawSpriteList(u32 sprite, u32 layer) {
  const Sprite& s = *Translate<Sprite>(sprite);
  const bool logged = tol::system::CallLog::recording();
  if (logged) {
    Note(fmt::format("SpriteBatch::DrawSpriteList {} {} {} {} {}", layer, f32{s.insetRect[0]}, f32{s.insetRect[1]},
                     f32{s.insetRect[2]}, f32{s.insetRect[3]}));
  }
  if (layer >= kSpriteLayerCount) {
    WarnOnce(g_said_layer, "no such sprite layer", layer);
    return;
  }
  SetParameter(kProgramSprites, sprite + static_cast<u32>(offsetof(Sprite, insetRect)));
  GuestStackFrame frame(sizeof(SpriteQuad));
  const u32 vertices = frame.address();
  // An empty layer has head 0 and draws nothing. One quad on the stack frame is rewritten for each
  // record, so each draw is sent before the next record overwrites it.
  for (u32 r = s.recordHead[layer]; r != 0; r = Translate<SpriteRecord>(r)->next) {
    const SpriteRecord& rec = *Translate<SpriteRecord>(r);
    WriteSpriteQuad(vertices, s, rec);
    Draw(4, vertices, sizeof(SpriteGroupVertex));
  }
}

// Corner 0 is formed with fused multiply-adds, as the game's code does;
// the edges are rounded products.
void WriteSpriteQuad(u32 vertices, const Sprite& s, const SpriteRecord& rec) {
  auto& q = *Translate<SpriteQuad>(vertices);
  const f32 scale = rec.scale;
  const f32 c = rec.cos * scale;
  const f32 n = rec.sin * scale;
  const f32 px = s.left;
  const f32 py = s.top;
  // With scale 2, cos 1, sin 0, left and top -8, a 16 by 16 quad and a record at (100, 50), c is 2
  // and n is 0. Corner 0 is then (-16 + 100, -16 + 50) = (84, 34), the edges are 32 long, and the
  // far corner is (116, 66).
  const f32 x0 = std::fmaf(-py, n, std::fmaf(px, c, f32{rec.x}));
  // The record's y is added in a separate rounded step, whereas x takes its position inside the
  // fused chain. Regrouping either one can change the last bits of the result.
  const f32 y0 = std::fmaf(py, c, px * n) + rec.y;
  const f32 wx = s.quadWidth * c;
  const f32 wy = s.quadWidth * n;
  const f32 hx = -(s.quadHeight * n);
  const f32 hy = s.quadHeight * c;
  // The last corner is corner 0 plus both edges, so the quad stays a parallelogram at any angle.
  const f32 xs[4] = {x0, x0 + wx, x0 + hx, x0 + wx + hx};
  const f32 ys[4] = {y0, y0 + wy, y0 + hy, y0 + wy + hy};
  const f32 us[4] = {s.uMin, s.uMax, s.uMin, s.uMax};
  const f32 vs[4] = {s.vMin, s.vMin, s.vMax, s.vMax};
  // Colour A is the record's last word, passed through as it is.
  const u32 colour_a = Load<u32>(tol::memory::HostToGuest(&rec.vertexParam));
  for (u32 i = 0; i < 4; ++i) {
    q.corner[i].x = xs[i];
    q.corner[i].y = ys[i];
    q.corner[i].u = us[i];
    q.corner[i].v = vs[i];
    q.corner[i].colourA = colour_a;
    q.corner[i].colourB = rec.colour;
  }
}
