// The camera list and the view slots on cameras that are guest records of
// a recording class: the identifier operation answers the record's
// identifier, the kind operation its first own word, and the view rebuild
// clears the view-dirty byte unless the camera is marked to keep it.

#include "port/game/render/layers/view_slots.h"

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/lists/sorted_list.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/viewer_cameras.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_value.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::RecordedCall;
using orv::testing::RecordingClass;
using namespace ViewSlots;

using Slots4 = std::vector<u32>;

// The reference goes to the guest record itself, so a field a test writes here is what the list
// and slot code reads next, and their writes show up in the same way.
CameraBase& Base(u32 camera) { return *Translate<CameraBase>(camera); }

// Cameras made here share the class table of one RecordingClass, so a call the slot code makes
// through a camera's table is logged with its object and arguments, and the handlers set in SetUp
// answer for the camera. The default camera has no such table, so work done on it shows only in
// its fields, not in the log.
class ViewSlotsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    cameras_ = std::make_unique<RecordingClass>(image_);
    // The answer goes into r3, where the PowerPC calling convention returns a result. The handler
    // is not told its camera; it takes it from the newest log entry, so a call has to be logged
    // before its handler runs.
    cameras_->OnCall(kCameraIdentifierSlot, [this](tol::PPCContext& c) { c.r[3].u64 = Base(Last()).identifier; });
    cameras_->OnCall(kCameraKindSlot, [this](tol::PPCContext& c) { c.r[3].u64 = Translate<Camera>(Last())->words[0]; });
    // Clearing the byte is how a rebuild reports that the view is up to date. A camera in
    // keepsViewDirty_ stays out of date, which lets a test see whether a second refresh asks for
    // the rebuild again.
    cameras_->OnCall(kCameraRebuildSlot, [this](tol::PPCContext&) {
      if (!keepsViewDirty_.contains(Last())) {
        Base(Last()).viewDirty = 0;
      }
    });
    // The image: a full-screen default record, 16:9 standard and 4:3
    // alternative scales.
    for (u32 i = 0; i < 4; ++i) {
      image_.FloatAt(kDefaultRect + 4 * i, kFullScreen[i]);
    }
    // With these values a full-screen slot has the aspect 16/9 and, on the alternative scales,
    // 4/3. The override size is 1 and the player camera index is 0; tests that need others write
    // them over these.
    ViewSlotImage() = ViewSlotImageConstants{16.0f, 9.0f, 4.0f, 3.0f, 1.0f, 0};
  }

  // Needs at least one logged call, since back() on an empty log is undefined. Inside a handler
  // that holds; after Clear() it does not until the next call arrives.
  u32 Last() const { return cameras_->calls().back().object; }

  // The camera is neither listed nor in a slot; a test does both itself. The kind goes into the
  // first own word, which the kind operation answers from.
  u32 NewCamera(u32 identifier, u32 kind = 0) {
    const u32 camera = image_.Reserve(kCameraSize, 16);
    CameraBase& c = Base(camera);
    c.classTable = cameras_->table();
    c.identifier = identifier;
    c.fieldOfView = 0.8f;
    c.nearPlane = 0.5f;
    c.farPlane = 400.0f;
    // 1.0 is the aspect of none of the viewports used with these cameras, so a camera that was
    // never given its slot's aspect fails the comparison.
    c.aspectRatio = 1.0f;
    Translate<Camera>(camera)->words[0] = kind;
    return camera;
  }
  u32 Rect(f32 x, f32 y, f32 w, f32 h) { return image_.Floats({x, y, w, h}); }

  // The limit of 16 ends the walk on a list whose links form a loop, so a broken list gives a
  // failed comparison and not a hang.
  static std::vector<u32> Ids(u32 start, u32 link) {
    std::vector<u32> ids;
    for (u32 c = start; c != 0 && ids.size() < 16; c = Load<u32>(c + link)) {
      ids.push_back(Base(c).identifier);
    }
    return ids;
  }
  // From the head along the links towards the tail, and the other way.
  static std::vector<u32> FromHead() { return Ids(SortedCameraList::Get().last, SortedCameraList::kPreviousOffset); }
  // The list's `first` is the tail, with the smallest identifier, and the next link leads towards
  // the head, so this walk gives ascending identifiers.
  static std::vector<u32> FromTail() { return Ids(SortedCameraList::Get().first, SortedCameraList::kNextOffset); }
  // Reads all four slots whatever the count is, so a camera left behind above the count shows up
  // in a comparison.
  static Slots4 SlotCameras() {
    Slots4 s;
    for (u32 i = 0; i < kSlotCount; ++i) s.push_back(ViewCamera(i));
    return s;
  }
  static Slots4 SlotViewports() {
    Slots4 s;
    for (u32 i = 0; i < kSlotCount; ++i) s.push_back(ViewRect(i));
    return s;
  }
  // The slot updates (the fifth operation) as {camera, slot index}.
  std::vector<std::pair<u32, u32>> SlotUpdates() const {
    std::vector<std::pair<u32, u32>> out;
    // In a recorded call r[0] is the first argument after the object, here the slot index.
    for (const RecordedCall& c : cameras_->CallsTo(kCameraSlotUpdateSlot)) out.emplace_back(c.object, c.r[0]);
    return out;
  }

  static constexpr f32 kFullScreen[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> cameras_;
  std::set<u32> keepsViewDirty_;
};

