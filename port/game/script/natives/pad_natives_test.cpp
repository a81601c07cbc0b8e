#include "port/game/script/natives/pad_natives.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/core/guest_abi.h"
#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

// The manager's chosen flag at each call of its notification slot.
std::vector<u8>& Notified() {
  static std::vector<u8> list;
  return list;
}
u32 g_manager = 0;
u32 g_status_answer = 0;

// The size of the recorded list tells how often the native notified, and each entry tells whether
// the flag had already been written at that moment. The expectation on r3 holds the native to
// passing the manager as the object.
void RecordNotification(PPCContext& ctx, u8*) {
  EXPECT_EQ(ctx.r[3].u32, g_manager);
  Notified().push_back(Translate<InputManager>(ctx.r[3].u32)->hasPrimary);
}
// Writes the whole 64-bit register, so a test can place bits above the low byte of the answer.
void AnswerStatus(PPCContext& ctx, u8*) { ctx.r[3].u64 = g_status_answer; }
void NoOperation(PPCContext&, u8*) {}

class PadNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Notified().clear();
    g_status_answer = 0;
    const u32 system = image_.Reserve(kSystemServicesBaseSize, 16);
    g_manager = image_.Reserve(kInputManagerSize, 16);
    SystemServicesInstance() = system;
    Translate<SystemServicesBase>(system)->inputManager = g_manager;
    // Every slot gets a callable function first, so a native that calls a slot the test does not
    // watch still lands somewhere. The slot constants are byte offsets, hence the division by 4 to
    // get an index.
    std::vector<u32> slots(manager_slot::kCount, orv::testing::ImageBuilder::Bind(&NoOperation, "no operation"));
    slots[manager_slot::kResetIdleTimer / 4] = orv::testing::ImageBuilder::Bind(&RecordNotification, "notify");
    M().classTable = image_.DispatchTable(slots);
    // Four pads are counted, although tests may fill slots above that.
    M().controllerCount = 4;
    std::vector<u32> pad_slots(controller_slot::kCount, orv::testing::ImageBuilder::Bind(&NoOperation, "no operation"));
    pad_slots[controller_slot::kStatusQuery / 4] = orv::testing::ImageBuilder::Bind(&AnswerStatus, "status");
    pad_table_ = image_.DispatchTable(pad_slots);
  }

  InputManager& M() { return *Translate<InputManager>(g_manager); }
  // Puts a pad in the given manager slot and leaves the other slots as they are, so a slot never
  // passed here serves as an empty one.
  InputController& NewPad(u32 slot) {
    const u32 pad = image_.Reserve(sizeof(InputController), 16);
    M().controllers[slot] = pad;
    Translate<InputController>(pad)->classTable = pad_table_;
    return *Translate<InputController>(pad);
  }

  struct Result {
    u32 payload;
    u32 type;
  };
  // Builds a fresh record for each call and reads the result back from it. The native gets 0 for
  // its script machine.
  Result Call(u32 native, std::initializer_list<u32> arguments = {}) {
    orv::testing::NativeCallBuilder call(image_);
    for (u32 a : arguments) {
      // The cast keeps the bits, so 0xFFFFFFFF reaches the native as -1.
      call.Int(static_cast<s32>(a));
    }
    const u32 record = call.Build();
    // Payload 77 of integer type is placed before the call; a test that still finds 77 afterwards
    // knows that the native wrote no result.
    tol::memory::Store<u32>(record + 20, 77);  // an old result the native may leave
    tol::memory::Store<u32>(record + 24, 2);
    tol::abi::GuestCall<void>(native, 0u, record);
    return {orv::testing::NativeCallBuilder::ResultPayload(record),
            orv::testing::NativeCallBuilder::ResultType(record)};
  }

  u32 pad_table_ = 0;
  orv::testing::ImageBuilder image_;
};

constexpr u32 kInt = 2;
constexpr u32 kId = 3;

