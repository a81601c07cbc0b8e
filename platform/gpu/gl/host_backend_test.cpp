// The host back end drawing through the runtime's own calls on Mesa's
// software rasterizer, read back pixel by pixel: state codes by table,
// vertices from big-endian memory, textures, surfaces, resolves and
// presents, and what it skips. Shaders here are small HLSL texts, which
// the back end translates as it does the game's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/guest_memory.h"
#include "kit/core/guest_write_watch.h"
#include "kit/host/ui/host_gpu_link.h"
#include "kit/host/ui/host_gpu_objects.h"
#include "platform/gpu/gl/gl_backend.h"
#include "platform/gpu/gl/gl_context.h"
#include "platform/gpu/gl/host_backend.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_test_fixture.h"
#include "testing/counted_allocations.h"

namespace {

using tol::u16;
using tol::u32;
using tol::u8;
using tol::memory::Store;

constexpr u32 kSize = 16;  // every surface here is 16 x 16
constexpr u32 kColourFormat = 0x18280186;
constexpr u32 kDepthFormat = 0x1A220197;

// The fixtures' shaders, as the game's texts are: vs_3_0/ps_3_0-style HLSL
// that the back end translates itself.
// Vertex shader: position through the matrix in c0..c3 (rows), colour and
// texture coordinates through.
constexpr char kVertexHlsl[] = R"(float4 row0 : register(c0);
float4 row1 : register(c1);
float4 row2 : register(c2);
float4 row3 : register(c3);
struct Out { float4 position : POSITION; float4 color : COLOR0; float4 uv : TEXCOORD0; };
Out main(float4 p : POSITION, float4 c : COLOR0, float4 t : TEXCOORD0) {
  Out o;
  o.position = float4(dot(p, row0), dot(p, row1), dot(p, row2), dot(p, row3));
  o.color = c;
  o.uv = t;
  return o;
}
)";
// Pixel shaders: the vertex colour; the texture on sampler 0 times it; a
// cube face by the direction in c0.
constexpr char kColourHlsl[] = "float4 main(float4 c : COLOR0) : COLOR { return c; }\n";
constexpr char kTexturedHlsl[] = R"(sampler2D s0 : register(s0);
float4 main(float4 c : COLOR0, float4 t : TEXCOORD0) : COLOR { return tex2D(s0, t.xy) * c; }
)";
constexpr char kCubeHlsl[] = R"(samplerCUBE s0 : register(s0);
float4 direction : register(c0);
float4 main() : COLOR { return texCUBE(s0, direction.xyz); }
)";
// A text that does not translate.
constexpr char kBrokenHlsl[] = "float4 main( : COLOR { return 1; }\n";

// The texts have no array textures: the slice fixture is GLSL made to the
// host shader conventions, handed over by a translation of its own.
constexpr char kArrayFixture[] = "// fixture: array slice";
constexpr char kArrayGlsl[] = R"(#version 450 core
layout(std140, binding = 1) uniform PixelConstants { vec4 pc[256]; };
layout(binding = 0) uniform sampler2DArray s0;
layout(location = 0) in vec4 v_texcoord0;
layout(location = 0) out vec4 o;
void main() { o = texture(s0, vec3(v_texcoord0.xy, pc[0].x)); }
)";

std::optional<std::string> TranslateWithArrayFixture(HostShaderStage stage, std::string_view text,
                                                     std::string_view name) {
  if (text == kArrayFixture) return std::string(kArrayGlsl);
  const std::shared_ptr<const HostShader> host = HostShaderForText(stage, text, name);
  if (host == nullptr) return std::nullopt;
  return host->glsl;
}

// A vertex of the fixtures' layout: position (float3), texture
// coordinates (float2), colour word (A R G B); 24 bytes, big-endian.
struct Vertex {
  float x, y, z;
  float u, v;
  u32 argb;
};
constexpr u32 kStride = 24;

struct Pixel {
  u8 r, g, b, a;
  bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "rgba(" << int{p.r} << ", " << int{p.g} << ", " << int{p.b} << ", " << int{p.a} << ")";
}
constexpr Pixel Argb(u32 c) {
  return {static_cast<u8>(c >> 16), static_cast<u8>(c >> 8), static_cast<u8>(c), static_cast<u8>(c >> 24)};
}

