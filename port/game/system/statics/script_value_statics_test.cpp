/*
 * Checks the static script values in guest memory: what start-up stores, what it leaves alone, and
 * what the exit routines release and in which order. Each test runs just the initialisers it
 * needs, and those that look at the teardown plant values by address and then call
 * RunExitRoutines. A recording dispatch table takes the place of a type's operations, so the
 * payloads passed to Release show the order, and failed checks are counted from the log.
 */
#include "port/game/system/statics/script_value_statics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/instance/script_event_queue.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;
using orv::testing::ScopedLogCapture;

// A failed GuestCheck appears in the log as a message with this marker, so the result is the
// number of failed checks.
u32 AssertionsIn(const ScopedLogCapture& log) {
  const std::vector<std::string> messages = log.Messages();
  return static_cast<u32>(std::count_if(messages.begin(), messages.end(),
                                        [](const std::string& m) { return m.find("(type 22)") != std::string::npos; }));
}

u32 EntryAddress(u32 table, u32 i) { return table + i * sizeof(ScriptEventEntry); }
u32 SlotAddress(u32 i) { return ScriptInstancePool::kSlots + i * sizeof(ScriptInstanceSlot); }

// Each test gets its own image memory and one recording class. RecordedType and String build the
// two kinds of counted value that the teardown meets: one released through a descriptor, one
// through the count in front of its text.
class ScriptValueStaticsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_ = std::make_unique<ImageBuilder>();
    recorder_ = std::make_unique<RecordingClass>(*image_);
  }
  void TearDown() override {
    // The recorder was built on the image, so it goes first.
    recorder_.reset();
    image_.reset();
    GuestTest::TearDown();
  }
  // A registered type whose every operation is recorded.
  s32 RecordedType() {
    // The class table is the descriptor's first word, so storing the recorder's table there sends
    // virtual calls on the descriptor to the recorder. The result is the code that Register
    // assigned.
    const u32 descriptor = image_->Reserve(sizeof(ScriptTypeDescriptor), 4);
    Store<u32>(descriptor, recorder_->table());
    return ScriptTypeRegistry::Register(descriptor);
  }
  // A counted string with `count` references.
  u32 String(u16 count) {
    // The two-byte count sits in front of the text, and the value's payload is the text's address,
    // not the block's. That is why the tests read the count at payload - 2.
    const u32 block = SmallBlockAlloc(8);
    Store<u16>(block, count);
    Store<u8>(block + ScriptString::kTextOffset, 0);
    return block + ScriptString::kTextOffset;
  }

  std::unique_ptr<ImageBuilder> image_;
  std::unique_ptr<RecordingClass> recorder_;
};

