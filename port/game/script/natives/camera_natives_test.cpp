// The camera and view-slot natives called by guest address, on test cameras
// whose class table answers their identifier (+8), a check value (+12) and
// records their view rebuilds (+20).

#include "port/game/script/natives/camera_natives.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/lists/sorted_list.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
using tol::system::ScopedCallLog;
namespace st = orv::testing::script_type;

// The tests reach each native through its guest address, not its C++ name, so a constant here has
// to match the address the native is registered under.
constexpr u32 kRemoveViewSlot = 0x824CCD90;
constexpr u32 kSetViewRect = 0x824CCDA0;
constexpr u32 kRemoveCamera = 0x824CCDF8;
constexpr u32 kAddCamera = 0x824CCE08;
constexpr u32 kGetViewSlotCamera = 0x824CCE60;
constexpr u32 kFindCameraText = 0x824CCEC0;
constexpr u32 kSetViewSlotCamera = 0x824CCF00;
constexpr u32 kSetViewSlotCameraById = 0x824CCF10;
constexpr u32 kActivateById = 0x824DB978;

u32 TestCameraIdentifier(u32 camera) { return Load<u32>(camera + offsetof(CameraBase, identifier)); }
// The check value is the first word of Camera::words, where NewCamera stores it. It is kept apart
// from the identifier so that a test can make the two differ.
u32 TestCameraCheck(u32 camera) { return Load<u32>(camera + offsetof(Camera, words)); }
// Stands in for the real view rebuild: it changes nothing in the camera and logs the identifier,
// so a test can tell that a rebuild ran and for which camera.
void TestCameraRebuild(u32 camera) {
  tol::system::CallLog::Record(fmt::format("rebuild {}", TestCameraIdentifier(camera)));
}

class CameraNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // An entry's position times four is its offset in the table: entries 2, 3 and 5 land at +8,
    // +12 and +20. Adding or dropping a 0 here would shift the functions away from the offsets the
    // game calls through.
    table_ = image_.DispatchTable({0, 0, ImageBuilder::Bind(GuestEntry<&TestCameraIdentifier>, "Identifier"),
                                   ImageBuilder::Bind(GuestEntry<&TestCameraCheck>, "Check"), 0,
                                   ImageBuilder::Bind(GuestEntry<&TestCameraRebuild>, "Rebuild")});
    // The default record: one and a half times as wide as high, at unit
    // scales.
    image_.FloatAt(ViewSlots::kDefaultRect + 8, 1.5f);
    // Width is the third float of a rectangle and height the fourth, so this record has the aspect
    // 1.5 / 1.0 = 1.5 that the activation test expects.
    image_.FloatAt(ViewSlots::kDefaultRect + 12, 1.0f);
    ViewSlotImage().standardScaleX = 1.0f;
    ViewSlotImage().standardScaleY = 1.0f;
  }
  // Builds a camera in guest memory with its class table in word 0. The check value defaults to 0,
  // which matters only to a two-argument activation. The camera is not listed until a test adds
  // it.
  u32 NewCamera(u32 identifier, u32 check = 0) {
    const u32 camera = image_.Reserve(kCameraSize);
    Store<u32>(camera, table_);
    Store<u32>(camera + offsetof(CameraBase, identifier), identifier);
    Store<u32>(camera + offsetof(Camera, words), check);
    return camera;
  }
  // Passes every argument as an identifier word, so floats go in as their bit patterns. The answer
  // is the guest address of the call record, from which ResultType and ResultPayload read.
  u32 Call(u32 native, std::initializer_list<u32> arguments) {
    NativeCallBuilder call(image_);
    for (u32 a : arguments) call.Id(a);
    return call.Call(native, 0);
  }
  // The identifiers from first to last along +16, and from last to first
  // along +20, as one list each.
  static std::vector<u32> Forward() {
    std::vector<u32> ids;
    // The limit of 16 ends the walk if a broken link makes the list circle, so the test fails on
    // its contents and does not hang.
    for (u32 c = SortedCameraList::Get().first; c != 0 && ids.size() < 16; c = Load<u32>(c + 16))
      ids.push_back(TestCameraIdentifier(c));
    return ids;
  }
  static std::vector<u32> Backward() {
    std::vector<u32> ids;
    // Each identifier goes in at the front, which turns the backward walk round. An intact list
    // therefore gives the same vector as Forward.
    for (u32 c = SortedCameraList::Get().last; c != 0 && ids.size() < 16; c = Load<u32>(c + 20))
      ids.insert(ids.begin(), TestCameraIdentifier(c));
    return ids;
  }
  // Reads all four slots whatever the count is, so a camera left behind past the count shows up in
  // the comparison.
  static std::vector<u32> Slots() {
    std::vector<u32> s;
    for (u32 i = 0; i < kViewSlotCount; ++i) s.push_back(ViewCamera(i));
    return s;
  }

  ImageBuilder image_;
  u32 table_ = 0;
};

