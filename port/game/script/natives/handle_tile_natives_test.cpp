// The state-sound handle natives over recording framework objects, the
// picture-tile start on its table of ten slots, the walk of registered
// instance lists only, the release of a model's
// owned object by the two model types only, and the empty natives.

#include "port/game/script/natives/handle_tile_natives.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/options/options_record.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/resources/registration_test_support.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/game/world/ui/gamer_picture.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/material_model_builder.h"
#include "testing/native_calls.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::NativeCallBuilder;
using playable_test::PlayableObjects;
namespace st = orv::testing::script_type;

constexpr u32 kMain = 0x1001;
constexpr u32 kSecond = 0x1003;
constexpr u32 kNewMain = 0x1005;

// Calls the natives by guest address, so these tests also cover the binding of each address to its
// function.
class HandleTileNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
  }
  // Passes one argument and returns the address of the call record, from which a test can read the
  // type of the result. The type defaults to an identifier, which suits the sound natives as they
  // look at the payload only.
  u32 Call(u32 native, u32 payload, u8 type = st::kId) {
    NativeCallBuilder call(image_);
    return call.Argument(payload, type).Call(native, 0);
  }
  orv::testing::ImageBuilder image_;
};

// Puts three playable objects behind the sound handles and records the calls that reach them, so
// that stops and starts can be checked by object and by order.
class StateSoundNativesTest : public HandleTileNativesTest {
 protected:
  void SetUp() override {
    HandleTileNativesTest::SetUp();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    // The order of this loop fixes the indices used below: object_[0] is kMain, object_[1] is
    // kSecond and object_[2] is kNewMain.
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
    // With no state or active sound set, the main and second handles are the only ones that a
    // native under test can act on.
    h.stateHandle = kNoHandle;
    h.activeHandle = kNoHandle;
  }
  void TearDown() override {
    // The playables were installed into the guest environment, so they go before the base class
    // takes that environment down.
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
  // The old main sound gets slot 64, its stop. The new one gets 64 and then 60, a stop followed by
  // a start, which is why it plays from the beginning even if it was already running.
  Call(0x8243F938, kNewMain);
  StateHandles& h = GetStateHandles();
  EXPECT_EQ(h.mainHandle, kNewMain);
  EXPECT_EQ(h.fadeState, static_cast<u32>(FadeState::kIdle));
  EXPECT_EQ(CallsOn(object_[0]), std::vector<u32>{64}) << "the old main sound stops";
  EXPECT_EQ(CallsOn(object_[2]), (std::vector<u32>{64, 60})) << "the new one starts from the beginning";
  // Cleared so that the second half counts its own calls only; object_[0] was stopped above and
  // would otherwise show an extra 64.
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
    // The state is written directly for each row, so no row depends on what the one before it
    // left.
    h.fadeState = static_cast<u32>(row.before);
    const u32 record = Call(0x8243F920, 0);
    EXPECT_EQ(h.fadeState, static_cast<u32>(row.after)) << "from " << static_cast<u32>(row.before);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil);
  }
  // Checked after all three rows: the fade natives changed the state word but sent the main object
  // nothing except, at most, level calls.
  EXPECT_TRUE(CallsOn(object_[0]).empty()) << "a fade stops nothing at once";
  EXPECT_EQ(h.mainHandle, kMain);
}

TEST_F(HandleTileNativesTest, ATileStartCancelsTheOutstandingReadAndReadsTheSlotsUser) {
  // A reference into guest memory, so the checks after each call read the slot as the native left
  // it and not a copy.
  auto& slot = *Translate<GamerPicture>(GamerPicture::Slot(4));
  tol::system::ScopedCallLog log;
  Call(0x82440A50, 4, st::kInt);
  EXPECT_EQ(slot.state, GamerPicture::kLoading);
  EXPECT_EQ(slot.inFlight, 1);
  const u32 first = slot.texture;
  ASSERT_NE(first, 0u);
  // Started again while pending: the old texture goes and a new read starts
  // (the slot's own start would only mark it asked again).
  Call(0x82440A50, 4, st::kInt);
  EXPECT_EQ(slot.state, GamerPicture::kLoading);
  EXPECT_NE(slot.texture, 0u);
  // One read for each start. Had the second start only marked the pending slot, the log would hold
  // a single read.
  EXPECT_EQ(log.Only({"PlatformReadGamerPicture"}).size(), 2u);
}

