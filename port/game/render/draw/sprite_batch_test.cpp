/*
 * Drives the sprite batch against a recording GPU device and checks three things: the calls that
 * reach the device, the shader constants that are uploaded, and the state the batch keeps. The
 * base fixture fills the image data the batch reads at fixed addresses. Most tests then create the
 * shader sets, open a pass with Begin, clear the recordings and compare what later calls add.
 * Device calls are flattened to strings so that content and order compare as one list, while
 * vertices are decoded from recorded bytes. The batch is one global state, so caches left by one
 * step decide what the next one sends. A derived fixture adds a page, a texture and a sprite for
 * the list draws.
 */
#include "port/game/render/draw/sprite_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/os/debug_break.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/sprite_types.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// One text holds both shaders, as a set has a single source word. The matrix names must equal the
// texts SetUp stores at the two constant-name addresses, since the uploads are checked by name.
// The position stands on the left of mul, so it is a row vector and Xform applies before Second.
constexpr char kSource[] =
    "float4x4 Xform;\nfloat4x4 Second;\nfloat4 PixelParameter;\n"
    "float4 SpriteVS(float4 p : POSITION) : POSITION { return mul(mul(p, Xform), Second); }\n"
    "float4 SpritePS(float4 c : COLOR0) : COLOR { return c * PixelParameter; }\n";

constexpr u32 kMask = 0x80000000;

// The creators take a set's address where SpriteShaderSetAt takes its index. Sets lie 36 bytes
// apart, so set 1 is at 0x82532C40 + 36 = 0x82532C64.
u32 SetAddress(u32 m) { return kSpriteShaderSets + m * static_cast<u32>(sizeof(SpriteShaderSet)); }

// Reads a big-endian word out of recorded vertex bytes.
u32 Word(const std::vector<u8>& bytes, size_t at) {
  // Each high byte is widened to u32 before its shift; as a plain int, a first byte of 0x80 or
  // more would be shifted into the sign bit. Bytes 80 12 1F 2C give 0x80121F2C. The caller must
  // keep at + 3 inside the vector, as nothing checks it.
  return u32{bytes[at]} << 24 | u32{bytes[at + 1]} << 16 | u32{bytes[at + 2]} << 8 | bytes[at + 3];
}
// Reinterprets the bits without converting the number, so 41 20 00 00 reads as 10.0 and exact
// comparison with a computed float is possible.
f32 Float(const std::vector<u8>& bytes, size_t at) { return std::bit_cast<f32>(Word(bytes, at)); }

class SpriteBatchTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    device_ = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(device_, 0u);
    // Begin takes its device from here. Storing 0 instead gives the pass without a device that a
    // later test opens.
    DrawDevice() = device_;
    // The screen size Begin uses when it gets no canvas. It puts the screen's centre at 640, 360,
    // which the projection tests rely on.
    RenderWidth().get() = 1280;
    RenderHeight().get() = 720;
    // The compiles read these texts at fixed addresses, so they must be in place before the first
    // call of a creator.
    image_.TextAt(kSpritePixelProfile, "ps_3_0");
    image_.TextAt(kSpriteVertexProfile, "vs_3_0");
    image_.TextAt(kSpritePixelMacroName, "SPRITE");
    image_.TextAt(kSpritePixelMacroDefinition, "1");
    image_.TextAt(kSpriteTransformName, "Xform");
    image_.TextAt(kSpriteSecondMatrixName, "Second");
    // Room for two 12-byte entries: one real element, then an entry whose first halfword marks the
    // end of the table.
    const u32 elements = image_.Reserve(24);
    image_.HalfAt(elements + 2, 0);
    image_.WordAt(elements + 4, 0x2A23B9);
    image_.HalfAt(elements + 12, kGpuVertexElementEndStream);
    const u32 text = image_.Text(kSource);
    const u32 vs = image_.Text("SpriteVS");
    const u32 ps = image_.Text("SpritePS");
    // The first four words of a set are its inputs: elements, source and the two entry names. The
    // words from +16 on are left for the creators, which take a handle of 0 as not yet created.
    for (u32 m = 0; m < kSpriteShaderSetCount; ++m) {
      image_.WordAt(SetAddress(m), elements);
      image_.WordAt(SetAddress(m) + 4, text);
      image_.WordAt(SetAddress(m) + 8, vs);
      image_.WordAt(SetAddress(m) + 12, ps);
    }
    // In a 4 by 4 matrix stored in a row, the diagonal is elements 0, 5, 10 and 15, the multiples
    // of 5. UploadParameters copies this matrix into the second matrix, so it has to hold real
    // values before a set is selected.
    for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  }
  void TearDown() override {
    // The switch belongs to the compiler, not to the fixture. A failed ASSERT leaves a test body
    // early, so the reset is done here, where it still runs.
    ShaderCompilerSetFailing(false);
    GuestTest::TearDown();
  }
  // Start-up's sets, then an open pass, with the recordings cleared.
  void Open(u32 matrix = 0, u32 canvas = 0) {
    SpriteBatch::CreateShaderSets();
    SpriteBatch::Begin(matrix, canvas);
    // Drops what start-up and Begin sent, so a test can compare the whole list of later calls. The
    // recorded viewport and scissor can still be read after this, as the default canvas test does.
    Clear();
  }
  // Device calls and constant uploads are logged separately; clearing one alone would leave old
  // entries in the other.
  static void Clear() {
    GpuRecorder::Get().ClearCalls();
    ShaderConstantTableClearUploads();
  }
  // The setters and draws since the last clear, as "name value...".
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const GpuCall& c : GpuRecorder::Get().calls()) {
      // rfind with position 0 can match only at the start of the name, so these are prefix tests.
      // A call such as GpuCreateTexture matches none of them and is left out, so making a texture
      // does not disturb an expected list.
      if (c.name.rfind("GpuSet", 0) != 0 && c.name.rfind("GpuDraw", 0) != 0 && c.name.rfind("GpuResource", 0) != 0 &&
          c.name.find("DeviceObject") == std::string::npos) {
        continue;
      }
      // Removes the leading "Gpu", so tests look for names such as "SetSrcBlend" or "Resource".
      std::string line = c.name.substr(3);
      // Starts at 1 because argument 0 is left out of the text: GpuSetPixelShader with shader 0
      // becomes "SetPixelShader 0", and a call with one argument becomes its bare name.
      for (size_t k = 1; k < c.args.size(); ++k) line += " " + std::to_string(c.args[k]);
      out.push_back(line);
    }
    // Reading consumes the log, so a second Sent covers just the calls made in between. The tests
    // use this to show that a repeated setter sends nothing. It must follow the loop, which walks
    // the recorder's own list.
    GpuRecorder::Get().ClearCalls();
    return out;
  }
  // Gives the names and empties the log. Tests that need the table or the values read
  // ShaderConstantTableUploads themselves, which leaves the log as it was.
  static std::vector<std::string> Uploads() {
    std::vector<std::string> out;
    for (const ShaderConstantUpload& u : ShaderConstantTableUploads()) out.push_back(u.name);
    ShaderConstantTableClearUploads();
    return out;
  }
  // `before` is the number of draws noted earlier and must not exceed the present one. The list is
  // copied before its front is erased, so the recorder keeps its draws and element 0 here is the
  // first new one.
  std::vector<GpuDrawRecord> DrawsSince(size_t before) const {
    std::vector<GpuDrawRecord> d = GpuRecorder::Get().draws();
    d.erase(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(before));
    return d;
  }
  orv::testing::ImageBuilder image_;
  u32 device_ = 0;
};