TEST_F(PadNativesTest, PrimaryPadChoiceNotifiesTwiceAroundTheChosenFlag) {
  Result r = Call(0x8243B1B0, {3});
  EXPECT_EQ(M().primaryController, 3);
  EXPECT_EQ(M().hasPrimary, 1);
  EXPECT_EQ(Notified(), (std::vector<u8>{0, 1})) << "first while the flag still holds its old value";
  EXPECT_EQ(r.payload, 0u);
  EXPECT_EQ(r.type, kId);
  r = Call(0x8243AF00);
  EXPECT_EQ(r.payload, 3u);
  EXPECT_EQ(r.type, kInt);
  EXPECT_EQ(Call(0x8243AF78).payload, 1u);

  // 16 is the first index refused, and -1 is refused as well. The 9 stored before each call makes
  // the resulting 0 a value the native has written and not one left over.
  for (u32 index : {20u, 16u, 0xFFFFFFFFu}) {
    M().primaryController = 9;
    Call(0x8243B1B0, {index});
    EXPECT_EQ(M().primaryController, 0) << index;
    EXPECT_EQ(M().hasPrimary, 1);
  }
  Notified().clear();
  r = Call(0x8243B140);
  // Clearing notifies once, and the recorded 0 shows that the flag, 1 until then, was already
  // cleared when the notification ran.
  EXPECT_EQ(Notified(), (std::vector<u8>{0}));
  EXPECT_EQ(M().primaryController, 0);
  EXPECT_EQ(r.type, kInt);
  r = Call(0x8243AF00);
  EXPECT_EQ(r.payload, 0u);
  EXPECT_EQ(r.type, kId) << "no primary pad: identifier 0";
  EXPECT_EQ(Call(0x8243AF78).payload, 0u);
}

TEST_F(PadNativesTest, SecondPadChoiceStoresWithoutNotification) {
  Call(0x8243B0C8, {7});
  EXPECT_EQ(M().secondaryController, 7);
  EXPECT_EQ(M().hasSecondary, 1);
  EXPECT_EQ(Call(0x82438BC0).payload, 7u);
  Call(0x8243B0C8, {40});
  EXPECT_EQ(M().secondaryController, 0);
  Call(0x8243B0C8, {7});
  Call(0x8243B068);
  EXPECT_EQ(M().hasSecondary, 0);
  const Result r = Call(0x82438BC0);
  EXPECT_EQ(r.payload, 0u);
  // With no second pad the answer is the integer 0, where the primary pad's getter answers with an
  // identifier.
  EXPECT_EQ(r.type, kInt);
  EXPECT_TRUE(Notified().empty());
}

TEST_F(PadNativesTest, Pad1EnableSetsThePadByte) {
  struct Case {
    u32 enable, choice;
    u8 byte;
  };
  // The choice matters only while enabling: both disabling cases end at 0xFD. The byte is zeroed
  // before each case so that an earlier one cannot pass for it.
  for (const Case& c : {Case{1, 0, 0xFF}, Case{1, 1, 0xFD}, Case{0, 0, 0xFD}, Case{0, 1, 0xFD}}) {
    M().layerController[1] = 0;
    const Result r = Call(0x82438B30, {c.enable, c.choice});
    EXPECT_EQ(static_cast<u8>(M().layerController[1]), c.byte) << c.enable << c.choice;
    EXPECT_EQ(r.payload, 77u) << "the result is not written";
  }
}

