/*
 * Checks the event queue's limits, order and reference counts against a real instance pool. The
 * fixture starts three instances under two keys, because a directed post is refused unless its key
 * is live. The tests post, drain and read by direct calls, and one also runs the pool's Update,
 * which drains and later withdraws the undirected events. Where a string is posted, its reference
 * count shows how many holders are left.
 */
#include "port/game/script/instance/script_event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_type.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/script_asm/script_asm.h"

namespace {

using Q = ScriptEventQueue;

// A read element as {payload, type}.
using Element = std::pair<u32, s32>;

class ScriptEventQueueTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    // Frees every slot and sets the queue's values to nil, so it has to come before the first
    // Spawn.
    ScriptInstancePool::Init();
    // Two instances of "twin" and one of "solo", all waiting for ever.
    for (const char* name : {"twin", "solo"}) {
      // The jump back keeps the body from ever finishing; a finished body would free its slot, and
      // with it the key that directed posts need.
      auto result = orv::script_asm::Assemble(".variables 0\nloop:\n    push.nil\n    yield\n    jump loop\n");
      ASSERT_TRUE(result.ok) << result.error;
      const u32 size = static_cast<u32>(result.module.bytes.size());
      const u32 module = image_.Reserve(size, 16);
      tol::memory::Write(module, result.module.bytes.data(), size);
      PrepareScriptModule(module, module, size);
      const u32 record = image_.Reserve(sizeof(ScriptModuleRecord), 16);
      Translate<ScriptModuleRecord>(record)->key = NameId(name);
      Translate<ScriptModuleRecord>(record)->module = module;
      // Spawn looks the key up in this tree first and turns to the module cache only when it finds
      // no record.
      ASSERT_EQ(ScriptModuleTree::Insert(record), 1u);
    }
    ASSERT_NE(ScriptInstancePool::Spawn(NameId("twin"), 20, 0), 0u);
    ASSERT_NE(ScriptInstancePool::Spawn(NameId("twin"), 20, 0), 0u);
    ASSERT_NE(ScriptInstancePool::Spawn(NameId("solo"), 20, 0), 0u);
    out_ = image_.Reserve(sizeof(ScriptValue), 8);
    *Out() = ScriptValue{};
  }
  void TearDown() override {
    Out()->Release();
    GuestTest::TearDown();
  }

  ScriptValue* Out() { return Translate<ScriptValue>(out_); }
  static ScriptValue Int(u32 v) { return ScriptValue{v, ScriptType::Int}; }
  // Post copies the value into its entry, so the local may end with this call.
  u32 Post(u32 a, u32 target, u32 c, u32 value, u32 d) {
    const ScriptValue v = Int(value);
    return Q::Post(a, target, c, &v, d);
  }
  // What a read gives the instance of `key`: the elements, or nothing.
  std::vector<Element> Read(u32 key) {
    Out()->Release();
    *Out() = ScriptValue{};
    std::vector<Element> elements;
    if (Q::ReadForInstance(key, Out()) == 0) {
      return elements;
    }
    for (s32 i = 0; i < ScriptArray::Length(Out()); ++i) {
      const ScriptValue& e = *Translate<ScriptValue>(ScriptArray::ElementAddress(Out(), i));
      elements.push_back({e.payload, e.type});
    }
    return elements;
  }

  orv::testing::ImageBuilder image_;
  u32 out_ = 0;
};

constexpr s32 kU = ScriptType::UInt;
constexpr s32 kI = ScriptType::Int;

TEST_F(ScriptEventQueueTest, TheHundredAndTwentyNinthPostIsRefusedAndKeepsItsValue) {
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* text = frame.as<ScriptValue>();
  *text = ScriptValue{};
  text->SetString(image_.Text("event"));
  // ScriptString::Count is asked about the address two bytes below the payload, not about the
  // payload itself.
  const u32 block = text->payload - 2;
  for (u32 i = 0; i < Q::kCapacity; ++i) {
    ASSERT_EQ(Q::Post(1, 0, 1, text, 0), 1u) << i;
  }
  EXPECT_EQ(Q::Post(1, 0, 1, text, 0), 0u);
  EXPECT_EQ(Q::PostedCount(), Q::kCapacity);
  // The 128 stored entries hold one reference each and text holds its own, which makes 129.
  EXPECT_EQ(ScriptString::Count(block), Q::kCapacity + 1) << "the refused post took no reference";
  EXPECT_EQ(Post(1, NameId("nobody"), 1, 0, 0), 0u) << "a directed event needs a live instance of its key";
  Q::Drain();
  // All 128 events were posted with target 0, so this one call withdraws the lot and leaves only
  // text's reference.
  Q::CancelDelivered(0);
  EXPECT_EQ(ScriptString::Count(block), 1u);
  text->Release();
}