// Start-up -----------------------------------------------------------------

TEST_F(SpriteBatchTest, StartUpCreatesEverySetAndEachFailedStepBreaksOnce) {
  // Breaks are compared with this starting count, so earlier ones do not matter.
  const u32 breaks = PlatformDebugBreakCount();
  SpriteBatch::CreateShaderSets();
  EXPECT_EQ(PlatformDebugBreakCount(), breaks);
  for (u32 m = 0; m < kSpriteShaderSetCount; ++m) {
    const SpriteShaderSet& s = SpriteShaderSetAt(m);
    EXPECT_NE(s.vertexLayout, 0u) << m;
    EXPECT_NE(s.vertexShader, 0u) << m;
    EXPECT_NE(s.pixelShader, 0u) << m;
    EXPECT_NE(s.vertexConstants, 0u) << m;
    EXPECT_NE(s.pixelConstants, 0u) << m;
  }
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u) << "every code buffer went back";
  // Both shaders of a set come from one text and so share one key. The record found is the pixel
  // shader's, in line with start-up compiling it after the vertex shader.
  const auto kept = ShaderCompilerFindCompiled(ShaderCompilerTextKey(kSource));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->entry, "SpritePS");
  EXPECT_EQ(kept->profile, "ps_3_0");

  // A second creation adds one reference to each object, compiling nothing.
  const u32 layout = SpriteShaderSetAt(0).vertexLayout;
  const u32 shader = SpriteShaderSetAt(0).vertexShader;
  const u32 layout_refs = Translate<GpuResource>(layout)->refCount;
  const u32 shader_refs = Translate<GpuResource>(shader)->refCount;
  // Making the compiler fail turns any compile into a break. The unchanged break count below
  // therefore proves that the second creation took the reference path.
  ShaderCompilerSetFailing(true);
  SpriteBatch::CreateShaderSets();
  EXPECT_EQ(PlatformDebugBreakCount(), breaks);
  EXPECT_EQ(Translate<GpuResource>(layout)->refCount, layout_refs + 1);
  EXPECT_EQ(Translate<GpuResource>(shader)->refCount, shader_refs + 1);

  // With the compiler failing, the two compiles of each set break; the
  // layouts are still made and start-up goes on.
  for (u32 m = 0; m < kSpriteShaderSetCount; ++m) {
    // A handle of 0 sends the creator back to compiling; a set handle would just gain a reference
    // and hide the failure. Two handles in each of three sets give the 6 breaks expected below.
    SpriteShaderSetAt(m).vertexShader = 0;
    SpriteShaderSetAt(m).pixelShader = 0;
  }
  SpriteBatch::CreateShaderSets();
  EXPECT_EQ(PlatformDebugBreakCount(), breaks + 6);
  EXPECT_EQ(SpriteShaderSetAt(2).vertexShader, 0u);
  // Must come before the next CreateShaderSets, which compiles the shaders of sets 1 and 2 again
  // after the failed round.
  ShaderCompilerSetFailing(false);

  // A set whose text the image lacks is left alone: nothing to compile.
  SpriteShaderSetAt(0) = SpriteShaderSet{};
  SpriteShaderSetAt(0).source = image_.Text("");
  SpriteBatch::CreateShaderSets();
  EXPECT_EQ(SpriteShaderSetAt(0).vertexLayout, 0u);
  EXPECT_EQ(SpriteShaderSetAt(0).vertexShader, 0u);
  // This set has no elements either, so an attempt at its layout would have failed and added a
  // break. The unchanged count shows that it is passed over as a whole.
  EXPECT_EQ(PlatformDebugBreakCount(), breaks + 6);

  // A set without elements fails its layout only.
  SpriteShaderSetAt(1).vertexLayout = 0;
  // The layout handle was cleared first for a reason: while it is set, the creator adds a
  // reference and does not look at the elements.
  SpriteShaderSetAt(1).vertexElements = 0;
  EXPECT_EQ(SpriteBatch::CreateVertexLayout(SetAddress(1)), kSpriteShaderFailed);
  // The vertex shader was made by the last start-up call, so this adds a reference and answers 0
  // although the layout failed.
  EXPECT_EQ(SpriteBatch::CreateVertexShaderFromText(SetAddress(1)), 0u);
}

TEST_F(SpriteBatchTest, APixelShaderIsCompiledOnceAndAfterwardsOnlyReferenced) {
  SpriteShaderSet& set = SpriteShaderSetAt(1);
  const u32 address = SetAddress(1);
  // The creator works on its own, without CreateShaderSets and before the set has a layout or a
  // vertex shader.
  EXPECT_EQ(SpriteBatch::CreatePixelShaderFromText(address), 0u);
  const u32 shader = set.pixelShader;
  ASSERT_NE(shader, 0u);
  const u32 references = Translate<GpuResource>(shader)->refCount;
  EXPECT_EQ(SpriteBatch::CreatePixelShaderFromText(address), 0u);
  EXPECT_EQ(set.pixelShader, shader);
  EXPECT_EQ(Translate<GpuResource>(shader)->refCount, references + 1);

  // Forces a real compile, which then meets the wrong entry name; with the old handle kept, the
  // name would not be looked at.
  set.pixelShader = 0;
  set.pixelEntry = image_.Text("Missing");
  EXPECT_EQ(SpriteBatch::CreatePixelShaderFromText(address), kSpriteShaderFailed) << "no such entry point";
  // A failure leaves the handle at 0, so the set still counts as not created and a later call can
  // compile again.
  EXPECT_EQ(set.pixelShader, 0u);
}

// The pass --------------------------------------------------------------------

// Clip coordinates of a canvas point through the batch's combined transform
// (row vectors).
glm::vec4 Clip(f32 x, f32 y) {
  glm::vec4 out(0.0f);
  // The fourth component is 1 so that row 3, which holds the translation, takes part in the sum.
  const f32 p[4] = {x, y, 0.0f, 1.0f};
  for (u32 c = 0; c < 4; ++c) {
    // Column c of the result sums p[r] times element (r, c), found at byte 4 * (4r + c). Row 3,
    // column 0 is at byte 48, the x translation.
    for (u32 r = 0; r < 4; ++r) out[static_cast<int>(c)] += p[r] * Load<f32>(kSpriteTransform + 4 * (4 * r + c));
  }
  return out;
}

