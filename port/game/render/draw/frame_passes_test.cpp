// The post-scene and final passes on the frame renderer's own resources:
// the states they leave, the images they draw, the filter constants and the
// composite rectangles, and the views they must skip.
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/camera/render_item_pool.h"
#include "port/game/render/draw/depth_restore_pass.h"
#include "port/game/render/draw/frame_pass_test_support.h"
#include "port/game/render/draw/frame_render_targets.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/frame_resources.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/draw/quad_passes.h"
#include "port/game/render/draw/render_context.h"
#include "port/game/render/frame_extras/post_process_params.h"
#include "port/game/render/instance/block_holder.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/screen_quad.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "testing/golden_file.h"
#include "testing/screen_system.h"

namespace {

using orv::testing::ImageBuilder;
namespace fr = FrameRenderer;
using Vec4 = std::array<f32, 4>;

// A file-level counter, because the item callback is a plain function that takes one word and
// cannot reach the fixture. SetUp zeroes it, so a count never carries over from an earlier test.
u32 g_item_calls = 0;
u32 SpecialKind(u32) { return fr::kSpecialCameraKind; }
// Must differ from kSpecialCameraKind, or both kinds of camera would take the special path and the
// tests that compare them would prove nothing.
u32 OtherKind(u32) { return 0x12345678; }
void ItemCallback(u32) { ++g_item_calls; }

class FramePassesTest : public FramePassTest {
 protected:
  void SetUp() override {
    FramePassTest::SetUp();
    orv::testing::InstallSystemWithScreen(image_);
    g_item_calls = 0;
  }
  // Resources for `views` views, each with a layout of its own.
  void Start(u32 views) {
    // Each entry is x, y, width and height as fractions of the screen, one quarter each. Two views
    // therefore get the upper two quarters, not halves of the screen.
    const Vec4 layouts[4] = {
        {0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    // All four rectangles are written, even for fewer views, so nothing from an earlier Start in
    // the same test survives. With one view, all four cover the full screen.
    for (u32 v = 0; v < 4; ++v) {
      const Vec4 l = views == 1 ? Vec4{0.0f, 0.0f, 1.0f, 1.0f} : layouts[v];
      ViewRect(v) = Vector(l[0], l[1], l[2], l[3]);
    }
    // The count has to be set before the resources are created: the check below expects targets
    // for exactly the views asked for here.
    ViewCount() = views;
    fr::CreateResources();
    for (u32 v = 0; v < views; ++v) {
      ASSERT_NE(fr::HalfTargetA(v).value(), 0u) << "the targets exist for view " << v;
    }
    // Drops the calls made while creating the resources, so that a test which records nothing more
    // itself still counts only its passes.
    Fresh();
  }
  // Builds a camera in the guest image: its first word points to a dispatch table in which only
  // the kind slot is bound. The slot constant is a byte offset, hence the division by 4, and the
  // result must stay below the table's 8 entries. Another virtual call on this camera would find a
  // zero entry.
  u32 NewCamera(bool special) {
    const u32 camera = image_.Reserve(304);
    std::vector<u32> slots(8, 0);
    slots[ViewSlots::kCameraKindSlot / 4] = special ? ImageBuilder::Bind(GuestEntry<&SpecialKind>, "SpecialKind")
                                                    : ImageBuilder::Bind(GuestEntry<&OtherKind>, "OtherKind");
    Store<u32>(camera, image_.DispatchTable(slots));
    CameraBase& c = *Translate<CameraBase>(camera);
    c.eye[0] = 3.0f;
    c.eye[1] = 4.0f;
    c.eye[2] = 5.0f;
    c.eye[3] = 0.0f;
    return camera;
  }
  // Sets the view's own camera and the single override shared by all views. With several views the
  // last call decides the override, so tests with more than one view give them the same camera.
  void UseCamera(u32 view, u32 camera) {
    ViewCamera(view) = camera;
    OverrideCamera() = camera;
  }
  // The first word of the record is the callback's guest address; drawing the item calls it and
  // raises g_item_calls. The pool lies inside the collector, so its offset is added to the
  // collector's address, as in Used.
  void AddItem(u32 collector) {
    const u32 record = image_.Words({ImageBuilder::Bind(GuestEntry<&ItemCallback>, "ItemCallback"), 0, 0});
    RenderItemPool::Add(collector + offsetof(BlockHolder, pool), record, 0);
  }
  // Calls and draws from here on only.
  static void Fresh() {
    // Switching the recording off and on again starts an empty record. Snapshots are then
    // requested so that each draw carries the device state it was made with; the tests read
    // shaders, textures and constants from there, not from the state left at the end.
    gpu().SetRecording(false);
    gpu().SetRecording(true);
    gpu().SetDrawSnapshots(true);
  }
  static u32 Used(u32 collector) { return RenderItemPool::GetUsedCount(collector + offsetof(BlockHolder, pool)); }
  // A state that was never set reads as 0xDEAD, which matches none of the expected values, so a
  // missing call fails the comparison and does not pass as 0.
  static u32 State(GpuRenderState s) { return gpu().render_state(s).value_or(0xDEAD); }
  // The shader of full-screen holder `number`, counted from 1 as the holders
  // are made.
  static u32 Shader(u32 number) { return Translate<PixelShaderHolder>(FrameShaderHolder(number - 1))->shader; }
  static u32 ColourHeader(u32 set) { return TextureRecord::Header(Translate<RenderTargetSet>(set)->colourTexture); }
  // The pixel shaders the draws used, in order.
  static std::vector<u32> DrawShaders() {
    // A draw without a snapshot is listed as shader 0, which keeps the positions in the list equal
    // to the draw numbers.
    std::vector<u32> shaders;
    for (const GpuDrawRecord& d : gpu().draws()) shaders.push_back(d.state ? d.state->pixel_shader : 0u);
    return shaders;
  }
  // The first and third corners of a screen-quad draw, as clip coordinates.
  static Vec4 Corners(const GpuDrawRecord& d) {
    // Takes left and top from vertex 0, right from vertex 1 and bottom from vertex 2, the same
    // order as ClipOf returns. The draw must hold at least three vertices.
    const auto* v = reinterpret_cast<const ScreenQuadVertex*>(d.vertices.data());
    return {v[0].x, v[0].y, v[1].x, v[2].y};
  }
  // Turns x, y, width and height into the clip positions of the left, top, right and bottom edges.
  // For {0, 0.1, 1, 0.8} the edges before conversion are 0, 0.1, 1 and 0.9.
  static Vec4 ClipOf(const Vec4& rect) {
    return {ScreenQuadClipX(rect[0]), ScreenQuadClipY(rect[1]), ScreenQuadClipX(rect[0] + rect[2]),
            ScreenQuadClipY(rect[1] + rect[3])};
  }
  // Keeps only the X and Y address modes of the first fetch constant's first word. Zero means wrap
  // in both directions; kClamped is the value with both clamped to the edge.
  static u32 Sampler0Address() { return Device().fetchConstants[0].words[0] & kAddressFields; }
  static constexpr u32 kAddressFields = (7u << gpu_fetch::kClampXShift) | (7u << gpu_fetch::kClampYShift);
  static constexpr u32 kClamped =
      gpu_fetch::kClampClampToEdge << gpu_fetch::kClampXShift | gpu_fetch::kClampClampToEdge << gpu_fetch::kClampYShift;
};

TEST_F(FramePassesTest, PostSceneWithTheSpecialCameraRunsTheStencilStepAndDrawsBothCollectors) {
  // View a: the special camera, effects on, the tinted feedback, items in
  // both collectors.
  Start(1);
  gpu().SetDrawSnapshots(true);
  UseCamera(0, NewCamera(true));
  ViewEffectsEnabled() = 1;
  AddItem(RenderItemBucket(0));
  AddItem(RenderItemBucket(1));
  // The scene set is selected before Fresh, so this switch is not in the record and the draw
  // numbers below start with the pass itself.
  SwitchRenderTargetSet(fr::ViewRenderTargetSet(0));
  Fresh();
  tol::system::ScopedCallLog log;
  fr::PostScenePass(0);

  EXPECT_EQ(g_item_calls, 2u) << "the first collector's item blended, the second's alpha-tested";
  const u32 fill = Shader(6);
  const u32 tinted = Translate<QuadShaderSet>(FrameQuadShaderSet())->shaders[1];
  const u32 depth = DepthRestorePixelShader();
  // The checks below index into this order: 0 and 1 are the fills, 2 and 3 the depth into half A,
  // 4 the feedback, 5 and 6 the depth into half B, 7 and 8 the downsamples. A draw added or
  // removed in the pass shifts all later indices.
  EXPECT_EQ(DrawShaders(), (std::vector<u32>{fill, fill, depth, depth, tinted, depth, depth, Shader(4), Shader(4)}))
      << "two fills, the scene depth into half A, the feedback added into half A, the scene depth into half B, "
         "two downsamples";
  const auto draws = gpu().draws();
  ASSERT_EQ(draws.size(), 9u);
  EXPECT_EQ(draws[1].state->render_state(GpuRenderState::kStencilFunc), 2u) << "the second fill only where equal";
  EXPECT_EQ(draws[1].state->render_state(GpuRenderState::kStencilRef), 1u);
  EXPECT_EQ(draws[1].state->render_state(GpuRenderState::kColorWriteMask), 8u) << "alpha only";
  EXPECT_EQ(draws[2].state->depth_stencil, Translate<RenderTargetSet>(fr::HalfTargetA(0))->depthSurface.value());
  EXPECT_EQ(draws[5].state->depth_stencil, Translate<RenderTargetSet>(fr::HalfTargetB(0))->depthSurface.value());
  // The feedback samples the eighth target at draw 4, before the downsamples at 7 and 8 renew the
  // chain, which is why it still sees the previous frame. Moving the downsamples ahead of it would
  // feed the current frame back into itself.
  EXPECT_EQ(draws[4].state->textures[0], ColourHeader(fr::EighthTarget(0))) << "last frame's eighth image";
  EXPECT_EQ(draws[7].state->textures[0], ColourHeader(fr::HalfTargetA(0)));
  EXPECT_EQ(draws[8].state->textures[0], ColourHeader(fr::QuarterTarget(0)));

  // State and lifecycle.
  EXPECT_EQ(CurrentRenderTargetSet().value(), 0u) << "no set selected";
  EXPECT_EQ(gpu().blend_control(0), 0x00010001u) << "opaque";
  EXPECT_EQ(State(GpuRenderState::kAlphaTestEnable), 0u);
  // Half B's depth restore, after the states of the feedback draw, leaves
  // the frame's depth test and write on; the downsamples draw into sets
  // without depth.
  EXPECT_EQ(State(GpuRenderState::kDepthTestEnable), 1u);
  EXPECT_EQ(State(GpuRenderState::kDepthWriteEnable), 1u);
  // Taken from the snapshot of the last downsample, since the sampler matters at the time of the
  // draw and not after the pass.
  EXPECT_EQ(draws[8].state->fetch_constants[0].words[0] & kAddressFields, kClamped) << "sampler 0 clamped";
  EXPECT_EQ(State(GpuRenderState::kStencilEnable), 1u) << "stencil stays on";
  EXPECT_EQ(State(GpuRenderState::kStencilFunc), 7u) << "always";
  EXPECT_EQ(State(GpuRenderState::kStencilPassOp), 2u) << "replace";
  EXPECT_EQ(State(GpuRenderState::kColorWriteMask), 0xFu);
  // The pass must empty both collectors once their items are drawn, or the same items would be
  // drawn again in the next frame.
  EXPECT_EQ(Used(RenderItemBucket(0)), 0u);
  EXPECT_EQ(Used(RenderItemBucket(1)), 0u);
  for (const auto& c : ViewShadingVector().get()) EXPECT_EQ(f32{c}, 1.0f);
  EXPECT_EQ(Translate<RenderTargetSet>(fr::HalfTargetA(0))->clearDepth, 0) << "half A keeps the downsampled depth";
}

TEST_F(FramePassesTest, PostSceneWithAnotherCameraCombinesAndLeavesTheStencilAlone) {
  // View b: another camera, the combine draw, empty collectors.
  Start(1);
  gpu().SetDrawSnapshots(true);
  UseCamera(0, NewCamera(false));
  ViewEffectsEnabled() = 1;
  ViewEffects(0).combineEnable = 1;
  MaterialScale() = 2.5f;
  tol::system::ScopedCallLog log;
  fr::PostScenePass(0);

  // Only the special camera takes the stencil step. The record reaches back to the end of Start,
  // so a single stencil enable anywhere in the pass would show here.
  EXPECT_TRUE(gpu().CallsNamed("GpuSetStencilEnable").empty()) << "the scene's stencil states stay";
  EXPECT_EQ(g_item_calls, 0u) << "nothing to draw";
  const u32 depth = DepthRestorePixelShader();
  // Seven draws against nine with the special camera: the two fills are gone and the combine
  // stands where the tinted feedback was, still between the depth restores of half A and half B.
  EXPECT_EQ(DrawShaders(), (std::vector<u32>{depth, depth, Shader(1), depth, depth, Shader(4), Shader(4)}));
  const GpuDrawRecord combine = gpu().draws()[2];
  EXPECT_EQ(combine.state->textures[0], ColourHeader(fr::ViewRenderTargetSet(0))) << "the scene image";
  EXPECT_EQ(combine.state->textures[1], ColourHeader(fr::EighthTarget(0))) << "and last frame's eighth";
  ASSERT_FALSE(combine.state->pixel_constants.empty());
  // A constant group holds four registers of four floats, so group 0 covers constants 0 to 3: the
  // three combine vectors and then MaterialScale in x of the last, with y, z and w zero.
  const GpuConstantGroup& g = combine.state->pixel_constants[0];
  ASSERT_EQ(g.group, 0u);
  const ViewEffectParams& fx = ViewEffects(0);
  const std::array<f32, 16> expected = {fx.combine0[0], fx.combine0[1], fx.combine0[2], fx.combine0[3],
                                        fx.combine1[0], fx.combine1[1], fx.combine1[2], fx.combine1[3],
                                        fx.combine2[0], fx.combine2[1], fx.combine2[2], fx.combine2[3],
                                        2.5f,           0.0f,           0.0f,           0.0f};
  EXPECT_EQ(g.values, expected) << "P, Q, R and MaterialScale in constant 3";
  EXPECT_EQ(CurrentRenderTargetSet().value(), 0u);
  for (const auto& c : ViewShadingVector().get()) EXPECT_EQ(f32{c}, 1.0f);
}

// Every graphics call of a pass with its arguments, the device, view 0's
// sets (surfaces and textures) and the shaders by name, the memory a call
// reads from as "memory"; then each draw's pixel constants and textures.
std::vector<std::string> NamedPassLog() {
  // Maps object addresses to names so that the log does not depend on where the objects were
  // allocated. When two entries share an address, the one written later gives the name, so the
  // order of the blocks below affects the golden text.
  std::map<u64, std::string> names = {{DeviceInstance()->value(), "device"}};
  const std::pair<const char*, u32> sets[] = {{"scene", fr::ViewRenderTargetSet(0)}, {"half A", fr::HalfTargetA(0)},
                                              {"half B", fr::HalfTargetB(0)},        {"quarter", fr::QuarterTarget(0)},
                                              {"eighth", fr::EighthTarget(0)},       {"full", fr::FullSizeTarget(0)}};
  for (auto [name, set] : sets) {
    if (set == 0) continue;
    const RenderTargetSet& t = *Translate<RenderTargetSet>(set);
    const std::string n(name);
    if (t.colourSurface != 0u) names[t.colourSurface] = n + " surface";
    if (t.depthSurface != 0u) names[t.depthSurface] = n + " depth surface";
    // Calls and draw states carry the address of the texture's header, not of its record, so the
    // header is the key.
    if (t.colourTexture != 0u) names[TextureRecord::Header(t.colourTexture)] = n + " texture";
    if (t.depthTexture != 0u) names[TextureRecord::Header(t.depthTexture)] = n + " depth texture";
  }
  for (u32 i = 0; i < kFrameHolderCount; ++i) {
    if (const u32 h = FrameShaderHolder(i); h != 0 && Translate<PixelShaderHolder>(h)->shader != 0u) {
      names[Translate<PixelShaderHolder>(h)->shader] = fmt::format("holder {} shader", i + 1);
    }
  }
  const QuadShaderSet& q = *Translate<QuadShaderSet>(FrameQuadShaderSet());
  // A shader that is 0 would add a name under key 0; the lookups below therefore leave a zero
  // value as a number.
  for (u32 i = 0; i < 3; ++i) names[q.shaders[i]] = fmt::format("quad shader {}", i);
  names[RenderSettingsValues().quadVertexLayout] = "quad layout";
  names[RenderSettingsValues().quadVertexShader] = "quad vertex shader";
  // The arguments that are memory the call reads (the stack or the image),
  // and the masks and flags that are never objects.
  const std::map<std::string, std::set<size_t>> memory = {
      {"GpuSetShaderFloatConstants", {2}}, {"GpuSetShaderConstantsF", {2}}, {"GpuDrawPrimitiveFromMemory", {3}}};
  // These arguments are plain numbers that could happen to equal an object's address, so they are
  // printed in hex and never replaced by a name.
  const std::map<std::string, std::set<size_t>> plain = {{"GpuSetTexture", {3}}, {"GpuSetShaderFloatConstants", {4}}};
  std::vector<std::string> lines;
  for (const GpuCall& c : GpuRecorder::Get().calls()) {
    std::string line = c.name + "(";
    const auto m = memory.find(c.name);
    const auto p = plain.find(c.name);
    for (size_t i = 0; i < c.args.size(); ++i) {
      const auto named = names.find(c.args[i]);
      std::string arg = fmt::format("{:#x}", c.args[i]);
      // Memory is tested first: such an address lies on the stack or in the image and can change
      // between runs, so neither its value nor a name may reach the log.
      if (m != memory.end() && m->second.count(i) != 0) {
        arg = "memory";
      } else if (named != names.end() && c.args[i] != 0 && (p == plain.end() || p->second.count(i) == 0)) {
        arg = named->second;
      }
      line += (i ? ", " : "") + arg;
    }
    lines.push_back(line + ")");
  }
  const auto draws = GpuRecorder::Get().draws();
  for (size_t k = 0; k < draws.size(); ++k) {
    std::string line = fmt::format("draw {}:", k);
    if (!draws[k].state) {
      lines.push_back(line + " no state");
      continue;
    }
    // Only textures 0 and 1 are listed with a draw; a change to a higher sampler shows only in the
    // call lines above.
    for (u32 t = 0; t < 2; ++t) {
      const auto named = names.find(draws[k].state->textures[t]);
      line += fmt::format(" texture {} {}", t,
                          named != names.end() && draws[k].state->textures[t] != 0
                              ? named->second
                              : fmt::format("{:#x}", draws[k].state->textures[t]));
    }
    for (const GpuConstantGroup& g : draws[k].state->pixel_constants) {
      // Group g begins at constant 4 * g, so group 1 is printed as c4.. with its sixteen values.
      // The floats are printed in their shortest exact form, so a difference in the last bit
      // changes the log.
      line += fmt::format(" c{}..:", 4 * g.group);
      for (const f32 v : g.values) line += fmt::format(" {}", v);
    }
    lines.push_back(line);
  }
  return lines;
}

template <typename V>
void SetVector(V& v, const Vec4& values) {
  // Written element by element, because the target's elements live in guest memory and have their
  // own type, which converts from f32 on assignment.
  for (u32 i = 0; i < 4; ++i) v[i] = values[i];
}

void ExpectGoldenLog(const std::string& name, const std::vector<std::string>& lines) {
  orv::testing::ExpectGoldenLines(std::filesystem::path(FRAME_PASS_TESTDATA) / name, lines);
}

TEST_F(FramePassesTest, ThePostScenePassesOfTheTwoViewsMatchTheirGoldenLogs) {
  // The image's -1 that the filter reads as its second tap offset (the word
  // the game's data shares with the scene code, whose placeholder puts -1
  // there in the program); the logs were made with it.
  Store<f32>(quad_constants::kFilterOffsets[1], -1.0f);
  {
    SCOPED_TRACE("view a: the special camera, effects on, combine 0, items in both collectors");
    Start(1);
    UseCamera(0, NewCamera(true));
    ViewEffectsEnabled() = 1;
    SetVector(ViewEffects(0).combine1, {0.5f, 0.25f, 0.125f, 1.0f});
    AddItem(RenderItemBucket(0));
    AddItem(RenderItemBucket(1));
    SwitchRenderTargetSet(fr::ViewRenderTargetSet(0));
    Fresh();
    fr::PostScenePass(0);
    ExpectGoldenLog("post_scene_view_a.log", NamedPassLog());
  }
  {
    // Runs on the resources and device state that view a left behind, without a new Start. The two
    // blocks depend on their order: swapping them or running one alone can change the logs.
    SCOPED_TRACE("view b: another camera, combine 1, empty collectors");
    UseCamera(0, NewCamera(false));
    ViewEffects(0).combineEnable = 1;
    // All twelve values of the three vectors differ, so a swapped component or a vector in the
    // wrong register shows in the log.
    SetVector(ViewEffects(0).combine0, {0.25f, 0.5f, 0.75f, 1.0f});
    SetVector(ViewEffects(0).combine1, {2.0f, 3.0f, 4.0f, 5.0f});
    SetVector(ViewEffects(0).combine2, {-1.0f, -2.0f, -3.0f, -4.0f});
    MaterialScale() = 2.5f;
    SwitchRenderTargetSet(fr::ViewRenderTargetSet(0));
    Fresh();
    fr::PostScenePass(0);
    ExpectGoldenLog("post_scene_view_b.log", NamedPassLog());
  }
}

TEST_F(FramePassesTest, FillBlackAlphaSetsOnlyTheAlphaOfConstantZero) {
  Start(1);
  fr::FillBlackAlpha(0.5f);
  // The argument goes to w alone and x, y and z stay zero.
  EXPECT_EQ(PixelRegister(0), (Vec4{0.0f, 0.0f, 0.0f, 0.5f}));
  ASSERT_EQ(gpu().draws().size(), 1u);
}

TEST_F(FramePassesTest, AViewMissingASetOrDownsamplerIsSkippedByBothPasses) {
  Start(1);
  UseCamera(0, NewCamera(true));
  ViewEffectsEnabled() = 1;
  // A positive strength on the special camera would normally add the filter draw, so the empty
  // record after FinalPass covers both the filter and the composite.
  ViewEffects(0).filterStrength = 1.0f;
  // A single missing set is enough to skip the whole view, including the depth restores that do
  // not use the quarter target. There is no Fresh between the checks, so each also covers the
  // passes before it.
  fr::QuarterTarget(0) = 0;
  fr::PostScenePass(0);
  EXPECT_TRUE(gpu().draws().empty());
  fr::FinalPass();
  EXPECT_TRUE(gpu().draws().empty()) << "neither filtered nor composited";
  fr::PostScenePass(7);
  EXPECT_TRUE(gpu().draws().empty()) << "a view past the four";
}

TEST_F(FramePassesTest, WithoutADrawingCameraThePassSortsFromTheOrigin) {
  Start(1);
  // All three sources of a camera are cleared, so the pass has no eye position to read and must
  // still finish with no set selected.
  OverrideCamera() = 0;
  ViewCamera(0) = 0;
  ForceDefaultCamera() = 0;
  fr::PostScenePass(0);
  EXPECT_EQ(CurrentRenderTargetSet().value(), 0u);
}

// One screen setup and the expected result: `letterboxed` is true only when the screen is not wide
// and no override target is set.
struct LetterboxCase {
  const char* name;
  u8 wide;
  bool override_target;
  bool letterboxed;
};

TEST_F(FramePassesTest, TheCompositeRectangleIsLetterboxedOnlyOnANarrowScreenWithoutAnOverride) {
  const LetterboxCase cases[] = {
      {"wide screen", 1, false, false},
      {"narrow screen", 0, false, true},
      {"narrow screen into an override target", 0, true, false},
  };
  Start(1);
  gpu().SetDrawSnapshots(true);
  UseCamera(0, NewCamera(false));
  fr::LetterboxHeightFactor() = 0.75f;
  fr::LetterboxCentreFactor() = 0.5f;
  const u32 override_set = MakeSet(64, 64);
  for (const LetterboxCase& c : cases) {
    SCOPED_TRACE(c.name);
    Translate<SystemServicesBase>(SystemServicesInstance())->wideScreen = c.wide;
    fr::TargetOverride() = c.override_target ? override_set : 0u;
    // The rectangle starts at 0.1 and is 0.8 high, so a top margin that is ignored or counted
    // twice gives a different result.
    ViewRect(0) = Vector(0.0f, 0.1f, 1.0f, 0.8f);
    SwitchRenderTargetSet(0);
    Fresh();
    fr::FinalPass();
    const auto draws = gpu().draws();
    ASSERT_EQ(draws.size(), 1u);
    const GpuDrawRecord& d = draws[0];
    EXPECT_EQ(d.state->pixel_shader, Shader(2));
    // Worked through: the height shrinks to 0.8 * 0.75 = 0.6, which leaves 0.2 over; the centre
    // factor 0.5 puts half of that above, so the top is 0.1 + 0.1 = 0.2 and the picture runs from
    // 0.2 to 0.8.
    const f32 height = 0.8f * 0.75f;
    // A fused multiply-add rounds once. The corners are compared exactly, so a separate multiply
    // and add could miss by the last bit.
    const f32 top = std::fmaf(0.8f - height, 0.5f, 0.1f);
    const Vec4 expected = c.letterboxed ? Vec4{0.0f, top, 1.0f, height} : Vec4{0.0f, 0.1f, 1.0f, 0.8f};
    EXPECT_EQ(Corners(d), ClipOf(expected));
    // The override set stays selected after the pass; without one, no set is selected.
    EXPECT_EQ(CurrentRenderTargetSet().value(), c.override_target ? override_set : 0u);
    if (c.override_target) {
      EXPECT_EQ(gpu().CallsNamed("GpuSetSamplerMinFilter").at(0).args[2], 4u);
      EXPECT_EQ(gpu().CallsNamed("GpuSetSamplerMagFilter").at(0).args[2], 4u);
    } else {
      EXPECT_TRUE(gpu().CallsNamed("GpuSetSamplerMinFilter").empty());
    }
  }
}

TEST_F(FramePassesTest, TheFinalPassDrawsTheCaptureFirstAndLeavesItsStates) {
  Start(1);
  gpu().SetDrawSnapshots(true);
  UseCamera(0, NewCamera(false));
  fr::CaptureValid() = 1;
  // Any nonzero word would do; the check after the pass shows that it is cleared.
  fr::FinalPassViewWord(0) = 9;
  fr::FinalPass();
  const auto draws = gpu().draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].state->textures[0], ColourHeader(fr::CaptureTarget())) << "the captured picture first";
  EXPECT_EQ(draws[1].state->pixel_shader, Shader(2));
  // Samplers 1 to 4 of the composite take half B, half A, quarter and eighth. Half B comes before
  // half A, so the order is not simply that of creation or size.
  EXPECT_EQ(draws[1].state->textures[1], ColourHeader(fr::HalfTargetB(0)));
  EXPECT_EQ(draws[1].state->textures[2], ColourHeader(fr::HalfTargetA(0)));
  EXPECT_EQ(draws[1].state->textures[3], ColourHeader(fr::QuarterTarget(0)));
  EXPECT_EQ(draws[1].state->textures[4], ColourHeader(fr::EighthTarget(0)));
  EXPECT_EQ(fr::FinalPassViewWord(0).value(), 0u);
  // The pass changes the split twice, and both pairs add up to 128: first 16 and 112, then an even
  // 64 and 64, which is what later drawing finds.
  const auto splits = gpu().CallsNamed("GpuSetShaderRegisterSplit");
  ASSERT_EQ(splits.size(), 2u);
  EXPECT_EQ(splits[0].args[2], 16u);
  EXPECT_EQ(splits[0].args[3], 112u);
  EXPECT_EQ(splits[1].args[2], 64u);
  EXPECT_EQ(splits[1].args[3], 64u);
  EXPECT_EQ(Sampler0Address(), 0u) << "wrap again";
  EXPECT_EQ(State(GpuRenderState::kDepthTestEnable), 0u);
  EXPECT_EQ(gpu().blend_control(0), 0x00010001u);
}

TEST_F(FramePassesTest, OnlyAPositiveStrengthOnTheSpecialCameraFilters) {
  struct Case {
    f32 strength;
    bool special;
    bool filtered;
  };
  // Zero and negative strengths do not filter even on the special camera, and a positive strength
  // does nothing on another one; only the last case meets both conditions.
  const Case cases[] = {{0.0f, true, false}, {-1.0f, true, false}, {0.5f, false, false}, {0.5f, true, true}};
  Start(1);
  const u32 special = NewCamera(true);
  const u32 other = NewCamera(false);
  ViewEffectsEnabled() = 1;
  // Set 2's P2..P5 are the filter's V1.
  for (u32 k = 0; k < 4; ++k) {
    // Set 2 gets 1 to 4 and set 0 gets -1, so applying the wrong preset shows at once in the
    // constants.
    PostProcessParamSets()[2].p[2 + k] = 1.0f + static_cast<f32>(k);
    PostProcessParamSets()[0].p[2 + k] = -1.0f;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strength);
    UseCamera(0, c.special ? special : other);
    ViewEffects(0).filterStrength = c.strength;
    ViewEffects(0).filterPresetIndex = 2;
    // Cleared for each case, so the zeros expected without the filter prove that the set was not
    // applied, and no case can pass on values left by another.
    PostProcessConstantBlock() = PostProcessConstants{};
    Fresh();
    fr::FinalPass();
    EXPECT_EQ(gpu().draws().size(), c.filtered ? 2u : 1u);
    const Vec4 applied = c.filtered ? Vec4{1.0f, 2.0f, 3.0f, 4.0f} : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    const auto& v1 = PostProcessConstantBlock().c[1];
    EXPECT_EQ((Vec4{v1[0], v1[1], v1[2], v1[3]}), applied) << "the view's set is applied before the filter";
  }
}

