/*
 * Checks the registries against standard containers, recorded hook calls and captured logs, with
 * tables built in guest memory as a loader would leave them. The main fixture constructs the four
 * maps before each test; the tests then register tables or records and compare look-ups, node
 * counts and the tables' own words. Some calls go straight to the port's functions and others
 * through guest addresses, which also checks that an address is bound to the right function. The
 * hooks record what a look-up answers at the moment they run, and that gives the order of
 * insertion, announcement and removal.
 */
#include "port/game/render/resources/identifier_registries.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/renderer/resource_fixups.h"
#include "port/game/render/resources/model_file.h"
#include "port/game/render/resources/registration_test_support.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/model_table_builder.h"
#include "testing/render_resource_builder.h"

namespace {

using orv::testing::ImageBuilder;
using tol::system::CallLog;
using tol::system::ScopedCallLog;

// Only the identifier has to be given: object 0 stands for an entry without a model file, which
// registering leaves unrelocated.
struct EntryValues {
  u32 identifier;
  u32 object = 0;
  u32 offset = 0;
};

// A loaded table in a block of allocator A, as a loader leaves it.
u32 Table(const std::vector<EntryValues>& entries) {
  const u32 count = static_cast<u32>(entries.size());
  // The table gets a block of its own, since RegistrationTableFits refuses one that lies in no
  // allocation; the size is the count word plus 16 bytes for each entry.
  const u32 table = AllocateMemory(4 + 16 * count);
  Store<u32>(table, count);
  for (u32 i = 0; i < count; ++i) {
    RegistrationEntry& e = *Translate<RegistrationEntry>(table + 4 + 16 * i);
    e.identifier = entries[i].identifier;
    // Registering goes by identifier and does not follow the name, so this word need not be a
    // valid address.
    e.name = 0xEEEEEEEE;
    e.object = entries[i].object;
    e.dataOffset = entries[i].offset;
  }
  return table;
}
// Spelled out in numbers and not taken from the code under test, so a changed layout there would
// show; entry 2 is 36 bytes into the table.
u32 EntryOf(u32 table, u32 i) { return table + 4 + 16 * i; }

// What registry C holds for an identifier: the value of its node, or 0.
u32 FindInC(u32 identifier) {
  const OrderedMap map = ObjectTypeRegistryC::Map();
  const u32 node = map.Find(identifier);
  return node != map.Head() ? u32{map.N(node).value} : 0u;
}

// Records its arguments and what the global map finds at that moment, so the log shows whether the
// node was in when the hook ran.
void RegisterHook(u32 context, u32 identifier, u32 entry) {
  CallLog::Record(fmt::format("register {:08X} {:X} {:08X} finds {:08X}", context, identifier, entry,
                              GlobalIdMap::Find(identifier)));
}
void UnregisterHook(u32 context, u32 identifier, u32 entry) {
  CallLog::Record(fmt::format("unregister {:08X} {:X} {:08X} finds {:08X}", context, identifier, entry,
                              GlobalIdMap::Find(identifier)));
}

// Constructs all four maps first, since inserting needs a map with its head node; InstallHooks is
// left to the tests that watch the hooks.
class IdentifierRegistriesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    GlobalIdMap::Construct();
    ObjectTypeRegistryA::Construct();
    ObjectTypeRegistryB::Construct();
    ObjectTypeRegistryC::Construct();
  }
  // Gives the host functions guest addresses and stores them in the hook words. The two contexts
  // differ, so a hook called with the other's context shows in the log.
  void InstallHooks() {
    image_.WordAt(GlobalIdMap::kRegisterHook, ImageBuilder::Bind(GuestEntry<&RegisterHook>, "RegisterHook"));
    image_.WordAt(GlobalIdMap::kUnregisterHook, ImageBuilder::Bind(GuestEntry<&UnregisterHook>, "UnregisterHook"));
    image_.WordAt(GlobalIdMap::kRegisterHookContext, 0xC0111111);
    image_.WordAt(GlobalIdMap::kUnregisterHookContext, 0xC0222222);
  }

  ImageBuilder image_;
};

