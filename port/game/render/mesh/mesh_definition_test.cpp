/*
 * Exercises MeshDefinition::Relocate on definitions built by hand inside a real allocation. The
 * fixture writes the two float bounds into the image, allocates and zeroes a block, and puts the
 * definition inside it. A test then stores offsets and records, relocates, and reads back the
 * definition, the records it leads to and the log. Since relocation rewrites words in place and
 * takes a stored 0 as absent, the tests depend on zeroed memory and on relocating a definition
 * once per setup. The last test loads file bytes instead, to place the block's end exactly.
 */
#include "port/game/render/mesh/mesh_definition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

// Relocate loads both bounds from the image on each call that has items, so these values decide
// which items are raised: strictly between 1.0 and 2.0.
constexpr f32 kLower = 1.0f;
constexpr f32 kRaised = 2.0f;
// The definition covers 0x100 to 0x1EC, so records placed below 0x100 or from 0x200 up do not lie
// over it.
constexpr u32 kDefinitionOffset = 0x100;

// A loaded resource: one allocation, the definition inside it at +0x100.
class MeshDefinitionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kMeshItemLowerBound, kLower);
    image_.FloatAt(kMeshItemRaisedValue, kRaised);
    base_ = AllocateMemory(0x1000);
    ASSERT_NE(base_, 0u);
    HoldingAllocation block;
    ASSERT_TRUE(FindHoldingAllocation(base_, &block));
    // Taken from the allocation found, not from the 0x1000 requested, because Relocate checks
    // against the bounds of that same lookup.
    block_end_ = static_cast<u32>(block.end() - base_);
    // A zero word means absent, so after this a test sets only the fields it is about and the
    // others are skipped.
    for (u32 i = 0; i < 0x1000; i += 4) {
      Store<u32>(base_ + i, 0);
    }
    definition_ = base_ + kDefinitionOffset;
  }
  MeshDefinition& D() { return *Translate<MeshDefinition>(definition_); }
  MeshDefinitionItem& Item(u32 offset, u32 i) { return Translate<MeshDefinitionItem>(base_ + offset)[i]; }

  ImageBuilder image_;
  u32 base_ = 0;
  u32 block_end_ = 0;  // the allocation's end, from the base
  u32 definition_ = 0;
};

// With every offset 0, nothing may be written, not even for a nonzero item count: the item loop
// runs only when the item array has an address.
TEST_F(MeshDefinitionTest, ADefinitionWithoutOffsetsComesBackUnchanged) {
  // Distinct byte values make a stray write into the leading bytes show in the comparison below.
  for (u32 i = 0; i < 204; ++i) {
    Store<u8>(definition_ + i, static_cast<u8>(i));
  }
  D().itemCount = 3;
  std::vector<u8> before(Translate<u8>(definition_), Translate<u8>(definition_) + sizeof(MeshDefinition));
  // Goes through the guest address, so the GUEST_FUNCTION binding is exercised too; the other
  // tests call the method directly.
  EXPECT_EQ(GuestCall<u32>(0x824DBE88u, definition_, base_), definition_);
  EXPECT_EQ(std::vector<u8>(Translate<u8>(definition_), Translate<u8>(definition_) + sizeof(MeshDefinition)), before);
  EXPECT_EQ(MeshDefinition::RelocateIfPresent(0, base_), 0u);
}