TEST_F(CameraNativesTest, CamerasAreListedByIdentifierOnce) {
  // Added as 30, 10, 20, so the inserts cover an empty list, a new first entry and a place between
  // two entries.
  const u32 c30 = NewCamera(30), c10 = NewCamera(10), c20 = NewCamera(20);
  for (u32 c : {c30, c10, c20}) Call(kAddCamera, {c});
  EXPECT_EQ(Forward(), (std::vector<u32>{10, 20, 30}));
  EXPECT_EQ(Backward(), (std::vector<u32>{10, 20, 30}));
  EXPECT_EQ(SortedCameraList::Get().count, 3u);
  // A camera already listed, and camera 0, change nothing.
  Call(kAddCamera, {c20});
  Call(kAddCamera, {c10});
  Call(kAddCamera, {0});
  EXPECT_EQ(Forward(), (std::vector<u32>{10, 20, 30}));
  EXPECT_EQ(SortedCameraList::Get().count, 3u);
  EXPECT_EQ(CameraList::FindById(20), c20);
  EXPECT_EQ(CameraList::FindById(25), 0u);

  // Removal keeps both directions whole; an unlisted camera and 0 are
  // left alone.
  Call(kRemoveCamera, {c20});
  EXPECT_EQ(Forward(), (std::vector<u32>{10, 30}));
  EXPECT_EQ(Backward(), (std::vector<u32>{10, 30}));
  Call(kRemoveCamera, {c20});
  Call(kRemoveCamera, {0});
  EXPECT_EQ(SortedCameraList::Get().count, 2u);
  // The last entry goes first and then the only one left, so both ends of the list have to be
  // updated, down to 0.
  Call(kRemoveCamera, {c30});
  Call(kRemoveCamera, {c10});
  EXPECT_EQ(SortedCameraList::Get().first, 0u);
  EXPECT_EQ(SortedCameraList::Get().last, 0u);
  EXPECT_EQ(SortedCameraList::Get().count, 0u);
}

