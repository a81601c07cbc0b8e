// The scene's advance with its section window, the alternate time mode and
// the crossing query over both chains.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "port/game/core/maps/static_maps.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene/scene_polygon.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

// Builds a scene in guest memory and fills its chains with objects whose class tables record
// virtual calls, so a test can check who was called, in what order and with which arguments. Tests
// that depend on the section window append their objects first and call Scene::ResetState
// afterwards.
class SceneAdvanceTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    GlobalIdMap::Construct();
    objects_ = std::make_unique<RecordingClass>(image_);
    scene_ = AllocateMemory(sizeof(Scene));
    Scene::Construct(scene_, 0);
    // One section per unit of track length: ten sections.
    SceneSectionScale() = -1.0f;
    Store<f32>(kSceneTrackLength, 7.0f);
    // Four different components let a test tell one index from another after the copy, and the
    // all-ones normal vector makes the way back visible.
    SceneAltTimeVector() = GuestVector4{0.25f, 0.5f, 0.75f, 1.0f};
    SceneNormalTimeVector() = GuestVector4{1.0f, 1.0f, 1.0f, 1.0f};
  }

  Scene& S() { return Scene::At(scene_); }

  // A chain-A object of the section with the recording table, appended.
  u32 AppendObject(u8 section, u32 class_code = 0) {
    // Room for a whole SceneObjectGroup is reserved, though only its SceneObject part is filled
    // in.
    const u32 object = image_.Reserve(sizeof(SceneObjectGroup));
    SceneObject& o = SceneObject::At(object);
    o.classTable = ClassFor(class_code);
    o.firstCell = section;
    o.drawn = 1;
    o.extentFlag = 1;
    // The old tail is read for the back link and for the forward link before it is replaced below.
    // An empty chain has tail 0, and then the object becomes the head as well.
    o.previous = S().objectChain.tail;
    if (S().objectChain.tail != 0u) {
      SceneObject::At(S().objectChain.tail).next = object;
    } else {
      S().objectChain.head = object;
    }
    S().objectChain.tail = object;
    return object;
  }
  // Links only through `activePrevious` and `activeNext`, so the object is in chain B alone: the
  // crossing query can meet it in its first search but not in its chain-A search.
  u32 AppendActive(u8 section, u32 class_code = 0) {
    const u32 object = image_.Reserve(sizeof(SceneObjectGroup));
    SceneObjectGroup& g = SceneObjectGroup::At(object);
    g.base.classTable = ClassFor(class_code);
    g.base.firstCell = section;
    g.base.drawn = 1;
    g.base.extentFlag = 1;
    g.activePrevious = S().activeChain.tail;
    if (S().activeChain.tail != 0u) {
      SceneObjectGroup::At(S().activeChain.tail).activeNext = object;
    } else {
      S().activeChain.head = object;
    }
    S().activeChain.tail = object;
    return object;
  }
  // A recording class per class code, answering it through the class slot.
  u32 ClassFor(u32 class_code) {
    // The table is made on first use and shared by all objects of that code, so their calls land
    // in one record and are told apart by the call's object.
    if (!classes_[class_code]) {
      classes_[class_code] = std::make_unique<RecordingClass>(image_);
      // This answer is what ClassOf receives, so it decides both eligibility and whether a chain-A
      // hit writes the closest point.
      classes_[class_code]->Answer(scene_slot::kGetKind, class_code);
    }
    return classes_[class_code]->table();
  }
  // The code must have gone through ClassFor before, as the append helpers do; until then the
  // entry is null.
  RecordingClass& Class(u32 class_code) { return *classes_[class_code]; }
  // A closed square outline of side 10 with its corner at (x, y).
  void Square(u32 object, f32 x, f32 y) {
    SceneObject& o = SceneObject::At(object);
    o.x = x;
    o.y = y;
    // Five points for four sides, the first repeated to close the outline. They are offsets from
    // the object's position, so a square placed at (20, 0) spans x from 20 to 30.
    const u32 points = image_.Floats({0, 0, 10, 0, 10, 10, 0, 10, 0, 0});
    ScenePolygon::SetPoints(&o.polygon, object, points, 5, 0);
  }
  // Objects that the class's slot was called on, in call order.
  std::vector<u32> CalledOn(RecordingClass& c, u32 slot) {
    std::vector<u32> objects;
    for (const auto& call : c.CallsTo(slot)) {
      objects.push_back(call.object);
    }
    return objects;
  }

  // Declared ahead of the recording classes built on it, so it is destroyed after them.
  ImageBuilder image_;
  std::unique_ptr<RecordingClass> objects_;
  // Sixteen entries, so class codes from 0 to 15 fit.
  std::array<std::unique_ptr<RecordingClass>, 16> classes_;
  u32 scene_ = 0;
};

