/*
 * Checks the deleting destructors by what they leave in memory and by whether the heap loses a
 * block, and the sound data and field operations by the bytes they change. The destructor tests
 * share a helper that runs a destructor with flags 0 to 3 and hands back an object that was not
 * freed, so its words can still be read. The sound data tests build on the same fixture and add an
 * object over numbered bytes, which makes a reversed word easy to recognise.
 */
#include "port/game/sound/objects/framework_destructors.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Two different values, so a check can tell which table was stored last in an object or its
// embedded block.
constexpr u32 kOwnTable = 0x820F1000;
constexpr u32 kBlockTable = 0x820F2000;

// StopAll is passed as a template argument and so has no access to the fixture; it records the
// lists in a global that the test clears first.
std::vector<u32> g_stopped;
void StopAll(u32 list) { g_stopped.push_back(list); }

class FrameworkDestructorsTest : public orv::testing::GuestTest {
 protected:
  static constexpr u32 kSize = 4096;
  u32 Object() {
    const u32 object = AllocateMemory(kSize);
    // The fill makes an untouched word read 0x5A5A5A5A, so cleared words stand out. It also gives
    // the request word a non-zero value, which takes the destructor's pending branch.
    std::memset(Translate<u8>(object), 0x5A, kSize);
    return object;
  }
  u32 UsedBlocks() {
    HeapStatistics statistics{};
    AllocatorA().heap.GetStatistics(&statistics);
    return statistics.usedBlocks;
  }
  // Runs each flags value on a fresh object; answers the object of the last
  // run that kept it (flags 2), for checks of what the steps wrote.
  template <typename Destroy>
  u32 RunWithFlags(Destroy destroy) {
    u32 kept = 0;
    for (u32 flags : {0u, 1u, 2u, 3u}) {
      const u32 object = Object();
      // Counted after the allocation, so exactly one block fewer afterwards means that the
      // destructor freed this object.
      const u32 used = UsedBlocks();
      // The address comes back even when the object was freed; it may then be compared but not
      // read.
      EXPECT_EQ(destroy(object, flags), object);
      const bool freed = UsedBlocks() == used - 1;
      EXPECT_EQ(freed, (flags & 1) != 0) << "flags " << flags;
      if (!freed) kept = object;
    }
    return kept;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(FrameworkDestructorsTest, NamedObjectsClearTheirIdentifierAndFourthWord) {
  const u32 o = RunWithFlags(NamedObjectDeletingDestructor);
  EXPECT_EQ(Load<u32>(o), NamedObjectClassTable());
  EXPECT_EQ(Load<u32>(o + 4), 0x5A5A5A5Au) << "the type-name identifier stays";
  EXPECT_EQ(Load<u32>(o + 8), 0u);
  EXPECT_EQ(Load<u32>(o + 12), 0u);
}

TEST_F(FrameworkDestructorsTest, ObjectListsStopTheirEntriesFirst) {
  g_stopped.clear();
  const u32 o = RunWithFlags(ObjectListDeletingDestructor<kOwnTable, StopAll, 44>);
  // One stop for each of the four flags values, whether or not the object is freed afterwards.
  EXPECT_EQ(g_stopped.size(), 4u);
  EXPECT_EQ(Load<u16>(o + 44), 0u);
  EXPECT_EQ(Load<u32>(o + 40), 0u);
  EXPECT_EQ(Load<u32>(o + 8), 0u);
  EXPECT_EQ(Load<u32>(o), NamedObjectClassTable());
}

TEST_F(FrameworkDestructorsTest, RequestBlocksClearAPendingRequest) {
  const u32 o = RunWithFlags(RequestBlockDeletingDestructor<kBlockTable>);
  EXPECT_EQ(Load<u32>(o), kBlockTable);
  EXPECT_EQ(Load<u32>(o + 32), 0u);
  // The block starts at byte 24, so its request word lies at 24 + 32 = 56, apart from the holder's
  // own table at 0 and identifier at 8.
  const u32 h = RunWithFlags(RequestBlockHolderDeletingDestructor<kOwnTable, 24, kBlockTable>);
  EXPECT_EQ(Load<u32>(h + 24), kBlockTable);
  EXPECT_EQ(Load<u32>(h + 24 + 32), 0u);
  EXPECT_EQ(Load<u32>(h + 8), 0u);
  EXPECT_EQ(Load<u32>(h), NamedObjectClassTable());
}

class SoundDataTest : public FrameworkDestructorsTest {
 protected:
  // A sound data object over numbered bytes in an allocation of `room` bytes.
  u32 DataObject(u32 length, u32 room) {
    const u32 object = image_.Reserve(sizeof(WaveData), 16);
    WaveData& o = *Translate<WaveData>(object);
    o.base.typeNameId = WaveData::ClassId();
    data_ = AllocateMemory(room);
    // Byte i holds i modulo 256, so a byte's value tells where it came from.
    for (u32 i = 0; i < room; ++i) Store<u8>(data_ + i, static_cast<u8>(i));
    o.dataPointer = data_;
    o.dataSize = length;
    return object;
  }
  std::vector<u8> Bytes(u32 n) {
    std::vector<u8> out(n);
    std::memcpy(out.data(), Translate<u8>(data_), n);
    return out;
  }
  u32 data_ = 0;
};

TEST_F(SoundDataTest, OnlyWholeWordsOfTheDataAreSwapped) {
  SoundDataObjectOps::SwapDataWords(DataObject(3, 16));
  EXPECT_EQ(Bytes(4), (std::vector<u8>{0, 1, 2, 3}));
  // Ten bytes make two whole words; bytes 8 and 9 keep their order. The call works on a new
  // allocation, and Bytes reads the latest one.
  SoundDataObjectOps::SwapDataWords(DataObject(10, 16));
  EXPECT_EQ(Bytes(12), (std::vector<u8>{3, 2, 1, 0, 7, 6, 5, 4, 8, 9, 10, 11}));
}

TEST_F(SoundDataTest, ALengthPastItsAllocationSwapsOnlyTheAllocationsWords) {
  orv::testing::ScopedLogCapture log;
  const u32 object = DataObject(4096, 4096);
  HoldingAllocation block;
  // An address inside the allocation, not just its first byte, must find the block; the data
  // address set below relies on this.
  ASSERT_TRUE(FindHoldingAllocation(data_ + 100, &block));
  EXPECT_EQ(block.start, data_);
  Translate<WaveData>(object)->dataPointer = data_ + 4000;
  SoundDataObjectOps::SwapDataWords(object);
  const u32 words = (block.size - 4000) / 4;
  // The first word held the numbers of bytes 4000 to 4003, so after the swap its first byte is
  // 4003 & 0xFF = 163.
  EXPECT_EQ(Load<u8>(data_ + 4000), static_cast<u8>(4003 & 0xFF));
  // The last byte swapped now holds the number of its word's first byte, which shows that the swap
  // went up to the block's last whole word.
  EXPECT_EQ(Load<u8>(data_ + 4000 + words * 4 - 1), static_cast<u8>((4000 + words * 4 - 4) & 0xFF));
  EXPECT_TRUE(log.Contains("runs past"));
}

TEST_F(SoundDataTest, DataNoAllocationHoldsIsLeftAlone) {
  orv::testing::ScopedLogCapture log;
  const u32 object = DataObject(8, 16);
  // These words lie in the test image instead of a heap allocation, so the look-up fails and the
  // swap must leave them alone.
  const u32 outside = image_.Words({0x01020304, 0x05060708});
  Translate<WaveData>(object)->dataPointer = outside;
  SoundDataObjectOps::SwapDataWords(object);
  EXPECT_EQ(Load<u32>(outside), 0x01020304u);
  EXPECT_TRUE(log.Contains("no allocation holds it"));
}

TEST_F(SoundDataTest, DataAddressesMoveOnlyForSoundDataWithData) {
  const u32 object = DataObject(8, 16);
  WaveData& o = *Translate<WaveData>(object);
  SoundDataObjectOps::AddToDataAddress(object, 0x100);
  EXPECT_EQ(o.dataPointer, data_ + 0x100);
  // Subtracting a negative delta moves the address forward: 0x100 + 0x10 = 0x110.
  SoundDataObjectOps::SubtractFromDataAddress(object, -0x10);
  EXPECT_EQ(o.dataPointer, data_ + 0x110);
  o.base.typeNameId = 0x1234;
  SoundDataObjectOps::AddToDataAddress(object, 4);
  EXPECT_EQ(o.dataPointer, data_ + 0x110) << "another class";
  o.base.typeNameId = WaveData::ClassId();
  o.dataPointer = 0;
  SoundDataObjectOps::AddToDataAddress(object, 4);
  EXPECT_EQ(o.dataPointer, 0u) << "no data";
}

TEST_F(FrameworkDestructorsTest, SmallOperationsTouchTheirFields) {
  // 128 bytes just cover the fields used here; the highest is the word at byte 124.
  const u32 o = image_.Reserve(128, 16);
  EXPECT_EQ(FrameworkObject::SetFlagByte(o), 0u);
  EXPECT_EQ(Load<u8>(o + 32), 1u);
  EXPECT_EQ(FrameworkObject::ClearFlagByte(o), 0u);
  EXPECT_EQ(Load<u8>(o + 32), 0u);
  Store<u32>(o + 124, 9);
  EXPECT_EQ(FrameworkObject::ClearWord32(o), 0u);
  EXPECT_EQ(Load<u32>(o + 124), 0u);
  Store<u16>(o + 80, 0xBEEF);
  EXPECT_EQ(FrameworkObject::GetHalfWord41(o), 0xBEEFu);
  FrameworkObject::SetWord4(o, 5);
  EXPECT_EQ(Load<u32>(o + 12), 5u);
  FrameworkObject::ClearWord4(o);
  EXPECT_EQ(Load<u32>(o + 12), 0u);
  FrameworkObject::SetWord5(o, 6);
  EXPECT_EQ(Load<u32>(o + 16), 6u);
  Store<u32>(o + 4, 0x11223344);
  FrameworkObject::SwapWord2(o);
  EXPECT_EQ(Load<u32>(o + 4), 0x44332211u);
  EXPECT_EQ(FrameworkObject::InnerAt20(o), o + 20);
  EXPECT_EQ(FrameworkObject::Describe(o), 1u);
}

}  // namespace
