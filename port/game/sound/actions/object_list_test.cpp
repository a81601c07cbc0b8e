/*
 * Drives ObjectList through its functions on records in guest memory and checks the queue, the run
 * state, the calls that objects receive and the completion signal. Most cases build a list with
 * MakeList, queue objects with Add, set it going with Run and then step time with Update, often
 * writing record fields directly to reach a state without playing up to it. Plain objects from
 * PlayableObjects log their calls in objects_, while sounds made by Sound carry a dispatch table
 * of the test's own and log into g_sound_calls. The globals outlive a single test, so they have to
 * be cleared before they are read.
 */
#include "port/game/sound/actions/object_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/record_links.h"
#include "port/game/sound/service/service_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using playable_test::PlayableObjects;
namespace slot = framework_slot;

// Both are reset in SetUp. The counter shows how often the callback ran, which the last argument
// alone could not tell.
u32 g_callback_argument = 0;
u32 g_callbacks = 0;
void StartCallback(u32 argument) {
  g_callback_argument = argument;
  ++g_callbacks;
}

// Sounds that are busy from their start until the test ends them, and
// held while the test says so; every call is recorded.
struct SoundState {
  be<u32> busy;         // +0
  be<u32> held;         // +4
  // Zero accepts the start. With another value SoundStart hands the value back and leaves busy as
  // it was, which the list takes as a failed start.
  be<u32> startAnswer;  // +8
  be<u32> busyOnStart;  // +12: 1 (the default) makes a start busy at once
};
// The state lives inside the sound's own guest memory, so each sound has its own. It has to stay
// clear of fields the list touches, such as the stream start byte at 168.
constexpr u32 kSoundStateOffset = 224;
std::vector<std::pair<u32, u32>> g_sound_calls;  // {slot, object}
SoundState& StateOf(u32 sound) { return *Translate<SoundState>(sound + kSoundStateOffset); }
// The call is logged before the answer is worked out, so refused starts show up in the log as
// well. An accepted start with busyOnStart at 0 leaves the sound idle, like a sound that needs
// longer to get going.
u32 SoundStart(u32 sound) {
  g_sound_calls.push_back({framework_slot::kStart, sound});
  if (StateOf(sound).startAnswer == 0u && StateOf(sound).busyOnStart != 0u) {
    StateOf(sound).busy = 1;
  }
  return StateOf(sound).startAnswer;
}
u32 SoundStop(u32 sound) {
  g_sound_calls.push_back({framework_slot::kStop, sound});
  StateOf(sound).busy = 0;
  return 0;
}
u32 SoundResume(u32 sound) {
  g_sound_calls.push_back({framework_slot::kResume, sound});
  StateOf(sound).held = 0;
  return 0;
}
u32 SoundBusy(u32 sound) { return StateOf(sound).busy; }
u32 SoundHeld(u32 sound) { return StateOf(sound).held; }

// What a voice's Describe was handed, and what the voice held then.
struct DescribeCall {
  u32 voice, buffer, line, dataRecord;
  bool operator==(const DescribeCall&) const = default;
};
std::vector<DescribeCall> g_describes;
// Reads dataRecord at the moment of the call, so a Describe that came before the voice was bound
// would log the old record and fail the comparison.
u32 RecordDescribe(u32 voice, u32 buffer, u32 line) {
  g_describes.push_back({voice, buffer, line, Translate<CommonObject>(voice)->params.dataRecord});
  return 5;
}

