/*
 * Checks the texture swap, the restore list and the blend-mode visitor on small scenes built in
 * guest memory. The fixture owns one restore list per test, and its helpers build materials into
 * an instance list and read back bound textures and blend modes. Most cases go through the drivers
 * and so cover the walks too, while others call the list or a visitor directly to reach growth,
 * failure and class table behaviour.
 */
#include "port/game/world/animplayer/texture_visitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/material_model_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::MaterialModelBuilder;

// Keeps the restore list in guest memory, as the swap expects a guest address. The list is made
// after the base set-up and released before the base tear-down.
class TextureVisitorsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    restore_ = AllocateMemory(sizeof(TextureRestoreList));
    TextureRestoreList::Construct(restore_);
  }
  void TearDown() override {
    if (env_ != nullptr) {
      // Two releases are needed: Destruct frees the pair array, then FreeMemory frees the 12-byte
      // list record that SetUp allocated.
      TextureRestoreList::Destruct(restore_);
      FreeMemory(restore_);
    }
    GuestTest::TearDown();
  }

  TextureRestoreList& Restore() { return *Translate<TextureRestoreList>(restore_); }
  static u32 TextureOf(u32 stage) { return Translate<MaterialTextureStage>(stage)->texture; }
  static u32 BlendOf(u32 material) { return Load<u32>(material + kMeshPartBlendModeOffset); }
  // A record whose third word is the texture, as the swap's source.
  u32 Source(u32 texture) { return image_.Words({0, 0, texture}); }
  // One resource with one mesh node holding the materials' batches.
  u32 ListOf(const std::vector<u32>& materials) {
    std::vector<u32> batches;
    for (u32 m : materials) batches.push_back(model_.Batch(m));
    return model_.List({model_.Resource({model_.MeshNode(batches)})});
  }

  // Takes every block allocator A can give; answers them.
  static std::vector<u32> ExhaustAllocatorA() {
    std::vector<u32> taken;
    // Starts at 16 MiB and halves down to 8 bytes, repeating each size until it fails, so that
    // smaller and smaller leftovers are used up too. The caller has to free every block returned.
    for (u32 size = 1u << 24; size >= 8; size /= 2) {
      for (u32 b = AllocateMemory(size); b != 0; b = AllocateMemory(size)) taken.push_back(b);
    }
    return taken;
  }

  ImageBuilder image_;
  MaterialModelBuilder model_{image_};
  u32 restore_ = 0;
};

TEST_F(TextureVisitorsTest, SwapsByNameAndRestoresTheTextureOfBeforeTheFirstSwap) {
  const u32 a = model_.Texture("wall");
  const u32 other = model_.Texture("floor");
  const u32 b = model_.Texture("poster");
  const u32 c = model_.Texture("screen");
  const u32 s1 = model_.Stage(a);
  const u32 s2 = model_.Stage(other);
  const u32 s3 = model_.Stage(a);
  const u32 list = ListOf({model_.Material({s1, s2}), model_.Material({s3})});

  // Both stages bound to "wall" are recorded, which fills the first array of two pairs exactly; s2
  // fails the name test and is never recorded.
  SwapTexturesByName(list, NameId("wall"), Source(b), restore_);
  EXPECT_EQ(TextureOf(s1), b);
  EXPECT_EQ(TextureOf(s2), other) << "another name keeps its texture";
  EXPECT_EQ(TextureOf(s3), b);
  EXPECT_EQ(Restore().count, 2u);

  // B -> C under B's name: the stages stay recorded with A.
  SwapTexturesByName(list, NameId("poster"), Source(c), restore_);
  EXPECT_EQ(TextureOf(s1), c);
  EXPECT_EQ(TextureOf(s3), c);
  EXPECT_EQ(Restore().count, 2u);

  // Kept to show that Restore empties the list without freeing or replacing its array.
  const u32 pairs = Restore().pairs;
  TextureRestoreList::Restore(restore_);
  EXPECT_EQ(TextureOf(s1), a);
  EXPECT_EQ(TextureOf(s2), other);
  EXPECT_EQ(TextureOf(s3), a);
  EXPECT_EQ(Restore().count, 0u);
  EXPECT_EQ(Restore().pairs, pairs) << "the array stays for the next swaps";
  EXPECT_EQ(Restore().capacity, 2u);
}