TEST_F(ScriptValueStaticsTest, TheTablesAndSlotsStartNilAndKeepWhatTheyDoNotOwn) {
  // Bytes the image leaves in the arrays: everything the initialisers do not
  // store keeps them.
  tol::memory::Fill(ScriptEventQueue::kPosted, 0xAB, 2 * 128 * sizeof(ScriptEventEntry));
  // The fill above covers both event tables in one go, which counts on the delivered table lying
  // directly behind the posted one.
  tol::memory::Fill(ScriptInstancePool::kSlots, 0xAB, 48 * sizeof(ScriptInstanceSlot));
  for (u32 init : {ScriptValueStatics::kEventQueueInit, ScriptValueStatics::kEventQueueCopyInit,
                   ScriptValueStatics::kInstanceSlotsInit}) {
    GuestCall(init);
  }
  struct Word {
    u32 offset;
    u32 width;
    u32 value;
  };
  // Payload is at offset 16 and type at 20. Entry 0 also has 4, 8 and 12 cleared, while offset 0
  // keeps the fill in either kind of entry.
  const Word first_entry[] = {{0, 4, 0xABABABAB}, {4, 4, 0}, {8, 4, 0}, {12, 4, 0}, {16, 4, 0}, {20, 4, 0}};
  const Word other_entry[] = {{0, 4, 0xABABABAB},  {4, 4, 0xABABABAB}, {8, 4, 0xABABABAB},
                              {12, 4, 0xABABABAB}, {16, 4, 0},         {20, 4, 0}};
  // Picks the load by width, so a one-byte or two-byte field is compared without the bytes next to
  // it.
  auto read = [](u32 address, u32 width) -> u32 {
    return width == 4 ? Load<u32>(address) : width == 2 ? Load<u16>(address) : Load<u8>(address);
  };
  for (u32 table : {ScriptEventQueue::kPosted, ScriptEventQueue::kDelivered}) {
    // The first entry, its neighbour, one in the middle and the last: enough to see the special
    // case at 0 and a loop that stops early.
    for (u32 i : {0u, 1u, 64u, 127u}) {
      for (const Word& w : i == 0 ? std::vector<Word>(std::begin(first_entry), std::end(first_entry))
                                  : std::vector<Word>(std::begin(other_entry), std::end(other_entry))) {
        EXPECT_EQ(read(EntryAddress(table, i) + w.offset, w.width), w.value)
            << std::hex << table << " entry " << std::dec << i << " +" << w.offset;
      }
    }
  }
  // The machine starts 8 bytes into the slot with its class table. Offset 60 is the bind flag at
  // 1, and 61 is the byte behind it, which must keep 0xAB; a store wider than one byte would show
  // there. The mailbox has its payload at 68 and its type at 72.
  const Word slot_words[] = {{0, 4, 0xABABABAB},  {4, 4, 0xABABABAB},  {8, 4, InstanceScriptVm::ClassTable()},
                             {12, 4, 0xABABABAB}, {16, 4, 0},          {20, 4, 0},
                             {24, 4, 0},          {28, 2, 0},          {30, 2, 0},
                             {32, 2, 0},          {36, 4, 0xABABABAB}, {40, 4, 0xABABABAB},
                             {44, 4, 0},          {48, 4, 0},          {52, 4, 0},
                             {56, 4, 0},          {60, 1, 1},          {61, 1, 0xAB},
                             {64, 4, 0xABABABAB}, {68, 4, 0},          {72, 4, 0}};
  for (u32 i : {0u, 1u, 47u}) {
    for (const Word& w : slot_words) {
      EXPECT_EQ(read(SlotAddress(i) + w.offset, w.width), w.value) << "slot " << i << " +" << w.offset;
    }
  }
  EXPECT_EQ(Load<u32>(SlotAddress(48)), 0u) << "nothing past the last slot";
  // One exit routine for each of the three initialisers.
  EXPECT_EQ(ExitRoutineCount(), 3u);
}

TEST_F(ScriptValueStaticsTest, TheQueueTeardownReleasesFromTheLastEntryAndWritesNothing) {
  const s32 type = RecordedType();
  GuestCall(ScriptValueStatics::kEventQueueInit);
  for (u32 i : {0u, 5u, 127u}) {
    // The payloads tell the entries apart: 0x100 + 127 is 0x17F and 0x100 + 5 is 0x105.
    Store<u32>(EntryAddress(ScriptEventQueue::kPosted, i) + 16, 0x100 + i);
    Store<u32>(EntryAddress(ScriptEventQueue::kPosted, i) + 20, static_cast<u32>(type));
  }
  // One string on its last reference and one with a second holder, to see both outcomes of a
  // release.
  const u32 freed = String(1);
  const u32 shared = String(2);
  *Translate<ScriptValue>(EntryAddress(ScriptEventQueue::kPosted, 3) + 16) = ScriptValue{freed, ScriptType::String};
  *Translate<ScriptValue>(EntryAddress(ScriptEventQueue::kPosted, 4) + 16) = ScriptValue{shared, ScriptType::String};
  RunExitRoutines();
  std::vector<u32> released;
  for (const auto& call : recorder_->CallsTo(ScriptTypeSlot::Release)) {
    // The recorder keeps the object apart, so r[0] is the first argument after it, here the
    // payload.
    released.push_back(call.r[0]);
  }
  EXPECT_EQ(released, (std::vector<u32>{0x17F, 0x105, 0x100}));
  EXPECT_TRUE(recorder_->CallsTo(ScriptTypeSlot::AddRef).empty());
  EXPECT_EQ(Load<u16>(shared - 2), 1) << "a shared string is only decremented";
  // Allocating the same size again returns the block just freed, which starts 2 bytes before the
  // text.
  EXPECT_EQ(SmallBlockAlloc(8), freed - 2) << "the last reference freed the block";
  EXPECT_EQ(Load<u32>(EntryAddress(ScriptEventQueue::kPosted, 127) + 16), 0x17Fu) << "values stay as they were";
}

