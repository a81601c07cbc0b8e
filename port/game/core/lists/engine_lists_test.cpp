/*
 * Builds small records in guest memory, passes their addresses to the list, ownership, naming and
 * report routines, and reads the words back. The fixtures share one image builder, and class
 * tables made from local functions stand behind virtual calls, so a test sees which operation ran
 * and with what arguments. Those functions leave their arguments in globals, which a test clears
 * before it relies on them being empty. Records that the code under test frees come from the
 * allocator, while the other records come from the builder.
 */
#include "port/game/core/lists/engine_lists.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/records/track_component.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Base fixture: the builder lays out records, texts and class tables, and the heap count lets a
// test compare block usage around a release.
class EngineListsTest : public orv::testing::GuestTest {
 protected:
  u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().heap.GetStatistics(&statistics);
    return statistics.usedBlocks;
  }
  ImageBuilder image_;
};

// --- Ordered node list

class OrderedNodeListTest : public EngineListsTest {
 protected:
  using List = OrderedNodeList;
  // Taken from the list type, so building and checking use the same offsets that Reposition is
  // compiled with.
  static constexpr u32 kNext = List::kNextOffset;
  static constexpr u32 kPrevious = List::kPreviousOffset;
  static constexpr u32 kKey = List::kKeyOffset;

  // Builds the list with nodes of these keys in this order.
  void Build(const std::vector<u32>& keys) {
    // Indices restart with each build, so a node's index is its position in the keys given,
    // wherever it moves later.
    nodes_.clear();
    for (u32 key : keys) {
      // Sixteen bytes reach just past the key, the last field, at offset 12.
      const u32 node = image_.Reserve(16, 4);
      Store<u32>(node + kKey, key);
      nodes_.push_back(node);
    }
    for (size_t i = 0; i < nodes_.size(); ++i) {
      Store<u32>(nodes_[i] + kPrevious, i > 0 ? nodes_[i - 1] : 0);
      Store<u32>(nodes_[i] + kNext, i + 1 < nodes_.size() ? nodes_[i + 1] : 0);
    }
    // The list record is the one static list, so both ends are overwritten here and nodes of an
    // earlier build drop out of it.
    Store<u32>(List::Address(), nodes_.empty() ? 0 : nodes_.front());
    Store<u32>(List::Address() + 4, nodes_.empty() ? 0 : nodes_.back());
  }
  // Node indices from first to last, checking the back links on the way.
  std::vector<int> Order() {
    std::vector<int> order;
    u32 previous = 0;
    for (u32 n = Load<u32>(List::Address()); n != 0; n = Load<u32>(n + kNext)) {
      EXPECT_EQ(Load<u32>(n + kPrevious), previous) << "back link of node " << Index(n);
      order.push_back(Index(n));
      previous = n;
    }
    // After the walk, previous holds the last node visited, or 0 for an empty list, which is what
    // the last pointer must hold too.
    EXPECT_EQ(Load<u32>(List::Address() + 4), previous) << "the list's last pointer";
    return order;
  }
  // Turns an address into its building position. An address from outside the build gives -1, which
  // matches no expected order and so fails the comparison.
  int Index(u32 node) {
    for (size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i] == node) return static_cast<int>(i);
    }
    return -1;
  }
  // The key is stored first because Reposition reads it from the node. The other nodes must still
  // be in order, since only this one is moved.
  void Rekey(int i, u32 key) {
    Store<u32>(nodes_[i] + kKey, key);
    List::Reposition(nodes_[i]);
  }
  std::vector<u32> nodes_;
};

