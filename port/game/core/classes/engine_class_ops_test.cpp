/*
 * Exercises small class operations on guest memory: deleting destructors, field accessors, a keyed
 * search, zeroed arrays, debug line counts and two record initialisers. Where a release matters,
 * the object comes from allocator A's heap, and the heap's used-block count before and after the
 * call tells whether memory was freed. Records that are only read or written come from the image
 * builder. The list of destructed objects is shared by the whole file and cleared before each
 * test.
 */
#include "port/game/core/classes/engine_class_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

constexpr u32 kOwnTable = 0x820F1000;
constexpr u32 kBaseTable = 0x820F2000;

// File-wide because the recorder is bound as a template argument, a plain function that has
// nowhere else to keep state.
std::vector<u32> g_destructed;
void RecordDestruct(u32 object) { g_destructed.push_back(object); }

class EngineClassOpsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_destructed.clear();
  }
  // An object from A's heap (too large for its pools), so that a free shows
  // in the heap's block count.
  static constexpr u32 kHeapSized = 4096;
  // The 0xAB fill makes a word the destructor did not write read 0xABABABAB, not a chance zero.
  // The caller owns the block until a destructor runs with bit 0 set.
  u32 HeapObject() {
    u32 object = AllocateMemory(kHeapSized);
    std::memset(Translate<u8>(object), 0xAB, kHeapSized);
    return object;
  }
  u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().heap.GetStatistics(&statistics);
    return statistics.usedBlocks;
  }
  ImageBuilder image_;
};

TEST_F(EngineClassOpsTest, DeletingDestructorsFreeOnlyWithBitZeroAndAnswerTheObject) {
  using Destructor = u32 (*)(u32, u32);
  struct Row {
    const char* name;
    Destructor destroy;
  };
  const Row rows[] = {
      {"own destructor", DeletingDestructor<RecordDestruct>},
      {"base table only", BaseTableDeletingDestructor<kBaseTable>},
      {"pointer holder", PointerHolderDeletingDestructor<kOwnTable, 8, kBaseTable>},
      {"word and half", WordAndHalfDeletingDestructor<4, kBaseTable, 10>},
  };
  for (const Row& row : rows) {
    // Values 2 and 3 show that the other bits are ignored: 2 & 1 is 0 and keeps the object, 3 & 1
    // is 1 and frees it.
    for (u32 flags : {0u, 1u, 2u, 3u}) {
      u32 object = HeapObject();
      // Read after the object is allocated, so freeing it shows as used - 1.
      u32 used = UsedBlocks();
      EXPECT_EQ(row.destroy(object, flags), object) << row.name;
      EXPECT_EQ(UsedBlocks(), used - (flags & 1)) << row.name << ", flags " << flags;
      // The block is already freed here; reading its table or freeing it again would touch memory
      // the test no longer owns.
      if (flags & 1) continue;
      // This form is given no table, so its object's first word has no expected value.
      if (row.destroy != DeletingDestructor<RecordDestruct>) {
        EXPECT_EQ(Load<u32>(object), kBaseTable) << row.name << ": the base table is in place";
      }
      FreeMemory(object);
    }
  }
  // One row of the four records, and it runs once per flag value: four entries.
  EXPECT_EQ(g_destructed.size(), 4u) << "the class's own steps run whatever the flags";
}

TEST_F(EngineClassOpsTest, ClassDestructorsClearTheirFields) {
  u32 object = HeapObject();
  // The word at +8 still holds the fill, so this call starts from a non-null value and the next
  // one from the zero it left. Flags 0 keep the object for reuse.
  PointerHolderDeletingDestructor<kOwnTable, 8, kBaseTable>(object, 0);
  EXPECT_EQ(Load<u32>(object + 8), 0u);
  PointerHolderDeletingDestructor<kOwnTable, 8, kBaseTable>(object, 0);
  EXPECT_EQ(Load<u32>(object + 8), 0u) << "a null pointer stays null";

  // The calls above zeroed +8, so the pattern is put back; otherwise the half word at +8 could not
  // show that it was left alone.
  Store<u32>(object + 8, 0xABABABAB);
  Store<u32>(object + 12, 0xABABABAB);
  WordAndHalfDeletingDestructor<4, kBaseTable, 10>(object, 0);
  EXPECT_EQ(Load<u32>(object + 4), 0u);
  EXPECT_EQ(Load<u16>(object + 10), 0u);
  EXPECT_EQ(Load<u16>(object + 8), 0xABABu) << "only the fields named";
  EXPECT_EQ(Load<u32>(object + 12), 0xABABABABu);

  // A secondary base 1004 bytes in continues with the complete object.
  u32 complete = HeapObject();
  u32 used = UsedBlocks();
  // Receives the address of the inner part but must answer, record and free the complete object,
  // since the heap block starts there and not 1004 bytes in.
  u32 answer = SecondaryBaseDeletingDestructor<1004, DeletingDestructor<RecordDestruct>>(complete + 1004, 1);
  EXPECT_EQ(answer, complete);
  EXPECT_EQ(g_destructed.back(), complete);
  EXPECT_EQ(UsedBlocks(), used - 1);
  // Only ever destroyed with flags 0, so the test still owns it.
  FreeMemory(object);
}

