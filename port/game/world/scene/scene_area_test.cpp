/*
 * Checks the starting values of a scene area, its partial resets and the upkeep of its object set.
 * SetUp constructs one area in guest memory, and Object makes the scene objects that tests add to
 * its set. Two tests first change the image's zero constant to -1 and its half constant to 0.25,
 * then construct another area, so a float taken from the constant can be told from one filled with
 * zero bits.
 */
#include "port/game/world/scene/scene_area.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_object.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class SceneAreaTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    area_ = image_.Reserve(sizeof(SceneArea));
    SceneArea::Construct(area_);
  }
  // The position and group are written after Construct, so its own starting values can't replace
  // them. A group of 0 ends the chain that Add follows.
  u32 Object(f32 x, f32 y, u32 group = 0) {
    const u32 object = image_.Reserve(sizeof(SceneObject));
    SceneObject::Construct(object, 0);
    SceneObject::At(object).x = x;
    SceneObject::At(object).y = y;
    SceneObject::At(object).group = group;
    return object;
  }
  SceneArea& A() { return SceneArea::At(area_); }
  SceneObjectSet& Set() { return A().objectSet; }
  // Lists the first count slots in order, so a comparison checks the members and their sequence
  // together.
  std::vector<u32> Members() {
    std::vector<u32> out;
    for (s32 i = 0; i < Set().count; ++i) {
      out.push_back(Set().members[i]);
    }
    return out;
  }

  ImageBuilder image_;
  u32 area_ = 0;
};

TEST_F(SceneAreaTest, ConstructionGivesTheInitialValues) {
  image_.FloatAt(kUiZeroConstant, -1.0f);  // a zero value that shows where it is stored
  image_.FloatAt(kUiHalfConstant, 0.25f);
  // A new area is needed because SetUp constructed its own before the constants changed.
  const u32 area = image_.Reserve(sizeof(SceneArea));
  // Plants a word 100 bytes into the 16 KB block, to prove that construction clears memory that
  // was in use.
  image_.WordAt(area + 0x30A8 + 100, 0x12345678);
  SceneArea::Construct(area);
  const SceneArea& a = SceneArea::At(area);
  for (f32 v : {f32{a.value00}, f32{a.value04}, f32{a.minX}, f32{a.minY}, f32{a.maxX}, f32{a.maxY}}) {
    EXPECT_EQ(v, -1.0f);
  }
  EXPECT_EQ(a.scene, 0u);
  EXPECT_EQ(f32{a.record.values[3]}, -1.0f);
  EXPECT_EQ(s32{a.objectSet.count}, 0);
  EXPECT_EQ(f32{a.objectSet.originX}, -1.0f);
  EXPECT_EQ(f32{a.objectSet.value3010}, -1.0f);
  EXPECT_EQ(a.objectSet.flag3014, 0);
  EXPECT_EQ(a.objectSet.flag3015, 1);
  EXPECT_EQ(a.flag3074, 1);
  EXPECT_EQ(a.flag3075, 1);
  EXPECT_EQ(f32{a.factor}, 0.25f);
  // 0.25 * 0.25, both exact in binary, so the test can compare for equality.
  EXPECT_EQ(f32{a.squaredFactor}, 0.0625f);
  EXPECT_EQ(f32{a.blockValues[0]}, -1.0f);
  EXPECT_EQ(a.blockState, 0);
  EXPECT_EQ(a.blockCount, 0u);
  EXPECT_EQ(Load<u32>(area + 0x30A8 + 100), 0u) << "the 16 KB block is cleared";
}

