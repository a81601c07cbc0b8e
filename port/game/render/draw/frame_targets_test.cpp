// The frame's target switches and the pre-scene pass: the calls of one
// frame against a golden log, the shading vector bit for bit, the bucket
// chain and the rules for missing sets.
#include "port/game/render/draw/frame_targets.h"

#include <fstream>
#include <map>

#include <fmt/format.h>

#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/frame_pass_test_support.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/pixel_shader_holders.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "testing/golden_file.h"

namespace {

using FrameRenderer::ShadingVectorFor;

// The main set doubles as the capture target, and two views share the screen side by side.
// NamedCalls swaps the recorder's raw addresses for stable names, so a golden log survives a
// change of memory layout.
class FrameTargetsTest : public FramePassTest {
 protected:
  // The shader holders are made before the recorder is cleared at the end, so their creation
  // doesn't show up in a test's calls.
  void SetUp() override {
    FramePassTest::SetUp();
    FrameRenderer::CreateShaderHolders();
    main_ = MakeSet(64, 32);
    views_[0] = MakeSet(32, 32);
    views_[1] = MakeSet(32, 16);
    FrameRenderer::CaptureTarget() = main_;
    FrameRenderer::ViewRenderTargetSet(0) = views_[0];
    FrameRenderer::ViewRenderTargetSet(1) = views_[1];
    // Left, top, width, height as fractions: view 1 starts at 0.5 and is 0.5 wide, so it ends at
    // the right edge.
    ViewRect(0) = Vector(0.0f, 0.0f, 0.5f, 1.0f);
    ViewRect(1) = Vector(0.5f, 0.0f, 0.5f, 1.0f);
    for (u32 i = 0; i < 2; ++i) {
      buckets_[i] = image_.Reserve(12);
      RenderItemBucket(i) = buckets_[i];
    }
    ClearColour() = 0x11223344;
    // A screen the size of the main set, whose fractions the full-screen
    // draws' viewports take.
    RenderWidth().get() = 64;
    RenderHeight().get() = 32;
    gpu().ClearCalls();
  }

  // The calls as the recorder describes them, with the device, the sets'
  // surfaces and textures and the holders' shaders by name.
  std::vector<std::string> NamedCalls() const {
    std::map<std::string, std::string> names = {{fmt::format("{:#x}", device()), "device"}};
    const std::pair<const char*, u32> sets[] = {{"main", main_}, {"view 0", views_[0]}, {"view 1", views_[1]}};
    for (auto [name, set] : sets) {
      const RenderTargetSet& s = *Translate<RenderTargetSet>(set);
      names[fmt::format("{:#x}", s.colourSurface.value())] = std::string(name) + " surface";
      // A texture is bound by its GPU header, which lies 4 bytes past the holder's start, so that
      // address is the one to name.
      names[fmt::format("{:#x}", s.colourTexture.value() + 4)] = std::string(name) + " texture";
    }
    const QuadShaderSet& q = *Translate<QuadShaderSet>(FrameQuadShaderSet());
    names[fmt::format("{:#x}", q.shaders[1].value())] = "quad shader 1";
    names[fmt::format("{:#x}", RenderSettingsValues().quadVertexLayout.value())] = "quad layout";
    names[fmt::format("{:#x}", RenderSettingsValues().quadVertexShader.value())] = "quad vertex shader";
    std::vector<std::string> out;
    for (const GpuCall& call : gpu().calls()) {
      std::string line = call.name + "(";
      for (size_t i = 0; i < call.args.size(); ++i) {
        const std::string arg = fmt::format("{:#x}", call.args[i]);
        // A zero argument stays 0x0 even when a surface or shader is null, for such a null would
        // otherwise put its name on every zero in the log.
        auto it = names.find(arg);
        line += (i ? ", " : "") + (it != names.end() && arg != "0x0" ? it->second : arg);
      }
      // The vertices lie on the stack, wherever it is.
      if (call.name == "GpuDrawPrimitiveFromMemory") {
        // Replaces the line built above: argument 3, the stack address, could differ between runs
        // and break the comparison. The closing bracket is added below for both forms.
        line = fmt::format("GpuDrawPrimitiveFromMemory(device, {:#x}, {:#x}, vertices, {:#x}", call.args[1],
                           call.args[2], call.args[4]);
      }
      out.push_back(line + ")");
    }
    return out;
  }

