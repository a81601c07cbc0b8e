/*
 * Runs the registry's operations against guest memory built for each test, with scripted voices,
 * streams and update objects standing in for real ones. The fixture binds small host functions
 * into a dispatch table; they append to file-level vectors, which SetUp clears, so a test can
 * check who was called and in what order. Tests write the lists straight into the registry's
 * record and then call the static operation. Several also compare the lock trace, in which a
 * positive number is a lock class being entered and its negative the same class being left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/voice_pool.h"
#include "port/game/sound/service/object_registry.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::LockTrace;
using playable_test::PlayableObjects;

// These repeat the offsets used by the registry's sources, whose own constants sit in anonymous
// namespaces and cannot be reached from here.
constexpr u32 kClaimSlot = 136;
constexpr u32 kReleaseSlot = 140;
constexpr u32 kBusyByte = 120;
// A distinctive value: seeing it come back from ReleaseVoice shows that the voice's own answer was
// passed on.
constexpr u32 kVoiceReleaseAnswer = 0x77;

// What the scripted voices and items were asked, in order.
struct VoiceCall {
  u32 voice;
  u32 slot;
  // Lets a whole vector of calls be compared in one expectation, order included.
  bool operator==(const VoiceCall&) const = default;
};
std::vector<VoiceCall> g_voice_calls;
std::vector<u32> g_released_items;
u32 g_update_object_answer = 0;
std::vector<u32> g_update_object_elapsed;

// Sets the busy byte because AcquireVoice leaves that to the voice. Without it a second search
// would find the same voice free.
u32 ClaimVoice(u32 voice) {
  g_voice_calls.push_back({voice, kClaimSlot});
  Store<u8>(voice + kBusyByte, 1);
  return 0;
}
u32 ReleaseVoiceSlot(u32 voice) {
  g_voice_calls.push_back({voice, kReleaseSlot});
  return kVoiceReleaseAnswer;
}
// Recorded as slot 0, the place in the table it is bound to.
void DestroyInPlace(u32 object, u32 flags) {
  EXPECT_EQ(flags, 0u) << "the memory stays with its arena";
  g_voice_calls.push_back({object, 0});
}
// Recorded as slot 28, so the arena test can see it arrive before the destroy of the same object.
u32 LeaveFifthList(u32 object) {
  g_voice_calls.push_back({object, 28});
  return 0;
}
// Leaves the stream's state word alone, so a test that wants the stream busy afterwards has to set
// the word itself.
u32 LendStream(u32 stream) {
  g_voice_calls.push_back({stream, 124});
  return 0;
}
// Serves as the item release in the teardown test and as slot 136 in the forwarding test; both
// only need the index recorded.
u32 ReleaseItem(u32 /*registry*/, u32 index) {
  g_released_items.push_back(index);
  return 0;
}
// Bound as the update in one test and as the refresh in another. The refresh passes no elapsed
// time, so there only the number of records means anything.
u32 UpdateObject(u32 /*object*/, u32 elapsed) {
  g_update_object_elapsed.push_back(elapsed);
  return g_update_object_answer;
}

// Reads up to the capacity, not the size, so gaps and cleared tail slots show in the comparison.
std::vector<u32> Slots(const IndexedList& list) {
  std::vector<u32> out;
  for (s32 i = 0; i < list.capacity; ++i) out.push_back(Load<u32>(list.data + static_cast<u32>(i) * 4));
  return out;
}

class RegistryVoicesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_voice_calls.clear();
    g_released_items.clear();
    g_update_object_elapsed.clear();
    g_update_object_answer = 0;
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    // Slots are byte offsets of four-byte words, so slot 140 is index 35 and the table needs 36
    // words. Slots not bound below stay 0.
    std::vector<u32> slots(kReleaseSlot / 4 + 1, 0);
    slots[kClaimSlot / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&ClaimVoice>, "Voice claim");
    slots[kReleaseSlot / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&ReleaseVoiceSlot>, "Voice release");
    slots[0] = orv::testing::ImageBuilder::Bind(GuestEntry<&DestroyInPlace>, "Destroy in place");
    slots[124 / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&LendStream>, "Lend stream");
    slots[28 / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&LeaveFifthList>, "Leave the fifth list");
    voiceTable_ = image_.DispatchTable(slots);
    out_ = image_.Reserve(4, 4);
  }
  // Mirrors SetUp: the scripted objects were made after the base fixture was ready, so they go
  // before it is taken down.
  void TearDown() override {
    objects_.reset();
    GuestTest::TearDown();
  }
  u32 registry() const { return objects_->registry(); }
  ServiceObject& S() { return objects_->record(); }
  LockTrace& locks() { return objects_->locks(); }
  // The size becomes the number of nonzero entries, not the number of slots in use: {0, a} gives a
  // size of 1. A test whose walk must get past a gap raises the size afterwards.
  void Fill(IndexedList& list, s32 capacity, const std::vector<u32>& entries) {
    list.data = image_.Reserve(static_cast<u32>(capacity) * 4, 4);
    list.capacity = capacity;
    s32 count = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      Store<u32>(list.data + static_cast<u32>(i) * 4, entries[i]);
      count += entries[i] != 0 ? 1 : 0;
    }
    list.size = count;
  }
  // A voice with its busy byte set as given.
  u32 Voice(u32 identifier, bool busy) {
    const u32 voice = image_.Object(voiceTable_, 368);
    Store<u32>(voice + 8, identifier);
    Store<u8>(voice + kBusyByte, busy ? 1 : 0);
    return voice;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  u32 voiceTable_ = 0;
  u32 out_ = 0;
};

// A mode of -1 keeps the pools out of it, so each row sees only the ring search. In the row that
// starts at 7 with four voices, 7 % 4 picks index 3, and (3 + 1) % 4 leaves the start at 0.
TEST_F(RegistryVoicesTest, TheVoiceSearchTakesTheNextFreeVoiceFromItsStartAndMovesThePastIt) {
  struct Row {
    const char* what;
    u16 start;
    std::vector<bool> busy;
    s32 picked;  // -1: none
    u16 newStart;
  };
  const Row rows[] = {
      {"start 3, only voice 1 free: 3, 0, 1 visited", 3, {true, false, true, true}, 1, 2},
      {"all free from 0", 0, {false, false, false}, 0, 1},
      {"the last voice wraps the start to 0", 2, {false, false, false}, 2, 0},
      {"a start past the count wraps", 7, {false, false, false, false}, 3, 0},
      {"every voice busy", 1, {true, true}, -1, 1},
  };
  for (const Row& row : rows) {
    std::vector<u32> voices;
    for (size_t i = 0; i < row.busy.size(); ++i) voices.push_back(Voice(0x100 + static_cast<u32>(i), row.busy[i]));
    Fill(S().voices, static_cast<s32>(voices.size()), voices);
    S().voiceSearchStart = row.start;
    g_voice_calls.clear();
    // A leftover value in the out word proves that a failed search writes 0 there instead of
    // leaving it untouched.
    Store<u32>(out_, 0xDEAD);
    const u32 answer = ObjectRegistry::AcquireVoice(registry(), out_, 0, 0, 0, -1);
    if (row.picked < 0) {
      EXPECT_EQ(answer, ObjectRegistry::kNoVoiceFree) << row.what;
      EXPECT_EQ(Load<u32>(out_), 0u) << row.what;
      EXPECT_TRUE(g_voice_calls.empty()) << row.what;
    } else {
      const u32 voice = voices[static_cast<size_t>(row.picked)];
      EXPECT_EQ(answer, 0u) << row.what;
      EXPECT_EQ(Load<u32>(out_), voice) << row.what;
      EXPECT_EQ(g_voice_calls, (std::vector<VoiceCall>{{voice, kClaimSlot}})) << row.what << ": claimed once";
    }
    EXPECT_EQ(u16{S().voiceSearchStart}, row.newStart) << row.what;
  }
}