TEST_F(MeshDefinitionTest, OffsetsBecomeAddressesAndValuesAreAdjusted) {
  D().itemCount = 5;
  D().items = 0x400;
  // Both comparisons are strict and the kind must match: 1.0 and 2.0 stay, the next float above
  // 1.0 becomes 2.0, and 1.5 stays because its kind is 4.
  const struct {
    u32 kind;
    f32 value;
    f32 after;
    const char* what;
  } items[] = {
      {5, kLower, kLower, "at the lower bound"},
      {5, kRaised, kRaised, "at the raised value"},
      {5, std::nextafter(kLower, 2.0f), kRaised, "just above the lower bound"},
      {4, 1.5f, 1.5f, "another kind"},
      {5, 0.5f, 0.5f, "below the bound"},
  };
  for (u32 i = 0; i < 5; ++i) {
    Item(0x400, i).kind = items[i].kind;
    Item(0x400, i).value = items[i].value;
  }
  // The sizes sit on both sides of the 16-byte header: 16 is not above it and stays, 17 becomes 1,
  // and 0x40 becomes 0x30.
  const u32 sizes[3] = {16, 17, 0x40};
  for (u32 b = 0; b < 3; ++b) {
    D().blocks[b] = 0x600 + 0x10 * b;
    Store<u32>(base_ + 0x600 + 0x10 * b, sizes[b]);
  }
  D().word224 = 0x700;
  D().batch = 0x800;
  D().part = 0x900;
  Store<u32>(base_ + 0x904, 0x40);

  ScopedLogCapture log;
  EXPECT_EQ(MeshDefinition::Relocate(definition_, base_), definition_);
  EXPECT_TRUE(log.Messages().empty());
  EXPECT_EQ(D().items, base_ + 0x400);
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(Item(0x400, i).value, items[i].after) << "item " << i << ", " << items[i].what;
  }
  EXPECT_EQ(Load<u32>(base_ + 0x600), 16u) << "a first word of exactly 16 stays";
  EXPECT_EQ(Load<u32>(base_ + 0x610), 1u) << "17 becomes 1";
  EXPECT_EQ(Load<u32>(base_ + 0x620), 0x30u);
  for (u32 b = 0; b < 3; ++b) {
    EXPECT_EQ(D().blocks[b], base_ + 0x600 + 0x10 * b) << "block " << b + 1;
  }
  EXPECT_EQ(D().word224, base_ + 0x700);
  EXPECT_EQ(D().batch, base_ + 0x800);
  EXPECT_EQ(D().part, base_ + 0x900);
  EXPECT_EQ(Load<u32>(base_ + 0x904), 0x40u) << "with a batch, the part's data word is the batch's business";
  // The word held 0 before the call, so the base alone is expected: here an offset of 0 is
  // relocated, unlike in the definition's own fields.
  EXPECT_EQ(Load<u32>(base_ + 0x800 + 96), base_) << "the batch's material relocates its parameter chunks";
}

TEST_F(MeshDefinitionTest, WithoutABatchThePartsDataWordIsRelocated) {
  D().part = 0x900;
  Store<u32>(base_ + 0x904, 0x40);
  MeshDefinition::Relocate(definition_, base_);
  EXPECT_EQ(D().part, base_ + 0x900);
  EXPECT_EQ(Load<u32>(base_ + 0x904), base_ + 0x40);

  // A fresh definition for each value, since a second pass over the first would take its relocated
  // address for an offset and add the base again.
  const u32 second = base_ + 0xA00;
  Translate<MeshDefinition>(second)->part = 0xC00;
  MeshDefinition::Relocate(second, base_);
  EXPECT_EQ(Load<u32>(base_ + 0xC04), 0u) << "a data word of 0 stays absent";

  const u32 third = base_ + 0xB00;
  Translate<MeshDefinition>(third)->part = 0xD00;
  // This word gets a plain 32-bit addition with no bounds check, so a value far outside the block
  // is still changed and not stored as 0.
  Store<u32>(base_ + 0xD04, 0x80000001u);
  MeshDefinition::Relocate(third, base_);
  EXPECT_EQ(Load<u32>(base_ + 0xD04), 0x80000001u + base_)
      << "the part's flag word takes the base even where no address of the block results";
}