class HostBackendTest : public GpuRuntimeTest {
 protected:
  void SetUp() override {
    GpuRuntimeTest::SetUp();
    if (!GpuHostBackendEnable(Options())) {
      const std::string why = "no OpenGL 4.5 context on the software rasterizer: " + GpuHostBackendFailure();
      if (std::getenv("CI") != nullptr) {
        FAIL() << why;
      }
      GTEST_SKIP() << why;
    }
    device_ = orv::testing::CreateTestGpuDevice(image_, kSize, kSize);
    color_ = Surface(0, kColourFormat);
    depth_ = Surface(8, kDepthFormat);
    GpuSetRenderTarget(device_, 0, color_);
    layout_ = GpuCreateVertexLayout(Elements({Element(0, 0, kGpuElementFloat3, kGpuUsagePosition),
                                              Element(0, 12, kGpuElementFloat2, kGpuUsageTexcoord),
                                              Element(0, 20, kGpuElementColour, kGpuUsageColor), End()}));
    GpuSetVertexLayout(device_, layout_);
    vertex_ = Shader(false, kVertexHlsl);
    colour_ = Shader(true, kColourHlsl);
    GpuSetVertexShader(device_, vertex_);
    GpuSetPixelShader(device_, colour_);
    SetMatrix({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    GpuSetColorWriteMask(device_, 15);
  }
  static GpuHostBackendOptions Options() {
    GpuHostBackendOptions options;
    options.shader_cache = ORV_GL_TEST_SHADER_CACHE;
    options.rasterizer_threads = 1;
    // Every state call of every test is checked against what GL holds.
    options.check_state_calls = true;
    return options;
  }
  void TearDown() override {
    if (GpuHostBackendActive()) {
      const GpuHostBackendStatus status = GpuHostBackendReport();
      EXPECT_EQ(status.gl_errors, 0u) << "the back end's GL calls raised errors";
      EXPECT_EQ(status.redundant_state_calls, 0u) << "GL state calls that set what GL held already";
      EXPECT_EQ(status.stale_states, 0u) << "states the back end took to be set that GL did not hold";
      GpuHostBackendDisable();
    }
    GpuRuntimeTest::TearDown();
  }

  u32 Surface(u32 edram_tiles, u32 format, u32 width = kSize, u32 height = kSize) {
    const u32 params = image_.Reserve(sizeof(GpuSurfaceParameters));
    Store<u32>(params, edram_tiles);
    return GpuCreateSurface(width, height, format, 0, tol::memory::Translate<GpuSurfaceParameters>(params));
  }
  u32 Shader(bool pixel, std::string_view text) {
    const orv::testing::TestMicrocode code = orv::testing::PlaceTestMicrocode(image_, pixel, text);
    return pixel ? GpuCreatePixelShader(device_, code.address, code.size)
                 : GpuCreateVertexShader(device_, code.address, code.size);
  }
  void SetMatrix(std::array<float, 4> r0, std::array<float, 4> r1, std::array<float, 4> r2, std::array<float, 4> r3) {
    const u32 data = FloatsAt({r0[0], r0[1], r0[2], r0[3], r1[0], r1[1], r1[2], r1[3], r2[0], r2[1], r2[2], r2[3],
                               r3[0], r3[1], r3[2], r3[3]});
    GpuSetShaderConstantsF(device_, 0, data, 4, GpuConstantGroupDirtyBit(0));
  }
  void SetPixelConstant(std::array<float, 4> v) {
    GpuSetShaderFloatConstants(device_, 0, FloatsAt({v[0], v[1], v[2], v[3]}), 1, GpuConstantGroupDirtyBit(0));
  }
  // Vertices in guest memory, big-endian (or, for the mutation the tests
  // guard against, in host order).
  u32 Vertices(const std::vector<Vertex>& vs, bool host_order = false) {
    const u32 at = image_.Reserve(static_cast<u32>(vs.size()) * kStride);
    for (size_t i = 0; i < vs.size(); ++i) {
      const u32 v = at + static_cast<u32>(i) * kStride;
      const float f[5] = {vs[i].x, vs[i].y, vs[i].z, vs[i].u, vs[i].v};
      for (u32 k = 0; k < 5; ++k) {
        if (host_order) {
          std::memcpy(tol::memory::Translate<u8>(v + 4 * k), &f[k], 4);
        } else {
          Store<float>(v + 4 * k, f[k]);
        }
      }
      if (host_order) {
        std::memcpy(tol::memory::Translate<u8>(v + 20), &vs[i].argb, 4);
      } else {
        Store<u32>(v + 20, vs[i].argb);
      }
    }
    return at;
  }
  // A quad list's four corners, clockwise on the screen from the top left.
  static std::vector<Vertex> Quad(float left, float top, float right, float bottom, u32 argb, float z = 0.5f) {
    return {{left, top, z, 0, 0, argb},
            {right, top, z, 1, 0, argb},
            {right, bottom, z, 1, 1, argb},
            {left, bottom, z, 0, 1, argb}};
  }
  static std::vector<Vertex> FullQuad(u32 argb, float z = 0.5f) { return Quad(-1, 1, 1, -1, argb, z); }
  void DrawQuad(const std::vector<Vertex>& vs) {
    GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveQuadList, static_cast<u32>(vs.size()), Vertices(vs), kStride);
  }
  void ClearColour(u32 argb) { GpuClear(device_, 0, 0, kGpuClearColor, argb, 0.0f, 0); }

  Pixel At(u32 x, u32 y, u32 surface = 0) {
    const auto image = GpuHostBackendReadSurface(surface);
    if (!image || x >= image->width || y >= image->height) {
      ADD_FAILURE() << "no pixel (" << x << ", " << y << ") to read";
      return {};
    }
    const u8* p = image->rgba.data() + (size_t{y} * image->width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  // A texture header over `texels` (A R G B words) of a `width` x
  // `height` image, linear, rows packed.
  u32 Texture(u32 width, u32 height, const std::vector<u32>& texels) {
    const u32 header = image_.Reserve(sizeof(GpuTextureHeader));
    EXPECT_NE(GpuInitTextureHeader(width, height, 1, 0, kColourFormat, 0, 0, 0, 0, header, 0, 0), 0u);
    const u32 pitch = (width + 31) / 32 * 32;
    const u32 data = image_.Reserve(pitch * ((height + 31) / 32 * 32) * 4 + 4096);
    const u32 aligned = (data + 4095) & ~4095u;
    for (u32 y = 0; y < height; ++y) {
      for (u32 x = 0; x < width; ++x) Store<u32>(aligned + (y * pitch + x) * 4, texels[y * width + x]);
    }
    GpuRelocateResourceHeader(header, aligned);
    return header;
  }
  // A texture header over the data of another (as the game makes one over
  // a resolve's destination to read it another way).
  u32 HeaderOver(u32 texture, u32 levels, u32 format) {
    const u32 header = image_.Reserve(sizeof(GpuTextureHeader));
    EXPECT_NE(GpuInitTextureHeader(kSize, kSize, levels, 0, format, 0, 0, 0, 0, header, 0, 0), 0u);
    GpuRelocateResourceHeader(header, tol::memory::Translate<GpuTextureHeader>(texture)->fetch.words[1] & ~0xFFFu);
    return header;
  }

  // A fresh surface, made the render target, cleared black and drawn
  // whole with `texture` sampled on sampler 0: the surface.
  u32 SampledIntoAnotherSurface(u32 texture) {
    const u32 other = Surface(40, kColourFormat);
    GpuSetRenderTarget(device_, 0, other);
    ClearColour(0xFF000000);
    GpuSetPixelShader(device_, Shader(true, kTexturedHlsl));
    GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
    DrawQuad(FullQuad(0xFFFFFFFF));
    return other;
  }

  // `surface` cleared black and drawn whole through `pixel_shader` with
  // `texture` on sampler 0; then unbound, the fixture's surface the target
  // again.
  void DrawSampledInto(u32 surface, u32 pixel_shader, u32 texture) {
    GpuSetRenderTarget(device_, 0, surface);
    GpuSetPixelShader(device_, pixel_shader);
    ClearColour(0xFF000000);
    GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
    DrawQuad(FullQuad(0xFFFFFFFF));
    GpuSetTexture(device_, 0, 0, GpuFetchSlotDirtyBit(0));
    GpuSetRenderTarget(device_, 0, color_);
  }
  // A resolve's destination point {x, y} in guest memory.
  u32 Point(u32 x, u32 y) {
    const u32 point = image_.Reserve(8);
    Store<u32>(point, x);
    Store<u32>(point + 4, y);
    return point;
  }
  // A header of a texture of the surfaces' size in `format`, over a page
  // of its own.
  u32 SurfaceSizedTexture(u32 format) {
    const u32 texture = image_.Reserve(sizeof(GpuTextureHeader));
    EXPECT_NE(GpuInitTextureHeader(kSize, kSize, 1, 0, format, 0, 0, 0, 0, texture, 0, 0), 0u);
    GpuRelocateResourceHeader(texture, (image_.Reserve(2 * 4096) + 4095) & ~4095u);
    return texture;
  }

  // The depth surface cleared to `depth` and `stencil` and resolved into a
  // depth texture of its size, the surface unbound again.
  u32 DepthResolve(float depth, u32 stencil, u32 texture = 0) {
    if (texture == 0) texture = SurfaceSizedTexture(kDepthFormat);
    GpuSetDepthStencilSurface(device_, depth_);
    GpuClear(device_, 0, 0, kGpuClearDepth | kGpuClearStencil, 0, depth, stencil);
    GpuResolve(device_, gpu_resolve::kDepthStencil, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
    GpuSetDepthStencilSurface(device_, 0);
    return texture;
  }
  // The same, with a full-screen draw per stencil operation in `ops` over
  // the clear (stencil always passing, colour not written) before the
  // resolve: depth words that come from the draw, not a fill.
  void DrawnDepthResolve(float depth, u32 stencil, std::initializer_list<u32> ops, u32 texture) {
    GpuSetDepthStencilSurface(device_, depth_);
    GpuClear(device_, 0, 0, kGpuClearDepth | kGpuClearStencil, 0, depth, stencil);
    GpuSetStencilEnable(device_, 1);
    GpuSetStencilFunc(device_, gpu_compare::kAlways);
    GpuSetStencilWriteMask(device_, 0xFF);
    GpuSetColorWriteMask(device_, 0);
    for (u32 op : ops) {
      GpuSetStencilPassOp(device_, op);
      DrawQuad(FullQuad(0xFFFFFFFF));
    }
    GpuSetStencilPassOp(device_, gpu_stencil::kKeep);
    GpuSetStencilEnable(device_, 0);
    GpuSetColorWriteMask(device_, 15);
    GpuResolve(device_, gpu_resolve::kDepthStencil, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
    GpuSetDepthStencilSurface(device_, 0);
  }
  // `texture` drawn whole into `surface` by `shader` (the texture times
  // white), its centre pixel; the colour surface the target again.
  Pixel DrawnThrough(u32 texture, u32 surface, u32 shader) {
    GpuSetRenderTarget(device_, 0, surface);
    GpuSetPixelShader(device_, shader);
    ClearColour(0xFF000000);
    GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
    DrawQuad(FullQuad(0xFFFFFFFF));
    GpuSetTexture(device_, 0, 0, GpuFetchSlotDirtyBit(0));
    GpuSetRenderTarget(device_, 0, color_);
    GpuSetPixelShader(device_, colour_);
    return At(8, 8, surface);
  }

  u32 device_ = 0;
  u32 color_ = 0;
  u32 depth_ = 0;
  u32 layout_ = 0;
  u32 vertex_ = 0;
  u32 colour_ = 0;
};

// A quad list from big-endian vertices, textured on point sampling, placed
// by the matrix in c0..c3: each quarter of the screen shows its texel.
TEST_F(HostBackendTest, ATexturedQuadListFromBigEndianVerticesIsPlacedByTheConstantRegisters) {
  const u32 texture = Texture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  GpuSetPixelShader(device_, Shader(true, kTexturedHlsl));
  GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
  ClearColour(0xFF000000);
  // The quad spans x and y from -1 to 0; the matrix moves it by (+1, +1)
  // and doubles it, so it covers the screen.
  SetMatrix({2, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1});
  DrawQuad(Quad(-1, 0, 0, -1, 0xFFFFFFFF));
  EXPECT_EQ(At(2, 2), Argb(0xFFFF0000)) << "top left texel";
  EXPECT_EQ(At(13, 2), Argb(0xFF00FF00)) << "top right texel";
  EXPECT_EQ(At(2, 13), Argb(0xFF0000FF)) << "bottom left texel";
  EXPECT_EQ(At(13, 13), Argb(0xFFFFFFFF)) << "bottom right texel";
  EXPECT_EQ(GpuHostBackendReport().draws, 1u);
}

TEST_F(HostBackendTest, VerticesTakenInHostByteOrderDrawNothingWhereTheQuadBelongs) {
  ClearColour(0xFF000000);
  const std::vector<Vertex> quad = FullQuad(0xFF00FF00);
  GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveQuadList, 4, Vertices(quad, true), kStride);
  EXPECT_NE(At(8, 8), Argb(0xFF00FF00));
  DrawQuad(quad);
  EXPECT_EQ(At(8, 8), Argb(0xFF00FF00));
}

// Each element type of the layouts, at texture coordinates 0 beside a
// float3 position, written big-endian and shown as the pixel's colour
// (scaled by c4 where its values are integers): the bytes are swapped by
// the type's units, 16-bit types by halves, before the host reads them.
constexpr char kElementVertexHlsl[] = R"(float4 scale : register(c4);
struct Out { float4 position : POSITION; float4 uv : TEXCOORD0; };
Out main(float4 p : POSITION, float4 t : TEXCOORD0) {
  Out o;
  o.position = p;
  o.uv = t * scale;
  return o;
}
)";
constexpr char kElementPixelHlsl[] = "float4 main(float4 t : TEXCOORD0) : COLOR { return t; }\n";

struct ElementCase {
  const char* name;
  u32 type;
  std::vector<u8> bytes;  // the element as the guest's memory holds it
  std::array<float, 4> scale;
  u32 expected;  // A R G B, within one step
};

class VertexElementTest : public HostBackendTest, public ::testing::WithParamInterface<ElementCase> {};

TEST_P(VertexElementTest, TheElementReachesTheShaderAsTheGuestWroteIt) {
  const ElementCase& c = GetParam();
  const u32 stride = 12 + static_cast<u32>(c.bytes.size());
  GpuSetVertexLayout(device_, GpuCreateVertexLayout(Elements({Element(0, 0, kGpuElementFloat3, kGpuUsagePosition),
                                                              Element(0, 12, c.type, kGpuUsageTexcoord), End()})));
  GpuSetVertexShader(device_, Shader(false, kElementVertexHlsl));
  GpuSetPixelShader(device_, Shader(true, kElementPixelHlsl));
  GpuSetShaderConstantsF(device_, 4, FloatsAt({c.scale[0], c.scale[1], c.scale[2], c.scale[3]}), 1,
                         GpuConstantGroupDirtyBit(1));
  ClearColour(0xFF000000);
  const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  const u32 at = image_.Reserve(4 * stride);
  for (u32 v = 0; v < 4; ++v) {
    const u32 vertex = at + v * stride;
    Store<float>(vertex, corners[v][0]);
    Store<float>(vertex + 4, corners[v][1]);
    Store<float>(vertex + 8, 0.5f);
    std::memcpy(tol::memory::Translate<u8>(vertex + 12), c.bytes.data(), c.bytes.size());
  }
  GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveQuadList, 4, at, stride);
  const Pixel got = At(8, 8);
  const Pixel want = Argb(c.expected);
  EXPECT_NEAR(got.r, want.r, 1) << got;
  EXPECT_NEAR(got.g, want.g, 1) << got;
  EXPECT_NEAR(got.b, want.b, 1) << got;
  EXPECT_NEAR(got.a, want.a, 1) << got;
}

constexpr std::array<float, 4> kUnscaled = {1, 1, 1, 1};
constexpr float kShortScale = 1.0f / 512;
constexpr float kByteScale = 1.0f / 256;

// Missing components read as 0 (y, z) and 1 (w).
INSTANTIATE_TEST_SUITE_P(
    Types, VertexElementTest,
    ::testing::Values(
        ElementCase{"Float1", kGpuElementFloat1, {0x3E, 0x80, 0, 0}, kUnscaled, 0xFF400000},
        ElementCase{"Float4",
                    kGpuElementFloat4,
                    {0x3E, 0x80, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0x40, 0, 0, 0x3E, 0, 0, 0},
                    kUnscaled,
                    0x204080BF},
        ElementCase{"Half2", 0x002C235F, {0x34, 0x00, 0x3A, 0x00}, kUnscaled, 0xFF40BF00},
        ElementCase{"Half4", 0x001A2360, {0x34, 0x00, 0x38, 0x00, 0x3A, 0x00, 0x30, 0x00}, kUnscaled, 0x204080BF},
        ElementCase{
            "Short2", 0x002C2359, {0x00, 0x80, 0x01, 0x00}, {kShortScale, kShortScale, kShortScale, 1}, 0xFF408000},
        ElementCase{"Short4",
                    0x001A235A,
                    {0x00, 0x80, 0x01, 0x00, 0x00, 0x40, 0x01, 0x00},
                    {kShortScale, kShortScale, kShortScale, kShortScale},
                    0x80408020},
        ElementCase{"Short2Normalised", 0x002C2159, {0x40, 0x00, 0x20, 0x00}, kUnscaled, 0xFF804000},
        ElementCase{
            "Short4Normalised", 0x001A215A, {0x40, 0x00, 0x20, 0x00, 0x60, 0x00, 0x10, 0x00}, kUnscaled, 0x208040BF},
        ElementCase{"UnsignedShort2Normalised", 0x002C2059, {0x80, 0x00, 0xC0, 0x00}, kUnscaled, 0xFF80BF00},
        ElementCase{"UnsignedShort4Normalised",
                    0x001A205A,
                    {0x80, 0x00, 0xC0, 0x00, 0x40, 0x00, 0x20, 0x00},
                    kUnscaled,
                    0x2080BF40},
        // A word with x in its lowest byte.
        ElementCase{"Bytes4",
                    0x001A2286,
                    {0x10, 0x20, 0x80, 0x40},
                    {kByteScale, kByteScale, kByteScale, kByteScale},
                    0x10408020},
        ElementCase{"Bytes4Normalised", 0x001A2086, {0x10, 0x20, 0x80, 0x40}, kUnscaled, 0x10408020},
        ElementCase{"ColourWord", kGpuElementColour, {0x10, 0x40, 0x80, 0x20}, kUnscaled, 0x10408020}),
    [](const auto& info) { return std::string(info.param.name); });

// Indices are big-endian too, 16- or 32-bit, from memory or from the
// bound index buffer: the triangle they pick (the lower right half of the
// screen) is drawn, and nothing where the other half lies.
TEST_F(HostBackendTest, IndexedDrawsTakeTheirBigEndianIndices) {
  const std::vector<Vertex> corners = FullQuad(0xFF00FF00);
  const u32 vertices = Vertices(corners);
  const u32 picked[3] = {1, 2, 3};
  const auto indices = [&](bool wide) {
    const u32 at = image_.Reserve(12);
    for (u32 i = 0; i < 3; ++i) {
      if (wide) {
        Store<u32>(at + 4 * i, picked[i]);
      } else {
        Store<tol::u16>(at + 2 * i, static_cast<tol::u16>(picked[i]));
      }
    }
    return at;
  };
  const u32 index_buffer = GpuCreateBuffer(6, 0, 0);
  ASSERT_NE(index_buffer, 0u);
  tol::memory::Copy(tol::memory::Load<u32>(index_buffer + 24) & ~3u, indices(false), 6);
  const u32 vertex_buffer = GpuCreateBuffer(4 * kStride, 0, 0);
  ASSERT_NE(vertex_buffer, 0u);
  tol::memory::Copy(tol::memory::Load<u32>(vertex_buffer + 24) & ~3u, vertices, 4 * kStride);
  const struct {
    const char* name;
    std::function<void()> draw;
  } cases[] = {
      {"16-bit from memory",
       [&] {
         GpuDrawIndexedPrimitiveFromMemory(device_, kGpuPrimitiveTriangleList, 0, 4, 3, indices(false), 0, vertices,
                                           kStride);
       }},
      {"32-bit from memory",
       [&] {
         GpuDrawIndexedPrimitiveFromMemory(device_, kGpuPrimitiveTriangleList, 0, 4, 3, indices(true),
                                           kGpuIndexFormat32Bit, vertices, kStride);
       }},
      {"16-bit from the bound buffer",
       [&] {
         GpuSetStreamSource(device_, 0, vertex_buffer, 0, kStride, GpuStreamDirtyBit(0));
         GpuSetIndexBuffer(device_, index_buffer);
         GpuDrawIndexedPrimitive(device_, kGpuPrimitiveTriangleList, 0, 0, 3);
       }},
  };
  for (const auto& c : cases) {
    ClearColour(0xFF000000);
    c.draw();
    EXPECT_EQ(At(13, 13), Argb(0xFF00FF00)) << c.name << ": the picked triangle";
    EXPECT_EQ(At(2, 2), Argb(0xFF000000)) << c.name << ": the other half";
  }
}

struct CompareCase {
  const char* name;
  u32 code;
  float z;  // the quad's depth against 0.5 cleared
  bool drawn;
};

class DepthCompareTest : public HostBackendTest, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(DepthCompareTest, TheDepthFunctionDecidesWhetherTheQuadIsDrawn) {
  const CompareCase& c = GetParam();
  GpuSetDepthStencilSurface(device_, depth_);
  GpuClear(device_, 0, 0, kGpuClearColor | kGpuClearDepth, 0xFF000000, 0.5f, 0);
  GpuSetDepthTestEnable(device_, 1);
  GpuSetDepthWriteEnable(device_, 1);
  GpuSetDepthFunc(device_, c.code);
  DrawQuad(FullQuad(0xFFFFFFFF, c.z));
  EXPECT_EQ(At(8, 8), Argb(c.drawn ? 0xFFFFFFFF : 0xFF000000));
}

INSTANTIATE_TEST_SUITE_P(Codes, DepthCompareTest,
                         ::testing::Values(CompareCase{"Never", gpu_compare::kNever, 0.25f, false},
                                           CompareCase{"LessNearer", gpu_compare::kLess, 0.25f, true},
                                           CompareCase{"LessFarther", gpu_compare::kLess, 0.75f, false},
                                           CompareCase{"EqualSame", gpu_compare::kEqual, 0.5f, true},
                                           CompareCase{"EqualOther", gpu_compare::kEqual, 0.25f, false},
                                           CompareCase{"LessEqualSame", gpu_compare::kLessEqual, 0.5f, true},
                                           CompareCase{"GreaterFarther", gpu_compare::kGreater, 0.75f, true},
                                           CompareCase{"GreaterSame", gpu_compare::kGreater, 0.5f, false},
                                           CompareCase{"NotEqualSame", gpu_compare::kNotEqual, 0.5f, false},
                                           CompareCase{"GreaterEqualSame", gpu_compare::kGreaterEqual, 0.5f, true},
                                           CompareCase{"GreaterEqualNearer", gpu_compare::kGreaterEqual, 0.25f, false},
                                           CompareCase{"Always", gpu_compare::kAlways, 0.75f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The depth bias moves a fragment's window depth by the bias itself, on
// either depth format and wherever the depth lies: each row clears the
// depth to just past where the quad lies and draws it with the test
// "greater", biased past the cleared depth (drawn) or short of it (not).
struct DepthBiasCase {
  const char* name;
  u32 format;
  float depth;            // the quad's window depth, unbiased
  bool reversed = false;  // the viewport maps depth 1 to 0
};
void PrintTo(const DepthBiasCase& c, std::ostream* out) { *out << c.name; }
class DepthBiasTest : public HostBackendTest, public ::testing::WithParamInterface<DepthBiasCase> {};

TEST_P(DepthBiasTest, TheBiasMovesTheWindowDepthByItself) {
  const DepthBiasCase& c = GetParam();
  const u32 surface = Surface(8, c.format);
  GpuSetDepthStencilSurface(device_, surface);
  const u32 viewport = image_.Reserve(sizeof(GpuViewport));
  *tol::memory::Translate<GpuViewport>(viewport) = {
      0, 0, kSize, kSize, c.reversed ? 1.0f : 0.0f, c.reversed ? 0.0f : 1.0f};
  GpuSetViewport(device_, tol::memory::Translate<GpuViewport>(viewport));
  GpuSetDepthTestEnable(device_, 1);
  GpuSetDepthWriteEnable(device_, 0);
  GpuSetDepthFunc(device_, gpu_compare::kGreater);
  const float bias = 0.001f;
  const float z = c.reversed ? 1.0f - c.depth : c.depth;
  for (const auto& [cleared, drawn] : {std::pair{c.depth + bias / 2, true}, std::pair{c.depth + bias * 2, false}}) {
    GpuClear(device_, 0, 0, kGpuClearColor | kGpuClearDepth, 0xFF000000, cleared, 0);
    GpuSetDepthBias(device_, bias);
    DrawQuad(FullQuad(0xFFFFFFFF, z));
    EXPECT_EQ(At(8, 8), Argb(drawn ? 0xFFFFFFFF : 0xFF000000)) << "depth cleared to " << cleared;
  }
  GpuSetDepthBias(device_, 0.0f);
  GpuClear(device_, 0, 0, kGpuClearColor | kGpuClearDepth, 0xFF000000, c.depth + bias / 2, 0);
  DrawQuad(FullQuad(0xFFFFFFFF, z));
  EXPECT_EQ(At(8, 8), Argb(0xFF000000)) << "drawn without a bias";
}

constexpr u32 kFixedDepthFormat = 0x1A220196;
INSTANTIATE_TEST_SUITE_P(Formats, DepthBiasTest,
                         ::testing::Values(DepthBiasCase{"FloatNear", kDepthFormat, 0.002f},
                                           DepthBiasCase{"FloatMiddle", kDepthFormat, 0.3f},
                                           DepthBiasCase{"FloatFar", kDepthFormat, 0.9f},
                                           DepthBiasCase{"FloatReversedNear", kDepthFormat, 0.002f, true},
                                           DepthBiasCase{"FloatReversedFar", kDepthFormat, 0.9f, true},
                                           DepthBiasCase{"FixedNear", kFixedDepthFormat, 0.002f},
                                           DepthBiasCase{"FixedFar", kFixedDepthFormat, 0.9f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StencilCase {
  const char* name;
  u32 cleared;
  u32 function;
  u32 reference;
  u32 pass_op;
  u32 result;  // the stencil value the first quad leaves
};

class StencilTest : public HostBackendTest, public ::testing::WithParamInterface<StencilCase> {};

// The first quad tests and writes stencil as the row says; the second
// draws only where the stencil then equals the row's result.
TEST_P(StencilTest, TheFunctionAndOperationsLeaveTheStencilTheRowSays) {
  const StencilCase& c = GetParam();
  GpuSetDepthStencilSurface(device_, depth_);
  GpuClear(device_, 0, 0, kGpuClearColor | kGpuClearStencil, 0xFF000000, 0.0f, c.cleared);
  GpuSetStencilEnable(device_, 1);
  GpuSetStencilReadMask(device_, 0xFF);
  GpuSetStencilWriteMask(device_, 0xFF);
  GpuSetStencilFunc(device_, c.function);
  GpuSetStencilRef(device_, c.reference);
  GpuSetStencilPassOp(device_, c.pass_op);
  GpuSetStencilFailOp(device_, gpu_stencil::kKeep);
  GpuSetStencilDepthFailOp(device_, gpu_stencil::kKeep);
  GpuSetColorWriteMask(device_, 0);
  DrawQuad(FullQuad(0xFFFFFFFF));
  GpuSetColorWriteMask(device_, 15);
  GpuSetStencilFunc(device_, gpu_compare::kEqual);
  GpuSetStencilRef(device_, c.result);
  GpuSetStencilPassOp(device_, gpu_stencil::kKeep);
  DrawQuad(FullQuad(0xFF00FF00));
  EXPECT_EQ(At(8, 8), Argb(0xFF00FF00)) << "the stencil is not " << c.result;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StencilTest,
    ::testing::Values(StencilCase{"Keep", 5, gpu_compare::kAlways, 9, gpu_stencil::kKeep, 5},
                      StencilCase{"Zero", 5, gpu_compare::kAlways, 9, gpu_stencil::kZero, 0},
                      StencilCase{"Replace", 5, gpu_compare::kAlways, 9, gpu_stencil::kReplace, 9},
                      StencilCase{"IncrementClamp", 255, gpu_compare::kAlways, 0, gpu_stencil::kIncrementClamp, 255},
                      StencilCase{"DecrementClamp", 0, gpu_compare::kAlways, 0, gpu_stencil::kDecrementClamp, 0},
                      StencilCase{"Invert", 5, gpu_compare::kAlways, 0, gpu_stencil::kInvert, 250},
                      StencilCase{"IncrementWrap", 255, gpu_compare::kAlways, 0, gpu_stencil::kIncrementWrap, 0},
                      StencilCase{"DecrementWrap", 0, gpu_compare::kAlways, 0, gpu_stencil::kDecrementWrap, 255},
                      // The reference is compared with the stored value: less passes when ref < stencil.
                      StencilCase{"FailingLessKeeps", 5, gpu_compare::kLess, 7, gpu_stencil::kZero, 5},
                      StencilCase{"PassingLessWrites", 5, gpu_compare::kLess, 2, gpu_stencil::kZero, 0},
                      StencilCase{"NeverKeeps", 5, gpu_compare::kNever, 5, gpu_stencil::kZero, 5},
                      StencilCase{"NotEqualWrites", 5, gpu_compare::kNotEqual, 4, gpu_stencil::kReplace, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A draw that can change no target is counted as drawn and leaves them
// as they were; one that only seems to (its depth test never passes but
// its stencil operation for a failed depth test writes, or it writes no
// colour but depth) still writes what it writes, which a second quad
// shows: green where the stencil is 1, or red where its farther depth
// passes against the depth the first left.
TEST_F(HostBackendTest, ADrawThatCanChangeNothingIsCountedAndOneThatWritesStencilOrDepthIsMade) {
  struct Case {
    const char* name;
    std::function<void()> first;  // the states of the first quad, at depth 0.25
    bool second_stencil;          // the second quad tests stencil == 1, else depth less at 0.75
    u32 expected;
  };
  const std::vector<Case> cases = {
      {"depth never passes: nothing", [&] { GpuSetDepthFunc(device_, gpu_compare::kNever); }, false, 0xFFFF0000},
      {"depth never passes, stencil written on a failed depth test",
       [&] {
         GpuSetDepthFunc(device_, gpu_compare::kNever);
         GpuSetStencilEnable(device_, 1);
         GpuSetStencilFunc(device_, gpu_compare::kAlways);
         GpuSetStencilRef(device_, 1);
         GpuSetStencilDepthFailOp(device_, gpu_stencil::kReplace);
       },
       true, 0xFF00FF00},
      {"no colour, depth written",
       [&] {
         GpuSetColorWriteMask(device_, 0);
         GpuSetDepthFunc(device_, gpu_compare::kAlways);
       },
       false, 0xFF000000},
  };
  for (const Case& c : cases) {
    GpuSetDepthStencilSurface(device_, depth_);
    GpuClear(device_, 0, 0, kGpuClearColor | kGpuClearDepth | kGpuClearStencil, 0xFF000000, 0.5f, 0);
    GpuSetDepthTestEnable(device_, 1);
    GpuSetDepthWriteEnable(device_, 1);
    GpuSetStencilEnable(device_, 0);
    GpuSetStencilReadMask(device_, 0xFF);
    GpuSetStencilWriteMask(device_, 0xFF);
    GpuSetStencilFailOp(device_, gpu_stencil::kKeep);
    GpuSetStencilDepthFailOp(device_, gpu_stencil::kKeep);
    GpuSetStencilPassOp(device_, gpu_stencil::kKeep);
    c.first();
    const u64 draws = GpuHostBackendReport().draws;
    DrawQuad(FullQuad(0xFFFFFFFF, 0.25f));
    EXPECT_EQ(GpuHostBackendReport().draws, draws + 1) << c.name << ": counted as drawn";
    GpuSetColorWriteMask(device_, 15);
    GpuSetStencilDepthFailOp(device_, gpu_stencil::kKeep);
    if (c.second_stencil) {
      GpuSetDepthFunc(device_, gpu_compare::kAlways);
      GpuSetStencilFunc(device_, gpu_compare::kEqual);
      GpuSetStencilRef(device_, 1);
      DrawQuad(FullQuad(0xFF00FF00, 0.75f));
    } else {
      GpuSetStencilEnable(device_, 0);
      GpuSetDepthFunc(device_, gpu_compare::kLess);
      DrawQuad(FullQuad(0xFFFF0000, 0.3f));
    }
    EXPECT_EQ(At(8, 8), Argb(c.expected)) << c.name;
  }
}

// A draw that writes neither depth nor stencil still draws only where its
// tests pass against the depth surface (cleared to depth 0.5, stencil 3);
// with each test off or passing always it draws everywhere.
TEST_F(HostBackendTest, ADrawThatOnlyTestsDepthOrStencilDrawsWhereTheTestsPass) {
  const struct {
    const char* row;
    bool depth_test;
    u32 depth_function;
    bool stencil_test;
    u32 stencil_function;
    u32 reference;
    bool drawn;
  } rows[] = {
      {"stencil equal to another value", false, gpu_compare::kAlways, true, gpu_compare::kEqual, 4, false},
      {"stencil equal to the value held", false, gpu_compare::kAlways, true, gpu_compare::kEqual, 3, true},
      {"stencil always", false, gpu_compare::kAlways, true, gpu_compare::kAlways, 4, true},
      {"depth less than a nearer depth", true, gpu_compare::kLess, false, gpu_compare::kAlways, 0, false},
      {"depth always", true, gpu_compare::kAlways, false, gpu_compare::kAlways, 0, true},
      {"no test", false, gpu_compare::kLess, false, gpu_compare::kEqual, 4, true},
  };
  GpuSetDepthStencilSurface(device_, depth_);
  GpuSetDepthWriteEnable(device_, 0);
  GpuSetStencilWriteMask(device_, 0xFF);
  GpuSetStencilPassOp(device_, gpu_stencil::kKeep);
  for (const auto& r : rows) {
    GpuClear(device_, 0, 0, kGpuClearColor | kGpuClearDepth | kGpuClearStencil, 0xFF000000, 0.5f, 3);
    GpuSetDepthTestEnable(device_, r.depth_test ? 1 : 0);
    GpuSetDepthFunc(device_, r.depth_function);
    GpuSetStencilEnable(device_, r.stencil_test ? 1 : 0);
    GpuSetStencilFunc(device_, r.stencil_function);
    GpuSetStencilRef(device_, r.reference);
    DrawQuad(FullQuad(0xFF00FF00, 0.75f));
    EXPECT_EQ(At(8, 8), Argb(r.drawn ? 0xFF00FF00 : 0xFF000000)) << r.row;
  }
}

struct BlendCase {
  const char* name;
  bool blending;
  u32 word;  // render target 0's blend control
  u32 source;
  u32 dest;
  u32 expected;  // A R G B, within one step
};

class BlendTest : public HostBackendTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendTest, TheBlendControlWordCombinesSourceAndDestination) {
  const BlendCase& c = GetParam();
  ClearColour(c.dest);
  GpuSetDeviceModeFlag(device_, c.blending ? 1 : 0);
  GpuSetBlendControl(device_, 0, c.word);
  DrawQuad(FullQuad(c.source));
  const Pixel got = At(8, 8);
  const Pixel want = Argb(c.expected);
  EXPECT_NEAR(got.r, want.r, 1) << got;
  EXPECT_NEAR(got.g, want.g, 1) << got;
  EXPECT_NEAR(got.b, want.b, 1) << got;
  EXPECT_NEAR(got.a, want.a, 1) << got;
}

constexpr u32 Word(u32 src, u32 op, u32 dst) { return GpuBlendControl{src, op, dst, src, op, dst}.Word(); }
namespace b = gpu_blend;

// Source alpha 0x40 (a quarter), source red 0xFF; destination blue 0xFF,
// alpha 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Words, BlendTest,
    ::testing::Values(
        BlendCase{"SwitchOffDrawsOpaque", false, Word(b::kSourceAlpha, b::kAdd, b::kInverseSourceAlpha), 0x40FF0000,
                  0xFF0000FF, 0x40FF0000},
        BlendCase{"OpaqueWord", true, b::kOpaqueWord, 0x40FF0000, 0xFF0000FF, 0x40FF0000},
        BlendCase{"SourceAlphaOverInverse", true, Word(b::kSourceAlpha, b::kAdd, b::kInverseSourceAlpha), 0x40FF0000,
                  0xFF0000FF, 0xCF4000BF},
        BlendCase{"InverseOverSourceAlpha", true, Word(b::kInverseSourceAlpha, b::kAdd, b::kSourceAlpha), 0x40FF0000,
                  0xFF0000FF, 0x70BF0040},
        BlendCase{"AdditiveOnes", true, Word(b::kOne, b::kAdd, b::kOne), 0x40FF0000, 0xFF0000FF, 0xFFFF00FF},
        BlendCase{"SourceAlphaPlusOne", true, Word(b::kSourceAlpha, b::kAdd, b::kOne), 0x40FF0000, 0xFF0000FF,
                  0xFF4000FF},
        BlendCase{"ReverseSubtract", true, Word(b::kOne, b::kReverseSubtract, b::kOne), 0x40FF0000, 0xFFFF00FF,
                  0xBF0000FF},
        BlendCase{"Subtract", true, Word(b::kOne, b::kSubtract, b::kOne), 0xFFFF0080, 0x400000FF, 0xBFFF0000},
        BlendCase{"Multiply", true, Word(b::kDestColor, b::kAdd, b::kZero), 0xFF808080, 0xFF0000FF, 0xFF000080},
        BlendCase{"Maximum", true, Word(b::kOne, b::kMax, b::kOne), 0x40FF0000, 0xFF0000FF, 0xFFFF00FF},
        BlendCase{"Minimum", true, Word(b::kOne, b::kMin, b::kOne), 0x40FF0000, 0xFF0000FF, 0x40000000},
        BlendCase{"SeparateAlpha", true, GpuBlendControl{b::kOne, b::kAdd, b::kZero, b::kZero, b::kAdd, b::kOne}.Word(),
                  0x40FF0000, 0x800000FF, 0x80FF0000}),
    [](const auto& info) { return std::string(info.param.name); });

// Each factor code alone, on the source over a destination it ignores:
// source and destination channels all differ, so that no two factors give
// the same picture (the constant is the host's, zero, as the runtime sets
// none).
constexpr u32 kFactorSource = 0x60FF8020;
constexpr u32 kFactorDest = 0xC0204080;
constexpr BlendCase Factor(const char* name, u32 factor, u32 expected) {
  return {name, true, Word(factor, b::kAdd, b::kZero), kFactorSource, kFactorDest, expected};
}
INSTANTIATE_TEST_SUITE_P(Factors, BlendTest,
                         ::testing::Values(Factor("Zero", b::kZero, 0x00000000), Factor("One", b::kOne, 0x60FF8020),
                                           Factor("SourceColor", b::kSourceColor, 0x24FF4004),
                                           Factor("InverseSourceColor", b::kInverseSourceColor, 0x3C00401C),
                                           Factor("SourceAlpha", b::kSourceAlpha, 0x2460300C),
                                           Factor("InverseSourceAlpha", b::kInverseSourceAlpha, 0x3C9F5014),
                                           Factor("DestColor", b::kDestColor, 0x48202010),
                                           Factor("InverseDestColor", b::kInverseDestColor, 0x18DF6010),
                                           Factor("DestAlpha", b::kDestAlpha, 0x48C06018),
                                           Factor("InverseDestAlpha", b::kInverseDestAlpha, 0x183F2008),
                                           Factor("ConstantColor", b::kConstantColor, 0x00000000),
                                           Factor("InverseConstantColor", b::kInverseConstantColor, 0x60FF8020),
                                           Factor("ConstantAlpha", b::kConstantAlpha, 0x00000000),
                                           Factor("InverseConstantAlpha", b::kInverseConstantAlpha, 0x60FF8020),
                                           Factor("SourceAlphaSaturate", b::kSourceAlphaSaturate, 0x603F2008)),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostBackendTest, ColourWriteMasksKeepTheChannelsTheyLeaveOut) {
  const struct {
    u32 mask;
    u32 expected;
  } cases[] = {{15, 0xFFFFFFFF}, {1, 0x80FF0000}, {2, 0x8000FF00}, {4, 0x800000FF},
               {8, 0xFF000000},  {0, 0x80000000}, {7, 0x80FFFFFF}};
  for (const auto& c : cases) {
    ClearColour(0x80000000);
    GpuSetColorWriteMask(device_, c.mask);
    DrawQuad(FullQuad(0xFFFFFFFF));
    EXPECT_EQ(At(8, 8), Argb(c.expected)) << "mask " << c.mask;
  }
}

TEST_F(HostBackendTest, TheScissorRectangleBoundsTheDraw) {
  ClearColour(0xFF000000);
  const u32 rect = image_.Reserve(sizeof(GpuRect));
  *tol::memory::Translate<GpuRect>(rect) = {4, 2, 10, 6};
  GpuSetScissorRect(device_, tol::memory::Translate<GpuRect>(rect));
  GpuSetScissorEnable(device_, 1);
  DrawQuad(FullQuad(0xFFFFFFFF));
  EXPECT_EQ(At(4, 2), Argb(0xFFFFFFFF)) << "the scissor's top left";
  EXPECT_EQ(At(9, 5), Argb(0xFFFFFFFF)) << "the scissor's bottom right";
  EXPECT_EQ(At(3, 2), Argb(0xFF000000)) << "left of it";
  EXPECT_EQ(At(4, 1), Argb(0xFF000000)) << "above it";
  EXPECT_EQ(At(10, 5), Argb(0xFF000000)) << "right of it";
  EXPECT_EQ(At(9, 6), Argb(0xFF000000)) << "below it";
  GpuSetScissorEnable(device_, 0);
  DrawQuad(FullQuad(0xFF00FF00));
  EXPECT_EQ(At(0, 0), Argb(0xFF00FF00)) << "the scissor switched off";
}

// A triangle wound clockwise on the screen (y down) and one wound the other
// way, against each cull code.
TEST_F(HostBackendTest, CullModesCullByTheWindingOnTheScreen) {
  const struct {
    u32 cull;
    bool clockwise_drawn;
    bool counter_clockwise_drawn;
  } cases[] = {
      {gpu_cull::kNone, true, true}, {gpu_cull::kClockwise, false, true}, {gpu_cull::kCounterClockwise, true, false}};
  // Top left, top right, bottom left: clockwise as the screen shows it.
  const std::vector<Vertex> clockwise = {
      {-1, 1, 0.5f, 0, 0, 0xFFFFFFFF}, {1, 1, 0.5f, 0, 0, 0xFFFFFFFF}, {-1, -1, 0.5f, 0, 0, 0xFFFFFFFF}};
  const std::vector<Vertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
  for (const auto& c : cases) {
    for (const bool cw : {true, false}) {
      ClearColour(0xFF000000);
      GpuSetCullMode(device_, c.cull);
      GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveTriangleList, 3, Vertices(cw ? clockwise : counter), kStride);
      const bool drawn = cw ? c.clockwise_drawn : c.counter_clockwise_drawn;
      EXPECT_EQ(At(2, 2), Argb(drawn ? 0xFFFFFFFF : 0xFF000000))
          << "cull " << c.cull << ", " << (cw ? "clockwise" : "counter-clockwise");
    }
  }
}

// The pixel shader's face register is positive on a front face, which on
// the console is one wound clockwise on the screen, and negative on a back
// face: each triangle shows green on its front, red on its back.
TEST_F(HostBackendTest, TheFaceRegisterIsPositiveOnAFaceWoundClockwiseOnTheScreen) {
  GpuSetPixelShader(device_, Shader(true, R"(float4 main(float face : VFACE) : COLOR {
  return face > 0 ? float4(0, 1, 0, 1) : float4(1, 0, 0, 1);
}
)"));
  GpuSetCullMode(device_, gpu_cull::kNone);
  const std::vector<Vertex> clockwise = {
      {-1, 1, 0.5f, 0, 0, 0xFFFFFFFF}, {1, 1, 0.5f, 0, 0, 0xFFFFFFFF}, {-1, -1, 0.5f, 0, 0, 0xFFFFFFFF}};
  const std::vector<Vertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
  for (const bool cw : {true, false}) {
    ClearColour(0xFF000000);
    GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveTriangleList, 3, Vertices(cw ? clockwise : counter), kStride);
    EXPECT_EQ(At(2, 2), Argb(cw ? 0xFF00FF00 : 0xFFFF0000)) << (cw ? "clockwise" : "counter-clockwise");
  }
}

TEST_F(HostBackendTest, ARectangleListGetsItsFourthCorner) {
  ClearColour(0xFF000000);
  // Three corners of the rectangle from (-0.5, 0.5) to (0.5, -0.5), the
  // corner between the others given second.
  const std::vector<Vertex> corners = {{0.5f, 0.5f, 0.5f, 0, 0, 0xFFFFFFFF},
                                       {-0.5f, 0.5f, 0.5f, 0, 0, 0xFFFFFFFF},
                                       {-0.5f, -0.5f, 0.5f, 0, 0, 0xFFFFFFFF}};
  GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveRectangleList, 3, Vertices(corners), kStride);
  for (const auto& [x, y] : {std::pair{4u, 4u}, std::pair{11u, 4u}, std::pair{4u, 11u}, std::pair{11u, 11u}}) {
    EXPECT_EQ(At(x, y), Argb(0xFFFFFFFF)) << "corner (" << x << ", " << y << ")";
  }
  EXPECT_EQ(At(1, 1), Argb(0xFF000000));
  EXPECT_EQ(At(14, 14), Argb(0xFF000000));
}

// A rectangle is screen-aligned: drawn whichever way its corners wind and
// whatever cull mode the last pass left (the full-screen copies of a frame
// set none).
TEST_F(HostBackendTest, ARectangleListIsDrawnUnderEveryCullMode) {
  // Top left, top right, bottom left: clockwise on the screen; and the
  // other way round.
  const std::vector<Vertex> clockwise = {
      {-1, 1, 0.5f, 0, 0, 0xFFFFFFFF}, {1, 1, 0.5f, 0, 0, 0xFFFFFFFF}, {-1, -1, 0.5f, 0, 0, 0xFFFFFFFF}};
  const std::vector<Vertex> counter = {clockwise[0], clockwise[2], {1, -1, 0.5f, 0, 0, 0xFFFFFFFF}};
  for (const u32 cull : {gpu_cull::kNone, gpu_cull::kClockwise, gpu_cull::kCounterClockwise}) {
    for (const bool cw : {true, false}) {
      ClearColour(0xFF000000);
      GpuSetCullMode(device_, cull);
      GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveRectangleList, 3, Vertices(cw ? clockwise : counter), kStride);
      for (const auto& [x, y] : {std::pair{1u, 1u}, std::pair{14u, 14u}}) {
        EXPECT_EQ(At(x, y), Argb(0xFFFFFFFF))
            << "cull " << cull << ", " << (cw ? "clockwise" : "counter-clockwise") << ", (" << x << ", " << y << ")";
      }
    }
  }
  // A triangle after it is culled as its mode says.
  ClearColour(0xFF000000);
  GpuSetCullMode(device_, gpu_cull::kClockwise);
  GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveTriangleList, 3, Vertices(clockwise), kStride);
  EXPECT_EQ(At(2, 2), Argb(0xFF000000)) << "a triangle wound clockwise, culled";
}

TEST_F(HostBackendTest, AnInlineDrawTakesTheVerticesWrittenIntoItsRoom) {
  ClearColour(0xFF000000);
  const u32 room = GpuBeginDrawFromMemory(device_, kGpuPrimitiveQuadList, 4, kStride);
  ASSERT_NE(room, 0u);
  const u32 written = Vertices(FullQuad(0xFF00FF00));
  tol::memory::Copy(room, written, 4 * kStride);
  GpuDevice::RestoreSavedWord(device_);
  EXPECT_EQ(At(8, 8), Argb(0xFF00FF00));
}

// A frame's calls are carried out when the frame is presented or read:
// each must draw with the state, constants and guest words it found at its
// call, all of which the game overwrites before then.
TEST_F(HostBackendTest, EachCallOfAFrameUsesWhatItFoundAtItsCallThoughItIsCarriedOutLater) {
  ClearColour(0xFF000000);
  const u32 rect = image_.Reserve(sizeof(GpuRect));
  *tol::memory::Translate<GpuRect>(rect) = {0, 0, 4, 4};
  GpuClear(device_, 1, rect, kGpuClearColor, 0xFFFFFFFF, 0.0f, 0);
  *tol::memory::Translate<GpuRect>(rect) = {12, 0, 16, 4};
  // Two draws through the one room of draws from memory, both given the
  // bottom-left quarter; the second's matrix moves it right.
  const auto inline_quad = [&](u32 argb) {
    const u32 room = GpuBeginDrawFromMemory(device_, kGpuPrimitiveQuadList, 4, kStride);
    ASSERT_NE(room, 0u);
    tol::memory::Copy(room, Vertices(Quad(-1, 0, 0, -1, argb)), 4 * kStride);
    GpuDevice::RestoreSavedWord(device_);
  };
  inline_quad(0xFF00FF00);
  SetMatrix({1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
  inline_quad(0xFFFF0000);
  SetMatrix({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
  // A scissored draw, its rectangle moved and the scissor switched off after.
  *tol::memory::Translate<GpuRect>(rect) = {4, 4, 8, 8};
  GpuSetScissorRect(device_, tol::memory::Translate<GpuRect>(rect));
  GpuSetScissorEnable(device_, 1);
  DrawQuad(FullQuad(0xFF0000FF));
  *tol::memory::Translate<GpuRect>(rect) = {8, 4, 12, 8};
  GpuSetScissorRect(device_, tol::memory::Translate<GpuRect>(rect));
  GpuSetScissorEnable(device_, 0);

  EXPECT_EQ(At(1, 1), Argb(0xFFFFFFFF)) << "the clear's rectangle as it was at the call";
  EXPECT_EQ(At(13, 1), Argb(0xFF000000)) << "where the rectangle lay after the call";
  EXPECT_EQ(At(3, 12), Argb(0xFF00FF00)) << "the first draw's vertices and matrix";
  EXPECT_EQ(At(12, 12), Argb(0xFFFF0000)) << "the second draw's vertices and matrix";
  EXPECT_EQ(At(5, 5), Argb(0xFF0000FF)) << "inside the scissor the draw found";
  EXPECT_EQ(At(9, 5), Argb(0xFF000000)) << "inside the scissor set after the draw";
  EXPECT_EQ(GpuHostBackendReport().draws, 3u);
}

// Only the thread that started the back end draws; another's calls are
// counted as skipped and leave the picture alone, but the constants its
// draw marked (the matrix, set before it) are the registers the next draw
// reads.
TEST_F(HostBackendTest, CallsOfAnotherThreadAreSkippedAndCounted) {
  ClearColour(0xFF000000);
  std::thread other([&] {
    GpuClear(device_, 0, 0, kGpuClearColor, 0xFFFFFFFF, 0.0f, 0);
    DrawQuad(FullQuad(0xFFFFFFFF));
  });
  other.join();
  EXPECT_EQ(At(8, 8), Argb(0xFF000000));
  const GpuHostBackendStatus status = GpuHostBackendReport();
  EXPECT_EQ(status.draws, 0u);
  EXPECT_EQ(status.skips.count("a clear from a thread without the back end's context"), 1u);
  EXPECT_EQ(status.skips.count("a draw from a thread without the back end's context"), 1u);
  DrawQuad(FullQuad(0xFF00FF00));
  EXPECT_EQ(At(8, 8), Argb(0xFF00FF00)) << "the back end's own thread still draws";
}

// A draw of no vertices draws nothing, but the constant groups marked
// before it are the registers from then on, as every draw hands them over:
// the quad drawn after it (which marks nothing) is moved by the matrix set
// before the empty draw.
TEST_F(HostBackendTest, ADrawOfNoVerticesHandsOverTheConstantsMarkedBeforeIt) {
  const struct {
    const char* name;
    std::function<void()> empty_draw;
  } cases[] = {
      {"from memory, no vertices",
       [&] { GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveQuadList, 0, Vertices(FullQuad(0xFFFFFFFF)), kStride); }},
      {"from memory, vertices of no bytes",
       [&] { GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveQuadList, 4, Vertices(FullQuad(0xFFFFFFFF)), 0); }},
      {"inline, no vertices",
       [&] {
         ASSERT_NE(GpuBeginDrawFromMemory(device_, kGpuPrimitiveQuadList, 0, kStride), 0u);
         GpuDevice::RestoreSavedWord(device_);
       }},
  };
  for (const auto& c : cases) {
    SetMatrix({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    DrawQuad(FullQuad(0xFF000000));
    // The left half of the screen, moved right by the matrix.
    const u32 vertices = Vertices(Quad(-1, 1, 0, -1, 0xFF00FF00));
    SetMatrix({1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    c.empty_draw();
    GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveQuadList, 4, vertices, kStride);
    EXPECT_EQ(At(12, 8), Argb(0xFF00FF00)) << c.name << ": the quad is not where the matrix moves it";
    EXPECT_EQ(At(3, 8), Argb(0xFF000000)) << c.name << ": the quad drawn with the matrix of before";
  }
}

// Draw into one surface, resolve it into a texture, sample the texture in
// a draw into another surface.
TEST_F(HostBackendTest, AResolvedSurfaceIsWhatTheNextDrawSamples) {
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
  ClearColour(0xFF000000);
  DrawQuad(Quad(-1, 1, 0, 0, 0xFFFF0000));  // the top left quarter red
  GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
  const u32 other = SampledIntoAnotherSurface(texture);
  EXPECT_EQ(At(2, 2, other), Argb(0xFFFF0000)) << "the resolved quarter";
  EXPECT_EQ(At(12, 12, other), Argb(0xFF000000)) << "the resolved clear";
}

// A draw whose pixel shader reads registers that hold zeros throughout
// is drawn by a program that takes them as zeros, and one whose registers
// held the same values for several draws by a program with those values;
// the next draw, with other values in them, draws with those values, and
// with the earlier ones again the program for them is taken again. Past
// the few such programs a pair may have, the pair's own program draws
// them, alike.
TEST_F(HostBackendTest, DrawsWithRegistersHoldingZerosDrawWhatTheRegistersAsk) {
  constexpr char kBiased[] = R"(float4 tint : register(c0);
float4 bias : register(c1);
float4 more : register(c2);
float4 last : register(c3);
float4 main(float4 c : COLOR0) : COLOR { return c * tint + bias + more + last; }
)";
  GpuSetPixelShader(device_, Shader(true, kBiased));
  constexpr u32 kDrawsARow = 4;
  using V = std::array<float, 4>;
  const struct {
    const char* row;
    V tint, bias, more, last;
    u32 expected;  // A R G B, within one step
  } rows[] = {
      {"bias zero", {0.5f, 0.25f, 1, 1}, {}, {}, {}, 0xFF8040FF},
      {"bias set", {0.5f, 0.25f, 1, 1}, {0.25f, 0.5f, 0, 0}, {}, {}, 0xFFBFBFFF},
      {"bias zero again", {0.5f, 0.25f, 1, 1}, {}, {}, {}, 0xFF8040FF},
      {"tint zero", {}, {0, 0.5f, 0, 1}, {}, {}, 0xFF008000},
      {"all zero", {}, {}, {}, {}, 0x00000000},
      {"one channel of each zero", {1, 0, 0, 1}, {0, 0.25f, 0, 0}, {0, 0, 0.5f, 0}, {0.25f, 0, 0, 0}, 0xFFFF4080},
      {"the last alone", {}, {}, {}, {0, 0, 1, 1}, 0xFF0000FF},
      {"the first alone", {0, 1, 0, 1}, {}, {}, {}, 0xFF00FF00},
      {"bias zero past the pair's few", {0.5f, 0.25f, 1, 1}, {}, {0.25f, 0, 0, 0}, {}, 0xFFBF40FF},
      {"bias set last", {0.5f, 0.25f, 1, 1}, {0.25f, 0.5f, 0, 0}, {}, {}, 0xFFBFBFFF},
  };
  for (const auto& r : rows) {
    const u32 values =
        FloatsAt({r.tint[0], r.tint[1], r.tint[2], r.tint[3], r.bias[0], r.bias[1], r.bias[2], r.bias[3], r.more[0],
                  r.more[1], r.more[2], r.more[3], r.last[0], r.last[1], r.last[2], r.last[3]});
    GpuSetShaderFloatConstants(device_, 0, values, 4, GpuConstantGroupDirtyBit(0));
    // Drawn again and again with the same values: past a few draws, by a
    // program with them as constants.
    for (u32 draw = 0; draw < kDrawsARow; ++draw) {
      ClearColour(0xFF000000);
      DrawQuad(FullQuad(0xFFFFFFFF));
      const Pixel got = At(8, 8);
      const Pixel expected = Argb(r.expected);
      EXPECT_NEAR(got.r, expected.r, 1) << r.row << ", draw " << draw << ": " << got;
      EXPECT_NEAR(got.g, expected.g, 1) << r.row << ", draw " << draw << ": " << got;
      EXPECT_NEAR(got.b, expected.b, 1) << r.row << ", draw " << draw << ": " << got;
      EXPECT_NEAR(got.a, expected.a, 1) << r.row << ", draw " << draw << ": " << got;
    }
  }
  EXPECT_EQ(GpuHostBackendReport().draws, std::size(rows) * kDrawsARow);
}

// A texture sampled through a linear filter is read by points only where
// every texel it can reach holds one value. The draw magnifies the
// texture's top left quarter twice: the first pixel of a row reads three
// quarters of the first texel and a quarter of the one before it (the
// border, black and clear, where the texture is clamped to it), the eighth
// three quarters of the fourth texel and a quarter of the fifth.
TEST_F(HostBackendTest, ALinearFilterReadsByPointsOnlyATextureThatHoldsOneValue) {
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0));
  const u32 textured = Shader(true, kTexturedHlsl);
  const u32 other = Surface(40, kColourFormat);
  const u32 columns = image_.Reserve(sizeof(GpuRect));
  *tol::memory::Translate<GpuRect>(columns) = {0, 0, 4, kSize};  // the first four columns
  const auto resolve = [&](u32 rect) { GpuResolve(device_, 0, rect, texture, 0, 0, 0, 0, 0.0f, 0, 0); };
  constexpr u32 kClamp = 2;
  constexpr u32 kBorder = 6;
  const struct {
    const char* row;
    std::function<void()> make;  // the texture, from the surface
    u32 address;
    u32 first;  // A R G B, within one step
    u32 eighth;
  } rows[] = {
      {"one value", [&] { ClearColour(0xFFFFFFFF), resolve(0); }, kClamp, 0xFFFFFFFF, 0xFFFFFFFF},
      {"one value clamped to the border", [&] { ClearColour(0xFFFFFFFF), resolve(0); }, kBorder, 0xBFBFBFBF,
       0xFFFFFFFF},
      {"one value over the first four columns, another past them",
       [&] {
         ClearColour(0xFF000000);
         resolve(0);
         ClearColour(0xFFFFFFFF);
         resolve(columns);
       },
       kClamp, 0xFFFFFFFF, 0xFFBFBFBF},
      {"a picture resolved over one value",
       [&] {
         ClearColour(0xFFFFFFFF);
         resolve(0);
         ClearColour(0xFF000000);
         DrawQuad(Quad(-1, 1, -0.5f, -1, 0xFFFFFFFF));
         resolve(0);
       },
       kClamp, 0xFFFFFFFF, 0xFFBFBFBF},
  };
  const std::vector<Vertex> magnified = {{-1, 1, 0.5f, 0, 0, 0xFFFFFFFF},
                                         {1, 1, 0.5f, 0.5f, 0, 0xFFFFFFFF},
                                         {1, -1, 0.5f, 0.5f, 0.5f, 0xFFFFFFFF},
                                         {-1, -1, 0.5f, 0, 0.5f, 0xFFFFFFFF}};
  GpuSetSamplerMinFilter(device_, 0, gpu_gl::kFilterLinear);
  GpuSetSamplerMagFilter(device_, 0, gpu_gl::kFilterLinear);
  for (const auto& r : rows) {
    GpuSetRenderTarget(device_, 0, color_);
    GpuSetPixelShader(device_, colour_);
    GpuSetTexture(device_, 0, 0, GpuFetchSlotDirtyBit(0));
    r.make();
    GpuSetRenderTarget(device_, 0, other);
    ClearColour(0xFF000000);
    GpuSetPixelShader(device_, textured);
    GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
    GpuSetSamplerAddress(device_, 0, r.address, r.address, r.address);
    DrawQuad(magnified);
    for (const auto& [x, want] : {std::pair{0u, r.first}, std::pair{7u, r.eighth}}) {
      const Pixel got = At(x, 8, other);
      const Pixel expected = Argb(want);
      EXPECT_NEAR(got.r, expected.r, 1) << r.row << ", pixel " << x << ": " << got;
      EXPECT_NEAR(got.a, expected.a, 1) << r.row << ", pixel " << x << ": " << got;
    }
  }
}

// A texture a whole surface was resolved into reads what the surface held
// at the resolve, whatever the surface is given after: drawn into, cleared
// whole, or drawn into by a draw that samples the texture (here mirrored
// left to right). Sampled, and presented.
TEST_F(HostBackendTest, AResolvedTextureReadsWhatItsSurfaceHeldAtTheResolve) {
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
  const u32 textured = Shader(true, kTexturedHlsl);
  const auto resolve = [&] { GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0); };
  const std::vector<Vertex> mirrored = {{-1, 1, 0.5f, 1, 0, 0xFFFFFFFF},
                                        {1, 1, 0.5f, 0, 0, 0xFFFFFFFF},
                                        {1, -1, 0.5f, 0, 1, 0xFFFFFFFF},
                                        {-1, -1, 0.5f, 1, 1, 0xFFFFFFFF}};
  const struct {
    const char* row;
    std::function<void()> then;       // with the surface the render target
    u32 surface_left, surface_right;  // what the surface then shows at (2, 2) and (13, 2)
    u32 texture_left, texture_right;  // and the texture
  } rows[] = {
      {"resolved", [] {}, 0xFFFF0000, 0xFF000000, 0xFFFF0000, 0xFF000000},
      {"the surface drawn into", [&] { DrawQuad(FullQuad(0xFF00FF00)); }, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000,
       0xFF000000},
      {"resolved again, then the surface cleared whole",
       [&] {
         resolve();
         ClearColour(0xFF0000FF);
       },
       0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF00FF00},
      {"resolved again, then the surface drawn with the texture mirrored",
       [&] {
         DrawQuad(Quad(-1, 1, -0.5f, -1, 0xFFFF0000));
         resolve();
         GpuSetPixelShader(device_, textured);
         GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
         DrawQuad(mirrored);
         GpuSetPixelShader(device_, colour_);
       },
       0xFF0000FF, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF},
      {"the surface cleared whole, then resolved",
       [&] {
         ClearColour(0xFF00FFFF);
         resolve();
       },
       0xFF00FFFF, 0xFF00FFFF, 0xFF00FFFF, 0xFF00FFFF},
  };
  ClearColour(0xFF000000);
  DrawQuad(Quad(-1, 1, -0.5f, -1, 0xFFFF0000));  // the first four columns red
  resolve();
  for (const auto& r : rows) {
    GpuSetRenderTarget(device_, 0, color_);
    GpuSetPixelShader(device_, colour_);
    r.then();
    GpuPresent(device_, texture, nullptr);
    const auto frame = GpuHostBackendReadPresented();
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->width, kSize);
    for (const auto& [x, want] : {std::pair{2u, r.texture_left}, std::pair{13u, r.texture_right}}) {
      const u8* p = frame->rgba.data() + (size_t{2} * frame->width + x) * 4;
      EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), Argb(want)) << r.row << ": the presented texture at " << x;
    }
    const u32 other = SampledIntoAnotherSurface(texture);
    EXPECT_EQ(At(2, 2, other), Argb(r.texture_left)) << r.row << ": the texture";
    EXPECT_EQ(At(13, 2, other), Argb(r.texture_right)) << r.row << ": the texture";
    EXPECT_EQ(At(2, 2, color_), Argb(r.surface_left)) << r.row << ": the surface";
    EXPECT_EQ(At(13, 2, color_), Argb(r.surface_right)) << r.row << ": the surface";
  }
}

// A surface cleared whole holds one value until something else writes it,
// and a resolve of it meanwhile is a clear of the destination. Each row
// writes the surface after its clear, then resolves it whole (owed until
// read) or all but its last column (copied at once); the texture shows
// what the surface held.
TEST_F(HostBackendTest, AResolveAfterAClearCarriesWhatWasWrittenSince) {
  constexpr u32 kCleared = 0xFF000000;
  const struct {
    const char* row;
    u32 quad = 0;           // drawn into the top left quarter
    u32 corner = 0;         // cleared into the top left quarter
    u32 cleared_again = 0;  // cleared whole
    u32 top_left, bottom_right;
  } rows[] = {
      {"nothing written", 0, 0, 0, kCleared, kCleared},
      {"a quad drawn", 0xFFFF0000, 0, 0, 0xFFFF0000, kCleared},
      {"a corner cleared apart", 0, 0xFF0000FF, 0, 0xFF0000FF, kCleared},
      {"cleared whole again", 0, 0, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00},
  };
  const u32 corner = image_.Reserve(sizeof(GpuRect));
  *tol::memory::Translate<GpuRect>(corner) = {0, 0, kSize / 2, kSize / 2};
  const u32 part = image_.Reserve(sizeof(GpuRect));
  *tol::memory::Translate<GpuRect>(part) = {0, 0, kSize - 1, kSize};
  const u32 other = Surface(40, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  for (const u32 rect : {0u, part}) {
    for (const auto& r : rows) {
      const std::string row = std::string(r.row) + (rect == 0 ? ", resolved whole" : ", resolved in part");
      GpuSetRenderTarget(device_, 0, color_);
      GpuSetPixelShader(device_, colour_);
      GpuSetTexture(device_, 0, 0, GpuFetchSlotDirtyBit(0));
      const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
      ClearColour(kCleared);
      if (r.quad != 0) DrawQuad(Quad(-1, 1, 0, 0, r.quad));
      if (r.corner != 0) GpuClear(device_, 1, corner, kGpuClearColor, r.corner, 0.0f, 0);
      if (r.cleared_again != 0) ClearColour(r.cleared_again);
      GpuResolve(device_, 0, rect, texture, 0, 0, 0, 0, 0.0f, 0, 0);
      GpuSetRenderTarget(device_, 0, other);
      ClearColour(0xFFFFFFFF);
      GpuSetPixelShader(device_, textured);
      GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
      DrawQuad(FullQuad(0xFFFFFFFF));
      EXPECT_EQ(At(2, 2, other), Argb(r.top_left)) << row;
      EXPECT_EQ(At(12, 12, other), Argb(r.bottom_right)) << row;
    }
  }
}

// A clear resolved into all of a texture that already holds that clear's
// value writes nothing; each row writes the texture in between another
// way, after which the same resolve must write it again.
TEST_F(HostBackendTest, TheSameClearResolvedAgainLeavesItsValueWhateverWroteTheTextureBetween) {
  constexpr u32 kCleared = 0xFF0000FF;
  const struct {
    const char* row;
    u32 drawn;  // drawn into the top left quarter of the surface resolved between
  } rows[] = {{"nothing between", 0}, {"a drawn surface resolved between", 0xFFFF0000}};
  const u32 other = Surface(40, kColourFormat);
  const u32 out = Surface(80, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  const auto sampled = [&](u32 texture, u32 x, u32 y) {
    GpuSetRenderTarget(device_, 0, out);
    GpuSetPixelShader(device_, textured);
    GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
    DrawQuad(FullQuad(0xFFFFFFFF));
    GpuSetTexture(device_, 0, 0, GpuFetchSlotDirtyBit(0));
    GpuSetPixelShader(device_, colour_);
    return At(x, y, out);
  };
  for (const auto& r : rows) {
    const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
    GpuSetRenderTarget(device_, 0, color_);
    ClearColour(kCleared);
    GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
    EXPECT_EQ(sampled(texture, 2, 2), Argb(kCleared)) << r.row << ": the first resolve";
    if (r.drawn != 0) {
      GpuSetRenderTarget(device_, 0, other);
      ClearColour(0xFF000000);
      DrawQuad(Quad(-1, 1, 0, 0, r.drawn));
      GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
      EXPECT_EQ(sampled(texture, 2, 2), Argb(r.drawn)) << r.row << ": what was resolved between";
    }
    GpuSetRenderTarget(device_, 0, color_);
    ClearColour(kCleared);
    GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
    EXPECT_EQ(sampled(texture, 2, 2), Argb(kCleared)) << r.row << ": the second resolve";
    EXPECT_EQ(sampled(texture, 12, 12), Argb(kCleared)) << r.row << ": the second resolve";
  }
}

// A resolve that clears its whole surface after it leaves the texture the
// image from before the clear and the surface cleared; what is drawn into
// the surface later does not reach the texture; a resolve of part of the
// surface copies that part.
TEST_F(HostBackendTest, AResolveThatClearsItsSurfaceLeavesTheTextureTheImageBeforeTheClear) {
  const struct {
    const char* name;
    GpuRect rect;
    bool handed_over;
  } cases[] = {{"the whole surface", {0, 0, kSize, kSize}, true}, {"its left half", {0, 0, kSize / 2, kSize}, false}};
  for (const auto& c : cases) {
    GpuSetRenderTarget(device_, 0, color_);
    GpuSetPixelShader(device_, colour_);
    GpuSetTexture(device_, 0, 0, GpuFetchSlotDirtyBit(0));
    const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
    ClearColour(0xFF000000);
    DrawQuad(Quad(-1, 1, 0, 0, 0xFFFF0000));  // the top left quarter red
    const u32 rect = image_.Reserve(sizeof(GpuRect));
    *tol::memory::Translate<GpuRect>(rect) = c.rect;
    const u64 handed = GpuHostBackendReport().resolves_handed_over;
    GpuResolve(device_, gpu_resolve::kClearColor, rect, texture, 0, 0, 0, FloatsAt({0, 0, 1, 1}), 0.0f, 0, 0);
    EXPECT_EQ(GpuHostBackendReport().resolves_handed_over - handed, c.handed_over ? 1u : 0u) << c.name;
    EXPECT_EQ(At(2, 2), Argb(0xFF0000FF)) << c.name << ": the surface cleared";
    DrawQuad(FullQuad(0xFF00FF00));
    const u32 other = SampledIntoAnotherSurface(texture);
    EXPECT_EQ(At(2, 2, other), Argb(0xFFFF0000)) << c.name << ": the resolved quarter";
    EXPECT_EQ(At(5, 12, other), Argb(0xFF000000)) << c.name << ": the resolved clear";
    EXPECT_EQ(At(8, 8, color_), Argb(0xFF00FF00)) << c.name << ": the surface keeps what was drawn after";
  }
}

// A resolve into a texture of another colour format converts as it
// copies: a texture of one 8-bit channel shows the surface's red, not the
// guest's bytes under it.
TEST_F(HostBackendTest, AResolveIntoATextureOfOneChannelCarriesTheSurfacesRed) {
  const u32 texture = image_.Reserve(sizeof(GpuTextureHeader));
  ASSERT_NE(GpuInitTextureHeader(kSize, kSize, 1, 0, (kColourFormat & ~0x3Fu) | 0x02u, 0, 0, 0, 0, texture, 0, 0), 0u);
  const u32 data = (image_.Reserve(32 * 32 + 4096) + 4095) & ~4095u;
  std::memset(tol::memory::Translate<u8>(data), 0x11, 32 * 32);
  GpuRelocateResourceHeader(texture, data);
  ClearColour(0xFF80C040);
  GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
  const u32 other = SampledIntoAnotherSurface(texture);
  EXPECT_EQ(At(8, 8, other), (Pixel{0x80, 0, 0, 0xFF}));
}

// A resolve's image lives on the host only: another header over the same
// memory with the same format and size reads that image, whatever levels
// it gives, and never the guest's stale bytes there.
TEST_F(HostBackendTest, AHeaderOverAResolvedTexturesMemoryReadsTheResolvedImage) {
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
  ClearColour(0xFF00FF00);
  GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
  const u32 other = Surface(40, kColourFormat);
  GpuSetRenderTarget(device_, 0, other);
  ClearColour(0xFF000000);
  GpuSetPixelShader(device_, Shader(true, kTexturedHlsl));
  GpuSetTexture(device_, 0, HeaderOver(texture, 2, kColourFormat), GpuFetchSlotDirtyBit(0));
  const u64 uploads = GpuHostBackendReport().texture_uploads;
  DrawQuad(FullQuad(0xFFFFFFFF));
  EXPECT_EQ(At(8, 8, other), Argb(0xFF00FF00)) << "the resolved green, not the guest's grey";
  EXPECT_EQ(GpuHostBackendReport().texture_uploads, uploads) << "the guest's bytes were converted";
}

// What the processor writes over a resolve's image is in it from the next
// frame, as the console's GPU leaves the image in that memory: the texels
// written show the processor's bytes, the others still the resolved green.
TEST_F(HostBackendTest, TheProcessorsWritesOverAResolvedImageAreSeenFromTheNextFrame) {
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
  const u32 data = tol::memory::Translate<GpuTextureHeader>(texture)->fetch.words[1] & 0xFFFFF000u;
  ClearColour(0xFF00FF00);
  GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
  const u32 other = Surface(40, kColourFormat);
  GpuSetRenderTarget(device_, 0, other);
  GpuSetPixelShader(device_, Shader(true, kTexturedHlsl));
  GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
  GpuPresent(device_, 0, nullptr);
  // The top left four by four texels red (rows of the texture's 32-texel pitch).
  for (u32 y = 0; y < 4; ++y) {
    for (u32 x = 0; x < 4; ++x) Store<u32>(data + (y * 32 + x) * 4, 0xFFFF0000);
  }
  GpuPresent(device_, 0, nullptr);
  ClearColour(0xFF000000);
  DrawQuad(FullQuad(0xFFFFFFFF));
  EXPECT_EQ(At(1, 1, other), Argb(0xFFFF0000)) << "the texels the processor wrote";
  EXPECT_EQ(At(12, 12, other), Argb(0xFF00FF00)) << "the texels the resolve wrote";
  const u64 uploads = GpuHostBackendReport().texture_uploads;
  GpuPresent(device_, 0, nullptr);
  DrawQuad(FullQuad(0xFFFFFFFF));
  EXPECT_EQ(At(1, 1, other), Argb(0xFFFF0000));
  EXPECT_EQ(GpuHostBackendReport().texture_uploads, uploads) << "taken in again with nothing written";
}

// Depth resolved the same way: what the processor writes over the words a
// depth resolve left is in the depth image from the next frame. Read as
// colour, the texels it wrote show its words and the others the resolve's;
// a resolve of another part after it leaves them, as they are the depth
// image's own now.
TEST_F(HostBackendTest, TheProcessorsWordsOverADepthResolveAreSeenFromTheNextFrame) {
  const struct {
    const char* row;
    u32 format;
    u32 resolved;    // 1.0 over stencil 5A
    u32 written[2];  // the processor's words at (0, 0) and (1, 0)
    u32 part;        // 0 over stencil 3, resolved into the lower right quarter
  } rows[] = {
      {"floating-point depth", kDepthFormat, 0xF000005A, {0x12345678, 0x000ABC07}, 0x00000003},
      {"fixed-point depth", (kDepthFormat & ~0x3Fu) | 0x16u, 0xFFFFFF5A, {0x12345678, 0x3456789A}, 0x00000003},
  };
  const u32 other = Surface(40, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  const u32 part = image_.Reserve(sizeof(GpuRect));
  *tol::memory::Translate<GpuRect>(part) = {8, 8, 16, 16};
  const u32 point = Point(8, 8);
  const u64 skipped = GpuHostBackendReport().skips.size();
  u32 edram = 16;
  for (const auto& r : rows) {
    const u32 depth = Surface(edram, r.format);
    edram += 8;
    const u32 texture = SurfaceSizedTexture(r.format);
    const u32 data = tol::memory::Translate<GpuTextureHeader>(texture)->fetch.words[1] & 0xFFFFF000u;
    const u32 as_colour = HeaderOver(texture, 1, kColourFormat);
    const auto read_words = [&] { DrawSampledInto(other, textured, as_colour); };
    GpuSetDepthStencilSurface(device_, depth);
    GpuClear(device_, 0, 0, kGpuClearDepth | kGpuClearStencil, 0, 1.0f, 0x5A);
    GpuResolve(device_, gpu_resolve::kDepthStencil, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
    GpuSetDepthStencilSurface(device_, 0);
    read_words();
    EXPECT_EQ(At(0, 0, other), Argb(r.resolved)) << r.row << ": the resolve's words";
    GpuPresent(device_, 0, nullptr);
    Store<u32>(data, r.written[0]);
    Store<u32>(data + 4, r.written[1]);
    GpuPresent(device_, 0, nullptr);
    read_words();
    EXPECT_EQ(At(0, 0, other), Argb(r.written[0])) << r.row << ": the processor's word";
    EXPECT_EQ(At(1, 0, other), Argb(r.written[1])) << r.row << ": the processor's word";
    EXPECT_EQ(At(2, 0, other), Argb(r.resolved)) << r.row << ": the resolve's word beside them";
    EXPECT_EQ(At(12, 12, other), Argb(r.resolved)) << r.row << ": the resolve's word";
    GpuSetDepthStencilSurface(device_, depth);
    GpuClear(device_, 0, 0, kGpuClearDepth | kGpuClearStencil, 0, 0.0f, 3);
    GpuResolve(device_, gpu_resolve::kDepthStencil, part, texture, point, 0, 0, 0, 0.0f, 0, 0);
    GpuSetDepthStencilSurface(device_, 0);
    read_words();
    EXPECT_EQ(At(0, 0, other), Argb(r.written[0])) << r.row << ": the processor's word, after a resolve elsewhere";
    EXPECT_EQ(At(1, 0, other), Argb(r.written[1])) << r.row << ": the processor's word, after a resolve elsewhere";
    EXPECT_EQ(At(4, 4, other), Argb(r.resolved)) << r.row << ": the first resolve's word";
    EXPECT_EQ(At(12, 12, other), Argb(r.part)) << r.row << ": the second resolve's word";
    GpuSetRenderTarget(device_, 0, color_);
  }
  EXPECT_EQ(GpuHostBackendReport().skips.size(), skipped) << "nothing skipped";
}

// An image a resolve wrote that nothing has read for a while is let go of
// on the host, given back to the guest's bytes first, in the layout a
// texture reads them in: the memory read again is what the GPU wrote, with
// what the processor wrote over it since the host last looked. Per format:
// a colour resolve, and depth resolves of both depth formats (their words).
TEST_F(HostBackendTest, AResolvedImageTheHostLetsGoOfIsInTheGuestsBytesAfter) {
  const struct {
    const char* row;
    u32 format;
    bool depth;
    u32 word;  // what the resolve leaves in each texel
  } rows[] = {
      {"colour", kColourFormat, false, 0xFF00FF00},
      {"floating-point depth", kDepthFormat, true, 0xE80000C3},
      {"fixed-point depth", (kDepthFormat & ~0x3Fu) | 0x16u, true, 0xFFFFFFC3},
  };
  constexpr u32 kWritten = 0x11223344;  // the processor's, at (0, 0)
  const u32 other = Surface(40, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  const u64 skipped = GpuHostBackendReport().skips.size();
  u32 edram = 16;
  for (const auto& r : rows) {
    const u32 texture = SurfaceSizedTexture(r.format);
    const GpuFetchConstant& fetch = tol::memory::Translate<GpuTextureHeader>(texture)->fetch;
    const u32 data = fetch.words[1] & 0xFFFFF000u;
    const u32 pitch = ((fetch.words[0] >> 22) & 0x1FF) * 32;
    ASSERT_NE(pitch, 0u);
    for (u32 i = 0; i < pitch * kSize; ++i) Store<u32>(data + 4 * i, 0xFF808080);
    if (r.depth) {
      const u32 depth = Surface(edram, r.format);
      edram += 8;
      GpuSetDepthStencilSurface(device_, depth);
      GpuClear(device_, 0, 0, kGpuClearDepth | kGpuClearStencil, 0, r.format == kDepthFormat ? 0.75f : 1.0f, 0xC3);
      GpuResolve(device_, gpu_resolve::kDepthStencil, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
      GpuSetDepthStencilSurface(device_, 0);
    } else {
      GpuSetRenderTarget(device_, 0, color_);
      ClearColour(0xFF00FF00);
      GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
    }
    const u32 as_colour = HeaderOver(texture, 1, kColourFormat);
    const auto read = [&] { DrawSampledInto(other, textured, as_colour); };
    read();
    EXPECT_EQ(At(8, 8, other), Argb(r.word)) << r.row << ": read while the host holds the image";
    GpuPresent(device_, 0, nullptr);
    Store<u32>(data, kWritten);
    for (u32 i = 0; i < 1200; ++i) GpuPresent(device_, 0, nullptr);
    EXPECT_EQ(tol::memory::Load<u32>(data), kWritten) << r.row << ": the processor's word";
    EXPECT_EQ(tol::memory::Load<u32>(data + 4), r.word) << r.row << ": the word beside it";
    EXPECT_EQ(tol::memory::Load<u32>(data + ((kSize - 1) * pitch + kSize - 1) * 4), r.word)
        << r.row << ": the last texel";
    EXPECT_EQ(tol::memory::Load<u32>(data + (kSize * 4)), 0xFF808080u) << r.row << ": the row's padding, untouched";
    read();
    EXPECT_EQ(At(0, 0, other), Argb(kWritten)) << r.row << ": read again, the processor's word";
    EXPECT_EQ(At(8, 8, other), Argb(r.word)) << r.row << ": read again, the GPU's";
  }
  EXPECT_EQ(GpuHostBackendReport().skips.size(), skipped) << "nothing skipped";
}

// A texture owed the image of a surface that holds one value when the
// surface changes (is drawn into, or cleared whole again before its clear
// was written) takes that value without a write then. Each row reads the
// texture, or writes part of it, another way afterwards and must find the
// value; a depth texture read as its words and given back to the guest too.
TEST_F(HostBackendTest, ATextureOwedASurfacesOneValueHoldsItWhenFirstReadAfterTheSurfaceChanged) {
  enum class Read : u8 { kSampled, kPartResolved, kPresented, kLetGo, kProcessorWrote, kResolvedWholeAgain };
  enum class Change : u8 { kClearedAgain, kDrawnInto };
  constexpr u32 kOwed = 0xFF0000FF;       // the surface's clear, resolved whole
  constexpr u32 kAfter = 0xFF00FF00;      // what the surface holds next
  constexpr u32 kPart = 0xFFFF0000;       // another surface's, resolved into the top left quarter
  constexpr u32 kWritten = 0x11223344;    // the processor's, at (0, 0)
  constexpr u32 kDepthWord = 0xE80000C3;  // depth 0.75 over stencil 0xC3, as the resolve leaves it
  const u32 textured = Shader(true, kTexturedHlsl);
  const u32 part = Surface(64, kColourFormat);
  const u32 other = Surface(40, kColourFormat);
  const u64 skipped = GpuHostBackendReport().skips.size();
  const auto word_at = [](u32 texture, u32 x, u32 y) {
    const GpuFetchConstant& fetch = tol::memory::Translate<GpuTextureHeader>(texture)->fetch;
    const u32 pitch = ((fetch.words[0] >> 22) & 0x1FF) * 32;
    return (fetch.words[1] & 0xFFFFF000u) + (y * pitch + x) * 4;
  };
  for (const bool depth : {false, true}) {
    for (const Change change : {Change::kClearedAgain, Change::kDrawnInto}) {
      for (const Read read : {Read::kSampled, Read::kPartResolved, Read::kPresented, Read::kLetGo,
                              Read::kProcessorWrote, Read::kResolvedWholeAgain}) {
        if (depth && (change == Change::kDrawnInto || (read != Read::kSampled && read != Read::kLetGo))) continue;
        const std::string row = std::string(depth ? "depth" : "colour") +
                                (change == Change::kClearedAgain ? " cleared again" : " drawn into") + ", read " +
                                std::to_string(static_cast<int>(read));
        GpuSetRenderTarget(device_, 0, color_);
        GpuSetPixelShader(device_, colour_);
        GpuSetTexture(device_, 0, 0, GpuFetchSlotDirtyBit(0));
        u32 texture = 0;
        u32 sampled = 0;
        if (depth) {
          texture = DepthResolve(0.75f, 0xC3);
          GpuSetDepthStencilSurface(device_, depth_);
          GpuClear(device_, 0, 0, kGpuClearDepth | kGpuClearStencil, 0, 0.25f, 0x11);
          GpuSetDepthStencilSurface(device_, 0);
          sampled = HeaderOver(texture, 1, kColourFormat);
        } else {
          texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
          sampled = texture;
          ClearColour(kOwed);
          GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
          if (change == Change::kClearedAgain) {
            ClearColour(kAfter);
          } else {
            DrawQuad(FullQuad(kAfter));
          }
        }
        const u32 want = depth ? kDepthWord : kOwed;
        u32 want_top_left = want;
        u32 want_origin = want;
        switch (read) {
          case Read::kSampled:
            break;
          case Read::kPartResolved: {
            GpuSetRenderTarget(device_, 0, part);
            ClearColour(kPart);
            const u32 rect = image_.Reserve(sizeof(GpuRect));
            *tol::memory::Translate<GpuRect>(rect) = {0, 0, kSize / 2, kSize / 2};
            GpuResolve(device_, 0, rect, texture, 0, 0, 0, 0, 0.0f, 0, 0);
            want_top_left = want_origin = kPart;
            break;
          }
          case Read::kPresented: {
            GpuPresent(device_, texture, nullptr);
            const auto frame = GpuHostBackendReadPresented();
            ASSERT_TRUE(frame.has_value()) << row;
            for (const u32 x : {2u, 12u}) {
              const u8* p = frame->rgba.data() + (size_t{12} * frame->width + x) * 4;
              EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), Argb(want)) << row << ": presented at " << x;
            }
            break;
          }
          case Read::kLetGo:
            for (u32 i = 0; i < 1200; ++i) GpuPresent(device_, 0, nullptr);
            EXPECT_EQ(tol::memory::Load<u32>(word_at(texture, 0, 0)), want) << row << ": the first texel's word";
            EXPECT_EQ(tol::memory::Load<u32>(word_at(texture, kSize - 1, kSize - 1)), want)
                << row << ": the last texel's word";
            break;
          case Read::kProcessorWrote:
            GpuPresent(device_, 0, nullptr);
            Store<u32>(word_at(texture, 0, 0), kWritten);
            want_origin = kWritten;
            break;
          case Read::kResolvedWholeAgain:
            // The same value again, resolved whole and then drawn over: the
            // texture owed it must still be written.
            GpuSetRenderTarget(device_, 0, color_);
            ClearColour(kOwed);
            GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
            DrawQuad(FullQuad(kPart));
            break;
        }
        DrawSampledInto(other, textured, sampled);
        EXPECT_EQ(At(0, 0, other), Argb(want_origin)) << row << ": the first texel";
        EXPECT_EQ(At(2, 2, other), Argb(want_top_left)) << row << ": in the top left quarter";
        EXPECT_EQ(At(12, 12, other), Argb(want)) << row << ": outside it";
        GpuSetRenderTarget(device_, 0, color_);
      }
    }
  }
  EXPECT_EQ(GpuHostBackendReport().skips.size(), skipped) << "nothing skipped";
}

// A clear of part of a surface that holds one value throughout, the
// clear's own, changes nothing and leaves what the surface owes owed; each
// row ends with a clear of the top left quarter, which must hold that
// clear's value after, and the rest what the rows left there.
TEST_F(HostBackendTest, AClearOfPartOfASurfaceLeavesWhatTheSurfaceHeldAroundIt) {
  constexpr u32 kHeld = 0xFF0000FF;
  const GpuRect quarter{0, 0, kSize / 2, kSize / 2};
  const struct {
    const char* row;
    u32 drawn;    // drawn over the bottom right quarter before, 0: none
    u32 cleared;  // the quarter's clear
    u32 rest;     // what the bottom right quarter holds after
  } rows[] = {
      {"the value it holds", 0, kHeld, kHeld},
      {"the value it holds but another alpha", 0, 0x800000FF, kHeld},
      {"another value", 0, 0xFF00FF00, kHeld},
      {"the value it held before a draw", 0xFFFF0000, kHeld, 0xFFFF0000},
  };
  const u32 rect = image_.Reserve(sizeof(GpuRect));
  *tol::memory::Translate<GpuRect>(rect) = quarter;
  const u32 textured = Shader(true, kTexturedHlsl);
  const u32 other = Surface(40, kColourFormat);
  for (const auto& r : rows) {
    GpuSetRenderTarget(device_, 0, color_);
    GpuSetPixelShader(device_, colour_);
    GpuSetTexture(device_, 0, 0, GpuFetchSlotDirtyBit(0));
    ClearColour(kHeld);
    const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
    GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
    if (r.drawn != 0) DrawQuad(Quad(0, 0, 1, -1, r.drawn));
    GpuClear(device_, 1, rect, kGpuClearColor, r.cleared, 0.0f, 0);
    EXPECT_EQ(At(2, 2), Argb(r.cleared)) << r.row << ": the quarter cleared";
    EXPECT_EQ(At(12, 12), Argb(r.rest)) << r.row << ": the quarter drawn or left";
    EXPECT_EQ(At(12, 2), Argb(kHeld)) << r.row << ": the held value beside";
    DrawSampledInto(other, textured, texture);
    EXPECT_EQ(At(2, 2, other), Argb(kHeld)) << r.row << ": the resolve made before";
    EXPECT_EQ(At(12, 12, other), Argb(kHeld)) << r.row << ": the resolve made before";
  }
}

// A first resolve into part of a texture leaves the rest of it as the
// guest's bytes there, not undefined.
TEST_F(HostBackendTest, AFirstResolveIntoPartOfATextureLeavesTheGuestsBytesAroundIt) {
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF0000FF));
  ClearColour(0xFF00FF00);
  const u32 rect = image_.Reserve(sizeof(GpuRect));
  *tol::memory::Translate<GpuRect>(rect) = {0, 0, 8, 8};
  GpuResolve(device_, 0, rect, texture, 0, 0, 0, 0, 0.0f, 0, 0);
  const u32 other = SampledIntoAnotherSurface(texture);
  EXPECT_EQ(At(2, 2, other), Argb(0xFF00FF00)) << "the resolved rectangle";
  EXPECT_EQ(At(12, 12, other), Argb(0xFF0000FF)) << "the guest's texels around it";
  EXPECT_EQ(At(12, 2, other), Argb(0xFF0000FF)) << "the guest's texels around it";
}

// A tiled header over a resolve's memory reads the resolved image: the
// refusal of tiled memory is for the guest's own bytes.
TEST_F(HostBackendTest, ATiledHeaderOverAResolvesMemoryReadsTheResolvedImage) {
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
  ClearColour(0xFF00FF00);
  GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
  const u32 tiled = HeaderOver(texture, 1, kColourFormat);
  auto& tiled_word = tol::memory::Translate<GpuTextureHeader>(tiled)->fetch.words[0];
  tiled_word = tiled_word | 0x80000000u;
  const u32 other = SampledIntoAnotherSurface(tiled);
  EXPECT_EQ(At(8, 8, other), Argb(0xFF00FF00));
  EXPECT_EQ(GpuHostBackendReport().skips.count("a tiled texture layout, which nothing here converts"), 0u);
}

// The depth restore reads a depth resolve as 32-bit colour of its size:
// each texel is the word the console's resolve leaves, the 24-bit
// floating-point depth in the top 24 bits (A R G), stencil in the low 8
// (B), and each resolve's depth is read after it.
TEST_F(HostBackendTest, ADepthResolveReadAsColourIsItsDepthAndStencilWords) {
  const u32 depth_texture = DepthResolve(1.0f, 0x5A);
  const u32 as_colour = HeaderOver(depth_texture, 1, kColourFormat);
  const u32 other = Surface(40, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  const u64 skipped = GpuHostBackendReport().skips.size();
  const struct {
    const char* row;
    float depth;
    u32 stencil;
    u32 word;
  } rows[] = {
      {"depth 1.0 (exponent 15, mantissa 0) over stencil 5A", 1.0f, 0x5A, 0xF000005A},
      {"the next resolve: depth 0.75 (exponent 14, mantissa 80000) over stencil C3", 0.75f, 0xC3, 0xE80000C3},
      {"depth 0 over stencil 01", 0.0f, 0x01, 0x00000001},
  };
  for (const auto& r : rows) {
    DepthResolve(r.depth, r.stencil, depth_texture);
    GpuSetRenderTarget(device_, 0, other);
    GpuSetPixelShader(device_, textured);
    ClearColour(0xFF000000);
    GpuSetTexture(device_, 0, as_colour, GpuFetchSlotDirtyBit(0));
    DrawQuad(FullQuad(0xFFFFFFFF));
    EXPECT_EQ(At(8, 8, other), Argb(r.word)) << r.row;
  }
  EXPECT_EQ(GpuHostBackendReport().skips.size(), skipped) << "nothing skipped";
}

// A depth surface that holds one value gives the same words whether they
// are made as a fill or drawn: each depth below is read once straight after
// its clear, and once after two draws that change its stencil and change it
// back, which leave every value as it was but the surface no longer known to
// hold one (the words are then drawn). The depths reach each branch of the
// floating-point conversion: the top, the bottom of the normal range, below
// it, a value whose mantissa is cut.
TEST_F(HostBackendTest, DepthWordsOfASurfaceHoldingOneValueAreThoseTheDrawMakes) {
  const u32 depth_texture = DepthResolve(0.0f, 0);
  const u32 as_colour = HeaderOver(depth_texture, 1, kColourFormat);
  const u32 other = Surface(40, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  const u64 skipped = GpuHostBackendReport().skips.size();
  const struct {
    const char* row;
    float depth;
    u32 word;  // over stencil 0x6C
  } rows[] = {
      {"1.0", 1.0f, 0xF000006C},
      {"just under 1.0", 0.999999f, 0xEFFFFD6C},
      {"a third", 1.0f / 3.0f, 0xD555556C},
      {"2^-14, the smallest normal", 0x1p-14f, 0x1000006C},
      {"2^-15, below the normal range", 0x1p-15f, 0x0800006C},
      {"1.5 x 2^-20", 0x1.8p-20f, 0x0060006C},
      {"0", 0.0f, 0x0000006C},
  };
  const auto read_words = [&] { return DrawnThrough(as_colour, other, textured); };
  for (const auto& r : rows) {
    DepthResolve(r.depth, 0x6C, depth_texture);
    EXPECT_EQ(read_words(), Argb(r.word)) << r.row << ", as a fill";
    DrawnDepthResolve(r.depth, 0x6C, {gpu_stencil::kIncrementWrap, gpu_stencil::kDecrementWrap}, depth_texture);
    EXPECT_EQ(read_words(), Argb(r.word)) << r.row << ", drawn";
  }
  // The surface cleared whole again before the words are read hands its
  // image to the texture, which still holds what was resolved.
  DepthResolve(1.0f / 3.0f, 0x6C, depth_texture);
  GpuSetDepthStencilSurface(device_, depth_);
  GpuClear(device_, 0, 0, kGpuClearDepth | kGpuClearStencil, 0, 1.0f, 0x01);
  GpuSetDepthStencilSurface(device_, 0);
  EXPECT_EQ(read_words(), Argb(0xD555556C)) << "the surface cleared again after its resolve";
  EXPECT_EQ(GpuHostBackendReport().skips.size(), skipped) << "nothing skipped";
}

// Depth words filled from a depth that holds one value are not filled
// again while the depth resolved holds the same value; a fill after words
// drawn from depth that did not (its stencil incremented) must write them
// again.
TEST_F(HostBackendTest, DepthWordsOfTheSameValueAgainAreFilledAgainOnlyAfterOthers) {
  const u32 depth_texture = DepthResolve(0.75f, 0xC3);
  const u32 as_colour = HeaderOver(depth_texture, 1, kColourFormat);
  const u32 other = Surface(40, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  const auto read_words = [&] { return DrawnThrough(as_colour, other, textured); };
  EXPECT_EQ(read_words(), Argb(0xE80000C3)) << "0.75 filled";
  DepthResolve(0.75f, 0xC3, depth_texture);
  EXPECT_EQ(read_words(), Argb(0xE80000C3)) << "0.75 again";
  DepthResolve(0.25f, 0x11, depth_texture);
  EXPECT_EQ(read_words(), Argb(0xD0000011)) << "0.25 filled";
  DepthResolve(0.75f, 0xC3, depth_texture);
  EXPECT_EQ(read_words(), Argb(0xE80000C3)) << "0.75 filled after 0.25";
  DrawnDepthResolve(0.75f, 0xC3, {gpu_stencil::kIncrementWrap}, depth_texture);
  EXPECT_EQ(read_words(), Argb(0xE80000C4)) << "drawn, the stencil incremented";
  DepthResolve(0.75f, 0xC3, depth_texture);
  EXPECT_EQ(read_words(), Argb(0xE80000C3)) << "0.75 filled after the drawn words";
}

// A draw whose stencil operation leaves the value a cleared surface holds
// (in the bits it writes) leaves the surface holding it; one that changes
// it does not. Either way the depth words read after a whole resolve carry
// the stencil the draw left (depth 0.5).
TEST_F(HostBackendTest, AStencilOperationOverOneValueLeavesWhatItWrites) {
  const u32 depth_texture = DepthResolve(0.0f, 0);
  const u32 as_colour = HeaderOver(depth_texture, 1, kColourFormat);
  const u32 other = Surface(40, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  const struct {
    const char* row;
    u32 cleared;
    u32 op;
    u32 reference;
    u32 write_mask;
    u32 left;  // the stencil after the draw
  } rows[] = {
      {"the held value replaced", 0x05, gpu_stencil::kReplace, 0x05, 0xFF, 0x05},
      {"another value replaced", 0x05, gpu_stencil::kReplace, 0x09, 0xFF, 0x09},
      {"another value, equal in the written bits", 0x05, gpu_stencil::kReplace, 0x15, 0x0F, 0x05},
      {"another value, unequal in the written bits", 0x05, gpu_stencil::kReplace, 0x15, 0xF0, 0x15},
      {"zero over zero", 0x00, gpu_stencil::kZero, 0x00, 0xFF, 0x00},
      {"zero over a value", 0x05, gpu_stencil::kZero, 0x00, 0xFF, 0x00},
      {"zero over a value outside the written bits", 0x05, gpu_stencil::kZero, 0x00, 0xF0, 0x05},
      {"incremented", 0x05, gpu_stencil::kIncrementWrap, 0x05, 0xFF, 0x06},
  };
  for (const auto& r : rows) {
    GpuSetDepthStencilSurface(device_, depth_);
    GpuClear(device_, 0, 0, kGpuClearDepth | kGpuClearStencil, 0, 0.5f, r.cleared);
    GpuSetStencilEnable(device_, 1);
    GpuSetStencilFunc(device_, gpu_compare::kAlways);
    GpuSetStencilRef(device_, r.reference);
    GpuSetStencilWriteMask(device_, r.write_mask);
    GpuSetStencilPassOp(device_, r.op);
    DrawQuad(FullQuad(0xFFFFFFFF));
    GpuSetStencilPassOp(device_, gpu_stencil::kKeep);
    GpuSetStencilWriteMask(device_, 0xFF);
    GpuSetStencilEnable(device_, 0);
    GpuResolve(device_, gpu_resolve::kDepthStencil, 0, depth_texture, 0, 0, 0, 0, 0.0f, 0, 0);
    GpuSetDepthStencilSurface(device_, 0);
    EXPECT_EQ(DrawnThrough(as_colour, other, textured), Argb(0xE0000000 | r.left)) << r.row;
  }
}

// A depth resolve of part of a surface to a point of its texture carries
// depth and stencil both, texel for texel, and leaves the rest of the
// texture as it was; read as colour, each texel is its depth and stencil
// word. Per depth format: the part holds a corner cleared apart.
// A part of a depth surface resolved again while the surface holds the one
// value it held at the last resolve writes nothing, and the colour words
// made from the texture stand (no conversion again); a draw that cannot
// write depth or stencil leaves the surface holding that value, one that
// does write depth, or another clear, changes what the words read.
TEST_F(HostBackendTest, ADepthPartResolvedAgainUnchangedLeavesItsColourWordsAsTheyWere) {
  const u32 texture = SurfaceSizedTexture(kDepthFormat);
  const u32 as_colour = HeaderOver(texture, 1, kColourFormat);
  const u32 other = Surface(40, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  const u32 part = image_.Reserve(sizeof(GpuRect));
  *tol::memory::Translate<GpuRect>(part) = {0, 0, 8, 8};
  const auto clear = [&](float depth) { GpuClear(device_, 0, 0, kGpuClearDepth | kGpuClearStencil, 0, depth, 3); };
  const auto draw_depth = [&](bool depth_test) {
    GpuSetRenderTarget(device_, 0, color_);
    GpuSetPixelShader(device_, colour_);
    GpuSetDepthTestEnable(device_, depth_test ? 1 : 0);
    GpuSetDepthWriteEnable(device_, 1);
    GpuSetDepthFunc(device_, gpu_compare::kAlways);
    DrawQuad(FullQuad(0xFFFFFFFF, 0.25f));
    GpuSetDepthTestEnable(device_, 0);
  };
  const struct {
    const char* row;
    std::function<void()> before;  // with the depth surface bound, before the resolve
    u32 word;                      // the words then read, stencil 3
    u64 conversions;               // of the words, by that resolve
  } rows[] = {
      {"cleared to 0.5", [&] { clear(0.5f); }, 0xE0000003, 1},
      {"cleared to 0.5 again", [&] { clear(0.5f); }, 0xE0000003, 0},
      {"a draw with no depth test between", [&] { draw_depth(false); }, 0xE0000003, 0},
      {"a draw writing depth 0.25", [&] { draw_depth(true); }, 0xD0000003, 1},
      {"cleared to 0.75", [&] { clear(0.75f); }, 0xE8000003, 1},
  };
  for (const auto& r : rows) {
    GpuSetDepthStencilSurface(device_, depth_);
    r.before();
    GpuResolve(device_, gpu_resolve::kDepthStencil, part, texture, 0, 0, 0, 0, 0.0f, 0, 0);
    GpuSetDepthStencilSurface(device_, 0);
    const u64 uploads = GpuHostBackendReport().texture_uploads;
    GpuSetRenderTarget(device_, 0, other);
    GpuSetPixelShader(device_, textured);
    ClearColour(0xFF000000);
    GpuSetTexture(device_, 0, as_colour, GpuFetchSlotDirtyBit(0));
    DrawQuad(FullQuad(0xFFFFFFFF));
    EXPECT_EQ(At(4, 4, other), Argb(r.word)) << r.row;
    EXPECT_EQ(GpuHostBackendReport().texture_uploads - uploads, r.conversions) << r.row << ": words made again";
    GpuSetTexture(device_, 0, 0, GpuFetchSlotDirtyBit(0));
  }
}

TEST_F(HostBackendTest, APartOfADepthSurfaceResolvedToAPointCarriesItsDepthAndStencilWords) {
  struct Value {
    float depth;
    u32 stencil;
    u32 word;
  };
  const struct {
    const char* row;
    u32 format;
    Value before, surface, corner;
  } rows[] = {
      {"floating-point depth",
       kDepthFormat,
       {0.0f, 0x01, 0x00000001},
       {1.0f, 0x5A, 0xF000005A},
       {0.75f, 0xC3, 0xE80000C3}},
      {"fixed-point depth",
       (kDepthFormat & ~0x3Fu) | 0x16u,
       {0.0f, 0x01, 0x00000001},
       {1.0f, 0x5A, 0xFFFFFF5A},
       {0.0f, 0xC3, 0x000000C3}},
  };
  const u32 other = Surface(40, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  const u32 rects = image_.Reserve(2 * sizeof(GpuRect));
  // The corner cleared apart, and the part resolved: 8 x 8 from (2, 2) to (6, 4).
  *tol::memory::Translate<GpuRect>(rects) = {2, 2, 6, 6};
  *tol::memory::Translate<GpuRect>(rects + sizeof(GpuRect)) = {2, 2, 10, 10};
  const u32 point = Point(6, 4);
  const u64 skipped = GpuHostBackendReport().skips.size();
  u32 edram = 16;
  for (const auto& r : rows) {
    const u32 depth = Surface(edram, r.format);
    edram += 8;
    const u32 texture = SurfaceSizedTexture(r.format);
    GpuSetDepthStencilSurface(device_, depth);
    const u32 both = kGpuClearDepth | kGpuClearStencil;
    GpuClear(device_, 0, 0, both, 0, r.before.depth, r.before.stencil);
    GpuResolve(device_, gpu_resolve::kDepthStencil, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
    GpuClear(device_, 0, 0, both, 0, r.surface.depth, r.surface.stencil);
    GpuClear(device_, 1, rects, both, 0, r.corner.depth, r.corner.stencil);
    GpuResolve(device_, gpu_resolve::kDepthStencil, rects + sizeof(GpuRect), texture, point, 0, 0, 0, 0.0f, 0, 0);
    GpuSetDepthStencilSurface(device_, 0);
    GpuSetRenderTarget(device_, 0, other);
    GpuSetPixelShader(device_, textured);
    ClearColour(0xFF000000);
    GpuSetTexture(device_, 0, HeaderOver(texture, 1, kColourFormat), GpuFetchSlotDirtyBit(0));
    DrawQuad(FullQuad(0xFFFFFFFF));
    EXPECT_EQ(At(6, 4, other), Argb(r.corner.word)) << r.row << ": the corner's first texel";
    EXPECT_EQ(At(9, 7, other), Argb(r.corner.word)) << r.row << ": the corner's last texel";
    EXPECT_EQ(At(10, 8, other), Argb(r.surface.word)) << r.row << ": past the corner";
    EXPECT_EQ(At(13, 11, other), Argb(r.surface.word)) << r.row << ": the part's last texel";
    EXPECT_EQ(At(5, 4, other), Argb(r.before.word)) << r.row << ": left of the part";
    EXPECT_EQ(At(14, 11, other), Argb(r.before.word)) << r.row << ": right of the part";
    EXPECT_EQ(At(6, 12, other), Argb(r.before.word)) << r.row << ": below the part";
    GpuSetRenderTarget(device_, 0, color_);
  }
  EXPECT_EQ(GpuHostBackendReport().skips.size(), skipped) << "nothing skipped";
}

TEST_F(HostBackendTest, SurfacesAtDifferentOnChipOffsetsKeepTheirOwnPixels) {
  const u32 other = Surface(40, kColourFormat);
  ClearColour(0xFFFF0000);
  GpuSetRenderTarget(device_, 0, other);
  ClearColour(0xFF0000FF);
  DrawQuad(Quad(-1, 1, 0, 0, 0xFF00FF00));
  EXPECT_EQ(At(8, 8, color_), Argb(0xFFFF0000));
  EXPECT_EQ(At(2, 2, color_), Argb(0xFFFF0000));
  EXPECT_EQ(At(8, 8, other), Argb(0xFF0000FF));
  EXPECT_EQ(At(2, 2, other), Argb(0xFF00FF00));
}

// A multisampled set is made as a surface of its first tile (half the
// picture high) and drawn under predicated tiling: the host draws the
// tiles once, so the whole picture, the second tile's rows too, lands in
// the texture the tiling's end resolves into.
TEST_F(HostBackendTest, APictureDrawnInTilesIsResolvedWhole) {
  const u32 params = image_.Reserve(sizeof(GpuSurfaceParameters));
  Store<u32>(params, 40);
  const u32 tile =
      GpuCreateSurface(kSize, kSize / 2, kColourFormat, 1, tol::memory::Translate<GpuSurfaceParameters>(params));
  const u32 tiles = image_.Reserve(2 * sizeof(GpuRect));
  tol::memory::Translate<GpuRect>(tiles)[0] = {0, 0, static_cast<tol::s32>(kSize), static_cast<tol::s32>(kSize / 2)};
  tol::memory::Translate<GpuRect>(tiles)[1] = {0, static_cast<tol::s32>(kSize / 2), static_cast<tol::s32>(kSize),
                                               static_cast<tol::s32>(kSize)};
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF808080));
  GpuSetRenderTarget(device_, 0, tile);
  GpuBeginTiling(device_, 0, 2, tiles, 0, 0.0f, 0);
  ClearColour(0xFF000000);
  DrawQuad(Quad(-1, 1, 1, -0.5f, 0xFF00FF00));  // all but the bottom quarter's rows
  GpuEndTiling(device_, 0, 0, texture, 0, 0.0f, 0, 0);
  const u32 other = SampledIntoAnotherSurface(texture);
  EXPECT_EQ(At(2, 2, other), Argb(0xFF00FF00)) << "the first tile";
  EXPECT_EQ(At(2, 10, other), Argb(0xFF00FF00)) << "the second tile";
  EXPECT_EQ(At(kSize - 1, 11, other), Argb(0xFF00FF00)) << "the second tile's last column";
  EXPECT_EQ(At(kSize - 1, kSize - 1, other), Argb(0xFF000000)) << "the clear, on the last row";
}

// Each face of a cube and each slice of an array texture resolved from a
// cleared surface, then sampled back by direction and by slice.
TEST_F(HostBackendTest, ResolvesLandInTheirCubeFaceAndArraySlice) {
  // The array slice's fixture has a translation of its own.
  GpuHostBackendDisable();
  GpuHostBackendOptions options = Options();
  options.translator = TranslateWithArrayFixture;
  ASSERT_TRUE(GpuHostBackendEnable(options));
  const u32 colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  const u32 cube = image_.Reserve(sizeof(GpuTextureHeader));
  ASSERT_NE(GpuInitCubeTextureHeader(kSize, 1, 0, kColourFormat, 0, 0, 0, 0, cube, 0, 0), 0u);
  // Room for the faces' and slices' texels in guest memory (a face's rows
  // and its height padded to 32), which nothing reads while resolves hold
  // their images.
  const auto room = [&](u32 images) { return (image_.Reserve(images * 32 * 32 * 4 + 4096) + 4095) & ~4095u; };
  GpuRelocateResourceHeader(cube, room(6));
  const u32 array = image_.Reserve(sizeof(GpuTextureHeader));
  ASSERT_NE(GpuInitArrayTextureHeader(kSize, kSize, 3, 1, 0, kColourFormat, 0, 0, 0, 0, array, 0, 0), 0u);
  GpuRelocateResourceHeader(array, room(3));
  for (u32 face = 0; face < 6; ++face) {
    ClearColour(colours[face]);
    GpuResolve(device_, 0, 0, cube, 0, 0, face, 0, 0.0f, 0, 0);
    if (face < 3) GpuResolve(device_, 0, 0, array, 0, 0, face, 0, 0.0f, 0, 0);
  }
  const u32 out = Surface(40, kColourFormat);
  GpuSetRenderTarget(device_, 0, out);
  GpuSetTexture(device_, 0, cube, GpuFetchSlotDirtyBit(0));
  GpuSetPixelShader(device_, Shader(true, kCubeHlsl));
  const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (u32 face = 0; face < 6; ++face) {
    SetPixelConstant({directions[face][0], directions[face][1], directions[face][2], 0});
    DrawQuad(FullQuad(0xFFFFFFFF));
    EXPECT_EQ(At(8, 8, out), Argb(colours[face])) << "cube face " << face;
  }
  GpuSetTexture(device_, 0, array, GpuFetchSlotDirtyBit(0));
  GpuSetPixelShader(device_, Shader(true, kArrayFixture));
  for (u32 slice = 0; slice < 3; ++slice) {
    SetPixelConstant({static_cast<float>(slice), 0, 0, 0});
    DrawQuad(FullQuad(0xFFFFFFFF));
    EXPECT_EQ(At(8, 8, out), Argb(colours[slice])) << "array slice " << slice;
  }
}

TEST_F(HostBackendTest, AlphaTestIsDoneByThePixelShaderWithTheDrawStateBlock) {
  const struct {
    u32 function;
    u32 reference;
    bool drawn;
  } cases[] = {{gpu_compare::kGreaterEqual, 0x40, true},
               {gpu_compare::kGreaterEqual, 0x41, false},
               {gpu_compare::kLess, 0x41, true},
               {gpu_compare::kNever, 0, false}};
  GpuSetAlphaTestEnable(device_, 1);
  for (const auto& c : cases) {
    ClearColour(0xFF000000);
    GpuSetAlphaFunc(device_, c.function);
    GpuSetAlphaRef(device_, c.reference);
    DrawQuad(FullQuad(0x40FFFFFF));
    EXPECT_EQ(At(8, 8), Argb(c.drawn ? 0x40FFFFFF : 0xFF000000))
        << "function " << c.function << " against " << c.reference;
  }
}

// A present shows the presented rectangle as the display does: scaled to
// the rectangle's output size with its filter (0 point, else linear), each
// channel through the gamma ramp the game set. The texture's left half is
// red, its right half blue, its top left texel a dim orange.
struct PresentCase {
  const char* name;
  GpuPresentRect rect;
  bool ramp;                                               // red inverted, green halved, blue as it is
  u32 width, height;                                       // of the presented frame
  std::vector<std::pair<std::array<u32, 2>, u32>> pixels;  // (x, y) and A R G B, within one step
};

void PrintTo(const PresentCase& c, std::ostream* out) { *out << c.name; }

class PresentTest : public HostBackendTest, public ::testing::WithParamInterface<PresentCase> {};

TEST_P(PresentTest, ThePresentedFrameIsThePictureAsTheDisplayShowsIt) {
  const PresentCase& c = GetParam();
  std::vector<u32> texels(kSize * kSize);
  for (u32 i = 0; i < texels.size(); ++i) texels[i] = i % kSize < kSize / 2 ? 0xFFFF0000 : 0xFF0000FF;
  texels[0] = 0xFF804020;
  const u32 texture = Texture(kSize, kSize, texels);
  GpuGammaRamp ramp{};
  for (u32 i = 0; i < 256; ++i) {
    ramp.red[i] = static_cast<u16>(65535 - i * 257);
    ramp.green[i] = static_cast<u16>(i * 257 / 2);
    ramp.blue[i] = static_cast<u16>(i * 257);
  }
  if (c.ramp) GpuSetGammaRamp(device_, 0, &ramp);
  const u32 rect = image_.Reserve(sizeof(GpuPresentRect));
  *tol::memory::Translate<GpuPresentRect>(rect) = c.rect;
  GpuPresent(device_, texture, tol::memory::Translate<GpuPresentRect>(rect));
  const auto frame = GpuHostBackendReadPresented();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, c.width);
  EXPECT_EQ(frame->height, c.height);
  for (const auto& [at, argb] : c.pixels) {
    if (at[0] >= frame->width || at[1] >= frame->height) {
      ADD_FAILURE() << "no pixel (" << at[0] << ", " << at[1] << ")";
      continue;
    }
    const u8* p = frame->rgba.data() + (size_t{at[1]} * frame->width + at[0]) * 4;
    const Pixel got{p[0], p[1], p[2], p[3]};
    const Pixel want = Argb(argb);
    EXPECT_TRUE(std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1 &&
                got.a == want.a)
        << "(" << at[0] << ", " << at[1] << ") is " << got << ", not " << want;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Presents, PresentTest,
    ::testing::Values(
        // Its own size: the part of the texture the rectangle names.
        PresentCase{
            "ThePartAtItsOwnSize", {0, 0, 8, 8, 8, 8, 0}, false, 8, 8, {{{0, 0}, 0xFF804020}, {{7, 7}, 0xFFFF0000}}},
        PresentCase{
            "TheWholeAtTwiceItsSizeByPoints",
            {0, 0, kSize, kSize, 2 * kSize, 2 * kSize, 0},
            false,
            2 * kSize,
            2 * kSize,
            {{{1, 1}, 0xFF804020}, {{2, 0}, 0xFFFF0000}, {{kSize - 1, 9}, 0xFFFF0000}, {{kSize, 9}, 0xFF0000FF}}},
        // Linear: the two texels at the halves' seam blend in the pixels
        // beside it.
        PresentCase{"TheWholeAtTwiceItsSizeLinear",
                    {0, 0, kSize, kSize, 2 * kSize, 2 * kSize, 1},
                    false,
                    2 * kSize,
                    2 * kSize,
                    {{{kSize - 1, 9}, 0xFFBF0040}, {{kSize, 9}, 0xFF4000BF}, {{4, 9}, 0xFFFF0000}}},
        PresentCase{"HalfItsSize",
                    {0, 0, kSize, kSize, kSize / 2, kSize / 2, 0},
                    false,
                    kSize / 2,
                    kSize / 2,
                    {{{1, 1}, 0xFFFF0000}, {{kSize / 2 - 1, 1}, 0xFF0000FF}}},
        PresentCase{"ThroughTheGammaRamp",
                    {0, 0, kSize, kSize, kSize, kSize, 0},
                    true,
                    kSize,
                    kSize,
                    {{{0, 0}, 0xFF7F2020}, {{1, 1}, 0xFF000000}, {{kSize - 1, 1}, 0xFFFF00FF}}},
        PresentCase{"ThroughTheRampAtTwiceItsSize",
                    {0, 0, kSize, kSize, 2 * kSize, 2 * kSize, 0},
                    true,
                    2 * kSize,
                    2 * kSize,
                    {{{1, 1}, 0xFF7F2020}, {{2 * kSize - 1, 1}, 0xFFFF00FF}}},
        // No output size: the shown part's.
        PresentCase{"NoOutputSize", {0, 0, 8, 8, 0, 0, 0}, false, 8, 8, {{{0, 0}, 0xFF804020}}}),
    [](const ::testing::TestParamInfo<PresentCase>& info) { return std::string(info.param.name); });

// A window's link, recorded: its render context is an own surfaceless one,
// and each frame handed over is kept as the window would take it.
class RecordingLink final : public tol::ui::HostGpuLink {
 public:
  bool MakeRenderContextCurrent() override {
    gpu_gl::OwnContextOptions options;
    options.rasterizer_threads = 1;
    options.shader_cache = ORV_GL_TEST_SHADER_CACHE;
    return context_.MakeOwn(options);
  }
  void ReleaseRenderContext() override { context_.Release(); }
  void SubmitFrame(const tol::ui::HostFrame& frame) override { frames.push_back(frame); }
  std::vector<tol::ui::HostFrame> frames;

 private:
  gpu_gl::GlContext context_;
};

// A frame shown at its own size is handed to the window as it was drawn,
// with the game's gamma ramp for the window to show it through; an
// identity ramp is handed over as none.
TEST_F(HostBackendTest, AFrameHandedToTheWindowCarriesTheGammaRampTheGameSet) {
  RecordingLink link;
  gpu_gl::Backend& backend = gpu_gl::TheBackend();
  {
    auto& s = gpu_state::Get();
    std::lock_guard guard(s.lock);
    bool started = false;
    backend.Submit([&] { started = backend.StartLinked(link); });
    ASSERT_TRUE(started) << backend.failure();
  }
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF804020));
  GpuGammaRamp ramp{};
  GpuGammaRamp identity{};
  for (u32 i = 0; i < 256; ++i) {
    ramp.red[i] = static_cast<u16>(65535 - i * 257);
    ramp.green[i] = static_cast<u16>(i * 257 / 2);
    ramp.blue[i] = static_cast<u16>(i * 257);
    identity.red[i] = static_cast<u16>(i * 257);
    identity.green[i] = static_cast<u16>(i * 257);
    identity.blue[i] = static_cast<u16>(i * 257);
  }
  GpuSetGammaRamp(device_, 0, &ramp);
  GpuPresent(device_, texture, nullptr);
  GpuSetGammaRamp(device_, 0, &identity);
  GpuPresent(device_, texture, nullptr);
  {
    auto& s = gpu_state::Get();
    std::lock_guard guard(s.lock);
    // The link's context goes on the thread it is current on.
    backend.Submit([&] {
      backend.Stop();
      link.ReleaseRenderContext();
    });
  }
  ASSERT_EQ(link.frames.size(), 2u) << "each present handed to the window";
  const tol::ui::HostFrame& first = link.frames[0];
  EXPECT_EQ(first.width, kSize);
  EXPECT_EQ(first.height, kSize);
  ASSERT_TRUE(first.ramp.has_value()) << "the game's ramp goes with the frame";
  for (const u32 i : {0u, 1u, 128u, 255u}) {
    EXPECT_EQ(first.ramp->red[i], ramp.red[i].value()) << "red " << i;
    EXPECT_EQ(first.ramp->green[i], ramp.green[i].value()) << "green " << i;
    EXPECT_EQ(first.ramp->blue[i], ramp.blue[i].value()) << "blue " << i;
  }
  EXPECT_FALSE(link.frames[1].ramp.has_value()) << "an identity ramp changes nothing the window shows";
}

// A frame drawn again with the same states makes no GL state call at all;
// a buffer's vertices are converted again only when they change.
TEST_F(HostBackendTest, ARepeatedFrameMakesNoStateCallAndConvertsNothingAgain) {
  const u32 buffer = GpuCreateBuffer(4 * kStride, 0, 0);
  ASSERT_NE(buffer, 0u);
  const u32 data = tol::memory::Load<u32>(buffer + 24) & ~3u;
  tol::memory::Copy(data, Vertices(FullQuad(0xFF00FF00)), 4 * kStride);
  GpuSetStreamSource(device_, 0, buffer, 0, kStride, GpuStreamDirtyBit(0));
  GpuSetDeviceModeFlag(device_, 1);
  const auto frame = [&] {
    GpuSetBlendControl(device_, 0, Word(gpu_blend::kSourceAlpha, gpu_blend::kAdd, gpu_blend::kInverseSourceAlpha));
    GpuDrawPrimitive(device_, kGpuPrimitiveQuadList, 0, 4);
    GpuSetBlendControl(device_, 0, gpu_blend::kOpaqueWord);
    GpuDrawPrimitive(device_, kGpuPrimitiveQuadList, 0, 4);
  };
  frame();
  frame();
  const GpuHostBackendStatus before = GpuHostBackendReport();
  frame();
  const GpuHostBackendStatus after = GpuHostBackendReport();
  // Blending goes on and off once each frame; nothing else changes.
  EXPECT_EQ(after.state_calls - before.state_calls, 2u);
  EXPECT_EQ(after.vertex_uploads, before.vertex_uploads);
  EXPECT_EQ(At(8, 8), Argb(0xFF00FF00));
  // One colour changed in guest memory: drawn with the new one.
  for (u32 v = 0; v < 4; ++v) Store<u32>(data + v * kStride + 20, 0xFFFF0000);
  frame();
  EXPECT_GT(GpuHostBackendReport().vertex_uploads, after.vertex_uploads);
  EXPECT_EQ(At(8, 8), Argb(0xFFFF0000));
  // The same draw twice over with nothing between makes no state call.
  const u64 calls = GpuHostBackendReport().state_calls;
  GpuDrawPrimitive(device_, kGpuPrimitiveQuadList, 0, 4);
  GpuDrawPrimitive(device_, kGpuPrimitiveQuadList, 0, 4);
  EXPECT_EQ(GpuHostBackendReport().state_calls, calls);
}

// One buffer drawn through two layouts in a frame keeps a host copy for
// each: frames like the first convert nothing again.
TEST_F(HostBackendTest, ABufferDrawnTwoWaysKeepsBothCopiesFromFrameToFrame) {
  const u32 buffer = GpuCreateBuffer(4 * kStride, 0, 0);
  ASSERT_NE(buffer, 0u);
  tol::memory::Copy(tol::memory::Load<u32>(buffer + 24) & ~3u, Vertices(FullQuad(0xFF00FF00)), 4 * kStride);
  const u32 colour_only = GpuCreateVertexLayout(Elements(
      {Element(0, 0, kGpuElementFloat3, kGpuUsagePosition), Element(0, 20, kGpuElementColour, kGpuUsageColor), End()}));
  GpuSetStreamSource(device_, 0, buffer, 0, kStride, GpuStreamDirtyBit(0));
  const auto frame = [&] {
    GpuSetVertexLayout(device_, layout_);
    GpuDrawPrimitive(device_, kGpuPrimitiveQuadList, 0, 4);
    GpuSetVertexLayout(device_, colour_only);
    GpuDrawPrimitive(device_, kGpuPrimitiveQuadList, 0, 4);
    GpuPresent(device_, 0, nullptr);
  };
  frame();
  const u64 uploads = GpuHostBackendReport().vertex_uploads;
  for (u32 i = 0; i < 3; ++i) frame();
  EXPECT_EQ(GpuHostBackendReport().vertex_uploads, uploads) << "a copy converted again for the other layout";
  EXPECT_EQ(At(8, 8), Argb(0xFF00FF00));
}

// A frame like the last allocates nothing per draw: frames of the same
// draws, ten or a hundred and ten of each kind (from memory, from a bound
// buffer, indexed from a bound buffer, a rectangle list, and one through a
// pixel shader whose registers hold the same values, one of them zeros),
// allocate as much as each other once the first frames made what they
// keep.
TEST_F(HostBackendTest, AFrameLikeTheLastAllocatesNothingPerDraw) {
  // As the program runs: the recording of calls is a test facility.
  recorder().SetRecording(false);
  const u32 buffer = GpuCreateBuffer(4 * kStride, 0, 0);
  ASSERT_NE(buffer, 0u);
  tol::memory::Copy(tol::memory::Load<u32>(buffer + 24) & ~3u, Vertices(FullQuad(0xFF00FF00)), 4 * kStride);
  const u32 indices = GpuCreateBuffer(6 * 2, 0, 0);
  ASSERT_NE(indices, 0u);
  const u32 index_data = tol::memory::Load<u32>(indices + 24) & ~3u;
  const tol::u16 triangles[] = {0, 1, 2, 0, 2, 3};
  for (u32 i = 0; i < 6; ++i) Store<tol::u16>(index_data + 2 * i, triangles[i]);
  const u32 quad = Vertices(FullQuad(0xFF0000FF));
  const u32 rectangle = Vertices({{0.5f, 0.5f, 0.5f, 0, 0, 0xFFFFFFFF},
                                  {-0.5f, 0.5f, 0.5f, 0, 0, 0xFFFFFFFF},
                                  {-0.5f, -0.5f, 0.5f, 0, 0, 0xFFFFFFFF}});
  const u32 identity = FloatsAt({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const u32 biased = Shader(true, R"(float4 tint : register(c0);
float4 bias : register(c1);
float4 main(float4 c : COLOR0) : COLOR { return c * tint + bias; }
)");
  const u32 tint_and_no_bias = FloatsAt({0.5f, 1, 1, 1, 0, 0, 0, 0});
  const auto frame = [&](u32 draws) {
    ClearColour(0xFF000000);
    for (u32 n = 0; n < draws; ++n) {
      GpuSetPixelShader(device_, biased);
      GpuSetShaderFloatConstants(device_, 0, tint_and_no_bias, 2, GpuConstantGroupDirtyBit(0));
      GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveQuadList, 4, quad, kStride);
      GpuSetPixelShader(device_, colour_);
      GpuSetShaderConstantsF(device_, 0, identity, 4, GpuConstantGroupDirtyBit(0));
      GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveQuadList, 4, quad, kStride);
      GpuSetStreamSource(device_, 0, buffer, 0, kStride, GpuStreamDirtyBit(0));
      GpuDrawPrimitive(device_, kGpuPrimitiveQuadList, 0, 4);
      GpuSetIndexBuffer(device_, indices);
      GpuDrawIndexedPrimitive(device_, kGpuPrimitiveTriangleList, 0, 0, 6);
      GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveRectangleList, 3, rectangle, kStride);
    }
    GpuPresent(device_, 0, nullptr);
  };
  for (u32 i = 0; i < 3; ++i) frame(110);
  const auto allocations = [&](u32 draws) {
    const tol::u64 before = orv::testing::AllocationsSoFar();
    frame(draws);
    return orv::testing::AllocationsSoFar() - before;
  };
  const tol::u64 few = allocations(10);
  const tol::u64 many = allocations(110);
  EXPECT_EQ(many, few) << "allocations that grow with the draws: " << few << " for 50 draws, " << many << " for 550";
  EXPECT_EQ(GpuHostBackendReport().draws % 5, 0u);
}

// A block-compressed texture as the console keeps it, its blocks in
// big-endian 16-bit units, drawn on point sampling and read back: each row
// gives one 4 x 4 block's bytes as the guest stores them and the colours of
// its four texel rows (the texels of a row alike, or as said), so that a
// block read in another byte order (32-bit units, or none) shows other
// colours or alphas.
struct CompressedCase {
  const char* name;
  u32 format;  // low six bits
  std::vector<u8> guest;
  std::array<std::array<u32, 4>, 4> argb;  // by texel row, then column
  u8 tolerance = 0;                        // of the rows a decoder interpolates
};
void PrintTo(const CompressedCase& c, std::ostream* out) { *out << c.name; }
class CompressedTextureTest : public HostBackendTest, public ::testing::WithParamInterface<CompressedCase> {};

TEST_P(CompressedTextureTest, TheBlocksDecodeAsTheGuestStoredThem) {
  const CompressedCase& c = GetParam();
  const u32 header = image_.Reserve(sizeof(GpuTextureHeader));
  const u32 format = (kColourFormat & ~0x3Fu) | c.format;
  ASSERT_NE(GpuInitTextureHeader(4, 4, 1, 0, format, 0, 0, 0, 0, header, 0, 0), 0u);
  const u32 data = (image_.Reserve(2 * 4096) + 4095) & ~4095u;
  for (u32 i = 0; i < c.guest.size(); ++i) Store<u8>(data + i, c.guest[i]);
  GpuRelocateResourceHeader(header, data);
  GpuSetPixelShader(device_, Shader(true, kTexturedHlsl));
  GpuSetTexture(device_, 0, header, GpuFetchSlotDirtyBit(0));
  ClearColour(0xFF000000);
  DrawQuad(FullQuad(0xFFFFFFFF));
  for (u32 y = 0; y < 4; ++y) {
    for (u32 x = 0; x < 4; ++x) {
      const Pixel got = At(4 * x + 2, 4 * y + 2);
      const Pixel want = Argb(c.argb[y][x]);
      const auto near = [&](u8 a, u8 b) { return std::abs(int{a} - int{b}) <= c.tolerance; };
      EXPECT_TRUE(near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b) && near(got.a, want.a))
          << "texel (" << x << ", " << y << "): " << got << ", not " << want;
    }
  }
}

constexpr std::array<u32, 4> Row(u32 argb) { return {argb, argb, argb, argb}; }

INSTANTIATE_TEST_SUITE_P(
    Formats, CompressedTextureTest,
    ::testing::Values(
        // Colours red (F800) and blue (001F), four-colour mode; the texel
        // rows take indices 0, 1, 2, 3 (0x00, 0x55, 0xAA, 0xFF).
        CompressedCase{"Dxt1",
                       0x12,
                       {0xF8, 0x00, 0x00, 0x1F, 0x55, 0x00, 0xFF, 0xAA},
                       {Row(0xFFFF0000), Row(0xFF0000FF), Row(0xFFAA0055), Row(0xFF5500AA)},
                       3},
        // Explicit alphas, four bits a texel: row 0 F E D C, row 1 0 4 8 C,
        // rows 2 and 3 opaque; colours red (F800) and green (07E0), rows 0
        // and 1 index 0, rows 2 and 3 index 1.
        CompressedCase{
            "Dxt3",
            0x13,
            {0xCD, 0xEF, 0xC8, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0x00, 0x07, 0xE0, 0x00, 0x00, 0x55, 0x55},
            {std::array<u32, 4>{0xFFFF0000, 0xEEFF0000, 0xDDFF0000, 0xCCFF0000},
             std::array<u32, 4>{0x00FF0000, 0x44FF0000, 0x88FF0000, 0xCCFF0000}, Row(0xFF00FF00), Row(0xFF00FF00)}},
        // Interpolated alphas between FF and 00, row 1 index 1 (00), the
        // others index 0 (FF); colours as the last, rows 0 and 1 index 0,
        // rows 2 and 3 index 1.
        CompressedCase{"Dxt5",
                       0x14,
                       {0x00, 0xFF, 0x90, 0x00, 0x00, 0x24, 0x00, 0x00, 0xF8, 0x00, 0x07, 0xE0, 0x00, 0x00, 0x55, 0x55},
                       {Row(0xFFFF0000), Row(0x00FF0000), Row(0xFF00FF00), Row(0xFF00FF00)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A texture of one level is sampled from that level however small it is
// drawn: a checker of single texels drawn at an eighth of its size shows
// its black or white texels, never the grey a mip chain would average.
// A vertex shader's sampler sN reads the texture of fetch slot 16 + N:
// each row samples its texel into the vertex colour.
TEST_F(HostBackendTest, AVertexShadersSamplerReadsTheTextureOfItsFetchSlot) {
  const u32 sampling = Shader(false, R"(sampler2D s0 : register(s0);
sampler2D s3 : register(s3);
float4 which : register(c4);
struct Out { float4 position : POSITION; float4 color : COLOR0; };
Out main(float4 p : POSITION) {
  Out o;
  o.position = p;
  o.color = which.x > 0 ? tex2Dlod(s3, float4(0.5, 0.5, 0, 0)) : tex2Dlod(s0, float4(0.5, 0.5, 0, 0));
  return o;
}
)");
  GpuSetVertexShader(device_, sampling);
  GpuSetTexture(device_, 16, Texture(1, 1, {0xFF00FF00}), GpuFetchSlotDirtyBit(16));
  GpuSetTexture(device_, 19, Texture(1, 1, {0xFFFF00FF}), GpuFetchSlotDirtyBit(19));
  const struct {
    float which;
    u32 argb;
  } rows[] = {{0.0f, 0xFF00FF00}, {1.0f, 0xFFFF00FF}};
  for (const auto& row : rows) {
    ClearColour(0xFF000000);
    GpuSetShaderConstantsF(device_, 4, FloatsAt({row.which, 0, 0, 0}), 1, GpuConstantGroupDirtyBit(1));
    DrawQuad(FullQuad(0xFFFFFFFF));
    EXPECT_EQ(At(8, 8), Argb(row.argb)) << "sampler " << (row.which > 0 ? 3 : 0);
  }
}

TEST_F(HostBackendTest, ATextureOfOneLevelIsSampledFromItsOwnTexelsWhenMinified) {
  std::vector<u32> checker(kSize * kSize);
  for (u32 i = 0; i < checker.size(); ++i) checker[i] = ((i / kSize + i % kSize) & 1) != 0 ? 0xFFFFFFFF : 0xFF000000;
  GpuSetPixelShader(device_, Shader(true, kTexturedHlsl));
  GpuSetTexture(device_, 0, Texture(kSize, kSize, checker), GpuFetchSlotDirtyBit(0));
  ClearColour(0xFF0000FF);
  DrawQuad(Quad(-1, 1, -0.75f, 0.75f, 0xFFFFFFFF));  // 2 x 2 pixels
  for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{1u, 1u}}) {
    const Pixel p = At(x, y);
    EXPECT_TRUE(p == Argb(0xFFFFFFFF) || p == Argb(0xFF000000)) << "(" << x << ", " << y << ") " << p;
  }
}

TEST_F(HostBackendTest, ATextureIsConvertedAgainInTheFrameAfterItsDataChanged) {
  const u32 texture = Texture(2, 2, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000});
  GpuSetPixelShader(device_, Shader(true, kTexturedHlsl));
  GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
  DrawQuad(FullQuad(0xFFFFFFFF));
  EXPECT_EQ(At(8, 8), Argb(0xFFFF0000));
  const u32 data = tol::memory::Translate<GpuTextureHeader>(texture)->fetch.words[1] & 0xFFFFF000u;
  for (u32 i = 0; i < 4; ++i) Store<u32>(data + i * 4, 0xFF0000FF);
  for (u32 i = 0; i < 2; ++i) Store<u32>(data + 32 * 4 + i * 4, 0xFF0000FF);
  GpuPresent(device_, 0, nullptr);
  const u64 uploads = GpuHostBackendReport().texture_uploads;
  DrawQuad(FullQuad(0xFFFFFFFF));
  EXPECT_EQ(At(8, 8), Argb(0xFF0000FF));
  EXPECT_EQ(GpuHostBackendReport().texture_uploads, uploads + 1);
  GpuPresent(device_, 0, nullptr);
  DrawQuad(FullQuad(0xFFFFFFFF));
  EXPECT_EQ(GpuHostBackendReport().texture_uploads, uploads + 1) << "unchanged data is not converted again";
}

// Every texture, framebuffer and buffer the back end makes is in the live
// host object counts while it lives, and none is left there once it stops.
// A frame whose textures' guest data nobody wrote compares none of it with
// what the host converted (where the kernel tells written pages apart);
// each way of writing a texture's bytes is still seen in the next frame,
// the write of a system call too, and only the texture written is
// compared again. The full compare stands where pages are not told apart.
TEST_F(HostBackendTest, OnlyTexturesWhoseGuestPagesWereWrittenAreComparedAgain) {
  const u32 first = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFFFF0000));
  const u32 second = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0xFF00FF00));
  const u32 data = tol::memory::Translate<GpuTextureHeader>(first)->fetch.words[1] & 0xFFFFF000u;
  const u64 bytes = 32 * 32 * 4;  // a texture's data: rows of its pitch, 32 of them
  const u32 other = Surface(40, kColourFormat);
  const u32 textured = Shader(true, kTexturedHlsl);
  // The first texture over the whole surface, texel for pixel, then the
  // second over its right half.
  const auto frame = [&] {
    GpuPresent(device_, 0, nullptr);
    GpuSetRenderTarget(device_, 0, other);
    GpuSetPixelShader(device_, textured);
    GpuSetTexture(device_, 0, first, GpuFetchSlotDirtyBit(0));
    DrawQuad(FullQuad(0xFFFFFFFF));
    GpuSetTexture(device_, 0, second, GpuFetchSlotDirtyBit(0));
    DrawQuad(Quad(0, 1, 1, -1, 0xFFFFFFFF));
  };
  const bool told_apart = tol::memory::GuestWriteWatch::Get().Available();
  const struct {
    const char* row;
    std::function<void()> write;  // into the first texture's top left texel
    u32 word;
  } rows[] = {
      {"a store", [&] { Store<u32>(data, 0xFF0000FF); }, 0xFF0000FF},
      {"a copy",
       [&] {
         tol::memory::Write(data, std::array<u8, 4>{0xFF, 0x10, 0x20, 0x30}.data(), 4);
       },
       0xFF102030},
      {"a system call",
       [&] {
         int ends[2];
         ASSERT_EQ(pipe(ends), 0);
         const u8 word[4] = {0xFF, 0x40, 0x50, 0x60};
         ASSERT_EQ(write(ends[1], word, 4), 4);
         EXPECT_EQ(read(ends[0], tol::memory::Translate<u8>(data), 4), 4);
         close(ends[0]);
         close(ends[1]);
       },
       0xFF405060},
  };
  for (const auto& r : rows) {
    // Two frames for the textures to settle: the first compares once more
    // what it took in as the pages were first watched.
    for (u32 i = 0; i < 3; ++i) frame();
    const GpuHostBackendStatus settled = GpuHostBackendReport();
    frame();
    const GpuHostBackendStatus unchanged = GpuHostBackendReport();
    if (told_apart) {
      EXPECT_EQ(unchanged.texture_bytes_compared, settled.texture_bytes_compared) << r.row << ": nothing written";
    } else {
      EXPECT_EQ(unchanged.texture_bytes_compared - settled.texture_bytes_compared, 2 * bytes) << r.row;
    }
    r.write();
    frame();
    const GpuHostBackendStatus written = GpuHostBackendReport();
    EXPECT_EQ(At(0, 0, other), Argb(r.word)) << r.row << ": the written texel";
    EXPECT_EQ(At(4, 4, other), Argb(0xFFFF0000)) << r.row << ": the first texture's others";
    EXPECT_EQ(At(12, 12, other), Argb(0xFF00FF00)) << r.row << ": the second texture";
    EXPECT_EQ(written.texture_uploads - unchanged.texture_uploads, 1u) << r.row << ": the first converted again";
    EXPECT_EQ(written.texture_bytes_compared - unchanged.texture_bytes_compared, told_apart ? bytes : 2 * bytes)
        << r.row << ": compared";
  }
}

TEST_F(HostBackendTest, TheLiveHostObjectCountsHoldTheBackEndsObjectsUntilItStops) {
  GpuHostBackendDisable();
  const tol::ui::HostGpuObjectCounts idle = tol::ui::LiveHostGpuObjects();
  ASSERT_TRUE(GpuHostBackendEnable(Options()));
  // The copy draws' own objects, made at the start: their four programs,
  // their vertex array, their two samplers.
  const tol::ui::HostGpuObjectCounts started = tol::ui::LiveHostGpuObjects();
  EXPECT_EQ(started.programs - idle.programs, 4);
  EXPECT_EQ(started.vertex_arrays - idle.vertex_arrays, 1);
  EXPECT_EQ(started.samplers - idle.samplers, 2);
  EXPECT_EQ(started.shaders, idle.shaders) << "the copy draws' shaders are freed once linked";
  const u32 buffer = GpuCreateBuffer(4 * kStride, 0, 0);
  ASSERT_NE(buffer, 0u);
  tol::memory::Copy(tol::memory::Load<u32>(buffer + 24) & ~3u, Vertices(FullQuad(0xFF00FF00)), 4 * kStride);
  GpuSetStreamSource(device_, 0, buffer, 0, kStride, GpuStreamDirtyBit(0));
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0));
  GpuSetDepthStencilSurface(device_, depth_);
  GpuClear(device_, 0, 0, kGpuClearColor | kGpuClearDepth, 0xFF000000, 1.0f, 0);
  GpuDrawPrimitive(device_, kGpuPrimitiveQuadList, 0, 4);
  GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
  GpuPresent(device_, texture, nullptr);
  const tol::ui::HostGpuObjectCounts busy = tol::ui::LiveHostGpuObjects();
  // The colour and depth surfaces, the resolve's texture and the presented frame.
  EXPECT_GE(busy.textures - idle.textures, 4);
  // The surfaces' framebuffer, and the resolve's and the present's two.
  EXPECT_GE(busy.render_targets - idle.render_targets, 3);
  // The vertex buffer's copy, the quads' indices and the stream room.
  EXPECT_GE(busy.buffers - idle.buffers, 3);
  GpuHostBackendDisable();
  const tol::ui::HostGpuObjectCounts after = tol::ui::LiveHostGpuObjects();
  EXPECT_EQ(after.textures, idle.textures) << "textures left live";
  EXPECT_EQ(after.render_targets, idle.render_targets) << "framebuffers left live";
  EXPECT_EQ(after.buffers, idle.buffers) << "buffers left live";
  EXPECT_EQ(after.programs, idle.programs) << "programs left live";
  EXPECT_EQ(after.vertex_arrays, idle.vertex_arrays) << "vertex arrays left live";
  EXPECT_EQ(after.samplers, idle.samplers) << "samplers left live";
}

