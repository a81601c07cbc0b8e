/*
 * Turns a group's playing layers into the render instance's bone matrices, 2-D matrices, parameter
 * values and bone flags. An evaluation claims scratch for the group, lays an ArenaBlock out in it,
 * has BlendLayers call a blend operator per layer on that block, then converts the block's arrays.
 * The claim must come first, since it sizes the arena. The arena is shared between groups, so the
 * block must be read before another evaluation lays out its own.
 */
#include "port/game/world/animplayer/pose_evaluation.h"

#include <algorithm>
#include <array>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/matrix/pose_matrices.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/arena_block.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr u32 kGameAppInstanceWord = 0x8267CD48;

void OperatorNothing(u32 /*op*/) {}

// Entry 1 lies at byte 4, which is kBlendOperatorApplySlot, so Apply's virtual call reaches the
// image's blend routine. Entry 0 does nothing: the operators live in BlendLayers's stack frame.
const GuestClassTable<2> kSecondaryClass("SecondaryBlendOperator class",
                                         {GUEST_CLASS_ENTRY(OperatorNothing),
                                          GUEST_CLASS_ADDRESS(kSecondaryBlendApply, "ApplyAdditiveBlend")});
const GuestClassTable<2> kMaskedClass("MaskedBlendOperator class",
                                      {GUEST_CLASS_ENTRY(OperatorNothing),
                                       GUEST_CLASS_ADDRESS(kMaskedBlendApply, "ApplyAdditiveBlendWithReference")});

// The operators and the sampling factor of one evaluation, on the guest
// stack.
constexpr u32 kPrimaryAt = 0;
constexpr u32 kFactorAt = 8;
constexpr u32 kSecondaryAt = 16;
constexpr u32 kMaskedAt = 32;
constexpr u32 kFrameSize = 48;

// Where between the last two clocks the layers are sampled: the frame's
// step fraction, or the newest clock without a game object.
f32 SampleFactor() {
  const u32 game = Load<u32>(kGameAppInstanceWord);
  return game != 0 ? Load<f32>(game + offsetof(GameApp, stepFraction)) : Load<f32>(kPlaybackFullConstant);
}

// The operator is attached before its call, so its apply already finds itself in the block.
void Apply(u32 block, u32 op, u32 layer, f32 time) {
  ArenaBlock::At(block).attached = op;
  if (op != 0) {
    const AnimationPlayback& p = AnimationPlayback::At(layer);
    GuestVirtualCall<void>(op, kBlendOperatorApplySlot, block, u32{p.trackResource}, time, f32{p.weight});
  }
}

// Walks the active list twice, newest layer first: layers without the second-pass flag, then those
// with it. A layer is advanced just in the walk that blends it.
void BlendLayers(u32 group, u32 block, u32 pose_count) {
  GuestStackFrame frame(kFrameSize);
  const u32 base = frame.address();
  const u32 primary = base + kPrimaryAt;
  const u32 work = base + kFactorAt;
  const u32 secondary = base + kSecondaryAt;
  const u32 masked = base + kMaskedAt;
  const InstanceGroup& g = InstanceGroup::At(group);
  GuestCall<void>(kPrimaryBlendConstruct, primary);
  // One factor serves the whole call, so the layers are sampled alike; AdvancePosition takes its
  // guest address.
  Store<f32>(work, SampleFactor());
  Translate<SecondaryBlendOperator>(secondary)->classTable = SecondaryBlendOperatorClassTable();
  MaskedBlendOperator& m = *Translate<MaskedBlendOperator>(masked);
  m.classTable = MaskedBlendOperatorClassTable();
  m.reference[0] = u32{g.auxiliary[0]};
  m.reference[1] = u32{g.auxiliary[1]};

  u32 first_pass = 0;
  u32 second_pass = 0;
  // Second-pass layers the first walk has counted and the second has not yet blended; at 0 the
  // second walk ends.
  u32 waiting = 0;
  u32 walked = 0;
  // The count bounds the walk, so a list whose links form a ring still ends. The second walk has
  // the same bound.
  for (u32 layer = g.activeLayers; layer != 0 && walked < kMaxLayerEntries;
       layer = Load<u32>(layer + kLayerEntryNext)) {
    ++walked;
    if ((AnimationPlayback::At(layer).flags & kLayerSecondPassFlag) != 0u) {
      ++waiting;
      continue;
    }
    const f32 t = AnimationPlayback::AdvancePosition(layer, work);
    Apply(block, primary, layer, t);
    ++first_pass;
  }
  walked = 0;
  for (u32 layer = g.activeLayers; layer != 0 && waiting != 0 && walked < kMaxLayerEntries;
       layer = Load<u32>(layer + kLayerEntryNext)) {
    ++walked;
    const AnimationPlayback& p = AnimationPlayback::At(layer);
    if ((p.flags & kLayerSecondPassFlag) == 0u) {
      continue;
    }
    const f32 t = AnimationPlayback::AdvancePosition(layer, work);
    u32 op = primary;
    // The first layer blended goes to the primary even if it has a mask, as the block holds
    // nothing yet to add to. With two masked second-pass layers, the newer takes primary and the
    // older masked.
    if (first_pass != 0 || second_pass != 0) {
      const u32 mask = p.word34;
      if (mask == 0) {
        op = secondary;
      } else {
        ArenaBlock::At(block).attached = masked;
        // The mask is handed the block's flag array, and must run before the masked operator,
        // which blends through those flags.
        GuestVirtualCall<void>(mask, kAnimationMaskSlot, u32{g.renderInstance}, u32{p.secondId}, pose_count,
                               u32{ArenaBlock::At(block).flags});
        ArenaBlock::EnableFlags(block);
        op = masked;
      }
    }
    Apply(block, op, layer, t);
    --waiting;
    ++second_pass;
  }
}

}  // namespace