TEST_F(SceneAreaTest, EveryFieldAfterConstructionOverStaleBytes) {
  static_assert(sizeof(SceneArea) == 0x70C0);
  static_assert(offsetof(SceneArea, vector) % 16 == 0);
  constexpr f32 kZero = -1.0f;  // an image zero that shows where it is stored
  image_.FloatAt(kUiZeroConstant, kZero);
  image_.FloatAt(kUiHalfConstant, 0.25f);
  const u32 area = image_.Reserve(sizeof(SceneArea));
  // No expected value is made of 0xAB bytes, so a field that Construct skips fails its row.
  tol::memory::Fill(area, 0xAB, sizeof(SceneArea));
  EXPECT_EQ(SceneArea::Construct(area), area);
  // kFloats expects the changed zero constant, kWords zero bits, kBytes0 and kByte1 single bytes
  // of 0 and 1, and kFloat the row's own value.
  enum Kind { kFloats, kWords, kBytes0, kByte1, kFloat };
  struct Row {
    const char* field;
    u32 offset;
    u32 count;  // of floats, words or bytes
    Kind kind;
    f32 value = 0;
  };
  // Offsets count from the start of the area. The object set begins at 0x58, so its members at
  // 0x0C appear here at 0x64 and its offsets at 0x100C appear at 0x1064. Float arrays cleared by
  // bytes are listed as words, because they hold 0 and not -1. Padding has no row, since Construct
  // doesn't write it.
  const std::vector<Row> rows = {
      {"two values", 0x0000, 2, kFloats},
      {"extent", 0x0008, 4, kFloats},
      {"scene and a word", 0x0018, 2, kWords},
      {"first state block: words", 0x0020, 2, kWords},
      {"first state block: floats", 0x0028, 4, kFloats},
      {"first state block: bytes", 0x0038, 2, kBytes0},
      {"first state block: last word", 0x003C, 1, kWords},
      {"second state block: words", 0x0040, 2, kWords},
      {"second state block: byte", 0x0048, 1, kBytes0},
      {"second state block: last word", 0x004C, 1, kWords},
      {"two words", 0x0050, 2, kWords},
      {"member count", 0x0058, 1, kWords},
      {"origin", 0x005C, 2, kFloats},
      {"members", 0x0064, 1024, kWords},
      {"offsets (zero bits)", 0x1064, 2048, kWords},
      {"member set values", 0x3064, 2, kFloats},
      {"member set first flag", 0x306C, 1, kBytes0},
      {"member set second flag", 0x306D, 1, kByte1},
      {"member set word", 0x3070, 1, kWords},
      {"two flags", 0x3074, 2, kByte1},
      {"factor", 0x3078, 1, kFloat, 0.25f},
      {"squared factor", 0x307C, 1, kFloat, 0.0625f},
      {"flag", 0x3080, 1, kBytes0},
      {"four values", 0x3084, 4, kFloats},
      {"two flags after them", 0x3094, 2, kBytes0},
      {"three values", 0x3098, 3, kFloats},
      {"word", 0x30A4, 1, kWords},
      {"work block", 0x30A8, 4096, kWords},
      {"vector (zero bits)", 0x70B0, 4, kWords},
  };
  for (const Row& row : rows) {
    // Floats and words advance 4 bytes per item, bytes advance 1. The work block's 4096 words thus
    // cover all 16384 bytes.
    for (u32 i = 0; i < row.count; ++i) {
      switch (row.kind) {
        case kFloats:
          ASSERT_EQ(Load<f32>(area + row.offset + 4 * i), kZero) << row.field << " [" << i << "]";
          break;
        case kFloat:
          ASSERT_EQ(Load<f32>(area + row.offset + 4 * i), row.value) << row.field;
          break;
        case kWords:
          ASSERT_EQ(Load<u32>(area + row.offset + 4 * i), 0u) << row.field << " [" << i << "]";
          break;
        case kBytes0:
        case kByte1:
          ASSERT_EQ(Load<u8>(area + row.offset + i), row.kind == kByte1 ? 1 : 0) << row.field << " [" << i << "]";
          break;
      }
    }
  }
}

TEST_F(SceneAreaTest, ClearStateBlockClearsItsFourFields) {
  SceneAreaStateBlock& block = A().stateBlock;
  block.word0 = 1;
  block.word4 = 2;
  block.byte8 = 3;
  block.wordC = 4;
  // word50 lies directly behind the block, at 0x40 + 16, so a clear that ran too far would wipe
  // this 9.
  A().word50 = 9;
  SceneArea::ClearStateBlock(&block);
  EXPECT_EQ(block.word0, 0u);
  EXPECT_EQ(block.word4, 0u);
  EXPECT_EQ(block.byte8, 0);
  EXPECT_EQ(block.wordC, 0u);
  EXPECT_EQ(A().word50, 9u) << "nothing past the block";
}

TEST_F(SceneAreaTest, AddingAnObjectTwiceLeavesTheSetAsItWas) {
  const u32 a = Object(3, 4);
  SceneObjectSet::Add(&Set(), a);
  SceneObjectSet::Add(&Set(), a);
  // Object 0 means none, and Add returns before it looks at the set.
  SceneObjectSet::Add(&Set(), 0);
  EXPECT_EQ(Members(), (std::vector<u32>{a}));
  EXPECT_EQ(f32{Set().offsets[0][0]}, 0.0f) << "the first member is its own origin";
  EXPECT_EQ(f32{Set().offsets[0][1]}, 0.0f);
  EXPECT_EQ(f32{Set().originX}, 3.0f);
}