// A fresh address space (the next test, the next fuzz input) resets the
// runtime's state, and that reaches the back end: the host objects it made
// for the guest's buffers, textures and surfaces go with it.
TEST_F(HostBackendTest, TheRuntimesResetLetsGoOfTheHostObjectsMadeForTheGuest) {
  // What lives for good (the quads' indices, the stream room) is made before the count.
  DrawQuad(FullQuad(0xFFFFFFFF));
  GpuPresent(device_, 0, nullptr);
  const tol::ui::HostGpuObjectCounts before = tol::ui::LiveHostGpuObjects();
  const u32 buffer = GpuCreateBuffer(4 * kStride, 0, 0);
  ASSERT_NE(buffer, 0u);
  tol::memory::Copy(tol::memory::Load<u32>(buffer + 24) & ~3u, Vertices(FullQuad(0xFF00FF00)), 4 * kStride);
  GpuSetStreamSource(device_, 0, buffer, 0, kStride, GpuStreamDirtyBit(0));
  const u32 texture = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0));
  const u32 other = Surface(40, kColourFormat);
  GpuSetRenderTarget(device_, 0, other);
  GpuDrawPrimitive(device_, kGpuPrimitiveQuadList, 0, 4);
  GpuResolve(device_, 0, 0, texture, 0, 0, 0, 0, 0.0f, 0, 0);
  GpuSetRenderTarget(device_, 0, color_);
  GpuPresent(device_, 0, nullptr);
  const tol::ui::HostGpuObjectCounts busy = tol::ui::LiveHostGpuObjects();
  ASSERT_GT(busy.textures, before.textures);
  ASSERT_GT(busy.buffers, before.buffers);
  GpuRecorder::Get().Reset();
  const tol::ui::HostGpuObjectCounts after = tol::ui::LiveHostGpuObjects();
  EXPECT_LT(after.textures, busy.textures) << "the guest's textures and surfaces stay live";
  EXPECT_LT(after.buffers, busy.buffers) << "the guest's buffer stays live";
}