class ObjectListTest : public orv::testing::GuestTest {
 protected:
  // The call log and callback globals are cleared here because they carry over from one test to
  // the next; g_describes is cleared by the one test that reads it.
  void SetUp() override {
    GuestTest::SetUp();
    g_callbacks = 0;
    g_callback_argument = 0;
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    g_sound_calls.clear();
    using orv::testing::ImageBuilder;
    // The slot constants are byte offsets and an entry is four bytes, hence the division. The
    // table ends at kIsHeld, so no slot filled here may lie beyond it, and slots not filled stay
    // 0.
    std::vector<u32> slots(slot::kIsHeld / 4 + 1, 0);
    slots[slot::kStart / 4] = ImageBuilder::Bind(GuestEntry<&SoundStart>, "Sound start");
    slots[slot::kStop / 4] = ImageBuilder::Bind(GuestEntry<&SoundStop>, "Sound stop");
    slots[slot::kResume / 4] = ImageBuilder::Bind(GuestEntry<&SoundResume>, "Sound resume");
    slots[slot::kIsBusy / 4] = ImageBuilder::Bind(GuestEntry<&SoundBusy>, "Sound busy");
    slots[slot::kIsHeld / 4] = ImageBuilder::Bind(GuestEntry<&SoundHeld>, "Sound held");
    soundTable_ = image_.DispatchTable(slots);
  }
  // A sound of the test's class.
  u32 Sound(u32 id) {
    const u32 sound = Object(id);
    // The first word of an object is its class table. Replacing it sends the calls to the
    // functions above, so tests that use these sounds must read SoundCalls and not Called.
    Store<u32>(sound, soundTable_);
    StateOf(sound).busyOnStart = 1;
    return sound;
  }
  // Keeps call order and repeats: a sound started twice appears twice, which the tests use to tell
  // a retry from a single start.
  std::vector<u32> SoundCalls(u32 offset) {
    std::vector<u32> out;
    for (const auto& [slot_offset, object] : g_sound_calls) {
      if (slot_offset == offset) {
        out.push_back(object);
      }
    }
    return out;
  }
  void TearDown() override {
    // Released before the base class tears down, the reverse of the order in SetUp.
    objects_.reset();
    GuestTest::TearDown();
  }
  u32 MakeList(u32 capacity) {
    // Each list gets the same name and the same registry, whatever its capacity.
    return ObjectList::Construct(image_.Reserve(sizeof(ObjectListRecord), 4), image_.Text("Play"), objects_->registry(),
                                 capacity);
  }
  ObjectListRecord& L(u32 list) { return *Translate<ObjectListRecord>(list); }
  u32 Object(u32 id) { return objects_->NewObject(id, playable_test::kSingleType); }
  // The calls of one slot, by object.
  std::vector<u32> Called(u32 offset) {
    std::vector<u32> out;
    for (const auto& c : objects_->CallsTo(offset)) {
      out.push_back(c.object);
    }
    return out;
  }
  // A completion target of one element whose state fields the signal sets.
  u32 Target(u32* element_out) {
    // The element is handed back apart from the list because the tests read the signal's result
    // from it: the value at kStampB and the word at kValue. The list itself is put together on the
    // host and then copied into the guest image, whose address goes into completionTarget.
    const u32 element = image_.Reserve(64, 4);
    IndexedList list{};
    list.data = image_.Words({element});
    list.size = 1;
    list.capacity = 1;
    *element_out = element;
    return image_.Bytes(&list, sizeof(list));
  }
  orv::testing::ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
  u32 soundTable_ = 0;
};

// Capacity 3 must give three voices, each found in the registry under the name derived from its
// index. The second half makes the allocation fail and checks that the list is still usable as one
// with no room.
TEST_F(ObjectListTest, ConstructionMakesItsVoicesRegistersThemAndStaysEmptyWithoutMemory) {
  const u32 list = MakeList(3);
  EXPECT_EQ(L(list).identifier, NameId("Play"));
  EXPECT_EQ(L(list).typeNameId, ObjectList::TypeNameId());
  EXPECT_EQ(L(list).capacity, 3);
  EXPECT_EQ(L(list).voiceCount, 3);
  EXPECT_EQ(L(list).count, 0);
  EXPECT_EQ(L(list).runState, ObjectList::kIdle);
  EXPECT_EQ(L(list).holdGap, 1000u);
  for (u32 i = 0; i < 3; ++i) {
    const u32 voice = Load<u32>(L(list).voices + i * 4);
    const std::string name = PlayListVoiceName(i);
    EXPECT_EQ(Translate<NamedObject>(voice)->identifier, NameId(name));
    EXPECT_EQ(ObjectRegistry::FindById(objects_->registry(), NameId(name)), voice) << "voice " << i << " registered";
    EXPECT_EQ(Translate<CommonObject>(voice)->params.positioningMode, 0);
  }

  orv::testing::ScopedLogCapture log;
  // With the arena switched on but none current, the list gets no memory. The switch goes back to
  // 0 straight after the construction so that the objects made below are allocated normally.
  ArenaSwitch() = 1;
  CurrentArena() = 0;
  const u32 empty = MakeList(4);
  ArenaSwitch() = 0;
  EXPECT_TRUE(log.Contains("no memory"));
  EXPECT_EQ(L(empty).capacity, 0);
  EXPECT_EQ(L(empty).voiceCount, 0);
  EXPECT_EQ(ObjectList::Add(empty, Object(1), 0, 0, 0, 0, 0, 0), 0u) << "no room";
  // With capacity 0 these calls have no entries and no voices to work on, and must return without
  // touching any.
  ObjectList::Run(empty);
  EXPECT_EQ(ObjectList::Update(empty, 16), 0u);
  EXPECT_EQ(ObjectList::PlayDefinition(empty, 0x55, 0, 0, 0, 0, 0, 0), 0u);
}