TEST_F(SceneAreaTest, AMemberBringsItsGroupRightAfterItUnlessTheGroupIsThere) {
  const u32 outer = Object(100, 100);
  const u32 group = Object(10, 20, outer);
  const u32 a = Object(13, 24, group);
  const u32 b = Object(9, 18, group);
  SceneObjectSet::Add(&Set(), a);
  EXPECT_EQ(Members(), (std::vector<u32>{a, group, outer})) << "the group, and the group's group";
  // The walk adds b, then finds its group in slot 1 and stops. Only one slot is used, and the
  // earlier members keep their places.
  SceneObjectSet::Add(&Set(), b);
  EXPECT_EQ(Members(), (std::vector<u32>{a, group, outer, b})) << "the group is already there";
  EXPECT_EQ(f32{Set().originX}, 13.0f) << "the origin follows slot 0";
  EXPECT_EQ(f32{Set().originY}, 24.0f);
  // With the origin at (13, 24), the group's x gives 10 - 13 = -3, the outer group's y gives 100 -
  // 24 = 76, and b's x gives 9 - 13 = -4.
  EXPECT_EQ(f32{Set().offsets[1][0]}, -3.0f);
  EXPECT_EQ(f32{Set().offsets[2][1]}, 76.0f);
  EXPECT_EQ(f32{Set().offsets[3][0]}, -4.0f);
}

TEST_F(SceneAreaTest, UpdateOffsetsFollowsTheMembersAndKeepsEmptySlots) {
  const u32 a = Object(1, 1);
  const u32 b = Object(2, 2);
  SceneObjectSet::Add(&Set(), a);
  SceneObjectSet::Add(&Set(), b);
  // Moving an object doesn't touch its stored offset; that changes only when the offsets are
  // computed again.
  SceneObject::At(b).x = 5.0f;
  // UpdateOffsets doesn't read the origin from slot 0. It stays at the x of 1 that Add stored, so
  // b's offset becomes 5 - 1 = 4 although the slot is now empty.
  Set().members[0] = 0;
  Set().offsets[0][0] = 42.0f;
  SceneObjectSet::UpdateOffsets(&Set());
  EXPECT_EQ(f32{Set().offsets[0][0]}, 42.0f) << "an empty slot keeps its offset";
  EXPECT_EQ(f32{Set().offsets[1][0]}, 4.0f);
  // The count is the set's first word, so clearing that word is enough to empty it.
  ClearFirstWord(tol::memory::HostToGuest(&Set()));
  EXPECT_EQ(s32{Set().count}, 0);
  EXPECT_EQ(Set().members[1], b) << "emptied without clearing the arrays";
}

TEST_F(SceneAreaTest, AFullSetRefusesWithALogLine) {
  const u32 a = Object(0, 0);
  // Setting the count fills the set without 1024 additions. The other slots still hold 0, so a
  // isn't found as a member and Add gets as far as the capacity check.
  Set().count = static_cast<s32>(kSceneObjectSetCapacity);
  // The second half adds a member, after which Add reads the origin from slot 0, so a real object
  // has to be there.
  Set().members[0] = Object(7, 7);
  orv::testing::ScopedLogCapture log;
  SceneObjectSet::Add(&Set(), a);
  EXPECT_EQ(s32{Set().count}, static_cast<s32>(kSceneObjectSetCapacity));
  EXPECT_TRUE(log.Contains("Scene object set full"));

  // One slot is free: a goes into slot 1023, the count reaches 1024, and the walk ends at the
  // group.
  Set().count = static_cast<s32>(kSceneObjectSetCapacity - 1);
  const u32 group = Object(1, 1);
  SceneObject::At(a).group = group;
  SceneObjectSet::Add(&Set(), a);
  EXPECT_EQ(s32{Set().count}, static_cast<s32>(kSceneObjectSetCapacity));
  EXPECT_EQ(Set().members[kSceneObjectSetCapacity - 1], a) << "the last slot takes the member, not its group";
}

TEST_F(SceneAreaTest, TheResetsOfTheRecordAndTheBlock) {
  A().record.word00 = 5;
  A().record.byte19 = 5;
  A().record.values[1] = 5.0f;
  SceneAreaRecord32::Reset(&A().record);
  EXPECT_EQ(A().record.word00, 0u);
  EXPECT_EQ(A().record.byte19, 0);
  // This test leaves the zero constant alone, so the reset gives 0 here and not the -1 seen above.
  EXPECT_EQ(f32{A().record.values[1]}, 0.0f);
  A().blockCount = 9;
  A().blockState = 9;
  // The last byte of the block shows that the clear covers its full length.
  A().block[16383] = 9;
  // This field lies outside what ClearBuffer resets, so its value must survive.
  A().headerSetting = 9;
  SceneArea::ClearBuffer(&A());
  EXPECT_EQ(A().blockCount, 0u);
  EXPECT_EQ(A().blockState, 0);
  EXPECT_EQ(A().block[16383], 0);
  EXPECT_EQ(A().headerSetting, 9u) << "only the block and its fields";
}

}  // namespace