TEST_F(MeshDefinitionTest, OffsetsOutsideTheResourcesBlockAreStoredAsAbsent) {
  // The array's size is computed in 64 bits: 0x7FFFFFFF items of 32 bytes are 0xFFFFFFFE0 bytes,
  // which 32 bits would cut to 0xFFFFFFE0.
  D().itemCount = 0x7FFFFFFF;
  D().items = 0x400;               // the array's start fits, its items do not
  D().blocks[0] = 0xFFFFFFF0u;     // wraps past the top of memory
  D().blocks[1] = block_end_ - 2;  // the size word straddles the end
  D().blocks[2] = 0x600;           // fits
  Store<u32>(base_ + 0x600, 0x20);
  D().word224 = 0x00100000;      // far outside
  D().batch = block_end_ - 100;  // the 176-byte batch does not fit
  D().part = 0x900;
  ScopedLogCapture log;
  MeshDefinition::Relocate(definition_, base_);
  EXPECT_EQ(D().items, 0u);
  EXPECT_EQ(D().blocks[0], 0u);
  EXPECT_EQ(D().blocks[1], 0u);
  EXPECT_EQ(D().blocks[2], base_ + 0x600);
  EXPECT_EQ(Load<u32>(base_ + 0x600), 0x10u) << "the block inside is still reduced";
  EXPECT_EQ(D().word224, 0u);
  EXPECT_EQ(D().batch, 0u);
  EXPECT_EQ(D().part, base_ + 0x900);
  EXPECT_EQ(Load<u32>(base_ + 0x800 + 96), 0u) << "no batch to relocate";
  u32 lines = 0;
  for (const std::string& m : log.Messages()) {
    lines += m.find(fmt::format("resource at {:08X}", base_)) != std::string::npos ? 1 : 0;
  }
  // The five are the item array, two size blocks, word224 and the batch; the third block and the
  // part fit and log nothing.
  EXPECT_EQ(lines, 5u) << "one line per refused offset, naming the resource";
  EXPECT_TRUE(log.Contains("item array offset 00000400"));
}

// Each record is read where the offset leads as its host type: an offset
// inside the block but off that type's alignment is stored as absent too.
TEST_F(MeshDefinitionTest, OffsetsOffTheAlignmentOfTheirRecordAreStoredAsAbsent) {
  struct Case {
    const char* name;
    // A member pointer lets one loop set and check a different offset field for each case.
    be<u32> MeshDefinition::*field;
    u32 offset;
  };
  const Case cases[] = {
      {"an item array at an odd offset", &MeshDefinition::items, 0x401},
      {"a part at 0x7F, its data word off its word", &MeshDefinition::part, 0x7F},
      {"a word224 record at an odd offset keeps it", &MeshDefinition::word224, 0x701},
      {"a batch off its word", &MeshDefinition::batch, 0x802},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 0x1000; i += 4) {
      Store<u32>(base_ + i, 0);
    }
    // Two items from 0x401 take 64 bytes and fit the block, so only the alignment can refuse them.
    D().itemCount = 2;
    D().*c.field = c.offset;
    MeshDefinition::Relocate(definition_, base_);
    if (c.field == &MeshDefinition::word224) {
      EXPECT_EQ(D().word224, base_ + c.offset) << "a record of bytes has no alignment";
      continue;
    }
    EXPECT_EQ(u32{D().*c.field}, 0u);
    // A part at 0x7F would have its +4 word at 0x83, so this reads exactly the bytes a wrong
    // relocation would change.
    EXPECT_EQ(Load<u32>(base_ + 0x83), 0u) << "no part data word relocated";
    // For a batch at 0x802 the material's word at +96 would span 0x862 to 0x865, hence the check
    // of both aligned words around it.
    EXPECT_EQ(Load<u32>(base_ + 0x860), 0u) << "no material relocated";
    EXPECT_EQ(Load<u32>(base_ + 0x864), 0u);
  }
  D().blocks[0] = 0x602;
  Store<u32>(base_ + 0x600, 0x00002000);  // read at 0x602, a size above 16 that would be reduced
  MeshDefinition::Relocate(definition_, base_);
  EXPECT_EQ(D().blocks[0], 0u) << "a size block off its word";
  EXPECT_EQ(Load<u32>(base_ + 0x600), 0x00002000u);

  for (u32 i = 0; i < 0x1000; i += 4) {
    Store<u32>(base_ + i, 0);
  }
  const u32 odd = base_ + kDefinitionOffset + 2;
  // Offset 4 would be accepted in an aligned definition, so finding it unchanged shows that
  // Relocate returned before touching any field.
  Store<u32>(odd + 208, 4);  // an item offset
  ScopedLogCapture log;
  EXPECT_EQ(MeshDefinition::Relocate(odd, base_), odd);
  EXPECT_EQ(Load<u32>(odd + 208), 4u) << "a definition off its word is left as it is";
  EXPECT_TRUE(log.Contains("off its word"));
}

