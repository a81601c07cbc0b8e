/*
 * Tests the pool against an owner and voices that are only blocks of guest memory with recording
 * class tables, so the calls the pool makes can be compared by slot and argument. The owner's
 * handler makes a voice for each request and notes it, which ties an entry's index to its voice.
 * Several tests write entry fields directly to set up a holder without a prior Acquire.
 */
#include "port/game/sound/objects/voice_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/objects/voice_base.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/service/service_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

// Global because Told is bound as a plain guest function and has no fixture to reach. SetUp
// empties it for each test.
std::vector<u32> g_told;
void Told(u32 argument) { g_told.push_back(argument); }

class VoicePoolTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    FillVoiceImage(image_);
    g_told.clear();
    owner_calls_ = std::make_unique<RecordingClass>(image_);
    voice_calls_ = std::make_unique<RecordingClass>(image_);
    owner_ = image_.Reserve(sizeof(ServiceObject));
    // A virtual call goes through the table address in the object's first word, so this is enough
    // to make the owner callable.
    Store<u32>(owner_, owner_calls_->table());
    // The owner makes a new voice for every request.
    owner_calls_->OnCall(service_slot::kAcquireVoice, [this](tol::PPCContext& c) {
      const u32 voice = image_.Reserve(sizeof(VoiceBase));
      Store<u32>(voice, voice_calls_->table());
      made_.push_back(voice);
      // Register 3 carries the object and register 4 the first argument after it, here the address
      // of the entry to fill.
      Store<u32>(static_cast<u32>(c.r[4].u64), voice);
    });
    pool_ = image_.Reserve(sizeof(VoicePool));
    VoicePool::Construct(pool_, owner_);
    callback_ = ImageBuilder::Bind(tol::abi::GuestEntry<&Told>, "Release callback");
    out_ = image_.Reserve(4);
  }
  VoicePool& Pool() { return *Translate<VoicePool>(pool_); }
  // Goes through the pool's current array address, since a test may construct the pool again and
  // create new entries.
  VoicePoolEntry& Entry(u32 i) { return *Translate<VoicePoolEntry>(Pool().entries + i * sizeof(VoicePoolEntry)); }

  ImageBuilder image_;
  std::unique_ptr<RecordingClass> owner_calls_;
  std::unique_ptr<RecordingClass> voice_calls_;
  std::vector<u32> made_;
  u32 owner_ = 0;
  u32 pool_ = 0;
  u32 callback_ = 0;
  u32 out_ = 0;
};

TEST_F(VoicePoolTest, ConstructionAndCreationAskTheOwnerForFreeVoices) {
  EXPECT_EQ(Pool().base.identifier, 0u);
  EXPECT_EQ(Pool().base.classTable, VoicePoolClassTable());
  EXPECT_EQ(Pool().owner, owner_);
  // A marker value: it must survive, because Acquire without entries returns before writing the
  // output.
  Store<u32>(out_, 0xEEEE);
  EXPECT_EQ(VoicePool::Acquire(pool_, 0, 0, out_, 5), 1u);  // no entries yet
  EXPECT_EQ(Load<u32>(out_), 0xEEEEu);

  EXPECT_EQ(VoicePool::CreateVoices(pool_, 3), 0u);
  EXPECT_EQ(Pool().entryCount, 3u);
  const auto asks = owner_calls_->CallsTo(service_slot::kAcquireVoice);
  ASSERT_EQ(asks.size(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Entry(i).voice, made_[i]);
    EXPECT_EQ(Entry(i).priority, VoicePool::kFree);
    EXPECT_EQ(Entry(i).releaseCallback, 0u);
    // No callback, argument 0, output 0, index -1.
    EXPECT_EQ(asks[i].r[1], 0u);
    EXPECT_EQ(asks[i].r[2], 0u);
    EXPECT_EQ(asks[i].r[3], 0u);
    // The recorded arguments start after the object, so r[0] is the entry address and r[4] the -1,
    // seen as an unsigned word.
    EXPECT_EQ(asks[i].r[4], 0xFFFFFFFFu);
  }

  VoicePool::Destruct(pool_);
  const auto destroyed = owner_calls_->CallsTo(service_slot::kReleaseVoice);
  ASSERT_EQ(destroyed.size(), 3u);
  EXPECT_EQ(destroyed[2].r[0], made_[2]);
  EXPECT_EQ(destroyed[2].r[1], 0u);
  EXPECT_EQ(Pool().base.identifier, 0u);
}