TEST_F(ScriptEventQueueTest, AnEventWithWordCZeroIsNeverReadAndFreesItsEntryForTheNext) {
  ASSERT_EQ(Post(0xA1, 0, 0, 5, 0xD1), 1u);
  ASSERT_EQ(Post(0xA2, 0, 0x22, 6, 0xD2), 1u);
  Q::Drain();
  EXPECT_EQ(Q::PostedCount(), 0u);
  EXPECT_EQ(Q::DeliveredEntry(0).wordC, 0x22u) << "the second event took the entry the first left free";
  EXPECT_EQ(Q::DeliveredEntry(1).wordC, 0u);
  // The order is D, target, C, value, A. Only the value keeps the type it was posted with; the
  // four words around it come back as UInt.
  EXPECT_EQ(Read(NameId("solo")), (std::vector<Element>{{0xD2, kU}, {0, kU}, {0x22, kU}, {6, kI}, {0xA2, kU}}));
}

TEST_F(ScriptEventQueueTest, ADirectedEventGoesToTheFirstReaderAndAnUndirectedOneToEveryReadForOneUpdate) {
  ASSERT_EQ(Post(0xA1, NameId("twin"), 0x11, 1, 0), 1u);
  ASSERT_EQ(Post(0xA2, 0, 0x22, 2, 1), 1u);
  EXPECT_TRUE(Read(NameId("twin")).empty()) << "posted events are read only after the next drain";
  // Both events are delivered here, the directed one into entry 0 and the other into entry 1. The
  // closing withdrawal matches target 0 only, so entry 0 outlives the update.
  ScriptInstancePool::Update();
  const std::vector<Element> both = {{0, kU}, {NameId("twin"), kU}, {0x11, kU}, {1, kI},   {0xA1, kU}, {1, kU},
                                     {0, kU}, {0x22, kU},           {2, kI},    {0xA2, kU}};
  const std::vector<Element> everyone = {{1, kU}, {0, kU}, {0x22, kU}, {2, kI}, {0xA2, kU}};
  // Update withdrew the undirected one at its end; post it again for this step.
  ASSERT_EQ(Post(0xA2, 0, 0x22, 2, 1), 1u);
  // Entry 0 is still taken by the directed event, so the event posted again lands in entry 1,
  // which gives the order the first read expects.
  Q::Drain();
  EXPECT_EQ(Read(NameId("twin")), both) << "ten elements in table order";
  EXPECT_EQ(Read(NameId("twin")), everyone) << "the second twin finds the directed event consumed";
  EXPECT_EQ(Read(NameId("solo")), everyone);
  Q::CancelDelivered(0);
  EXPECT_TRUE(Read(NameId("solo")).empty()) << "the undirected event lived for one update";
}

TEST_F(ScriptEventQueueTest, APostedStringIsBackToItsCountOnceItsEventIsConsumedOrWithdrawn) {
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* text = frame.as<ScriptValue>();
  *text = ScriptValue{};
  text->SetString(image_.Text("payload"));
  const u32 block = text->payload - 2;
  ASSERT_EQ(Q::Post(1, NameId("solo"), 1, text, 0), 1u);
  ASSERT_EQ(Q::Post(1, 0, 2, text, 0), 1u);
  // One reference each for text, the directed entry and the undirected entry.
  EXPECT_EQ(ScriptString::Count(block), 3u);
  Q::Drain();
  EXPECT_EQ(ScriptString::Count(block), 3u) << "the delivered entries hold the references now";
  EXPECT_EQ(Read(NameId("solo")).size(), 10u);
  // The array that was read holds the string too, so it has to go before the count can show what
  // the queue still holds.
  Out()->Release();
  *Out() = ScriptValue{};
  EXPECT_EQ(ScriptString::Count(block), 2u) << "the directed event was consumed";
  Q::CancelDelivered(0);
  EXPECT_EQ(ScriptString::Count(block), 1u) << "the undirected one was withdrawn";
  text->Release();
}