// Tables drawn from a small pool of identifiers (so tables share them, and
// one table may hold an identifier twice), registered and unregistered in a
// random order: the global map answers what a multimap in registration
// order answers, and registry C what a map that keeps the first
// registration and drops an identifier whole answers.
TEST_F(IdentifierRegistriesTest, RandomRegistrationsKeepBothMapsEqualToTheirModels) {
  for (const u32 seed : {1u, 2u, 0x5EEDu}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    GlobalIdMap::Construct();  // the last seed's nodes stay behind, unreachable
    ObjectTypeRegistryC::Construct();
    std::mt19937 random(seed);
    constexpr u32 kTables = 12;
    std::vector<u32> pool;
    // 26 identifiers in all, with the two ends of the 32-bit range, shared by twelve tables of up
    // to five entries, so repeats within and between tables are frequent.
    for (u32 i = 0; i < 24; ++i) pool.push_back(random());
    pool.push_back(0);
    pool.push_back(0xFFFFFFFF);
    std::vector<u32> tables;
    for (u32 t = 0; t < kTables; ++t) {
      std::vector<EntryValues> entries(random() % 6);
      for (EntryValues& e : entries) e.identifier = pool[random() % pool.size()];
      tables.push_back(Table(entries));
    }
    std::vector<bool> registered(kTables, false);
    std::multimap<u32, u32> global;
    std::map<u32, u32> c;
    for (u32 step = 0; step < 300; ++step) {
      const u32 t = random() % kTables;
      const u32 table = tables[t];
      const u32 count = Load<u32>(table);
      if (!registered[t]) {
        GlobalIdMap::RegisterTable(table, 0x40000000);
        ObjectTypeRegistryC::RegisterTable(table);
        for (u32 i = 0; i < count; ++i) {
          const u32 id = Load<u32>(EntryOf(table, i));
          // In a multimap emplace puts an equal key after the ones already there, and in a map it
          // does nothing for a key already present; those are the two registries' rules for a
          // repeated identifier.
          global.emplace(id, EntryOf(table, i));
          c.emplace(id, EntryOf(table, i));
        }
      } else {
        GlobalIdMap::UnregisterTable(table);
        ObjectTypeRegistryC::UnregisterTable(table);
        for (u32 i = 0; i < count; ++i) {
          const u32 id = Load<u32>(EntryOf(table, i));
          // Only this table's entry leaves the multimap, while the map drops the identifier even
          // if another table's entry stands there.
          for (auto it = global.lower_bound(id); it != global.upper_bound(id);) {
            it = it->second == EntryOf(table, i) ? global.erase(it) : std::next(it);
          }
          c.erase(id);
        }
      }
      // Each step turns one table over, so none is registered twice at once and none is
      // unregistered that was not in.
      registered[t] = !registered[t];
      SCOPED_TRACE(fmt::format("step {}: table {} {}", step, t, registered[t] ? "registered" : "unregistered"));
      ASSERT_EQ(GlobalIdMap::Map().Count(), global.size());
      ASSERT_EQ(ObjectTypeRegistryC::Map().Count(), c.size());
      for (u32 id : pool) {
        const auto first = global.lower_bound(id);
        const u32 expected = first != global.end() && first->first == id ? first->second : 0;
        ASSERT_EQ(GlobalIdMap::Find(id), expected) << fmt::format("identifier {:08X}", id);
        ASSERT_EQ(FindInC(id), c.count(id) != 0 ? c.at(id) : 0u) << fmt::format("C, identifier {:08X}", id);
      }
    }
  }
}

