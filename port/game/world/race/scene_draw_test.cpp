// The scene's two draw passes: the guide and section lines, the model
// lists' preparation, the objects near the camera, the racers, the animated
// models, the chaser and the intro models; and the guide colour's blend.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/script/bridge/colour_packing.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/blend_bytes.h"
#include "port/game/world/race/chaser.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene_types/animated_model.h"
#include "testing/debug_lines.h"
#include "testing/golden_file.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::RecordingClass;
using tol::system::ScopedCallLog;

// Byte offsets into a class table with four-byte entries, so dividing by 4 gives the entry number
// that the log prints: 16 becomes "draw 4" and 20 becomes "draw 5".
constexpr u32 kDrawSlot = 4 * 4;
constexpr u32 kDrawAltSlot = 5 * 4;
// The port's placeholder lanes: eight, each with two border lines, and the
// two end lines.
constexpr u32 kGuideLines = 18;

// Builds a scene in guest memory, runs the real draw passes on it and reads back two records: the
// debug line list and the call log. Objects and racers use recording classes, so their virtual
// draws become log entries with names. Tests set only the fields they need and depend on the rest
// of the scene reading as zero, which means intro off, mode 0, empty slots and no chaser.
class SceneDrawTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Powers of two, so the blend packs a colour again exactly.
    image_.FloatAt(kColorChannelScale, 256.0f);
    BlendConstants() = {be<f32>(1.0f / 256.0f), be<f32>(0.5f)};
    players_ = std::make_unique<RecordingClass>(image_);
    objects_ = std::make_unique<RecordingClass>(image_);
    racers_ = std::make_unique<RecordingClass>(image_);
    scene_ = image_.Reserve(sizeof(Scene));
    // The track length gives the x of the far end line and also the number of section lines. The
    // height becomes the z of every guide and section line.
    Store<f32>(kSceneTrackLength, 100.0f);
    Store<f32>(kSceneTrackHeight, 2.0f);
    orv::testing::PrepareDebugLines();
    // Each object's and racer's draws say whose they are in the call log.
    for (RecordingClass* c : {objects_.get(), racers_.get()}) {
      for (const u32 slot : {kDrawSlot, kDrawAltSlot}) {
        // The name is looked up when the draw happens, not here, so objects named later in a test
        // are still found. The handler reads the last recorded call to learn which object is being
        // drawn. An object missing from names_ logs as "?".
        c->OnCall(slot, [this, c, slot](tol::PPCContext&) {
          const auto name = names_.find(c->calls().back().object);
          tol::system::CallLog::Record(fmt::format("{} draw {}", name == names_.end() ? "?" : name->second, slot / 4));
        });
      }
    }
  }
  void TearDown() override {
    // The recording classes were built on the image during SetUp, so they are released before the
    // base fixture takes down its own state.
    players_.reset();
    objects_.reset();
    racers_.reset();
    GuestTest::TearDown();
  }
  Scene& S() { return Scene::At(scene_); }
  // A model with one render instance.
  u32 Model(u32 flags) {
    const u32 model = image_.Reserve(sizeof(ModelObject));
    ModelObject::At(model).flags = flags;
    // The instance's link to the next one stays zero, so the chain ends after it. The component
    // field stays zero too: no player is asked, and kShown alone decides whether the model is
    // prepared.
    ModelObject::At(model).firstInstance = image_.Reserve(108);
    return model;
  }

  // One object per section 0..n-1 in chain A or chain B, the spans built
  // from them; the objects are named by chain letter and section.
  std::vector<u32> Chain(bool active, u32 n) {
    std::vector<u32> objects;
    // The two chains keep their links at different offsets in the object. The word after the next
    // link holds the previous object.
    const u32 next = active ? scene_spans::kChainBNext : scene_spans::kChainANext;
    for (u32 i = 0; i < n; ++i) {
      const u32 o = image_.Reserve(sizeof(SceneObjectGroup));
      SceneObject::At(o).classTable = objects_->table();
      // DrawRun passes over an object whose flag is zero, so every object starts out drawable and
      // a test clears the flag to hide one.
      SceneObject::At(o).extentFlag = 1;
      if (!objects.empty()) {
        Store<u32>(objects.back() + next, o);
        Store<u32>(o + next + 4, objects.back());
      }
      names_[o] = fmt::format("{}{}", active ? 'B' : 'A', i);
      objects.push_back(o);
    }
    SceneChain& chain = active ? S().activeChain : S().objectChain;
    SectionSpan* spans = active ? S().activeSpans : S().objectSpans;
    // n must be at least 1, because front and back need an object to return.
    chain.head = objects.front();
    chain.tail = objects.back();
    // Both chains share this count, so a test that builds both gives them the same length.
    S().sectionCount = static_cast<s32>(n);
    for (u32 i = 0; i < n; ++i) {
      // With one object per section, first and last are the same, and a window maps directly to
      // names: camera section 4 gives A2 to A6 and B1 to B7.
      spans[i].first = objects[i];
      spans[i].last = objects[i];
    }
    return objects;
  }
  u32 RacerAt(u32 slot) {
    const u32 racer = image_.Object(racers_->table(), sizeof(Racer));
    names_[racer] = fmt::format("racer{}", slot);
    S().slots[slot] = racer;
    return racer;
  }
  // A pooled animated object in play, appended to the scene's list.
  u32 Animation(s32 state) {
    const u32 o = image_.Reserve(sizeof(AnimatedModel));
    AnimatedModel::At(o).state = state;
    AnimatedModel::At(o).model = Model(model_flag::kShown);
    // The list is linked through reserved0. The first object becomes the head, later ones are hung
    // on the old tail, and the tail then moves to the new object.
    if (S().activeObjects.tail != 0u) {
      AnimatedModel::At(S().activeObjects.tail).reserved0 = o;
    } else {
      S().activeObjects.head = o;
    }
    S().activeObjects.tail = o;
    return o;
  }
  // The frame of the golden log: a won race half way to its report, the
  // camera in section 4 of ten, one of the window's objects inactive, two
  // racers, three animated objects (one stopped), both model lists and a
  // running chaser.
  void BuildFrame() {
    const std::vector<u32> a = Chain(false, 10);
    // A3 lies inside the window A2 to A6, so the log shows that an inactive object is stepped over
    // without ending the run. B5 does the same for B1 to B7.
    SceneObject::At(a[3]).extentFlag = 0;
    const std::vector<u32> b = Chain(true, 10);
    SceneObject::At(b[5]).extentFlag = 0;
    S().sectionIndex = 4;
    RacerAt(0);
    // Slots 1 and 2 stay empty, so the racer loop has to pass over a gap.
    RacerAt(3);
    Animation(3);
    Animation(1);
    Animation(2);
    S().modelList.models = Model(model_flag::kShown);
    S().auxModelList.models = Model(model_flag::kShown);
    const u32 chaser = image_.Reserve(sizeof(Chaser));
    Chaser::At(chaser).running = 1;
    Chaser::At(chaser).model = Model(model_flag::kShown);
    S().chaser = chaser;
    S().raceWon = 1;
    // One frame of a delay of two gives a blend of 0.5, so the guide lines come out as FF403F3F.
    S().decidedFrames = 1;
    S().resultDelay = 2;
  }
  // The lines queued since the list was last emptied, then the calls.
  std::vector<std::string> Pass(void (*pass)(u32)) {
    // Emptying the list first keeps an earlier pass's lines out of this result.
    orv::testing::PrepareDebugLines();
    ScopedCallLog log;
    pass(scene_);
    std::vector<std::string> out;
    const orv::testing::DebugLines q = orv::testing::ReadDebugLines();
    for (u32 i = 0; i < q.count; ++i) {
      const orv::testing::DebugLineRecord l = q.lines[i];
      out.push_back(fmt::format("line ({:g}, {:g}, {:g}) - ({:g}, {:g}, {:g}) {:08X} {:08X}", f32{l.start[0]},
                                f32{l.start[1]}, f32{l.start[2]}, f32{l.end[0]}, f32{l.end[1]}, f32{l.end[2]},
                                u32{l.startColor}, u32{l.endColor}));
    }
    // Lines and calls are recorded separately and joined here. The result therefore shows the
    // order within each group, but not whether a line was queued before or after a given call.
    for (const std::string& c : log.calls()) {
      out.push_back(c);
    }
    return out;
  }
  u32 LineCount() const { return orv::testing::ReadDebugLines().count; }

  // Declared before the recording classes that are built on it, so it is destroyed after them.
  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> players_;
  std::unique_ptr<RecordingClass> objects_;
  std::unique_ptr<RecordingClass> racers_;
  std::map<u32, std::string> names_;
  u32 scene_ = 0;
};