TEST_F(ScriptEventQueueTest, EventsFindingTheDeliveredTableFullAreDroppedAndResetEmptiesEveryValue) {
  for (u32 i = 0; i < Q::kCapacity; ++i) {
    // The values run from 0 to 127, so each entry can be recognised by its payload.
    ASSERT_EQ(Post(1, NameId("solo"), 1, i, 0), 1u);
  }
  Q::Drain();
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* text = frame.as<ScriptValue>();
  *text = ScriptValue{};
  text->SetString(image_.Text("late"));
  const u32 block = text->payload - 2;
  // Accepted although the delivered table is full: the capacity test looks at the posted count,
  // which the drain set back to 0.
  ASSERT_EQ(Q::Post(1, 0, 1, text, 0), 1u);
  Q::Drain();
  EXPECT_EQ(ScriptString::Count(block), 1u) << "dropped, its reference released";
  // The last entry still has its first value, so the late event overwrote nothing.
  EXPECT_EQ(Q::DeliveredEntry(127).value.payload, 127u);
  Q::Reset();
  EXPECT_EQ(Q::DeliveredEntry(127).value.type, ScriptType::Nil);
  EXPECT_EQ(Q::DeliveredEntry(127).wordC, 1u) << "only the values change";
  text->Release();
}

TEST_F(ScriptEventQueueTest, EndingTheInstancesOfAKeyWithdrawsTheirDeliveries) {
  ASSERT_EQ(Post(1, NameId("twin"), 1, 1, 0), 1u);
  ASSERT_EQ(Post(1, NameId("solo"), 2, 2, 0), 1u);
  Q::Drain();
  // No script code is running at this point, so both twins end at once and withdraw what was
  // addressed to their key. Entry 1 is addressed to solo and stays.
  ScriptInstancePool::EndByKey(NameId("twin"));
  EXPECT_EQ(Q::DeliveredEntry(0).wordC, 0u);
  EXPECT_EQ(Q::DeliveredEntry(1).wordC, 2u);
}

// A broken array descriptor whose creation yields no array: the read
// raises the assertion and leaves every event where it was.
u32 CreateNothing(u32, u32) { return 0; }

TEST_F(ScriptEventQueueTest, WithoutAnArrayTheReadAnswersZeroAndConsumesNothing) {
  ASSERT_EQ(Post(1, NameId("solo"), 1, 1, 0), 1u);
  Q::Drain();
  auto& descriptor = *Translate<ScriptTypeDescriptor>(ScriptArray::Descriptor());
  const u32 table = descriptor.classTable;
  std::vector<u32> slots(ScriptTypeSlot::Count);
  // The whole table is copied so that creation is the only operation that differs.
  for (u32 i = 0; i < ScriptTypeSlot::Count; ++i) {
    slots[i] = Load<u32>(table + 4 * i);
  }
  // Slot constants are byte offsets into the class table, so dividing by 4 gives the index in the
  // vector.
  slots[ScriptTypeSlot::Create / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&CreateNothing>, "CreateNothing");
  descriptor.classTable = image_.DispatchTable(slots);
  orv::testing::ScopedLogCapture log;
  *Out() = ScriptValue{0x55, ScriptType::Int};
  EXPECT_EQ(Q::ReadForInstance(NameId("solo"), Out()), 0u);
  EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)"));
  EXPECT_EQ(Out()->payload, 0x55u) << "the output is untouched";
  EXPECT_EQ(Q::DeliveredEntry(0).wordC, 1u) << "the directed event is still there";
  // The descriptor lives in guest memory and serves every array, so the real table has to be back
  // before the next read. That read then gets the five elements of the event the failed one left
  // behind.
  descriptor.classTable = table;
  EXPECT_EQ(Read(NameId("solo")).size(), 5u);
}

}  // namespace
