/*
 * Tests the debug viewer from its start to its exit, by calling it directly and through the
 * routine table. The first fixture feeds pad channels into single updates and looks at menus,
 * bindings, cameras and load state; the second registers scene entries so that a build has groups
 * to make. Several tests compare the memory held before and after a run, and take the first figure
 * only once the blocks that are meant to stay exist. The allocation tests refuse one request per
 * run and move that request along until a run finishes with none refused.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/instance/viewer_cameras.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/world/debug_viewer/viewer_mode.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/debug_viewer/viewer_test_support.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/property_menu/property_enum_item.h"
#include "port/game/world/property_menu/property_page.h"
#include "testing/definition_list_builder.h"

namespace {

PropertyPage& Page(u32 page) { return *Translate<PropertyPage>(page); }

class ViewerModeTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    InstallPad(0);
    InstallCameraClass();
  }
  // Releases every channel, then presses or holds the given ones, then
  // runs one Update.
  s32 Frame(std::initializer_list<u32> pressed = {}, std::initializer_list<u32> held = {}) {
    // Nothing carries over from the last call, so a channel held across several frames has to be
    // listed in each call.
    ReleaseAll();
    for (u32 c : pressed) {
      Press(c);
    }
    for (u32 c : held) {
      Hold(c);
    }
    return DebugViewer::Update();
  }
  // Follows the option list from firstOption and writes each option as name=value, so one
  // comparison checks labels, values and order together.
  static std::vector<std::string> OptionsOf(u32 entry) {
    std::vector<std::string> out;
    for (u32 o = Translate<PropertyEnumItem>(entry)->firstOption; o != 0;
         o = Translate<PropertyOption>(o)->optionNext) {
      const PropertyOption& p = *Translate<PropertyOption>(o);
      out.push_back(std::string(Translate<const char>(p.optionName)) + "=" + std::to_string(p.optionValue.ToInt()));
    }
    return out;
  }
};

TEST_F(ViewerModeTest, FirstInitBuildsTheObjectAndItsMenus) {
  DebugViewer::Init();
  ASSERT_NE(DebugViewerInstance().get(), 0u);
  DebugViewer& v = V();
  EXPECT_EQ(v.groupCount, 64);
  EXPECT_EQ(v.selectedGroup, -1);
  EXPECT_EQ(v.loadState, 1u);
  EXPECT_EQ(v.appliedTrackValue, viewer_constants::kInitialTrackValue);
  for (u32 c = 0; c < kViewerChannelCount; ++c) {
    EXPECT_EQ(v.channelRepeat[c], 0u);
  }
  EXPECT_EQ(Page(v.mainMenu).isOpen, 1u) << "the main menu is shown at the start";
  ASSERT_NE(v.objectMenu, 0u);
  EXPECT_EQ(Page(v.objectMenu).isOpen, 0u);
  for (u32 binding : {v.updateGroups.value(), v.switchC.value(), v.switchD.value()}) {
    EXPECT_EQ(IntAt(binding), 1);
  }
  for (u32 binding : {v.gridPlanes.value(), v.choiceA.value(), v.switchE.value(), v.switchF.value(), v.switchG.value(),
                      v.switchH.value(), v.cameraChoice.value()}) {
    EXPECT_EQ(IntAt(binding), 0);
  }
  EXPECT_EQ(v.viewCount, 1u) << "without the base instance set only the first view";
  EXPECT_EQ(Load<u32>(CurrentRenderView()), v.viewIds[0]);
  EXPECT_EQ(FinalPassFactors().get()[0], viewer_constants::kFinalPassFactor);
  EXPECT_EQ(MaterialScaleEnabled(), 0u);
}

TEST_F(ViewerModeTest, TheGridEntryOffersItsChoicesInOrder) {
  DebugViewer::Init();
  // The grid entry is the third line of the main menu: back, reload, browser, grid.
  u32 entry = Page(V().mainMenu).firstItem;
  for (int i = 0; i < 3; ++i) {
    // Three hops from the first item pass reload and browser and land on the grid entry; a line
    // added before it in the menu changes this count.
    entry = Translate<PropertyItem>(entry)->next;
  }
  // Comparing the slot with the viewer's binding proves that the walk reached the right entry
  // before its options are read.
  ASSERT_EQ(Translate<PropertyEnumItem>(entry)->valueSlot, V().gridPlanes);
  EXPECT_EQ(OptionsOf(entry),
            (std::vector<std::string>{"off=0", "xy=1", "xz=2", "yz=4", "xy+xz=3", "xy+yz=6", "xz+yz=5", "all=7"}));
}

TEST_F(ViewerModeTest, ASecondInitReusesTheObjectAndReplacesMenusAndBindings) {
  DebugViewer::Init();
  const u32 viewer = DebugViewerInstance().get();
  // A copy of the whole object, because the second Init writes its new handles over the same one.
  const DebugViewer first = V();
  // The first Init leaves -1 here, so a 3 that survives shows that the constructor did not run
  // again.
  V().selectedGroup = 3;
  DebugViewer::Init();
  EXPECT_EQ(DebugViewerInstance().get(), viewer);
  EXPECT_NE(V().mainMenu, first.mainMenu);
  EXPECT_NE(V().fileEntry, first.fileEntry);
  EXPECT_NE(V().viewEntry, first.viewEntry);
  EXPECT_NE(V().groups, first.groups);
  EXPECT_NE(V().vectorA, first.vectorA);
  EXPECT_EQ(V().selectedGroup, 3) << "the object itself is not constructed again";
  EXPECT_EQ(V().viewCount, 1u);
}

TEST_F(ViewerModeTest, ExistingLightGlobalsSeedTheLightVector) {
  // Both globals must exist before Init. One holds a float and the other an integer, so the checks
  // also cover the conversion: integer 2 arrives in the vector as 2.0f.
  GlobalValue::Acquire(NameId("light_x"))->SetFloat(1.5);
  GlobalValue::Acquire(NameId("light_y_a"))->SetInt(2);
  DebugViewer::Init();
  EXPECT_EQ(Load<f32>(V().vectorA), 1.5f);
  EXPECT_EQ(Load<f32>(V().vectorA + 4), 2.0f);
  EXPECT_EQ(Load<f32>(V().vectorA + 8), 0.0f) << "a missing global is made as integer 0";
  EXPECT_NE(Global("light_zz"), nullptr);
}

TEST_F(ViewerModeTest, LeavingWinsOverEverythingElse) {
  DebugViewer::Init();
  Page(V().mainMenu).isOpen = 0;
  // Channel 28 leaves and 31 shows the menu. With both pressed in one frame the answer is 1 and
  // the menu stays closed.
  EXPECT_EQ(Frame({28, 31}), 1);
  EXPECT_EQ(Page(V().mainMenu).isOpen, 0u) << "no menu changes in the frame that leaves";
}

TEST_F(ViewerModeTest, ShowingTheMenuWaitsAFrameBeforeNavigating) {
  DebugViewer::Init();
  Page(V().mainMenu).isOpen = 0;
  const u32 current = Page(V().mainMenu).currentItem;
  // Channel 24 is held in the very frame that opens the menu. Its repeat counter staying at 0
  // shows that navigation was not reached at all, rather than reached without effect.
  EXPECT_EQ(Frame({31}, {24}), 0);
  EXPECT_EQ(Page(V().mainMenu).isOpen, 1u);
  EXPECT_EQ(Page(V().mainMenu).currentItem, current);
  EXPECT_EQ(V().channelRepeat[24], 0u);
  Frame({}, {24});
  EXPECT_NE(Page(V().mainMenu).currentItem, current) << "the next frame moves on";
}

TEST_F(ViewerModeTest, HeldChannelsRepeatAndReleaseResetsTheirCounter) {
  DebugViewer::Init();
  // The counter goes up by one per held frame, so 20 frames give 20, and a single frame without
  // the channel puts it back to 0.
  for (int i = 0; i < 20; ++i) {
    Frame({}, {24});
  }
  EXPECT_EQ(V().channelRepeat[24], 20u);
  Frame();
  EXPECT_EQ(V().channelRepeat[24], 0u);
}

TEST_F(ViewerModeTest, CloseBacksOutOfASubPageFirst) {
  DebugViewer::Init();
  const u32 sub = PropertyPage::Construct(AllocateMemory(sizeof(PropertyPage)), Text("sub"));
  PropertyPage::AddItem(V().mainMenu, sub);
  // The sub-page is opened by hand, so the test doesn't depend on navigation. The first press of
  // 33 clears openSubPage and leaves the main menu open; the second closes the main menu.
  Page(V().mainMenu).openSubPage = sub;
  Frame({33});
  EXPECT_EQ(Page(V().mainMenu).isOpen, 1u);
  EXPECT_EQ(Page(V().mainMenu).openSubPage, 0u);
  Frame({33});
  EXPECT_EQ(Page(V().mainMenu).isOpen, 0u);
}

TEST_F(ViewerModeTest, ThePendingSceneBuildsNothing) {
  DebugViewer::Init();
  V().loadState = 2;  // neither waiting nor ready
  // In the ready state this press would move controlMode from 1 to 2, so an unchanged 1 shows that
  // the step was skipped.
  Frame({1});
  EXPECT_EQ(V().controlMode, 1u) << "no camera step outside the ready state";
}

TEST_F(ViewerModeTest, AnUnorderedTrackValueCountsAsAChange) {
  DebugViewer::Init();
  // NaN is neither less than nor greater than any number, so a change test built from those two
  // comparisons would miss it. Going on to 0.25 checks the way back, where the applied value is
  // the NaN.
  Translate<ScriptValue>(V().trackValue)->SetFloat(std::numeric_limits<f64>::quiet_NaN());
  Frame();
  EXPECT_TRUE(std::isnan(V().appliedTrackValue.value()));
  Translate<ScriptValue>(V().trackValue)->SetFloat(0.25);
  Frame();
  EXPECT_EQ(V().appliedTrackValue, 0.25f);
}

TEST_F(ViewerModeTest, TheReadyStateDrivesTheChosenCamera) {
  DebugViewer::Init();
  Frame({1});
  EXPECT_EQ(V().controlMode, 2u);
  EXPECT_EQ(Translate<Camera>(ViewerCamera())->controlBits, 0x200u);
  // The choice is read again in each frame: the press before it set bits on the first camera, and
  // the next one sets them on the alternative camera.
  Translate<ScriptValue>(V().cameraChoice)->SetInt(1);
  Frame({1});
  EXPECT_EQ(Translate<Camera>(AltViewerCamera())->controlBits, 0x400u);
}

TEST_F(ViewerModeTest, TheChosenCameraTakesSlotZeroWithTheSlotsAspect) {
  // A default record twice as wide as high, at unit scales.
  const f32 record[4] = {0.0f, 0.0f, 1.0f, 0.5f};
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(ViewSlots::kDefaultRect + 4 * i, record[i]);
  }
  ViewSlotImage().standardScaleX = 1.0f;
  ViewSlotImage().standardScaleY = 1.0f;
  DebugViewer::Init();
  Frame();
  EXPECT_EQ(ViewCamera(0), ViewerCamera());
  EXPECT_EQ(ViewLayoutTable(), ViewSlots::kDefaultRect);
  EXPECT_EQ(f32{Translate<Camera>(ViewerCamera())->base.aspectRatio}, 2.0f)
      << "the slot's aspect, not a rectangle float";
  // The second camera must take over the slot and receive the same aspect, since the slot's
  // rectangle has not changed.
  Translate<ScriptValue>(V().cameraChoice)->SetInt(1);
  Frame();
  EXPECT_EQ(ViewCamera(0), AltViewerCamera());
  EXPECT_EQ(f32{Translate<Camera>(AltViewerCamera())->base.aspectRatio}, 2.0f);
}

TEST_F(ViewerModeTest, ExitLeavesTheDefaultViewAndNoViews) {
  // Counted before Init, so the viewer object made by Init is the one block of difference allowed
  // after Exit.
  const u32 before = UsedBlocksA();
  DebugViewer::Init();
  DebugViewer::Exit();
  EXPECT_EQ(UsedBlocksA(), before + 1) << "only the viewer object stays";
  EXPECT_EQ(V().viewCount, 0u);
  EXPECT_EQ(Load<u32>(kRenderViewListHead), 0u) << "every registered view is removed";
  EXPECT_EQ(V().mainMenu, 0u);
  EXPECT_EQ(V().objectMenu, 0u);
  EXPECT_EQ(V().groups, 0u);
}

TEST_F(ViewerModeTest, OverlongSceneNamesAreRefused) {
  DebugViewer::Init();
  // The five bytes include the terminator.
  std::memcpy(V().sceneName, "kept", 5);
  orv::testing::ScopedLogCapture log;
  // A name of exactly kViewerSceneNameSize characters leaves no room for the terminator and is
  // refused, with the old name and load state untouched. One character less is the longest that
  // fits; it is taken, sets the load state to 0 and closes the menu.
  DebugViewer::LoadSceneByName(Text(std::string(kViewerSceneNameSize, 'x')));
  EXPECT_STREQ(V().sceneName, "kept");
  EXPECT_EQ(V().loadState, 1u);
  DebugViewer::LoadSceneByName(Text(std::string(kViewerSceneNameSize - 1, 'y')));
  EXPECT_EQ(std::string(V().sceneName), std::string(kViewerSceneNameSize - 1, 'y'));
  EXPECT_EQ(V().loadState, 0u);
  EXPECT_EQ(Page(V().mainMenu).isOpen, 0u);
}

TEST_F(ViewerModeTest, TheRoutineTableRunsTheModeUntilItIsLeft) {
  const u32 before = UsedBlocksA();
  // The callback runs ahead of each step, so a press made here is seen by the update of the same
  // frame. Channel 28 in frame 10 ends the run after ten counted frames, far below the limit of
  // 300.
  const u32 frames = RunDebugViewerMode(300, [this](u32 frame) {
    ReleaseAll();
    if (frame == 2) {
      Press(33);  // the main menu closes
    }
    if (frame == 4) {
      Press(1);  // the camera's control mode steps on
    }
    if (frame == 10) {
      Press(28);
    }
  });
  EXPECT_EQ(frames, 10u);
  EXPECT_EQ(V().controlMode, 2u);
  EXPECT_EQ(V().mainMenu, 0u) << "left through the exit routine";
  EXPECT_EQ(V().viewCount, 0u);
  EXPECT_EQ(UsedBlocksA(), before + 1) << "only the viewer object stays";
}

TEST_F(ViewerModeTest, BindingsAFailedStartLeftZeroReadAsZero) {
  NewViewer();  // constructed, no menus, no bindings
  // The object has neither menus nor bindings here, so showing the menu, navigating, stepping the
  // camera and leaving must each cope with zero handles.
  EXPECT_EQ(Frame({31}), 0);
  EXPECT_EQ(Frame({1}, {24}), 0);
  EXPECT_EQ(V().controlMode, 2u) << "the camera step still runs";
  EXPECT_EQ(Frame({28}), 1);
}

// Registered scene entries: {word, name, definition}, the definition a
// container of `children` model nodes in one group.
class ViewerSceneTest : public ViewerModeTest {
 protected:
  // Builds what a scene build looks up: a 12-byte entry with the name at +4 and the definition at
  // +8, and a value record that pairs the name's id with the entry. The record goes into the
  // global id map, and the entry's address is returned for use as a base entry.
  u32 Register(std::string_view name, u32 children) {
    orv::testing::DefinitionListBuilder container(AllocateMemory);
    std::vector<u32> members;
    for (u32 i = 0; i < children; ++i) {
      // The ids differ within one container but start from the same number in the next, so
      // separate entries share them.
      members.push_back(0xC0DE0000 + i);
    }
    container.AddModels(members);
    container.AddGroup(NameId(name), members);
    const u32 definition = container.Build();
    const u32 entry = image_.Reserve(12, 4);
    Store<u32>(entry + 4, Text(name));
    Store<u32>(entry + 8, definition);
    const u32 value = image_.Reserve(12, 4);
    Store<u32>(value, NameId(name));
    Store<u32>(value + 4, entry);
    const u32 result = image_.Reserve(8, 4);
    GlobalIdMap::Insert(result, value);
    return entry;
  }
  // The index must be below groupCount and the table must exist. The reference goes stale when the
  // table grows, because growing moves the records to a new block.
  ViewerObjectGroup& G(s32 i) {
    return *Translate<ViewerObjectGroup>(V().groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
  }
};

TEST_F(ViewerSceneTest, BuildSceneMakesAGroupPerEntryButTheBase) {
  DebugViewer::Init();
  Register("crates", 2);
  const u32 base = Register("base", 1);
  Register("barrels", 1);
  // The base has to be set before the build, which passes over that entry: three are registered
  // and two groups come out.
  V().baseEntry = base;
  DebugViewer::BuildScene();
  std::vector<std::string> names;
  for (s32 i = 0; i < V().groupCount; ++i) {
    // Records without a name are free ones; the table is larger than the number of groups in use.
    if (G(i).name != 0) {
      names.emplace_back(Translate<const char>(G(i).name));
    }
  }
  // Sorted so that the test doesn't depend on the order in which the build visits the entries.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"barrels", "crates"}));
  const ViewerObjectGroup* crates = DebugViewer::FindGroupByName(Text("crates"));
  ASSERT_NE(crates, nullptr);
  u32 models = 0;
  for (u32 o = crates->lists.models; o != 0; o = ModelObject::At(o).next) {
    EXPECT_NE(ModelObject::At(o).flags & 1u, 0u) << "shown";
    ++models;
  }
  EXPECT_EQ(models, 2u);
  EXPECT_EQ(V().viewCount, 1u) << "views whose instances leave the current view empty go again";
  EXPECT_EQ(RenderView::Find(NameId("crates")), 0u);

  // A second load releases the groups, names included.
  DebugViewer::LoadSceneByName(Text("next"));
  for (s32 i = 0; i < V().groupCount; ++i) {
    EXPECT_EQ(G(i).name, 0u) << "group " << i;
  }
  EXPECT_EQ(V().loadState, 0u);
  EXPECT_STREQ(V().sceneName, "next");
  Frame();
  EXPECT_EQ(V().loadState, 1u) << "without a pending load the next frame builds the scene";
  EXPECT_NE(DebugViewer::FindGroupByName(Text("barrels")), nullptr);
}

TEST_F(ViewerSceneTest, ExitFreesEverythingTheSceneBuilt) {
  Register("crates", 2);
  Register("barrels", 1);
  const u32 before = UsedBlocksA();  // the registered entries stay
  DebugViewer::Init();
  DebugViewer::BuildScene();
  ASSERT_NE(DebugViewer::FindGroupByName(Text("crates")), nullptr);
  DebugViewer::Exit();
  EXPECT_EQ(UsedBlocksA(), before + 1) << "only the viewer object stays: groups, models, views and entries are freed";
}

TEST_F(ViewerSceneTest, WithoutMemoryForTheViewerObjectTheModeLeavesAtOnce) {
  // Request 0 is the viewer object itself. With no object the first update answers 1, so the run
  // counts no frame.
  allocation_failure_testing::FailRequest(0);
  const u32 frames = RunDebugViewerMode(3, [this](u32) { ReleaseAll(); });
  allocation_failure_testing::Disarm();
  EXPECT_TRUE(allocation_failure_testing::Refused());
  EXPECT_EQ(frames, 0u) << "the first step leaves at once";
  EXPECT_EQ(DebugViewerInstance().get(), 0u);
}

TEST_F(ViewerSceneTest, WithoutAMainMenuNoEntryIsLeftOverToLeakAtExit) {
  // A full start and exit first creates the viewer object and the globals the menus bind. These
  // stay, so they belong in the figure taken next, and the object no longer uses up a request in
  // the second Init.
  DebugViewer::Init();
  DebugViewer::Exit();
  const Held before = HeldNow();
  allocation_failure_testing::FailRequest(1);  // the file entry first, then the main menu
  DebugViewer::Init();
  allocation_failure_testing::Disarm();
  ASSERT_EQ(V().mainMenu, 0u);
  EXPECT_EQ(V().fileEntry, 0u) << "the file entry no menu holds is freed";
  for (u32 binding : {V().updateGroups.value(), V().trackValue.value(), V().viewEntry.value(), V().vectorF.value(),
                      V().cameraChoice.value()}) {
    EXPECT_EQ(binding, 0u);
  }
  EXPECT_NE(V().objectMenu, 0u) << "the rest of the start goes on";
  // Asking for a menu that was never made must neither fail nor leave the mode.
  EXPECT_EQ(Frame({31}), 0);
  DebugViewer::Exit();
  const Held after = HeldNow();
  EXPECT_TRUE(after == before) << "before " << Describe(before) << "; after " << Describe(after);
}

TEST_F(ViewerSceneTest, InitAndTheFirstFramesSurviveEachOfTheirAllocationsFailing) {
  // Request n of the start and the first two frames (which build the
  // scene's groups) fails, n = 0, 1, ... until a run has none refused.
  // Each time the mode runs on with what it could make, leaves, and gives
  // back every block but those of a first run (the viewer object and the
  // globals its menus bind).
  Register("crates", 2);
  Register("barrels", 1);
  // An ordinary run first, so that the blocks which outlive a run are already part of the figure
  // that every later run is compared with.
  RunDebugViewerMode(3, [this](u32) { ReleaseAll(); });
  const Held before = HeldNow();
  std::set<std::string> fallbacks;
  for (u32 n = 0;; ++n) {
    SCOPED_TRACE(fmt::format("request {} fails", n));
    // Bounds the loop in case every run keeps having a request refused.
    ASSERT_LT(n, 5000u) << "the start never ends its requests";
    // Armed before the run, so requests are counted from the first one Init makes.
    allocation_failure_testing::FailRequest(n);
    bool both_groups = false;
    const u32 frames = RunDebugViewerMode(4, [&](u32 frame) {
      ReleaseAll();
      if (frame == 0) {
        // Seen before the first step, this is the state Init left; the build that follows may
        // still make a table.
        if (V().groups == 0u) {
          EXPECT_EQ(V().groupCount, 0) << "without a table there are no records";
          fallbacks.insert("group table");  // the build grows one from none
        }
        DebugViewer::LoadSceneByName(Text("scene"));  // the first step builds the groups
      }
      // The callback of frame 2 runs after frames 0 and 1 are complete, so refusals can fall in
      // the start or in either of those frames. Disarming here lets the rest of the run and the
      // checks allocate normally.
      if (frame != 2) {
        return;
      }
      allocation_failure_testing::Disarm();
      const DebugViewer& v = V();
      EXPECT_EQ(v.groupCount == 0, v.groups == 0u) << "without a table there are no records";
      if (v.mainMenu == 0u) fallbacks.insert("main menu");
      if (v.objectMenu == 0u) fallbacks.insert("object menu");
      if (v.fileEntry == 0u) fallbacks.insert("file entry");
      both_groups = DebugViewer::FindGroupByName(Text("crates")) != nullptr &&
                    DebugViewer::FindGroupByName(Text("barrels")) != nullptr;
      // A table without both groups means that the refusal hit a single group and not the whole
      // table.
      if (v.groups != 0u && !both_groups) {
        fallbacks.insert("a group");
      }
    });
    allocation_failure_testing::Disarm();
    EXPECT_EQ(frames, 4u);
    EXPECT_EQ(V().viewCount, 0u);
    EXPECT_EQ(Load<u32>(kRenderViewListHead), 0u) << "every registered view is removed";
    // The or of the three handles is 0 only when each of them is 0.
    EXPECT_EQ(V().mainMenu | V().objectMenu | V().groups, 0u);
    const Held after = HeldNow();
    EXPECT_TRUE(after == before) << "before " << Describe(before) << "; after " << Describe(after);
    if (!allocation_failure_testing::Refused()) {
      EXPECT_TRUE(both_groups) << "the run without a refusal builds both groups";
      break;
    }
    // A failed expectation does not end the loop by itself; stopping here avoids repeating the
    // same failure for each later request.
    if (HasFailure()) {
      break;
    }
  }
  // Guards against an empty success: each fallback must have been met at least once, or the loop
  // never refused the request behind it.
  for (const char* what : {"main menu", "object menu", "file entry", "group table", "a group"}) {
    EXPECT_TRUE(fallbacks.count(what) != 0) << "no request left the " << what << " out";
  }
}

TEST_F(ViewerSceneTest, BuildingAGrowingSceneSurvivesEachOfItsAllocationsFailing) {
  // 65 entries: the 65th group grows the table. Request n of the build
  // fails, n = 0, 1, ... until a build has none refused; each time the
  // groups made are distinct and leaving frees all the build made.
  std::vector<std::string> names;
  // The table starts with 64 records, so 65 entries are the smallest number that forces it to
  // grow.
  for (u32 i = 0; i < 65; ++i) {
    names.push_back(fmt::format("entry{:02}", i));
    Register(names.back(), 1);
  }
  DebugViewer::Init();
  DebugViewer::Exit();
  const Held before = HeldNow();
  bool some_group_missing = false;
  for (u32 n = 0;; ++n) {
    SCOPED_TRACE(fmt::format("request {} fails", n));
    ASSERT_LT(n, 20000u) << "the build never ends its requests";
    DebugViewer::Init();
    // Armed after Init, so that request 0 is the first one of the build and the start always
    // succeeds.
    allocation_failure_testing::FailRequest(n);
    DebugViewer::BuildScene();
    allocation_failure_testing::Disarm();
    const bool refused = allocation_failure_testing::Refused();
    ASSERT_EQ(V().groupCount == 0, V().groups == 0u);
    std::set<std::string> built;
    for (s32 i = 0; i < V().groupCount; ++i) {
      const ViewerObjectGroup& g = G(i);
      if (g.name != 0) {
        // insert reports false in second when the name is already in the set, which would mean
        // that one entry got two records.
        EXPECT_TRUE(built.insert(Translate<const char>(g.name)).second) << "group " << i << " is there twice";
      }
    }
    // Some refusals may still leave all 65 groups in place, so this is gathered over all runs and
    // checked once at the end.
    if (built.size() < names.size()) some_group_missing = true;
    if (!refused) {
      EXPECT_EQ(built.size(), names.size());
      // Doubling from 64 gives 128 records, of which 65 are named.
      EXPECT_EQ(V().groupCount, 128) << "the table doubled";
    }
    EXPECT_EQ(Frame({31}), 0);
    DebugViewer::Exit();
    const Held after = HeldNow();
    EXPECT_TRUE(after == before) << "before " << Describe(before) << "; after " << Describe(after);
    if (!refused || HasFailure()) {
      break;
    }
  }
  EXPECT_TRUE(some_group_missing);
}

TEST_F(ViewerSceneTest, EachBuiltObjectIsShownTransformedAndItsFirstBatchPreparedBeforeItIsDrawn) {
  // Each row gives a model's instance count and flags with the calls expected in order. Two
  // instances mean one Show, one transform update for each instance and one cofactor batch;
  // kNoMeshBatch drops the batch, and a model without instances makes none of these calls.
  struct Row {
    const char* what;
    u32 instances;
    u32 flags;
    std::vector<std::string> calls;
  };
  const std::vector<Row> rows = {
      {"two instances",
       2,
       0,
       {"RenderInstance::Show", "RenderInstance::UpdateTransforms", "RenderInstance::UpdateTransforms",
        "ComputeMatrixCofactorsBatch"}},
      {"an object that never draws its batch",
       1,
       model_flag::kNoMeshBatch,
       {"RenderInstance::Show", "RenderInstance::UpdateTransforms"}},
      {"no instance", 0, 0, {}},
  };
  for (const Row& r : rows) {
    const u32 model = image_.Reserve(sizeof(ModelObject), 16);
    ModelObject::At(model).flags = r.flags;
    u32 previous = 0;
    for (u32 i = 0; i < r.instances; ++i) {
      const u32 instance = image_.Reserve(kRenderInstanceSize, 16);
      // The first instance hangs on the model and each later one on the instance before it, which
      // gives the list that ShowGroupObject walks.
      if (previous == 0) {
        ModelObject::At(model).firstInstance = instance;
      } else {
        Store<u32>(previous + kRenderInstanceNextOffset, instance);
      }
      previous = instance;
    }
    tol::system::ScopedCallLog log;
    DebugViewer::ShowGroupObject(model);
    // Calls outside these three names are filtered out, so other logged work can't upset the
    // comparison.
    EXPECT_EQ(log.Only({"RenderInstance::Show", "RenderInstance::UpdateTransforms", "ComputeMatrixCofactorsBatch"}),
              r.calls)
        << r.what;
    // The shown flag is expected even for the model with no instance to show.
    EXPECT_EQ(ModelObject::At(model).flags & 1u, 1u) << r.what << ": shown";
  }
}

}  // namespace