u32 SecondaryBlendOperatorClassTable() { return kSecondaryClass.address(); }
u32 MaskedBlendOperatorClassTable() { return kMaskedClass.address(); }

// guest 0x82453CF8
void InstanceGroup::Evaluate(u32 group) {
  const InstanceGroup& g = At(group);
  const u32 instance = g.renderInstance;
  const u32 first = g.activeLayers;
  if (instance == 0 || first == 0) {
    return;
  }
  const u32 definition = pose_fields::Definition(instance);
  const u32 clip = AnimationPlayback::At(first).trackResource;
  if (definition == 0 || clip == 0) {
    return;
  }
  // The newest layer's clip sets the pose and 2-D counts for the whole block; the value count
  // comes from the model.
  const u32 a = Load<u32>(clip + kClipPoseCountOffset);
  const u32 b = Load<u32>(clip + kClipTransform2dCountOffset);
  const u32 c = pose_fields::ValueCount(definition);
  if (a == 0) {
    return;
  }
  // Summed in 64 bits so that a malformed count can't wrap to a smaller size: 0x20000000 entries
  // would leave 0x80000050 in 32 bits. Four entries and three values give 592 + 80 + 24 = 696.
  u64 n = 148ull * a + 80;
  if (b != 0) {
    n += 60ull * b;
  }
  if (c != 0) {
    n += 8ull * c;
  }
  if (!ClaimScratch(group, n)) {
    return;
  }
  const u32 block = ArenaBlock::LayOut(a, b, c, a, instance);
  if (block == 0) {
    return;
  }
  BlendLayers(group, block, a);
  const ArenaBlock& k = ArenaBlock::At(block);
  // The clip may describe fewer bones than the model has, or more: only
  // the ones both hold are converted and flagged.
  const u32 bones = std::min(a, pose_fields::BoneCount(definition));
  if (const u32 matrices = pose_fields::BoneMatrices(instance); matrices != 0) {
    BuildMatricesFromQuaternions(k.transforms[0], matrices, bones);
  }
  if (const u32 matrices = pose_fields::Transform2dMatrices(instance); matrices != 0) {
    // BuildRotationScaleMatrices gets the definition but no entry count, so a clip with too few
    // 2-D entries is skipped and the old matrices stay.
    if (pose_fields::Transform2dCount(definition) <= b) {
      BuildRotationScaleMatrices(definition, matrices, k.fiveFloats[0]);
    } else {
      TOL_LOG_WARN(GetCoreLogCategory(), "Clip {:08X} holds {} of the model's {} 2-D transforms", clip, b,
                   pose_fields::Transform2dCount(definition));
    }
  }
  if (pose_fields::ValueSlots(instance) != 0 && c != 0) {
    RenderInstance::ApplyParameterValues(instance, k.words[0], c);
  }
  if (const u32 flags = pose_fields::BoneFlags(instance); flags != 0 && k.bytes[0] != 0u) {
    for (u32 i = 0; i < bones; ++i) {
      // Only bit 0 comes from the clip: an old byte 0xF0 and a clip byte 0x03 give 0xF1.
      const u8 bit = Load<u8>(k.bytes[0] + i) & 1;
      Store<u8>(flags + i, static_cast<u8>((Load<u8>(flags + i) & ~1u) | bit));
    }
  }
}
GUEST_FUNCTION(kInstanceGroupEvaluateAddress, InstanceGroup::Evaluate);

