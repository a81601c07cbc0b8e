// Timed sound events over the real registry look-up: the registered sound
// objects get a recording class, so a start shows as a call of the play
// slot and an attached update as a call of the playing test.

#include "port/game/world/objects/sound_event_list.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/sound/service/sound_framework.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::RecordingClass;

constexpr u32 kKey = 0xA11A;
// Belongs to entries that an update for the first key has to pass over.
constexpr u32 kOtherKey = 0xB22B;
// Slot of the recorded class through which a sound receives its position.
constexpr u32 kPlacementSlot = 0x24;
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

// Host-side form of an entry, with plain fields so that the rows can be written as literals.
struct Entry {
  u32 flags;
  u32 sound;
  u32 key;
  f32 time;
};

// Four registered sounds with identifiers 1 to 4 share one recorder, so their calls land in a
// single list in order.
class SoundEventListTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<playable_test::PlayableObjects>(image_);
    objects_->Install();
    recorder_ = std::make_unique<RecordingClass>(image_);
    // A sound that answers as playing lets an attached update go on to place it.
    recorder_->Answer(framework_slot::kIsBusy, 1);
    for (u32 id = 1; id <= 4; ++id) {
      const u32 object = objects_->Add(id, playable_test::kSingleType);
      // The first word of an object is its class table, so replacing it sends the object's virtual
      // calls to the recorder.
      Store<u32>(object, recorder_->table());
    }
    list_ = AllocateMemory(sizeof(SoundEventList));
    SoundEventList::Construct(list_);
  }
  void TearDown() override {
    // The helpers go before the base class tears down the guest they were built on.
    recorder_.reset();
    objects_.reset();
    GuestTest::TearDown();
  }
  void SetEntries(const std::vector<Entry>& entries) {
    // One spare entry's worth of space keeps the table's size above zero even for an empty list.
    const u32 table = image_.Reserve(static_cast<u32>(16 * entries.size() + 16));
    for (size_t i = 0; i < entries.size(); ++i) {
      SoundEventEntry& e = *Translate<SoundEventEntry>(table + static_cast<u32>(16 * i));
      e.flags = entries[i].flags;
      e.sound = entries[i].sound;
      e.key = entries[i].key;
      e.time = entries[i].time;
    }
    // Sets the fields directly, since the list has no method for taking a table.
    L().entries = table;
    L().count = static_cast<u16>(entries.size());
  }
  // "start N" and "update N" for each sound call, in order.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const auto& call : recorder_->calls()) {
      // The identifier is read back from +8 of the object called.
      const u32 id = Load<u32>(call.object + 8);
      // Calls of other slots, placement among them, are left out of the event list.
      if (call.slot == framework_slot::kStart) events.push_back("start " + std::to_string(id));
      if (call.slot == framework_slot::kIsBusy) events.push_back("update " + std::to_string(id));
    }
    return events;
  }
  SoundEventList& L() { return SoundEventList::At(list_); }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<playable_test::PlayableObjects> objects_;
  std::unique_ptr<RecordingClass> recorder_;
  u32 list_ = 0;
};