// Compares with the golden log; its lines starting with '#' say how it was
// made. A mismatch leaves the log beside the test for a look.
void ExpectGolden(const std::vector<std::string>& lines, const std::string& name) {
  orv::testing::ExpectGoldenLines(std::filesystem::path(RACE_TESTDATA) / name, lines, "the draw log");
}

TEST_F(SceneDrawTest, OneFrameOfBothPassesMatchesItsGoldenLog) {
  BuildFrame();
  std::vector<std::string> log = {"pass DrawObjects"};
  for (std::string& l : Pass(Scene::DrawObjects)) {
    log.push_back(std::move(l));
  }
  log.push_back("pass DrawObjectsAlt");
  // This pass runs on the same unchanged scene. It asks objects and racers for their alternate
  // draw only, and leaves out the model lists, the animated models and the chaser.
  for (std::string& l : Pass(Scene::DrawObjectsAlt)) {
    log.push_back(std::move(l));
  }
  ExpectGolden(log, "one_frame_draw.log");
}

TEST_F(SceneDrawTest, TheGuideColourFollowsTheWonRacesWaitForItsReport) {
  struct Case {
    const char* what;
    u8 won;
    s32 decided;
    u32 colour;
  };
  // Result delay 4; the blend's placeholder target is half red.
  const Case cases[] = {
      {"a race not won keeps the guide colour", 0, 3, 0xFF007F7F},
      {"just decided: still the guide colour", 1, 0, 0xFF007F7F},
      {"half way", 1, 2, 0xFF403F3F},
      {"at the report: the target colour", 1, 4, 0xFF800000},
      {"past it: the target colour", 1, 9, 0xFF800000},
  };
  S().resultDelay = 4;
  // The blend is decided frames over the delay. At 2 of 4, red goes from 00 halfway to 80, giving
  // 40, and green and blue fall from 7F to 3F. At 9 of 4 the ratio is 2.25 and is clamped to 1.
  // The first case has a nonzero frame count but no win, so it is not blended.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    S().raceWon = c.won;
    S().decidedFrames = c.decided;
    orv::testing::PrepareDebugLines();
    Scene::DrawObjectsAlt(scene_);
    // Lanes run from y -12 in steps of 4 up to 16, and 20 fails the test against 17. The chains
    // are empty, so nothing else adds to the count.
    ASSERT_EQ(LineCount(), kGuideLines);
    for (u32 i = 0; i < kGuideLines; ++i) {
      EXPECT_EQ(u32{orv::testing::ReadDebugLines().lines[i].startColor}, c.colour) << "line " << i;
      EXPECT_EQ(u32{orv::testing::ReadDebugLines().lines[i].endColor}, c.colour) << "line " << i;
    }
  }
}