// guest 0x824537B0
void InstanceGroup::EvaluateBones(u32 group, u32 count, u32 bones) {
  const InstanceGroup& g = At(group);
  const u32 instance = g.renderInstance;
  if (instance == 0) {
    return;
  }
  const u32 definition = pose_fields::Definition(instance);
  const u32 matrices = pose_fields::BoneMatrices(instance);
  if (definition == 0 || matrices == 0) {
    return;
  }
  const u32 bone_count = pose_fields::BoneCount(definition);
  const u32 first = g.activeLayers;
  // With nothing playing, the rest pose is converted directly, without a claim or a block.
  if (first == 0) {
    const u32 t = pose_fields::RestTranslations(definition);
    const u32 r = pose_fields::RestRotations(definition);
    const u32 s = pose_fields::RestScales(definition);
    if (!pose_fields::HasClips(definition) || count == 0 || t == 0 || r == 0 || s == 0) {
      return;
    }
    for (u32 k = 0; k < count; ++k) {
      const u32 bone = Load<u32>(bones + 4 * k);
      // Checked before the index is scaled: with 64-byte matrices, bone 0x40000000 would wrap to
      // offset 0 and overwrite bone 0.
      if (bone < bone_count) {
        PoseToMatrix(t + 16 * bone, r + 16 * bone, s + 16 * bone, matrices + kBoneMatrixSize * bone);
      }
    }
    return;
  }
  const u32 clip = AnimationPlayback::At(first).trackResource;
  const u32 a = clip != 0 ? Load<u32>(clip + kClipPoseCountOffset) : 0u;
  if (a == 0 || !ClaimScratch(group, 148ull * a + 80)) {
    return;
  }
  const u32 block = ArenaBlock::LayOut(a, 0, 0, a, instance);
  if (block == 0) {
    return;
  }
  BlendLayers(group, block, a);
  const u32 pose = ArenaBlock::At(block).transforms[0];
  // Pose entries follow the list; a listed bone the model lacks, or one
  // past the clip's entries, is left alone.
  for (u32 k = 0; k < count && k < a; ++k) {
    const u32 bone = Load<u32>(bones + 4 * k);
    if (bone < bone_count) {
      // An entry holds translation, rotation and scale 16 bytes apart. List {7, 2, 5} with a
      // two-entry clip writes entry 0 to bone 7 and entry 1 to bone 2.
      const u32 e = pose + kPoseEntrySize * k;
      PoseToMatrix(e, e + 16, e + 32, matrices + kBoneMatrixSize * bone);
    }
  }
}
GUEST_FUNCTION(kInstanceGroupEvaluateBonesAddress, InstanceGroup::EvaluateBones);

// Poses the model from one clip without starting a layer. Returns 0 if the model, the clip, a free
// layer or the scratch is missing, and 1 once the clip has run, even without matrices to fill.
u32 InstanceGroup::ApplyStaticPose(u32 group, u32 clip_id) {
  const InstanceGroup& g = At(group);
  const u32 instance = g.renderInstance;
  const u32 definition = instance != 0 ? pose_fields::Definition(instance) : 0u;
  if (definition == 0) {
    return 0;
  }
  const u32 clip = pose_fields::FindClip(definition, clip_id);
  if (clip == 0 || g.freeLayers == 0u) {
    return 0;
  }
  // The block the last evaluation laid out may belong to a smaller model:
  // lay one out for this model's bones first.
  const u32 bones = pose_fields::BoneCount(definition);
  if (!ClaimScratch(group, 148ull * bones + 80)) {
    return 0;
  }
  const u32 block = ArenaBlock::LayOut(bones, 0, 0, bones, instance);
  if (block == 0) {
    return 0;
  }
  const u32 pose = ArenaBlock::At(block).transforms[0];
  GuestVirtualCall<void>(clip, kClipEvaluateSlot, pose, 0u, 0u, 0u, definition, instance, 2u);
  if (const u32 matrices = pose_fields::BoneMatrices(instance); matrices != 0) {
    BuildMatricesFromQuaternions(pose, matrices, bones);
  }
  return 1;
}