// Every kind of host object the back end keeps for the guest goes once the
// guest has not used it for a while: a scene that makes one of each (a
// buffer's vertices, a texture, a resolve's texture, a surface and its
// framebuffer, samplers, shaders, a program, a vertex array) and then
// frames that draw nothing leave the live counts where they were before
// it, and the scene drawn again after that draws as it did.
TEST_F(HostBackendTest, HostObjectsTheGuestNoLongerUsesAreLetGo) {
  const u32 buffer = GpuCreateBuffer(4 * kStride, 0, 0);
  ASSERT_NE(buffer, 0u);
  tol::memory::Copy(tol::memory::Load<u32>(buffer + 24) & ~3u, Vertices(FullQuad(0xFFFFFFFF)), 4 * kStride);
  const u32 texture = Texture(2, 2, {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00});
  const u32 resolved = Texture(kSize, kSize, std::vector<u32>(kSize * kSize, 0));
  const u32 textured = Shader(true, kTexturedHlsl);
  const u32 other = Surface(40, kColourFormat);
  const auto scene = [&] {
    GpuSetRenderTarget(device_, 0, other);
    GpuSetDepthStencilSurface(device_, depth_);
    GpuClear(device_, 0, 0, kGpuClearColor | kGpuClearDepth, 0xFF000000, 0.0f, 0);
    GpuSetPixelShader(device_, textured);
    GpuSetTexture(device_, 0, texture, GpuFetchSlotDirtyBit(0));
    GpuSetStreamSource(device_, 0, buffer, 0, kStride, GpuStreamDirtyBit(0));
    GpuDrawPrimitive(device_, kGpuPrimitiveQuadList, 0, 4);
    GpuResolve(device_, 0, 0, resolved, 0, 0, 0, 0, 0.0f, 0, 0);
    GpuSetDepthStencilSurface(device_, 0);
    GpuSetRenderTarget(device_, 0, color_);
    GpuSetTexture(device_, 0, resolved, GpuFetchSlotDirtyBit(0));
    GpuSetSamplerMinFilter(device_, 0, 1);
    GpuSetSamplerMagFilter(device_, 0, 1);
    DrawQuad(FullQuad(0xFFFFFFFF));
    GpuPresent(device_, 0, nullptr);
  };
  const auto idle_frames = [&] {
    for (u32 i = 0; i < 1200; ++i) GpuPresent(device_, 0, nullptr);
  };
  const auto counts = [] {
    const tol::ui::HostGpuObjectCounts c = tol::ui::LiveHostGpuObjects();
    return std::map<std::string, tol::s64>{{"textures", c.textures},
                                           {"framebuffers", c.render_targets},
                                           {"buffers", c.buffers},
                                           {"samplers", c.samplers},
                                           {"shaders", c.shaders},
                                           {"programs", c.programs},
                                           {"vertex arrays", c.vertex_arrays}};
  };
  // What lives for good (the quads' indices, the stream room, the frames
  // presented) is made before the count.
  DrawQuad(FullQuad(0xFFFFFFFF));
  idle_frames();
  const auto idle = counts();
  for (u32 run = 1; run <= 2; ++run) {
    scene();
    EXPECT_EQ(At(8, 8), Argb(0xFF00FF00)) << "run " << run;
    const auto busy = counts();
    idle_frames();
    const auto after = counts();
    for (const auto& [kind, count] : idle) {
      EXPECT_GT(busy.at(kind), count) << kind << " the scene makes, run " << run;
      EXPECT_EQ(after.at(kind), count) << kind << " left live after the frames that use none, run " << run;
    }
  }
}