TEST_F(VoicePoolTest, AcquireTakesAFreeEntryOrTheLowestHolderBelowTheRequest) {
  struct Row {
    const char* what;
    std::vector<s32> priorities;
    s32 request;
    s32 taken;  // -1: none
    std::vector<u32> told;
  };
  // In the first row the walk sees 5, then -1 and stops, and -1 is below the request 0. In the
  // second, index 1 gives the lowest 3, index 2 does not beat it, and 3 is below 4, so the holder
  // with argument 0xA0 + 1 is told. In the fourth, 32767 is not below the starting value, so
  // nothing is chosen.
  const Row rows[] = {
      {"the walk stops at the free entry", {5, -1, 2}, 0, 1, {}},
      {"the first lowest holder, told first", {5, 3, 3}, 4, 1, {0xA1}},
      {"an equal priority is not taken", {5, 3}, 3, -1, {}},
      {"32767 and above are never taken", {32767, 40000}, 50000, -1, {}},
      {"a free entry beats a lower holder", {0, -1}, 1, 1, {}},
  };
  for (const Row& row : rows) {
    made_.clear();
    g_told.clear();
    // Starts the row with no entries; the array of the row before is simply dropped. With the made
    // list cleared too, its indices match the new entries.
    VoicePool::Construct(pool_, owner_);
    VoicePool::CreateVoices(pool_, static_cast<s16>(row.priorities.size()));
    for (u32 i = 0; i < row.priorities.size(); ++i) {
      Entry(i).priority = row.priorities[i];
      if (row.priorities[i] != VoicePool::kFree) {
        Entry(i).releaseCallback = callback_;
        // A different argument for each entry shows which holder was told.
        Entry(i).callbackArgument = 0xA0 + i;
      }
    }
    Store<u32>(out_, 0xEEEE);
    EXPECT_EQ(VoicePool::Acquire(pool_, 0x1234, 0x99, out_, row.request), 0u) << row.what;
    EXPECT_EQ(Load<u32>(out_), row.taken < 0 ? 0u : made_[static_cast<u32>(row.taken)]) << row.what;
    EXPECT_EQ(g_told, row.told) << row.what;
    if (row.taken >= 0) {
      const VoicePoolEntry& e = Entry(static_cast<u32>(row.taken));
      EXPECT_EQ(e.priority, row.request) << row.what;
      EXPECT_EQ(e.releaseCallback, 0x1234u) << row.what;
      EXPECT_EQ(e.callbackArgument, 0x99u) << row.what;
    }
  }
}

TEST_F(VoicePoolTest, ATakenVoiceIsStoppedAndLosesItsEngineVoiceByState) {
  const struct {
    u8 state;
    std::vector<u32> slots;
  } cases[] = {
      {VoiceBase::kEmpty, {}},
      {VoiceBase::kOpened, {}},
      {VoiceBase::kStopped, {voice_class_slot::kReleaseEngineVoice}},
      {VoiceBase::kStartRequested, {framework_slot::kStop, voice_class_slot::kReleaseEngineVoice}},
      {VoiceBase::kPlaying, {framework_slot::kStop, voice_class_slot::kReleaseEngineVoice}},
      {VoiceBase::kPaused, {framework_slot::kStop, voice_class_slot::kReleaseEngineVoice}},
      {7, {}},
  };
  VoicePool::CreateVoices(pool_, 1);
  for (const auto& c : cases) {
    voice_calls_->Clear();
    // Acquire leaves the entry at 2, and a second request at 2 would be refused, so the rank is
    // put back to 1 for each case.
    Entry(0).priority = 1;
    Translate<VoiceBase>(made_[0])->state = c.state;
    VoicePool::Acquire(pool_, 0, 0, out_, 2);
    EXPECT_EQ(Load<u32>(out_), made_[0]);
    // The list is compared in order, so a stop that came after the engine voice's release would
    // fail.
    EXPECT_EQ(voice_calls_->Slots(), c.slots) << int{c.state};
  }
}

TEST_F(VoicePoolTest, EntriesWithoutAVoiceAreNeverLent) {
  VoicePool::CreateVoices(pool_, 3);
  Entry(0).voice = 0;  // the owner made none here
  Entry(1).priority = 4;
  Entry(2).voice = 0;
  // Entries 0 and 2 still read as free, but without a voice they are passed over, and the holder
  // at 4 gives way to 9.
  EXPECT_EQ(VoicePool::Acquire(pool_, 0, 0, out_, 9), 0u);
  EXPECT_EQ(Load<u32>(out_), made_[1]);
  Entry(1).priority = 20;
  // Finding no voice to take is still answer 0; only the output tells it apart from success.
  EXPECT_EQ(VoicePool::Acquire(pool_, 0, 0, out_, 9), 0u);
  EXPECT_EQ(Load<u32>(out_), 0u);
}

TEST_F(VoicePoolTest, ReleaseFreesOnlyThePoolsOwnVoices) {
  VoicePool::CreateVoices(pool_, 2);
  VoicePool::Acquire(pool_, callback_, 7, out_, 3);
  const u32 lent = Load<u32>(out_);
  EXPECT_EQ(VoicePool::Release(pool_, 0x12345678), 1u);
  EXPECT_EQ(VoicePool::Release(pool_, lent), 0u);
  EXPECT_EQ(Entry(0).priority, VoicePool::kFree);
  EXPECT_EQ(Entry(0).releaseCallback, 0u);
  EXPECT_EQ(Entry(0).callbackArgument, 0u);
  // SetOwner forgets the entries without giving anything back.
  VoicePool::SetOwner(pool_, 0x4444);
  EXPECT_EQ(Pool().entries, 0u);
  EXPECT_EQ(Pool().owner, 0x4444u);
  // Release made no such call either: freeing an entry keeps the voice in the pool.
  EXPECT_TRUE(owner_calls_->CallsTo(service_slot::kReleaseVoice).empty());
}

}  // namespace