TEST_F(FramePassesTest, TheCameraFilterConstantsFollowTheirSummationOrderAndAreWrittenBack) {
  Start(1);
  auto& f = PostProcessConstantBlock().c;
  // Values whose sum rounds differently in another order.
  const f32 v3[4] = {1e-8f, 3e-8f, 1.0f, 7e-8f};
  // 16777216 is 2^24, where neighbouring floats are 2 apart, so adding 1 to it is lost. This makes
  // the result depend on when it enters the sum.
  const f32 v4[4] = {16777216.0f, 1.0f, 1.0f, 1.0f};
  for (u32 k = 0; k < 4; ++k) {
    f[3][k] = v3[k];
    f[4][k] = v4[k];
    // Each constant has its own range of values, so a register filled from the wrong place can be
    // told by its number.
    f[0][k] = 10.0f + static_cast<f32>(k);
    f[5][k] = 50.0f + static_cast<f32>(k);
    f[6][k] = 60.0f + static_cast<f32>(k);
  }
  f[7][0] = 0.25f;  // the blend t
  PostProcessScalarBlock() = PostProcessScalars{{70.0f, 71.0f, 72.0f}, 73.0f};
  fr::LetterboxCentreFactor() = 0.5f;
  fr::ApplyCameraFilter(0, 0, 0.75f, 9.0f);

  // Starting from the small end gives 1 + 1 + 1 = 3, then 16777219, which rounds to 16777220; the
  // later terms no longer change it. Starting with v4[0] would stay at 16777216 and give another
  // reciprocal, so the order must be kept.
  f32 sum = v4[3];
  for (const f32 term : {v4[2], v4[1], v4[0], v3[3], v3[2], v3[1], v3[0], 1.0f}) sum = sum + term;
  const f32 reciprocal = 1.0f / sum;
  EXPECT_EQ(std::bit_cast<u32>(PixelRegister(7)[0]), std::bit_cast<u32>(reciprocal));
  EXPECT_EQ(PixelRegister(0), (Vec4{0.75f, 0.75f, 0.75f, 0.75f}));
  EXPECT_EQ(PixelRegister(14), (Vec4{0.75f, 0.75f, 0.75f, 0.75f}));
  EXPECT_EQ(PixelRegister(1), (Vec4{0.5f, 0.5f, 0.0f, 0.0f}));
  // Constant n of the block goes to register n + 2 for the ones checked here: 0 to 2, 5 to 7 and 6
  // to 8. The last argument, 9, replaces z, while 10, 11 and 13 pass through.
  EXPECT_EQ(PixelRegister(2), (Vec4{10.0f, 11.0f, 9.0f, 13.0f}));
  EXPECT_EQ(PixelRegister(8), (Vec4{0.25f, 0.75f, 62.0f, 63.0f}));
  EXPECT_EQ(PixelRegister(9), (Vec4{70.0f, 71.0f, 72.0f, 73.0f})) << "W: the scalars E0..E2 and the float after them";
  // The later read of the block sees what the filter derived.
  EXPECT_EQ(f32{f[0][2]}, 9.0f);
  // The derived values go back into the block as well as to the registers, so code that reads the
  // block after the filter gets the reciprocal and not the 50 stored above.
  EXPECT_EQ(std::bit_cast<u32>(f32{f[5][0]}), std::bit_cast<u32>(reciprocal));
  EXPECT_EQ(f32{f[6][0]}, 0.25f);
  EXPECT_EQ(f32{f[6][1]}, 0.75f);
}