TEST_F(SceneDrawTest, AFrozenSceneDrawsItsSectionLinesAndLeavesTheFirstModelListUnprepared) {
  struct Case {
    const char* what;
    s32 mode;
    f32 track_length;
    u32 section_lines;
    size_t prepared;
  };
  // The section-count scale is -0.04: a 100-long track has 7 sections.
  const Case cases[] = {
      {"running: both lists, no section lines", 0, 100.0f, 0, 2},
      {"frozen: one more line than sections", 1, 100.0f, 8, 1},
      {"frozen, a track of no length: the three fixed sections' four", 1, 0.0f, 4, 1},
      {"frozen, a long loaded track: capped as the section count is", 1, 1.0e6f, 127, 1},
      {"frozen, a length past the count's range: none, as the count has none", 1, 1.0e12f, 0, 1},
      {"frozen, a loaded NaN length: no sections, no lines", 1, std::numeric_limits<f32>::quiet_NaN(), 0, 1},
  };
  S().modelList.models = Model(model_flag::kShown);
  S().auxModelList.models = Model(model_flag::kShown);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    S().mode = c.mode;
    Store<f32>(kSceneTrackLength, c.track_length);
    // Lines add up across passes, so each case starts from an empty list.
    orv::testing::PrepareDebugLines();
    ScopedCallLog log;
    Scene::DrawObjects(scene_);
    // The auxiliary list is prepared in both modes and the first list only outside mode 1. With
    // one instance in each, that makes two or one.
    EXPECT_EQ(log.Only({"RenderInstance::PrepareFrame"}).size(), c.prepared);
    ASSERT_EQ(LineCount(), kGuideLines + c.section_lines);
    for (u32 i = 0; i < c.section_lines; ++i) {
      // The guide lines are queued first, so section lines start at index 18.
      const orv::testing::DebugLineRecord l = orv::testing::ReadDebugLines().lines[kGuideLines + i];
      EXPECT_EQ(u32{l.startColor}, 0xFF00FF00u);
      // Spacing is fixed and does not depend on the track length: the eight lines of a 100-long
      // track stand at 0 to 175, past its end.
      EXPECT_EQ(f32{l.start[0]}, static_cast<f32>(i) * 25.0f) << "section line " << i;
      EXPECT_EQ(f32{l.end[0]}, f32{l.start[0]});
      EXPECT_EQ(f32{l.start[1]}, -14.0f);
      EXPECT_EQ(f32{l.end[1]}, 18.0f);
      EXPECT_EQ(f32{l.start[2]}, 2.0f);
    }
  }
}