TEST_F(IdentifierRegistriesTest, TwoTablesWithOneIdentifier) {
  const u32 first = Table({{0x77}});
  const u32 second = Table({{0x77}, {0x78}});
  GlobalIdMap::RegisterTable(first, 0);
  GlobalIdMap::RegisterTable(second, 0);
  EXPECT_EQ(GlobalIdMap::Find(0x77), EntryOf(first, 0)) << "the first node of the identifier's range";
  GlobalIdMap::UnregisterTable(first);
  EXPECT_EQ(GlobalIdMap::Find(0x77), EntryOf(second, 0)) << "the other table's node stays";

  ObjectTypeRegistryC::RegisterTable(first);
  ObjectTypeRegistryC::RegisterTable(second);
  EXPECT_EQ(FindInC(0x77), EntryOf(first, 0));
  ObjectTypeRegistryC::UnregisterTable(second);
  EXPECT_EQ(FindInC(0x77), 0u) << "unregistering either table removes the identifier for both";
  EXPECT_EQ(FindInC(0x78), 0u);
}

TEST_F(IdentifierRegistriesTest, EachEntryIsRelocatedRegisteredAndAnnouncedInTurnAndWithdrawnTheOtherWayRound) {
  InstallHooks();
  // A stored model file with no lists: its offsets are from its own start,
  // its last record at +0x28.
  const u32 file = AllocateMemory(0x40);
  for (u32 i = 0; i < 0x40; i += 4) Store<u32>(file + i, 0);
  // Places the last record at +0x28 and gives two of its words, +8 and +20, offsets to relocate;
  // the checks below expect the file's address added to each, such as file + 0x30.
  Store<u32>(file + offsetof(ModelFile, record24), 0x28);
  Store<u32>(file + 0x28 + 8, 0x30);
  Store<u32>(file + 0x28 + 20, 0x34);
  const u32 cut_short = AllocateMemory(16);  // a head that leaves its block
  // With the base below, the first entry's data would begin at 0x40000000 + 0x20; the file's own
  // offsets are relocated by the file's address and not by this sum.
  const u32 table = Table({{0x10, file, 0x20}, {0x11, 0, 0}, {0x13, cut_short, 0}});
  ScopedCallLog log;
  GlobalIdMap::RegisterTable(table, 0x40000000);
  const std::string e0 = fmt::format("{:08X}", EntryOf(table, 0));
  const std::string e1 = fmt::format("{:08X}", EntryOf(table, 1));
  const std::string e2 = fmt::format("{:08X}", EntryOf(table, 2));
  EXPECT_EQ(log.calls(), (std::vector<std::string>{
                             "register C0111111 10 " + e0 + " finds " + e0,
                             "register C0111111 11 " + e1 + " finds " + e1,
                             "register C0111111 13 " + e2 + " finds " + e2,
                         }))
      << "each hook runs after its entry is in";
  EXPECT_EQ(Translate<RegistrationEntry>(EntryOf(table, 0))->object, file) << "the fix-up answers the file";
  EXPECT_EQ(Load<u32>(file + offsetof(ModelFile, record24)), file + 0x28) << "relocated by its own address";
  EXPECT_EQ(Load<u32>(file + 0x28 + 8), file + 0x30);
  EXPECT_EQ(Load<u32>(file + 0x28 + 20), file + 0x34);
  EXPECT_EQ(Translate<RegistrationEntry>(EntryOf(table, 1))->object, 0u) << "no file, nothing to fix up";
  EXPECT_EQ(Translate<RegistrationEntry>(EntryOf(table, 2))->object, 0u)
      << "a refused file leaves its entry registered with no object";
  EXPECT_EQ(GlobalIdMap::Find(0x13), EntryOf(table, 2));
  log.Clear();
  // The walk appears once, for the first entry: the second had no object and the third lost its
  // own when its file was refused.
  GlobalIdMap::UnregisterTable(table);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{
                             "unregister C0222222 10 " + e0 + " finds " + e0,
                             "InstanceList::ApplyWalkC",
                             "unregister C0222222 11 " + e1 + " finds " + e1,
                             "unregister C0222222 13 " + e2 + " finds " + e2,
                         }))
      << "each hook runs while its entry is still in, before the walk";
  EXPECT_EQ(GlobalIdMap::Map().Count(), 0u);
  log.Clear();
  GlobalIdMap::RegisterTable(Table({}), 0);
  EXPECT_TRUE(log.calls().empty()) << "an empty table calls no hook";
  image_.WordAt(GlobalIdMap::kRegisterHook, 0);
  GlobalIdMap::RegisterTable(Table({{0x12}}), 0);
  EXPECT_TRUE(log.calls().empty()) << "no hook installed";
  EXPECT_NE(GlobalIdMap::Find(0x12), 0u);
}