// What cannot be drawn is skipped with its cause counted, and draws nothing.
TEST_F(HostBackendTest, WhatCannotBeDrawnIsSkippedAndCountedByCause) {
  struct Case {
    const char* cause;
    std::function<void()> set_up;
  };
  // Console microcode: sizeless, without the shader compiler's tag.
  const u32 blob = image_.Reserve(64);
  tol::memory::Store<u32>(blob, 0x00300000);
  const u32 blob_shader = GpuCreatePixelShader(device_, blob, 0);
  const u32 untranslated = Shader(true, kBrokenHlsl);
  const u32 odd_layout = GpuCreateVertexLayout(Elements({Element(0, 0, 0x002A2387, kGpuUsagePosition), End()}));
  const u32 tiled = Texture(2, 2, {0, 0, 0, 0});
  auto& tiled_word = tol::memory::Translate<GpuTextureHeader>(tiled)->fetch.words[0];
  tiled_word = tiled_word | 0x80000000u;
  const u32 odd_format = Texture(2, 2, {0, 0, 0, 0});
  auto& format_word = tol::memory::Translate<GpuTextureHeader>(odd_format)->fetch.words[1];
  format_word = (format_word & ~0x3Fu) | 0x1Bu;
  const u32 textured = Shader(true, kTexturedHlsl);
  // A depth resolve's memory read as colour of half its size.
  const u32 depth_texture = DepthResolve(0.5f, 0);
  const u32 depth_as_colour = image_.Reserve(sizeof(GpuTextureHeader));
  ASSERT_NE(GpuInitTextureHeader(kSize / 2, kSize / 2, 1, 0, kColourFormat, 0, 0, 0, 0, depth_as_colour, 0, 0), 0u);
  GpuRelocateResourceHeader(depth_as_colour,
                            tol::memory::Translate<GpuTextureHeader>(depth_texture)->fetch.words[1] & ~0xFFFu);
  const std::vector<Case> cases = {
      {"a pixel shader without a text (console microcode, or none bound)",
       [&] { GpuSetPixelShader(device_, blob_shader); }},
      {"a pixel shader without a translation", [&] { GpuSetPixelShader(device_, untranslated); }},
      {"vertex element type 002A2387, which nothing here converts", [&] { GpuSetVertexLayout(device_, odd_layout); }},
      {"a tiled texture layout, which nothing here converts",
       [&] {
         GpuSetPixelShader(device_, textured);
         GpuSetTexture(device_, 0, tiled, GpuFetchSlotDirtyBit(0));
       }},
      {"texture format 0x1b, which nothing here converts",
       [&] {
         GpuSetPixelShader(device_, textured);
         GpuSetTexture(device_, 0, odd_format, GpuFetchSlotDirtyBit(0));
       }},
      {"a texture over memory a resolve wrote in another format or size, which nothing here converts",
       [&] {
         GpuSetPixelShader(device_, textured);
         GpuSetTexture(device_, 0, depth_as_colour, GpuFetchSlotDirtyBit(0));
       }},
  };
  for (const Case& c : cases) {
    GpuSetPixelShader(device_, colour_);
    GpuSetVertexLayout(device_, layout_);
    GpuSetTexture(device_, 0, 0, GpuFetchSlotDirtyBit(0));
    ClearColour(0xFF000000);
    c.set_up();
    const u64 before = GpuHostBackendReport().skips[c.cause];
    DrawQuad(FullQuad(0xFFFFFFFF));
    const GpuHostBackendStatus status = GpuHostBackendReport();
    EXPECT_EQ(status.skips.count(c.cause) != 0 ? status.skips.at(c.cause) : 0, before + 1) << c.cause;
    EXPECT_EQ(At(8, 8), Argb(0xFF000000)) << c.cause << ": drawn all the same";
  }
}