TEST_F(ScriptValueStaticsTest, ABadTypeIsReportedAndSkippedAndATypeWithoutDescriptorIsNotCalled) {
  const s32 type = RecordedType();
  GuestCall(ScriptValueStatics::kEventQueueCopyInit);
  // The count is also the next unused code. Raising it by one makes that code pass the range check
  // although its table entry is still 0.
  const u32 empty_type = static_cast<u32>(ScriptTypeRegistry::Count());
  Store<u32>(kScriptTypeCountAddress, empty_type + 1);  // a code whose table entry is 0
  // Entries 0 and 4 hold the recorded type, 1 a negative code, 2 a code past the count and 3 the
  // code without a descriptor. Going backwards, the recorder therefore sees payload 5, then 1.
  const ScriptValue values[] = {{1, type}, {2, -1}, {3, 500}, {4, static_cast<s32>(empty_type)}, {5, type}};
  for (u32 i = 0; i < 5; ++i) {
    *Translate<ScriptValue>(EntryAddress(ScriptEventQueue::kDelivered, i) + 16) = values[i];
  }
  ScopedLogCapture log;
  RunExitRoutines();
  EXPECT_EQ(AssertionsIn(log), 2u) << "the negative code and the one past the count";
  std::vector<u32> released;
  for (const auto& call : recorder_->CallsTo(ScriptTypeSlot::Release)) {
    released.push_back(call.r[0]);
  }
  EXPECT_EQ(released, (std::vector<u32>{5, 1}));
}