TEST_F(IdentifierRegistriesTest, ATableThatDoesNotFitItsBlockIsRefusedWholeWithoutAHook) {
  InstallHooks();
  struct Row {
    const char* what;
    u32 table;
  };
  const u32 short_block = Table({{0x31}});
  // Three entries need 4 + 48 = 52 bytes, while the block was asked for 20.
  Store<u32>(short_block, 3);  // more entries than its block holds
  const u32 huge = Table({{0x32}});
  // 16 x 0x10000000 is 2^32, which leaves 0 in 32 bits; the size would then read as 4 bytes and
  // the table would pass.
  Store<u32>(huge, 0x10000000);  // 16 * count passes 32 bits
  const u32 scratch = image_.Words({1, 0x33, 0, 0, 0});
  const Row rows[] = {
      {"a count past the block", short_block},
      {"a size that wraps in 32 bits", huge},
      {"no allocation holds it", scratch},
      {"no table at all", 0},
  };
  for (const Row& row : rows) {
    for (int pass = 0; pass < 4; ++pass) {
      orv::testing::ScopedLogCapture capture;
      ScopedCallLog log;
      switch (pass) {
        case 0:
          GlobalIdMap::RegisterTable(row.table, 0);
          break;
        case 1:
          GlobalIdMap::UnregisterTable(row.table);
          break;
        case 2:
          ObjectTypeRegistryC::RegisterTable(row.table);
          break;
        case 3:
          ObjectTypeRegistryC::UnregisterTable(row.table);
          break;
      }
      EXPECT_TRUE(capture.Contains("refused")) << row.what << ", pass " << pass;
      EXPECT_TRUE(log.calls().empty()) << row.what << ", pass " << pass;
    }
    EXPECT_EQ(GlobalIdMap::Map().Count(), 0u) << row.what;
    EXPECT_EQ(ObjectTypeRegistryC::Map().Count(), 0u) << row.what;
  }
  // The same table with its true count registers.
  Store<u32>(short_block, 1);
  // The block itself was good: with the count put right the same table is accepted, so the
  // refusals came from the count.
  GlobalIdMap::RegisterTable(short_block, 0);
  EXPECT_EQ(GlobalIdMap::Find(0x31), EntryOf(short_block, 0));
}