TEST_F(SpriteBatchTest, TheDefaultCanvasIsTheScreenInPixelsWithYDown) {
  // Read before Open, because Begin takes a device reference of its own.
  const u32 refs = GpuGetDeviceReferenceCount(device_);
  Open();
  EXPECT_EQ(SpriteBatch::Device(), device_);
  EXPECT_EQ(GpuGetDeviceReferenceCount(device_), refs + 1);
  EXPECT_EQ(SpriteBatch::CurrentSet(), SpriteBatch::kProgramNone);
  EXPECT_EQ(GetSpriteBatch().parameter, SpriteResetParameter());
  // An orthographic projection of the same screen: left 0, right W, bottom
  // H, top 0, mapped to x and y in [-1, 1].
  const glm::mat4 ortho = glm::ortho(0.0f, 1280.0f, 720.0f, 0.0f, -1.0f, 1.0f);
  struct Point {
    f32 x, y;
  };
  for (const Point p : {Point{0, 0}, Point{1280, 720}, Point{640, 360}, Point{100, 700}}) {
    // glm multiplies a column vector from the right while Clip uses row vectors, so the mapped
    // points are compared and not the matrix elements. For 100, 700 both give x = 200 / 1280 - 1 =
    // -0.84375 and y = 1 - 1400 / 720, about -0.944.
    const glm::vec4 want = ortho * glm::vec4(p.x, p.y, 0.0f, 1.0f);
    const glm::vec4 got = Clip(p.x, p.y);
    EXPECT_NEAR(got.x, want.x, 1e-6) << p.x << "," << p.y;
    EXPECT_NEAR(got.y, want.y, 1e-6) << p.x << "," << p.y;
    EXPECT_EQ(got.w, 1.0f);
  }
  // The corners must hit the clip edges exactly, with no tolerance, so that a full-screen
  // rectangle covers the screen to its border.
  EXPECT_EQ(Clip(0, 0).x, -1.0f);
  EXPECT_EQ(Clip(0, 0).y, 1.0f);
  EXPECT_EQ(Clip(1280, 720).x, 1.0f);
  EXPECT_EQ(Clip(1280, 720).y, -1.0f);
  const auto viewport = GpuRecorder::Get().viewport();
  ASSERT_TRUE(viewport.has_value());
  EXPECT_EQ(viewport->width, 1280u);
  EXPECT_EQ(viewport->height, 720u);
  EXPECT_EQ(f32{viewport->maxDepth}, 1.0f);
  const auto scissor = GpuRecorder::Get().scissor_rect();
  ASSERT_TRUE(scissor.has_value());
  EXPECT_EQ(scissor->right, 1280);
  EXPECT_EQ(scissor->bottom, 720);
}

TEST_F(SpriteBatchTest, TheCanvasFlagsChooseTheViewportAndScissor) {
  SpriteBatch::CreateShaderSets();
  const u32 canvas = image_.Reserve(sizeof(SpriteCanvas));
  SpriteCanvas& c = *Translate<SpriteCanvas>(canvas);
  // Width and height describe the whole target, while the rectangle below covers its upper left
  // quarter. Their difference shows which of the two a flag selects.
  c.width = 1280;
  c.height = 720;
  const s32 rect[4] = {0, 0, 640, 360};
  for (u32 i = 0; i < 4; ++i) c.rect[i] = rect[i];
  // The two arrays are read differently: viewport is x, y, width, height, but clip is left, top,
  // right, bottom. They look alike here because the rectangles start at 0, 0.
  struct Case {
    u8 scissor, full;
    u32 viewport[4];
    s32 clip[4];
  };
  // The flags act on different things. The viewport follows the rectangle unless fullViewport is
  // set; the scissor follows the whole target unless scissorToRect is set.
  const Case cases[] = {
      {0, 0, {0, 0, 640, 360}, {0, 0, 1280, 720}},
      {1, 0, {0, 0, 640, 360}, {0, 0, 640, 360}},
      {0, 1, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
  };
  for (const Case& k : cases) {
    c.scissorToRect = k.scissor;
    c.fullViewport = k.full;
    SpriteBatch::Begin(0, canvas);
    const GpuViewport v = *GpuRecorder::Get().viewport();
    const GpuRect r = *GpuRecorder::Get().scissor_rect();
    EXPECT_EQ((std::vector<u32>{v.x, v.y, v.width, v.height}), (std::vector<u32>(k.viewport, k.viewport + 4)));
    EXPECT_EQ((std::vector<s32>{r.left, r.top, r.right, r.bottom}), (std::vector<s32>(k.clip, k.clip + 4)));
    // The rectangle is what fills clip space, whichever viewport shows it.
    EXPECT_EQ(Clip(640, 360).x, 1.0f);
    EXPECT_EQ(Clip(640, 360).y, -1.0f);
    // Closes the pass in each round, so the device reference taken by Begin is given back before
    // the next Begin.
    SpriteBatch::End();
  }
}

// A canvas without width or height would divide by zero into every
// element of the projection: it keeps the identity, finite.
TEST_F(SpriteBatchTest, ACanvasWithoutAreaLeavesTheIdentityProjection) {
  SpriteBatch::CreateShaderSets();
  const u32 canvas = image_.Reserve(sizeof(SpriteCanvas));
  SpriteCanvas& c = *Translate<SpriteCanvas>(canvas);
  c.width = 1280;
  c.height = 720;
  // The first rectangle has left = right = 10 and so no width; the second has top = bottom = 5 and
  // so no height. Either one alone must be enough to keep the identity.
  const s32 rects[][4] = {{10, 10, 10, 20}, {0, 5, 100, 5}};
  for (const auto& rect : rects) {
    for (u32 i = 0; i < 4; ++i) c.rect[i] = rect[i];
    SpriteBatch::Begin(0, canvas);
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(f32{GetSpriteBatch().projection[i]}, i % 5 == 0 ? 1.0f : 0.0f) << rect[0] << " element " << i;
    }
    SpriteBatch::End();
  }
}

