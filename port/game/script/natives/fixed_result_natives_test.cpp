/*
 * Checks the natives that answer a fixed value or hand their call to a method of the object in
 * argument 0. The fixture builds an engine object whose class table leads to host functions, and
 * these record in g_log which slot ran and with which registers. Call plants a known old result
 * before each native runs, so a native that writes nothing can be told from one that answers 0.
 * The log is shared by all tests, so SetUp clears it, and loops clear it again between calls.
 */
#include "port/game/script/natives/fixed_result_natives.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kit/core/guest_abi.h"
#include "port/game/core/system/system_services_base.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

// What the objects' methods saw and answer.
struct MethodLog {
  // The first three fields are written by Method, while answer is set by a test before the call
  // and only read there.
  u32 object = 0;
  u32 record = 0;
  u32 slot = 0;
  u64 answer = 0;
};
MethodLog g_log;

// Stands in for an engine method at byte offset Slot of the class table. By the guest calling
// convention the object arrives in r3 and the call record in r4, and the return value goes back in
// r3. The slot is a template argument because each table entry needs a function of its own to show
// which one was reached.
template <u32 Slot>
void Method(PPCContext& ctx, u8*) {
  g_log.object = ctx.r[3].u32;
  g_log.record = ctx.r[4].u32;
  g_log.slot = Slot;
  // The method writes the call's result itself: integer 1000 + its slot.
  tol::memory::Store<u32>(ctx.r[4].u32 + 20, 1000 + Slot);
  // The result's type word follows its payload word at +20, and 2 marks an integer.
  tol::memory::Store<u32>(ctx.r[4].u32 + 24, 2);
  ctx.r[3].u64 = g_log.answer;
}

// Class tables of the tests' engine objects lie in the image's data.
constexpr u32 kTableInImage = 0x826F0000;
// Differs from every answer expected of a native here, such as 0, 255 or 1000 plus a slot, so
// finding it afterwards means the result was left alone.
constexpr u32 kOldResult = 77;

class FixedResultNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_log = {};
    system_ = image_.Reserve(kSystemServicesBaseSize, 16);
    SystemServicesInstance() = system_;
    // Entries are 4 bytes apart, so the seven functions fill offsets 0 to 24 and each one's Slot
    // equals its offset.
    image_.DispatchTableAt(kTableInImage, {orv::testing::ImageBuilder::Bind(&Method<0>, "slot 0"),
                                           orv::testing::ImageBuilder::Bind(&Method<4>, "slot 4"),
                                           orv::testing::ImageBuilder::Bind(&Method<8>, "slot 8"),
                                           orv::testing::ImageBuilder::Bind(&Method<12>, "slot 12"),
                                           orv::testing::ImageBuilder::Bind(&Method<16>, "slot 16"),
                                           orv::testing::ImageBuilder::Bind(&Method<20>, "slot 20"),
                                           orv::testing::ImageBuilder::Bind(&Method<24>, "slot 24")});
    object_ = image_.Object(kTableInImage, 16);
  }

  struct Result {
    u32 payload;
    u32 type;
    u32 record;
  };
  // Builds the record, plants kOldResult as an integer and runs the native with 0 as the machine.
  // The record's address is returned too, so a test can check that a method received that same
  // record.
  Result Call(u32 native, orv::testing::NativeCallBuilder& call) {
    const u32 record = call.Build();
    tol::memory::Store<u32>(record + 20, kOldResult);
    tol::memory::Store<u32>(record + 24, 2);
    tol::abi::GuestCall<void>(native, 0u, record);
    return {orv::testing::NativeCallBuilder::ResultPayload(record), orv::testing::NativeCallBuilder::ResultType(record),
            record};
  }
  Result CallWithObject(u32 native, u32 object) {
    orv::testing::NativeCallBuilder call(image_);
    call.Id(object).Int(5);
    return Call(native, call);
  }

  orv::testing::ImageBuilder image_;
  u32 system_ = 0;
  u32 object_ = 0;
};

constexpr u32 kInt = 2;

TEST_F(FixedResultNativesTest, SecondArgumentComesBackAsAnIntegerWhateverItsType) {
  orv::testing::NativeCallBuilder with_float(image_);
  with_float.Int(9).Argument(0x3FC00000, orv::testing::script_type::kFloat);
  Result r = Call(0x82438D38, with_float);
  EXPECT_EQ(r.payload, 0x3FC00000u) << "the bits of 1.5";
  EXPECT_EQ(r.type, kInt);

  orv::testing::NativeCallBuilder with_text(image_);
  with_text.Nil().Text("abc");
  const u32 record = with_text.Build();
  // The text's guest address is known only once the record is built, so this test reads it from
  // the arguments and calls the native itself instead of going through Call.
  const u32 text = tol::memory::Load<u32>(tol::memory::Load<u32>(record + 12) + 4);  // argument 1
  tol::abi::GuestCall<void>(0x82438D38, 0u, record);
  EXPECT_EQ(orv::testing::NativeCallBuilder::ResultPayload(record), text) << "the text's address";
  EXPECT_EQ(orv::testing::NativeCallBuilder::ResultType(record), kInt);
}

