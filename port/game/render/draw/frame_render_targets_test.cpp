// The frame's render-target families: when they are rebuilt, their sizes
// and creation arguments, the memory plans, the downsamplers, the capture
// target and what failures and odd view counts leave.
#include "port/game/render/draw/frame_render_targets.h"

#include <algorithm>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/depth_restore_pass.h"
#include "port/game/render/draw/frame_pass_test_support.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/draw/target_memory.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_guards.h"
#include "testing/screen_system.h"

namespace {

using orv::testing::ImageBuilder;
using tol::system::ScopedCallLog;
namespace fr = FrameRenderer;

// Fixture that gives each test a screen and one layout record per view in guest memory. Tests
// change the layouts or the built record, call Prepare, and then look at the sets and the recorded
// GPU calls.
class FrameRenderTargetsTest : public FramePassTest {
 protected:
  void SetUp() override {
    FramePassTest::SetUp();
    orv::testing::InstallSystemWithScreen(image_);
    // Each view starts out covering the whole screen. Tests that need a split screen narrow the
    // layouts themselves.
    for (u32 i = 0; i < kTargetSlotCount; ++i) {
      layouts_[i] = Vector(0.0f, 0.0f, 1.0f, 1.0f);
      ViewRect(i) = layouts_[i];
    }
  }
  // Rewrites the record in place at the offsets PrepareTargets reads, so the address in ViewRect
  // stays valid. The values are fractions of the screen.
  void SetLayout(u32 view, f32 left, f32 top, f32 width, f32 height) {
    Store<f32>(layouts_[view], left);
    Store<f32>(layouts_[view] + 4, top);
    Store<f32>(layouts_[view] + 8, width);
    Store<f32>(layouts_[view] + 12, height);
  }
  // Whether the call built sets.
  bool Prepare(u32 views) {
    ViewCount() = views;
    // Dropping earlier calls makes the answer, and any call counts read after Prepare, cover this
    // one call only. The first call of a test also makes the capture target, whose surfaces count
    // as well.
    gpu().ClearCalls();
    fr::PrepareTargets();
    return !gpu().CallsNamed("GpuCreateSurface").empty();
  }
  static const RenderTargetSet& Set(u32 set) { return *Translate<RenderTargetSet>(set); }
  // The memory a set's texture record points its header at.
  static u32 TextureMemory(u32 record) {
    // The header lies 4 bytes into the record. Only the upper 20 bits of the word are kept, so
    // addresses compare in steps of 4096 bytes. A missing record gives 0.
    return record != 0 ? Translate<GpuTextureHeader>(record + 4)->fetch.words[1].value() & 0xFFFFF000u : 0u;
  }
  // The order is scene, full size, half A, half B, quarter, eighth. Tables in the tests below are
  // indexed by it, so a change here has to be made there too.
  static std::array<u32, 6> SetsOf(u32 view) {
    return {fr::ViewRenderTargetSet(view), fr::FullSizeTarget(view), fr::HalfTargetA(view),
            fr::HalfTargetB(view),         fr::QuarterTarget(view),  fr::EighthTarget(view)};
  }
  u32 layouts_[kTargetSlotCount] = {};
};

// Walks through pairs of calls. A rebuild needs both a new count and, among the views now active,
// a size that differs from the one recorded.
TEST_F(FrameRenderTargetsTest, TargetsAreRebuiltOnlyWhenTheCountAndASizeChangeTogether) {
  struct Step {
    u32 views;
    f32 view0Width;
    bool rebuilt;
  };
  // In the first row the count stays 1, so the change from 1.0 to 0.5 goes unseen. In the second,
  // view 1 is recorded as 0 by 0 but laid out as 0.5 by 1. In the third, view 0 alone is compared
  // and still matches.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } rows[] = {
      {"the same count twice, even with view 0's fractions changed", {{1, 1.0f, true}, {1, 0.5f, false}}},
      {"1 to 2: view 1 was built for (0, 0)", {{1, 0.5f, true}, {2, 0.5f, true}}},
      {"2 to 1 with view 0 unchanged", {{2, 0.5f, true}, {1, 0.5f, false}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Forgetting the previous row's build makes the first step of each row rebuild: the count
    // differs from 0 and so does view 0's size.
    FrameTargetState().builtViewCount = 0;
    for (u32 i = 0; i < kTargetSlotCount; ++i) {
      FrameTargetState().builtSize[i][0] = 0.0f;
      FrameTargetState().builtSize[i][1] = 0.0f;
    }
    for (size_t s = 0; s < row.steps.size(); ++s) {
      SetLayout(0, 0.0f, 0.0f, row.steps[s].view0Width, 1.0f);
      SetLayout(1, 0.5f, 0.0f, 0.5f, 1.0f);
      // Taken before the call, so the sets of view 1 can be compared across a step that should
      // leave them alone.
      const auto before = SetsOf(1);
      EXPECT_EQ(Prepare(row.steps[s].views), row.steps[s].rebuilt) << "step " << s;
      // The count is stored on both paths, with or without a rebuild.
      EXPECT_EQ(FrameTargetState().builtViewCount, row.steps[s].views) << "step " << s;
      // Holds only for the last step of the third row, where two views become one without a
      // rebuild. The check on s keeps s - 1 in range.
      if (!row.steps[s].rebuilt && row.steps[s].views == 1 && s > 0 && row.steps[s - 1].views == 2) {
        EXPECT_EQ(SetsOf(1), before) << "view 1's sets stay as they were";
        EXPECT_NE(fr::ViewRenderTargetSet(1), 0u);
      }
    }
  }
}

// The second row uses an odd width to show the truncation: 170 * 0.5 is 85, then 42, 21 and 10.
TEST_F(FrameRenderTargetsTest, SizesHalveDownwardFromTheViewsPixelSize) {
  const struct {
    u32 screenWidth;
    f32 width;
    u32 w, half, quarter, eighth;
    u32 h, halfH, quarterH, eighthH;
  } rows[] = {
      {1280, 0.5f, 640, 320, 160, 80, 720, 360, 180, 90},
      {170, 0.5f, 85, 42, 21, 10, 720, 360, 180, 90},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.screenWidth);
    orv::testing::TestScreen().width = row.screenWidth;
    SetLayout(0, 0.0f, 0.0f, row.width, 1.0f);
    // Both rows use one view at a width of 0.5, so without this reset the second would return
    // early and keep the sizes of the first. One differing fraction is enough to force the
    // rebuild.
    FrameTargetState().builtViewCount = 0;
    FrameTargetState().builtSize[0][0] = 0.0f;
    ASSERT_TRUE(Prepare(1));
    // Same order as SetsOf: scene and full size share the view's size, and both half targets share
    // the next.
    const u32 expected[6][2] = {{row.w, row.h},
                                {row.w, row.h},
                                {row.half, row.halfH},
                                {row.half, row.halfH},
                                {row.quarter, row.quarterH},
                                {row.eighth, row.eighthH}};
    const auto sets = SetsOf(0);
    for (u32 k = 0; k < 6; ++k) {
      ASSERT_NE(sets[k], 0u) << k;
      EXPECT_EQ(Set(sets[k]).width, expected[k][0]) << k;
      EXPECT_EQ(Set(sets[k]).height, expected[k][1]) << k;
    }
    // Built for the layout's fractions, not the pixel size.
    EXPECT_EQ(f32{FrameTargetState().builtSize[0][0]}, row.width);
    EXPECT_EQ(f32{FrameTargetState().builtSize[0][1]}, 1.0f);
  }
}

// Checks the arguments BuildView passes by reading back what each finished set holds, for both
// views of a two-view plan.
TEST_F(FrameRenderTargetsTest, EverySetIsCreatedWithItsRowOfArguments) {
  // Tiling rows only for two samples: a set finds one only when it was
  // asked for two samples.
  std::array<TilingLayout, 2> tiling{};
  // One layout is as wide as a view at half the screen, 640, and the other as wide as the capture
  // target, 1280. Two tiles cover the height, split at 384.
  for (u32 i = 0; i < 2; ++i) {
    const u32 width = i == 0 ? 640 : 1280;
    tiling[i].width = width;
    tiling[i].height = 720;
    tiling[i].multisampleMode = 1;
    tiling[i].further = 2;
    tiling[i].tileCount = 2;
    tiling[i].tiles[0] = {0, 0, width, 384};
    tiling[i].tiles[1] = {0, 384, width, 720};
  }
  // Has to come before Prepare, since the sets look for their tiling while they are created.
  ASSERT_EQ(InstallTilingLayouts(tiling), 2u);
  SetLayout(0, 0.0f, 0.0f, 0.5f, 1.0f);
  SetLayout(1, 0.5f, 0.0f, 0.5f, 1.0f);
  ASSERT_TRUE(Prepare(2));
  const struct {
    const char* name;
    // The lambdas turn the be<u32> references of the accessors into plain u32 values, so that all
    // six fit one function pointer type.
    u32 (*set)(u32);
    u32 mode;  // the tiling layout's sample mode: 1 for two samples, found in the table
    bool depthSurface;
    u8 bind, clear, resolve;
    bool planDepth;
    u32 clearValue;
  } rows[] = {
      {"scene", [](u32 v) -> u32 { return fr::ViewRenderTargetSet(v); }, 1, true, 1, 1, 1, true, 0},
      {"full size", [](u32 v) -> u32 { return fr::FullSizeTarget(v); }, 0, false, 0, 0, 0, false, 0},
      {"half A", [](u32 v) -> u32 { return fr::HalfTargetA(v); }, 0, true, 1, 0, 0, false, 0},
      {"half B", [](u32 v) -> u32 { return fr::HalfTargetB(v); }, 0, true, 1, 0, 0, false, kHalfTargetBClear},
      {"quarter", [](u32 v) -> u32 { return fr::QuarterTarget(v); }, 0, false, 1, 0, 0, false, 0},
      {"eighth", [](u32 v) -> u32 { return fr::EighthTarget(v); }, 0, false, 1, 0, 0, false, 0},
  };
  for (u32 view = 0; view < 2; ++view) {
    const ViewTargetMemory& plan = fr::TargetMemoryPlan(2, view);
    // Listed in the order of the rows above, not in the order of the plan's fields, where full
    // size comes after the two halves.
    const u32 colour_plans[6] = {plan.sceneColour, plan.fullSize, plan.halfA, plan.halfB, plan.quarter, plan.eighth};
    for (u32 k = 0; k < 6; ++k) {
      SCOPED_TRACE(std::string(rows[k].name) + " of view " + std::to_string(view));
      const u32 set = rows[k].set(view);
      ASSERT_NE(set, 0u);
      const RenderTargetSet& s = Set(set);
      EXPECT_EQ(s.layout.multisampleMode, rows[k].mode);
      // The quarter and eighth sets ask to bind depth but not to create it, so they hold no depth
      // surface although their bind flag is 1.
      EXPECT_EQ(s.depthSurface != 0u, rows[k].depthSurface);
      EXPECT_EQ(s.bindDepth, rows[k].bind);
      EXPECT_EQ(s.clearDepth, rows[k].clear);
      EXPECT_EQ(s.resolveDepth, rows[k].resolve);
      // BuildView passes kDefaultTargetFormat for both formats; these are the values the sets end
      // up with.
      EXPECT_EQ(s.colourFormat, 0x18280186u);
      EXPECT_EQ(s.depthFormat, 0x1A220197u);
      EXPECT_EQ(s.clearColour, rows[k].clearValue);
      EXPECT_EQ(TextureMemory(s.colourTexture), colour_plans[k]) << "the colour texture lies in its plan";
      // Only the scene set is given a depth address. The others pass 0 and have resolving switched
      // off.
      if (rows[k].planDepth) {
        EXPECT_EQ(TextureMemory(s.depthTexture), plan.sceneDepth);
      } else {
        EXPECT_EQ(s.depthTexture, 0u) << "no depth texture is resolved";
      }
    }
  }
  // The capture target belongs to no view, so it has no row. It shares the scene's two samples and
  // depth clear, but covers the whole screen and does not resolve depth.
  const u32 capture = fr::CaptureTarget();
  ASSERT_NE(capture, 0u);
  EXPECT_EQ(Set(capture).width, 1280u);
  EXPECT_EQ(Set(capture).height, 720u);
  EXPECT_EQ(Set(capture).layout.multisampleMode, 1u);
  EXPECT_NE(Set(capture).depthSurface, 0u);
  EXPECT_EQ(Set(capture).clearDepth, 1);
  EXPECT_EQ(Set(capture).resolveDepth, 0);
  EXPECT_EQ(Set(capture).clearColour, 0u);
}

// Builds for one view and then for two, so the second build has to reuse view 0's downsamplers
// while all the sets under them are new.
TEST_F(FrameRenderTargetsTest, EachRebuildBeginsAndEndsTheEighthTargetOnceAndRebindsTheDownsamplers) {
  ScopedCallLog log;
  SetLayout(0, 0.0f, 0.0f, 0.5f, 1.0f);
  ASSERT_TRUE(Prepare(1));
  const u32 a0 = FrameTargetState().downsamplerA[0];
  const u32 b0 = FrameTargetState().downsamplerB[0];
  ASSERT_NE(a0, 0u);
  ASSERT_NE(b0, 0u);
  // Selecting the eighth target is one call and selecting 0 is the other.
  EXPECT_EQ(gpu().CallsNamed("GpuSetRenderTarget").size(), 2u) << "one begin and one end";
  EXPECT_EQ(gpu().CallsNamed("GpuSetRenderTarget")[0].args[2], Set(fr::EighthTarget(0)).colourSurface.value());
  EXPECT_EQ(CurrentRenderTargetSet(), 0u) << "none is left selected";

  // View 1 still has its full-screen layout from SetUp and was recorded as 0 by 0, so this call
  // rebuilds. Prepare cleared the earlier calls, so the four counted next are two for each view.
  ASSERT_TRUE(Prepare(2));
  EXPECT_EQ(gpu().CallsNamed("GpuSetRenderTarget").size(), 4u) << "each view's eighth target once";
  EXPECT_EQ(FrameTargetState().downsamplerA[0], a0) << "made once";
  EXPECT_EQ(FrameTargetState().downsamplerB[0], b0);
  // Each downsampler writes its half target's depth surface, at the
  // ratio of the scene target to it, from the scene target's depth.
  for (u32 view = 0; view < 2; ++view) {
    // Each downsampler is paired with its own half target; a mix-up of A and B would show in the
    // depth surface compared below.
    const std::pair<u32, u32> pairs[] = {{FrameTargetState().downsamplerA[view], fr::HalfTargetA(view)},
                                         {FrameTargetState().downsamplerB[view], fr::HalfTargetB(view)}};
    for (const auto& [object, half] : pairs) {
      const auto& d = *Translate<DepthDownsampler>(object);
      EXPECT_EQ(d.depthSurface, Set(half).depthSurface) << view;
      EXPECT_NE(d.colourSurface, 0u) << view;
      // View 0 gives 640 / 320 and view 1 gives 1280 / 640, so the ratio is 2 for both.
      EXPECT_EQ(f32{d.widthRatio}, static_cast<f32>(Set(fr::ViewRenderTargetSet(view)).width.value()) /
                                       static_cast<f32>(Set(half).width.value()))
          << view;
    }
  }
}

TEST_F(FrameRenderTargetsTest, ARebuildResetsTheBuiltSizesOfInactiveSlots) {
  // Stale fractions in slots that a two-view build does not use. If they survived, a later count
  // of four could match sizes for which no sets were built.
  FrameTargetState().builtSize[2][0] = 0.25f;
  FrameTargetState().builtSize[3][1] = 0.75f;
  ASSERT_TRUE(Prepare(2));
  for (u32 j = 2; j < kTargetSlotCount; ++j) {
    EXPECT_EQ(f32{FrameTargetState().builtSize[j][0]}, 0.0f) << j;
    EXPECT_EQ(f32{FrameTargetState().builtSize[j][1]}, 0.0f) << j;
  }
}

// A view count of 0 keeps the views out of it, so the only set made here is the capture target.
TEST_F(FrameRenderTargetsTest, TheCaptureTargetIsMadeOnceAndRetriedAfterAFailedAllocation) {
  using namespace allocation_failure_testing;
  // Laid out up front so that PrepareTargets does not do it, which makes the capture set's record
  // request number 0, the one refused below.
  fr::LayoutTargetMemory();
  {
    ScopedRequestFailure fail(0, AllocatorKind::kA);
    Prepare(0);
    EXPECT_TRUE(Refused());
  }
  EXPECT_EQ(fr::CaptureTarget(), 0u) << "the first request was the set's record";
  Prepare(0);
  const u32 capture = fr::CaptureTarget();
  EXPECT_NE(capture, 0u) << "retried";
  Prepare(0);
  EXPECT_EQ(fr::CaptureTarget(), capture) << "never rebuilt";
  // Covers the last Prepare only, which found the target present and created nothing.
  EXPECT_TRUE(gpu().CallsNamed("GpuCreateSurface").empty());
}

TEST_F(FrameRenderTargetsTest, ResolvingAViewsDepthLeavesItsFlagClear) {
  ASSERT_TRUE(Prepare(1));
  const u32 scene = fr::ViewRenderTargetSet(0);
  // The flag is tried both ways: one resolve must happen even when it starts at 0, and it must end
  // at 0 even when it starts at 1.
  for (u8 before : {0, 1}) {
    Translate<RenderTargetSet>(scene)->resolveDepth = before;
    gpu().ClearCalls();
    fr::ResolveViewDepth(0);
    EXPECT_EQ(Set(scene).resolveDepth, 0);
    ASSERT_EQ(gpu().CallsNamed("GpuResolve").size(), 1u);
    // The texture passed is the scene's depth texture, which tells this resolve from one of
    // colour.
    EXPECT_EQ(gpu().CallsNamed("GpuResolve")[0].args[3], TextureRecord::Header(Set(scene).depthTexture));
  }
  gpu().ClearCalls();
  // Only one view was prepared, so slot 2 is empty and the call returns before it touches a set.
  fr::ResolveViewDepth(2);
  EXPECT_TRUE(gpu().CallsNamed("GpuResolve").empty()) << "a view without a scene target resolves nothing";
}

// The flag is raised again before the second call, which goes through the guest address. That call
// finds the count unchanged and rebuilds nothing, yet still clears the flag.
TEST_F(FrameRenderTargetsTest, RefreshingTheTargetsClearsTheCaptureFlag) {
  ViewCount() = 1;
  fr::CaptureValid() = 1;
  fr::RefreshTargets();
  EXPECT_EQ(fr::CaptureValid(), 0);
  EXPECT_NE(fr::ViewRenderTargetSet(0), 0u);
  fr::CaptureValid() = 1;
  GuestCall<void>(orv::addr::kFrameRendererRefreshTargets);
  EXPECT_EQ(fr::CaptureValid(), 0) << "the entry the game's data holds";
}

// Takes the seven textures of one view at a time and checks that they fit the block and keep
// apart. Textures of different views are not compared with each other.
TEST_F(FrameRenderTargetsTest, WithinEachPlanTheSevenTexturesDoNotOverlap) {
  fr::LayoutTargetMemory();
  const u32 block = TargetPlacements().get()[0];
  const struct {
    u32 views;
    u32 w, h;
  } rows[] = {{1, 1280, 720}, {2, 640, 720}, {2, 1280, 360}, {4, 640, 360}};
  // Two views appear twice, side by side at 640 x 720 and stacked at 1280 x 360, because both
  // splits use the same plan.
  for (const auto& row : rows) {
    for (u32 view = 0; view < row.views; ++view) {
      SCOPED_TRACE(std::to_string(row.views) + " views of " + std::to_string(row.w) + " x " + std::to_string(row.h) +
                   ", view " + std::to_string(view));
      const ViewTargetMemory& p = fr::TargetMemoryPlan(row.views, view);
      const u32 w2 = row.w >> 1, h2 = row.h >> 1;
      const struct {
        u32 at, w, h, format;
      } textures[7] = {{p.sceneColour, row.w, row.h, 0x18280186},
                       {p.sceneDepth, row.w, row.h, 0x1A220197},
                       {p.halfA, w2, h2, 0x18280186},
                       {p.halfB, w2, h2, 0x18280186},
                       {p.fullSize, row.w, row.h, 0x18280186},
                       {p.quarter, w2 >> 1, h2 >> 1, 0x18280186},
                       {p.eighth, w2 >> 2, h2 >> 2, 0x18280186}};
      for (u32 a = 0; a < 7; ++a) {
        // Called for the byte size it returns for a texture of these dimensions and format.
        const u32 size_a =
            GpuInitTextureHeader(textures[a].w, textures[a].h, 1, 0, textures[a].format, 0, 0, 0, 0, 0, 0, 0);
        EXPECT_GE(textures[a].at, block);
        // Added in 64 bits so that an address near the top of the 32-bit range cannot wrap and
        // pass by mistake.
        EXPECT_LE(u64{textures[a].at} + size_a, u64{block} + kTargetMemoryBytes) << a;
        for (u32 b = a + 1; b < 7; ++b) {
          const u32 size_b =
              GpuInitTextureHeader(textures[b].w, textures[b].h, 1, 0, textures[b].format, 0, 0, 0, 0, 0, 0, 0);
          // One has to end at or before the start of the other; ranges that merely touch are fine.
          // Both orders are tried because the plan's fields need not be in address order.
          const bool apart = textures[a].at + size_a <= textures[b].at || textures[b].at + size_b <= textures[a].at;
          EXPECT_TRUE(apart) << "textures " << a << " and " << b;
        }
      }
    }
  }
}

// Counts the requests of one build, then repeats the build once per request with that request
// refused, and notes which pointer ends up 0.
TEST_F(FrameRenderTargetsTest, AFailedAllocationLeavesExactlyThatPointerZero) {
  using namespace allocation_failure_testing;
  SetLayout(0, 0.0f, 0.0f, 0.5f, 1.0f);
  Prepare(0);  // the block and the capture target first
  CountRequests(AllocatorKind::kA);
  ASSERT_TRUE(Prepare(1));
  const u32 requests = RequestsCounted();
  Disarm();
  std::array<u32, 8> zeroed{};
  for (u32 k = 0; k < requests; ++k) {
    SCOPED_TRACE(k);
    // Without this the next call would return early. The downsampler pointers are cleared too,
    // since a kept object makes no request and the numbering would shift.
    FrameTargetState().builtViewCount = 0;
    FrameTargetState().builtSize[0][0] = 0.0f;
    FrameTargetState().downsamplerA[0] = 0;
    FrameTargetState().downsamplerB[0] = 0;
    {
      ScopedRequestFailure fail(k, AllocatorKind::kA);
      ViewCount() = 1;
      fr::PrepareTargets();
    }
    const auto sets = SetsOf(0);
    // Entries 0 to 5 follow SetsOf; 6 and 7 are the two downsamplers.
    const std::array<u32, 8> pointers = {sets[0],
                                         sets[1],
                                         sets[2],
                                         sets[3],
                                         sets[4],
                                         sets[5],
                                         FrameTargetState().downsamplerA[0],
                                         FrameTargetState().downsamplerB[0]};
    u32 zeros = 0;
    for (u32 i = 0; i < 8; ++i) {
      if (pointers[i] == 0) {
        ++zeros;
        ++zeroed[i];
      }
    }
    // A missing half target, for example, must not keep its downsampler from being made. Zero is
    // allowed as well, for a refused request that is not one of these eight records.
    EXPECT_LE(zeros, 1u) << "only the one that failed";
    EXPECT_EQ(FrameTargetState().builtViewCount, 1u) << "the rebuild goes on";
  }
  for (u32 i = 0; i < 8; ++i) {
    // Exactly one refused request accounts for each pointer, so each of the eight records is
    // allocated once per build.
    EXPECT_EQ(zeroed[i], 1u) << "pointer " << i << " is 0 when its own record fails";
  }
}

// Counts of 0, 3 and 5 have no plan. The guarded records turn a read of a fifth layout into a
// fault.
TEST_F(FrameRenderTargetsTest, OddViewCountsReadNothingPastTheFourthSlot) {
  // The four layout records end right before a no-access page.
  std::vector<u8> bytes(4 * 16);
  for (u32 i = 0; i < 4; ++i) {
    const f32 fractions[4] = {0.0f, 0.0f, 0.5f, 0.5f};
    for (u32 k = 0; k < 4; ++k) {
      const u32 bits = std::bit_cast<u32>(fractions[k]);
      // Guest floats are big-endian, so the highest byte goes first: 0.5 has the bits 0x3F000000
      // and is stored as 3F 00 00 00.
      for (u32 b = 0; b < 4; ++b) bytes[16 * i + 4 * k + b] = static_cast<u8>(bits >> (24 - 8 * b));
    }
  }
  const orv::testing::GuardedInput guarded(bytes);
  for (u32 i = 0; i < 4; ++i) {
    ViewRect(i) = guarded.address() + 16 * i;
  }
  ASSERT_TRUE(Prepare(1));
  const auto view0 = SetsOf(0);
  const struct {
    u32 views;
    bool kept;  // the count is stored and the sets stay
  } rows[] = {{0, true}, {3, false}, {5, false}};
  // With 0 there is no view to compare, so the sets count as unchanged. With 3 and 5, view 1 was
  // recorded as 0 by 0 and now reads 0.5 by 0.5, so the sets are released before the count is
  // turned down.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.views);
    // Each row starts from a stored count of 1, so the requested count differs and the early
    // return is not taken.
    FrameTargetState().builtViewCount = 1;
    Prepare(row.views);
    if (row.kept) {
      EXPECT_EQ(FrameTargetState().builtViewCount, row.views);
      EXPECT_EQ(SetsOf(0), view0);
    } else {
      EXPECT_EQ(FrameTargetState().builtViewCount, 1u) << "not stored: tried again next time";
      for (u32 slot = 0; slot < kTargetSlotCount; ++slot) {
        for (u32 set : SetsOf(slot)) EXPECT_EQ(set, 0u) << "released";
      }
      EXPECT_TRUE(gpu().CallsNamed("GpuCreateSurface").empty()) << "nothing built for a count without plans";
    }
  }
}

// A layout address of 0 skips that view alone: view 0 is still built and the count of 2 is still
// stored.
TEST_F(FrameRenderTargetsTest, AViewWithoutALayoutGetsNoSets) {
  ViewRect(1) = 0;
  SetLayout(0, 0.0f, 0.0f, 0.5f, 1.0f);
  ASSERT_TRUE(Prepare(2));
  EXPECT_NE(fr::ViewRenderTargetSet(0), 0u);
  for (u32 set : SetsOf(1)) EXPECT_EQ(set, 0u);
  EXPECT_EQ(FrameTargetState().builtViewCount, 2u);
}

}  // namespace