// A mode of 0 looks for a pool first; none is listed here, so the voice list answers.
TEST_F(RegistryVoicesTest, AnEmptyOrGappedVoiceListAnswers15WithNoVoice) {
  Fill(S().voices, 4, {});
  Store<u32>(out_, 0xDEAD);
  EXPECT_EQ(ObjectRegistry::AcquireVoice(registry(), out_, 0, 0, 0, 0), ObjectRegistry::kNoVoiceFree);
  EXPECT_EQ(Load<u32>(out_), 0u);

  // A count above the slots that hold voices: the empty slot is passed over.
  const u32 free_voice = Voice(0x200, false);
  Fill(S().voices, 3, {0, free_voice, 0});
  // Fill counted one voice, and a size of 1 would end the search at the empty slot 0. With 3 the
  // search reaches slot 1 and leaves the start at (1 + 1) % 3 = 2.
  S().voices.size = 3;
  S().voiceSearchStart = 0;
  EXPECT_EQ(ObjectRegistry::AcquireVoice(registry(), out_, 0, 0, 0, 0), 0u);
  EXPECT_EQ(Load<u32>(out_), free_voice);
  EXPECT_EQ(u16{S().voiceSearchStart}, 2u);
}

// The three rows separate a pool that answers with nothing, a pool that is never looked up, and an
// identifier no pool has. Only the last two reach the voice list.
TEST_F(RegistryVoicesTest, APoolNamedByItsIdentifierAnswersUnlessTheModeIsNegative) {
  const u32 voice = Voice(0x300, false);
  Fill(S().voices, 1, {voice});
  const u32 pool = objects_->NewObject(0x99, playable_test::kOtherType);
  Fill(S().searchable, 2, {pool});
  struct Row {
    const char* what;
    u32 poolId;
    s32 mode;
    u32 answer;
    bool gotVoice;
    // Looking up a pool takes lock class 2, so an empty trace shows that a negative mode does not
    // even search for one.
    LockTrace locks;
  };
  const Row rows[] = {
      {"the pool (with no entries yet) answers", 0x99, 0, 1, false, {2, -2}},
      {"a negative mode skips the pool", 0x99, -1, 0, true, {}},
      {"an unknown pool: the voice list", 0x98, 3, 0, true, {2, -2}},
  };
  for (const Row& row : rows) {
    // A row that claims the voice leaves its busy byte set, which would make the next row find
    // nothing.
    Store<u8>(voice + kBusyByte, 0);
    locks().clear();
    EXPECT_EQ(ObjectRegistry::AcquireVoice(registry(), out_, 0, 0, row.poolId, row.mode), row.answer) << row.what;
    EXPECT_EQ(Load<u32>(out_), row.gotVoice ? voice : 0u) << row.what;
    EXPECT_EQ(locks(), row.locks) << row.what;
  }
}

// Uses a constructed VoicePool with a single free entry, while a free voice also waits in the
// voice list. If the pool were bypassed, the listed voice would come back instead.
TEST_F(RegistryVoicesTest, ASoundNamingAPoolGetsThePoolsVoiceAndGivesItBackThere) {
  const u32 listed = Voice(0x500, false);
  Fill(S().voices, 1, {listed});
  const u32 pool = image_.Reserve(sizeof(VoicePool));
  VoicePool::Construct(pool, registry());
  Translate<VoicePool>(pool)->base.identifier = 0x99;
  const u32 pooled = Voice(0x501, false);
  const u32 entries = image_.Reserve(sizeof(VoicePoolEntry), 4);
  *Translate<VoicePoolEntry>(entries) = {pooled, VoicePool::kFree, 0, 0};
  Translate<VoicePool>(pool)->entries = entries;
  Translate<VoicePool>(pool)->entryCount = 1;
  Fill(S().searchable, 2, {pool});
  // The mode of 6 ends up as the entry's priority, and the fourth argument, 0x55, as its callback
  // argument.
  EXPECT_EQ(ObjectRegistry::AcquireVoice(registry(), out_, 0x1234, 0x55, 0x99, 6), 0u);
  EXPECT_EQ(Load<u32>(out_), pooled);
  EXPECT_EQ(Translate<VoicePoolEntry>(entries)->priority, 6);
  EXPECT_EQ(Translate<VoicePoolEntry>(entries)->callbackArgument, 0x55u);
  EXPECT_TRUE(g_voice_calls.empty()) << "the voice list is not asked";
  // Taken: an equal priority gets nothing from the pool.
  EXPECT_EQ(ObjectRegistry::AcquireVoice(registry(), out_, 0, 0, 0x99, 6), 0u);
  // The answer was 0 although no voice was handed out, so a caller has to check the out word as
  // well as the answer.
  EXPECT_EQ(Load<u32>(out_), 0u);
  // An answer of 0 rather than 0x77 shows that the pool took the voice back and the voice's own
  // release was not called.
  EXPECT_EQ(ObjectRegistry::ReleaseVoice(registry(), pooled, 0x99), 0u);
  EXPECT_EQ(Translate<VoicePoolEntry>(entries)->priority, VoicePool::kFree);
  EXPECT_TRUE(g_voice_calls.empty());
}

