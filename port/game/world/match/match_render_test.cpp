#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/frame_targets.h"
#include "port/game/render/draw/render_context.h"
#include "port/game/render/instance/block_holder.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/state/script_instance_pool.h"
#include "port/game/world/match/match_draw_test_support.h"
#include "testing/golden_file.h"

namespace {

using match_draw_test::SpriteFixture;

// A match on a small field: a unit, a row-3 item, a fill icon and the first
// side's cursor, in a 900 x 720 viewport with both targets made.
class RenderSequenceTest : public SpriteFixture {
 protected:
  void SetUp() override {
    SpriteFixture::SetUp();
    MatchMode::CreateRenderTargets(mode_, 900, 720);
    M().screenRect[2] = 900.0f;
    M().screenRect[3] = 720.0f;
    M().viewportInts[2] = 900;
    M().viewportInts[3] = 720;
    MatchMode::FitToViewport(mode_, 0.0f, 0.0f, 900.0f, 720.0f);
    MatchDrawTuning& k = GetMatchDrawTuning();
    k.fadeA[0] = 1.0f;
    k.fadeA[1] = 1.0f;
    k.fadeB[0] = 1.0f;
    k.fadeB[1] = 0.5f;
    for (u32 i = 0; i < 8; ++i) {
      k.unitSpriteA[i] = static_cast<u8>(14 + i);
      k.unitSpriteB[i] = 255;
    }
    k.markerSize = 1.0f;
    const u32 unit = Item(2, 100.0f, 200.0f);
    Store<f32>(unit + match_item::kGrowth, 1.0f);
    Store<f32>(unit + match_item::kDirY, 1.0f);
    const u32 item = Item(3, 300.0f, 400.0f);
    Store<u8>(item + match_item::kKind, 1);
    Store<f32>(item + match_item::kOpacityA, 1.0f);
    Store<f32>(item + match_item::kOpacityB, 1.0f);
    const u32 icon = Item(1, 50.0f, 60.0f);
    Store<u8>(icon + match_item::kShape, 1);
    M().firstAim.phase = 1;
    M().firstAim.showProgress = 1.0f;
    M().firstAim.x = 450.0f;
    M().firstAim.y = 300.0f;
    M().firstAim.intensity = 1.0f;
  }
  void TearDown() override {
    MatchMode::ReleaseRenderTargets(mode_);
    SpriteFixture::TearDown();
  }

  // The call log of one render, the graphics runtime's calls with their
  // arguments as the recording runtime kept them.
  std::vector<std::string> RenderLog() {
    GpuRecorder::Get().ClearCalls();
    tol::system::ScopedCallLog log;
    MatchMode::Render(mode_);
    const std::vector<GpuCall> gpu = GpuRecorder::Get().calls();
    std::vector<std::string> out;
    size_t next = 0;
    for (const std::string& line : log.calls()) {
      if (line.rfind("Gpu", 0) == 0 && next < gpu.size() && gpu[next].name == line) {
        out.push_back(Describe(gpu[next++]));
      } else {
        out.push_back(line);
      }
    }
    return out;
  }
  // A runtime call with the device and the targets' surfaces and textures
  // by name, so that the log does not depend on where they were placed.
  std::string Describe(const GpuCall& call) {
    std::string text = call.name + "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
      text += (i ? ", " : "") + Named(call.args[i]);
    }
    return text + ")";
  }
  std::string Named(u64 value) {
    if (value != 0 && value == DrawDevice()) {
      return "device";
    }
    for (auto [set, name] :
         {std::pair{M().frameTarget.value(), "frame"}, std::pair{M().backgroundTarget.value(), "background"}}) {
      const RenderTargetSet& t = *Translate<RenderTargetSet>(set);
      const std::pair<u32, const char*> parts[] = {{t.colourSurface, "colour"},
                                                   {t.depthSurface, "depth"},
                                                   {t.colourTexture, "colour texture"},
                                                   {t.depthTexture, "depth texture"}};
      for (auto [address, part] : parts) {
        if (value != 0 && value == address) {
          return std::string(name) + " " + part;
        }
      }
    }
    // The targets' resolve textures lie in physical blocks of the kernel.
    if (value >= 0xA0000000 && value < 0xE0000000) {
      return "physical";
    }
    return fmt::format("{:#x}", value);
  }