TEST_F(CameraNativesTest, ViewSlotsFillInOrderAndTakeTheDefaultCameraAndRectangle) {
  const u32 a = NewCamera(1), b = NewCamera(2);
  struct Step {
    const char* what;
    u32 camera;
    u32 slot;
    std::vector<u32> slots;
    u32 count;
  };
  const u32 d = ViewSlots::kDefaultCamera;
  // The steps share state: each starts from the slots the one before it left, so their order
  // matters. With a count of 1, slot 2 lies past the end and is ignored, while slot 1 equals the
  // count and raises it to 2.
  const Step steps[] = {
      {"camera 0 is the default camera", 0, 0, {d, 0, 0, 0}, 1},
      {"a slot past the count is ignored", a, 2, {d, 0, 0, 0}, 1},
      {"the slot at the count extends it", a, 1, {d, a, 0, 0}, 2},
      {"a filled slot is replaced", b, 0, {b, a, 0, 0}, 2},
      {"slot 4 is refused", a, 4, {b, a, 0, 0}, 2},
      {"slot 0xFFFFFFFF is refused", a, 0xFFFFFFFF, {b, a, 0, 0}, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Call(kSetViewSlotCamera, {s.camera, s.slot});
    EXPECT_EQ(Slots(), s.slots);
    EXPECT_EQ(ViewCount(), s.count);
  }
  // Neither filled slot was given a script rectangle, so both took the default record. Slot 2 was
  // never filled and still has none.
  EXPECT_EQ(ViewRect(0), ViewSlots::kDefaultRect);
  EXPECT_EQ(ViewRect(1), ViewSlots::kDefaultRect);
  EXPECT_EQ(ViewRect(2), 0u);

  // The log is opened only now, after the earlier steps have caused rebuilds of their own, so that
  // just the next call is compared.
  ScopedCallLog log;
  Call(kSetViewSlotCamera, {a, 0});
  EXPECT_EQ(log.calls(), std::vector<std::string>{"rebuild 1"}) << "the camera's view is rebuilt";
}

TEST_F(CameraNativesTest, RemovingASlotMovesTheLaterOnesDown) {
  const u32 a = NewCamera(1), b = NewCamera(2), c = NewCamera(3);
  const u32 cameras[] = {a, b, c};
  for (u32 i = 0; i < 3; ++i) Call(kSetViewSlotCamera, {cameras[i], i});
  // The four words are the floats 1, 2, 3 and 4. They go to slot 1, which holds b, so that the
  // removal of slot 0 has a rectangle to move.
  Call(kSetViewRect, {1, 0x3F800000, 0x40000000, 0x40400000, 0x40800000});
  Call(kRemoveViewSlot, {0});
  EXPECT_EQ(Slots(), (std::vector<u32>{b, c, 0, 0}));
  EXPECT_EQ(ViewCount(), 2u);
  // What moves is the rectangle's address, not its floats: slot 0 now points at the script
  // rectangle of slot 1, 1 * 16 bytes into the table.
  EXPECT_EQ(ViewRect(0), ViewSlots::kScriptRects + 16) << "the rectangle moves with its camera";
  EXPECT_EQ(ViewRect(2), 0u);
  Call(kRemoveViewSlot, {2});  // empty
  Call(kRemoveViewSlot, {9});  // refused
  EXPECT_EQ(Slots(), (std::vector<u32>{b, c, 0, 0}));
  EXPECT_EQ(ViewCount(), 2u);

  // Removing a listed camera empties the slots that hold it; the count
  // stays.
  Call(kAddCamera, {c});
  Call(kRemoveCamera, {c});
  // Unlike RemoveViewSlot, this closes no gap: slot 1 becomes 0 in place. A slot below the count
  // can therefore hold no camera.
  EXPECT_EQ(Slots(), (std::vector<u32>{b, 0, 0, 0}));
  EXPECT_EQ(ViewCount(), 2u);

  // A camera put into a slot by hand past a count of 0: the count stays 0.
  ViewCount() = 0;
  // Slot 0 still holds b here. The slot must be emptied without taking one from the count, since
  // an unsigned 0 would wrap to 0xFFFFFFFF.
  Call(kRemoveViewSlot, {0});
  EXPECT_EQ(ViewCount(), 0u);
  EXPECT_EQ(Slots(), (std::vector<u32>{0, 0, 0, 0}));
}

TEST_F(CameraNativesTest, SlotQueriesAndTheCameraText) {
  const u32 a = NewCamera(7);
  Call(kAddCamera, {a});
  // An empty slot answers an identifier of 0 and a refused slot answers nil, so the result type
  // tells the two apart.
  u32 record = Call(kGetViewSlotCamera, {0});
  EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kId);
  EXPECT_EQ(NativeCallBuilder::ResultPayload(record), 0u) << "an empty slot";
  record = Call(kGetViewSlotCamera, {4});
  EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil) << "a slot past the table is refused";

  // The failed lookup must not be passed on as camera 0, which SetViewSlotCamera takes as the
  // default camera and which would raise the count to 1.
  Call(kSetViewSlotCameraById, {0, 99});
  EXPECT_EQ(ViewCount(), 0u) << "an unknown identifier";
  Call(kSetViewSlotCameraById, {0, 7});
  EXPECT_EQ(ViewCamera(0), a);
  record = Call(kGetViewSlotCamera, {0});
  EXPECT_EQ(NativeCallBuilder::ResultPayload(record), a);

  record = Call(kFindCameraText, {99});
  EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil) << "no camera: nothing read from address 0";
  record = Call(kFindCameraText, {7});
  EXPECT_EQ(NativeCallBuilder::ResultType(record), 5u);
  // The camera's leading bytes are its table address, not real text. Both sides read them in the
  // same way, so the comparison does not depend on what the bytes are.
  EXPECT_EQ(std::string(GuestTextAt(NativeCallBuilder::ResultPayload(record))), std::string(GuestTextAt(a)));
}