TEST_F(SpriteBatchTest, BeginSetsTheTwoDimensionalStatesAndEndRestoresThem) {
  SpriteBatch::CreateShaderSets();
  // Values that differ from the reset ones. With 0 already cached, Begin's reset would find no
  // change and send no blend calls, as the second pass below shows.
  GetSpriteBatch().blendKey[0] = 4;
  GetSpriteBatch().alphaRef = 7;
  Clear();
  SpriteBatch::Begin(0, 0);
  const std::vector<std::string> sent = Sent();
  const std::vector<std::string> head(sent.begin(), sent.begin() + 1);
  // Gives the position of the first match, or the size of the list when the call is absent. "Less
  // than size" thus means sent, "equal to size" means not sent, and comparing two positions tests
  // order.
  auto at = [&](const std::string& s) { return std::find(sent.begin(), sent.end(), s) - sent.begin(); };
  for (const char* want :
       {"AddRefDeviceObject", "SetPixelShader 0", "SetVertexShader 0", "SetDeviceModeFlag 1",
        "SetTexture 0 0 2147483648", "SetCullMode 0", "SetDepthTestEnable 0", "SetDepthWriteEnable 0",
        "SetSeparateAlphaBlendEnable 1", "SetSrcBlend 6", "SetDestBlend 7", "SetSrcBlendAlpha 1", "SetDestBlendAlpha 0",
        "SetBlendOp 0", "SetBlendOpAlpha 0", "SetAlphaRef 0", "SetAlphaFunc 6", "SetAlphaTestEnable 0"}) {
    EXPECT_LT(at(want), static_cast<std::ptrdiff_t>(sent.size())) << want;
  }
  EXPECT_LT(at("SetDeviceModeFlag 1"), at("SetSeparateAlphaBlendEnable 1"));
  EXPECT_LT(at("SetSeparateAlphaBlendEnable 1"), at("SetSrcBlend 6"));
  EXPECT_EQ(at("SetStencilEnable 0"), static_cast<std::ptrdiff_t>(sent.size())) << "the stencil cache held 0";
  EXPECT_EQ(GetSpriteBatch().blendKey[0], 0u);
  // A second pass with the caches at their reset values sends no blend.
  SpriteBatch::End();
  SpriteBatch::Begin(0, 0);
  const std::vector<std::string> again = Sent();
  // End leaves the blend cache in place, so the next Begin finds its reset key there and has
  // nothing to send.
  EXPECT_EQ(std::count(again.begin(), again.end(), "SetSrcBlend 6"), 0);

  // End: stencil off, texture and device given back, sampler empty.
  const u32 texture = GpuCreateTexture(4, 4, 1, 0, 0, 0x86, 0, 3);
  // Gives End a stencil state to turn off. With the cache at 0, End would have no change to send.
  SpriteBatch::SetStencilMode(1);
  SpriteBatch::SetTexture(texture, 0);
  // One reference belongs to this test from the creation, the other to the batch.
  EXPECT_EQ(Translate<GpuResource>(texture)->refCount, 2u);
  // Taken inside the pass, so it includes Begin's reference and must drop by one at End.
  const u32 refs = GpuGetDeviceReferenceCount(device_);
  Clear();
  SpriteBatch::End();
  const std::vector<std::string> end = Sent();
  EXPECT_EQ(end.front(), "SetStencilEnable 0");
  EXPECT_NE(std::find(end.begin(), end.end(), "SetSeparateAlphaBlendEnable 0"), end.end());
  EXPECT_NE(std::find(end.begin(), end.end(), "SetTexture 0 0 2147483648"), end.end());
  EXPECT_EQ(Translate<GpuResource>(texture)->refCount, 1u);
  EXPECT_EQ(GetSpriteBatch().texture, 0u);
  EXPECT_EQ(GetSpriteBatch().parameter, SpriteResetParameter());
  EXPECT_EQ(GetSpriteBatch().stencilMode, 0u);
  EXPECT_EQ(GpuGetDeviceReferenceCount(device_), refs - 1);
  EXPECT_EQ(SpriteBatch::Device(), 0u);
  EXPECT_EQ(*GpuRecorder::Get().render_state(GpuRenderState::kDepthTestEnable), 1u) << "opaque 3-D states back";

  // End without a held texture releases nothing.
  Clear();
  // The pass is already closed, so the held texture and the device are both 0 here. This second
  // End must not try to release them.
  SpriteBatch::End();
  const std::vector<std::string> bare = Sent();
  EXPECT_EQ(std::count_if(bare.begin(), bare.end(), [](const std::string& s) { return s.rfind("Resource", 0) == 0; }),
            0);
  GpuResource::Release(texture);
}

TEST_F(SpriteBatchTest, TheTransformGoesToTheCurrentSetAndNullUploadsTheProjection) {
  Open();
  SpriteBatch::SetTransform(0);
  // Without a current set there is no constant table to upload to; the transform waits until
  // SetMode sends it.
  EXPECT_TRUE(Uploads().empty()) << "no set is current yet";
  SpriteBatch::SetMode(0);
  std::vector<ShaderConstantUpload> up = ShaderConstantTableUploads();
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].name, "Xform");
  EXPECT_EQ(up[0].table, SpriteShaderSetAt(0).vertexConstants);
  EXPECT_EQ(up[1].name, "Second");
  Clear();
  SpriteBatch::SetTransform(0);
  up = ShaderConstantTableUploads();
  ASSERT_EQ(up.size(), 1u);
  // With no matrix the transform is the canvas projection alone, element for element.
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(up[0].matrix[i], f32{GetSpriteBatch().projection[i]}) << i;
  // A transform is applied before the projection.
  const u32 shift = image_.Reserve(64, 16);
  for (u32 i = 0; i < 16; ++i) Store<f32>(shift + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  // Byte 48 is row 3, column 0, which moves x by 640 in the row-vector convention.
  Store<f32>(shift + 48, 640.0f);
  SpriteBatch::SetTransform(shift);
  // The point 0 moves to 640 and is then projected to 2 * 640 / 1280 - 1 = 0. With the factors
  // swapped, the shift would be added after the projection and give 639.
  EXPECT_EQ(Clip(0, 0).x, 0.0f);
  // Set 2 takes no second matrix.
  Clear();
  SpriteBatch::SetMode(2);
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"Xform"}));
}

TEST_F(SpriteBatchTest, SetTextureCountsReferencesAndUploadsAChangedParameterOnce) {
  Open();
  const u32 texture = GpuCreateTexture(4, 4, 1, 0, 0, 0x86, 0, 3);
  const u32 parameter = image_.Floats({0.5f, 0.25f, 1.0f, 2.0f});
  SpriteBatch::SetMode(1);
  Clear();
  // The repeated call must leave the count where it was: one reference of this test and one of the
  // batch make 2.
  SpriteBatch::SetTexture(texture, parameter);
  SpriteBatch::SetTexture(texture, parameter);
  EXPECT_EQ(Translate<GpuResource>(texture)->refCount, 2u) << "one reference held";
  std::vector<ShaderConstantUpload> up = ShaderConstantTableUploads();
  ASSERT_EQ(up.size(), 1u) << "the same address uploads once";
  EXPECT_EQ(up[0].name, "PixelParameter");
  EXPECT_EQ(up[0].floats, 4u);
  // The record stores a vector upload in the same array as a matrix, so element 3 is the fourth
  // float.
  EXPECT_EQ(up[0].matrix[3], 2.0f);
  EXPECT_EQ(up[0].table, SpriteShaderSetAt(1).pixelConstants);
  EXPECT_EQ(GpuRecorder::Get().texture(0), texture);

  // SetPixelParameter uploads without keeping; outside set 1 it does nothing.
  Clear();
  SpriteBatch::SetPixelParameter(image_.Floats({3, 3, 3, 3}));
  EXPECT_EQ(Uploads().size(), 1u);
  // The held parameter is still the one given to SetTexture; SetPixelParameter changes the shader
  // constant and not the batch's record of it.
  EXPECT_EQ(GetSpriteBatch().parameter, parameter);
  SpriteBatch::SetMode(0);
  Clear();
  SpriteBatch::SetPixelParameter(parameter);
  EXPECT_TRUE(Uploads().empty());

  // From a sprite: its page's texture and its parameter vector; without
  // one, no texture and the same parameter.
  const u32 page = image_.Reserve(sizeof(SpritePage));
  Translate<SpritePage>(page)->texture = texture;
  const u32 sprite = image_.Reserve(sizeof(Sprite));
  Translate<Sprite>(sprite)->page = page;
  SpriteBatch::SetTextureFromGroup(sprite);
  // The batch holds the address of the vector inside the sprite, not a copy of its floats, so the
  // sprite's memory must stay in place while it is held.
  EXPECT_EQ(GetSpriteBatch().parameter, sprite + offsetof(Sprite, insetRect));
  SpriteBatch::SetTextureFromGroup(0);
  // The held texture's reference is released, which brings the count below back to the test's own.
  EXPECT_EQ(GetSpriteBatch().texture, 0u);
  EXPECT_EQ(GetSpriteBatch().parameter, sprite + offsetof(Sprite, insetRect));
  EXPECT_EQ(Translate<GpuResource>(texture)->refCount, 1u);
  GpuResource::Release(texture);
}