TEST_F(OrderedNodeListTest, ANodeMovesToItsPlaceAndEqualKeysKeepTheirOrder) {
  // The list starts with keys in order, the node at index node gets the new key, and order lists
  // the expected indices from first to last.
  struct Case {
    const char* name;
    std::vector<u32> keys;
    int node;
    u32 key;
    std::vector<int> order;
  };
  // The walk passes strictly smaller or strictly larger keys only. With keys 1, 2, 3, 4, rekeying
  // node 0 to 3 passes the 2 and stops at the equal 3, giving 1, 0, 2, 3. In the last case a
  // signed comparison would read 0xFFFFFFFF as -1 and leave the node at the front.
  const Case cases[] = {
      {"to the front", {1, 2, 3, 4}, 3, 0, {3, 0, 1, 2}},
      {"to the back", {1, 2, 3, 4}, 0, 9, {1, 2, 3, 0}},
      {"into the middle", {1, 2, 3, 4}, 0, 3, {1, 0, 2, 3}},
      {"unchanged key", {1, 2, 3, 4}, 2, 3, {0, 1, 2, 3}},
      {"among equal keys forward", {5, 5, 5}, 0, 5, {0, 1, 2}},
      {"behind its equals", {1, 5, 5}, 0, 5, {0, 1, 2}},
      {"before its equals", {5, 5, 9}, 2, 5, {0, 1, 2}},
      {"only node", {7}, 0, 1, {0}},
      {"unsigned keys", {1, 2, 0x80000000}, 0, 0xFFFFFFFF, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    Build(c.keys);
    Rekey(c.node, c.key);
    EXPECT_EQ(Order(), c.order) << c.name;
  }
}

// --- Linked list unlink

TEST_F(EngineListsTest, UnlinkTakesANodeOutAndLeavesNodesOfNoListAlone) {
  const u32 list = image_.Reserve(8, 4);
  const u32 a = image_.Reserve(8, 4), b = image_.Reserve(8, 4), c = image_.Reserve(8, 4);
  // Rewrites every link and both list ends for the given nodes. Here next is at +0 and previous at
  // +4, unlike the ordered list's nodes.
  auto link = [&](std::vector<u32> nodes) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      Store<u32>(nodes[i], i + 1 < nodes.size() ? nodes[i + 1] : 0);
      Store<u32>(nodes[i] + 4, i > 0 ? nodes[i - 1] : 0);
    }
    Store<u32>(list, nodes.empty() ? 0 : nodes.front());
    Store<u32>(list + 4, nodes.empty() ? 0 : nodes.back());
  };
  link({a, b, c});
  LinkedList::Unlink(list, b);
  EXPECT_EQ(Load<u32>(a), c);
  EXPECT_EQ(Load<u32>(c + 4), a);
  EXPECT_EQ(Load<u32>(b), 0u);
  EXPECT_EQ(Load<u32>(b + 4), 0u);
  // The first removal cleared b's links, so b now has no previous node and is not the first: the
  // second call must change nothing.
  LinkedList::Unlink(list, b);  // in no list now
  EXPECT_EQ(Load<u32>(list), a);
  // Removing the head makes c both first and last, so the next removal takes the only node and
  // must zero both ends.
  LinkedList::Unlink(list, a);
  EXPECT_EQ(Load<u32>(list), c);
  EXPECT_EQ(Load<u32>(c + 4), 0u);
  LinkedList::Unlink(list, c);
  EXPECT_EQ(Load<u32>(list), 0u);
  EXPECT_EQ(Load<u32>(list + 4), 0u);

  // The head of another list has no previous node but is not this list's
  // first: neither list changes.
  const u32 other = image_.Reserve(8, 4);
  link({a, b});
  // The second list first holds c alone, then d is attached behind it, so c ends up with a next
  // link but no previous one.
  Store<u32>(other, c);
  Store<u32>(other + 4, c);
  Store<u32>(c, 0);
  Store<u32>(c + 4, 0);
  const u32 d = image_.Reserve(8, 4);
  Store<u32>(c, d);  // c heads {c, d} of `other`
  Store<u32>(d + 4, c);
  Store<u32>(other + 4, d);
  LinkedList::Unlink(list, c);
  EXPECT_EQ(Load<u32>(list), a) << "this list keeps its head";
  EXPECT_EQ(Load<u32>(list + 4), b);
  EXPECT_EQ(Load<u32>(c), d) << "the other list's head keeps its links";
  EXPECT_EQ(Load<u32>(other), c);
}