TEST_F(CameraNativesTest, AScriptRectangleIsWrittenInOrderAndKept) {
  // The rectangle is set while slot 2 has no camera and the count is 0, so setting a rectangle
  // does not depend on the slot being filled.
  Call(kSetViewRect, {2, 0x3F800000, 0x40000000, 0x40400000, 0x40800000});
  // A rectangle is four floats, 16 bytes, so that of slot 2 starts at 2 * 16 = 32.
  const u32 rect = ViewSlots::kScriptRects + 32;
  EXPECT_EQ(ViewRect(2), rect);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Load<f32>(rect + 4 * i), static_cast<f32>(i + 1));
  Call(kSetViewRect, {4, 0, 0, 0, 0});  // refused
  EXPECT_EQ(Load<u32>(ViewSlots::kScriptRects + 64), 0u);
  const u32 a = NewCamera(1);
  // Slots 0 and 1 have to be filled first, because a slot past the count is ignored and slot 2
  // would stay empty.
  for (u32 slot = 0; slot < 3; ++slot) Call(kSetViewSlotCamera, {a, slot});
  EXPECT_EQ(ViewRect(2), rect) << "a slot with a rectangle keeps it";
  EXPECT_EQ(ComputeViewAspect(2), 3.0f / 4.0f) << "the script's width over its height";
}

TEST_F(CameraNativesTest, ActivatingACameraFillsSlotZeroOrMakesItPending) {
  // Camera 4 answers its own identifier as its check value and camera 5 does not, which is the
  // difference the two-argument calls below test.
  const u32 a = NewCamera(4, 4), b = NewCamera(5, 6);
  Call(kAddCamera, {a});
  Call(kAddCamera, {b});
  const auto result = [](u32 record) { return NativeCallBuilder::ResultPayload(record); };

  EXPECT_EQ(result(Call(kActivateById, {9})), 0u) << "an unlisted identifier";
  EXPECT_EQ(ViewCount(), 0u);

  ScopedCallLog log;
  EXPECT_EQ(result(Call(kActivateById, {4})), 1u);
  EXPECT_EQ(ViewCount(), 1u);
  EXPECT_EQ(ViewCamera(0), a);
  EXPECT_EQ(ViewRect(0), ViewSlots::kDefaultRect);
  EXPECT_EQ(Translate<CameraBase>(a)->aspectRatio, 1.5f) << "the default record's aspect";
  EXPECT_EQ(Translate<CameraBase>(a)->projectionDirty, 1);
  EXPECT_EQ(log.calls(), std::vector<std::string>{"rebuild 4"});

  // With two arguments the camera must answer its own identifier as its
  // check value: camera 5 answers 6.
  EXPECT_EQ(result(Call(kActivateById, {5, 0})), 0u);
  // The failed check leaves slot 0 as it was, with the camera of the earlier activation.
  EXPECT_EQ(ViewCamera(0), a);
  EXPECT_EQ(result(Call(kActivateById, {4, 0})), 1u);

  // The front end holds slot 0 with the default camera: the camera waits.
  ViewCamera(0) = ViewSlots::kDefaultCamera;
  ForceDefaultCamera() = 1;
  // Camera 5 is accepted this time although its check value is still 6: with one argument the
  // check is not made. A camera left pending also answers 1.
  EXPECT_EQ(result(Call(kActivateById, {5})), 1u);
  EXPECT_EQ(ViewCamera(0), ViewSlots::kDefaultCamera);
  EXPECT_EQ(SubstituteCamera(), b);
}

}  // namespace