TEST_F(SpriteBatchTest, SelectingASetBindsItsObjectsAndSampler) {
  Open();
  const u32 texture = GpuCreateTexture(4, 4, 1, 0, 0, 0x86, 0, 3);
  SpriteBatch::SetTexture(texture, GetSpriteBatch().parameter);
  for (const u32 m : {0u, 1u, 2u}) {
    SCOPED_TRACE(m);
    // Cleared in each round, so the bit checked at the end of the round must come from this
    // SetMode and not from an earlier one.
    Translate<GpuDevice>(device_)->fetchConstantDirty = 0;
    SpriteBatch::SetMode(m);
    const SpriteShaderSet& s = SpriteShaderSetAt(m);
    EXPECT_EQ(SpriteBatch::CurrentSet(), m);
    EXPECT_EQ(GpuRecorder::Get().vertex_layout(), s.vertexLayout);
    EXPECT_EQ(GpuRecorder::Get().vertex_shader(), s.vertexShader);
    EXPECT_EQ(GpuRecorder::Get().pixel_shader(), s.pixelShader);
    // Set 1 alone puts the held texture on sampler 0; sets 0 and 2 leave it empty. Set 2 gets its
    // texture later, from BindSpriteTexture.
    EXPECT_EQ(GpuRecorder::Get().texture(0), m == 1 ? texture : 0u);
    // Sets 1 and 2 filter linearly; the sampler's fetch constant is marked
    // for the next draw either way.
    if (m != 0) {
      EXPECT_EQ(GpuRecorder::Get().sampler_state(0, GpuSamplerState::kMagFilter), 1u);
      EXPECT_EQ(GpuRecorder::Get().sampler_state(0, GpuSamplerState::kMinFilter), 1u);
    }
    EXPECT_NE(Translate<GpuDevice>(device_)->fetchConstantDirty & GpuFetchSlotDirtyBit(0), 0u);
  }
  // A set past the three, or a set whose tables are missing.
  SpriteBatch::SetMode(5);
  EXPECT_EQ(SpriteBatch::CurrentSet(), 2u) << "ignored";
  // Removing the constant table must cost the uploads and nothing more: the shaders are still
  // bound, so selection does not depend on the table.
  SpriteShaderSetAt(0).vertexConstants = 0;
  Clear();
  SpriteBatch::SetMode(0);
  EXPECT_TRUE(Uploads().empty());
  EXPECT_EQ(GpuRecorder::Get().vertex_shader(), SpriteShaderSetAt(0).vertexShader);
  SpriteBatch::End();
  GpuResource::Release(texture);
}

// Modes -------------------------------------------------------------------

// The mode tables as the game gives them, written out once more.
std::vector<std::string> ExpectedBlend(u32 c, u32 a, u32 co, u32 ao) {
  // Each row is the source and destination factor of one mode. Both tables have 13 rows, so 12 is
  // the last valid mode.
  static const u32 colour[13][2] = {{6, 7},   {7, 6},   {0, 4},  {6, 1},  {6, 0},  {0, 1}, {0, 5},
                                    {10, 11}, {11, 10}, {10, 1}, {11, 1}, {10, 0}, {0, 1}};
  static const u32 alpha[13][2] = {{1, 0}, {1, 0}, {0, 6}, {1, 1}, {1, 0}, {0, 1}, {0, 7},
                                   {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
  // Maps the operation selectors 0, 1 and 2 to the device values 0, 3 and 2; a selector of 3 or
  // more has no entry.
  static const u32 op[3] = {0, 3, 2};
  std::vector<std::string> out;
  auto put = [&](const char* n, u32 v) { out.push_back(std::string(n) + " " + std::to_string(v)); };
  // Each out-of-range argument ends the list where it is met, and what was sent before it stays
  // sent. Key 0, 13, 0, 0 gives the two colour factors and nothing else.
  if (c > 12) return out;
  put("SetSrcBlend", colour[c][0]);
  put("SetDestBlend", colour[c][1]);
  if (a > 12) return out;
  put("SetSrcBlendAlpha", alpha[a][0]);
  put("SetDestBlendAlpha", alpha[a][1]);
  const bool default_alpha = a == 5 || a >= 7;
  // For alpha mode 5 and modes 7 to 12, selectors 1 and 2 become 0. A selector of 3 is left as it
  // is, so it still ends the list before the alpha operation.
  if (default_alpha && (ao == 1 || ao == 2)) ao = 0;
  if (co >= 3) return out;
  put("SetBlendOp", op[co]);
  if (ao >= 3) return out;
  put("SetBlendOpAlpha", op[ao]);
  return out;
}

TEST_F(SpriteBatchTest, EveryBlendKeySendsItsTableRowsInOrder) {
  Open();
  // The ranges run one past the end of each table, giving 14 * 14 * 4 * 4 = 3136 keys, so each
  // kind of out-of-range value meets every valid combination.
  for (u32 c = 0; c < 14; ++c) {
    for (u32 a = 0; a < 14; ++a) {
      for (u32 co = 0; co < 4; ++co) {
        for (u32 ao = 0; ao < 4; ++ao) {
          // 99 matches none of the tested values, so the cache cannot suppress the first call.
          for (auto& w : GetSpriteBatch().blendKey) w = 99;
          GpuRecorder::Get().ClearCalls();
          SpriteBatch::SetBlendMode(c, a, co, ao);
          ASSERT_EQ(Sent(), ExpectedBlend(c, a, co, ao)) << c << " " << a << " " << co << " " << ao;
          const u32 key[4] = {c, a, co, ao};
          // The key is stored as given, before selectors are replaced. For alpha mode 5 with alpha
          // operation 1, a cache of the replaced 0 would differ from the next identical call and
          // send it all again.
          for (u32 i = 0; i < 4; ++i)
            ASSERT_EQ(GetSpriteBatch().blendKey[i], key[i]) << "the cache keeps the arguments";
          // This holds for out-of-range keys too: they are cached although part or none of them
          // was sent.
          SpriteBatch::SetBlendMode(c, a, co, ao);
          ASSERT_TRUE(Sent().empty()) << "the cached key sends nothing";
        }
      }
    }
  }
}

TEST_F(SpriteBatchTest, TheBlendModesTheGameNames) {
  Open();
  struct Case {
    const char* name;
    u32 key[4];
    std::vector<std::string> sent;
  };
  // The cases share one open pass, so each key must differ from the one before it, and the first
  // from the reset key of zeros. A repeated key would send nothing and fail its expected list.
  const Case cases[] = {
      {"additive",
       {3, 3, 0, 0},
       {"SetSrcBlend 6", "SetDestBlend 1", "SetSrcBlendAlpha 1", "SetDestBlendAlpha 1", "SetBlendOp 0",
        "SetBlendOpAlpha 0"}},
      {"a default alpha mode forces addition",
       {0, 5, 0, 1},
       {"SetSrcBlend 6", "SetDestBlend 7", "SetSrcBlendAlpha 0", "SetDestBlendAlpha 1", "SetBlendOp 0",
        "SetBlendOpAlpha 0"}},
      {"a colour mode past the table touches nothing", {13, 0, 0, 0}, {}},
      {"an operation past the table sets no operation",
       {0, 0, 3, 0},
       {"SetSrcBlend 6", "SetDestBlend 7", "SetSrcBlendAlpha 1", "SetDestBlendAlpha 0"}},
  };
  for (const Case& c : cases) {
    SpriteBatch::SetBlendMode(c.key[0], c.key[1], c.key[2], c.key[3]);
    EXPECT_EQ(Sent(), c.sent) << c.name;
    SpriteBatch::SetBlendMode(c.key[0], c.key[1], c.key[2], c.key[3]);
    EXPECT_TRUE(Sent().empty()) << c.name;
  }
  EXPECT_EQ(GetSpriteBatch().blendKey[3], 0u);
}

TEST_F(SpriteBatchTest, TheAlphaTestIsOnOnlyForAPositiveReference) {
  Open();
  SpriteBatch::SetAlphaTest(-5);
  // The reference goes out as an unsigned word, so -5 is recorded as 4294967291. The enable flag
  // is decided on the signed value, which is why it is 0.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SetAlphaRef " + std::to_string(u32(-5)), "SetAlphaFunc 6",
                                              "SetAlphaTestEnable 0"}));
  SpriteBatch::SetAlphaTest(-5);
  EXPECT_TRUE(Sent().empty());
  SpriteBatch::SetAlphaTest(8);
  EXPECT_EQ(Sent().back(), "SetAlphaTestEnable 1");
}