  u32 main_ = 0;
  u32 views_[2] = {};
  u32 buckets_[2] = {};
};

TEST_F(FrameTargetsTest, AFrameWithTwoViewsMatchesItsGoldenLog) {
  FinalPassFactors().get()[0] = 0.25f;
  FinalPassFactors().get()[1] = 0.75f;
  FrameRenderer::BeginMainTarget();
  EXPECT_EQ(FrameRenderer::CaptureValid(), 1);
  FrameRenderer::PreScenePass(0);
  EXPECT_EQ(FrameRenderer::CaptureValid(), 0) << "the main picture went into view 0";
  FrameRenderer::PreScenePass(1);

  orv::testing::ExpectGoldenLines(std::filesystem::path(FRAME_PASS_TESTDATA) / "two_view_frame.log", NamedCalls(),
                                  "the frame's calls");

  const auto clears = gpu().CallsNamed("GpuClear");
  ASSERT_FALSE(clears.empty());
  EXPECT_EQ(clears[1].args[3], kGpuClearColor) << "the main set's own clear is colour only";
  EXPECT_EQ(clears[1].args[4], 0u) << "to colour 0";
  EXPECT_EQ(gpu().draws().size(), 1u) << "one composite";
  EXPECT_EQ(Device().flagWord.value() & 1, 0u) << "the device flag is off after the pass";
  EXPECT_EQ(CurrentRenderTargetSet(), views_[1]);
  EXPECT_EQ(Translate<RenderTargetSet>(views_[1])->clearColour.value(), 0x11223344u);
  EXPECT_EQ(Translate<RenderTargetSet>(main_)->clearColour.value(), 0u) << "the main set keeps its own";
}

// Starts from stale links: bucket 1 points back at bucket 0, while the head and bucket 0 hold
// junk. The pass must write all three words; were bucket 1's link left alone, a walk would go 0,
// 1, 0 without end.
TEST_F(FrameTargetsTest, TheBucketChainHoldsExactlyTheTwoBucketsAfterThePass) {
  Store<u32>(buckets_[0] + 4, 0x1234);
  Store<u32>(buckets_[1] + 4, buckets_[0]);
  RenderContextChain() = 0x5678;
  FrameRenderer::PreScenePass(0);
  EXPECT_EQ(RenderContextChain(), buckets_[0]);
  EXPECT_EQ(Load<u32>(buckets_[0] + 4), buckets_[1]);
  EXPECT_EQ(Load<u32>(buckets_[1] + 4), 0u);
}

TEST_F(FrameTargetsTest, ThePendingPictureIsDrawnOnlyWhileTheFlagIsSet) {
  FrameRenderer::CaptureValid() = 0;
  FrameRenderer::PreScenePass(0);
  EXPECT_TRUE(gpu().draws().empty());
  FrameRenderer::CaptureValid() = 1;
  FrameRenderer::PreScenePass(0);
  EXPECT_EQ(gpu().draws().size(), 1u);
  EXPECT_EQ(FrameRenderer::CaptureValid(), 0);
}

// View 2 has no set while view 0's is current. The pass resolves the old set, begins none and
// leaves the current set at 0 rather than at the one it ended.
TEST_F(FrameTargetsTest, ANullSceneSetIsNeitherClearedNorBegun) {
  FrameRenderer::ViewRenderTargetSet(2) = 0;
  CurrentRenderTargetSet() = views_[0];
  FrameRenderer::PreScenePass(2);
  EXPECT_EQ(CurrentRenderTargetSet(), 0u);
  EXPECT_TRUE(gpu().CallsNamed("GpuClear").empty()) << "nothing begun";
  EXPECT_EQ(gpu().CallsNamed("GpuResolve").size(), 1u) << "the previous set is ended";
}

// The recorder isn't cleared between the first two switches, so the counts add up: 0 resolves and
// 1 clear, then 1 and 2.
TEST_F(FrameTargetsTest, SwitchingToTheCurrentSetEndsItAndBeginsItAgain) {
  CurrentRenderTargetSet() = 0;
  FrameRenderer::SwitchToViewTarget(0);
  EXPECT_EQ(gpu().CallsNamed("GpuResolve").size(), 0u) << "nothing to end";
  EXPECT_EQ(gpu().CallsNamed("GpuClear").size(), 1u);
  FrameRenderer::SwitchToViewTarget(0);
  EXPECT_EQ(gpu().CallsNamed("GpuResolve").size(), 1u);
  EXPECT_EQ(gpu().CallsNamed("GpuClear").size(), 2u);
  EXPECT_EQ(CurrentRenderTargetSet(), views_[0]);
  GuestCall<void>(0x824D22F0, 1u);
  EXPECT_EQ(CurrentRenderTargetSet(), views_[1]) << "reached through its guest address";
}

// The blend as one fused multiply-add, rounded once at the end; a separate multiply and add could
// differ in the last bit. Needs t2 != t1, which holds for the rows that use it. For v 0.4 between
// 0.2 and 0.8, t is about a third.
std::array<f32, 4> FusedReference(f32 v, f32 t1, f32 t2, const std::array<f32, 4>& a, const std::array<f32, 4>& b) {
  const f32 t = (v - t1) / (t2 - t1);
  std::array<f32, 4> s{};
  for (u32 k = 0; k < 4; ++k) {
    s[k] = std::fmaf(b[k] - a[k], t, a[k]);
  }
  return s;
}

TEST_F(FrameTargetsTest, TheShadingVectorStepsAndBlendsBitForBit) {
  const std::array<f32, 4> a = {0.1f, -3.0f, 7.25f, 1.0f / 3.0f};
  const std::array<f32, 4> b = {0.9f, 5.0f, -1.5f, 2.0f / 7.0f};
  struct Row {
    const char* name;
    f32 v, t1, t2;
    std::array<f32, 4> expected;
  };
  // With t2 below t1 there is no span to blend over: 0.3 lies above t1 and takes B whole, 0.2
  // equals t1 and keeps A. NaN falls on A's side too.
  const Row rows[] = {
      {"v = t1 gives A", 0.2f, 0.2f, 0.8f, a},
      {"v = t2 gives B", 0.8f, 0.2f, 0.8f, b},
      {"below t1 gives A", -5.0f, 0.2f, 0.8f, a},
      {"NaN gives A", std::nanf(""), 0.2f, 0.8f, a},
      {"the midpoint blends", 0.5f, 0.2f, 0.8f, FusedReference(0.5f, 0.2f, 0.8f, a, b)},
      {"a third of the way", 0.4f, 0.2f, 0.8f, FusedReference(0.4f, 0.2f, 0.8f, a, b)},
      {"t2 <= t1 steps to B just above t1", 0.3f, 0.2f, 0.1f, b},
      {"t2 <= t1 keeps A at t1", 0.2f, 0.2f, 0.1f, a},
  };
  // Without a scene set the pass still computes the shading vector, which is all this test looks
  // at.
  FrameRenderer::ViewRenderTargetSet(0) = 0;
  for (const Row& row : rows) {
    ShadingInputs& in = ViewShadingInputs();
    in.lower = row.t1;
    in.upper = row.t2;
    for (u32 k = 0; k < 4; ++k) {
      in.keyA[k] = a[k];
      in.keyB[k] = b[k];
    }
    FinalPassFactors().get()[0] = row.v;
    FrameRenderer::PreScenePass(0);
    for (u32 k = 0; k < 4; ++k) {
      // Compared as bits, since float equality would take -0 for 0.
      EXPECT_EQ(Bits(ViewShadingVector().get()[k]), Bits(row.expected[k])) << row.name << ", component " << k;
    }
  }
  // The midpoint lies within rounding of the plain average.
  const std::array<f32, 4> mid = ShadingVectorFor(0.5f, 0.0f, 1.0f, a, b);
  // With limits 0 and 1, t is exactly 0.5. The average is taken in double, so the reference adds
  // no float rounding of its own; component 1 is (-3 + 5) / 2 = 1.
  for (u32 k = 0; k < 4; ++k) {
    EXPECT_NEAR(mid[k], (double{a[k]} + double{b[k]}) / 2, 1e-6) << k;
  }
}

TEST_F(FrameTargetsTest, AStepCopiesTheKeyWordsUnchanged) {
  // All exponent bits set, quiet bit clear, payload 1. Float arithmetic could turn it into
  // 0x7FC00001, so the key is stored and the result read back as a word, at +8 for component 2.
  const u32 signalling_nan = 0x7F800001;
  ShadingInputs& in = ViewShadingInputs();
  in.lower = 0.0f;
  in.upper = 1.0f;
  Store<u32>(tol::memory::HostToGuest(&in.keyA[2]), signalling_nan);
  FinalPassFactors().get()[0] = -1.0f;
  FrameRenderer::ViewRenderTargetSet(0) = 0;
  FrameRenderer::PreScenePass(0);
  EXPECT_EQ(Load<u32>(ViewShadingVector().address() + 8), signalling_nan);
}

TEST_F(FrameTargetsTest, TheMaterialsSeeTheCompositeParametersRefreshed) {
  // Set after SetUp, so the 3.0 has to reach component 1 of the parameter vector through the pass.
  MaterialScaleEnabled() = 1;
  MaterialScale() = 3.0f;
  FrameRenderer::PreScenePass(0);
  EXPECT_EQ(f32{SceneParameterVector().get()[1]}, 3.0f);
}

}  // namespace