// --- Text blocks and owned records

u32 g_deleted_flags = 0;
u32 g_deleted = 0;
// Sits in slot 0 as the deleting destructor. It only notes its arguments and frees nothing, so
// owned objects can be builder memory; a later call overwrites an earlier one.
u32 RecordDelete(u32 object, u32 flags) {
  g_deleted = object;
  g_deleted_flags = flags;
  return object;
}

TEST_F(EngineListsTest, TextBlockIsTheAttachmentsTextBuffer) {
  const u32 block = image_.Reserve(sizeof(TextBlock), 4);
  EXPECT_EQ(TextBlockConstruct(block, 32), block);
  const TextBlock& t = *Translate<TextBlock>(block);
  EXPECT_EQ(t.table, TextBufferClassTable());
  EXPECT_EQ(t.capacity, 32u);
  // Must hold before the next check, which reads the first byte through this address: a new buffer
  // starts as an empty text.
  ASSERT_NE(t.buffer, 0u);
  EXPECT_EQ(Load<u8>(t.buffer), 0u);
}

TEST_F(EngineListsTest, OwnedRecordsDeleteTheirObjectWithFlag1AndAreFreed) {
  const u32 table = image_.DispatchTable({ImageBuilder::Bind(::GuestEntry<&RecordDelete>, "RecordDelete")});
  const u32 owned = image_.Object(table, 8);
  // The record has to come from the allocator because the release hands it back there.
  const u32 record = AllocateMemory(kOwnedRecordSize);
  std::memset(Translate<u8>(record), 0, kOwnedRecordSize);
  Store<u32>(record + kOwnedObjectOffset, owned);
  // Counted while the record is still allocated, so the release must not leave more blocks in use
  // than this.
  const u32 used = UsedBlocks();
  ReleaseOwnedBuffer(record);
  EXPECT_EQ(g_deleted, owned);
  EXPECT_EQ(g_deleted_flags, 1u);
  EXPECT_LE(UsedBlocks(), used);
}

TEST_F(EngineListsTest, DestroyArray28DeletesFromTheLastRecordAndFreesFromTheCount) {
  const u32 table = image_.DispatchTable({ImageBuilder::Bind(::GuestEntry<&RecordDelete>, "RecordDelete")});
  // The block is 4 + 3 * 28 = 88 bytes: the count, then three records. Records 0 and 2 own an
  // object, record 1 owns none.
  const u32 block = AllocateMemory(4 + 3 * kOwnedRecordSize);
  std::memset(Translate<u8>(block), 0, 4 + 3 * kOwnedRecordSize);
  Store<u32>(block, 3);
  const u32 first = block + 4;
  const u32 owned0 = image_.Object(table, 8);
  const u32 owned2 = image_.Object(table, 8);
  Store<u32>(first + kOwnedObjectOffset, owned0);
  Store<u32>(first + 2 * kOwnedRecordSize + kOwnedObjectOffset, owned2);
  g_deleted = 0;
  DestroyArray28(first);
  // Only the latest deletion is remembered, so going from last to first leaves owned0 here, while
  // the opposite direction would leave owned2.
  EXPECT_EQ(g_deleted, owned0) << "the first record's object goes last";
  // An array whose records own nothing frees only the block.
  const u32 empty = AllocateMemory(4 + kOwnedRecordSize);
  std::memset(Translate<u8>(empty), 0, 4 + kOwnedRecordSize);
  Store<u32>(empty, 1);
  // Cleared because the previous array left owned0 in it; a value still 0 afterwards shows that no
  // destructor was called.
  g_deleted = 0;
  DestroyArray28(empty + 4);
  EXPECT_EQ(g_deleted, 0u);
}

