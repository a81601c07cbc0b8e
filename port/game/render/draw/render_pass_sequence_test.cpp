/*
 * Checks the pass sequence and the alpha reference filter by what they leave on record. A runner
 * and a companion are built in guest memory with dispatch tables whose entries log a line when
 * called. The render-target bracket logs to the same capture, so one list shows the whole order.
 * The second test reads the recorded device calls instead.
 */
#include "port/game/render/draw/render_pass_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/system/system_services.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_log.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

// Set by the sequence test before the run, because a step receives only its own object and has to
// find the renderer some other way.
u32 g_renderer = 0;

// Pass steps say who ran on the render log, so that they interleave with the
// render-target bracket in one record.
template <char Who, u32 N>
void Step(u32 /*object*/) {
  TOL_LOG_TRACE(RenderLog(), "{} {}", Who, N);
}
void CompanionFour(u32 /*object*/, u32 a, u32 b) { TOL_LOG_TRACE(RenderLog(), "H 4 ({}, {})", a, b); }
// Step 13 switches the renderer to its second set.
void SwitchingStep(u32 /*object*/) {
  TOL_LOG_TRACE(RenderLog(), "R 13");
  // The bracket has already begun with set 0, so only a second lookup can make its end name the
  // other set.
  Translate<SystemServices>(g_renderer)->currentTarget = 1;
}

template <char Who, u32 N>
u32 BindStep() {
  return ImageBuilder::Bind(::GuestEntry<&Step<Who, N>>, "Step");
}

class RenderPassSequenceTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The steps log at trace level, so the capture depends on this; TearDown puts the level back
    // to info.
    tol::SetCategoryLevel("render", spdlog::level::trace);
    tol::SetCategoryLevel("gpu", spdlog::level::trace);
  }
  void TearDown() override {
    tol::SetCategoryLevel("render", spdlog::level::info);
    tol::SetCategoryLevel("gpu", spdlog::level::info);
    GuestTest::TearDown();
  }
  ImageBuilder image_;
};

TEST_F(RenderPassSequenceTest, StepsRunInOrderInsideTheCurrentSetLookedUpTwice) {
  // Operation n sits at index n - 1, so step 11 is index 10. A zero marks an operation the
  // sequence must not call.
  std::vector<u32> runner_slots = {0,
                                   BindStep<'R', 2>(),
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   BindStep<'R', 11>(),
                                   BindStep<'R', 12>(),
                                   ImageBuilder::Bind(::GuestEntry<&SwitchingStep>, "SwitchingStep"),
                                   BindStep<'R', 14>(),
                                   BindStep<'R', 15>(),
                                   BindStep<'R', 16>(),
                                   BindStep<'R', 17>()};
  u32 companion =
      image_.Object(image_.DispatchTable({0, 0, 0, ImageBuilder::Bind(::GuestEntry<&CompanionFour>, "CompanionFour"),
                                          BindStep<'H', 5>()}),
                    8);
  u32 runner = image_.Object(image_.DispatchTable(runner_slots), 24);
  Store<u32>(runner + 20, companion);
  // Four zeros put the runner at offset 16, and the object's single zero puts the record at offset
  // 4.
  u32 record = image_.Words({0, 0, 0, 0, runner});
  u32 object = image_.Words({0, record});

  const u32 set_a = 0x9A000000, set_b = 0x9B000000;
  // The renderer record is the system object: its current index selects
  // one of its two target sets.
  g_renderer = image_.Reserve(sizeof(SystemServices));
  Translate<SystemServices>(g_renderer)->targets[0] = set_a;
  Translate<SystemServices>(g_renderer)->targets[1] = set_b;
  u32 game = image_.Reserve(32, 4);
  Store<u32>(game + GameApp::kRendererOffset, g_renderer);
  GameAppInstance() = game;

  ScopedLogCapture capture;
  RunRenderPassSequence(object);
  // The bracket opens on set A and closes on set B because step 13 ran in between.
  EXPECT_EQ(capture.Messages(),
            (std::vector<std::string>{"R 2", "H 4 (0, 0)", "H 5", "R 11", "begin render-target set 9A000000", "R 13",
                                      "R 14", "R 15", "R 16", "R 12", "end render-target set 9B000000", "R 17"}));
}

TEST_F(RenderPassSequenceTest, TheAlphaReferenceReachesTheDeviceOnlyWhenItChanges) {
  DrawDevice() = 0x7FC01000;
  // The cache starts at 0, so the first value sends nothing. Then 128 is sent, its repeat dropped,
  // 64 sent, its repeat dropped, and 128 sent again: three calls for six values.
  for (u32 value : {0u, 128u, 128u, 64u, 64u, 128u}) RenderStates::SetAlphaRef(value);
  std::vector<std::vector<tol::u64>> sent;
  for (const GpuCall& call : GpuRecorder::Get().CallsNamed("GpuSetAlphaRef")) {
    sent.push_back(call.args);
  }
  EXPECT_EQ(sent, (std::vector<std::vector<tol::u64>>{{0x7FC01000, 128}, {0x7FC01000, 64}, {0x7FC01000, 128}}));
  EXPECT_EQ(AlphaRefCache(), 128u);
}

}  // namespace