// A colour and depth surface the host cannot draw into together (their
// framebuffer is incomplete) draw nothing, each draw that tests depth
// counted as skipped; clears of them in part still clear each; the colour
// surface alone draws, and so does a draw that neither tests nor writes
// the depth surface bound with it.
TEST_F(HostBackendTest, SurfacesTheHostCannotDrawIntoTogetherSkipTheirDrawsAndCountThem) {
  GpuHostBackendDisable();
  GpuHostBackendOptions options = Options();
  options.refuse_target_pairs = true;
  ASSERT_TRUE(GpuHostBackendEnable(options));
  const std::string cause = "a colour and depth surface the host cannot draw into together";
  ClearColour(0xFF000000);
  GpuSetDepthStencilSurface(device_, depth_);
  GpuSetDepthTestEnable(device_, 1);
  GpuSetDepthFunc(device_, gpu_compare::kAlways);
  for (u32 n = 1; n <= 2; ++n) {
    DrawQuad(FullQuad(0xFFFFFFFF));
    EXPECT_EQ(At(8, 8), Argb(0xFF000000)) << "drawn into the refused pair";
    const GpuHostBackendStatus status = GpuHostBackendReport();
    EXPECT_EQ(status.skips.count(cause) != 0 ? status.skips.at(cause) : 0, n) << "draw " << n;
    EXPECT_EQ(status.draws, 0u);
  }
  const u32 rect = image_.Reserve(sizeof(GpuRect));
  *tol::memory::Translate<GpuRect>(rect) = {0, 0, 4, 4};
  GpuClear(device_, 1, rect, kGpuClearColor | kGpuClearDepth | kGpuClearStencil, 0xFF0000FF, 1.0f, 0);
  EXPECT_EQ(At(1, 1), Argb(0xFF0000FF)) << "a clear in part of the pair";
  EXPECT_EQ(At(8, 8), Argb(0xFF000000));
  GpuSetDepthTestEnable(device_, 0);
  GpuSetStencilEnable(device_, 1);
  GpuSetStencilFunc(device_, gpu_compare::kAlways);
  DrawQuad(FullQuad(0xFFFF0000));
  EXPECT_EQ(At(8, 8), Argb(0xFFFF0000)) << "a draw that neither tests nor writes depth or stencil";
  EXPECT_EQ(GpuHostBackendReport().skips.at(cause), 2u) << "that draw is not skipped";
  GpuSetStencilEnable(device_, 0);
  GpuSetDepthStencilSurface(device_, 0);
  DrawQuad(FullQuad(0xFF00FF00));
  EXPECT_EQ(At(8, 8), Argb(0xFF00FF00)) << "the colour surface alone";
}

// With no layout bound the vertex shader fetches through the layout it was
// bound to, as the game's mesh draws bind theirs (regression: such draws
// were skipped as "a draw without a vertex layout").
TEST_F(HostBackendTest, WithNoLayoutBoundTheVertexShaderFetchesThroughTheLayoutItIsBoundTo) {
  ClearColour(0xFF000000);
  GpuBindVertexShaderToLayout(vertex_, 0, layout_, 0, colour_);
  GpuSetVertexLayout(device_, 0);
  DrawQuad(FullQuad(0xFF20C040));
  EXPECT_EQ(At(8, 8), Argb(0xFF20C040));
  EXPECT_EQ(GpuHostBackendReport().skips.count("a draw without a vertex layout"), 0u);
}

}  // namespace