// --- Debug vertex lists

TEST_F(EngineListsTest, DebugVertexListsHoldBothHalvesInOneBlock) {
  const u32 large = image_.Reserve(sizeof(DebugVertexList), 4);
  const u32 small = image_.Reserve(sizeof(DebugVertexList), 4);
  DebugVertexList::Init(large);
  DebugVertexList::InitSmall(small);
  const DebugVertexList& l = *Translate<DebugVertexList>(large);
  const DebugVertexList& s = *Translate<DebugVertexList>(small);
  EXPECT_EQ(l.capacity, 65535u);
  // The distance between halves is capacity times element size: 65535 * 16 = 0xFFFF0 bytes here,
  // and 2048 * 12 = 0x6000 for the small list.
  EXPECT_EQ(l.secondHalf - l.firstHalf, 0xFFFF0u);
  EXPECT_EQ(s.capacity, 2048u);
  EXPECT_EQ(s.secondHalf - s.firstHalf, 0x6000u);
  EXPECT_NE(l.firstHalf, 0u);
  EXPECT_NE(s.firstHalf, 0u);
}

// --- Name identifiers

TEST_F(EngineListsTest, FixedNameIdsFillFourWordsInOrder) {
  const u32 object = image_.Reserve(32, 4);
  InitFixedNameIds<8>(object);
  // With an offset of 8 the identifiers fill bytes 8 to 23, so the word just before them must stay
  // 0.
  EXPECT_EQ(Load<u32>(object + 4), 0u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Load<u32>(object + 8 + 4 * i), NameId(kFixedNames[i]));
  }
  EXPECT_EQ(kFixedNames[0].size(), 5u);
  EXPECT_EQ(kFixedNames[1].size(), 6u);
  EXPECT_EQ(kFixedNames[2].size(), 3u);
  EXPECT_EQ(kFixedNames[3].size(), 4u);
}

TEST_F(EngineListsTest, NameMatchVisitorReplacesOnlyMatchingRecords) {
  const u32 target = image_.Words({0, 0, 0xCAFE0000});
  const u32 visitor = image_.Words({0, NameId("Glass"), target});
  const u32 glass = image_.Words({image_.Text("Glass")});
  const u32 stone = image_.Words({image_.Text("Stone")});
  const u32 unnamed = image_.Words({0});
  struct Case {
    const char* name;
    u32 record;
    u32 after;
  };
  // The last two cases cover a record whose name address is 0 and an item without a record: both
  // keep their word, and the visit still answers 1.
  for (const Case& c : {Case{"match", glass, 0xCAFE0000}, Case{"other name", stone, stone},
                        Case{"no name", unnamed, unnamed}, Case{"no record", 0, 0}}) {
    // Each case gets a fresh item because a match overwrites the item's second word.
    const u32 item = image_.Words({0, c.record});
    EXPECT_EQ(NameMatchVisitor::Visit(visitor, item), 1u) << c.name;
    EXPECT_EQ(Load<u32>(item + 4), c.after) << c.name;
  }
}

// --- Debug report callbacks

TEST_F(EngineListsTest, PageCounterCountsLinesAndStopsOnOverflow) {
  const u32 visitor = image_.Reserve(sizeof(PageCounterVisitor), 4);
  PageCounterVisitor& v = *Translate<PageCounterVisitor>(visitor);
  const u32 record = image_.Reserve(sizeof(ReportRecord), 4);
  v.pageSize = 20;
  v.overflowCount = -3;
  v.lineCount = 5;
  EXPECT_EQ(PageCounterVisitor::Visit(visitor, record), 1u);
  EXPECT_EQ(v.lineCount, 6);
  // From 10 lines on a page of 20 the visit also raises the overflow count, from -3 to -2, yet
  // still answers 1.
  v.lineCount = 10;  // page size - 10: an overflowing line
  EXPECT_EQ(PageCounterVisitor::Visit(visitor, record), 1u);
  EXPECT_EQ(v.lineCount, 11);
  EXPECT_EQ(v.overflowCount, -2);
  EXPECT_EQ(PageCounterVisitor::Visit(visitor, record), 1u) << "a = 1 still goes on";
  // The line count is not reset between these visits, so each one overflows again; the third
  // overflowing visit is the one that answers 0.
  EXPECT_EQ(PageCounterVisitor::Visit(visitor, record), 0u) << "a = 2 stops the walk";
}