TEST_F(EngineClassOpsTest, AccessorsReadAndWriteTheirOwnFieldOnly) {
  u32 object = image_.Words({0x11223344, 0x55667788, 0x99AABBCC, 0});
  u32 member = image_.Words({0, 0, 0});
  Store<u32>(object + 12, member);
  EXPECT_EQ(GetByteField<1>(object), 0x22u);
  EXPECT_EQ(GetWordField<4>(object), 0x55667788u);
  // Byte 9 is the second byte of the big-endian word at +8, so 0x99AABBCC becomes 0x9901BBCC.
  SetByteField<9>(object, 0x01);
  EXPECT_EQ(Load<u32>(object + 8), 0x9901BBCCu);
  ClearHalfField<2>(object);
  EXPECT_EQ(Load<u32>(object), 0x11220000u);
  // Follows the pointer stored at +12 and writes 8 bytes into the member, not into the object
  // itself.
  SetMemberWord<12, 8>(object, 0xFEEDu);
  EXPECT_EQ(Load<u32>(member + 8), 0xFEEDu);
  EXPECT_EQ(Load<u32>(member + 4), 0u);
  EXPECT_EQ(AnswerClassIdentifier(object), 0x5421CAC8u);

  // State 3 tells equality from a bit test, as it shares a set bit with 2.
  for (u8 state : {0, 1, 2, 3}) {
    Store<u8>(object + 8, state);
    EXPECT_EQ(IsByte8EqualTo2(object), state == 2 ? 1u : 0u) << "state " << int{state};
  }
}

TEST_F(EngineClassOpsTest, KeyedRecordTableFindsTheFirstEntryWithTheKey) {
  u32 table = image_.Reserve(KeyedRecordTable::kEntriesOffset + 4 * KeyedRecordTable::kEntrySize, 4);
  // The repeated 9 shows that the first match wins, and 0x80000000 that a key with the top bit set
  // is found.
  const u32 keys[] = {7, 9, 9, 0x80000000};
  Store<u32>(table, 4);
  for (u32 i = 0; i < 4; ++i) Store<u32>(table + KeyedRecordTable::kEntriesOffset + i * 12, keys[i]);
  auto entry = [&](u32 i) { return table + KeyedRecordTable::kEntriesOffset + i * 12; };
  EXPECT_EQ(KeyedRecordTable::Find(table, 9), entry(1));
  EXPECT_EQ(KeyedRecordTable::Find(table, 0x80000000), entry(3));
  EXPECT_EQ(KeyedRecordTable::Find(table, 8), 0u);
  // Key 7 is still in entry 0, so the miss has to come from the count.
  Store<u32>(table, 0);
  EXPECT_EQ(KeyedRecordTable::Find(table, 7), 0u) << "an empty table";
}

TEST_F(EngineClassOpsTest, ZeroedWordArraysComeFromAllocatorA) {
  // The sixth word, at +20, receives the array; 0xDEAD there exposes a call that stores nothing.
  u32 owner = image_.Words({1, 2, 3, 4, 5, 0xDEAD});
  AllocateZeroedWordArray(owner, 5);
  u32 words = Load<u32>(owner + 20);
  ASSERT_NE(words, 0u);
  EXPECT_TRUE(AllocatorA().Owns(words));
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(Load<u32>(words + i * 4), 0u);
  // 0x40000000 words of 4 bytes are 0x100000000 bytes, which wraps to 0 in 32 bits; the slot must
  // become null and not point to a tiny block.
  AllocateZeroedWordArray(owner, 0x40000000);
  EXPECT_EQ(Load<u32>(owner + 20), 0u) << "too many words for any block: none";
}