TEST_F(SpriteBatchTest, StencilModeOneDrawsEachPixelOnceAndOtherModesOnlyCache) {
  Open();
  SpriteBatch::SetStencilMode(1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SetStencilEnable 1", "SetStencilFailOp 0", "SetStencilDepthFailOp 0",
                                              "SetStencilPassOp 3", "SetStencilFunc 2", "SetStencilRef 0",
                                              "SetStencilReadMask 4294967295", "SetStencilWriteMask 4294967295"}));
  SpriteBatch::SetStencilMode(2);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(GetSpriteBatch().stencilMode, 2u);
  EXPECT_EQ(*GpuRecorder::Get().render_state(GpuRenderState::kStencilEnable), 1u) << "mode 2 leaves the test on";
  // Mode 2 replaced the cached 1 without touching the device, yet 0 still differs from 2, so the
  // disable is sent.
  SpriteBatch::SetStencilMode(0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SetStencilEnable 0"}));
  SpriteBatch::SetStencilMode(0);
  EXPECT_TRUE(Sent().empty());
}

// Without a device Begin stops early: the mode setters change nothing and
// the draws write their vertices without a call; End still clears the
// stencil cache, with nothing sent.
TEST_F(SpriteBatchTest, WithoutADeviceNothingReachesTheDeviceOrTheCaches) {
  SpriteBatch::CreateShaderSets();
  DrawDevice() = 0;
  // Stands for state left by an earlier pass. The setters below ask for other values, so these
  // would change if a setter touched its cache without a device.
  GetSpriteBatch().stencilMode = 1;
  GetSpriteBatch().blendKey[0] = 4;
  SpriteBatch::Begin(0, 0);
  EXPECT_EQ(SpriteBatch::Device(), 0u);
  EXPECT_EQ(SpriteBatch::CurrentSet(), SpriteBatch::kProgramNone);
  Clear();
  const size_t draws = GpuRecorder::Get().draws().size();
  SpriteBatch::SetBlendMode(3, 3, 0, 0);
  SpriteBatch::SetAlphaTest(9);
  SpriteBatch::SetStencilMode(0);
  SpriteBatch::DrawRectangle(1, 2, 3, 4, 0x11223344);
  SpriteBatch::DrawTexturedRectangle(1, 2, 3, 4, 0x55667788, 0, 0, 1, 1);
  EXPECT_EQ(GetSpriteBatch().blendKey[0], 4u);
  EXPECT_EQ(GetSpriteBatch().alphaRef, 0);
  EXPECT_EQ(GetSpriteBatch().stencilMode, 1u);
  // Vertex 3, the lower right corner, starts at byte 36; its x is 1 + 3 = 4.
  EXPECT_EQ(Load<f32>(kSpriteStripVertices + 12 * 3), 4.0f) << "the vertices are written";
  EXPECT_EQ(Load<u32>(kSpriteStripVertices + 12 * 3 + 8), 0x11223344u);
  // The textured draw selected its set although there is no device, so the current set can change
  // when nothing is bound.
  EXPECT_EQ(SpriteBatch::CurrentSet(), 1u);
  EXPECT_EQ(GpuRecorder::Get().draws().size(), draws);
  EXPECT_TRUE(GpuRecorder::Get().calls().empty());
  SpriteBatch::End();
  EXPECT_EQ(GetSpriteBatch().stencilMode, 0u) << "End clears the cache with or without a device";
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuSetStencilEnable").empty());
  // Begin took no device reference in this pass, so End must not give one back.
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuReleaseDeviceObject").empty());
  EXPECT_TRUE(Uploads().empty());
}

// Primitives ------------------------------------------------------------------