TEST_F(SceneAdvanceTest, OnlyTheFiveSectionWindowOfChainAAdvances) {
  std::vector<u32> by_section;
  for (u8 section = 0; section < 10; ++section) {
    by_section.push_back(AppendObject(section));
  }
  SceneObject::At(by_section[5]).drawn = 0;  // inactive: skipped
  Scene::ResetState(scene_);
  // The window is sections 2 to 6. Section 5 lies inside it but is not drawn, which leaves four
  // calls.
  S().sectionIndex = 4;
  const u32 step = image_.Floats({1, 2, 3, 4});
  Scene::Advance(scene_, step);
  EXPECT_EQ(CalledOn(Class(0), scene_slot::kAdvance),
            (std::vector<u32>{by_section[2], by_section[3], by_section[4], by_section[6]}));
  // The first argument must be the address inside the scene, not the `step` given to Advance.
  for (const auto& call : Class(0).CallsTo(scene_slot::kAdvance)) {
    EXPECT_EQ(call.r[0], scene_ + offsetof(Scene, altModeParams)) << "the scene's own time vector";
  }

  // Drops the first advance's calls so that the next list holds only the second one's.
  Class(0).Clear();
  // The lower bound 1 - 2 is raised to 0 and the upper is 3, so the undrawn section 5 is out of
  // reach this time.
  S().sectionIndex = 1;  // the window starts at section 0
  Scene::Advance(scene_, step);
  EXPECT_EQ(CalledOn(Class(0), scene_slot::kAdvance),
            (std::vector<u32>{by_section[0], by_section[1], by_section[2], by_section[3]}));
}

TEST_F(SceneAdvanceTest, AlternateModeGivesObjectsItsVectorAndTheCameraTheCallers) {
  const u32 object = AppendObject(0);
  Scene::ResetState(scene_);
  RecordingClass racers(image_);
  const u32 racer = image_.Object(racers.table(), sizeof(Racer));
  // The other slots stay empty, so the single recorded call also shows that empty slots are passed
  // over.
  S().slots[3] = racer;
  const u32 model = image_.Object(objects_->table(), sizeof(ModelObject));
  S().modelList.models = model;
  // The camera shares its recorder with the model; the slot number tells their calls apart.
  const u32 camera = image_.Object(objects_->table(), SceneCamera::kSize);
  S().camera = camera;

  Scene::ToggleAltMode(scene_);
  EXPECT_EQ(S().altMode, 1);
  // The first and last components differ in the alternate vector, so the pair shows that the copy
  // keeps its order.
  EXPECT_EQ(f32{S().altModeParams[0]}, 0.25f);
  EXPECT_EQ(f32{S().altModeParams[3]}, 1.0f);
  ASSERT_EQ(racers.CallsTo(racer_slot::kAltModeChanged).size(), 1u);
  EXPECT_EQ(racers.CallsTo(racer_slot::kAltModeChanged)[0].r[0], 1u) << "the racers hear of the change";

  const u32 step = image_.Floats({2, 2, 2, 2});
  Scene::Advance(scene_, step);
  const u32 w = scene_ + offsetof(Scene, altModeParams);
  ASSERT_EQ(Class(0).CallsTo(scene_slot::kAdvance).size(), 1u);
  EXPECT_EQ(Class(0).CallsTo(scene_slot::kAdvance)[0].object, object);
  EXPECT_EQ(Class(0).CallsTo(scene_slot::kAdvance)[0].r[0], w);
  ASSERT_EQ(racers.CallsTo(racer_slot::kAdvance).size(), 1u);
  EXPECT_EQ(racers.CallsTo(racer_slot::kAdvance)[0].r[0], w);
  const auto model_calls = objects_->CallsTo(model_slot::kAdvance);
  ASSERT_EQ(model_calls.size(), 1u);
  EXPECT_EQ(model_calls[0].object, model);
  // A model's advance takes 0 first and the vector second, unlike chain objects and racers, which
  // get the vector first.
  EXPECT_EQ(model_calls[0].r[0], 0u);
  EXPECT_EQ(model_calls[0].r[1], w);
  const auto camera_calls = objects_->CallsTo(SceneCamera::kBuildViewBlendedSlot);
  ASSERT_EQ(camera_calls.size(), 1u);
  EXPECT_EQ(camera_calls[0].object, camera);
  EXPECT_EQ(camera_calls[0].r[0], step) << "the camera blends with the caller's vector";

  Scene::ToggleAltMode(scene_);
  EXPECT_EQ(S().altMode, 0);
  EXPECT_EQ(f32{S().altModeParams[0]}, 1.0f) << "the normal vector is back";
  // The record still holds the first toggle's call, so the second one is at index 1.
  EXPECT_EQ(racers.CallsTo(racer_slot::kAltModeChanged)[1].r[0], 0u);
}