// A refused Add must answer 0 and leave the queue alone. The null object is tried first, while
// there is still room, so that its refusal cannot come from a full list.
TEST_F(ObjectListTest, AddRefusesNullObjectsAndAFullListAndContainsFindsQueuedOnes) {
  const u32 list = MakeList(2);
  const u32 a = Object(1), b = Object(2);
  EXPECT_EQ(ObjectList::Add(list, 0, 0, 0, 0, 0, 0, 0), 0u);
  // Different values for each argument show which field each one lands in: delay 250, tag 7, hold
  // 1, group 5, chain 6 and callback argument 0x99. signalOnStart is no argument of Add and starts
  // at 0.
  EXPECT_EQ(ObjectList::Add(list, a, 250, 7, 1, 5, 6, 0x99), 1u);
  EXPECT_EQ(ObjectList::Contains(list, b), 0u);
  EXPECT_EQ(ObjectList::Add(list, b, -1, 0, 0, 0, 0, 0), 1u);
  EXPECT_EQ(ObjectList::Add(list, Object(3), 0, 0, 0, 0, 0, 0), 0u) << "full";
  EXPECT_EQ(ObjectList::Contains(list, b), 1u);
  const PlayEntry& e = ObjectList::Entry(list, 0);
  EXPECT_EQ(e.object, a);
  EXPECT_EQ(e.delay, 250);
  EXPECT_EQ(e.tag, 7);
  EXPECT_EQ(e.hold, 1);
  EXPECT_EQ(e.group, 5);
  EXPECT_EQ(e.chain, 6);
  EXPECT_EQ(e.signalOnStart, 0);
  EXPECT_EQ(e.callbackArgument, 0x99u);
}

// Follows a definition from its identifier to a queued voice: the record is looked up by
// identifier and class, a voice that is not in the queue is bound to it, and that voice is added
// like any other object.
TEST_F(ObjectListTest, PlayDefinitionBindsTheFirstFreeVoiceToTheRecordAndTheLink) {
  const u32 list = MakeList(2);
  ServiceObject& r = objects_->record();
  // add_record writes straight into the member array, so the room must be there first. Two records
  // are added and four slots reserved.
  PooledArray::Reserve(objects_->registry() + offsetof(ServiceObject, members), 4);
  auto add_record = [&](u32 id, u32 type) {
    const u32 record = image_.Reserve(sizeof(WaveData), 4);
    Translate<NamedObject>(record)->identifier = id;
    Translate<NamedObject>(record)->typeNameId = type;
    Store<u32>(r.members.data + static_cast<u32>(s32{r.members.size}) * 4, record);
    // The size goes up after the slot is filled, so it counts just the records that are in place.
    r.members.size = r.members.size + 1;
    return record;
  };
  const u32 sound = add_record(0x51, WaveData::ClassId());
  // Has a findable identifier but another type, so it separates a failed class check from a failed
  // lookup.
  add_record(0x52, 0x0BADC0DE);
  const u32 link = objects_->AddSlotEntry(0x77);
  // PlayDefinition finds the link through this identifier; the address returned by AddSlotEntry
  // must then turn up in the voice's reservedWord.
  L(list).linkIdentifier = 0x77;

  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(ObjectList::PlayDefinition(list, 0, 0, 0, 0, 0, 0, 0), 0u) << "identifier 0";
  EXPECT_EQ(ObjectList::PlayDefinition(list, 0x53, 0, 0, 0, 0, 0, 0), 0u) << "no record";
  EXPECT_EQ(ObjectList::PlayDefinition(list, 0x52, 0, 0, 0, 0, 0, 0), 0u) << "another class";
  EXPECT_EQ(L(list).count, 0);
  const u32 voice0 = Load<u32>(L(list).voices);
  const u32 voice1 = Load<u32>(L(list).voices + 4);
  // The voices' own class with a Describe that records what it is given.
  std::vector<u32> table(slot::kIsHeld / 4 + 1);
  // Copies the voice's existing table entry by entry, so every call except Describe still reaches
  // the voice's own functions.
  for (u32 i = 0; i < table.size(); ++i) table[i] = Load<u32>(Load<u32>(voice0) + 4 * i);
  table[slot::kDescribe / 4] = orv::testing::ImageBuilder::Bind(GuestEntry<&RecordDescribe>, "Describe");
  const u32 recording = image_.DispatchTable(table);
  Store<u32>(voice0, recording);
  Store<u32>(voice1, recording);
  // One call is expected from the next PlayDefinition. Comparing the whole vector also catches a
  // second Describe or one made by the wrong voice.
  g_describes.clear();
  EXPECT_EQ(ObjectList::PlayDefinition(list, 0x51, 500, 3, 1, 4, 5, 6), 1u);
  EXPECT_EQ(g_describes, (std::vector<DescribeCall>{{voice0, NamedObject::GetSharedText(voice0), 0, sound}}))
      << "the bound voice describes itself into the shared text, from line 0";
  ASSERT_EQ(L(list).count, 1);
  EXPECT_EQ(ObjectList::Entry(list, 0).object, voice0);
  EXPECT_EQ(ObjectList::Entry(list, 0).delay, 500);
  EXPECT_EQ(Translate<CommonObject>(voice0)->params.dataRecord, sound);
  EXPECT_EQ(Translate<CommonObject>(voice0)->params.reservedWord, link);
  EXPECT_EQ(ObjectList::PlayDefinition(list, 0x51, 0, 0, 0, 0, 0, 0), 1u);
  EXPECT_EQ(ObjectList::Entry(list, 1).object, voice1) << "the first voice is queued: the next one";
  EXPECT_EQ(ObjectList::PlayDefinition(list, 0x51, 0, 0, 0, 0, 0, 0), 0u) << "full";

  // Once the first voice has left the queue it is taken again.
  ObjectList::RemoveAt(list, 0, 0);
  EXPECT_EQ(ObjectList::PlayDefinition(list, 0x51, 0, 0, 0, 0, 0, 0), 1u);
  EXPECT_EQ(ObjectList::Entry(list, 1).object, voice0);
}