TEST_F(EngineClassOpsTest, DebugDescriptionsCountTheirLines) {
  u32 plain = image_.Words({0, 1, 2, 0});
  u32 with_sub = image_.Words({0, 1, 2, image_.Words({0})});
  // The answer counts lines and does not continue from the starting number: from 200 the plain
  // object still gives 4.
  for (u16 first : {0, 1, 200}) {
    EXPECT_EQ(NamedObjectDebugDescribe<12>(plain, 0, first), 4);
    EXPECT_EQ(NamedObjectDebugDescribe<12>(with_sub, 0, first), 5);
    EXPECT_EQ(DerivedNamedObjectDebugDescribe<12>(plain, 0, first), 5);
    EXPECT_EQ(DerivedNamedObjectDebugDescribe<12>(with_sub, 0, first), 6);
  }
}

TEST_F(EngineClassOpsTest, PropertyBuilderWorkStartsWithItsValues) {
  u32 record = image_.Reserve(sizeof(PropertyBuilderWork), 4);
  // The fill tells words the constructor sets to 0 from words it leaves alone.
  std::memset(Translate<u8>(record), 0x5A, sizeof(PropertyBuilderWork));
  EXPECT_EQ(PropertyBuilderWork::Construct(record), record);
  struct Word {
    u32 offset;
    u32 value;
  };
  const Word words[] = {{0, 0},   {8, 0},   {268, 1}, {272, 1}, {276, 0}, {296, 0},  {304, 0},
                        {324, 0}, {332, 0}, {336, 0}, {404, 0}, {420, 0}, {424, 64}, {428, 0xFFFFFFFF},
                        {432, 0}, {440, 0}, {576, 0}, {756, 0}, {760, 0}};
  for (const Word& w : words) EXPECT_EQ(Load<u32>(record + w.offset), w.value) << "word at +" << w.offset;
  EXPECT_EQ(Load<u8>(record + 300), 0);
  EXPECT_EQ(Load<f32>(record + 328), kPropertyBuilderWorkFactor);
  EXPECT_EQ(Load<u32>(record + 12), 0x5A5A5A5Au) << "scratch bytes are left";
  EXPECT_EQ(Load<u32>(record + 408), 0x5A5A5A5Au);
  EXPECT_EQ(Load<u32>(record + 444), 0x5A5A5A5Au);
}

TEST_F(EngineClassOpsTest, AttachmentTextBuffersAreEmptyAndDestroyThemselves) {
  u32 object = HeapObject();
  u32 used = UsedBlocks();
  EXPECT_EQ(AllocateAttachmentRecord(object, kHeapSized), object);
  EXPECT_EQ(UsedBlocks(), used + 1);
  const TextBuffer& text = *Translate<TextBuffer>(object);
  EXPECT_EQ(text.table, TextBufferClassTable());
  EXPECT_EQ(text.length, 0u);
  EXPECT_EQ(text.capacity, kHeapSized);
  u32 buffer = text.buffer;
  ASSERT_NE(buffer, 0u);
  EXPECT_EQ(Load<u8>(buffer), 0);
  EXPECT_TRUE(AllocatorA().Owns(buffer));
  // Called through the object's own class table with flags 1. The count was taken with the object
  // but before its buffer, so freeing both ends at used - 1.
  EXPECT_EQ(GuestVirtualCall<u32>(object, 4, 1u), object);
  EXPECT_EQ(UsedBlocks(), used - 1) << "the buffer and the object are both freed";

  // No room for the buffer: no terminating zero at address 0.
  orv::testing::UnguardedRange null_page(0, 0x1000);
  // A marker: a terminator written through a null buffer would turn this byte into 0.
  Store<u8>(0, 0x77);
  u32 starved = image_.Reserve(sizeof(TextBuffer), 4);
  AllocateAttachmentRecord(starved, 0xFFFFFFF0);
  EXPECT_EQ(Translate<TextBuffer>(starved)->buffer, 0u);
  EXPECT_EQ(Load<u8>(0), 0x77);
  // Takes the marker away so that it does not outlast the test.
  Store<u8>(0, 0);
}

}  // namespace