TEST_F(SceneAdvanceTest, TwoTogglesPlayTheOnCueThenTheOffCue) {
  playable_test::PlayableObjects sounds(image_);
  sounds.Install();
  const u32 on = sounds.Add(kAltModeOnCue, playable_test::kSingleType);
  const u32 off = sounds.Add(kAltModeOffCue, playable_test::kSingleType);
  // Half gain differs from the default of 1, so the expected level proves that the volume setting
  // is read.
  SoundEffectVolume() = 0.5f;
  Scene::ToggleAltMode(scene_);
  Scene::ToggleAltMode(scene_);
  const u32 level = GainToAttenuationU16(0.5f);
  // Each toggle must stop the cue, start it and only then set its level. The off cue's calls
  // follow the on cue's, and the on cue is not stopped again by the second toggle.
  std::vector<playable_test::Call> expected = {
      {on, HandleObject::kStopSlot, 0},  {on, HandleObject::kStartSlot, 0},  {on, HandleObject::kSetLevelSlot, level},
      {off, HandleObject::kStopSlot, 0}, {off, HandleObject::kStartSlot, 0}, {off, HandleObject::kSetLevelSlot, level},
  };
  std::vector<playable_test::Call> made;
  for (const auto& call : sounds.calls()) {
    // Identifier calls are left out, so the comparison covers only the stop, start and level
    // calls.
    if (call.slot != HandleObject::kIdentifierSlot) {
      made.push_back(call);
    }
  }
  EXPECT_EQ(made, expected);
}

TEST_F(SceneAdvanceTest, DuringTheIntroOnlyTheSubObjectsGetTheVector) {
  // With a drawn object in the chain, the empty record at the end means it was skipped and not
  // that there was nothing to call.
  AppendObject(0);
  Scene::ResetState(scene_);
  const u32 intro = image_.Object(objects_->table(), sizeof(ModelObject));
  S().introModel1 = intro;
  // The camera records into the same class as the intro model, so any call to it would show up as
  // an extra slot in the exact comparison below.
  S().camera = image_.Object(objects_->table(), SceneCamera::kSize);
  S().introRunning = 1;
  const u32 step = image_.Floats({3, 3, 3, 3});
  Scene::Advance(scene_, step);
  EXPECT_EQ(objects_->Slots(), (std::vector<u32>{model_slot::kAdvance})) << "the intro model only, no camera";
  EXPECT_EQ(objects_->calls()[0].object, intro);
  EXPECT_TRUE(Class(0).calls().empty()) << "no chain object";
}

// Eligibility for the crossing query, by class code, scene mode and the
// object's bytes.
struct EligibleCase {
  // Printed when the case fails, to name the row.
  const char* what;
  u32 classCode;
  s32 sceneMode;
  // Stored in the object's `drawn` byte.
  u8 active;
  // Stored in the object's `extentFlag` byte.
  u8 enabled;
  // Stored in the object's `isGroup` byte, which counts only in scene mode 1. There, class 3
  // passes with 0 and fails with 1.
  u8 eligibility;
  u8 expected;
};

TEST_F(SceneAdvanceTest, IsObjectEligibleFollowsClassModeAndBytes) {
  const EligibleCase cases[] = {
      {"a plain class-0 object", 0, 0, 1, 1, 0, 1},
      {"class 7 is the last plain class", 7, 0, 1, 1, 0, 1},
      {"racers never", 1, 0, 1, 1, 0, 0},
      {"class 12 only when frozen", 12, 0, 1, 1, 0, 0},
      {"inactive", 3, 0, 0, 1, 0, 0},
      {"disabled", 3, 0, 1, 0, 0, 0},
      {"frozen: class 13 counts", 13, 1, 1, 1, 0, 1},
      {"frozen with the eligibility byte: only class 12", 3, 1, 1, 1, 1, 0},
      {"frozen with the eligibility byte, class 12", 12, 1, 1, 1, 1, 1},
      {"frozen: racers never", 1, 1, 1, 1, 0, 0},
  };
  EXPECT_EQ(Scene::IsObjectEligible(scene_, 0), 0) << "no object";
  for (const EligibleCase& c : cases) {
    // Each case gets a new object that joins no chain, since the check reads only the object
    // itself and the scene's mode.
    const u32 object = image_.Reserve(sizeof(SceneObject));
    SceneObject& o = SceneObject::At(object);
    o.classTable = ClassFor(c.classCode);
    o.drawn = c.active;
    o.extentFlag = c.enabled;
    o.isGroup = c.eligibility;
    // Set for every row because the scene is shared by all cases and would otherwise keep the
    // previous row's mode.
    S().mode = c.sceneMode;
    EXPECT_EQ(Scene::IsObjectEligible(scene_, object), c.expected) << c.what;
  }
}

