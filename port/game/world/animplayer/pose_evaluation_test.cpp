/*
 * Checks layer evaluation on a small model in guest memory, from the choice of operators down to
 * the bytes written. One test replaces the operators' apply entries and records the calls; the
 * others let the real ones run and compare matrices, flags, values or memory use. Arrays start as
 * canaries with one more behind them, so an untouched bone and a write past the end both show.
 * Scratch is one arena shared between groups, which later tests follow through growth, release and
 * failure.
 */
#include "port/game/world/animplayer/pose_evaluation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/game/render/matrix/pose_matrices.h"
#include "port/game/script/scene/override_blend_holder.h"
#include "port/game/world/animplayer/player_test_support.h"

namespace {

using namespace player_test;
namespace slot = instance_group_slot;

constexpr u32 kWalk = 0x22220001, kWave = 0x22220002, kNod = 0x22220003;

// What an operator's apply saw.
struct OperatorCall {
  // First word of the operator, its class table, which tells the three kinds apart.
  u32 table;
  u32 clip;
  f32 weight;
  u32 current;  // the block's current operator at the call
};
std::vector<OperatorCall> g_operators;
// Slot 1 gets the operator in r3, the block in r4, the clip in r5 and the weight in f2, after the
// time in f1. The block's +20 is the attached operator.
void OperatorApply(tol::PPCContext& ctx, u8*) {
  const u32 op = ctx.r[3].u32;
  const u32 block = ctx.r[4].u32;
  g_operators.push_back({Load<u32>(op), ctx.r[5].u32, static_cast<f32>(ctx.f[2].f64), Load<u32>(block + 20)});
}
struct MaskCall {
  u32 instance, id, count, flags;
};
std::vector<MaskCall> g_masks;
// The mask itself, in r3, isn't recorded. Nothing is written to the flag array, so only the
// arguments are tested.
void MaskEntry(tol::PPCContext& ctx, u8*) {
  g_masks.push_back({ctx.r[4].u32, ctx.r[5].u32, ctx.r[6].u32, ctx.r[7].u32});
}

class PoseEvaluationTest : public PlayerTest {
 protected:
  // Order matters: the clip must exist before Model lists it, and NewGroup copies the current
  // instance_ into the group. A test that calls Model again needs a new group, or must set
  // renderInstance itself.
  void SetUp() override {
    PlayerTest::SetUp();
    g_operators.clear();
    g_masks.clear();
    walk_ = Clip(30, 4);
    Model(4, {{kWalk, walk_}, {kWave, Clip(30, 4)}, {kNod, Clip(30, 4)}});
    group_ = NewGroup();
    // Builds the primary operator's table at the image's place.
    GuestStackFrame frame(16);
    OverrideBlendHolder::Construct(frame.address());
  }
  // Every operator's apply records its call instead of blending.
  void RecordOperators() {
    // Offset 4 is the apply slot. The primary's table has to be built before it is patched, which
    // SetUp does through OverrideBlendHolder.
    for (u32 table :
         {kOverrideBlendHolderClassTable, SecondaryBlendOperatorClassTable(), MaskedBlendOperatorClassTable()}) {
      Store<u32>(table + 4, ImageBuilder::Bind(&OperatorApply, "operator apply"));
    }
  }
  u32 Mask() { return image_.Object(image_.DispatchTable({0, ImageBuilder::Bind(&MaskEntry, "mask")}), 8); }
  u32 Bones(const std::vector<u32>& list) {
    const u32 at = image_.Reserve(4 * static_cast<u32>(list.size()) + 4);
    for (u32 i = 0; i < list.size(); ++i) Store<u32>(at + 4 * i, list[i]);
    return at;
  }
  // Sixteen floats per bone, 64 bytes apart. Without rotation, elements 0 and 5 are the x and y
  // scale; 12 to 14 hold the translation.
  std::array<f32, 16> Matrix(u32 bone) {
    std::array<f32, 16> m;
    for (u32 k = 0; k < 16; ++k) m[k] = Load<f32>(matrices_ + 64 * bone + 4 * k);
    return m;
  }
  bool Untouched(u32 bone) {
    for (u32 k = 0; k < 16; ++k) {
      if (Load<u32>(matrices_ + 64 * bone + 4 * k) != kCanary) return false;
    }
    return true;
  }
  u32 group_ = 0, walk_ = 0;
};

TEST_F(PoseEvaluationTest, TheOperatorsAreChosenByPassAndMask) {
  RecordOperators();
  const u32 primary = kOverrideBlendHolderClassTable, secondary = SecondaryBlendOperatorClassTable(),
            masked = MaskedBlendOperatorClassTable();
  struct Layer {
    u32 flags;
    bool mask;
  };
  struct Case {
    const char* name;
    std::vector<Layer> layers;  // oldest first; the list runs newest first
    std::vector<u32> tables;    // in call order
    // Expected value of the block's flag-enable byte, and also the number of mask calls.
    u8 masked_flag;
  };
  // In the second case the newer layer, without a mask, is walked first and takes the primary; the
  // older one then takes the masked operator. The first case shows that a first-pass layer's mask
  // isn't consulted.
  const Case cases[] = {
      {"first-pass layers all go to the primary", {{0, false}, {0, true}}, {primary, primary}, 0},
      {"only second-pass layers: the first of them is primary",
       {{kLayerSecondPassFlag, true}, {kLayerSecondPassFlag, false}},
       {primary, masked},
       1},
      {"second pass after a first pass", {{kLayerSecondPassFlag, false}, {0, false}}, {primary, secondary}, 0},
      {"a masked second-pass layer", {{kLayerSecondPassFlag, true}, {0, false}}, {primary, masked}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_operators.clear();
    g_masks.clear();
    const u32 group = NewGroup();
    G(group).auxiliary[0] = AllocateMemory(16);
    G(group).auxiliary[1] = AllocateMemory(16);
    for (const Layer& l : c.layers) {
      ASSERT_EQ(InstanceGroup::Play(group, kWalk, 1.0f, 1.0f, 0, 0.0f), 1u);
      // Play puts the new layer at the head of the list, so this is the one just started.
      AnimationPlayback& p = AnimationPlayback::At(G(group).activeLayers);
      p.flags = l.flags;
      if (l.mask) {
        p.word34 = Mask();
        p.secondId = 0x5EC0;
      }
    }
    GuestVirtualCall<void>(group, slot::kEvaluate);
    std::vector<u32> tables;
    for (const OperatorCall& call : g_operators) {
      tables.push_back(call.table);
      EXPECT_EQ(Load<u32>(call.current), call.table) << "the block holds the operator it calls";
      EXPECT_EQ(call.clip, walk_);
    }
    EXPECT_EQ(tables, c.tables);
    const u32 block = ArenaBlockPointer().get();
    // +69 is the byte EnableFlags sets; +64 holds the flag array the mask was handed.
    EXPECT_EQ(Load<u8>(block + 69), c.masked_flag);
    EXPECT_EQ(g_masks.size(), c.masked_flag);
    if (!g_masks.empty()) {
      EXPECT_EQ(g_masks[0].instance, instance_);
      EXPECT_EQ(g_masks[0].id, 0x5EC0u);
      EXPECT_EQ(g_masks[0].count, 4u);
      EXPECT_EQ(g_masks[0].flags, Load<u32>(block + 64));
    }
    GuestVirtualCall<u32>(group, slot::kDestroy, 1u);
  }
}

TEST_F(PoseEvaluationTest, EvaluateConvertsThePoseValuesAndFlagBit0) {
  // A clip of six entries for a four-bone model: four are converted and
  // flagged; the model's three values are taken, but for the one its lock
  // mask keeps.
  const u32 wide = Clip(30, 6);
  Store<u32>(wide + 16, 3);
  Model(4, {{kWalk, wide}});
  Store<u32>(definition_ + kDefinitionValueCountOffset, 3);
  const u32 values = Array(12);
  // The third value starts at 555 and bit 2 of the lock mask (0x4) locks it, so the clip's 102
  // must not arrive.
  Store<u32>(values + 8, 555);
  Store<u32>(instance_ + kRenderInstanceValueSlotsOffset, values);
  Store<u32>(instance_ + offsetof(RenderInstance, lockMask), image_.Words({0x4}));
  const u32 group = NewGroup();
  // High bits set and bit 0 clear: the clip's byte is 0x03, so a result of 0xF1 shows that bit 1
  // isn't copied and the old bits stay.
  for (u32 i = 0; i < 4; ++i) Store<u8>(flags_ + i, 0xF0);
  ASSERT_EQ(InstanceGroup::Play(group, kWalk, 1.0f, 0.0f, 0, 0.0f), 1u);
  InstanceGroup::Evaluate(group);
  ASSERT_EQ(ClipCalls().size(), 1u);
  EXPECT_EQ(ClipCalls()[0].target, Load<u32>(ArenaBlockPointer().get() + 24)) << "into pose array 1";
  for (u32 b = 0; b < 4; ++b) {
    const std::array<f32, 16> m = Matrix(b);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[5], 1.0f);
    EXPECT_EQ(m[12], static_cast<f32>(b + 1));
    EXPECT_EQ(m[13], 2.0f * b);
    EXPECT_EQ(m[15], 1.0f);
    EXPECT_EQ(Load<u8>(flags_ + b), 0xF1) << "bit 0 only";
  }
  EXPECT_EQ(Load<u32>(values), 100u);
  EXPECT_EQ(Load<u32>(values + 4), 101u);
  EXPECT_EQ(Load<u32>(values + 8), 555u) << "the locked value is kept";
  EXPECT_EQ(Load<u32>(values + 12), kCanary);
  EXPECT_EQ(Load<u32>(matrices_ + 64 * 4), kCanary) << "nothing past the model's bones";
  EXPECT_EQ(Load<u32>(flags_ + 4), kCanary);
  // 888 for six entries, 80 fixed, 24 for three values and 16 that the claim adds: 1008.
  EXPECT_EQ(G(group).scratchClaim, 148u * 6 + 80 + 8 * 3 + 16);
}

TEST_F(PoseEvaluationTest, EvaluateBonesRebuildsListedBonesFromTheRestPose) {
  // No layer plays, so the rest pose is used: bone 2 gets translation (20, 21, 22) and scale 2.
  // Bone 1 is left off the list to show that it stays as it was.
  InstanceGroup::EvaluateBones(group_, 3, Bones({3, 0, 2}));
  EXPECT_TRUE(Untouched(1));
  EXPECT_EQ(Load<u32>(matrices_ + 64 * 4), kCanary);
  InstanceGroup::EvaluateBones(group_, 1, Bones({9}));
  EXPECT_EQ(Load<u32>(matrices_ + 64 * 4), kCanary) << "bone 9 is past the model";
  EXPECT_TRUE(Untouched(1));
  for (u32 b : {0u, 2u, 3u}) {
    const std::array<f32, 16> m = Matrix(b);
    EXPECT_EQ(m[0], 2.0f) << "scaled by the rest scale";
    EXPECT_EQ(m[12], 10.0f * b);
    EXPECT_EQ(m[13], 10.0f * b + 1);
    EXPECT_EQ(m[14], 10.0f * b + 2);
  }
  EXPECT_EQ(G(group_).scratchClaim, 0u) << "the rest pose needs no scratch";
}

TEST_F(PoseEvaluationTest, EvaluateBonesTakesPoseEntriesInListOrder) {
  // Eight bones but two pose entries, so list position and bone number can't be confused.
  Model(8, {{kWalk, Clip(30, 2)}});
  const u32 group = NewGroup();
  ASSERT_EQ(InstanceGroup::Play(group, kWalk, 1.0f, 0.0f, 0, 0.0f), 1u);
  GuestVirtualCall<void>(group, slot::kEvaluateBones, 3u, Bones({7, 2, 5}));
  EXPECT_EQ(Matrix(7)[12], 1.0f) << "entry 0";
  EXPECT_EQ(Matrix(2)[12], 2.0f) << "entry 1";
  EXPECT_TRUE(Untouched(5)) << "the clip has no third entry";
  for (u32 b : {0u, 1u, 3u, 4u, 6u}) EXPECT_TRUE(Untouched(b)) << b;
  EXPECT_EQ(G(group).scratchClaim, 148u * 2 + 80 + 16);
}

TEST_F(PoseEvaluationTest, ApplyStaticPoseLaysOutItsOwnBlock) {
  EXPECT_EQ(InstanceGroup::ApplyStaticPose(group_, 0x0BAD), 0u);
  EXPECT_TRUE(Untouched(0));
  // A smaller model evaluated last left a block too small for this one.
  ASSERT_EQ(InstanceGroup::ApplyStaticPose(group_, kNod), 1u);
  for (u32 b = 0; b < 4; ++b) EXPECT_EQ(Matrix(b)[12], static_cast<f32>(b + 1));
  EXPECT_EQ(Load<u32>(matrices_ + 64 * 4), kCanary);
  EXPECT_GE(ArenaBlockSize().get(), 148u * 4 + 80);
  // The pose is the bones' local matrices: the model's transform update,
  // which runs after its animator, carries it into the world matrices
  // instead of overwriting it. The root has no parent matrix: it keeps it.
  RenderInstance::UpdateTransforms(instance_);
  for (u32 k = 0; k < 16; ++k) EXPECT_EQ(Load<f32>(transforms_ + 4 * k), Matrix(0)[k]) << k;
  // +64 is bone 1's matrix and +48 its element 12. The root has scale 1 and no rotation, so the
  // translations just add: 1 + 2 = 3.
  EXPECT_EQ(Load<f32>(transforms_ + 64 + 48), Matrix(0)[12] + Matrix(1)[12]) << "bone 1 under the root";
}

TEST_F(PoseEvaluationTest, MalformedClipsWriteNothingOutsideTheModel) {
  struct Case {
    const char* name;
    u32 a, b;
  };
  // The first case is accepted: 148 * 64 + 80 = 9552 bytes, with only four bones converted. The
  // others must be refused. Cut to 32 bits, 60 * 0x10000000 would become 0xC0000000; 148 *
  // 0x00100000 is 155189248, which fits 32 bits and is stopped by the cap.
  const Case cases[] = {
      {"more entries than bones", 64, 0},
      {"a size past 32 bits", 0x20000000, 0},
      {"a size past the cap", 0x00100000, 0},
      {"2-D transforms past 32 bits", 1, 0x10000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model(4, {{kWalk, Clip(30, c.a, c.b)}});
    const u32 group = NewGroup();
    ASSERT_EQ(InstanceGroup::Play(group, kWalk, 1.0f, 0.0f, 0, 0.0f), 1u);
    orv::testing::ScopedLogCapture log;
    InstanceGroup::Evaluate(group);
    if (c.a > 64 || c.b != 0) {
      EXPECT_TRUE(Untouched(0)) << "a refused claim evaluates nothing";
      EXPECT_FALSE(log.Messages().empty());
      EXPECT_EQ(G(group).scratchClaim, 0u);
    }
    // The last case gets its claim here, since EvaluateBones leaves out the 2-D count and asks for
    // a single pose entry.
    InstanceGroup::EvaluateBones(group, 3, Bones({1, 2, 0x40000000}));
    EXPECT_EQ(Load<u32>(matrices_ + 64 * 4), kCanary);
    EXPECT_EQ(Load<u32>(flags_ + 4), kCanary);
    GuestVirtualCall<u32>(group, slot::kDestroy, 1u);
  }
}

TEST_F(PoseEvaluationTest, TheArenaCountsEachClaimingGroupOnceAndFreesWithTheLast) {
  // Made before the second Model call, so both groups are pointed at the new instance by hand
  // below.
  const u32 other = NewGroup();
  Model(4, {{kWalk, walk_}, {kWave, Clip(30, 2)}});
  G(group_).renderInstance = instance_;
  G(other).renderInstance = instance_;
  InstanceGroup::Play(group_, kWave, 1.0f, 0.0f, 0, 0.0f);
  InstanceGroup::Play(other, kWave, 1.0f, 0.0f, 0, 0.0f);
  InstanceGroup::Evaluate(group_);
  InstanceGroup::Evaluate(other);
  EXPECT_EQ(ScratchHolderCount(), 2u);
  // Two-entry clips claim 148 * 2 + 80 + 16 = 392 bytes each; four entries make it 688. The arena
  // takes the largest claim, not the sum.
  const u32 small = ArenaBlockSize().get();
  // Both grow: still two holders, and the arena grows to the larger claim.
  InstanceGroup::Play(group_, kWalk, 1.0f, 0.0f, 0, 0.0f);
  InstanceGroup::Play(other, kWalk, 1.0f, 0.0f, 0, 0.0f);
  InstanceGroup::Evaluate(group_);
  InstanceGroup::Evaluate(other);
  EXPECT_EQ(ScratchHolderCount(), 2u);
  EXPECT_GT(ArenaBlockSize().get(), small);
  EXPECT_EQ(ArenaBlockSize().get(), 148u * 4 + 80 + 16);

  // One holder is left, so the arena stays; destroying the second frees it and clears pointer and
  // size.
  GuestVirtualCall<u32>(group_, slot::kDestroy, 1u);
  EXPECT_EQ(ScratchHolderCount(), 1u);
  EXPECT_NE(ArenaBlockPointer().get(), 0u);
  GuestVirtualCall<u32>(other, slot::kDestroy, 1u);
  EXPECT_EQ(ScratchHolderCount(), 0u);
  EXPECT_EQ(ArenaBlockPointer().get(), 0u);
  EXPECT_EQ(ArenaBlockSize().get(), 0u);
}

TEST_F(PoseEvaluationTest, AFailedArenaIsTriedAgainByTheNextClaim) {
  InstanceGroup::Play(group_, kWalk, 1.0f, 0.0f, 0, 0.0f);
  std::vector<u32> taken;
  // Takes 64-byte blocks until Allocate returns 0, which leaves no room for this claim's 688
  // bytes.
  for (u32 b = AllocatorA().Allocate(64, 0); b != 0; b = AllocatorA().Allocate(64, 0)) taken.push_back(b);
  InstanceGroup::Evaluate(group_);
  EXPECT_EQ(ArenaBlockPointer().get(), 0u);
  EXPECT_EQ(ArenaBlockSize().get(), 0u);
  EXPECT_TRUE(Untouched(0));
  for (u32 b : taken) FreeMemory(b);
  // The same call now succeeds with nothing reset in between: a failed claim must not be
  // remembered as held.
  InstanceGroup::Evaluate(group_);
  EXPECT_NE(ArenaBlockPointer().get(), 0u);
  EXPECT_EQ(Matrix(0)[12], 1.0f);
}

TEST_F(PoseEvaluationTest, AfterWarmUpPlayingUpdatingAndEvaluatingAllocateNothing) {
  InstanceGroup::Play(group_, kWalk, 1.0f, 0.0f, 0x7FFFFFFF, 0.0f);
  // This first evaluation brings the arena to its size. The clips played below have four entries
  // too, so their claims are the same 688 bytes and must not grow it.
  InstanceGroup::Evaluate(group_);
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  for (u32 i = 0; i < 20; ++i) {
    InstanceGroup::Play(group_, i % 2 != 0 ? kWave : kNod, 1.0f, 0.5f, 0x7FFFFFFF, 0.0f);
    InstanceGroup::Update(group_);
    InstanceGroup::Evaluate(group_);
    InstanceGroup::EvaluateBones(group_, 2, Bones({0, 1}));
  }
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_EQ(after.usedBytes, before.usedBytes);
  EXPECT_EQ(after.usedBlocks, before.usedBlocks);
}

}  // namespace