// Each class is tried with one entry starting alone and with two starting as a pair. Alone, the
// second entry is not started and must keep its byte; paired, both are started in the same update
// and both bytes change, if the class allows it.
TEST_F(ObjectListTest, AStartSetsTheStreamStartByteOfSoundsAndSoundGroupsOnly) {
  constexpr u32 kStreamStart = 168;
  struct Row {
    const char* name;
    u32 type;
    u8 before, after;
  };
  const Row rows[] = {
      {"a sound", playable_test::kSingleType, 0, 1},
      {"a sound group", playable_test::kGroupType, 0, 1},
      {"an object of another class keeps its byte", playable_test::kOtherType, 0x5C, 0x5C},
  };
  // Raised before each use, so the first sound is 0x41 and no two sounds across the rows share an
  // identifier.
  u32 id = 0x40;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool paired : {false, true}) {
      SCOPED_TRACE(paired ? "paired" : "alone");
      const u32 list = MakeList(2);
      const u32 a = Sound(++id), b = Sound(++id);
      for (const u32 o : {a, b}) {
        // Changes the type the list sees but not the dispatch table, so all three classes start
        // through the same SoundStart and differ in their type alone.
        Translate<NamedObject>(o)->typeNameId = row.type;
        Store<u8>(o + kStreamStart, row.before);
      }
      // Entries with the same nonzero group start together; group 0 means no group.
      ObjectList::Add(list, a, -1, 0, 0, paired ? 7 : 0, 0, 0);
      ObjectList::Add(list, b, -1, 0, 0, paired ? 7 : 0, 0, 0);
      ObjectList::Run(list);
      ObjectList::Update(list, 16);
      EXPECT_EQ(Load<u8>(a + kStreamStart), row.after) << "the head";
      EXPECT_EQ(Load<u8>(b + kStreamStart), paired ? row.after : row.before) << "the second entry";
    }
  }
}