TEST_F(FixedResultNativesTest, EveryZeroNativeAnswersIntegerZero) {
  for (u32 native : {0x82438D88u, 0x82439DB0u, 0x82439DF0u, 0x82439E30u, 0x82439E70u, 0x82439EB0u, 0x82439EF0u}) {
    orv::testing::NativeCallBuilder call(image_);
    call.Int(3);
    const Result r = Call(native, call);
    EXPECT_EQ(r.payload, 0u) << std::hex << native;
    EXPECT_EQ(r.type, kInt) << std::hex << native;
  }
}

TEST_F(FixedResultNativesTest, GatedZeroAnswersOnlyWhileTheGateIsOpen) {
  orv::testing::NativeCallBuilder call(image_);
  EXPECT_EQ(Call(0x82439508, call).payload, 0u);
  // The first call found the gate open with promptShown still 0. Call plants 77 again each time,
  // so the 0 from that first answer cannot hide a skipped write here.
  Translate<SystemServicesBase>(system_)->promptShown = 1;
  EXPECT_EQ(Call(0x82439508, call).payload, kOldResult) << "gate shut: untouched";
  SystemServicesInstance() = 0;
  EXPECT_EQ(Call(0x82439508, call).payload, kOldResult) << "no system object: untouched";
}

TEST_F(FixedResultNativesTest, ForwardingNativesHandTheRecordToTheirSlot) {
  struct Row {
    u32 native;
    u32 slot;
  };
  for (const Row& row :
       {Row{0x8243B3B0, 20}, Row{0x8243B3D8, 16}, Row{0x8243B400, 12}, Row{0x8243B428, 24}, Row{0x8243B450, 4}}) {
    // Without this a native that called nothing would still show the slot of the row before.
    g_log = {};
    const Result r = CallWithObject(row.native, object_);
    EXPECT_EQ(g_log.slot, row.slot) << std::hex << row.native;
    EXPECT_EQ(g_log.object, object_);
    EXPECT_EQ(g_log.record, r.record) << "the unchanged call record";
    EXPECT_EQ(r.payload, 1000 + row.slot) << "the method's result is the native's";
  }
}

TEST_F(FixedResultNativesTest, ClassTablesThePortBuiltAreKnownToo) {
  // The table sits in a guest global instead of the image's data, which is the second place a
  // known class table may lie. Its words are copied from the image table, so the same methods are
  // reached: slot 16 answers 1016.
  static GuestGlobal<std::array<be<u32>, 7>> port_table("FixedResultTestTable");
  for (u32 slot = 0; slot < 7; ++slot) {
    (*port_table)[slot] = tol::memory::Load<u32>(kTableInImage + slot * 4);
  }
  const u32 object = image_.Object(port_table.address(), 16);
  const Result r = CallWithObject(0x8243B3D8, object);
  EXPECT_EQ(g_log.slot, 16u);
  EXPECT_EQ(g_log.object, object);
  EXPECT_EQ(r.payload, 1016u);
}

TEST_F(FixedResultNativesTest, AskSlot8AnswersTheLowByteOverTheMethodsResult) {
  // The method first writes 1008 into the record, then the native overwrites it with the low byte
  // of the returned value: 0x1FF gives 255, and 0x100 below gives 0.
  g_log.answer = 0x1FF;
  Result r = CallWithObject(0x8243B478, object_);
  EXPECT_EQ(g_log.slot, 8u);
  EXPECT_EQ(r.payload, 255u);
  EXPECT_EQ(r.type, kInt);
  g_log.answer = 0x100;
  EXPECT_EQ(CallWithObject(0x8243B478, object_).payload, 0u);
}

TEST_F(FixedResultNativesTest, ObjectsWithoutAKnownClassTableAreNotCalled) {
  // A table outside the image and the globals block, a word that leads to
  // nothing registered, and a null object.
  const u32 scratch_table = image_.DispatchTable(
      {orv::testing::ImageBuilder::Bind(&Method<0>, "slot 0"), orv::testing::ImageBuilder::Bind(&Method<4>, "slot 4")});
  // Placed 0x100 bytes on, clear of the 28 bytes of the fixture's own table. It lies in the image
  // and so passes the table check; the slots themselves must stop the call. Slots 4 and 16 hold
  // addresses with no registered function, and the other slots the natives use hold 0.
  const u32 stray_table = kTableInImage + 0x100;
  image_.DispatchTableAt(stray_table,
                         {orv::testing::ImageBuilder::Bind(&Method<0>, "slot 0"), 0x82FF0000, 0, 0, 0x1234, 0, 0});
  struct Case {
    const char* what;
    u32 object;
  };
  for (const Case& c : {Case{"table in scratch memory", image_.Object(scratch_table, 16)},
                        Case{"slots lead to nothing registered", image_.Object(stray_table, 16)},
                        Case{"a text, not an object", image_.Text("not an object")}, Case{"null", 0}}) {
    for (u32 native : {0x8243B3B0u, 0x8243B3D8u, 0x8243B400u, 0x8243B428u, 0x8243B450u, 0x8243B478u}) {
      g_log = {};
      const Result r = CallWithObject(native, c.object);
      EXPECT_EQ(g_log.slot, 0u) << c.what << std::hex << native;
      // Method<0> would also log slot 0, so the record word is what proves that no method ran at
      // all.
      EXPECT_EQ(g_log.record, 0u) << c.what;
      EXPECT_EQ(r.payload, kOldResult) << c.what << ": the result stays untouched";
    }
  }
}

}  // namespace