TEST_F(EngineListsTest, PageCounterExpandsTheRecordAtTheLastLineOfThePage) {
  const u32 visitor = image_.Reserve(sizeof(PageCounterVisitor), 4);
  PageCounterVisitor& v = *Translate<PageCounterVisitor>(visitor);
  // The first entry only has to be nonzero, as no record is built at 0x100; the 0 behind it ends
  // the count although entryCount is 2.
  const u32 entries = image_.Words({0x100, 0});
  const u32 record = image_.Reserve(sizeof(ReportRecord), 4);
  ReportRecord& r = *Translate<ReportRecord>(record);
  r.entryCount = 2;
  r.entries = entries;
  v.pageSize = 20;
  v.lineCount = 20;
  v.overflowCount = -4;
  v.expand = 1;
  EXPECT_EQ(PageCounterVisitor::Visit(visitor, record), 1u);
  EXPECT_EQ(v.lineCount, 22) << "one line for the entry before the 0 entry, one for the record";
  // Both added lines overflow, so the count rises by two, from -4 to -2.
  EXPECT_EQ(v.overflowCount, -2);
}

TEST_F(EngineListsTest, EntryCounterCountsIntoItsResult) {
  const u32 visitor = image_.Words({0, 0, 0});
  const u32 item = image_.Words({1, 2, 3});
  EntryCounterVisitor::Visit(visitor, item);
  EXPECT_EQ(EntryCounterVisitor::Visit(visitor, item), 1u);
  EXPECT_EQ(Load<u32>(visitor + 4), 2u);
  // The result word follows the running count, so after two visits both hold 2.
  EXPECT_EQ(Load<u32>(visitor + 8), 2u);
}

// What a writer was given: "t:" texts, "v:" values, "3:" third writes, "e" entry writes.
std::vector<std::string> g_writes;
u32 WriteTextOp(u32, u32 text) {
  g_writes.push_back(std::string("t:") + Translate<char>(text));
  return 1;
}
u32 WriteValueOp(u32, u32 value) {
  g_writes.push_back("v:" + std::to_string(value));
  return 1;
}
u32 WriteThirdOp(u32, u32 value) {
  g_writes.push_back("3:" + std::to_string(value));
  return 1;
}
// An entry's own write operation gets the entry first and the writer second; it logs the entry's
// word at +4 to tell entries apart.
u32 EntryWriteOp(u32 entry, u32) {
  g_writes.push_back("e:" + std::to_string(Load<u32>(entry + 4)));
  return 1;
}

class ReportWriterTest : public EngineListsTest {
 protected:
  void SetUp() override {
    EngineListsTest::SetUp();
    // The log is global and outlives a test, so it is emptied before each one.
    g_writes.clear();
    // Slot order matters: text, value and third write must lie at byte offsets 0, 4 and 8, where
    // the visitor looks them up.
    const u32 table = image_.DispatchTable({ImageBuilder::Bind(::GuestEntry<&WriteTextOp>, "WriteText"),
                                            ImageBuilder::Bind(::GuestEntry<&WriteValueOp>, "WriteValue"),
                                            ImageBuilder::Bind(::GuestEntry<&WriteThirdOp>, "WriteThird")});
    writer_ = image_.Object(table, 8);
    visitor_ = image_.Words({0, writer_});
    // Slot 0 stays empty so that the write operation lands at byte offset 4, the slot used for a
    // record's own write.
    entry_table_ = image_.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&EntryWriteOp>, "EntryWrite")});
  }
  u32 Count(char kind) {
    u32 n = 0;
    for (const auto& w : g_writes) n += w[0] == kind ? 1 : 0;
    return n;
  }
  u32 writer_ = 0, visitor_ = 0, entry_table_ = 0;
};