TEST_F(RegistryVoicesTest, AVoiceGoesBackThroughItsOwnReleaseOnlyWhenTheVoiceListHoldsIt) {
  const u32 listed = Voice(0x400, true), stranger = Voice(0x401, true);
  Fill(S().voices, 3, {0, listed});
  // Fill counted one entry, but the voice sits in slot 1 and the search stops at the size. Raising
  // it to 2 brings the voice within reach.
  S().voices.size = 2;
  const u32 pool = objects_->NewObject(0x99, playable_test::kOtherType);
  Fill(S().searchable, 1, {pool});
  locks().clear();
  EXPECT_EQ(ObjectRegistry::ReleaseVoice(registry(), listed, 0), kVoiceReleaseAnswer);
  // Class 1 guards the voice list. There is no pair for class 2, because a pool identifier of 0
  // skips the pool lookup.
  EXPECT_EQ(locks(), (LockTrace{1, -1}));
  EXPECT_EQ(ObjectRegistry::ReleaseVoice(registry(), listed, 0x99), kVoiceReleaseAnswer)
      << "a pool that does not take it back";
  EXPECT_EQ(ObjectRegistry::ReleaseVoice(registry(), stranger, 0), ObjectRegistry::kVoiceNotListed);
  // Two releases of the listed voice and nothing for the stranger: a voice outside the list is
  // refused without being called.
  EXPECT_EQ(g_voice_calls, (std::vector<VoiceCall>{{listed, kReleaseSlot}, {listed, kReleaseSlot}}));
}

// The three adds differ only in the list they fill and the lock they take, so one loop covers them
// through a function pointer and a member pointer.
TEST_F(RegistryVoicesTest, SlotListAndPoolAddsFillTheLowestGapUnderTheirClass) {
  struct Row {
    const char* add;
    u32 (*call)(u32, u32);
    IndexedList ServiceObject::*list;
    LockTrace lock;
  };
  const Row rows[] = {
      {"first slot", ObjectRegistry::AddToFirstSlotList, &ServiceObject::firstSlots, {3, -3}},
      {"second slot", ObjectRegistry::AddToSecondSlotList, &ServiceObject::secondSlots, {4, -4}},
      {"voice pool", ObjectRegistry::AddVoicePool, &ServiceObject::searchable, {2, -2}},
  };
  for (const Row& row : rows) {
    IndexedList& list = S().*row.list;
    const u32 a = objects_->NewObject(1, 0), b = objects_->NewObject(2, 0), c = objects_->NewObject(3, 0);
    // Slot 0 is the gap. The first add must fill it, giving {b, a}, and the second then meets a
    // full list.
    Fill(list, 2, {0, a});
    locks().clear();
    EXPECT_EQ(row.call(registry(), b), 0u) << row.add;
    EXPECT_EQ(Slots(list), (std::vector<u32>{b, a})) << row.add;
    EXPECT_EQ(locks(), row.lock) << row.add;
    // The capture starts after the successful add, so the warning found below belongs to the
    // refused one.
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(row.call(registry(), c), 0u) << row.add << ": full, still 0";
    EXPECT_EQ(Slots(list), (std::vector<u32>{b, a})) << row.add;
    EXPECT_TRUE(log.Contains("list full")) << row.add;
  }
}