TEST_F(SceneDrawTest, WhileTheIntroRunsOnlyTheIntroModelsAreDrawn) {
  // A full frame is built first so that everything the intro must suppress is really there to be
  // drawn.
  BuildFrame();
  S().introRunning = 1;
  S().introModel2 = Model(model_flag::kShown);
  S().introModel2P = Model(model_flag::kShown);
  S().introLeadModel = Model(model_flag::kShown);
  ScopedCallLog log;
  Scene::DrawObjects(scene_);
  EXPECT_EQ(log.Only({"DrawNodeChildren"}), (std::vector<std::string>(3, "DrawNodeChildren")));
  // Both model lists hold an instance as well, so the count would be higher if either were
  // prepared during the intro.
  EXPECT_EQ(log.Only({"RenderInstance::PrepareFrame"}).size(), 3u) << "each intro model's instance";
  EXPECT_EQ(LineCount(), 0u) << "no guide lines";
  log.Clear();
  Scene::DrawObjectsAlt(scene_);
  EXPECT_TRUE(log.calls().empty()) << "the second pass draws nothing";
  EXPECT_EQ(LineCount(), 0u);
}

TEST_F(SceneDrawTest, WindowsAtTheTrackEndsAndEmptyWindowsDrawOnlyWhatIsThere) {
  struct Case {
    const char* what;
    s32 section;
    std::vector<std::string> draws;
  };
  const Case cases[] = {
      {"at the start: sections from 0",
       0,
       {"A0 draw 5", "A1 draw 5", "A2 draw 5", "B0 draw 5", "B1 draw 5", "B2 draw 5", "B3 draw 5"}},
      {"at the end: up to the last section",
       5,
       {"A3 draw 5", "A4 draw 5", "A5 draw 5", "B2 draw 5", "B3 draw 5", "B4 draw 5", "B5 draw 5"}},
      {"far past the end: the last section's", std::numeric_limits<s32>::max(), {"A5 draw 5", "B5 draw 5"}},
  };
  Chain(false, 6);
  Chain(true, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    S().sectionIndex = c.section;
    ScopedCallLog log;
    Scene::DrawObjectsAlt(scene_);
    // The whole log is compared, so this also fixes the order, chain A before chain B, and shows
    // that nothing else was called.
    EXPECT_EQ(log.calls(), c.draws);
  }
}

