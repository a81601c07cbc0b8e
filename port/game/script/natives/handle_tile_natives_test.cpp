// The state-sound handle natives over recording framework objects, the
// picture-tile start on its table of ten slots, the release of a model's
// owned object by the two model types only, and the empty natives.

#include "port/game/script/natives/handle_tile_natives.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/util/options_record.h"
#include "port/game/net/services/tile_texture_request.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/sound/service/playable_objects_test_support.h"
#include "port/game/system/statics/script_type_statics.h"
#include "port/game/system/statics/static_initialisers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::NativeCallBuilder;
using playable_test::PlayableObjects;
namespace st = orv::testing::script_type;

constexpr u32 kMain = 0x1001;
constexpr u32 kSecond = 0x1003;
constexpr u32 kNewMain = 0x1005;

class HandleTileNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
  }
  u32 Call(u32 native, u32 payload, u8 type = st::kId) {
    NativeCallBuilder call(image_);
    return call.Argument(payload, type).Call(native, 0);
  }
  orv::testing::ImageBuilder image_;
};

class StateSoundNativesTest : public HandleTileNativesTest {
 protected:
  void SetUp() override {
    HandleTileNativesTest::SetUp();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    for (u32 handle : {kMain, kSecond, kNewMain}) {
      object_.push_back(objects_->Add(handle, playable_test::kSingleType));
    }
    image_.FloatAt(state_sound::kStartLevel, 1.0f);
    image_.FloatAt(state_sound::kFadeRateSetting, 0.5f);
    image_.FloatAt(state_sound::kFadeFactor, 0.5f);
    Store<u32>(kOptionBlockAddress, 0);
    StateHandles& h = GetStateHandles();
    h.mainHandle = kMain;
    h.secondHandle = kSecond;
    h.stateHandle = kNoHandle;
    h.activeHandle = kNoHandle;
  }
  void TearDown() override {
    objects_.reset();
    HandleTileNativesTest::TearDown();
  }
  // The slots called on one object, level calls left out.
  std::vector<u32> CallsOn(u32 object) {
    std::vector<u32> slots;
    for (const playable_test::Call& call : objects_->calls()) {
      if (call.object == object && call.slot != 28) {
        slots.push_back(call.slot);
      }
    }
    return slots;
  }
  std::unique_ptr<PlayableObjects> objects_;
  std::vector<u32> object_;  // kMain, kSecond, kNewMain
};

TEST_F(StateSoundNativesTest, StartAndReplaceStopTheOldSoundAndStartTheNew) {
  Call(0x8243F938, kNewMain);
  StateHandles& h = GetStateHandles();
  EXPECT_EQ(h.mainHandle, kNewMain);
  EXPECT_EQ(h.fadeState, static_cast<u32>(FadeState::kIdle));
  EXPECT_EQ(CallsOn(object_[0]), std::vector<u32>{64}) << "the old main sound stops";
  EXPECT_EQ(CallsOn(object_[2]), (std::vector<u32>{64, 60})) << "the new one starts from the beginning";
  objects_->calls().clear();
  Call(0x8243F928, kMain);
  EXPECT_EQ(h.secondHandle, kMain);
  EXPECT_EQ(CallsOn(object_[1]), std::vector<u32>{64});
  EXPECT_EQ(CallsOn(object_[0]), (std::vector<u32>{64, 60}));
}

TEST_F(StateSoundNativesTest, FadeOutStartsUnlessTheSoundsAreStopped) {
  struct Row {
    FadeState before;
    FadeState after;
  };
  const Row rows[] = {
      {FadeState::kIdle, FadeState::kFadingOut},
      {FadeState::kFadingIn, FadeState::kFadingOut},
      {FadeState::kStopped, FadeState::kStopped},
  };
  StateHandles& h = GetStateHandles();
  for (const Row& row : rows) {
    h.fadeState = static_cast<u32>(row.before);
    const u32 record = Call(0x8243F920, 0);
    EXPECT_EQ(h.fadeState, static_cast<u32>(row.after)) << "from " << static_cast<u32>(row.before);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil);
  }
  EXPECT_TRUE(CallsOn(object_[0]).empty()) << "a fade stops nothing at once";
  EXPECT_EQ(h.mainHandle, kMain);
}