TEST_F(TextureVisitorsTest, ASwapToItselfIsRecordedOnceAndNoListRecordsNothing) {
  const u32 a = model_.Texture("wall");
  const u32 stage = model_.Stage(a);
  const u32 list = ListOf({model_.Material({stage})});
  SwapTexturesByName(list, NameId("wall"), Source(a), restore_);
  // The visitor does not compare the old texture with the replacement, so the first swap records a
  // pair although nothing visibly changes, and the second finds the stage already listed.
  SwapTexturesByName(list, NameId("wall"), Source(a), restore_);
  EXPECT_EQ(TextureOf(stage), a);
  EXPECT_EQ(Restore().count, 1u);

  const u32 b = model_.Texture("poster");
  // With 0 as the list the recording step is skipped; the count of 1 checked below is left from
  // the swaps above.
  SwapTexturesByName(list, NameId("wall"), Source(b), 0);
  EXPECT_EQ(TextureOf(stage), b) << "without a list the swap still happens";
  EXPECT_EQ(Restore().count, 1u);

  // Clear forgets the pair without writing to the stage, so the stage stays bound to the poster
  // texture.
  TextureRestoreList::Clear(restore_);
  EXPECT_EQ(Restore().count, 0u);
  EXPECT_NE(Restore().pairs, 0u) << "Clear keeps the array";
  EXPECT_EQ(Restore().capacity, 2u);
}

TEST_F(TextureVisitorsTest, MissingPartsAreSkipped) {
  const u32 named = model_.Texture("wall");
  const u32 unnamed_stage = model_.Stage(model_.UnnamedTexture());
  const u32 empty_stage = model_.Stage(0);
  const u32 good = model_.Stage(named);
  const u32 b = model_.Texture("poster");
  const u32 no_stages = image_.Reserve(128, 4);  // stage count and list 0
  const u32 no_list = image_.Reserve(128, 4);    // stages counted, no list
  // A count of 2 with a list address of 0 reaches the second half of VisitBatch's guard, which the
  // all-zero part does not.
  image_.WordAt(no_list + kMeshPartStageCountOffset, 2);
  // Puts each kind of gap ahead of the one good stage: a missing resource, a batch without a
  // material, materials without stages, an empty stage entry, an unnamed texture and a stage with
  // no texture. The good stage changes only if the walk gets past them all.
  const u32 list = model_.List(
      {0, model_.Resource({model_.MeshNode({model_.Batch(0), model_.Batch(no_stages), model_.Batch(no_list),
                                            model_.Batch(model_.Material({0, unnamed_stage, empty_stage, good}))})})});
  SwapTexturesByName(list, NameId("wall"), Source(b), restore_);
  EXPECT_EQ(TextureOf(good), b);
  EXPECT_EQ(TextureOf(empty_stage), 0u);
  EXPECT_EQ(Restore().count, 1u);

  // The drivers do nothing without a list or a source.
  SwapTexturesByName(0, NameId("poster"), Source(named), restore_);
  SwapTexturesByName(list, NameId("poster"), 0, restore_);
  EXPECT_EQ(TextureOf(good), b);
  // Has no expectation of its own; it passes if the call returns without touching anything it
  // should not read.
  SetBlendModeForTexture(list, 0);
}

TEST_F(TextureVisitorsTest, TheRestoreListGrowsByTwoAndAFailedGrowthLeavesTheStageAlone) {
  std::vector<u32> stages;
  std::vector<u32> textures;
  for (u32 i = 0; i < 7; ++i) {
    // All seven textures share a name but are separate records, so the checks below can tell whose
    // texture each pair holds.
    textures.push_back(model_.Texture("wall"));
    stages.push_back(model_.Stage(textures.back()));
  }
  // Capacities 2, 4, 6: the fifth pair makes the third array.
  const u32 capacities[] = {2, 2, 4, 4, 6};
  u32 arrays = 0;
  u32 last_array = 0;
  for (u32 i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TextureRestoreList::RecordIfAbsent(restore_, stages[i], textures[i]), 1u);
    EXPECT_EQ(Restore().capacity, capacities[i]);
    EXPECT_EQ(Restore().count, i + 1);
    // Growth is seen as a change of array address. Starting from 0, it changes at i = 0, 2 and 4,
    // which gives the three arrays expected.
    if (Restore().pairs != last_array) {
      ++arrays;
      last_array = Restore().pairs;
    }
  }
  EXPECT_EQ(arrays, 3u) << "the fifth pair made the third array";
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(Load<u32>(Restore().pairs + 8 * i), stages[i]) << "pairs are copied in order";
    EXPECT_EQ(Load<u32>(Restore().pairs + 8 * i + 4), textures[i]);
  }
  // The sixth pair uses the last free slot of capacity 6, so the next new stage has to grow the
  // list.
  EXPECT_EQ(TextureRestoreList::RecordIfAbsent(restore_, stages[5], textures[5]), 1u);
  ASSERT_EQ(Restore().count, Restore().capacity);

  // Full, and no memory to grow: the stage keeps its texture, the list is as it was.
  const u32 b = model_.Texture("poster");
  const u32 list = ListOf({model_.Material({stages[6]})});
  // A host-side copy of the three header words, to compare with after the failed growth.
  const TextureRestoreList kept = Restore();
  // Memory is used up only after the scene is built, and given back before the expectations, so
  // that the swap is the step that meets the shortage.
  const std::vector<u32> taken = ExhaustAllocatorA();
  orv::testing::ScopedLogCapture log;
  SwapTexturesByName(list, NameId("wall"), Source(b), restore_);
  for (u32 block : taken) FreeMemory(block);
  EXPECT_EQ(TextureOf(stages[6]), textures[6]);
  EXPECT_EQ(Restore().pairs, kept.pairs);
  EXPECT_EQ(Restore().capacity, kept.capacity);
  EXPECT_EQ(Restore().count, kept.count);
  size_t notes = 0;
  for (const std::string& m : log.Messages()) notes += m.find("not swapped") != std::string::npos ? 1 : 0;
  EXPECT_EQ(notes, 1u) << "one log line for the stage left alone";

  // A stage already recorded needs no room.
  const std::vector<u32> taken_again = ExhaustAllocatorA();
  // The list is still full here, but the search for the stage comes before the capacity test, so
  // no allocation is tried. The different texture passed in must be ignored.
  EXPECT_EQ(TextureRestoreList::RecordIfAbsent(restore_, stages[0], b), 1u);
  for (u32 block : taken_again) FreeMemory(block);
  EXPECT_EQ(Load<u32>(Restore().pairs + 4), textures[0]) << "the first saved texture wins";
}