// ---------------------------------------------------------------------------
// The camera list.

TEST_F(ViewSlotsTest, CamerasRunDownFromTheHeadByIdentifierAndASearchFindsTheOneNearerTheTail) {
  // The order 5, 9, 7 covers both moves from the tail: 9 passes 5 and ends at the head, while 7
  // passes 5 and stops before 9.
  const u32 c5 = NewCamera(5), c9 = NewCamera(9), c7 = NewCamera(7);
  for (u32 c : {c5, c9, c7}) CameraList::Add(c);
  EXPECT_EQ(FromHead(), (std::vector<u32>{9, 7, 5}));
  EXPECT_EQ(FromTail(), (std::vector<u32>{5, 7, 9})) << "both directions whole";
  EXPECT_EQ(SortedCameraList::Get().count, 3u);

  // The second 7 enters at the tail and passes 5, but does not pass the equal 7. A search from the
  // tail therefore meets it before the older one.
  const u32 second7 = NewCamera(7);
  CameraList::Add(second7);
  EXPECT_EQ(FromHead(), (std::vector<u32>{9, 7, 7, 5}));
  EXPECT_EQ(Load<u32>(c7 + SortedCameraList::kPreviousOffset), second7) << "the later one is nearer the tail";
  EXPECT_EQ(CameraList::FindById(7), second7);
  EXPECT_EQ(CameraList::FindById(9), c9);
  EXPECT_EQ(CameraList::FindById(6), 0u);
  EXPECT_FALSE(cameras_->CallsTo(kCameraIdentifierSlot).empty()) << "found by the identifier operation";
}