TEST_F(ReportWriterTest, AVectorIsThirteenWritesWithItsComponentsAsBitPatterns) {
  const u32 vector = image_.Floats({1.0f, -2.0f, 0.5f});
  EXPECT_EQ(ReportWriterVisitor::WriteVector(visitor_, vector), 1u);
  // Stops the test on a wrong count, since the checks below index into the log.
  ASSERT_EQ(g_writes.size(), 13u);
  EXPECT_EQ(Count('v'), 3u);
  // Components are logged as integers: 1.0f has the bits 0x3F800000, so the text is v:1065353216.
  EXPECT_EQ(g_writes[3], "v:" + std::to_string(std::bit_cast<u32>(1.0f)));
  EXPECT_EQ(g_writes[6], "v:" + std::to_string(std::bit_cast<u32>(-2.0f)));
  EXPECT_EQ(g_writes[9], "v:" + std::to_string(std::bit_cast<u32>(0.5f)));
}

TEST_F(ReportWriterTest, RecordsWriteTheirWordsAndTheLongLayoutItsEntriesAndName) {
  const u32 entry_a = image_.Words({entry_table_, 11});
  const u32 entry_b = image_.Words({entry_table_, 22});
  // The 0 between the two entries must end the long layout's walk, so entry_b is never written
  // although entryCount is 3.
  const u32 entries = image_.Words({entry_a, 0, entry_b});
  const u32 record = image_.Reserve(sizeof(ReportRecord), 4);
  ReportRecord& r = *Translate<ReportRecord>(record);
  r.words[0] = 1;
  r.words[1] = 2;
  r.words[2] = 3;
  r.entryCount = 3;
  r.entries = entries;
  r.name = image_.Text("Mixer");

  EXPECT_EQ(ReportWriterVisitor::WriteRecord(visitor_, record), 1u);
  const std::vector<std::string> short_writes = g_writes;
  EXPECT_EQ(Count('3'), 1u);
  EXPECT_EQ(g_writes[1], "3:1");
  std::vector<std::string> values;
  for (const auto& w : g_writes) {
    if (w[0] == 'v') values.push_back(w);
  }
  // The first word goes through the third write, and the other two follow as values in reverse
  // order, words[2] before words[1].
  EXPECT_EQ(values, (std::vector<std::string>{"v:3", "v:2"}));
  EXPECT_EQ(Count('e'), 0u);

  // Without clearing, the short layout's writes would be counted and searched together with the
  // long layout's.
  g_writes.clear();
  r.longLayout = 1;
  ReportWriterVisitor::WriteRecord(visitor_, record);
  EXPECT_EQ(Count('e'), 1u) << "the entries stop at the first 0";
  EXPECT_NE(std::find(g_writes.begin(), g_writes.end(), "t:Mixer"), g_writes.end());
  EXPECT_EQ(g_writes.back(), short_writes.back()) << "both layouts end alike";
}

TEST_F(EngineListsTest, TrackComponentsAnswerTheirClassIdentifierThroughTheirTable) {
  const u32 table = image_.DispatchTable({ImageBuilder::Bind(::GuestEntry<&TrackComponent::GetTypeHash>, "Type")});
  // The word at +4 differs between the two components, and the identifier must not depend on it.
  for (u32 state : {0u, 0xFFFFFFFFu}) {
    const u32 component = image_.Object(table, 16);
    Store<u32>(component + 4, state);
    EXPECT_EQ(GuestVirtualCall<u32>(component, 0), 0x8E729927u);
  }
}

}  // namespace