TEST_F(PadNativesTest, ConnectionStatusAndCount) {
  NewPad(0).connectedReported = 1;
  NewPad(2).connectedReported = 0;
  NewPad(3).connectedReported = 1;
  NewPad(6).connectedReported = 1;  // beyond the count
  struct Case {
    u32 index;
    u32 connected;
  };
  M().primaryController = 3;
  // -1 follows the primary pad to slot 3, which is connected. Slot 1 is empty and 16 lies outside
  // the range, so both give 0. Slot 6 gives 1 although only four pads are counted.
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 0}, Case{0xFFFFFFFF, 1}, Case{16, 0}, Case{6, 1}}) {
    EXPECT_EQ(Call(0x82438CB0, {c.index}).payload, c.connected) << c.index;
  }
  // Slots 0 and 3 count; slot 2 is present but not connected, and slot 6 lies past the count of
  // four.
  EXPECT_EQ(Call(0x8243AFE0).payload, 2u);
  M().controllerCount = 0;
  EXPECT_EQ(Call(0x8243AFE0).payload, 0u);

  g_status_answer = 0x100;  // only the low byte counts
  EXPECT_EQ(Call(0x82438C18, {0}).payload, 0u);
  g_status_answer = 1;
  EXPECT_EQ(Call(0x82438C18, {0}).payload, 1u);
  EXPECT_EQ(Call(0x82438C18, {1}).payload, 0u) << "empty slot";
  EXPECT_EQ(Call(0x82438C18, {99}).payload, 1u) << "16 or more asks pad 0";
}

TEST_F(PadNativesTest, IdleLimit) {
  struct Case {
    u8 tracking;
    s32 frames, limit;
    u32 exceeded;
  };
  // The limit must be passed and not just reached: 10 against 10 gives 0, 11 gives 1. The
  // comparison is signed, as -5 against -6 shows, and without tracking even 100 against 10 gives
  // 0.
  for (const Case& c : {Case{0, 100, 10, 0}, Case{1, 10, 10, 0}, Case{1, 11, 10, 1}, Case{1, -5, -6, 1}}) {
    M().idleTracking = c.tracking;
    M().idleFrames = c.frames;
    M().idleLimit = c.limit;
    EXPECT_EQ(Call(0x82438E98).payload, c.exceeded) << c.frames;
  }
}

TEST_F(PadNativesTest, FeedbackTemplateFollowsTheRate) {
  Store<f32>(kPadFeedbackScaleA, 0.5f);
  Store<f32>(kPadFeedbackScaleB, 0.26f);
  Store<f32>(kPadFeedbackLevelA, 0.75f);
  Store<f32>(kPadFeedbackLevelB, 0.125f);
  // The levels are read back as raw words because the template is compared word by word, floats
  // included.
  const u32 level_a = Load<u32>(kPadFeedbackLevelA);
  const u32 level_b = Load<u32>(kPadFeedbackLevelB);
  InputController& pad = NewPad(1);
  M().primaryController = 1;  // the chosen flag is not consulted
  struct Case {
    u32 rate;
    std::vector<u32> words;
  };
  // At rate 60 the scales give 60 * 0.5 = 30 and 60 * 0.26 = 15.6, stored as 15, followed by the
  // rate itself. The second five words differ only in the level.
  const Case cases[] = {
      {60, {30, 15, 60, level_a, 0, 30, 15, 60, level_b, 0}},
      {0, {0, 0, 0, level_a, 0, 0, 0, 0, level_b, 0}},
  };
  for (const Case& c : cases) {
    // Overwrites the whole template so that a word the native skips shows up.
    for (u32 k = 0; k < 10; ++k) {
      Store<u32>(kPadFeedbackTemplate + 4 * k, 0xDEADBEEF);
    }
    Store<u32>(kTickRateWord, c.rate);
    const Result r = Call(0x82438A28);
    EXPECT_EQ(r.payload, 77u);
    for (u32 k = 0; k < 10; ++k) {
      EXPECT_EQ(Load<u32>(kPadFeedbackTemplate + 4 * k), c.words[k]) << "rate " << c.rate << " word " << k;
    }
    // Each motor holds the guest address of its half of the template.
    EXPECT_EQ(pad.vibration[0].motors[0].envelope, kPadFeedbackTemplate);
    EXPECT_EQ(pad.vibration[0].motors[1].envelope, kPadFeedbackTemplateSecond);
  }
  // An empty primary slot: the template still, no pad touched.
  M().primaryController = 2;
  // The preceding case left 0 in the first word, so the 30 below proves that the template was
  // written anew.
  Store<u32>(kTickRateWord, 60);
  Call(0x82438A28);
  EXPECT_EQ(Load<u32>(kPadFeedbackTemplate), 30u);
}

}  // namespace