TEST_F(ViewSlotsTest, RemovingAnyCameraKeepsTheListWhole) {
  struct Row {
    const char* what;
    u32 index;  // of {5, 7, 9}; 3 is a camera never added
    std::vector<u32> fromHead;
    u32 count;
  };
  const Row rows[] = {
      {"the head", 2, {7, 5}, 2},
      {"the tail", 0, {9, 7}, 2},
      {"the middle", 1, {9, 5}, 2},
      {"a camera not linked", 3, {9, 7, 5}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The list header is global guest state, so each row starts it empty; the cameras of the row
    // before are simply left behind.
    SortedCameraList::Get() = SortedCameraList{};
    // The fourth camera, never added, has the identifier 5 of a listed one. Removing it must leave
    // the listed 5 in place, which shows that removal goes by the camera's address and links and
    // not by its identifier.
    const u32 cameras[] = {NewCamera(5), NewCamera(7), NewCamera(9), NewCamera(5)};
    for (u32 i = 0; i < 3; ++i) CameraList::Add(cameras[i]);
    CameraList::Remove(cameras[row.index]);
    EXPECT_EQ(FromHead(), row.fromHead);
    // The expected list reversed must match the walk from the tail; a removal that mends only one
    // of the two link directions passes one check and fails the other.
    std::vector<u32> from_tail(row.fromHead.rbegin(), row.fromHead.rend());
    EXPECT_EQ(FromTail(), from_tail);
    EXPECT_EQ(SortedCameraList::Get().count, row.count);
    // Remove takes a camera with a link for a listed one, so both links have to be zero
    // afterwards; a link left over would make a second removal unlink it again through old
    // neighbours.
    EXPECT_EQ(Load<u32>(cameras[row.index] + 16), 0u);
    EXPECT_EQ(Load<u32>(cameras[row.index] + 20), 0u);
  }
  // The last camera out leaves the list empty.
  SortedCameraList::Get() = SortedCameraList{};
  // A camera alone in the list has no links at all. It is recognised as listed only because it is
  // the tail, which is the case this part covers.
  const u32 only = NewCamera(1);
  CameraList::Add(only);
  CameraList::Remove(only);
  EXPECT_EQ(SortedCameraList::Get().first, 0u);
  EXPECT_EQ(SortedCameraList::Get().last, 0u);
  EXPECT_EQ(SortedCameraList::Get().count, 0u);
}

TEST_F(ViewSlotsTest, ARemovedCameraLeavesEverySlotAndTheSubstituteAndOverrideCameras) {
  const u32 c = NewCamera(3), d = NewCamera(4);
  // The camera c goes into slots 0 and 2 with d between them, so a removal that stops at the first
  // slot holding it would be noticed.
  const u32 r = Rect(0.0f, 0.0f, 0.5f, 1.0f);
  CameraList::Add(c);
  SetViewSlotCamera(c, 0);
  SetViewSlotCamera(d, 1);
  SetViewSlotCamera(c, 2);
  SetViewSlotViewport(r, 2);
  SubstituteCamera() = c;
  OverrideCamera() = c;
  CameraList::Remove(c);
  // Removing from the list leaves a hole in the slots, whereas RemoveViewSlot moves later slots
  // down. Code that walks the slots below the count must therefore expect a zero camera.
  EXPECT_EQ(SlotCameras(), (Slots4{0, d, 0, 0}));
  EXPECT_EQ(ViewCount(), 3u) << "the count stays";
  EXPECT_EQ(SlotViewports(), (Slots4{kDefaultRect, kDefaultRect, r, 0})) << "the viewports stay";
  EXPECT_EQ(SubstituteCamera(), 0u);
  EXPECT_EQ(OverrideCamera(), 0u);

  // An unlinked camera only leaves the slots.
  SetViewSlotCamera(c, 0);
  OverrideCamera() = d;
  CameraList::Remove(c);
  EXPECT_EQ(SlotCameras(), (Slots4{0, d, 0, 0}));
  EXPECT_EQ(OverrideCamera(), d) << "another camera stays the override";
  EXPECT_EQ(SortedCameraList::Get().count, 0u);
}

TEST_F(ViewSlotsTest, AWalkOfABrokenListStopsAfterTheCountedLinks) {
  const u32 a = NewCamera(1), b = NewCamera(2);
  CameraList::Add(a);
  CameraList::Add(b);
  Store<u32>(b + SortedCameraList::kNextOffset, a);  // a loop: a -> b -> a
  EXPECT_EQ(CameraList::FindById(3), 0u);
  // The log is not cleared after the two Add calls, so a total of two also means that adding
  // placed the cameras without calling the identifier operation.
  EXPECT_EQ(cameras_->CallsTo(kCameraIdentifierSlot).size(), 2u) << "two cameras counted, two asked";
  // The camera asked for is not in the loop, so only the count of two ends this walk.
  EXPECT_FALSE(CameraList::Contains(NewCamera(3)));
}

// ---------------------------------------------------------------------------
// The view slots.

TEST_F(ViewSlotsTest, SlotOperationsKeepTheSlotsInOrderAndRefuseEveryIndexPastThem) {
  const u32 p = NewCamera(20);
  struct Row {
    const char* what;
    std::function<void(u32 a, u32 b, u32 c)> act;
    std::vector<u32> slots;  // 0, 1, 2 stand for a, b, c; 9 for the default camera; 8 empty
    u32 count;
    u32 substitute = 8;
    std::vector<u32> viewports = {};  // 0 the default record, 8 none, 1 the rectangle r
    bool aspectsOfTheirSlots = true;  // cameras moved by a removal keep their old slot's aspect
  };
  const u32 r = Rect(0.5f, 0.0f, 0.5f, 1.0f);
  const auto two = [](u32 a, u32 b) {
    SetViewSlotCamera(a, 0);
    SetViewSlotCamera(b, 1);
  };
  const Row rows[] = {
      {"a camera to slot 1 while one slot is filled extends the count",
       [](u32 a, u32 b, u32) {
         // After the first call the count is 1, and slot 1 equals it, so the second call is
         // allowed and the count becomes 2.
         SetViewSlotCamera(a, 0);
         SetViewSlotCamera(b, 1);
       },
       {0, 1, 8, 8},
       2},
      {"a camera to slot 2 while one slot is filled changes nothing",
       [](u32 a, u32 b, u32) {
         // Slot 2 is above the count of 1, so it is refused; accepting it would leave slot 1 as a
         // gap.
         SetViewSlotCamera(a, 0);
         SetViewSlotCamera(b, 2);
       },
       {0, 8, 8, 8},
       1},
      {"camera 0 is the default camera", [](u32, u32, u32) { SetViewSlotCamera(0, 0); }, {9, 8, 8, 8}, 1},
      {"slot 4 is refused", [](u32 a, u32, u32) { SetViewSlotCamera(a, 4); }, {8, 8, 8, 8}, 0},
      {"destroying slot 1's camera of two leaves the slot empty and the count",
       [two](u32 a, u32 b, u32) {
         two(a, b);
         CameraList::Add(b);
         CameraList::Remove(b);
       },
       {0, 8, 8, 8},
       2},
      {"removing slot 0 of three moves slots 1 and 2 down",
       [r](u32 a, u32 b, u32 c) {
         // The count goes to 3 and r belongs to slot 2. Removing slot 0 moves b to slot 0 and c to
         // slot 1, and c's rectangle moves with it, so the viewports read default, r, none, none
         // and the count is 2.
         SetViewSlotCamera(a, 0);
         SetViewSlotCamera(b, 1);
         SetViewSlotCamera(c, 2);
         SetViewSlotViewport(r, 2);
         RemoveViewSlot(0);
       },
       {1, 2, 8, 8},
       2,
       8,
       {0, 1, 8, 8},
       false},
      {"removing a free slot, or slot 4, does nothing",
       [two](u32 a, u32 b, u32) {
         two(a, b);
         RemoveViewSlot(2);
         RemoveViewSlot(4);
       },
       {0, 1, 8, 8},
       2},
      {"a viewport for slot 4 is refused",
       [r](u32 a, u32, u32) {
         SetViewSlotCamera(a, 0);
         SetViewSlotViewport(r, 4);
         // 0xFFFFFFFF would be -1 in a signed comparison and pass a test for below four, so the
         // index has to be compared unsigned.
         SetViewSlotViewport(r, 0xFFFFFFFF);
       },
       {0, 8, 8, 8},
       1,
       8,
       {0, 8, 8, 8}},
      {"in the default-camera mode a camera for slot 0 waits as the substitute",
       [](u32 a, u32, u32) {
         // The order matters: the default camera must already be in slot 0 when the mode is set,
         // because a camera is held back as the substitute only when it would replace the default
         // camera. The next row shows the other case.
         SetViewSlotCamera(0, 0);
         ForceDefaultCamera() = 1;
         SetViewSlotCamera(a, 0);
       },
       {9, 8, 8, 8},
       1,
       0},
      {"the default-camera mode over another camera replaces it",
       [](u32 a, u32 b, u32) {
         SetViewSlotCamera(a, 0);
         ForceDefaultCamera() = 1;
         SetViewSlotCamera(b, 0);
       },
       {1, 8, 8, 8},
       1},
      {"a reset leaves slot 0 with the default camera and record when no player camera is set",
       [two, r](u32 a, u32 b, u32) {
         // Entry 0 of the player cameras is 0 here, and putting camera 0 into a slot means the
         // default camera. Slot 1 is removed, and r gives way to the default record.
         two(a, b);
         SetViewSlotViewport(r, 0);
         ResetViewSlots();
       },
       {9, 8, 8, 8},
       1,
       8,
       {0, 8, 8, 8}},
      // Nothing in the game fills the player cameras; these rows fill one
      // to reach the reset's branch for it.
      {"a reset puts the player camera into slot 0",
       [p](u32, u32, u32) {
         GetViewSlotState().playerCameras[2] = p;
         ViewSlotImage().playerCameraIndex = 2;
         ResetViewSlots();
       },
       {7, 8, 8, 8},
       1,
       8,
       {0, 8, 8, 8}},
      {"a player-camera index past the table reads the default camera",
       [p](u32, u32, u32) {
         // The table has four entries, so index 4 is the first one past it. With p in entry 0, an
         // index wrapped round to the start would put p into slot 0 and fail the row.
         GetViewSlotState().playerCameras[0] = p;
         ViewSlotImage().playerCameraIndex = 4;
         ResetViewSlots();
       },
       {9, 8, 8, 8},
       1},
      {"a reset in the default-camera mode makes the player camera the substitute",
       [p](u32, u32, u32) {
         // The reset follows the same rule as a direct SetViewSlotCamera: slot 0 holds the default
         // camera and the mode is set, so p waits as the substitute and slot 0 does not change.
         SetViewSlotCamera(0, 0);
         ForceDefaultCamera() = 1;
         GetViewSlotState().playerCameras[0] = p;
         ResetViewSlots();
       },
       {9, 8, 8, 8},
       1,
       7,
       {0, 8, 8, 8}},
      {"the reset to the default puts the default camera over the player camera",
       [p, two](u32 a, u32 b, u32) {
         two(a, b);
         GetViewSlotState().playerCameras[0] = p;
         ResetViewSlotsToDefault();
       },
       {9, 8, 8, 8},
       1,
       8,
       {0, 8, 8, 8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share one guest memory. Everything a row can change is put back first, above all
    // the mode byte and the player cameras, which would otherwise send the next row down another
    // branch.
    ViewCount() = 0;
    for (u32 i = 0; i < kSlotCount; ++i) {
      ViewCamera(i) = 0;
      ViewRect(i) = 0;
    }
    ForceDefaultCamera() = 0;
    SubstituteCamera() = 0;
    GetViewSlotState() = ViewSlotState{};
    ViewSlotImage().playerCameraIndex = 0;
    SortedCameraList::Get() = SortedCameraList{};
    const u32 a = NewCamera(1), b = NewCamera(2), c = NewCamera(3);
    const auto camera = [&](u32 code) -> u32 {
      // Turns the row codes into cameras: 0 to 2 are a, b and c, 7 is the player camera p, 8 is
      // none and 9 the default camera. Codes 3 to 6 are not used by the rows.
      const u32 known[] = {a, b, c, 0, 0, 0, 0, p, 0, kDefaultCamera};
      return known[code];
    };
    row.act(a, b, c);
    Slots4 expected;
    for (u32 code : row.slots) expected.push_back(camera(code));
    EXPECT_EQ(SlotCameras(), expected);
    EXPECT_EQ(ViewCount(), row.count);
    EXPECT_EQ(SubstituteCamera(), camera(row.substitute));
    if (!row.viewports.empty()) {
      Slots4 viewports;
      for (u32 code : row.viewports) viewports.push_back(code == 0 ? kDefaultRect : code == 1 ? r : 0u);
      EXPECT_EQ(SlotViewports(), viewports);
    }
    // The comparison is exact because both sides should come from the same calculation on the same
    // viewport. The default camera is left out, as are empty slots.
    for (u32 slot = 0; slot < kSlotCount && row.aspectsOfTheirSlots; ++slot) {
      if (const u32 cam = ViewCamera(slot); cam != 0 && cam != kDefaultCamera) {
        EXPECT_EQ(f32{Base(cam).aspectRatio}, ComputeViewAspect(slot)) << "slot " << slot << " gave its aspect";
        EXPECT_EQ(Base(cam).projectionDirty, 1) << "slot " << slot;
      }
    }
  }
  ForceDefaultCamera() = 0;
}

TEST_F(ViewSlotsTest, PuttingACameraIntoASlotRebuildsItsViewAndGivesItTheSlotsAspect) {
  const u32 a = NewCamera(1);
  // The viewport is set while the count is still 0: a viewport is accepted for a slot below four
  // even when the slot has no camera yet. The camera that follows must keep it, which gives 0.5 ×
  // 16 / 9, about 0.889, where the default record would give 1.778.
  SetViewSlotViewport(Rect(0.0f, 0.0f, 0.5f, 1.0f), 0);
  SetViewSlotCamera(a, 0);
  EXPECT_EQ(cameras_->CallsTo(kCameraRebuildSlot).size(), 1u);
  EXPECT_FLOAT_EQ(Base(a).aspectRatio, (0.5f * 16.0f) / (1.0f * 9.0f)) << "the slot's own viewport is kept";
  EXPECT_EQ(Base(a).projectionDirty, 1);
  RenderModeWord() = 3;
  ResetViewSlotsToDefault();
  EXPECT_EQ(RenderModeWord(), 0u);
  EXPECT_EQ(ViewCamera(0), kDefaultCamera);
  EXPECT_FLOAT_EQ(DefaultCamera().base.aspectRatio, 16.0f / 9.0f) << "the default record's aspect";
}

// The aspect's order of rounding: each product rounded to
// single, then the quotient.
f32 SingleAspect(f32 w, f32 h, f32 kx, f32 ky) {
  // The product of two single-precision values is exact in double precision, so the cast is the
  // one rounding and the result equals a single-precision multiplication on any host.
  const f32 across = static_cast<f32>(static_cast<f64>(w) * kx);
  const f32 down = static_cast<f32>(static_cast<f64>(h) * ky);
  return static_cast<f32>(static_cast<f64>(across) / down);
}
// Rounds once, at the end. It serves as the wrong answer: the test values are picked so that this
// differs from SingleAspect.
f32 DoubleAspect(f32 w, f32 h, f32 kx, f32 ky) {
  return static_cast<f32>((static_cast<f64>(w) * kx) / (static_cast<f64>(h) * ky));
}

TEST_F(ViewSlotsTest, TheAspectComesFromTheViewportTheDisplaySettingOrTheOverride) {
  ViewSlotImage() = ViewSlotImageConstants{16.0f, 9.0f, 4.0f, 3.0f, 0.3f, 0};
  const u32 narrow = Rect(0.1f, 0.2f, 0.3f, 0.7f);
  const u32 low = Rect(0.0f, 0.0f, 0.3f, 0.45f);
  const u32 setting = image_.Reserve(sizeof(ScriptValue), 8);
  // The setting word holds the address of a script value, and a zero address means that there is
  // no setting. That is a separate case from a setting whose value is 0, though both give the
  // standard scales.
  const auto display = [setting](s32 value) {
    Translate<ScriptValue>(setting)->payload = static_cast<u32>(value);
    Translate<ScriptValue>(setting)->type = ScriptType::Int;
    RenderSettings::DisplayModeSetting() = setting;
  };
  struct Row {
    const char* what;
    u32 slot;
    u32 viewport;
    int setting;  // -1: no setting
    bool override;
    f32 expected;
  };
  const f32 standard = SingleAspect(0.3f, 0.7f, 16.0f, 9.0f);
  const f32 alternative = SingleAspect(0.3f, 0.45f, 4.0f, 3.0f);
  // Under the override, width and height are both the override size, 0.3 here, so the slot's
  // rectangle plays no part; the value is close to 1280/720.
  const f32 overridden = SingleAspect(0.3f, 0.3f, 1280.0f, 720.0f);
  const Row rows[] = {
      {"the standard scales without a setting", 1, narrow, -1, false, standard},
      {"the standard scales with the setting 0", 1, narrow, 0, false, standard},
      {"the alternative scales with the setting 1", 2, low, 1, false, alternative},
      {"the override over a narrow viewport", 1, narrow, 1, true, overridden},
      {"the override over a low one: the same", 2, low, -1, true, overridden},
      {"a slot without a viewport reads the default record", 3, 0, -1, false, 16.0f / 9.0f},
      {"slot 4 reads the default record", 4, 0, -1, false, 16.0f / 9.0f},
      {"slot 0xFFFFFFFF reads the default record", 0xFFFFFFFF, 0, 1, false, 4.0f / 3.0f},
  };
  // The rows tell single-precision products apart from double ones.
  EXPECT_NE(standard, DoubleAspect(0.3f, 0.7f, 16.0f, 9.0f));
  EXPECT_NE(alternative, DoubleAspect(0.3f, 0.45f, 4.0f, 3.0f));
  EXPECT_NE(overridden, DoubleAspect(0.3f, 0.3f, 1280.0f, 720.0f));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetViewSlotViewport(row.viewport, row.slot);
    if (row.setting < 0) {
      RenderSettings::DisplayModeSetting() = 0;
    } else {
      display(row.setting);
    }
    GetViewSlotState().aspectOverride = 0;
    if (row.override) {
      // SetAspectOverride copies the alternative scales at the moment of the call. Putting 4 and 3
      // back afterwards shows that the copy is used: reading the image again would give about 4/3
      // and not 16/9.
      ViewSlotImage().alternativeScaleX = 1280.0f;
      ViewSlotImage().alternativeScaleY = 720.0f;
      SetAspectOverride();
      ViewSlotImage().alternativeScaleX = 4.0f;
      ViewSlotImage().alternativeScaleY = 3.0f;
    }
    // Comparing the bits demands the exact rounding; a difference in the last place, as from a
    // product kept in double precision, fails.
    EXPECT_EQ(std::bit_cast<u32>(ComputeViewAspect(row.slot)), std::bit_cast<u32>(row.expected))
        << ComputeViewAspect(row.slot) << " against " << row.expected;
    EXPECT_EQ(std::bit_cast<u32>(GuestCall<f32>(0x8248DE20, row.slot)), std::bit_cast<u32>(row.expected))
        << "through the game's address";
  }
  ClearAspectOverride();
  EXPECT_EQ(GetViewSlotState().aspectOverride, 0);
  RenderSettings::DisplayModeSetting() = 0;
  EXPECT_EQ(ComputeViewAspect(1), standard) << "cleared, the viewport counts again";
}

TEST_F(ViewSlotsTest, ACameraOfAnAskedKindOrAnyKindIsAssignedByIdentifier) {
  // The kinds 2 and 5 differ from each other and from 0, which AssignCameraById takes to mean any
  // kind.
  const u32 a = NewCamera(10, 2), b = NewCamera(11, 5);
  CameraList::Add(a);
  CameraList::Add(b);
  struct Row {
    const char* what;
    u32 identifier, kind, slot, answer;
    Slots4 slots;
  };
  const Row rows[] = {
      {"an unknown identifier", 12, 0, 0, 0, {0, 0, 0, 0}},
      {"any kind", 10, 0, 0, 1, {a, 0, 0, 0}},
      {"another kind", 11, 2, 1, 0, {a, 0, 0, 0}},
      {"its own kind", 11, 5, 1, 1, {a, b, 0, 0}},
      {"a slot past the count: found, but not placed", 10, 2, 3, 1, {a, b, 0, 0}},
  };
  // The rows build on one another, as the slots are not cleared between them. By the last row
  // slots 0 and 1 are filled and the count is 2, so slot 3 is refused while the answer is still 1.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(AssignCameraById(row.identifier, row.kind, row.slot), row.answer);
    EXPECT_EQ(SlotCameras(), row.slots);
  }
}

// The rows fix the precedence: the viewer's switch, then the default-camera mode, then the
// override, then the current slot's camera, and the default camera when that slot is empty or past
// the table.
TEST_F(ViewSlotsTest, TheActiveCameraFallsBackInItsOrderAndIsNeverZero) {
  const u32 a = NewCamera(1), b = NewCamera(2), o = NewCamera(3);
  struct Row {
    const char* what;
    u8 viewer;
    u8 mode;
    u32 override;
    u32 current;
    Slots4 slots;
    u32 expected;
  };
  const u32 d = kDefaultCamera;
  const u32 v = ViewerCamera();
  const Row rows[] = {
      {"the current slot's camera", 0, 0, 0, 1, {a, b, 0, 0}, b},
      {"the override over the slot", 0, 0, o, 1, {a, b, 0, 0}, o},
      {"the default-camera mode over the override", 0, 1, o, 1, {a, b, 0, 0}, d},
      {"an empty current slot: the default camera", 0, 0, 0, 2, {a, b, 0, 0}, d},
      {"a current slot past the table: the default camera", 0, 0, 0, 4, {a, b, 0, 0}, d},
      {"the viewer's switch over everything", 1, 1, o, 1, {a, b, 0, 0}, v},
      {"the viewer's switch with no slot", 1, 0, 0, 0, {0, 0, 0, 0}, v},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    UseViewerCamera() = row.viewer;
    ForceDefaultCamera() = row.mode;
    OverrideCamera() = row.override;
    SelectedViewIndex() = row.current;
    // The slots are written directly, because SetViewSlotCamera would turn a 0 into the default
    // camera and hide the empty-slot case.
    for (u32 i = 0; i < kSlotCount; ++i) ViewCamera(i) = row.slots[i];
    ViewCount() = 2;
    EXPECT_EQ(GetActiveCamera(), row.expected);
  }
  UseViewerCamera() = 0;
  ForceDefaultCamera() = 0;
}

TEST_F(ViewSlotsTest, ActivatingASlotPreparesItsCameraAndSetsItsViewportWithoutDrawing) {
  const u32 a = NewCamera(1), b = NewCamera(2);
  SetViewSlotCamera(a, 0);
  SetViewSlotCamera(b, 1);
  SetViewSlotViewport(Rect(0.5f, 0.25f, 0.5f, 0.75f), 1);
  // Placing the cameras has already logged their view rebuilds; clearing the log leaves only what
  // the activation itself calls.
  cameras_->Clear();
  RenderWidth().get() = 1280;
  RenderHeight().get() = 720;
  GpuRecorder& gpu = GpuRecorder::Get();
  // The viewports set, as {x, y, width, height} in pixels.
  const auto viewports = [&gpu] {
    std::vector<std::vector<u64>> out;
    for (const GpuCall& call : gpu.CallsNamed("GpuSetViewport")) {
      // Takes arguments 1 to 4 of the recorded call and skips argument 0. For slot 1 that gives
      // 0.5 × 1280 = 640, 0.25 × 720 = 180, 0.5 × 1280 = 640 and 0.75 × 720 = 540.
      out.emplace_back(call.args.begin() + 1, call.args.begin() + 5);
    }
    return out;
  };
  gpu.ClearCalls();
  EXPECT_EQ(ActivateViewSlot(1), 1u);
  EXPECT_EQ(SelectedViewIndex(), 1u);
  EXPECT_EQ(cameras_->Slots(), (std::vector<u32>{kCameraPrepareSlot}));
  EXPECT_EQ(cameras_->calls()[0].object, b);
  EXPECT_EQ(viewports(), (std::vector<std::vector<u64>>{{640, 180, 640, 540}}));

  // Without a viewport the slot takes the default record; the default
  // camera, which has no class yet, is only made current.
  SetViewSlotViewport(0, 1);
  // Written directly, since SetViewSlotCamera would store the default record in the slot; the slot
  // has to stay without a viewport to reach the fallback in ActivateViewSlot.
  ViewCamera(1) = kDefaultCamera;
  gpu.ClearCalls();
  EXPECT_EQ(ActivateViewSlot(1), 1u);
  EXPECT_EQ(viewports(), (std::vector<std::vector<u64>>{{0, 0, 1280, 720}}));

  struct Row {
    const char* what;
    u32 slot;
  };
  // Slot 2 is inside the table but empty, slot 4 is the first past it, and 0x80000000 would be
  // negative in a signed comparison.
  for (const Row& row : {Row{"an empty slot", 2}, Row{"slot 4", 4}, Row{"slot 0x80000000", 0x80000000}}) {
    SCOPED_TRACE(row.what);
    cameras_->Clear();
    gpu.ClearCalls();
    EXPECT_EQ(ActivateViewSlot(row.slot), 0u);
    EXPECT_EQ(SelectedViewIndex(), 1u) << "the current slot stays";
    EXPECT_TRUE(cameras_->calls().empty());
    EXPECT_TRUE(viewports().empty());
  }
}

// Within `ulps` units in the last place of the double-precision value.
void ExpectNear(f32 actual, f64 exact, u32 ulps, const char* what) {
  const f32 rounded = static_cast<f32>(exact);
  // Read as integers, neighbouring floats of the same sign differ by one, so the difference counts
  // units in the last place. Values of opposite sign come out far apart and fail. The first
  // operand is widened so that the subtraction cannot overflow 32 bits.
  const s64 distance = static_cast<s64>(std::bit_cast<s32>(actual)) - std::bit_cast<s32>(rounded);
  EXPECT_LE(std::llabs(distance), static_cast<s64>(ulps)) << what << ": " << actual << " against " << exact;
}

TEST_F(ViewSlotsTest, TheSlotUpdateRefreshesEachCameraTwiceThenPassesItsSlot) {
  const u32 a = NewCamera(1), b = NewCamera(2), c = NewCamera(3);
  SetViewSlotCamera(a, 0);
  SetViewSlotCamera(b, 1);
  SetViewSlotCamera(c, 2);
  // Camera 0 puts the default camera into slot 3. Its refresh goes through the base operation, so
  // it adds nothing to the log, and the flags checked below are the evidence that it was
  // refreshed.
  SetViewSlotCamera(0, 3);
  CameraList::Add(b);
  CameraList::Remove(b);  // slot 1 empty, the count still 4
  for (u32 cam : {a, c, kDefaultCamera}) {
    Base(cam).viewDirty = 1;
    Base(cam).projectionDirty = 1;
  }
  Base(a).aspectRatio = 1.25f;
  keepsViewDirty_.insert(c);  // its rebuild leaves the byte set
  cameras_->Clear();
  UpdateViewSlots();

  EXPECT_EQ(SlotUpdates(), (std::vector<std::pair<u32, u32>>{{a, 0}, {c, 2}})) << "slot 1 is skipped";
  const auto rebuilds = cameras_->CallsTo(kCameraRebuildSlot);
  std::vector<u32> rebuilt;
  for (const RecordedCall& call : rebuilds) rebuilt.push_back(call.object);
  // The first refresh of a clears its byte, so the second finds nothing to rebuild; c keeps the
  // byte and is rebuilt both times.
  EXPECT_EQ(rebuilt, (std::vector<u32>{a, c, c})) << "a camera still out of date is rebuilt again";
  for (u32 cam : {a, kDefaultCamera}) {
    EXPECT_EQ(Base(cam).viewDirty, 0);
    EXPECT_EQ(Base(cam).projectionDirty, 0);
  }
  EXPECT_EQ(Base(c).projectionDirty, 0);

  // The projection against a double-precision perspective.
  const CameraBase& p = Base(a);
  // With a field of view of 0.8 the y scale is 1/tan(0.4), about 2.365, and the x scale is that
  // over 1.25, about 1.892. The depth terms, about -1.00125 and -0.50063 for planes at 0.5 and
  // 400, map the near plane to depth 0 and the far plane to 1.
  const f64 y = 1.0 / std::tan(static_cast<f64>(p.fieldOfView) / 2.0);
  const f64 n = p.nearPlane, f = p.farPlane;
  ExpectNear(p.projection[0][0], y / p.aspectRatio, 2, "x scale");
  ExpectNear(p.projection[1][1], y, 2, "y scale");
  ExpectNear(p.projection[2][2], f / (n - f), 2, "depth scale");
  ExpectNear(p.projection[3][2], n * f / (n - f), 2, "depth offset");
  EXPECT_EQ(f32{p.projection[2][3]}, -1.0f);
}

TEST_F(ViewSlotsTest, TheSlotUpdateReadsTheCountAgainWhenACameraRemovesASlot) {
  const u32 a = NewCamera(1), b = NewCamera(2), c = NewCamera(3);
  SetViewSlotCamera(a, 0);
  SetViewSlotCamera(b, 1);
  SetViewSlotCamera(c, 2);
  // While a is updated in slot 0, b leaves slot 1, c moves down from slot 2 and the count drops
  // from 3 to 2. The loop must then read slot 1 afresh to find c, and stop at the new count.
  cameras_->OnCall(kCameraSlotUpdateSlot, [this, a](tol::PPCContext&) {
    if (Last() == a) {
      RemoveViewSlot(1);
    }
  });
  UpdateViewSlots();
  EXPECT_EQ(SlotUpdates(), (std::vector<std::pair<u32, u32>>{{a, 0}, {c, 1}})) << "c moved down and took slot 1";
  EXPECT_EQ(ViewCount(), 2u);

  // The broadcast reads it again too.
  const u32 vector = image_.Floats({1.0f, 2.0f, 3.0f, 4.0f});
  cameras_->Clear();
  // Slots 0 and 1 now hold a and c. The call on a removes slot 1, the count becomes 1, and the
  // broadcast ends without reaching c.
  cameras_->OnCall(kCameraVectorSlot, [this, a](tol::PPCContext&) {
    if (Last() == a) {
      RemoveViewSlot(1);
    }
  });
  BroadcastVector(vector);
  const auto vectors = cameras_->CallsTo(kCameraVectorSlot);
  ASSERT_EQ(vectors.size(), 1u) << "slot 1 went before it was reached";
  EXPECT_EQ(vectors[0].object, a);
  EXPECT_EQ(vectors[0].r[0], vector);
}

TEST_F(ViewSlotsTest, TheCopiesAndForwardsInTheGamesTablesReachTheSameOperations) {
  const u32 c5 = NewCamera(5), c9 = NewCamera(9);
  // These calls go through guest addresses, as the game's own tables do, so they check that each
  // address leads to the port's operation and passes its arguments on.
  GuestCall<void>(orv::addr::kCameraListAddCopyA, c5);
  GuestCall<void>(orv::addr::kCameraListAddCopyB, c9);
  EXPECT_EQ(FromHead(), (std::vector<u32>{9, 5})) << "both copies add in order";

  SetViewSlotCamera(c5, 0);
  SetViewSlotCamera(c9, 1);
  SelectedViewIndex() = 1;
  EXPECT_EQ(GuestCall<u32>(orv::addr::kActiveCameraCopyA), c9);
  EXPECT_EQ(GuestCall<u32>(orv::addr::kActiveCameraCopyB), c9);

  GuestCall<void>(orv::addr::kCameraListRemoveForward, c9);
  EXPECT_EQ(FromHead(), (std::vector<u32>{5}));
  EXPECT_EQ(SlotCameras(), (Slots4{c5, 0, 0, 0}));
  // Slot 1 is still the current slot but is now empty, so the default camera is drawn; the choice
  // does not move over to c5 in slot 0.
  EXPECT_EQ(GuestCall<u32>(orv::addr::kActiveCameraCopyA), kDefaultCamera) << "the removed camera is not drawn";

  cameras_->Clear();
  GuestCall<void>(orv::addr::kUpdateViewSlotsForward);
  // The count is still 2, so the update passes over the empty slot 1 and reaches only c5.
  EXPECT_EQ(SlotUpdates(), (std::vector<std::pair<u32, u32>>{{c5, 0}}));
  const u32 vector = image_.Floats({1.0f, 2.0f, 3.0f, 4.0f});
  GuestCall<void>(orv::addr::kViewSlotsBroadcastVectorForward, vector);
  const auto vectors = cameras_->CallsTo(kCameraVectorSlot);
  ASSERT_EQ(vectors.size(), 1u);
  EXPECT_EQ(vectors[0].object, c5);
  EXPECT_EQ(vectors[0].r[0], vector);
}

}  // namespace