// A table file of three model files as the kind-2 step hands it over
// (names and model files made addresses), the last model file damaged to
// reach back into the table's own words. The fix-up would rewrite words of
// entries already keyed, so the file is refused like any damaged one: its
// entry registers with no object and no other word of the table changes,
// every entry stays keyed by the identifier it holds, and unregistering
// takes every node out again.
TEST_F(IdentifierRegistriesTest, AModelFileReachingIntoItsOwnTableIsRefused) {
  using orv::testing::ModelTableBuilder;
  orv::testing::RenderResourceBuilder plain;
  plain.AddNode({});
  ModelTableBuilder builder;
  builder.Add(0x41, "first", plain).Add(0x42, "second", plain).Add(0x43, "third", plain);
  const std::vector<u8> stored = builder.Stored();
  constexpr u32 kEntries = 3;
  constexpr u32 kTableSize = 4 + 16 * kEntries;
  // Writes a word with its high byte first, as guest memory holds it: 0x12345678 becomes 12 34 56
  // 78.
  auto put = [](std::vector<u8>& b, u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (24 - 8 * i));
  };
  // The third file's offsets are from its own start: wrapped, they lead
  // back into the table.
  const u32 third = builder.ModelOffset(2);
  // The subtraction wraps in 32 bits and the later addition of the file's address wraps back. Were
  // the third file at 0x100, offset 0x14 would be stored as 0xFFFFFF14, and table + 0x100 +
  // 0xFFFFFF14 is table + 0x14.
  auto back = [third](u32 offset) { return offset - third; };
  struct Damage {
    const char* name;
    std::function<void(std::vector<u8>&)> apply;
    const char* said;  // nullptr: accepted
  };
  const Damage damages[] = {
      {"as built", [](std::vector<u8>&) {}, nullptr},
      // Its word +8 is the second entry's identifier, its word +20 that
      // entry's data offset.
      {"its last record over the second entry",
       [&](std::vector<u8>& b) { put(b, third + offsetof(ModelFile, record24), back(builder.EntryOffset(1) - 8)); },
       "its words lie over the registration table at offset 00000000"},
      {"its render resource on the table's count",
       [&](std::vector<u8>& b) { put(b, third + ModelTableBuilder::kResourceList, back(0)); },
       "lies over the registration table at offset 00000000"},
      // A table of one entry after the file's end, its target the first
      // entry's identifier: a routine writes its target.
      {"a fix-up target on the first identifier",
       [&](std::vector<u8>& b) {
         // The new fix-up table goes at the end of the bytes: a count of 1, then an entry whose
         // target, like the other offsets, counts from the third file's start.
         const u32 at = static_cast<u32>(b.size());
         b.resize(at + 16, 0);
         put(b, at, 1);
         put(b, at + 4 + offsetof(ResourceFixupEntry, target), back(builder.EntryOffset(0)));
         put(b, third + offsetof(ModelFile, fixupTable), back(at));
       },
       "fix-up entry 0 targets the registration table at offset 00000000"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    GlobalIdMap::Construct();
    std::vector<u8> bytes = stored;
    d.apply(bytes);
    const u32 table = AllocateMemory(static_cast<u32>(bytes.size()));
    std::memcpy(Translate<u8>(table), bytes.data(), bytes.size());
    for (u32 i = 0; i < kEntries; ++i) {
      RegistrationEntry& e = *Translate<RegistrationEntry>(EntryOf(table, i));
      e.name = table + e.name;
      e.object = table + e.object;
    }
    // Taken after the names and files are made addresses and before registering, so a difference
    // can only come from RegisterTable. For a damaged file the one expected change is the third
    // entry's object, set to 0.
    std::vector<u8> expected(Translate<u8>(table), Translate<u8>(table) + kTableSize);
    if (d.said != nullptr) {
      put(expected, builder.EntryOffset(2) + offsetof(RegistrationEntry, object), 0);
    }
    orv::testing::ScopedLogCapture log;
    GlobalIdMap::RegisterTable(table, table);
    EXPECT_EQ(std::vector<u8>(Translate<u8>(table), Translate<u8>(table) + kTableSize), expected)
        << "the table's words as they were, but for the refused file's";
    if (d.said == nullptr) {
      EXPECT_FALSE(log.Contains("refused"));
    } else {
      EXPECT_TRUE(log.Contains("Model file")) << "the model file is refused, not the table";
      EXPECT_TRUE(log.Contains(d.said));
    }
    const OrderedMap map = GlobalIdMap::Map();
    EXPECT_EQ(map.Count(), kEntries);
    // Compares each node's key with the identifier now in its entry; had a fix-up rewritten an
    // identifier, unregistering would look under the wrong key and leave the node behind.
    for (u32 node = map.Begin(); node != map.Head(); node = map.Next(node)) {
      EXPECT_EQ(Load<u32>(map.N(node).value), u32{map.N(node).key}) << "a node keyed by its entry's identifier";
    }
    for (u32 i = 0; i < kEntries; ++i) {
      EXPECT_EQ(GlobalIdMap::Find(0x41 + i), EntryOf(table, i)) << "entry " << i;
    }
    GlobalIdMap::UnregisterTable(table);
    EXPECT_EQ(map.Count(), 0u) << "every node taken out with its table";
    // Only after the nodes are gone, because each holds an address inside this block.
    FreeMemory(table);
  }
}