TEST_F(ScriptValueStaticsTest, TheSlotTeardownFreesEveryStackAndDropsOneModuleReference) {
  const s32 type = RecordedType();
  GuestCall(ScriptValueStatics::kInstanceSlotsInit);
  // Slot 2 with a module bound twice, slot 1 with a broken module count,
  // slot 0 without a module; every slot has a stack.
  const u32 bound = image_->Reserve(sizeof(ScriptModule), 4);
  const u32 broken = image_->Reserve(sizeof(ScriptModule), 4);
  Translate<ScriptModule>(bound)->referenceCount = 2;
  Translate<ScriptModule>(broken)->referenceCount = 0;
  const u32 modules[] = {0, broken, bound};
  for (u32 i = 0; i < 3; ++i) {
    ScriptInstanceSlot& slot = *Translate<ScriptInstanceSlot>(SlotAddress(i));
    slot.key = 0x51 + i;
    slot.vm.base.module = modules[i];
    // Room for 4 values: 16 bytes of payloads at 4 bytes each and 4 type codes at 1 byte each,
    // matching the capacity set below.
    slot.vm.base.payloads = SmallBlockAlloc(16);
    slot.vm.base.types = SmallBlockAlloc(4);
    slot.vm.base.capacity = 4;
    // Payloads 0x200 to 0x202 mark the slot, so the release order can be read off.
    slot.mailbox = ScriptValue{0x200 + i, type};
  }
  ScopedLogCapture log;
  RunExitRoutines();
  // Slot 0 and the 45 slots not set up have module 0 and never reach the check.
  EXPECT_EQ(AssertionsIn(log), 1u) << "the module whose count is not positive";
  EXPECT_EQ(Translate<ScriptModule>(bound)->referenceCount, 1);
  EXPECT_EQ(Translate<ScriptModule>(broken)->referenceCount, 0) << "not driven below 0";
  std::vector<u32> released;
  for (const auto& call : recorder_->CallsTo(ScriptTypeSlot::Release)) {
    released.push_back(call.r[0]);
  }
  EXPECT_EQ(released, (std::vector<u32>{0x202, 0x201, 0x200})) << "slot 47 first, slot 0 last";
  // Covers all 48 slots, not only the 3 set up: an unused machine must also end with the base
  // table and an empty stack.
  for (u32 i = 0; i < 48; ++i) {
    const ScriptInstanceSlot& slot = *Translate<ScriptInstanceSlot>(SlotAddress(i));
    EXPECT_EQ(slot.vm.base.classTable, ScriptVm::BaseClassTable()) << i;
    EXPECT_EQ(slot.vm.base.module, 0u) << i;
    EXPECT_EQ(slot.vm.base.payloads, 0u) << i;
    EXPECT_EQ(slot.vm.base.types, 0u) << i;
    EXPECT_EQ(slot.vm.base.capacity, 0u) << i;
  }
  EXPECT_EQ(Translate<ScriptInstanceSlot>(SlotAddress(1))->key, 0x52u) << "keys stay";
}

TEST_F(ScriptValueStaticsTest, TheSharedNilValuesTakeAReferenceAndReleaseItAtExit) {
  // Nil's own table entry is a recorded descriptor here.
  const u32 descriptor = image_->Reserve(sizeof(ScriptTypeDescriptor), 4);
  Store<u32>(descriptor, recorder_->table());
  // Entry 0 is the first word of the type table, so a store at the table's address replaces nil's
  // descriptor.
  Store<u32>(kScriptTypeTableAddress, descriptor);
  for (u32 init : {ScriptValueStatics::kStateTreeNilInit, ScriptValueStatics::kStaticValueInit,
                   ScriptValueStatics::kNilValueInit}) {
    GuestCall(init);
  }
  // Three initialisers ran, but only InitNilScriptValue calls AddRef; the other two just register
  // their release.
  EXPECT_EQ(recorder_->Slots(), (std::vector<u32>{ScriptTypeSlot::AddRef}));
  EXPECT_EQ(recorder_->calls()[0].object, descriptor);
  EXPECT_EQ(recorder_->calls()[0].r[0], 0u) << "the nil payload";
  RunExitRoutines();
  // Each of the three values holds type 0, so each release goes through entry 0 to the recorder.
  EXPECT_EQ(recorder_->Slots(), (std::vector<u32>{ScriptTypeSlot::AddRef, ScriptTypeSlot::Release,
                                                  ScriptTypeSlot::Release, ScriptTypeSlot::Release}));
  // The descriptor was reserved from image_, which TearDown resets, so the table lets go of it
  // here.
  Store<u32>(kScriptTypeTableAddress, 0);
}

TEST_F(ScriptValueStaticsTest, TheNilReferenceWithoutAnyTypeIsReportedAndItsReleaseStillRegistered) {
  const s32 count = ScriptTypeRegistry::Count();
  // With a count of 0 the check in InitNilScriptValue fails before entry 0 is read. The old count
  // is put back at the end.
  Store<s32>(kScriptTypeCountAddress, 0);
  ScopedLogCapture log;
  InitNilScriptValue();
  EXPECT_EQ(AssertionsIn(log), 1u);
  EXPECT_EQ(ExitRoutineCount(), 1u);
  Store<s32>(kScriptTypeCountAddress, count);
}

}  // namespace