TEST_F(SoundEventListTest, ConstructionAndCopiedVectors) {
  const u32 list = AllocateMemory(sizeof(SoundEventList));
  // Filled with a pattern first, so a field that the constructor skips can be told from one set to
  // zero.
  std::memset(Translate<u8>(list), 0xEE, sizeof(SoundEventList));
  SoundEventList::Construct(list);
  const SoundEventList& l = SoundEventList::At(list);
  EXPECT_EQ(l.classTable, SoundEventList::ClassTableAddress());
  EXPECT_EQ(l.entries, 0u);
  EXPECT_EQ(l.count, 0u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(l.position[i], 0.0f) << i;
  EXPECT_EQ(l.second[0], 0.0f);
  EXPECT_EQ(l.second[1], SoundEventList::SecondVectorY());
  EXPECT_EQ(l.second[2], 0.0f);
  EXPECT_EQ(Load<u32>(list + 60), 0xEEEEEEEEu) << "the second vector's fourth lane is not set";
  EXPECT_EQ(l.word64, 0u);

  const u32 source = image_.Reserve(64);
  // The vector read by the copy starts at byte 48, so the source needs 64 bytes; the lanes become
  // 1.5, 2.5, 3.5 and 4.5.
  for (u32 i = 0; i < 4; ++i) Store<f32>(source + 48 + 4 * i, 1.5f + static_cast<f32>(i));
  SoundEventList::CopyVectors(list, source);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(l.position[i], 1.5f + static_cast<f32>(i)) << i;
  // The constructor's 1 in y has been replaced by zero.
  EXPECT_EQ(l.second[1], 0.0f);

  // Goes through slot 0 of the class table with flag bit 0 set, which tests the table entry along
  // with the destructor.
  GuestVirtualCall<u32>(list, 0, 1u);  // frees it
}

TEST_F(SoundEventListTest, EntriesFireWhenTheirTimeIsCrossed) {
  struct Row {
    const char* what;
    std::vector<Entry> entries;
    f32 previous, current, loopEnd;
    std::vector<std::string> events;
  };
  // Each row lists entries, a step and the calls expected in order. With a NaN previous or current
  // time neither ordering test holds, so the entry at 0.5 stays silent too.
  const Row rows[] = {
      {"both bounds inclusive, outside skipped",
       {{0, 1, kKey, 0.2f}, {0, 2, kKey, 0.6f}, {0, 3, kKey, 0.1f}, {0, 4, kKey, 0.7f}},
       0.2f,
       0.6f,
       1.0f,
       {"start 1", "start 2"}},
      {"previous = current = t", {{0, 1, kKey, 0.5f}}, 0.5f, 0.5f, 1.0f, {"start 1"}},
      {"the loop wrapped: 0.95 and 0.05, not 0.5",
       {{0, 1, kKey, 0.95f}, {0, 2, kKey, 0.5f}, {0, 3, kKey, 0.05f}},
       0.9f,
       0.1f,
       1.0f,
       {"start 1", "start 3"}},
      {"other keys skipped", {{0, 1, kOtherKey, 0.5f}, {0, 2, kKey, 0.5f}}, 0.0f, 1.0f, 1.0f, {"start 2"}},
      {"flag 0x04 never starts", {{SoundEventFlag::kNeverStart, 1, kKey, 0.5f}}, 0.0f, 1.0f, 1.0f, {}},
      {"attached: updated when crossed, and when not",
       {{SoundEventFlag::kAttached, 1, kKey, 0.5f}, {SoundEventFlag::kAttached, 2, kKey, 0.9f}},
       0.0f,
       0.6f,
       1.0f,
       {"start 1", "update 1", "update 2"}},
      {"attached and never started",
       {{SoundEventFlag::kAttached | SoundEventFlag::kNeverStart, 1, kKey, 0.5f}},
       0.0f,
       1.0f,
       1.0f,
       {"update 1"}},
      {"a NaN time", {{0, 1, kKey, kNaN}}, 0.0f, 1.0f, 1.0f, {}},
      {"a NaN previous time", {{0, 1, kKey, 0.5f}, {0, 2, kKey, 0.95f}}, kNaN, 0.6f, 1.0f, {}},
      {"a NaN current time", {{0, 1, kKey, 0.5f}, {0, 2, kKey, 0.95f}}, 0.9f, kNaN, 1.0f, {}},
      {"an unknown sound", {{0, 9, kKey, 0.5f}, {0, 1, kKey, 0.5f}}, 0.0f, 1.0f, 1.0f, {"start 1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The recorder is shared by the rows, so earlier calls are dropped before each one.
    recorder_->Clear();
    SetEntries(row.entries);
    SoundEventList::Update(list_, kKey, row.previous, row.current, row.loopEnd);
    EXPECT_EQ(Events(), row.events);
  }
}

// Checks the scaling from both sides, then the two ways in which a list can be empty.
TEST_F(SoundEventListTest, TimesAreScaledAndAnEmptyListMakesNoCalls) {
  SetEntries({{0, 1, kKey, 0.25f}});
  SoundEventList::TimeScale() = 2.0f;
  // The entry's 0.25 times 2 is 0.5, inside 0.4 to 0.6.
  SoundEventList::Update(list_, kKey, 0.4f, 0.6f, 1.0f);
  EXPECT_EQ(Events(), (std::vector<std::string>{"start 1"})) << "0.25 scaled to 0.5";
  // This step encloses the unscaled 0.25 but not 0.5, so the event count has to stay at 1.
  SoundEventList::Update(list_, kKey, 0.2f, 0.3f, 1.0f);
  EXPECT_EQ(Events().size(), 1u);

  recorder_->Clear();
  // The table address is still set here; in the next case the count is 1 and the address 0.
  L().count = 0;
  SoundEventList::Update(list_, kKey, 0.0f, 1.0f, 1.0f);
  L().count = 1;
  L().entries = 0;
  SoundEventList::Update(list_, kKey, 0.0f, 1.0f, 1.0f);
  EXPECT_TRUE(recorder_->calls().empty());
}

TEST_F(SoundEventListTest, TheSoundIsPlacedAtTheListsVectors) {
  // The expected number of placements below holds for a single view.
  ViewCount() = 1;
  std::vector<f32> placed;
  recorder_->OnCall(kPlacementSlot, [&](tol::PPCContext& c) {
    // Register r4 holds the address of six floats: x, y and z of the position, then of the second
    // vector.
    for (u32 i = 0; i < 6; ++i) placed.push_back(Load<f32>(c.r[4].u32 + 4 * i));
  });
  for (u32 i = 0; i < 4; ++i) L().position[i] = 10.0f + static_cast<f32>(i);
  // Attached and crossed in the same step, so one update both starts the sound and makes it
  // follow.
  SetEntries({{SoundEventFlag::kAttached, 1, kKey, 0.5f}});
  SoundEventList::Update(list_, kKey, 0.0f, 1.0f, 1.0f);
  // The position's fourth lane, 13, is not among the six floats.
  const std::vector<f32> once{10.0f, 11.0f, 12.0f, 0.0f, SoundEventList::SecondVectorY(), 0.0f};
  std::vector<f32> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(placed, twice) << "placed when started and when updated";
}

}  // namespace