TEST_F(MeshDefinitionTest, ADefinitionOutsideItsResourceIsLeftAlone) {
  // Reserved in the image and not in the resource's allocation. The item offset 0x400 would fit
  // that allocation, so it stays only because the definition itself is refused first.
  const u32 elsewhere = image_.Reserve(sizeof(MeshDefinition));
  Translate<MeshDefinition>(elsewhere)->items = 0x400;
  ScopedLogCapture log;
  EXPECT_EQ(MeshDefinition::Relocate(elsewhere, base_), elsewhere);
  EXPECT_EQ(Translate<MeshDefinition>(elsewhere)->items, 0x400u);
  EXPECT_TRUE(log.Contains("lies outside the allocation"));
}

// A resource file cut short, read into a block whose spare bytes still
// hold the rest of it: the block's bounds end with the file, so what the
// cut takes off (the last item, the definition's last word) is refused
// with its line, whatever the spare bytes hold.
TEST_F(MeshDefinitionTest, ARecordCutOffTheFileIsRefusedThoughItsBlockStillHoldsTheRest) {
  constexpr u32 kItemsLast = 0x200;  // three items after the definition
  constexpr u32 kItemsFirst = 0x40;  // three items before it
  constexpr u32 kItemsSize = 3 * sizeof(MeshDefinitionItem);
  constexpr u32 kDefinitionEnd = kDefinitionOffset + sizeof(MeshDefinition);
  enum class Items { kRelocated, kAbsent, kAsStored };
  struct Cut {
    const char* name;
    u32 items;         // where the definition's items lie
    u32 length;        // the file's
    const char* line;  // what the refusal says; nullptr for none
    Items after;
  };
  // The full data is 0x260 bytes long. Items at 0x200 end there, so lengths 0x25C and 0x25F cut
  // only the last item; with items at 0x40 the definition ends last, at 0x1EC, and 0x1E8 cuts its
  // part word.
  const Cut cuts[] = {
      {"the whole file, its items last", kItemsLast, kItemsLast + kItemsSize, nullptr, Items::kRelocated},
      {"its last item one word short", kItemsLast, kItemsLast + kItemsSize - 4, "item array offset 00000200",
       Items::kAbsent},
      {"its last item one byte short", kItemsLast, kItemsLast + kItemsSize - 1, "item array offset 00000200",
       Items::kAbsent},
      {"the whole file, its definition last", kItemsFirst, kDefinitionEnd, nullptr, Items::kRelocated},
      {"the definition one word short", kItemsFirst, kDefinitionEnd - 4, "lies outside the allocation",
       Items::kAsStored},
  };
  std::vector<u8> bytes(kItemsLast + kItemsSize, 0);
  // Writes the most significant byte first, the order the be fields are read in: 3 becomes 00 00
  // 00 03.
  auto put = [&bytes](u32 at, u32 v) {
    for (u32 k = 0; k < 4; ++k) bytes[at + k] = static_cast<u8>(v >> (24 - 8 * k));
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    put(kDefinitionOffset + offsetof(MeshDefinition, itemCount), 3);
    put(kDefinitionOffset + offsetof(MeshDefinition, items), c.items);
    const loaded_file_test::LoadedFile file(bytes, c.length);
    ASSERT_NE(file.address(), 0u);
    const u32 definition = file.address() + kDefinitionOffset;
    ScopedLogCapture log;
    EXPECT_EQ(MeshDefinition::Relocate(definition, file.address()), definition);
    if (c.line == nullptr) {
      EXPECT_TRUE(log.Messages().empty());
    } else {
      EXPECT_TRUE(log.Contains(c.line)) << "one line naming what is cut off";
    }
    // The items word ends at 0x1D4, inside even the shortest file, so its value tells a refused
    // array (0) from a refused definition (the offset as stored).
    const u32 items = Translate<MeshDefinition>(definition)->items;
    switch (c.after) {
      case Items::kRelocated:
        EXPECT_EQ(items, file.address() + c.items);
        break;
      case Items::kAbsent:
        EXPECT_EQ(items, 0u) << "stored as absent";
        break;
      case Items::kAsStored:
        EXPECT_EQ(items, c.items) << "the definition is left as it was";
        break;
    }
  }
}

}  // namespace