TEST_F(RegistryVoicesTest, TheFrameworkUpdateStoresTheRateRunsThePassesAndAnswersAnyFailure) {
  // UpdateFramework reads the unit from guest memory, so the test has to place it there. With 1.0
  // the expected rates are plain reciprocals.
  image_.FloatAt(kFrameworkUnit, 1.0f);
  const u32 object = objects_->Add(0x10, playable_test::kSingleType);
  // Eight empty slots precede the handler, which puts it at index 8, byte 32 of the table, where
  // the per-update call looks for it.
  const u32 update_object = image_.Object(
      image_.DispatchTable(
          {0, 0, 0, 0, 0, 0, 0, 0, orv::testing::ImageBuilder::Bind(GuestEntry<&UpdateObject>, "Update object")}),
      16);
  S().reverbMix = update_object;
  // Set beforehand so that the clearing by the update can be seen.
  S().flags[1] = 1;
  EXPECT_EQ(ObjectRegistry::UpdateFramework(registry(), 40), 0u);
  EXPECT_EQ(u32{S().lastElapsed}, 40u);
  EXPECT_FLOAT_EQ(f32{S().rate}, 1.0f / 40.0f);
  EXPECT_EQ(S().flags[1], 0);
  const auto updates = objects_->CallsTo(framework_slot::kUpdate);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].object, object);
  EXPECT_EQ(updates[0].argument, 40u);
  EXPECT_EQ(g_update_object_elapsed, (std::vector<u32>{40}));

  // Any nonzero answer will do: the 3 is folded to 1 by the update.
  g_update_object_answer = 3;
  EXPECT_EQ(ObjectRegistry::UpdateFramework(registry(), 0), 1u) << "the update object's failure";
  EXPECT_FALSE(std::isfinite(f32{S().rate})) << "1 / 0 is kept";
  // The recorded calls add up over both updates, one for each.
  EXPECT_EQ(objects_->CallsTo(framework_slot::kUpdate).size(), 2u) << "the updates still run";
}

TEST_F(RegistryVoicesTest, TheTeardownReleasesItemsResetsTheRequestRecordsAndEmptiesEveryList) {
  // The items are released through the registry part's own table.
  image_.DispatchTableAt(kServiceObjectClassTable + kReleaseSlot,
                         {orv::testing::ImageBuilder::Bind(GuestEntry<&ReleaseItem>, "Release item")});
  // Three items, so the release must be asked for 0, 1 and 2 in that order. The handler sits in
  // the fixed class table above because Teardown points the record there before releasing.
  S().slotCount = 3;
  Fill(S().voices, 2, {Voice(1, false)});
  Fill(S().classNine, 2, {Voice(2, false)});
  // Gives the loop over the list headers a cursor that really has to be cleared.
  S().voices.cursor = 1;
  const u32 first = registry() + offsetof(ServiceObject, firstRequest);
  const u32 second = registry() + offsetof(ServiceObject, secondRequest);
  // Nonzero values go into the class word and into the request word 32 bytes in, so that both
  // resets leave a visible change.
  Store<u32>(first, 0x11111111);
  Store<u32>(first + 32, 0x1234);
  Store<u32>(second, 0x22222222);
  Store<u32>(second + 32, 0x5678);
  S().base.identifier = 0xABCD;
  ObjectRegistry::Teardown(registry());
  EXPECT_EQ(g_released_items, (std::vector<u32>{0, 1, 2}));
  for (u32 request : {first, second}) {
    EXPECT_EQ(Load<u32>(request), 0x820F0A08u);
    EXPECT_EQ(Load<u32>(request + 32), 0u);
  }
  // Checks every word from the first list header up to the arena table. A field placed between
  // them must therefore be zeroed by Teardown too, or this loop fails.
  for (u32 offset = offsetof(ServiceObject, voices); offset < offsetof(ServiceObject, objectArenaTable); offset += 4) {
    EXPECT_EQ(Load<u32>(registry() + offset), 0u) << "+" << offset;
  }
  EXPECT_EQ(u32{S().base.classTable}, kNamedObjectClassTable);
  EXPECT_EQ(u32{S().base.identifier}, 0u);
}

// Voice objects double as streams here: the stream's state word lies at the same offset, 120, as
// the voice's busy byte.
TEST_F(RegistryVoicesTest, StreamsAreIdleWhenNoneHasItsStateSet) {
  Fill(S().streams, 3, {});
  EXPECT_EQ(ObjectRegistry::AllStreamsIdle(registry()), 1u) << "no streams";
  const u32 a = Voice(1, false), b = Voice(2, false);
  Fill(S().streams, 3, {a, 0, b});
  // Takes the walk over the gap to the last stream. With the size of 2 that Fill counted, b would
  // not be examined and the busy state set below would go unnoticed.
  S().streams.size = 3;
  locks().clear();
  EXPECT_EQ(ObjectRegistry::AllStreamsIdle(registry()), 1u);
  EXPECT_EQ(locks(), (LockTrace{7, -7}));
  Store<u32>(b + 120, 4);
  EXPECT_EQ(ObjectRegistry::AllStreamsIdle(registry()), 0u);
}