// Each row queues busy objects, removes one index and compares what is left by identifier. Objects
// are numbered from 1 in queue order, so the identifiers show both which entries went and that the
// rest kept their order.
TEST_F(ObjectListTest, RemovalClosesTheGapAndTakesTheEntriesOfTheSameGroupOrChain) {
  struct Entry {
    u16 group, chain;
  };
  struct Row {
    const char* what;
    std::vector<Entry> entries;
    u16 index;
    u8 with_group;
    u32 removed;
    std::vector<u32> left;  // identifiers, 1 + position at the start
  };
  // Key 0 matches nothing, so three entries without keys lose just the one asked for. In the
  // middle row, index 1 has group 2 and takes its neighbour at index 2 along, leaving 1 and 4. An
  // index equal to the count removes nothing and answers 0.
  const std::vector<Row> rows = {
      {"one entry", {{0, 0}}, 0, 1, 1, {}},
      {"no keys", {{0, 0}, {0, 0}, {0, 0}}, 0, 1, 1, {2, 3}},
      {"group 5", {{5, 0}, {5, 0}, {5, 0}, {7, 0}}, 0, 1, 3, {4}},
      {"chain 3", {{0, 3}, {0, 3}, {0, 4}}, 0, 1, 2, {3}},
      {"without group", {{5, 0}, {5, 0}}, 0, 0, 1, {2}},
      {"in the middle", {{0, 0}, {2, 0}, {2, 0}, {0, 0}}, 1, 1, 2, {1, 4}},
      {"past the count", {{0, 0}}, 1, 1, 0, {1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    objects_->calls().clear();
    const u32 list = MakeList(6);
    std::vector<u32> objects;
    for (u32 i = 0; i < row.entries.size(); ++i) {
      objects.push_back(Object(i + 1));
      // Objects start out idle, and removal stops busy ones only. Without this the stop counts
      // below would all be 0.
      objects_->SetPlaying(objects.back(), 1);
      ObjectList::Add(list, objects.back(), 0, 0, 0, row.entries[i].group, row.entries[i].chain, 0);
    }
    EXPECT_EQ(ObjectList::RemoveAt(list, row.index, row.with_group), row.removed);
    std::vector<u32> left;
    for (u32 i = 0; i < L(list).count; ++i) {
      left.push_back(Translate<NamedObject>(ObjectList::Entry(list, i).object)->identifier);
    }
    EXPECT_EQ(left, row.left);
    if (row.entries.size() == 1) {
      EXPECT_TRUE(Called(slot::kStop).empty()) << "a list of one is emptied without a stop";
    } else {
      EXPECT_EQ(Called(slot::kStop).size(), row.removed) << "each busy removed object stops";
    }
  }
  // An idle object is removed without a stop.
  objects_->calls().clear();
  const u32 list = MakeList(2);
  ObjectList::Add(list, Object(8), 0, 0, 0, 0, 0, 0);
  ObjectList::Add(list, Object(9), 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(ObjectList::RemoveAt(list, 0, 0), 1u);
  EXPECT_TRUE(Called(slot::kStop).empty());
}

// The numbers are idle 0, running 1 and paused 2. Run leads to running from all three; Pause acts
// on a running list and Resume on a paused one, so neither can wake an idle list.
TEST_F(ObjectListTest, TheRunStatesMoveOnlyFromTheStatesTheyExpect) {
  const u32 list = MakeList(1);
  struct Row {
    void (*op)(u32);
    u8 before, after;
  };
  const Row rows[] = {{ObjectList::Run, 0, 1},    {ObjectList::Run, 2, 1},   {ObjectList::Run, 1, 1},
                      {ObjectList::Pause, 1, 2},  {ObjectList::Pause, 0, 0}, {ObjectList::Resume, 2, 1},
                      {ObjectList::Resume, 0, 0}, {ObjectList::Resume, 1, 1}};
  for (const Row& row : rows) {
    // Written directly, so a row does not depend on the state the row before it left behind.
    L(list).runState = row.before;
    row.op(list);
    EXPECT_EQ(L(list).runState, row.after) << int{row.before};
  }
}

// Neither object is set playing in this test, so the stops seen here do not depend on an object
// being busy, unlike those of RemoveAt.
TEST_F(ObjectListTest, ResetIdlesTheListStopsOnlyWhenAskedAndSignalsButKeepsTheQueue) {
  const u32 list = MakeList(2);
  u32 element = 0;
  L(list).completionTarget = Target(&element);
  L(list).completionWord = 0x1234;
  L(list).completionValue = 9;
  const u32 a = Object(1);
  ObjectList::Add(list, a, 0, 0, 0, 0, 0, 0);
  ObjectList::Run(list);
  ObjectList::Reset(list, 0);
  EXPECT_EQ(L(list).runState, ObjectList::kIdle);
  EXPECT_TRUE(Called(slot::kStop).empty());
  // Reset signals with the list's own completionValue, 9, and its completionWord. A head that
  // finishes by itself signals 0 instead.
  EXPECT_EQ(Load<u16>(element + EntryStateFields::kStampB), 9);
  EXPECT_EQ(Load<u32>(element + EntryStateFields::kValue), 0x1234u);
  EXPECT_EQ(L(list).count, 1);
  // The list is idle already after the first Reset, yet the stop argument still reaches the queued
  // object.
  ObjectList::Reset(list, 1);
  EXPECT_EQ(Called(slot::kStop), (std::vector<u32>{a}));

  // Clear and the destructor stop every object and empty the queue.
  const u32 b = Object(2);
  ObjectList::Add(list, b, 0, 0, 0, 0, 0, 0);
  // Set by hand, since nothing has been started; otherwise the check for 0 after Clear would hold
  // without Clear doing anything.
  L(list).current = a;
  objects_->calls().clear();
  ObjectList::Clear(list);
  EXPECT_EQ(Called(slot::kStop), (std::vector<u32>{a, b}));
  EXPECT_EQ(L(list).count, 0);
  EXPECT_EQ(L(list).current, 0u);
  ObjectList::Add(list, b, 0, 0, 0, 0, 0, 0);
  objects_->calls().clear();
  ObjectList::Destruct(list);
  EXPECT_EQ(Called(slot::kStop), (std::vector<u32>{b}));
  EXPECT_EQ(L(list).count, 0);
  EXPECT_EQ(L(list).identifier, 0u);
  // After destruction the record carries the base class table again, and its identifier is 0.
  EXPECT_EQ(L(list).classTable, NamedObjectClassTable());
}

// Follows one head through its whole life: start tried, start taken, playing, ended, and the hold
// that delays the next head. Each Update stands for one step, and the sound's state is changed by
// hand in between.
TEST_F(ObjectListTest, AnUnpairedHeadStartsPlaysAndLeavesWithItsCallbackAndCompletion) {
  const u32 list = MakeList(3);
  u32 element = 0;
  L(list).completionTarget = Target(&element);
  L(list).completionWord = 0x77;
  L(list).completionValue = 4;
  L(list).startCallback = orv::testing::ImageBuilder::Bind(GuestEntry<&StartCallback>, "Start callback");
  const u32 a = Sound(1), b = Sound(2);
  ObjectList::Add(list, a, -1, 0, 1, 0, 0, 0x31);
  ObjectList::Add(list, b, -1, 0, 0, 0, 0, 0);
  ObjectList::Update(list, 16);
  EXPECT_TRUE(SoundCalls(slot::kStart).empty()) << "an idle list starts nothing";
  ObjectList::Run(list);
  StateOf(a).busyOnStart = 0;
  ObjectList::Update(list, 16);
  EXPECT_EQ(SoundCalls(slot::kStart), (std::vector<u32>{a}));
  EXPECT_EQ(L(list).current, 0u) << "not busy yet: started again next time";
  StateOf(a).busyOnStart = 1;
  ObjectList::Update(list, 16);
  EXPECT_EQ(SoundCalls(slot::kStart).size(), 2u);
  EXPECT_EQ(L(list).current, a);
  // Two starts have been made by now but one callback, so a start that did not make the sound busy
  // must not report twice.
  EXPECT_EQ(g_callbacks, 1u);
  EXPECT_EQ(g_callback_argument, 0x31u);
  ObjectList::Update(list, 16);
  EXPECT_EQ(L(list).count, 2) << "still playing";
  EXPECT_EQ(SoundCalls(slot::kStart).size(), 2u);
  StateOf(a).busy = 0;
  // Set to a value the signal does not write, so that a signal of 0 can be told from no signal at
  // all.
  Store<u16>(element + EntryStateFields::kStampB, 0xFFFF);
  ObjectList::Update(list, 16);
  EXPECT_EQ(L(list).count, 1);
  EXPECT_EQ(ObjectList::Entry(list, 0).object, b);
  EXPECT_EQ(L(list).current, 0u);
  EXPECT_EQ(Load<u16>(element + EntryStateFields::kStampB), 0) << "the end signals with value 0";
  // Entry a was added with hold 1, so its end loads holdGap, 1000 by default, into holdTime.
  EXPECT_EQ(L(list).holdTime, 1000u) << "the head held the list";
  EXPECT_TRUE(SoundCalls(slot::kStop).empty()) << "a finished head is not stopped";

  // The hold counts down even while paused; 500 ms take a 300 ms hold and
  // the next head starts in that update.
  g_sound_calls.clear();
  L(list).holdTime = 300;
  ObjectList::Pause(list);
  ObjectList::Update(list, 100);
  EXPECT_EQ(L(list).holdTime, 200u);
  ObjectList::Resume(list);
  // 200 ms of the hold are left and 500 pass, so the countdown must stop at 0 and not wrap below
  // it.
  ObjectList::Update(list, 500);
  EXPECT_EQ(L(list).holdTime, 0u);
  EXPECT_EQ(SoundCalls(slot::kStart), (std::vector<u32>{b}));

  // A start that fails drops the entry.
  const u32 c = Sound(3);
  StateOf(c).startAnswer = 1;
  ObjectList::Clear(list);
  ObjectList::Add(list, c, -1, 0, 0, 0, 0, 0);
  // No new Run is needed: Clear empties the queue but leaves the list running, so this update
  // tries to start c and drops it.
  ObjectList::Update(list, 16);
  EXPECT_EQ(L(list).count, 0);
}

// The end of a head is signalled unless the next entry belongs to the same chain and does not
// signal on its own start. Of the four rows, chain 3 followed by chain 3 with next_signals 0 is
// the one that leaves the stamp at 0xFFFF; the others write 0, never the completionValue 6.
TEST_F(ObjectListTest, TheCompletionValueIsZeroUnlessTheNextEntryContinuesTheChain) {
  struct Row {
    const char* what;
    u16 head_chain, next_chain;
    u8 next_signals;
    bool signalled;
  };
  const Row rows[] = {{"no chain", 0, 0, 0, true},
                      {"chain goes on", 3, 3, 0, false},
                      {"another chain", 3, 4, 0, true},
                      {"next signals on start", 3, 3, 1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const u32 list = MakeList(2);
    u32 element = 0;
    L(list).completionTarget = Target(&element);
    L(list).completionValue = 6;
    Store<u16>(element + EntryStateFields::kStampB, 0xFFFF);
    const u32 head = Sound(1);
    ObjectList::Add(list, head, -1, 0, 0, 0, row.head_chain, 0);
    ObjectList::Add(list, Sound(2), -1, 0, 0, 0, row.next_chain, 0);
    // Add has no argument for this flag, so it is set on the queued entry.
    ObjectList::Entry(list, 1).signalOnStart = row.next_signals;
    ObjectList::Run(list);
    L(list).current = head;  // the head has played and is idle now
    ObjectList::Update(list, 16);
    EXPECT_EQ(L(list).count, 1);
    EXPECT_EQ(Load<u16>(element + EntryStateFields::kStampB), row.signalled ? 0 : 0xFFFF);
  }
}

// The delay of a waiting entry is how long it may wait behind the head, not a pause before it
// starts. Entries whose delay runs out are dropped without having been played.
TEST_F(ObjectListTest, WaitingEntriesCountDownAndAreDroppedOnceTheirDelayIsSpent) {
  const u32 list = MakeList(4);
  const u32 head = Sound(1), forever = Sound(2), soon = Sound(3), later = Sound(4);
  StateOf(head).busy = 1;
  ObjectList::Add(list, head, 0, 0, 0, 0, 0, 0);
  ObjectList::Add(list, forever, -1, 0, 0, 0, 0, 0);
  ObjectList::Add(list, soon, 0, 0, 0, 0, 0, 0);
  ObjectList::Add(list, later, 100, 0, 0, 0, 0, 0);
  ObjectList::Run(list);
  // Together with the busy flag set above, this makes the list see a head that is already playing,
  // so the updates below start nothing.
  L(list).current = head;
  // After 60 ms soon, with delay 0, is gone, later has 100 - 60 = 40 left, and forever keeps its
  // -1.
  ObjectList::Update(list, 60);
  ASSERT_EQ(L(list).count, 3) << "delay 0 dropped at once";
  EXPECT_EQ(ObjectList::Entry(list, 1).object, forever);
  EXPECT_EQ(ObjectList::Entry(list, 2).delay, 40);
  ObjectList::Update(list, 40);
  EXPECT_EQ(L(list).count, 2) << "40 - 40 is spent";
  EXPECT_EQ(ObjectList::Entry(list, 1).object, forever);
  ObjectList::Update(list, 100000);
  EXPECT_EQ(L(list).count, 2) << "a negative delay waits for ever";
  EXPECT_EQ(ObjectList::Entry(list, 0).delay, 0) << "the head never counts down";

  // Entries of the head's group, and those up to the next of its chain,
  // are exempt.
  const u32 chained = MakeList(4);
  const u32 h = Sound(5), g = Sound(6), c = Sound(7), other = Sound(8);
  StateOf(h).busy = 1;
  ObjectList::Add(chained, h, 0, 0, 0, 9, 2, 0);
  ObjectList::Add(chained, g, 0, 0, 0, 9, 0, 0);
  ObjectList::Add(chained, c, 0, 0, 0, 0, 8, 0);
  ObjectList::Add(chained, other, 0, 0, 0, 0, 2, 0);
  ObjectList::Run(chained);
  L(chained).current = h;
  // All delays are 0, so whatever counts down is gone after this one update. g shares group 9 with
  // the head and c stands before the next entry of chain 2, so both stay; other is that next entry
  // and is dropped.
  ObjectList::Update(chained, 10);
  ASSERT_EQ(L(chained).count, 3) << "only the chain's next entry counts down";
  EXPECT_EQ(ObjectList::Entry(chained, 2).object, c);
}

// Two neighbours with the same group start in one update but end separately. The cases cover a
// second that is slow to get busy, a normal end of the head and a refused start.
TEST_F(ObjectListTest, APairStartsTogetherAndOnlyItsHeadLeavesWhenItEnds) {
  const u32 list = MakeList(3);
  const u32 a = Sound(1), b = Sound(2);
  ObjectList::Add(list, a, -1, 0, 0, 5, 0, 0);
  ObjectList::Add(list, b, -1, 0, 0, 5, 0, 0);
  ObjectList::Run(list);
  // b accepts its start without getting busy, so after the first update a plays, b does not, and
  // current stays 0. The next update therefore tries the pair again and finds a busy.
  StateOf(b).busyOnStart = 0;
  ObjectList::Update(list, 16);
  EXPECT_EQ(SoundCalls(slot::kStart), (std::vector<u32>{a, b})) << "both in one update";
  EXPECT_EQ(L(list).current, 0u) << "current only once both are busy";
  EXPECT_EQ(L(list).count, 2);
  ObjectList::Update(list, 16);
  EXPECT_EQ(L(list).count, 0) << "a head already busy counts as a failed start: the pair goes";
  EXPECT_EQ(SoundCalls(slot::kStop), (std::vector<u32>{a})) << "the busy one is stopped";

  const u32 c = Sound(3), d = Sound(4);
  ObjectList::Add(list, c, -1, 0, 0, 5, 0, 0);
  ObjectList::Add(list, d, -1, 0, 0, 5, 0, 0);
  // The list is still running from the first pair, so the new one starts at once.
  ObjectList::Update(list, 16);
  EXPECT_EQ(L(list).current, c);
  StateOf(c).busy = 0;
  ObjectList::Update(list, 16);
  ASSERT_EQ(L(list).count, 1) << "only the head leaves";
  EXPECT_EQ(ObjectList::Entry(list, 0).object, d);
  EXPECT_EQ(StateOf(d).busy, 1u) << "the second is still playing";

  // A failed start drops the pair, not what follows it.
  const u32 failing = MakeList(3);
  const u32 e = Sound(5), f = Sound(6), next = Sound(7);
  // A refusal by the head takes f along through group 6, while next has group 0 and stays.
  StateOf(e).startAnswer = 1;
  ObjectList::Add(failing, e, -1, 0, 0, 6, 0, 0);
  ObjectList::Add(failing, f, -1, 0, 0, 6, 0, 0);
  ObjectList::Add(failing, next, -1, 0, 0, 0, 0, 0);
  ObjectList::Run(failing);
  ObjectList::Update(failing, 16);
  ASSERT_EQ(L(failing).count, 1);
  EXPECT_EQ(ObjectList::Entry(failing, 0).object, next);
}

TEST_F(ObjectListTest, AHeldHeadIsResumedAndANullHeadIsDropped) {
  const u32 list = MakeList(2);
  u32 element = 0;
  L(list).completionTarget = Target(&element);
  L(list).completionValue = 3;
  const u32 a = Sound(1);
  ObjectList::Add(list, a, -1, 0, 0, 0, 0, 0);
  ObjectList::Run(list);
  // a is held and not busy. It must not be mistaken for a finished head: the list resumes it,
  // signals with completionValue 3 and keeps the entry.
  L(list).current = a;
  StateOf(a).held = 1;
  ObjectList::Update(list, 16);
  EXPECT_EQ(SoundCalls(slot::kResume), (std::vector<u32>{a}));
  EXPECT_EQ(Load<u16>(element + EntryStateFields::kStampB), 3);
  EXPECT_EQ(L(list).count, 1);

  // current still names a here, so the list has to look at the entry's own object to see that the
  // head is null.
  ObjectList::Entry(list, 0).object = 0;
  ObjectList::Update(list, 16);
  EXPECT_EQ(L(list).count, 0);
}

}  // namespace
