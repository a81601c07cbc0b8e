/*
 * Exercises the lists of UI record tables kept in guest memory, where each table starts with a
 * next link, a previous link and a count. The fixture builds tables and list heads in the test's
 * image and walks a list to check both link directions. The tests push, unlink and search those
 * tables, some through a list passed in and others through the current UI data set, which has to
 * be stored before the hooks run. The last two tests cover the summing of widget instance sizes
 * and the frame effect slots.
 */
#include "port/game/world/ui/ui_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "port/game/world/ui/frame_effects.h"
#include "port/game/world/ui/ui_test_support.h"
#include "port/game/world/ui/wobble_effect.h"

namespace {

using ui_test::UiTest;

class UiTablesTest : public UiTest {
 protected:
  // The two words are the first and the last table; both zero is an empty list.
  u32 List() { return image_.Words({0, 0}); }
  // A table {next, previous, count, records...} of `stride`-byte records
  // keyed by the given words; each record's second word is its index + 100.
  u32 Table(const std::vector<u32>& keys, u32 stride, s32 count_override = 0x7FFFFFFF) {
    // A 12-byte header is followed by the records, so two keys at stride 16 take 12 + 32 = 44
    // bytes.
    const u32 t = image_.Reserve(12 + static_cast<u32>(keys.size()) * stride, 4);
    // 0x7FFFFFFF means the real number of keys. Any other value is stored as given while the
    // records stay in place, so a lookup that ignored a count of 0 or -4 would still find their
    // keys.
    Store<s32>(t + 8, count_override != 0x7FFFFFFF ? count_override : static_cast<s32>(keys.size()));
    for (u32 i = 0; i < keys.size(); ++i) {
      Store<u32>(t + 12 + i * stride, keys[i]);
      Store<u32>(t + 12 + i * stride + 4, 100 + i);
    }
    return t;
  }
  // Follows the next links from the head and checks that each back link names the table just
  // visited, 0 for the first.
  std::vector<u32> Order(u32 list) {
    std::vector<u32> tables;
    u32 previous = 0;
    // The bound of 16 ends the walk if the links form a cycle.
    for (u32 t = Load<u32>(list); t != 0 && tables.size() < 16; t = Load<u32>(t)) {
      EXPECT_EQ(Load<u32>(t + 4), previous) << "back link of table " << tables.size();
      tables.push_back(t);
      previous = t;
    }
    EXPECT_EQ(Load<u32>(list + 4), previous) << "the list's last table";
    return tables;
  }
};

TEST_F(UiTablesTest, TablesLinkNewestFirstAndUnlinkFromAnyPlace) {
  const u32 list = List();
  const u32 a = Table({1}, 16), b = Table({2}, 16), c = Table({3}, 16);
  PushTableFront(list, a);
  EXPECT_EQ(Order(list), (std::vector<u32>{a})) << "an empty list takes the table as first and last";
  PushTableFront(list, b);
  PushTableFront(list, c);
  EXPECT_EQ(Order(list), (std::vector<u32>{c, b, a}));
  UnlinkTable(list, b);
  EXPECT_EQ(Order(list), (std::vector<u32>{c, a}));
  EXPECT_EQ(Load<u32>(b) | Load<u32>(b + 4), 0u) << "an unlinked table's links are cleared";
  // Both links of b are now zero, as they would be for the only table of a list, so an unlink that
  // relied on them alone would empty the list here.
  UnlinkTable(list, b);
  EXPECT_EQ(Order(list), (std::vector<u32>{c, a})) << "a table not in the list changes nothing";
  UnlinkTable(list, c);
  UnlinkTable(list, a);
  EXPECT_EQ(Order(list), (std::vector<u32>{})) << "unlinking the only table empties the list";
  PushTableFront(kUiResourceTableList, a);
  UnlinkResourceTable(a);
  EXPECT_EQ(Load<u32>(kUiResourceTableList), 0u);
}

TEST_F(UiTablesTest, TheListHolderPushesOntoTheCurrentSetsValueTables) {
  const u32 set = image_.Reserve(sizeof(UiDataSet), 16);
  const u32 list = set + static_cast<u32>(offsetof(UiDataSet, valueTables));
  Store<u32>(list, 0);
  Store<u32>(list + 4, 0);
  CurrentUiDataSet().get() = set;
  const u32 a = Table({1}, 8), b = Table({2}, 8);
  Store<u32>(a, 0xAAAAAAAA);  // stale links are overwritten
  Store<u32>(a + 4, 0xAAAAAAAA);
  // The two calls pass 0xDEAD0000 and 0 as the first argument and expect the same behaviour, so
  // the list has to come from the current set.
  ListHolder::PushFront(0xDEAD0000, a);
  EXPECT_EQ(Order(list), (std::vector<u32>{a})) << "an empty list: head and tail";
  ListHolder::PushFront(0, b);
  EXPECT_EQ(Order(list), (std::vector<u32>{b, a})) << "the tail stays";
  EXPECT_EQ(Load<u32>(list + 4), a);

  // Without a current set nothing is linked, and that is said once.
  CurrentUiDataSet().get() = 0;
  const u32 c = Table({3}, 8);
  Store<u32>(c, 0x11111111);
  orv::testing::ScopedLogCapture log;
  ListHolder::PushFront(0, c);
  ListHolder::PushFront(0, c);
  EXPECT_EQ(Load<u32>(c), 0x11111111u);
  EXPECT_EQ(Order(list), (std::vector<u32>{b, a}));
  u32 reports = 0;
  // Each comparison adds 0 or 1, so the two refused pushes must leave exactly one such message.
  for (const std::string& m : log.Messages()) reports += m.find("no current UI data set") != std::string::npos;
  EXPECT_EQ(reports, 1u);
  ListHolder::EmptyOperation(c);
}

TEST_F(UiTablesTest, TheSceneRecordHooksWorkOnTheCurrentSetsListsAndTable) {
  const u32 set = image_.Reserve(sizeof(UiDataSet), 16);
  std::memset(Translate<u8>(set), 0, sizeof(UiDataSet));
  const u32 first = set + static_cast<u32>(offsetof(UiDataSet, valueTables));
  const u32 second = set + static_cast<u32>(offsetof(UiDataSet, widgetDefinitions));
  CurrentUiDataSet().get() = set;

  // The first pair: the only record unlinked empties the list; one never
  // linked changes nothing.
  const u32 a = Table({1}, 8), b = Table({2}, 8);
  SceneRecordHooks::LinkFirst(0, a);
  SceneRecordHooks::UnlinkFirst(0, b);
  EXPECT_EQ(Order(first), (std::vector<u32>{a}));
  SceneRecordHooks::UnlinkFirst(0, a);
  EXPECT_EQ(Order(first), (std::vector<u32>{}));

  // A record heading another set's list is not in this one: neither list
  // changes.
  const u32 other = List();
  const u32 c = Table({3}, 8);
  SceneRecordHooks::LinkFirst(0, b);
  PushTableFront(other, a);
  PushTableFront(other, c);
  // c heads the other list, so its previous link is 0 and its next link is a. An unlink that took
  // a zero back link to mean the head of this list would put a in place of b.
  SceneRecordHooks::UnlinkFirst(0, c);
  EXPECT_EQ(Order(first), (std::vector<u32>{b}));
  EXPECT_EQ(Order(other), (std::vector<u32>{c, a}));

  // The second pair stamps each 16-byte entry's first word (from the
  // record's seventh word on) with the set.
  for (const u32 count : {0u, 3u}) {
    std::vector<u32> keys(count, 0x77777777);
    const u32 stamped = Table(keys, 16);
    SceneRecordHooks::LinkSecond(0, stamped);
    EXPECT_EQ(Order(second).front(), stamped) << count;
    // With three entries the stamps are expected at offsets 24, 40 and 56, the fourth word of each
    // record that Table wrote, and offset 72 has to stay 0.
    for (u32 i = 0; i < count; ++i) EXPECT_EQ(Load<u32>(stamped + 24 + i * 16), set) << i;
    EXPECT_EQ(Load<u32>(stamped + 24 + count * 16), 0u) << "nothing past the entries";
    SceneRecordHooks::UnlinkSecond(0, stamped);
    EXPECT_EQ(Order(second), (std::vector<u32>{})) << count;
  }

  const u32 table = image_.Words({5, 0xA, 0xB});
  SceneRecordHooks::SetTable(0, table);
  // The count comes from the table's first word, and the records are used in place from the word
  // after it.
  EXPECT_EQ(Translate<UiDataSet>(set)->keyTracks.count, 5);
  EXPECT_EQ(Translate<UiDataSet>(set)->keyTracks.records, table + 4);
  SceneRecordHooks::EmptyOperationA(0);
  SceneRecordHooks::EmptyOperationB(0);

  // Without a current set every hook does nothing, said once.
  CurrentUiDataSet().get() = 0;
  orv::testing::ScopedLogCapture log;
  // b is still linked from the step above, so this call would have something to remove if a set
  // were current.
  SceneRecordHooks::UnlinkFirst(0, b);
  SceneRecordHooks::LinkSecond(0, c);
  SceneRecordHooks::SetTable(0, table);
  EXPECT_EQ(Order(first), (std::vector<u32>{b}));
  u32 reports = 0;
  for (const std::string& m : log.Messages()) reports += m.find("no current UI data set") != std::string::npos;
  EXPECT_EQ(reports, 1u);
}

TEST_F(UiTablesTest, DefinitionsAreFoundNewestTableFirstAndMarkedWithTheirSet) {
  const u32 list = List();
  // The keys ascend as unsigned numbers; read as signed, 0x80000000 would come before 5.
  const u32 older = Table({5, 9, 0x80000000}, 16);
  const u32 newer = Table({9}, 16);
  // This table and the next hold key 9 but claim no usable records. They are pushed last and so
  // come first in the search, ahead of the newer table that has to answer.
  const u32 empty = Table({9}, 16, 0);
  const u32 negative = Table({9}, 16, -4);
  CurrentUiDataSet().get() = 0x1234;
  LinkWidgetDefinitionTable(list, older);
  CurrentUiDataSet().get() = 0x5678;
  LinkWidgetDefinitionTable(list, newer);
  PushTableFront(list, empty);
  PushTableFront(list, negative);
  EXPECT_EQ(Load<u32>(older + 12 + 12), 0x1234u) << "each definition is marked with the set current at linking";
  EXPECT_EQ(Load<u32>(newer + 12 + 12), 0x5678u);
  EXPECT_EQ(UiWidgetDefinitionTable::Find(list, 9), newer + 12) << "the later table shadows, empty ones skipped";
  EXPECT_EQ(UiWidgetDefinitionTable::Find(list, 5), older + 12);
  EXPECT_EQ(UiWidgetDefinitionTable::Find(list, 0x80000000), older + 12 + 32) << "keys compare unsigned";
  EXPECT_EQ(UiWidgetDefinitionTable::Find(list, 6), 0u);

  const u32 records = image_.Reserve(5 * 20, 4);
  // The keys are 10, 20, 30, 40 and 50, so 40 is at index 3, 3 * 20 = 60 bytes in, and 41 falls
  // between two keys.
  for (u32 i = 0; i < 5; ++i) Store<u32>(records + i * 20, 10 * (i + 1));
  const u32 table = image_.Words({5, records});
  EXPECT_EQ(BinarySearchRecords20(table, 40), records + 60);
  EXPECT_EQ(BinarySearchRecords20(table, 41), 0u);
  Store<s32>(table, 0);
  EXPECT_EQ(BinarySearchRecords20(table, 40), 0u) << "count 0";
  // The count goes back to 5 so that the null record address alone has to stop the search.
  Store<s32>(table, 5);
  Store<u32>(table + 4, 0);
  EXPECT_EQ(BinarySearchRecords20(table, 40), 0u) << "no records yet";
}

TEST_F(UiTablesTest, ResourcesAreFoundInTheStaticListNewestTableFirst) {
  const u32 older = Table({3, 7, 0x90000000}, 32);
  const u32 newer = Table({7}, 32);
  const u32 negative = Table({3}, 32, -1);
  EXPECT_EQ(KeyedRegistry::FindResource(7), 0u) << "an empty list";
  PushTableFront(kUiResourceTableList, older);
  PushTableFront(kUiResourceTableList, newer);
  PushTableFront(kUiResourceTableList, negative);
  EXPECT_EQ(KeyedRegistry::FindResource(7), newer + 12) << "the later table shadows the older one";
  EXPECT_EQ(KeyedRegistry::FindResource(3), older + 12) << "a negative count is skipped";
  EXPECT_EQ(KeyedRegistry::FindResource(0x90000000), older + 12 + 64) << "32-byte records, keys unsigned";
  EXPECT_EQ(KeyedRegistry::FindResource(4), 0u);
  UnlinkResourceTable(older);
  EXPECT_EQ(KeyedRegistry::FindResource(3), 0u) << "an unlinked table is not searched";
}

TEST_F(UiTablesTest, InstanceSizesByTagCountGroupChildrenRounded) {
  const u32 set = NewDataSet();
  const u32 list = set + offsetof(UiDataSet, widgetDefinitions);
  auto group = [&](std::vector<u32> children) {
    const u32 array = image_.Reserve(4 * static_cast<u32>(children.size()) + 4, 4);
    for (u32 i = 0; i < children.size(); ++i) Store<u32>(array + 4 * i, children[i]);
    const u32 kind = image_.Reserve(kGroupKindRecordSize, 4);
    Store<u32>(kind + kGroupChildCount, static_cast<u32>(children.size()));
    Store<u32>(kind + kGroupChildArray, array);
    return kind;
  };
  // Sorted by identifier: 1 TEXT, 2 PART, 3 group of 1 and 2, 4 empty group,
  // 5 group of 3, 6 a group that holds itself, 7 an unknown tag, 8 a group
  // of 5 and 6, 9 a group that holds itself twice; then 100 to 119 a chain
  // of groups each naming the next twice, ending in a TEXT.
  std::vector<std::array<u32, 3>> defs = {
      {1, kTagText, 0},          {2, kTagParticle, 0},          {3, kTagGroup, group({1, 2})},
      {4, kTagGroup, group({})}, {5, kTagGroup, group({3})},    {6, kTagGroup, group({6})},
      {7, 0x41424344, 0},        {8, kTagGroup, group({5, 6})}, {9, kTagGroup, group({9, 9})}};
  // Each level doubles the visits: 1 for 100, 2 for 101, and so on to 2^20 for the TEXT 120, which
  // makes 2^21 - 1 in a full walk.
  for (u32 id = 100; id < 120; ++id) defs.push_back({id, kTagGroup, group({id + 1, id + 1})});
  defs.push_back({120, kTagText, 0});
  // Table would write index + 100 as the second word, where a definition needs its tag, so this
  // table is filled by hand.
  const u32 t = image_.Reserve(12 + static_cast<u32>(defs.size()) * 16, 4);
  Store<s32>(t + 8, static_cast<s32>(defs.size()));
  for (u32 i = 0; i < defs.size(); ++i) {
    for (u32 w = 0; w < 3; ++w) Store<u32>(t + 12 + 16 * i + 4 * w, defs[i][w]);
  }
  PushTableFront(list, t);
  // A group counts 400 for itself plus its children, so id 3 gives 400 + 272 + 384 = 1056 and id
  // 5, which holds it, gives 1456.
  struct Case {
    u32 id;
    u32 bytes;
    const char* name;
  } cases[] = {{1, 272, "TEXT"},
               {2, 384, "PART"},
               {3, 400 + 272 + 384, "a group with a TEXT and a PART child"},
               {4, 400, "a group without children"},
               {5, 400 + 1056, "groups count their children recursively"},
               {7, 0, "an unknown tag"},
               {10, 0, "no definition"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeWidgetInstanceSize(0, c.id, set), c.bytes) << c.name;
  }
  // Id 8 also contains the valid id 5, yet its size has to be 0 and not a partial sum.
  struct Refused {
    u32 id;
    const char* name;
  } refused[] = {{6, "a group inside itself stops at the nesting limit"},
                 {8, "a group with such a child is refused whole"},
                 {9, "a group that names itself twice stops at the nesting limit at once"},
                 {100, "two children per level for 20 levels stop at the widget limit, not after 2^21 visits"}};
  for (const Refused& r : refused) {
    // Each case gets a new capture, so the messages of one cannot satisfy the checks of the next.
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(ComputeWidgetInstanceSize(0, r.id, set), 0u) << r.name;
    EXPECT_TRUE(log.Contains("tw/td trap hit")) << "and raises the assertion: " << r.name;
    EXPECT_TRUE(log.Contains("left out")) << r.name;
  }
  EXPECT_EQ(AlignUp16(264), 272u);
  EXPECT_EQ(AlignUp16(272), 272u);
}

TEST_F(UiTablesTest, FrameEffectsRunFilledSlotsAndTheWobbleWrapsOnce) {
  // The block's words as the image leaves them, and the word past the slots.
  for (u32 i = 0; i <= kFrameEffectSlotCount; ++i) Store<u32>(kFrameEffectSlots + 4 * i, 0xA0 + i);
  InitKeyedRegistryBlock();
  EXPECT_EQ(Load<u32>(kFrameEffectSlots), WobbleEffect::kInstance) << "the wobble effect is in the first slot";
  for (u32 i = 1; i < kFrameEffectSlotCount; ++i) EXPECT_EQ(Load<u32>(kFrameEffectSlots + 4 * i), 0u);
  EXPECT_EQ(Load<u32>(kFrameEffectSlots + 4 * kFrameEffectSlotCount), 0xA0 + kFrameEffectSlotCount);
  Store<u32>(kFrameEffectSlots + 4, 0xB1);
  InitUiResourceStatics();
  EXPECT_EQ(Load<u32>(kFrameEffectSlots + 4), 0xB1u) << "the resource statics leave the other slots";
  // UpdateAll runs the filled slots, and the marker 0xB1 is not an effect, so the slot has to be
  // emptied first.
  Store<u32>(kFrameEffectSlots + 4, 0);
  WobbleEffect::Construct();
  WobbleEffect& e = *Translate<WobbleEffect>(WobbleEffect::kInstance);
  EXPECT_EQ(f32{e.angle}, kWobbleInitialAngle);
  FrameEffects::UpdateAll();
  EXPECT_EQ(f32{e.angle}, kWobbleInitialAngle + kWobbleAngleStep) << "one update per run";
  e.angle = kWobbleWrapLimit - kWobbleAngleStep / 2;
  // Half a step below the limit plus one step ends half a step above it. The add is done before
  // the subtract because EXPECT_EQ compares floats exactly, and another grouping could round
  // differently.
  const f32 expected = (kWobbleWrapLimit - kWobbleAngleStep / 2 + kWobbleAngleStep) - kWobbleWrapAmount;
  EXPECT_EQ(WobbleEffect::Update(WobbleEffect::kInstance), expected) << "wrapped once by the period";
  // From one full step below, the sum lands on the limit itself, which checks that the comparison
  // is strict.
  e.angle = kWobbleWrapLimit - kWobbleAngleStep;
  EXPECT_EQ(WobbleEffect::Update(WobbleEffect::kInstance), kWobbleWrapLimit) << "reaching the limit does not wrap";
}

}  // namespace