TEST_F(RegistryVoicesTest, TheFirstIdleStreamIsLentAndNoneIdleAnswers16) {
  const u32 busy = Voice(1, false), idle = Voice(2, false);
  // The state is a full word, while Voice writes just its first byte, so the word is stored
  // explicitly.
  Store<u32>(busy + 120, 3);
  Store<u32>(idle + 120, 0);
  Fill(S().streams, 3, {busy, 0, idle});
  S().streams.size = 3;
  Store<u32>(out_, 0xDEAD);
  locks().clear();
  EXPECT_EQ(ObjectRegistry::AcquireStream(registry(), out_), 0u);
  EXPECT_EQ(Load<u32>(out_), idle);
  EXPECT_EQ(locks(), (LockTrace{7, -7}));
  EXPECT_EQ(g_voice_calls, (std::vector<VoiceCall>{{idle, 124}}));
  // The scripted lend does not change the state, so the test makes the stream busy by hand. Now
  // neither stream is idle.
  Store<u32>(idle + 120, 21);
  Store<u32>(out_, 0xDEAD);
  EXPECT_EQ(ObjectRegistry::AcquireStream(registry(), out_), ObjectRegistry::kNoStreamIdle);
  // Differs from AcquireVoice, which writes 0 to the out word when it finds nothing.
  EXPECT_EQ(Load<u32>(out_), 0xDEADu) << "left alone";
}

TEST_F(RegistryVoicesTest, TheOutputSettingsAnswerTheLevelAndTheAttenuationUnlessMuted) {
  S().levelFactor = 0.5f;
  S().rampValue = 600;
  EXPECT_EQ(ObjectRegistry::GetOutputLevel(registry()), 0.5f);
  EXPECT_EQ(ObjectRegistry::GetOutputAttenuation(registry()), 600u);
  // The stored 600 stays in place while the byte is 1; only the answer changes.
  S().rampByte = 1;
  EXPECT_EQ(ObjectRegistry::GetOutputAttenuation(registry()), 10000u) << "muted";
}

TEST_F(RegistryVoicesTest, TheForwardsPassOnlyIndicesBelowTenAndANonzeroFirstWord) {
  // Only slot 136 is bound. The registry's class table is replaced by this one, so the forwards
  // dispatch into it.
  std::vector<u32> slots(kReleaseSlot / 4 + 1, 0);
  slots[136 / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&ReleaseItem>, "Slot 136");
  S().base.classTable = image_.DispatchTable(slots);
  // The refusals differ: slot 136 answers 0 for an index that is too high, while slot 132 answers
  // 1, as does slot 120 for a zero first word.
  EXPECT_EQ(ObjectRegistry::ForwardSlot136(registry(), 10), 0u);
  EXPECT_EQ(ObjectRegistry::ForwardSlot132(registry(), 10), 1u);
  EXPECT_EQ(ObjectRegistry::ForwardSlot120(registry(), 0, 5, 6), 1u);
  EXPECT_TRUE(g_released_items.empty());
  EXPECT_EQ(ObjectRegistry::ForwardSlot136(registry(), 9), 0u);
  EXPECT_EQ(ObjectRegistry::ForwardSlot136(registry(), -1), 0u) << "a negative index is passed on";
  EXPECT_EQ(g_released_items, (std::vector<u32>{9, 0xFFFFFFFF}));
}

TEST_F(RegistryVoicesTest, APairIsLockedOnlyWhenBothItsArenasExist) {
  const u32 first = image_.Reserve(56, 4), second = image_.Reserve(56, 4);
  // The second arena is locked already, which shows that this neither fails the call nor changes
  // the arena.
  Store<u8>(second + 52, 1);
  S().objectArenaTable = image_.Words({first, 0});
  // Pair 1 lacks its first arena, and index 2 is beyond the level count; both must be refused.
  S().temporaryArenaTable = image_.Words({second, second});
  S().levelCount = 2;
  EXPECT_EQ(ObjectRegistry::LockPair(registry(), 0), 0u);
  EXPECT_EQ(Load<u8>(first + 52), 1);
  EXPECT_EQ(Load<u8>(second + 52), 1);
  EXPECT_EQ(ObjectRegistry::LockPair(registry(), 1), 1u) << "no first arena";
  EXPECT_EQ(ObjectRegistry::LockPair(registry(), 2), 1u) << "no pair 2";
}