// Each full-screen draw of these passes goes through the shader made from
// its own holder's blob: holders are counted from 1 in the order they are
// made, and a shader of the neighbouring holder draws something else.
TEST_F(FramePassesTest, EachFullScreenDrawGoesThroughTheShaderOfItsOwnHoldersBlob) {
  // Shader(n) finds a shader by its holder's position, so tests using it would still pass if two
  // holders were built from each other's blobs. This one compares the blob address behind the
  // shader that was really drawn with.
  Start(1);
  gpu().SetDrawSnapshots(true);
  UseCamera(0, NewCamera(false));
  const u32 scene = fr::ViewRenderTargetSet(0);
  const u32 colour = Translate<RenderTargetSet>(scene)->colourTexture;
  const u32 depth = Translate<RenderTargetSet>(scene)->depthTexture;
  struct Row {
    const char* name;
    u32 microcode;
    std::function<void()> draw;
  };
  const Row rows[] = {
      {"the two-texture combine, holder 1", 0x820CF5D8,
       [&] { fr::CombineTextures(colour, colour, Vec4{}, Vec4{}, Vec4{}); }},
      {"the final composite, holder 2", 0x820CF7F0, [] { fr::FinalPass(); }},
      {"the camera filter, holder 5", 0x820D0600, [&] { fr::ApplyCameraFilter(colour, depth, 0.5f, 0.5f); }},
      {"the constant-colour fill, holder 6", 0x820D0D80, [] { fr::FillBlackAlpha(0.5f); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new record for each row, so the last draw belongs to this row. For the final pass that
    // last draw is the composite.
    Fresh();
    row.draw();
    const auto draws = gpu().draws();
    ASSERT_FALSE(draws.empty());
    ASSERT_TRUE(draws.back().state.has_value());
    EXPECT_EQ(gpu().shader_microcode(draws.back().state->pixel_shader), row.microcode) << fmt::format(
        "drawn through the shader of blob {:08X}", gpu().shader_microcode(draws.back().state->pixel_shader));
  }
}

TEST_F(FramePassesTest, TheAlternativeCompositeTakesTheViewsTableEntryAndBlendInput) {
  Start(2);
  gpu().SetDrawSnapshots(true);
  Translate<SystemServicesBase>(SystemServicesInstance())->wideScreen = 1;
  UseCamera(0, NewCamera(false));
  ViewCamera(1) = ViewCamera(0);
  // Selects the alternative composite, which takes its extra constants from the per-view table set
  // below.
  MaterialScaleEnabled() = 1;
  // The debug viewer's exit values: every factor the same.
  for (u32 v = 0; v < 4; ++v) FinalPassFactors().get()[v] = 0.5f;
  fr::CompositeViewFloat(0) = 2.0f;
  fr::CompositeViewFloat(1) = 3.0f;
  Store<f32>(quad_constants::kCompositeSecond, 7.0f);
  fr::FinalPass();
  const auto draws = gpu().draws();
  ASSERT_EQ(draws.size(), 2u) << "one composite per view";
  for (u32 v = 0; v < 2; ++v) {
    SCOPED_TRACE(v);
    const f32 a = v == 0 ? 2.0f : 3.0f;
    // With a factor of 0.5, view 0 gives 2 / 1.5 * 2 / 3, about 0.889, and view 1 gives 3 / 1.5 *
    // 3 / 4 = 1.5. The comparison is exact, so the brackets must keep this order of operations.
    const f32 e = ((a / (1.0f + 0.5f)) * a) / (1.0f + a);
    bool found = false;
    for (const GpuConstantGroup& g : draws[v].state->pixel_constants) {
      // Group 1 covers constants 4 to 7, so values 8 and 9 are x and y of constant 6. `found`
      // makes the test fail if the group was never written, since the checks inside would then not
      // run.
      if (g.group == 1) {
        EXPECT_EQ(g.values[8], e) << "register 6 from entry i and the view's blend input";
        EXPECT_EQ(g.values[9], 7.0f);
        found = true;
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(FramePassesTest, AViewWithoutACameraIsNotComposited) {
  Start(2);
  UseCamera(0, NewCamera(false));
  // The override camera is still set by UseCamera, so it is the view's own camera that decides
  // whether the view is composited.
  ViewCamera(1) = 0;
  fr::FinalPass();
  EXPECT_EQ(gpu().draws().size(), 1u);
}

TEST_F(FramePassesTest, OneTwoAndFourViewsEachGetTheirPassesAndOneComposite) {
  for (const u32 views : {1u, 2u, 4u}) {
    SCOPED_TRACE(views);
    // Each round creates the resources again for its own number of views on the same fixture, and
    // Start's fresh record keeps the draws of the previous round out of the count.
    Start(views);
    const u32 camera = NewCamera(false);
    for (u32 v = 0; v < views; ++v) UseCamera(v, camera);
    for (u32 v = 0; v < views; ++v) fr::PostScenePass(v);
    // Per view 2 + 2 draws restore depth and 3 more make the feedback and the two downsamples, so
    // four views give 28. Another camera is used, so no stencil fills are added.
    EXPECT_EQ(gpu().draws().size(), 7u * views) << "two depth restores of two draws each and three images a view";
    // Without this the post-scene draws would be counted with the composites.
    Fresh();
    fr::FinalPass();
    EXPECT_EQ(gpu().draws().size(), views);
  }
}

}  // namespace
