// Script objects of the four classes made by class name (and a name of no
// class), their deletion through known class tables only, and free cameras
// kept in a live set that the setters and the deletion check.

#include "port/game/script/natives/script_object_natives.h"

#include <bit>
#include <string>

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/avatar/avatar_viewer.h"
#include "port/game/render/instance/camera.h"
#include "port/game/script/natives/live_objects.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/objects/model_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::NativeCallBuilder;
namespace st = orv::testing::script_type;

// The guest addresses the natives are registered under. The tests call them directly, without a
// script.
constexpr u32 kCreate = 0x8243B4E8;
constexpr u32 kDelete = 0x8243CFA0;
constexpr u32 kCreateCamera = 0x8243D040;
constexpr u32 kSetVector100 = 0x8243CFD0;
constexpr u32 kSetVectorA0 = 0x8243D008;

// Class names of the lengths the image's names have.
const std::string kNames[4] = {"ScriptStage", "TwoPadView", "AvatarView", "ScriptObjectFour"};

class ScriptObjectNativesTest : public orv::testing::GuestTest {
 protected:
  // Puts names at the addresses the class list refers to, since the create native hashes the text
  // it finds there. The length check matters because exactly nameLength characters are hashed; a
  // shorter name would take in bytes that follow it.
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    for (u32 i = 0; i < 4; ++i) {
      ASSERT_EQ(kNames[i].size(), kScriptObjectClasses[i].nameLength);
      image_.TextAt(kScriptObjectClasses[i].nameText, kNames[i]);
    }
    // The native reads this word when a camera is made, so it must be set before the first
    // creation. 2.5 is easy to tell from cleared memory.
    image_.FloatAt(kCameraDefaultComponent, 2.5f);
  }
  // Hashes with the same seed as the create native; with another one no class would match.
  static u32 ClassId(u32 i) {
    return HashNameLookup2(kScriptObjectClasses[i].nameText, kScriptObjectClasses[i].nameLength, 0x04C11DB7);
  }
  u32 CallOne(u32 native, u32 payload, u8 type = st::kId) {
    NativeCallBuilder call(image_);
    return call.Argument(payload, type).Call(native, 0);
  }
  // The components travel as raw float bits, 1.0f as 0x3F800000, and the setter stores the words
  // without converting them.
  void SetVector(u32 native, u32 camera, f32 x, f32 y, f32 z) {
    NativeCallBuilder call(image_);
    call.Id(camera)
        .Argument(std::bit_cast<u32>(x), st::kFloat)
        .Argument(std::bit_cast<u32>(y), st::kFloat)
        .Argument(std::bit_cast<u32>(z), st::kFloat)
        .Call(native, 0);
  }
  // Reads three words only; the setters leave the fourth word of the vector alone.
  static std::array<f32, 3> Vector(u32 camera, u32 offset) {
    return {std::bit_cast<f32>(Load<u32>(camera + offset)), std::bit_cast<f32>(Load<u32>(camera + offset + 4)),
            std::bit_cast<f32>(Load<u32>(camera + offset + 8))};
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(ScriptObjectNativesTest, EachClassNameMakesItsObjectAsATypeSevenValue) {
  for (u32 i = 0; i < 4; ++i) {
    const u32 record = CallOne(kCreate, ClassId(i));
    EXPECT_EQ(NativeCallBuilder::ResultType(record), ScriptType::ObjectAddress) << kNames[i];
    const u32 object = NativeCallBuilder::ResultPayload(record);
    ASSERT_NE(object, 0u) << kNames[i];
    EXPECT_EQ(Load<u32>(object), kScriptObjectClasses[i].classTable) << kNames[i];
    // The 12-byte class is the one whose two words after the class table the native clears itself.
    if (i == 1) {
      EXPECT_EQ(Load<u32>(object + 4), 0u);
      EXPECT_EQ(Load<u32>(object + 8), 0u);
    }
    // The 52-byte viewer is built by its own constructor. The loop covers the eleven words from +8
    // to +48; the class table at +0 is checked above.
    if (i == 2) {
      for (u32 at = 8; at < 52; at += 4) {
        EXPECT_EQ(Load<u32>(object + at), 0u) << "word +" << at << " of the 52-byte object";
      }
    }
  }
}

TEST_F(ScriptObjectNativesTest, ANameOfNoClassGivesATypeSevenValueOfZero) {
  const u32 record = CallOne(kCreate, 0x0BADF00D);
  EXPECT_EQ(NativeCallBuilder::ResultType(record), ScriptType::ObjectAddress);
  EXPECT_EQ(NativeCallBuilder::ResultPayload(record), 0u);
}

// The recording class logs the slots called on it, so the test can tell a deletion that called the
// destructor from one that left the object alone.
TEST_F(ScriptObjectNativesTest, DeletionCallsOnlyAKnownClassTable) {
  orv::testing::RecordingClass known(image_, 0x82003000);
  const u32 object = image_.Object(known.table(), 16);
  CallOne(kDelete, object);
  ASSERT_EQ(known.Slots(), std::vector<u32>{0});
  // The argument 1 asks the deleting destructor to free the memory as well.
  EXPECT_EQ(known.calls()[0].r[0], 1u) << "destroyed and freed";
  known.Clear();
  // Zero is turned away before any class table is looked at.
  CallOne(kDelete, 0);
  EXPECT_TRUE(known.calls().empty());
  // An object of a class whose table the image does not hold, and a word
  // that is no object at all: nothing is called.
  const u32 made = NativeCallBuilder::ResultPayload(CallOne(kCreate, ClassId(0)));
  // The class table word still being in place shows that the object was neither destroyed nor
  // freed.
  CallOne(kDelete, made);
  EXPECT_EQ(Load<u32>(made), kScriptObjectClasses[0].classTable);
  // The first word would be taken for a class table address, and 0x12345678 is none the port
  // knows.
  const u32 plain = image_.Words({0x12345678, 0});
  CallOne(kDelete, plain);
  EXPECT_EQ(Load<u32>(plain), 0x12345678u);
}

TEST_F(ScriptObjectNativesTest, ACameraStartsWithTheDefaultComponentAndTakesEachVectorApart) {
  const u32 record = CallOne(kCreateCamera, 0);
  EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kId);
  const u32 camera = NativeCallBuilder::ResultPayload(record);
  ASSERT_NE(camera, 0u);
  EXPECT_TRUE(LiveCameras().Contains(camera));
  EXPECT_EQ(Load<u32>(camera), kCameraClassTable);
  const std::array<f32, 3> defaults = {2.5f, 2.5f, 2.5f};
  EXPECT_EQ(Vector(camera, 0x100), defaults);
  EXPECT_EQ(Vector(camera, 0xA0), defaults);

  // All three components differ, so a swapped or shifted write would show.
  SetVector(kSetVectorA0, camera, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(Vector(camera, 0xA0), (std::array<f32, 3>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(Vector(camera, 0x100), defaults) << "the other vector stays";
  SetVector(kSetVector100, camera, -4.0f, 5.0f, 0.5f);
  EXPECT_EQ(Vector(camera, 0x100), (std::array<f32, 3>{-4.0f, 5.0f, 0.5f}));

  // Deleted, the camera is gone from the set and the setters leave its
  // address alone.
  CallOne(kDelete, camera);
  EXPECT_FALSE(LiveCameras().Contains(camera));
  // Taken after the deletion, because freeing may itself change the block. The setter must then
  // leave the word as it is, since the memory no longer belongs to a camera.
  const u32 after = Load<u32>(camera + 0xA0);
  SetVector(kSetVectorA0, camera, 9.0f, 9.0f, 9.0f);
  EXPECT_EQ(Load<u32>(camera + 0xA0), after);
}

// The block is as large as a camera, so writing to it would do no visible damage; it is refused
// because it is not in the live set. Address 0 is refused by the same check.
TEST_F(ScriptObjectNativesTest, CameraSettersWriteNothingThroughOtherWords) {
  const u32 block = image_.Reserve(kCameraSize, 16);
  SetVector(kSetVectorA0, block, 1.0f, 2.0f, 3.0f);
  SetVector(kSetVector100, block, 1.0f, 2.0f, 3.0f);
  SetVector(kSetVector100, 0, 1.0f, 2.0f, 3.0f);
  EXPECT_EQ(Vector(block, 0xA0), (std::array<f32, 3>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(Vector(block, 0x100), (std::array<f32, 3>{0.0f, 0.0f, 0.0f}));
}

// Created by a script by its class name, the viewer is destroyed with
// every object of its list when the script lets it go.
TEST_F(ScriptObjectNativesTest, AScriptMadeViewerIsDestroyedWithItsObjects) {
  // The identifier is passed as an integer here, which works because the native reads the payload
  // and not the argument's type.
  NativeCallBuilder create(image_);
  const u32 record = create
                         .Int(static_cast<s32>(HashNameLookup2(kScriptObjectClasses[2].nameText,
                                                               kScriptObjectClasses[2].nameLength, kNameSeed)))
                         .Call(kCreate, 0);
  const u32 viewer = NativeCallBuilder::ResultPayload(record);
  ASSERT_NE(viewer, 0u);
  EXPECT_EQ(Load<u32>(viewer), AvatarViewer::kClassTable);
  orv::testing::RecordingClass objects(image_);
  const u32 first = image_.Object(objects.table(), sizeof(ModelObject));
  const u32 second = image_.Object(objects.table(), sizeof(ModelObject));
  // Builds a list of two, first and then second, and hangs it on the viewer as if models had been
  // added to it.
  ModelObject::At(first).next = second;
  AvatarViewer::At(viewer).objects.models = first;
  NativeCallBuilder release(image_);
  release.Int(static_cast<s32>(viewer)).Call(kDelete, 0);
  // Two calls prove that the destructor follows the next links and does not stop at the head. The
  // recorders only log the call, so the objects stay in place.
  EXPECT_EQ(objects.CallsTo(model_slot::kDestroy).size(), 2u) << "every listed object";
}

}  // namespace
