/*
 * Checks the match's stage set-up, camera, drawing, vector broadcast and reset on a mode record in
 * a guest memory image. The fixtures prepare the record and its scene, the tests run the mode's
 * operations, and the call log, GPU recorder and recording class tables show which calls were made
 * and in what order. Tests that need a camera first run a set-up without one, then plant a source
 * and set up again.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/match/game_mode_scene.h"
#include "port/game/world/match/overlay_test_support.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/game/world/objects/game_object.h"

namespace {

using namespace match_flow;
using tol::system::ScopedCallLog;

constexpr u32 kVectorSlot = 28;

// Set-up and teardown both work on the mode's overlay, so it is initialised before each test. The
// recording class for sources is built per test too, so no recorded calls carry over.
class MatchStageTest : public match_test::StageFixture {
 protected:
  void SetUp() override {
    match_test::StageFixture::SetUp();
    M().classTable = match_class::Table();
    ModeOverlay::Init(&M().overlay);
    sources_ = std::make_unique<orv::testing::RecordingClass>(image_);
  }
  // The stage scene: both stage nodes' items and the overlay's.
  u32 StageScene() {
    // The two stage items are kept apart from the overlay's items so that SetUpWithSource can
    // rename just these.
    stage_items_ = {Item(kStageNameA, false), Item(kStageNameB, false)};
    std::vector<u32> items = stage_items_;
    for (u32 i = 0; i < kOverlaySlotCount; ++i) {
      items.push_back(Item(SlotName(i)));
    }
    return Scene(items);
  }
  // The eye value 7 is a marker: finding it in the game camera shows that the view was copied from
  // this object.
  u32 NewSource() {
    const u32 source = image_.Object(sources_->table(), sizeof(CameraBase));
    Translate<CameraBase>(source)->eye[2] = 7.0f;
    return source;
  }
  // An entry counts only if its whole text is equal, arguments included, so the same call with
  // another argument is not counted.
  u32 ByteCount(const ScopedCallLog& log, const std::string& name) {
    const auto calls = log.calls();
    return static_cast<u32>(std::count(calls.begin(), calls.end(), name));
  }

  std::unique_ptr<orv::testing::RecordingClass> sources_;
  std::vector<u32> stage_items_;
};

// The stage items' definitions list no camera: the test gives the stage
// node's instance one after the first set-up, as a loaded instance carries
// it, and then takes the stage names out of the scene, so
// that later set-ups make no node and keep the source (the failure path
// that still makes the camera).
class StageWithSource : public MatchStageTest {
 protected:
  // Leaves a source but no camera, because the set-up in here runs before the source is planted.
  // The caller needs another SetUpStage to get the camera.
  void SetUpWithSource(u32 source) {
    M().stageScene = StageScene();
    MatchMode::SetUpStage(mode_);
    const u32 node = M().stageNodes.models;
    ASSERT_NE(node, 0u);
    const u32 instance = ModelObject::At(node).firstInstance;
    ASSERT_NE(instance, 0u);
    // The instance lists the source as its one camera.
    RenderInstance& r = RenderInstance::At(instance);
    // The count sits in the definition and the array in the instance, so both are written for the
    // one camera to be listed.
    Translate<RenderResource>(r.definition)->cameraCount = 1;
    r.cameras = image_.Words({source});
    M().cameraSource = source;
    for (u32 item : stage_items_) {
      Store<u32>(NodeList::NamedRecord(item) + NodeList::kRecordNameOffset, 0xDEAD0000);
    }
  }
};

// Both rows run on the same mode record. The second expects 0 where the first expects 1 for the
// second side and the clock, so a flag left over from the first row would fail it.
TEST_F(MatchStageTest, SetUpPicksTheStageNodeByLayoutAndEnablesSlotsBySide) {
  struct Row {
    const char* what;
    u8 altLayout;
    s32 secondSlot;
    f32 timeLimit;
    u32 stageName;
  };
  const Row rows[] = {
      {"first layout, two sides, a clock", 0, 1, 60.0f, kStageNameA},
      {"alternate layout, no second side, no clock", 1, -1, 0.0f, kStageNameB},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScopedCallLog log;
    // Teardown comes first because set-up adds its node to the front of the list already there. It
    // also zeroes the stage scene, so the scene has to be assigned after it.
    MatchMode::TearDownStage(mode_);
    const u32 set = image_.Reserve(sizeof(TypeNodeSet));
    // A limit above zero turns the clock slot on: 60 gives 1 and 0 gives 0.
    Store<f32>(set + offsetof(TypeNodeSet, settings), r.timeLimit);
    M().nodeSet = set;
    M().altLayout = r.altLayout;
    M().firstSlot = 0;
    M().secondSlot = r.secondSlot;
    M().stageScene = StageScene();
    MatchMode::SetUpStage(mode_);
    ASSERT_NE(M().stageNodes.models, 0u);
    // The logged text carries the name as eight hex digits, so a count of 1 shows that this
    // layout's name was looked up exactly once.
    EXPECT_EQ(ByteCount(log, fmt::format("InstantiateByName {:08X}", r.stageName)), 1u);
    EXPECT_EQ(M().cameraSource, 0u) << "no entry list: no source";
    EXPECT_EQ(M().camera, 0u) << "no source: no camera";
    EXPECT_NE(M().overlay.slots[0].model, 0u) << "the overlay is loaded";
    EXPECT_EQ(M().overlay.slots[kFirstMeterSlot].enabled, 1);
    EXPECT_EQ(M().overlay.slots[kSecondMeterSlot].enabled, r.secondSlot >= 0 ? 1 : 0);
    EXPECT_EQ(M().overlay.slots[kPairSecondSlot + 7].enabled, r.secondSlot >= 0 ? 1 : 0);
    EXPECT_EQ(M().overlay.slots[kClockSlot].enabled, r.timeLimit > 0.0f ? 1 : 0);
  }
  MatchMode::TearDownStage(mode_);
}

// The lookup by name logs its call, so an empty log shows that set-up returned before reaching it.
TEST_F(MatchStageTest, WithoutAStageSceneNothingIsSetUp) {
  ScopedCallLog log;
  MatchMode::SetUpStage(mode_);
  EXPECT_EQ(M().stageNodes.models, 0u);
  EXPECT_TRUE(log.calls().empty());
}

// The set-up after SetUpWithSource makes the first camera, and the one between the two heap
// readings replaces it.
TEST_F(StageWithSource, TheCameraComesWithTheSourceAndASecondSetUpReplacesIt) {
  const u32 source = NewSource();
  SetUpWithSource(source);
  MatchMode::SetUpStage(mode_);
  const u32 first = M().camera;
  ASSERT_NE(first, 0u);
  EXPECT_EQ(M().cameraSource, source) << "no new node: the earlier source remains";
  EXPECT_EQ(Translate<CameraBase>(first)->eye[2], 7.0f) << "the view is copied from the source";
  EXPECT_EQ(Translate<CameraBase>(first)->identifier, GameCamera::Identifier());
  u32 nodes = 0;
  for (u32 m = M().stageNodes.models; m != 0; m = ModelObject::At(m).next) {
    ++nodes;
  }
  // Still one node after two set-ups: the second found no item, since the stage names had been
  // overwritten.
  EXPECT_EQ(nodes, 1u);

  HeapStatistics before{};
  // Block counts are compared rather than camera addresses, because the heap may hand out the
  // freed block again. Equal counts mean that the set-up gave back as many blocks as it took, the
  // overlay's reload included.
  AllocatorA().heap.GetStatistics(&before);
  MatchMode::SetUpStage(mode_);
  HeapStatistics after{};
  AllocatorA().heap.GetStatistics(&after);
  EXPECT_NE(M().camera, 0u);
  EXPECT_EQ(after.usedBlocks, before.usedBlocks) << "the replaced camera goes back";

  // Teardown also zeroes the scene, so a further set-up would return at once until a new scene is
  // assigned.
  MatchMode::TearDownStage(mode_);
  EXPECT_EQ(M().stageScene, 0u);
  EXPECT_EQ(M().cameraSource, 0u);
  EXPECT_EQ(M().camera, 0u);
  EXPECT_EQ(M().stageNodes.models, 0u);
  EXPECT_EQ(M().overlay.liveModels, 0u);
}

// Goes through the conditions in turn: hidden, shown without a camera, and shown with one. The
// override case comes last because it changes the view globals.
TEST_F(StageWithSource, DrawStageDrawsOnlyWhenShownWithACamera) {
  SetUpWithSource(NewSource());
  {
    ScopedCallLog log;
    MatchMode::DrawStage(mode_);
    EXPECT_TRUE(log.calls().empty()) << "not shown";
  }
  MatchMode::ShowStage(mode_);
  {
    ScopedCallLog log;
    MatchMode::DrawStage(mode_);
    EXPECT_TRUE(log.calls().empty()) << "no camera yet";
  }
  MatchMode::SetUpStage(mode_);
  ASSERT_NE(M().camera, 0u);
  // These two values make the overlay draw one model, which accounts for the second
  // DrawNodeChildren and the second PrepareFrame expected below.
  M().overlay.mode = 2;
  M().overlay.slots[0].state = 2;
  {
    ScopedCallLog log;
    MatchMode::DrawStage(mode_);
    EXPECT_EQ(log.Only({"ObjectLists::DrawAll", "DrawNodeChildren"}),
              (std::vector<std::string>{"ObjectLists::DrawAll", "DrawNodeChildren", "DrawNodeChildren"}))
        << "without the override byte: the stage nodes (the list's walk draws its model) and the overlay, the "
           "camera untouched";
    EXPECT_EQ(log.Only({"RenderInstance::PrepareFrame"}).size(), 2u) << "each model's instance";
  }
  MatchCameraOverrideByte() = 1;
  // A zero count and a zero table force both fallbacks of DrawStage: the count becomes 1 and the
  // default record is put in place.
  ViewCount() = 0;
  ViewLayoutTable() = 0;
  // A default record twice as wide as high, at unit scales.
  const f32 record[4] = {0.0f, 0.0f, 1.0f, 0.5f};
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(DefaultLayoutRecord() + 4 * i, record[i]);
  }
  ViewSlotImage().standardScaleX = 1.0f;
  ViewSlotImage().standardScaleY = 1.0f;
  RenderWidth().get() = 1280;
  RenderHeight().get() = 720;
  {
    ScopedCallLog log;
    GpuRecorder::Get().ClearCalls();
    MatchMode::DrawStage(mode_);
    EXPECT_EQ(ViewCount(), 1u);
    EXPECT_EQ(ViewCamera(0), M().camera);
    EXPECT_EQ(ViewLayoutTable(), DefaultLayoutRecord());
    // The record spans 1 by 0.5, so the aspect is 1 / 0.5 = 2. The pixel shape, 1280 by 360, does
    // not enter into it.
    EXPECT_EQ(Translate<CameraBase>(M().camera)->aspectRatio, 2.0f);
    const CameraBase& camera = *Translate<CameraBase>(M().camera);
    EXPECT_EQ(camera.projectionDirty, 0) << "slot 0's prepare rebuilt the projection at that aspect";
    // Bits are compared rather than values, so even a zero of the other sign would fail. Element i
    // is row i / 4, column i % 4: element 6 is [1][2].
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(std::bit_cast<u32>(f32{GlobalTransformCache().projection.m[i]}),
                std::bit_cast<u32>(f32{camera.projection[i / 4][i % 4]}))
          << "the transform cache draws through the camera: element " << i;
    }
    const auto calls = log.calls();
    ASSERT_FALSE(calls.empty());
    const auto viewports = GpuRecorder::Get().CallsNamed("GpuSetViewport");
    ASSERT_FALSE(viewports.empty());
    // The first argument is skipped. The next four are the position and size in pixels: 1280 × 1 =
    // 1280 wide and 720 × 0.5 = 360 high.
    EXPECT_EQ(std::vector<u64>(viewports[0].args.begin() + 1, viewports[0].args.begin() + 5),
              (std::vector<u64>{0, 0, 1280, 360}))
        << "slot 0 activated first";
  }
  // The override byte lives outside the mode record and teardown does not clear it, so it is put
  // back by hand.
  MatchCameraOverrideByte() = 0;
  MatchMode::TearDownStage(mode_);
}

// The stage node and the overlay's models record into one class, so a single list of calls gives
// their relative order. The source records into a class of its own, and its place among the models
// is not compared.
TEST_F(StageWithSource, TheBroadcastReachesNodesSourceCameraEffectsAndOverlayInOrder) {
  const u32 source = NewSource();
  SetUpWithSource(source);
  MatchMode::SetUpStage(mode_);
  ASSERT_NE(M().camera, 0u);
  StandInModels(M().overlay);
  const u32 node = M().stageNodes.models;
  ASSERT_NE(node, 0u);
  ModelObject::At(node).classTable = models_->table();
  M().overlay.slots[1].state = 2;
  // The vector sits in a guest stack frame to have a guest address. The broadcast passes that
  // address on, and the recorded arguments are compared with it.
  GuestStackFrame frame(sizeof(GuestVector4));
  *frame.as<GuestVector4>() = GuestVector4{1.0f, 2.0f, 3.0f, 4.0f};
  MatchMode::BroadcastFrameVector(mode_, frame.as<GuestVector4>());
  const auto to_source = sources_->CallsTo(kVectorSlot);
  // The source is the stage node's camera: the node's attachments get the
  // vector, and so does the camera source.
  ASSERT_EQ(to_source.size(), 2u);
  EXPECT_EQ(to_source[0].r[0], frame.address());
  EXPECT_EQ(to_source[1].r[0], frame.address());
  // The stage node first, then the overlay's shown model.
  const auto advanced = models_->CallsTo(model_slot::kAdvance);
  ASSERT_EQ(advanced.size(), 2u);
  EXPECT_EQ(advanced[0].object, node);
  EXPECT_EQ(advanced[0].r[0], 0u) << "the node walk's flag";
  EXPECT_EQ(advanced[0].r[1], frame.address());
  EXPECT_EQ(advanced[1].object, M().overlay.slots[1].model);
  EXPECT_EQ(advanced[1].r[1], frame.address());
  // The model's own class table goes back before teardown, which destroys the node and has to find
  // the real operations there.
  ModelObject::At(node).classTable = ModelObjectClassTable();
  MatchMode::TearDownStage(mode_);

  // Without source and camera the rest still gets the vector.
  models_->Clear();
  // The overlay is loaded directly, without a stage set-up. Teardown has left no node, source or
  // camera, so the one call expected below is the overlay's.
  ModeOverlay::Load(&M().overlay, OverlayScene());
  StandInModels(M().overlay);
  // State 1 gets the vector just as state 2 did for slot 1 above.
  M().overlay.slots[2].state = 1;
  MatchMode::BroadcastFrameVector(mode_, frame.as<GuestVector4>());
  EXPECT_EQ(models_->CallsTo(model_slot::kAdvance).size(), 1u);
  ModeOverlay::Clear(&M().overlay);
}

// The maximums differ, 6 and 8, so that mixed-up sides would show. With a start bonus of 0.5, a
// locked side's pending amount is 6 + 0.5 = 6.5 or 8 + 0.5 = 8.5.
class MatchResetTest : public match_test::StageFixture {
 protected:
  void SetUp() override {
    match_test::StageFixture::SetUp();
    M().classTable = match_class::Table();
    GetMatchSetValues() = MatchSetValues{};
    GetMatchTuning().startBonus = 0.5f;
    Translate<SideMeterParams>(FirstMeterParams())->maximum = 6.0f;
    Translate<SideMeterParams>(SecondMeterParams())->maximum = 8.0f;
  }
};

// A side is locked only when the layout is the alternate one and its unlock time is above zero;
// the second row, with times 5 and 0, locks just the first side. An unlocked meter starts at its
// maximum with nothing pending, while a locked one starts at 0 with maximum plus bonus pending.
TEST_F(MatchResetTest, TheResetRefillsBothMetersAndLocksOnlyInTheAlternateLayout) {
  struct Row {
    const char* what;
    u8 altLayout;
    f32 firstUnlock;
    f32 secondUnlock;
    bool firstLocked;
    bool secondLocked;
  };
  const Row rows[] = {
      {"first layout: never locked", 0, 5.0f, 5.0f, false, false},
      {"alternate: the first side waits", 1, 5.0f, 0.0f, true, false},
      {"alternate: both wait", 1, 1.0f, 2.0f, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    M().nodeSet = image_.Reserve(sizeof(TypeNodeSet));
    M().altLayout = r.altLayout;
    GetMatchSetValues().firstUnlockTime = r.firstUnlock;
    GetMatchSetValues().secondUnlockTime = r.secondUnlock;
    // The fields get values other than the reset ones first, so the checks cannot pass merely
    // because the record was zeroed.
    M().phase = kPhaseFinished;
    M().resultFlag = 1;
    M().firstSelection = 3;
    M().resetBytes[0] = 1;
    M().resetBytes[2] = 1;
    M().clockCuesMuted = 1;
    M().resetFloat = 2.0f;
    M().firstMeter.clock = 3.0f;
    MatchMode::ResetMatch(mode_);
    EXPECT_EQ(M().phase, kPhaseWaiting);
    EXPECT_EQ(M().resultFlag, 0);
    EXPECT_EQ(M().firstSelection, 0);
    // The OR is 0 only if each of the three bytes is 0.
    EXPECT_EQ(M().resetBytes[0] | M().resetBytes[1] | M().resetBytes[2], 0);
    EXPECT_EQ(M().clockCuesMuted, 1) << "the muted byte is not one of the three";
    EXPECT_EQ(M().resetFloat, 0.0f);
    const SideMeter& a = M().firstMeter;
    EXPECT_EQ(a.clock, 0.0f);
    // The display starts at 1 in each row, even where the meter is locked and its value is 0.
    EXPECT_EQ(a.displayValue, 1.0f);
    EXPECT_EQ(a.maximum, 6.0f);
    EXPECT_EQ(a.record, FirstMeterParams());
    EXPECT_EQ(a.locked, r.firstLocked ? 1 : 0);
    EXPECT_EQ(a.value, r.firstLocked ? 0.0f : 6.0f);
    EXPECT_EQ(a.pending, r.firstLocked ? 6.5f : 0.0f);
    const SideMeter& b = M().secondMeter;
    EXPECT_EQ(b.locked, r.secondLocked ? 1 : 0);
    EXPECT_EQ(b.value, r.secondLocked ? 0.0f : 8.0f);
    EXPECT_EQ(b.pending, r.secondLocked ? 8.5f : 0.0f);
  }
}

// With a parent, the flag that is cleared belongs to the topmost object, not to the mode. The
// second half takes the node set away and expects a teardown in place of the reset.
TEST_F(MatchResetTest, TheResetClearsTheTopmostFlagAndWithoutANodeSetTearsDown) {
  const u32 root = image_.Reserve(512, 4);
  Store<u8>(root + offsetof(GameObject, rootFlag), 1);
  M().parent = root;
  M().resultFlag = 1;
  // A zeroed node set is enough here: the reset only has to find one to take its normal path.
  M().nodeSet = image_.Reserve(sizeof(TypeNodeSet));
  MatchMode::ResetMatch(mode_);
  EXPECT_EQ(Load<u8>(root + offsetof(GameObject, rootFlag)), 0);
  EXPECT_EQ(M().resultFlag, 1) << "with a parent the mode's own byte stays";

  M().nodeSet = 0;
  M().phase = kPhaseFinished;
  M().firstSelection = 2;
  // Slot 0 is a valid side, so the -1 found afterwards shows that the teardown ran.
  M().firstSlot = 0;
  MatchMode::ResetMatch(mode_);
  EXPECT_EQ(M().phase, kPhaseFinished) << "no field of the reset is written";
  EXPECT_EQ(M().firstSelection, 2);
  EXPECT_EQ(M().firstSlot, -1) << "the mode is torn down";
}

}  // namespace