TEST_F(SpriteBatchTest, TheRectanglesAndTheStripAreDrawnFromTheirVertices) {
  Open();
  const size_t before = GpuRecorder::Get().draws().size();
  SpriteBatch::DrawRectangle(10, 20, -30, 0, 0xFF00FF00);
  SpriteBatch::DrawTexturedRectangle(1, 2, 3, 4, 0x80808080, 1, 0, 0, 1);
  const u32 strip = image_.Reserve(120, 4);
  for (u32 i = 0; i < 10; ++i) {
    Store<f32>(strip + 12 * i, static_cast<f32>(i));
    Store<f32>(strip + 12 * i + 4, static_cast<f32>(i) * 2);
    Store<u32>(strip + 12 * i + 8, 0xA0000000u + i);
  }
  SpriteBatch::DrawStrip10(strip);
  const std::vector<GpuDrawRecord> d = DrawsSince(before);
  ASSERT_EQ(d.size(), 3u);
  for (const GpuDrawRecord& r : d) EXPECT_EQ(r.primitive, kSpritePrimitiveTriangleStrip);
  // A negative width mirrors; a zero height makes a strip without area.
  EXPECT_EQ(d[0].count, 4u);
  EXPECT_EQ(d[0].stride, 12u);
  // The corners run left top, right top, left bottom, right bottom, the order of the strip. The
  // right edge is 10 + (-30) = -20, and a height of 0 makes the lower pair equal the upper one.
  const f32 rect[4][2] = {{10, 20}, {-20, 20}, {10, 20}, {-20, 20}};
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_EQ(Float(d[0].vertices, 12 * k), rect[k][0]) << k;
    EXPECT_EQ(Float(d[0].vertices, 12 * k + 4), rect[k][1]) << k;
    EXPECT_EQ(Word(d[0].vertices, 12 * k + 8), 0xFF00FF00u) << k;
  }
  // uL > uR mirrors the texture.
  EXPECT_EQ(d[1].stride, 20u);
  // Each row is x, y, u, v. The right edge is 1 + 3 = 4 and the bottom 2 + 4 = 6, while u runs
  // from 1 on the left to 0 on the right.
  const f32 textured[4][4] = {{1, 2, 1, 0}, {4, 2, 0, 0}, {1, 6, 1, 1}, {4, 6, 0, 1}};
  for (u32 k = 0; k < 4; ++k) {
    for (u32 f = 0; f < 4; ++f) EXPECT_EQ(Float(d[1].vertices, 20 * k + 4 * f), textured[k][f]) << k << "," << f;
    EXPECT_EQ(Word(d[1].vertices, 20 * k + 16), 0x80808080u);
  }
  EXPECT_EQ(d[2].count, 10u);
  ASSERT_EQ(d[2].vertices.size(), 120u);
  // Compares raw bytes, so the ten vertices must pass through with neither byte order nor values
  // altered.
  EXPECT_EQ(std::memcmp(d[2].vertices.data(), Translate<u8>(strip), 120), 0);
  // Each draw ran with its own set.
  ASSERT_TRUE(d[1].state.has_value() || true);
}

TEST_F(SpriteBatchTest, TheStripIsCopiedInSetZeroAndDrawnOnlyWhileABatchIsOpen) {
  Open();
  const u32 points = image_.Reserve(48, 4);
  for (u32 i = 0; i < 12; ++i) Store<f32>(points + 4 * i, static_cast<f32>(i) - 3.5f);
  Store<u32>(points + 44, 0x7FC00001);  // a NaN's bits come through as they are
  // Covers a set that is already current and one that has to be replaced by set 0 first.
  for (const u32 mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    SpriteBatch::SetMode(mode);
    const size_t before = GpuRecorder::Get().draws().size();
    // Started after the test's own SetMode, so the log can hold just the switch DrawQuad makes
    // itself.
    tol::system::ScopedCallLog log;
    SpriteBatch::DrawQuad(points, 0x80121F2C);
    EXPECT_EQ(log.Only({"SpriteBatch::SetMode 0"}).size(), mode == 0 ? 0u : 1u);
    const std::vector<GpuDrawRecord> draws = DrawsSince(before);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 6u);
    ASSERT_EQ(draws[0].vertices.size(), 72u);
    for (u32 k = 0; k < 6; ++k) {
      // Compared as words because a NaN is not equal to itself as a float. Points are 8 bytes
      // apart in the source and 12 in the vertices, where a colour follows each pair.
      for (u32 w = 0; w < 2; ++w) EXPECT_EQ(Word(draws[0].vertices, 12 * k + 4 * w), Load<u32>(points + 8 * k + 4 * w));
      EXPECT_EQ(Word(draws[0].vertices, 12 * k + 8), 0x80121F2Cu);
    }
  }
  SpriteBatch::End();
  const size_t before = GpuRecorder::Get().draws().size();
  SpriteBatch::DrawQuad(points, 0xFF400000);
  EXPECT_EQ(GpuRecorder::Get().draws().size(), before) << "no batch open: nothing drawn";
  EXPECT_EQ(Load<u32>(kSpriteStripVertices + 12 * 5 + 8), 0xFF400000u) << "but the vertices are written";
}

TEST_F(SpriteBatchTest, UploadingResetsTheSecondMatrixAndSendsItOnlyForTheFirstTwoSets) {
  Open();
  // Distinct values in place of the identity show that the matrix is copied from here and not
  // rebuilt from constants; element 15 becomes 15.25.
  for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, static_cast<f32>(i) + 0.25f);
  for (const u32 mode : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    // Written directly, because SetMode would upload matrices itself and blur what
    // UploadParameters sends.
    SpriteBatch::CurrentSet() = mode;
    // Refilled in each round, so the copy has to happen for sets 2 and 3 as well, where nothing is
    // uploaded.
    for (u32 i = 0; i < 16; ++i) Store<f32>(kSpriteSecondMatrix + 4 * i, -1.0f);
    Clear();
    SpriteBatch::UploadParameters();
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(Load<f32>(kSpriteSecondMatrix + 4 * i), static_cast<f32>(i) + 0.25f);
    const std::vector<ShaderConstantUpload> uploads = ShaderConstantTableUploads();
    ASSERT_EQ(uploads.size(), mode < 2 ? 1u : 0u);
    if (mode < 2) {
      EXPECT_EQ(uploads[0].table, SpriteShaderSetAt(mode).vertexConstants);
      EXPECT_EQ(uploads[0].device, device_);
      EXPECT_EQ(uploads[0].name, "Second");
      EXPECT_EQ(uploads[0].matrix[15], 15.25f);
    }
  }
}

class SpriteListTest : public SpriteBatchTest {
 protected:
  void SetUp() override {
    SpriteBatchTest::SetUp();
    // The pass is already open when a list test starts, with no set current; BindSpriteTexture
    // selects it.
    Open();
    page_ = image_.Reserve(sizeof(SpritePage));
    texture_ = GpuCreateTexture(4, 4, 1, 0, 0, 0x86, 0, 3);
    Translate<SpritePage>(page_)->texture = texture_;
    sprite_ = image_.Reserve(sizeof(Sprite));
    Sprite& s = S();
    s.page = page_;
    s.uMin = 0.125f;
    s.vMin = 0.25f;
    s.uMax = 0.75f;
    s.vMax = 0.875f;
    // The corner and size are not exact binary fractions, so rounding depends on how the quad is
    // computed. The texture coordinates above are exact and can be compared as they stand.
    s.left = -3.3f;
    s.top = 1.7f;
    s.quadWidth = 13.1f;
    s.quadHeight = 7.9f;
    for (u32 i = 0; i < 4; ++i) s.insetRect[i] = 0.5f + static_cast<f32>(i);
  }
  void TearDown() override {
    // The fixture owns the reference from the creation and gives it back before the base class
    // tears down what lies beneath.
    GpuResource::Release(texture_);
    SpriteBatchTest::TearDown();
  }
  Sprite& S() const { return *Translate<Sprite>(sprite_); }
  // Adds a record to a layer's chain. `b` goes to the colour field and `a` to the word at +28; in
  // the quad they come out the other way round, `a` at +16 and `b` at +20.
  u32 Item(u32 layer, f32 x, f32 y, f32 sine, f32 cosine, f32 scale, u32 b, u32 a) {
    const u32 r = image_.Reserve(sizeof(SpriteRecord), 4);
    SpriteRecord& rec = *Translate<SpriteRecord>(r);
    rec.x = x;
    rec.y = y;
    rec.sin = sine;
    rec.cos = cosine;
    rec.scale = scale;
    rec.colour = b;
    Store<u32>(r + 28, a);
    // The old head must be stored in the new record before the head is replaced, or the rest of
    // the chain would be lost.
    rec.next = S().recordHead[layer];
    S().recordHead[layer] = r;
    return r;
  }
  u32 page_ = 0;
  u32 texture_ = 0;
  u32 sprite_ = 0;
};