TEST_F(RegistryVoicesTest, WhatLivesInAnArenaIsDestroyedInPlaceAndUnlistedInOneWalk) {
  // Four objects one after another; the arena holds the middle two.
  std::vector<u32> o;
  for (u32 i = 0; i < 4; ++i) o.push_back(Voice(0x10 + i, false));
  // The arena's range below is worked out from addresses, so the test depends on the voices lying
  // at equal distances in order.
  ASSERT_EQ(o[2] - o[1], o[1] - o[0]);
  const u32 arena = image_.Reserve(56, 4);
  Store<u32>(arena + 4, o[1]);
  Store<u32>(arena + 8, o[2] + 1 - o[1]);  // o[2] is the arena's last byte
  Fill(S().registered, 4, {o[0], o[1], o[2], o[3]});
  Fill(S().classNine, 2, {o[2], o[3]});
  // Only has to be nonzero; none of its fields is set or expected to change.
  const u32 other = image_.Reserve(56, 4);
  locks().clear();
  EXPECT_EQ(ObjectRegistry::DestroyObjectsInArena(registry(), arena, other), 0u);
  EXPECT_EQ(Slots(S().registered), (std::vector<u32>{o[0], o[3], 0, 0})) << "two adjacent entries in one walk";
  EXPECT_EQ(Slots(S().classNine), (std::vector<u32>{o[3], 0}));
  // The object at o[2] stands in two lists, so it is destroyed once for each. Only the class nine
  // list sends 28 first.
  EXPECT_EQ(g_voice_calls, (std::vector<VoiceCall>{{o[1], 0}, {o[2], 0}, {o[2], 28}, {o[2], 0}}));
  // The first pair, class 5, covers three lists in one hold. The others are locked one at a time,
  // in the order the lists are walked.
  EXPECT_EQ(locks(), (LockTrace{5, -5, 3, -3, 4, -4, 2, -2, 8, -8, 9, -9}));
  EXPECT_EQ(ObjectRegistry::DestroyObjectsInArena(registry(), arena, 0), 1u);
  Store<u32>(arena + 8, 0);
  EXPECT_EQ(ObjectRegistry::DestroyObjectsInArena(registry(), arena, other), 1u) << "an arena without memory";
}

}  // namespace

namespace {

TEST_F(RegistryVoicesTest, TheRefreshReachesOnlyAttenuatedObjectsAndGroupsAndTheUpdateObject) {
  const u32 single = objects_->Add(0x10, playable_test::kSingleType);
  const u32 other = objects_->Add(0x20, playable_test::kOtherType);
  const u32 group = objects_->Add(0x30, playable_test::kGroupType);
  // Ten words make index 9, byte 36, the last slot, which is where the refresh is called.
  std::vector<u32> slots(40 / 4, 0);
  slots[36 / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&UpdateObject>, "Update object refresh");
  S().reverbMix = image_.Object(image_.DispatchTable(slots), 8);
  EXPECT_EQ(ObjectRegistry::RefreshSoundObjects(), 0u);
  std::vector<u32> refreshed;
  // The refresh of a sound object is recorded under the pause slot, since both are the same offset
  // in the table.
  for (const auto& c : objects_->CallsTo(framework_slot::kPause)) refreshed.push_back(c.object);
  EXPECT_EQ(refreshed, (std::vector<u32>{single, group})) << "not the object of another class";
  EXPECT_EQ(g_update_object_elapsed.size(), 1u) << "the update object first";
  (void)other;

  // Drops the refresh calls so that the count below covers the update alone.
  objects_->calls().clear();
  EXPECT_EQ(ObjectRegistry::UpdateAllObjects(registry(), 9), 0u);
  EXPECT_EQ(objects_->CallsTo(framework_slot::kUpdate).size(), 3u) << "every registered object";
}

}  // namespace
