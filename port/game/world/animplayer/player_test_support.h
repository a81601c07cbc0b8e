#pragma once

// A small model for the player's tests: a definition with bones, a rest
// pose and a clip table; a render instance with its pose arrays; clips as
// guest objects whose slots 1 to 3 are test functions.

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/blend/arena_block.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace player_test {

using orv::testing::ImageBuilder;

// One update at rate 1 moves the clock 30 * 0.25 = 7.5 frames.
inline constexpr f32 kDt = 0.25f;
inline constexpr u32 kCanary = 0xC0DEC0DE;

// What a clip's whole evaluation saw: the pose array it was handed.
struct ClipCall {
  u32 clip;
  u32 target;
  f32 time;
};
inline std::vector<ClipCall>& ClipCalls() {
  static std::vector<ClipCall> calls;
  return calls;
}

// A clip: +4 its length, +8 A, +12 B, +16 the values it writes. Its
// evaluation writes pose entry k as translation (k + 1, 2k, -k), no
// rotation and scale 1; value i as 100 + i and flag byte k as 0x03 when
// it is handed those arrays.
inline void ClipEvaluate(tol::PPCContext& ctx, u8*) {
  const u32 clip = ctx.r[3].u32;
  const u32 pose = ctx.r[4].u32;
  ClipCalls().push_back({clip, pose, static_cast<f32>(ctx.f[1].f64)});
  const u32 a = Load<u32>(clip + 8);
  for (u32 k = 0; k < a && pose != 0; ++k) {
    const u32 e = pose + 48 * k;
    const f32 words[12] = {static_cast<f32>(k + 1), 2.0f * k, -static_cast<f32>(k), 1.0f, 0, 0, 0, 1, 1, 1, 1, 1};
    for (u32 i = 0; i < 12; ++i) Store<f32>(e + 4 * i, words[i]);
  }
  if (const u32 values = ctx.r[6].u32; values != 0) {
    for (u32 i = 0; i < Load<u32>(clip + 16); ++i) Store<u32>(values + 4 * i, 100 + i);
  }
  if (const u32 flags = ctx.r[7].u32; flags != 0) {
    for (u32 k = 0; k < a; ++k) Store<u8>(flags + k, 0x03);
  }
}
inline void ClipLength(tol::PPCContext& ctx, u8*) { ctx.r[3].s64 = Load<s32>(ctx.r[3].u32 + 4); }
inline void ClipElement(tol::PPCContext&, u8*) {}

class PlayerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    ClipCalls().clear();
    image_.FloatAt(kPlaybackZeroConstant, 0.0f);
    image_.FloatAt(kPlaybackFullConstant, 1.0f);
    for (auto& lane : TickStepVector()) lane = kDt;
    clip_class_ = image_.DispatchTable({0, ImageBuilder::Bind(&ClipEvaluate, "clip evaluate"),
                                        ImageBuilder::Bind(&ClipLength, "clip length"),
                                        ImageBuilder::Bind(&ClipElement, "clip element")});
  }

  static u32 UsedA() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBytes;
  }

  u32 Clip(s32 length, u32 a = 4, u32 b = 0) {
    const u32 clip = image_.Object(clip_class_, 20);
    Store<s32>(clip + 4, length);
    Store<u32>(clip + 8, a);
    Store<u32>(clip + 12, b);
    return clip;
  }

  // A model of `bones` bones named 0xB0 + i; its clip table lists
  // (identifier, clip) pairs. Each instance array is followed by a canary
  // word.
  void Model(u32 bones, const std::vector<std::pair<u32, u32>>& clips) {
    definition_ = image_.Reserve(kDefinitionPoseFieldsEnd);
    Store<u32>(definition_ + kDefinitionBoneCountOffset, bones);
    // The bones are the definition's nodes, named by their identifiers.
    // A loaded node table lies in an allocation, as the walks check.
    const u32 table = AllocateMemory(4 * bones + 4);
    for (u32 i = 0; i < bones; ++i) {
      const u32 node = image_.Reserve(sizeof(HierarchyNode));
      Store<u16>(node + offsetof(HierarchyNode, firstChild), kNoHierarchyNode);
      Store<u16>(node + offsetof(HierarchyNode, nextSibling), kNoHierarchyNode);
      Store<u32>(node + offsetof(HierarchyNode, identifier), 0xB0 + i);
      Store<u32>(table + 4 * i, node);
    }
    Store<u32>(definition_ + offsetof(RenderResource, nodeTable), table);
    const u32 t = image_.Reserve(16 * bones + 16), r = image_.Reserve(16 * bones + 16),
              s = image_.Reserve(16 * bones + 16);
    for (u32 i = 0; i < bones; ++i) {
      for (u32 k = 0; k < 3; ++k) Store<f32>(t + 16 * i + 4 * k, 10.0f * i + k);
      Store<f32>(r + 16 * i + 12, 1.0f);
      for (u32 k = 0; k < 3; ++k) Store<f32>(s + 16 * i + 4 * k, 2.0f);
    }
    Store<u32>(definition_ + kDefinitionRestTranslationsOffset, t);
    Store<u32>(definition_ + kDefinitionRestRotationsOffset, r);
    Store<u32>(definition_ + kDefinitionRestScalesOffset, s);
    // Loaded tables lie in an allocation.
    const u32 entries = AllocateMemory(12 * static_cast<u32>(clips.size()) + 12);
    for (u32 i = 0; i < clips.size(); ++i) {
      Store<u32>(entries + 12 * i, clips[i].second);
      Store<u32>(entries + 12 * i + 8, clips[i].first);
    }
    Store<u32>(definition_ + ResourceTable::kCountOffset, static_cast<u32>(clips.size()));
    Store<u32>(definition_ + ResourceTable::kEntriesOffset, entries);

    instance_ = image_.Reserve(kRenderInstanceSize);
    Store<u32>(instance_ + kRenderInstanceDefinitionOffset, definition_);
    matrices_ = Array(64 * bones);
    transforms_ = Array(64 * bones);
    flags_ = Array(bones);
    Store<u32>(instance_ + kRenderInstanceBoneMatricesOffset, matrices_);
    Store<u32>(instance_ + kRenderInstanceBoneTransformsOffset, transforms_);
    Store<u32>(instance_ + kRenderInstanceBoneFlagsOffset, flags_);
    bones_ = bones;
  }
  // `size` bytes filled with canaries, and one canary word after them.
  u32 Array(u32 size) {
    const u32 at = image_.Reserve(size + 4);
    for (u32 i = 0; i + 4 <= size + 4; i += 4) Store<u32>(at + i, kCanary);
    return at;
  }
  u32 NewGroup() {
    const u32 group = AllocateMemory(sizeof(InstanceGroup));
    InstanceGroup::Construct(group);
    InstanceGroup::At(group).renderInstance = instance_;
    return group;
  }
  InstanceGroup& G(u32 group) { return InstanceGroup::At(group); }
  std::vector<u32> Active(u32 group) {
    std::vector<u32> out;
    for (u32 l = G(group).activeLayers; l != 0 && out.size() < 16; l = AnimationPlayback::At(l).next) out.push_back(l);
    return out;
  }
  std::vector<u32> Free(u32 group) {
    std::vector<u32> out;
    for (u32 l = G(group).freeLayers; l != 0 && out.size() < 16; l = AnimationPlayback::At(l).next) out.push_back(l);
    return out;
  }

  ImageBuilder image_;
  u32 clip_class_ = 0, definition_ = 0, instance_ = 0, matrices_ = 0, transforms_ = 0, flags_ = 0, bones_ = 0;
};

}  // namespace player_test