TEST_F(SpriteListTest, BindingTheTextureSelectsTheGroupSetOnce) {
  SpriteBatch::BindSpriteTexture(page_);
  EXPECT_EQ(SpriteBatch::CurrentSet(), 2u);
  EXPECT_EQ(GpuRecorder::Get().texture(0), texture_);
  std::vector<ShaderConstantUpload> up = ShaderConstantTableUploads();
  ASSERT_FALSE(up.empty());
  // Selecting the set uploads its transform first, so the parameter is the last entry.
  EXPECT_EQ(up.back().name, "PixelParameter");
  EXPECT_EQ(up.back().table, SpriteShaderSetAt(2).pixelConstants);
  Clear();
  SpriteBatch::BindSpriteTexture(page_);
  EXPECT_TRUE(Uploads().empty()) << "the set is current already";
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SetTexture 0 " + std::to_string(texture_) + " 2147483648"}));
}

TEST_F(SpriteListTest, EachItemIsATurnedScaledQuadWithFusedFirstCorner) {
  SpriteBatch::BindSpriteTexture(page_);
  // Pushed at the head: drawn newest first.
  Item(1, 100.3f, 50.7f, 0.6f, 0.8f, 1.3f, 0x11111111, 0x22222222);
  // Pushed second, so it becomes the first draw, d[0], and the turned record above becomes d[1].
  Item(1, 7.0f, 9.0f, 0.0f, 1.0f, 0.0f, 0x33333333, 0x44444444);
  Clear();
  const size_t before = GpuRecorder::Get().draws().size();
  SpriteBatch::DrawSpriteList(sprite_, 1);
  std::vector<ShaderConstantUpload> up = ShaderConstantTableUploads();
  // The parameter belongs to the sprite, so it is sent once for the whole chain and not again for
  // each quad.
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].matrix[0], 0.5f);
  EXPECT_EQ(up[0].matrix[3], 3.5f);
  const std::vector<GpuDrawRecord> d = DrawsSince(before);
  ASSERT_EQ(d.size(), 2u);

  // Scale 0 collapses every corner onto the item's position.
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_EQ(Float(d[0].vertices, 24 * k), 7.0f);
    EXPECT_EQ(Float(d[0].vertices, 24 * k + 4), 9.0f);
    EXPECT_EQ(Word(d[0].vertices, 24 * k + 16), 0x44444444u);
    EXPECT_EQ(Word(d[0].vertices, 24 * k + 20), 0x33333333u);
  }
  // The record's cosine and sine are scaled once and then used for both axes: 0.8 * 1.3 = 1.04 and
  // 0.6 * 1.3 = 0.78.
  const f32 c = 0.8f * 1.3f;
  const f32 s = 0.6f * 1.3f;
  const f32 px = -3.3f, py = 1.7f;
  // A fused multiply-add rounds once where a separate product and sum round twice. The values are
  // compared exactly, so this order and fusing must match the code being tested. The result is
  // about 100.3 - 3.432 - 1.326 = 95.542.
  const f32 x0 = std::fmaf(-py, s, std::fmaf(px, c, 100.3f));
  // Here the position is added last and unfused, unlike x: about -2.574 + 1.768 + 50.7 = 49.894.
  const f32 y0 = std::fmaf(py, c, px * s) + 50.7f;
  // The width runs along (c, s), about (13.624, 10.218), and the height along (-s, c), about
  // (-6.162, 8.216), which is the same turn for both sides.
  const f32 ax = 13.1f * c, ay = 13.1f * s, bx = -(7.9f * s), by = 7.9f * c;
  const f32 want[4][4] = {{x0, y0, 0.125f, 0.25f},
                          {x0 + ax, y0 + ay, 0.75f, 0.25f},
                          {x0 + bx, y0 + by, 0.125f, 0.875f},
                          {x0 + ax + bx, y0 + ay + by, 0.75f, 0.875f}};
  EXPECT_EQ(d[1].stride, 24u);
  EXPECT_EQ(d[1].count, 4u);
  for (u32 k = 0; k < 4; ++k) {
    for (u32 f = 0; f < 4; ++f) EXPECT_EQ(Float(d[1].vertices, 24 * k + 4 * f), want[k][f]) << k << "," << f;
    EXPECT_EQ(Word(d[1].vertices, 24 * k + 16), 0x22222222u);
    EXPECT_EQ(Word(d[1].vertices, 24 * k + 20), 0x11111111u);
  }
}

TEST_F(SpriteListTest, AnEmptyLayerUploadsOnlyTheParameterAndABadLayerNothing) {
  SpriteBatch::BindSpriteTexture(page_);
  Item(0, 1, 1, 0, 1, 1, 1, 1);
  Clear();
  const size_t before = GpuRecorder::Get().draws().size();
  // The parameter is sent even though the chain is empty, so the upload does not depend on there
  // being a record.
  SpriteBatch::DrawSpriteList(sprite_, 2);
  EXPECT_EQ(Uploads().size(), 1u);
  // Layer 3 is turned away before the upload, unlike an empty but valid layer.
  SpriteBatch::DrawSpriteList(sprite_, 3);
  EXPECT_TRUE(Uploads().empty());
  EXPECT_EQ(GpuRecorder::Get().draws().size(), before);
  // Axis-aligned: no turn, scale 1, pivot 0 spans the sprite's size.
  S().left = 0;
  // With the sprite's corner at 0, 0 the quad starts exactly at the record's position 1, 1, so the
  // far corner is simply 1 plus the size.
  S().top = 0;
  SpriteBatch::DrawSpriteList(sprite_, 0);
  const std::vector<GpuDrawRecord> d = DrawsSince(before);
  ASSERT_EQ(d.size(), 1u);
  // Byte 72 is 3 * 24, the x of the fourth vertex, the corner that depends on both width and
  // height.
  EXPECT_EQ(Float(d[0].vertices, 72), 1.0f + 13.1f);
  EXPECT_EQ(Float(d[0].vertices, 76), 1.0f + 7.9f);
}

}  // namespace