TEST_F(HandleTileNativesTest, TileSlotsPastTheTableAreRefused) {
  // The address just after the last slot: ten slots have the indices 0 to 9, so index 10 would
  // begin exactly here.
  const u32 past = GamerPicture::kTable + GamerPicture::kSlotCount * sizeof(GamerPicture);
  // A marker word that a release or request on index 10 would be likely to overwrite.
  Store<u32>(past, 0xA5A5A5A5);
  tol::system::ScopedCallLog log;
  // The first index past the end, then -1 and the largest positive value as a script integer would
  // hold them. A signed comparison alone would let -1 through.
  for (const u32 index : {10u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    Call(0x82440A50, index, st::kInt);
  }
  EXPECT_EQ(Load<u32>(past), 0xA5A5A5A5u) << "the word past the table is untouched";
  EXPECT_TRUE(log.Only({"PlatformReadGamerPicture"}).empty());
}

TEST_F(HandleTileNativesTest, TheOwnedObjectIsDestroyedOnlyForTheTwoModelTypes) {
  orv::testing::RecordingClass owned_class(image_, 0x82003000);
  const u32 model = image_.Reserve(0x100, 16);
  const u32 owned = image_.Object(owned_class.table(), 16);
  // Its class table is plain reserved memory, so the object has the right shape but fails the
  // known-table test and must not be called.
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
    // The same owned object serves several rows, which works because its class only records the
    // calls; the record is emptied so that each row sees its own.
    owned_class.Clear();
    // Written anew for each row, because a row that destroys the object leaves the field at 0.
    Store<u32>(model + 0x34, row.held);
    const u32 record = Call(0x824403F0, model, row.type);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil) << row.name;
    if (row.destroyed) {
      // An assertion and not an expectation, since the next line reads the first recorded call and
      // needs it to exist. Slot 0 is the one the native calls to destroy the object.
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

// One visit of the image's instance visitor: the stage and the visitor's
// three words as the walk saw them.
struct InstanceVisit {
  u32 stage;
  u32 table;
  u32 word4;
  u32 word8;
  bool operator==(const InstanceVisit&) const = default;
};
// Global because the visitor is entered from the guest dispatch table as a plain function and has
// no fixture to write to; SetUp empties it for each test.
std::vector<InstanceVisit> g_instance_visits;

// Copies the visitor's words during the visit: the native keeps the visitor in a stack frame, so
// its address means nothing once the call is over.
u32 RecordInstanceVisit(u32 visitor, u32 stage) {
  g_instance_visits.push_back({stage, Load<u32>(visitor), Load<u32>(visitor + 4), Load<u32>(visitor + 8)});
  return 1;
}

// Builds one instance list and a registration table that names it, but leaves the registering to
// each test, so that the same list can be tried before, during and after its registration.
class InstanceListNativeTest : public HandleTileNativesTest {
 protected:
  void SetUp() override {
    HandleTileNativesTest::SetUp();
    g_instance_visits.clear();
    GlobalIdMap::Construct();
    // The recorder goes into slot 1 of the class table at the address the native stores in its
    // visitor; slot 0 stays empty.
    image_.DispatchTableAt(
        0x820E8778, {0, orv::testing::ImageBuilder::Bind(::GuestEntry<&RecordInstanceVisit>, "RecordInstanceVisit")});
    for (int i = 0; i < 2; ++i) {
      stages_.push_back(model_.Stage(model_.Texture("t")));
    }
    // Nested as the walk descends: list, resource, mesh node, batch, material, and last the two
    // texture stages that the visitor should receive.
    list_ = model_.List({model_.Resource({model_.MeshNode({model_.Batch(model_.Material(stages_))})})});
    // A count word followed by one entry of 16 bytes, which is why the entry is addressed at +4
    // below.
    table_ = AllocateMemory(4 + 16);
    Store<u32>(table_, 1);
    *Translate<RegistrationEntry>(table_ + 4) = RegistrationEntry{};
    Translate<RegistrationEntry>(table_ + 4)->identifier = 0x51;
    Translate<RegistrationEntry>(table_ + 4)->object = list_;
  }
  void Visit(u32 list) {
    NativeCallBuilder call(image_);
    // Arguments 1 and 2 have different values so that their order shows: the native stores
    // argument 2 at +4 and argument 1 at +8, giving 0x222 and then 0x111.
    const u32 record = call.Int(static_cast<s32>(list)).Int(0x111).Int(0x222).Call(0x82440B90, 0);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil);
  }
  orv::testing::MaterialModelBuilder model_{image_};
  std::vector<u32> stages_;
  u32 list_ = 0;
  u32 table_ = 0;
};

TEST_F(InstanceListNativeTest, ARegisteredListHandsEveryStageToTheImagesVisitor) {
  registration_test::RegisterRelocatedTable(table_);
  Visit(list_);
  // Compares the whole vector, so a stage that is missed, visited twice or visited out of order
  // fails the test.
  EXPECT_EQ(g_instance_visits, (std::vector<InstanceVisit>{{stages_[0], 0x820E8778, 0x222, 0x111},
                                                           {stages_[1], 0x820E8778, 0x222, 0x111}}))
      << "the visitor holds argument 2, then argument 1";
}

TEST_F(InstanceListNativeTest, AWordNoRegisteredTableHoldsIsNotWalked) {
  // Takes the first item of the list's array and builds a second list around it. The contents
  // match but the address differs, and the address is what the native looks for in the registered
  // tables.
  const u32 copy = model_.List({Load<u32>(Load<u32>(list_ + 4))});  // the same resource, unregistered
  // Includes list_ itself: a well-formed list is still ignored while no table that holds it is
  // registered.
  for (const u32 list : {0u, copy, list_}) {
    Visit(list);
    EXPECT_TRUE(g_instance_visits.empty()) << std::hex << list << " before any table is registered";
  }
  registration_test::RegisterRelocatedTable(table_);
  Visit(copy);
  EXPECT_TRUE(g_instance_visits.empty()) << "a list of the same contents that no table holds";
  // Registration is looked up at each call, so the list stops being walked as soon as its table is
  // taken out, though its memory is unchanged.
  GlobalIdMap::UnregisterTable(table_);
  Visit(list_);
  EXPECT_TRUE(g_instance_visits.empty()) << "a list whose table was unregistered";
}

TEST_F(HandleTileNativesTest, EmptyNativesLeaveTheResultNil) {
  // The natives sit 8 bytes apart, so the range from 0x824400C8 to 0x82440118 covers 0x50 / 8 + 1
  // = 11 addresses, one for each empty native.
  for (u32 address = 0x824400C8; address <= 0x82440118; address += 8) {
    NativeCallBuilder call(image_);
    // Two arguments of different types are passed to show that an empty native ignores what it is
    // given.
    const u32 record = call.Int(3).Text("x").Call(address, 0);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kNil) << std::hex << address;
  }
}

}  // namespace