TEST_F(IdentifierRegistriesTest, TheAdaptersForwardTheirSecondArgumentAndIgnoreTheHandler) {
  const u32 table = Table({{0x51}});
  // The handler comes first and the third argument is unused, so both get values that are no
  // table; the base is the fourth.
  GuestCall<void>(0x824DCBA0, 0xDEAD0000u, table, 0xDEAD0001u, 0x1000u);
  EXPECT_EQ(GuestCall<u32>(0x824D9560, 0x51u), EntryOf(table, 0));
  GuestCall<void>(0x824DCB98, 0xDEAD0000u, table);
  EXPECT_EQ(GlobalIdMap::Find(0x51), 0u);
  GuestCall<void>(0x824DC858, 0xDEAD0000u, table);
  EXPECT_EQ(FindInC(0x51), EntryOf(table, 0));
  GuestCall<void>(0x824DC850, 0xDEAD0000u, table);
  EXPECT_EQ(FindInC(0x51), 0u);

  struct Registry {
    const char* name;
    OrderedMap (*map)();
    u32 insert;
    u32 erase;
  };
  const Registry registries[] = {
      {"A", &ObjectTypeRegistryA::Map, 0x824DC780, 0x824DC778},
      {"B", &ObjectTypeRegistryB::Map, 0x824DC868, 0x824DC860},
  };
  for (const Registry& r : registries) {
    // A record begins with its identifier; the second word only tells the two records apart.
    const u32 record = image_.Words({0x61, 0x1234});
    const u32 twin = image_.Words({0x61, 0x5678});
    GuestCall<void>(r.insert, 0xDEAD0000u, record);
    GuestCall<void>(r.insert, 0xDEAD0000u, twin);
    const OrderedMap map = r.map();
    ASSERT_NE(map.Find(0x61), map.Head()) << r.name;
    EXPECT_EQ(map.N(map.Find(0x61)).value, record) << r.name << ": the record registered first keeps its node";
    EXPECT_EQ(map.Count(), 1u) << r.name;
    // Erase takes the address of a key, and a word elsewhere with the same value will do: it need
    // not be the record that was inserted.
    const u32 key = image_.Words({0x61});
    EXPECT_EQ(GuestCall<u32>(r.erase, 0xDEAD0000u, key), 1u) << r.name;
    EXPECT_EQ(GuestCall<u32>(r.erase, 0xDEAD0000u, key), 0u) << r.name << ": an absent key";
  }
}

TEST_F(IdentifierRegistriesTest, FindByNameHashesTheTextWithoutItsTerminator) {
  const u32 table = Table({{NameId("")}, {NameId("boat")}});
  GlobalIdMap::RegisterTable(table, 0);
  EXPECT_EQ(GuestCall<u32>(0x824D9630, image_.Text("boat")), EntryOf(table, 1));
  EXPECT_EQ(GlobalIdMap::FindByName(image_.Text("")), EntryOf(table, 0)) << "zero bytes with the name seed";
  // One letter more gives another hash, and an unknown name answers 0.
  EXPECT_EQ(GlobalIdMap::FindByName(image_.Text("boats")), 0u);
  EXPECT_EQ(GlobalIdMap::FindValue(NameId("boat")), EntryOf(table, 1)) << "the look-up's first name";
}

// Destroys each map through its guest address and reads the count from the map object itself;
// registry A is then constructed again to show that it can be used after its end.
TEST_F(IdentifierRegistriesTest, TheDestructorsEmptyTheirRegistries) {
  ObjectTypeRegistryA::InsertRecord(image_.Words({1, 0}));
  ObjectTypeRegistryB::InsertRecord(image_.Words({2, 0}));
  ObjectTypeRegistryC::RegisterTable(Table({{3}, {4}}));
  GuestCall<void>(0x824DC818);
  GuestCall<void>(0x824DC4A0);
  GuestCall<void>(0x824DC328);
  for (u32 map : {ObjectTypeRegistryA::kAddress, ObjectTypeRegistryB::kAddress, ObjectTypeRegistryC::kAddress}) {
    EXPECT_EQ(Translate<OrderedMapObject>(map)->count, 0u) << fmt::format("{:08X}", map);
  }
  GuestCall<void>(0x824DC788);  // a new head after the old one went
  ObjectTypeRegistryA::InsertRecord(image_.Words({5, 0}));
  EXPECT_EQ(ObjectTypeRegistryA::Map().Count(), 1u);
}