TEST_F(TextureVisitorsTest, BlendModeGoesOnceToEveryMaterialBindingTheTexture) {
  const u32 target = model_.Texture("target");
  const u32 other = model_.Texture("wall");
  // The second argument is the starting blend mode. The four materials start at 2, 3, 1 and 4, all
  // different from the driver's 6, so a wrong or missing write shows up.
  const u32 twice = model_.Material({model_.Stage(other), model_.Stage(target), model_.Stage(target)}, 2);
  const u32 untouched = model_.Material({model_.Stage(other)}, 3);
  const u32 with_gap = model_.Material({0, model_.Stage(target)}, 1);
  const u32 empty = model_.Material({}, 4);
  const u32 list = ListOf({twice, untouched, with_gap, empty});

  SetBlendModeForTexture(list, target);
  EXPECT_EQ(BlendOf(twice), 6u);
  EXPECT_EQ(BlendOf(untouched), 3u);
  EXPECT_EQ(BlendOf(with_gap), 6u);
  EXPECT_EQ(BlendOf(empty), 4u);

  // A visitor of its own, straight on a batch.
  GuestStackFrame frame(BlendModeVisitor::kSize);
  // Mode 5 differs from the driver's 6, which shows that the visit uses the value stored in the
  // visitor and not the constant.
  BlendModeVisitor::Construct(frame.address(), target, 5);
  const u32 batch = model_.Batch(twice);
  EXPECT_EQ(BlendModeVisitor::VisitBatch(frame.address(), batch), 1u);
  EXPECT_EQ(BlendOf(twice), 5u);
  EXPECT_EQ(BlendModeVisitor::VisitBatch(frame.address(), model_.Batch(0)), 1u);
}

TEST_F(TextureVisitorsTest, VisitorsAnswerOneAndLeaveTheBaseTableWhenTheyGo) {
  const u32 base = SceneWalkVisitor::BaseClassTable();
  ASSERT_NE(base, 0u);
  EXPECT_NE(TextureSwapVisitor::ClassTable(), base);
  EXPECT_NE(BlendModeVisitor::ClassTable(), base);

  const u32 stage = model_.Stage(model_.Texture("wall"));
  const u32 replacement = model_.Texture("poster");
  u32 visitor = 0;
  {
    GuestStackFrame frame(TextureSwapVisitor::kSize);
    visitor = TextureSwapVisitor::Construct(frame.address(), NameId("wall"), replacement, 0);
    EXPECT_EQ(visitor, frame.address());
    EXPECT_EQ(Load<u32>(visitor), TextureSwapVisitor::ClassTable());
    // Through the class table, as the walks call it.
    EXPECT_EQ(GuestVirtualCall<u32>(visitor, SceneWalkVisitor::kVisitSlot, stage), 1u);
    EXPECT_EQ(TextureOf(stage), replacement);
    EXPECT_EQ(GuestVirtualCall<u32>(visitor, SceneWalkVisitor::kVisitSlot, 0u), 1u);
    // Slot 0 is Destruct; the 1 is its flags argument, which it ignores. It answers the visitor
    // and swaps its class table.
    EXPECT_EQ(GuestVirtualCall<u32>(visitor, 0, 1u), visitor);
    EXPECT_EQ(Load<u32>(visitor), base);
    // The same call now lands in the base's Visit, which answers 1 without looking at the stage.
    EXPECT_EQ(GuestVirtualCall<u32>(visitor, SceneWalkVisitor::kVisitSlot, stage), 1u) << "the base goes on";
  }
}

}  // namespace