TEST_F(HandleTileNativesTest, ATileStartCancelsTheOutstandingReadAndReadsTheSlotsUser) {
  auto& slot = *Translate<TileTextureRequest>(TileTextureRequest::Slot(4));
  tol::system::ScopedCallLog log;
  Call(0x82440A50, 4, st::kInt);
  EXPECT_EQ(slot.state, TileTextureRequest::kPending);
  EXPECT_EQ(slot.readOutstanding, 1);
  const u32 first = slot.texture;
  ASSERT_NE(first, 0u);
  // Started again while pending: the old texture goes and a new read starts
  // (the slot's own start would only mark it asked again).
  Call(0x82440A50, 4, st::kInt);
  EXPECT_EQ(slot.state, TileTextureRequest::kPending);
  EXPECT_NE(slot.texture, 0u);
  EXPECT_EQ(log.Only({"XamReadTileToTexture"}).size(), 2u);
}

TEST_F(HandleTileNativesTest, TileSlotsPastTheTableAreRefused) {
  const u32 past = TileTextureRequest::kTable + TileTextureRequest::kSlotCount * sizeof(TileTextureRequest);
  Store<u32>(past, 0xA5A5A5A5);
  tol::system::ScopedCallLog log;
  for (const u32 index : {10u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    Call(0x82440A50, index, st::kInt);
  }
  EXPECT_EQ(Load<u32>(past), 0xA5A5A5A5u) << "the word past the table is untouched";
  EXPECT_TRUE(log.Only({"XamReadTileToTexture"}).empty());
}

TEST_F(HandleTileNativesTest, TheOwnedObjectIsDestroyedOnlyForTheTwoModelTypes) {
  orv::testing::RecordingClass owned_class(image_, 0x82003000);
  const u32 model = image_.Reserve(0x100, 16);
  const u32 owned = image_.Object(owned_class.table(), 16);
  const u32 stranger = image_.Object(image_.Reserve(64, 16), 16);  // a table the port does not know
  struct Row {
    const char* name;
    u8 type;
    u32 held;
    bool destroyed;
  };
  const u8 model_type = static_cast<u8>(NamedScriptTypeCode(NamedScriptType::kModel));
  const u8 handle_type = static_cast<u8>(NamedScriptTypeCode(NamedScriptType::kModelHandle));
  const u8 list_type = static_cast<u8>(NamedScriptTypeCode(NamedScriptType::kList));
  const Row rows[] = {
      {"an integer holding the model's address", st::kInt, owned, false},
      {"another named type", list_type, owned, false},
      {"a model holding nothing", model_type, 0, false},
      {"a model holding an unknown object", model_type, stranger, false},
      {"a model", model_type, owned, true},
      {"a model handle", handle_type, owned, true},
  };
  for (const Row& row : rows) {
    owned_class.Clear();
    Store<u32>(model + 0x34, row.held);
    const u32 record = Call(0x824403F0, model, row.type);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil) << row.name;
    if (row.destroyed) {
      ASSERT_EQ(owned_class.Slots(), std::vector<u32>{0}) << row.name;
      EXPECT_EQ(owned_class.calls()[0].r[0], 1u) << row.name << ": destroyed with its block";
      EXPECT_EQ(Load<u32>(model + 0x34), 0u) << row.name;
    } else {
      EXPECT_TRUE(owned_class.calls().empty()) << row.name;
      EXPECT_EQ(Load<u32>(model + 0x34), row.held) << row.name;
    }
  }
  Call(0x824403F0, 0, model_type);  // no object: nothing to read
}

TEST_F(HandleTileNativesTest, EmptyNativesLeaveTheResultNil) {
  for (u32 address = 0x824400C8; address <= 0x82440118; address += 8) {
    NativeCallBuilder call(image_);
    const u32 record = call.Int(3).Text("x").Call(address, 0);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil) << std::hex << address;
  }
}

}  // namespace