// Uses every block of allocator A that a node could come from.
void ExhaustAllocatorA() {
  // Large sizes use up most of the memory quickly and the smaller ones then take the gaps left
  // over.
  for (u32 size : {1u << 20, 1u << 16, 1u << 12, 256u, 24u}) {
    while (AllocateMemory(size) != 0) {
    }
  }
}

TEST_F(IdentifierRegistriesTest, OnlyInstanceListsOfRegisteredTablesAreHeld) {
  const u32 first_list = image_.Reserve(16);
  const u32 second_list = image_.Reserve(16);
  const u32 stranger = image_.Reserve(16);
  // Both tables use identifier 0x30, so the search has to go through the nodes one by one and
  // cannot stop at the first one of an identifier. The entry with no list is there for the search
  // for 0.
  const u32 first = Table({{0x30, first_list}, {0x31, 0}});
  const u32 second = Table({{0x30, second_list}});
  registration_test::RegisterRelocatedTable(first);
  registration_test::RegisterRelocatedTable(second);
  EXPECT_TRUE(GlobalIdMap::HoldsInstanceList(first_list));
  EXPECT_TRUE(GlobalIdMap::HoldsInstanceList(second_list)) << "the later of two entries with one identifier";
  EXPECT_FALSE(GlobalIdMap::HoldsInstanceList(stranger));
  EXPECT_FALSE(GlobalIdMap::HoldsInstanceList(0)) << "an entry without a list holds none";
  GlobalIdMap::UnregisterTable(first);
  EXPECT_FALSE(GlobalIdMap::HoldsInstanceList(first_list)) << "unregistered with its table";
  EXPECT_TRUE(GlobalIdMap::HoldsInstanceList(second_list));
}

// Leaves out the four Construct calls, so the global map still has no head node.
class UnconstructedRegistriesTest : public orv::testing::GuestTest {};

TEST_F(UnconstructedRegistriesTest, AMapNotYetConstructedHoldsNoInstanceList) {
  // An address other than 0 is needed: it gets past the check for no list and reaches the one for
  // a missing head.
  EXPECT_FALSE(GlobalIdMap::HoldsInstanceList(0x82001000));
}

using IdentifierRegistriesDeathTest = IdentifierRegistriesTest;

TEST_F(IdentifierRegistriesDeathTest, AnAllocatorThatFailsRaisesTheOutOfMemoryError) {
  // Made while there is still memory, since the allocator has none left once the statements below
  // run.
  const u32 table = Table({{0x71}});
  const u32 record = image_.Words({0x72});
  // Each statement runs in a child process, so the exhausted allocator goes with it and the next
  // case begins with memory free. Constructing needs a block for the head node.
  EXPECT_DEATH(
      {
        ExhaustAllocatorA();
        GuestCall<void>(0x824D9680);
      },
      "out of memory.*class table 820E3F40");
  EXPECT_DEATH(
      {
        ExhaustAllocatorA();
        GuestCall<void>(0x824DC298);
      },
      "out of memory.*class table 820E3F40");
  // The map was constructed in SetUp, so here it is the new node that finds no memory.
  EXPECT_DEATH(
      {
        ExhaustAllocatorA();
        ObjectTypeRegistryC::RegisterTable(table);
      },
      "out of memory.*class table 820E3F40");
  EXPECT_DEATH(
      {
        ExhaustAllocatorA();
        ObjectTypeRegistryA::InsertRecord(record);
      },
      "out of memory.*class table 820E3F40");
  EXPECT_DEATH(
      {
        ExhaustAllocatorA();
        GlobalIdMap::RegisterTable(table, 0);
      },
      "out of memory.*class table 820E3F40");
}

}  // namespace