TEST_F(SceneDrawTest, AZeroLaneStepEndsOnceTheLineListIsFull) {
  SceneDrawConstants& k = TheSceneDrawConstants();
  const SceneDrawConstants saved = k;
  // With no step, y stays at -12 and never reaches the lane end, so only the pass limit stops the
  // loop. Two end lines and two lines per pass ask for more than the capacity, and the list keeps
  // no more than it can hold.
  k.laneStep = 0.0f;
  Scene::DrawObjectsAlt(scene_);
  EXPECT_EQ(LineCount(), kDebugLineCapacity);
  // The constants are shared beyond this test, so they are put back. The check above is an EXPECT,
  // which lets the test reach this line even when it fails.
  k = saved;
}

TEST_F(SceneDrawTest, TheClampedBlendMovesTheColourTowardItsTarget) {
  struct Case {
    f32 t;
    u32 colour;
  };
  // Alpha toward full, red toward half, green and blue toward none.
  const Case cases[] = {
      {-1.0f, 0xFF007F7F}, {0.0f, 0xFF007F7F}, {0.5f, 0xFF403F3F}, {1.0f, 0xFF800000}, {7.0f, 0xFF800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(BlendBytesByClampedFloat(0xFF007F7F, c.t), c.colour);
  }
}

TEST_F(SceneDrawTest, PreparationSkipsHiddenModelsAndThoseTheirPlayerHoldsBack) {
  struct Case {
    const char* what;
    u32 flags;
    u32 skip_answer;
    bool with_player;
    bool prepared;
  };
  const Case cases[] = {
      {"hidden", 0, 0, true, false},
      {"shown", model_flag::kShown, 0, true, true},
      {"held back", model_flag::kShown, 1, true, false},
      {"prepared whatever the player says", model_flag::kShown | 0x2000, 1, true, true},
      {"without a player", model_flag::kShown, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 model = Model(c.flags);
    // A second instance in the chain is prepared too.
    Store<u32>(ModelObject::At(model).firstInstance + 40, image_.Reserve(108));
    // Only an answer of exactly 1 holds a model back. With flag 0x2000 the player is not asked at
    // all, and without a player the answer set here is never read.
    players_->Answer(18 * 4, c.skip_answer);
    if (c.with_player) {
      const u32 player = image_.Reserve(64);
      // The first word of the player is its class table, which is all the virtual call needs to
      // reach the recorded answer.
      Store<u32>(player, players_->table());
      ModelObject::At(model).component = player;
    }
    ObjectLists lists{};
    lists.models = model;
    ScopedCallLog log;
    ModelList::PrepareFrame(&lists);
    // Instances are taken or skipped per model, so the count is both or none.
    EXPECT_EQ(log.Only({"RenderInstance::PrepareFrame"}).size(), c.prepared ? 2u : 0u);
  }
}

TEST_F(SceneDrawTest, TheIntroModelsPresentAndARunningChaserAreDrawn) {
  ScopedCallLog log;
  Scene::DrawIntroModels(scene_);
  EXPECT_TRUE(log.Only({"DrawNodeChildren"}).empty());
  // The flags are zero, yet the models are still drawn: this path checks only that a model is
  // present, not that it is shown.
  S().introModel1 = Model(0);
  S().introClosingModel = Model(0);
  S().introLeadModel = Model(0);
  Scene::DrawIntroModels(scene_);
  EXPECT_EQ(log.Only({"DrawNodeChildren"}).size(), 3u);

  log.Clear();
  const u32 chaser = image_.Reserve(sizeof(Chaser));
  // Four calls cover each combination of running and model. The first two have no model and log
  // nothing, the third has both and draws, and the last has a model but is stopped, so one draw is
  // left in the log.
  Chaser::Draw(chaser);
  Chaser::At(chaser).running = 1;
  Chaser::Draw(chaser);
  EXPECT_TRUE(log.Only({"DrawNodeChildren"}).empty()) << "no model to draw";
  Chaser::At(chaser).model = Model(model_flag::kShown);
  Chaser::Draw(chaser);
  Chaser::At(chaser).running = 0;
  Chaser::Draw(chaser);
  EXPECT_EQ(log.Only({"DrawNodeChildren"}).size(), 1u);
}

}  // namespace