  // Heap addresses (device, targets, surfaces) move whenever anything else
  // allocates first, so both logs name them by order of first use.
  static std::vector<std::string> NameHeapAddresses(const std::vector<std::string>& lines) {
    static const std::regex heap("0x7f[0-9a-f]{6}");
    std::map<std::string, size_t> names;
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      std::string named;
      auto last = line.cbegin();
      for (std::sregex_iterator it(line.begin(), line.end(), heap), end; it != end; ++it) {
        named.append(last, line.cbegin() + it->position());
        auto [slot, fresh] = names.emplace(it->str(), names.size() + 1);
        (void)fresh;
        named += "@" + std::to_string(slot->second);
        last = line.cbegin() + it->position() + it->length();
      }
      named.append(last, line.cend());
      out.push_back(std::move(named));
    }
    return out;
  }

  // Compares with the golden log; its lines starting with '#' say how it
  // was made. A mismatch leaves the log beside the test for a look.
  static void ExpectGolden(const std::vector<std::string>& lines, const std::string& name) {
    orv::testing::ExpectGoldenLines(std::filesystem::path(MATCH_TESTDATA) / name, lines, "the draw log",
                                    NameHeapAddresses);
  }
};

TEST_F(RenderSequenceTest, AFrameWithABackgroundRedrawMatchesItsGoldenLog) {
  M().backgroundDirty = 1;
  ExpectGolden(RenderLog(), "render_with_background.log");
  EXPECT_EQ(M().backgroundDirty, 0u);
  EXPECT_EQ(CurrentRenderTargetSet(), 0u) << "no mode target is left pending";
  EXPECT_EQ(FrameRenderer::TargetOverride(), 0u);
}

TEST_F(RenderSequenceTest, AFrameWithoutABackgroundRedrawMatchesItsGoldenLog) {
  M().backgroundDirty = 0;
  ExpectGolden(RenderLog(), "render_frame_only.log");
}

TEST_F(RenderSequenceTest, TargetsWithoutDepthAreClearedOnTheColourTargetsOnly) {
  Translate<RenderTargetSet>(M().frameTarget)->depthSurface = 0;
  M().backgroundDirty = 1;
  GpuRecorder::Get().ClearCalls();
  RenderLog();
  // The sequence's own clears, beside those the sets make when begun.
  std::vector<u64> flags;
  for (const GpuCall& c : GpuRecorder::Get().CallsNamed("GpuClear")) {
    if (c.args[1] == 0 && c.args[4] == 0 && (c.args[3] == 15 || c.args[3] == 31)) {
      flags.push_back(c.args[3]);
    }
  }
  EXPECT_EQ(flags, (std::vector<u64>{15u | 16u, 15u})) << "the background target has depth, the frame target none";
}

TEST_F(RenderSequenceTest, WithoutAFrameTargetOrANodeSetNothingIsDrawn) {
  const u32 frame = M().frameTarget;
  M().frameTarget = 0;
  EXPECT_TRUE(RenderLog().empty());
  M().frameTarget = frame;
  M().nodeSet = 0;
  EXPECT_TRUE(RenderLog().empty());
  M().nodeSet = set_;
}

TEST_F(RenderSequenceTest, TheEffectsTakeTheTwoDimensionalContextOnTheRenderContextChain) {
  // Two item collectors for the pre-scene pass to chain: empty block
  // holders.
  const u32 first = image_.Reserve(sizeof(BlockHolder), 16);
  const u32 second = image_.Reserve(sizeof(BlockHolder), 16);
  RenderItemBucket(0) = first;
  RenderItemBucket(1) = second;
  M().backgroundDirty = 0;
  RenderContextChain() = 0x1230;
  RenderLog();
  EXPECT_EQ(TwoDimensionalRenderContext().next.value(), first)
      << "the context was pushed on the chain the pre-scene pass had built";
  EXPECT_NE(TwoDimensionalRenderContext().classTable.value(), 0u) << "a context the chain's walks can call";
  EXPECT_EQ(Load<u32>(first + kRenderItemBucketNext), second);
  EXPECT_EQ(RenderContextChain(), 0u) << "the chain is emptied after the effects";
  EXPECT_EQ(RendererDrawFlag(), 1u);
  RenderItemBucket(0) = 0;
  RenderItemBucket(1) = 0;
}

TEST_F(RenderSequenceTest, TheFadeDrawsGreyAndAlphaAndFullFactorsDrawNone) {
  auto fade_rects = [&](u8 pass) {
    tol::system::ScopedCallLog log;
    MatchMode::DrawPass(mode_, pass);
    return Lines(DrawnCalls(log.calls()), "SpriteBatch::DrawRectangle");
  };
  EXPECT_TRUE(fade_rects(0).empty()) << "both frame factors at one";
  GetMatchDrawTuning().alphaScale = 255.0f;
  EXPECT_EQ(fade_rects(1), (std::vector<std::string>{"SpriteBatch::DrawRectangle 0 0 900 720 7FFFFFFF"}))
      << "grey at one, alpha halved";
  GetMatchDrawTuning().whiteOverlay = 1;
  EXPECT_EQ(fade_rects(0), (std::vector<std::string>{"SpriteBatch::DrawRectangle 0 0 900 720 FFFFFFFF"}));
}

}  // namespace