TEST_F(SceneAdvanceTest, CrossingQuerySearchesChainBBeforeChainA) {
  const u32 a = AppendObject(3);
  const u32 b = AppendActive(3);
  // Both squares cover the same ground, so either object could answer and the returned address
  // shows which chain was asked first.
  Square(a, 0, 0);
  Square(b, 0, 0);
  Scene::ResetState(scene_);
  // The move goes from (-5, 5) to (5, 5) and ends inside the square, so it meets only the left
  // edge, at x 0 halfway along.
  const u32 start = image_.Floats({-5, 5});
  const u32 end = image_.Floats({5, 5});
  const u32 point = image_.Floats({-99, -99});
  EXPECT_EQ(Scene::FindRailCrossing(scene_, start, end, point, 3, 0), b);
  EXPECT_FLOAT_EQ(Load<f32>(point), 0.0f) << "the crossing of the square's left edge";
  EXPECT_FLOAT_EQ(Load<f32>(point + 4), 5.0f);

  SceneObject::At(b).drawn = 0;  // chain B passes: chain A answers
  EXPECT_EQ(Scene::FindRailCrossing(scene_, start, end, point, 3, 0), a);

  // The query only compares `group` with 0, so any other value does. Chain B's object is still
  // undrawn, which leaves nobody to answer.
  SceneObject::At(a).group = 0x1234;  // a busy chain-A object is never answered
  EXPECT_EQ(Scene::FindRailCrossing(scene_, start, end, point, 3, 0), 0u);
  // A start inside the square tries the other way to be answered, the one that needs no crossing.
  const u32 inside = image_.Floats({5, 9});
  const u32 inside_end = image_.Floats({6, 9});
  EXPECT_EQ(Scene::FindRailCrossing(scene_, inside, inside_end, point, 3, 1), 0u) << "not even holding the start";
}

TEST_F(SceneAdvanceTest, AStartInsideAnOutlineAnswersItsObject) {
  const u32 b = AppendActive(2);
  Square(b, 0, 0);
  // Class 3 is eligible but is not class 0, the one class for which a chain-A hit writes the
  // closest point. The squares lie apart, x 0 to 10 and 20 to 30, so each start is inside just
  // one.
  const u32 a = AppendObject(2, 3);
  Square(a, 20, 0);
  Scene::ResetState(scene_);
  const u32 point = image_.Floats({-99, -99});
  // Near the top edge, moving nowhere: nothing is crossed.
  const u32 inside_b = image_.Floats({5, 9});
  const u32 inside_b_end = image_.Floats({6, 9});
  EXPECT_EQ(Scene::FindRailCrossing(scene_, inside_b, inside_b_end, point, 2, 0), b);
  EXPECT_NE(Load<f32>(point), -99.0f) << "chain B gives the closest point";

  // The chain-B query has written to the point, so the marker is put back before checking that the
  // next query leaves it alone.
  Store<f32>(point, -99.0f);
  Store<f32>(point + 4, -99.0f);
  const u32 inside_a = image_.Floats({25, 9});
  const u32 inside_a_end = image_.Floats({26, 9});
  EXPECT_EQ(Scene::FindRailCrossing(scene_, inside_a, inside_a_end, point, 2, 0), a);
  EXPECT_EQ(Load<f32>(point), -99.0f) << "a chain-A object of class 3 leaves the point";
  EXPECT_EQ(Load<f32>(point + 4), -99.0f);
}

TEST_F(SceneAdvanceTest, CrossingQueryWindowsBySection) {
  const u32 b0 = AppendActive(0);
  Square(b0, 0, 0);
  const u32 a5 = AppendObject(5);
  Square(a5, 0, 0);
  AppendObject(6);
  Scene::ResetState(scene_);
  const u32 start = image_.Floats({-5, 5});
  const u32 end = image_.Floats({5, 5});
  const u32 point = image_.Floats({0, 0});
  // The narrow query's chain-B windows are 0 to 1, 0 to 2 and 0 to 3, and each of them holds
  // section 0.
  for (const s32 section : {0, 1, 2}) {
    EXPECT_EQ(Scene::FindRailCrossing(scene_, start, end, point, section, 0), b0) << "section " << section;
  }
  // With chain B's object undrawn, the remaining answers come from chain A and test its own
  // window.
  SceneObject::At(b0).drawn = 0;
  EXPECT_EQ(Scene::FindRailCrossing(scene_, start, end, point, 5, 0), a5) << "its own section";
  EXPECT_EQ(Scene::FindRailCrossing(scene_, start, end, point, 7, 0), 0u) << "the narrow query keeps to its section";
  // From section 7 the wide window is 5 to 9 and reaches section 5; the narrow one above was 7
  // alone.
  EXPECT_EQ(Scene::FindRailCrossing(scene_, start, end, point, 7, 1), a5) << "the wide query looks two behind";
}

}  // namespace
