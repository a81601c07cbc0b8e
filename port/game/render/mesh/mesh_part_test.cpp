#include "port/game/render/mesh/mesh_part.h"

#include <gtest/gtest.h>

#include "kit/system/call_log.h"

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using namespace mesh_part;

constexpr u32 kBase = 0x1000;

// A loaded part at offset 0 of a 0x400-byte resource, with its float table
// at 0x200 and its input list at 0x240.
class MeshPartRelocateTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_ = image_builder_.Reserve(0x400, 16);
    for (u32 i = 0; i < 0x400; i += 4) {
      Store<u32>(image_ + i, 0);
    }
    // The resource sits at image_ - kBase + kBase: stored offsets are
    // relative to `base`.
    base_ = image_;
    const MaterialClassRange ranges[4] = {{0, 2}, {2, 4}, {4, 6}, {6, 8}};  // midpoints 1, 3, 5, 7
    for (u32 i = 0; i < 4; ++i) {
      MaterialClassRanges()[i] = ranges[i];
    }
    MaterialClassRangeFactor() = 0.5f;
  }
  u32 Word(u32 offset) const { return Load<u32>(image_ + offset); }
  void SetWord(u32 offset, u32 value) { Store<u32>(image_ + offset, value); }
  s8 Class() const { return Load<s8>(image_ + kClass); }
  // A part asking for its class whose last input (of two) has the kind and
  // reads float 3, which holds `value`.
  void ClassPart(u32 kind, f32 value) {
    SetWord(kFlags, 1);
    SetWord(kFloatTable, 0x200);
    Store<f32>(image_ + 0x200 + 12, value);
    SetWord(kInputCount, 2);
    SetWord(kInputList, 0x240);
    SetWord(0x240, 0x00036000);  // a first input of kind 6 that is not read
    SetWord(0x244, (3u << 16) | (kind << 12));
  }

  orv::testing::ImageBuilder image_builder_;
  u32 image_ = 0;
  u32 base_ = 0;
};

TEST_F(MeshPartRelocateTest, ReferencesRelocateAlwaysOrWhenSet) {
  SetWord(kFloatTable, 0x200);
  SetWord(kTables + 8, 0x260);  // one of the six lists set, the others 0
  SetWord(kTextureCount, 3);
  SetWord(kTextures, 0x300);
  SetWord(0x300, 0x320);               // a texture whose second word is set
  SetWord(0x320 + 4, 0x380);
  SetWord(0x304, 0x340);               // one whose second word is 0
  SetWord(0x308, static_cast<u32>(-static_cast<s32>(base_)));  // an entry that becomes 0
  Store<u8>(image_ + kBlendVariant, 0);
  Store<u8>(image_ + kClass, 7);
  MeshPart::Relocate(image_, base_);

  EXPECT_EQ(Word(kParameterChunks), base_) << "always, even when 0";
  EXPECT_EQ(Word(kShaderSetName), base_) << "always, even when 0";
  EXPECT_EQ(Word(kFloatTable), base_ + 0x200);
  for (u32 t = 0; t < kTableCount; ++t) {
    EXPECT_EQ(Word(kTables + 4 * t), t == 2 ? base_ + 0x260 : 0u) << "list " << t;
  }
  EXPECT_EQ(Word(kTextures), base_ + 0x300);
  EXPECT_EQ(Word(0x300), base_ + 0x320);
  EXPECT_EQ(Word(0x324), base_ + 0x380) << "a set second word relocates";
  EXPECT_EQ(Word(0x304), base_ + 0x340);
  EXPECT_EQ(Word(0x344), 0u) << "a 0 second word stays";
  EXPECT_EQ(Word(0x308), 0u) << "a 0 entry is not followed";
  EXPECT_EQ(Load<u8>(image_ + kBlendVariant), 3u);
  EXPECT_EQ(Class(), -1);
  EXPECT_EQ(Word(kFlags), 0u) << "no class asked for: flags kept";
}

TEST_F(MeshPartRelocateTest, TheLastInputPicksTheClassRange) {
  struct Case {
    const char* name;
    u32 flags;
    u32 kind;
    f32 value;
    s8 klass;
  };
  const Case cases[] = {
      {"below the first midpoint", 1, 6, 0.5f, 0},
      {"at the first midpoint", 1, 6, 1.0f, 1},
      {"below the fourth", 1, 6, 6.9f, 3},
      {"at or above all four", 1, 6, 7.0f, 4},
      {"another kind", 1, 5, 0.5f, -1},
      {"no class asked for", 0, 6, 0.5f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 0x400; i += 4) {
      SetWord(i, 0);
    }
    ClassPart(c.kind, c.value);
    SetWord(kFlags, c.flags);
    MeshPart::Relocate(image_, base_);
    EXPECT_EQ(Class(), c.klass);
    EXPECT_EQ(Word(kFlags), c.flags != 0 ? 0x101u : 0u);
  }
}

TEST_F(MeshPartRelocateTest, AnEmptyInputListLeavesNoClass) {
  ClassPart(6, 0.5f);
  SetWord(kInputCount, 0);
  MeshPart::Relocate(image_, base_);
  EXPECT_EQ(Class(), -1) << "no entry -1 is read";
  EXPECT_EQ(Word(kFlags), 0x101u);
}

TEST_F(MeshPartRelocateTest, TheEffectiveBlendModeComputesTheDrawFlagOnce) {
  MeshPart& part = *Translate<MeshPart>(image_);
  part.blendMode = 2;
  for (const u8 flag : {u8{3}, u8{1}}) {
    SCOPED_TRACE(flag);
    part.blendVariant = flag;
    tol::system::ScopedCallLog log;
    EXPECT_EQ(MeshPart::GetEffectiveBlendMode(image_, 0, 0), 2u);
    EXPECT_EQ(log.Only({"MeshPart::ComputeDrawFlags"}).size(), flag == 3 ? 1u : 0u);
  }
}

}  // namespace
