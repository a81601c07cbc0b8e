/*
 * Reads the pose-related fields of a definition and an instance straight from guest memory, and
 * turns texture-coordinate transform entries into matrices. The accessors take the base address of
 * either record and answer a count or an address, leaving bounds and null results to the caller.
 * FindBone and BuildRotationScaleMatrices use them to size their loops.
 */
#include "port/game/render/instance/pose_targets.h"

#include <cmath>

#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/node_hierarchy.h"

namespace pose_fields {
u32 Definition(u32 instance) { return Load<u32>(instance + kRenderInstanceDefinitionOffset); }
u32 BoneCount(u32 definition) { return Load<u32>(definition + kDefinitionBoneCountOffset); }
u32 RestTranslations(u32 definition) { return Load<u32>(definition + kDefinitionRestTranslationsOffset); }
u32 RestRotations(u32 definition) { return Load<u32>(definition + kDefinitionRestRotationsOffset); }
u32 RestScales(u32 definition) { return Load<u32>(definition + kDefinitionRestScalesOffset); }
u32 Transform2dCount(u32 definition) { return Load<u32>(definition + kDefinitionTransform2dCountOffset); }
u32 ValueCount(u32 definition) { return Load<u32>(definition + kDefinitionValueCountOffset); }
u32 FindClip(u32 definition, u32 id) { return ResourceTable::FindById(definition, id); }
// The count offset is applied to the definition itself: the clip table sits inside it, not behind
// a pointer.
bool HasClips(u32 definition) { return Load<u32>(definition + ResourceTable::kCountOffset) != 0; }
u32 BoneMatrices(u32 instance) { return Load<u32>(instance + kRenderInstanceBoneMatricesOffset); }
u32 BoneTransforms(u32 instance) { return Load<u32>(instance + kRenderInstanceBoneTransformsOffset); }
u32 Transform2dMatrices(u32 instance) { return Load<u32>(instance + kRenderInstanceTransform2dOffset); }
u32 ValueSlots(u32 instance) { return Load<u32>(instance + kRenderInstanceValueSlotsOffset); }
u32 BoneFlags(u32 instance) { return Load<u32>(instance + kRenderInstanceBoneFlagsOffset); }

s32 FindBone(u32 definition, u32 bone_id) {
  const u32 table = Load<u32>(definition + offsetof(RenderResource, nodeTable));
  if (table == 0) {
    return -1;
  }
  const u32 count = BoneCount(definition);
  for (u32 i = 0; i < count; ++i) {
    // Null table entries are skipped, as loading an identifier through one would read near address
    // 0. With duplicate identifiers the lowest index wins.
    if (const u32 node = Load<u32>(table + 4 * i); node != 0 && Load<u32>(node + kNodeIdOffset) == bone_id) {
      return static_cast<s32>(i);
    }
  }
  return -1;
}
}  // namespace pose_fields

// The definition's count alone bounds the loop, so `entries` must hold 20 bytes and `matrices` 48
// bytes for each transform; a zero count touches neither.
void BuildRotationScaleMatrices(u32 definition, u32 matrices, u32 entries) {
  const u32 count = pose_fields::Transform2dCount(definition);
  constexpr f32 h = kHalfFactor;
  constexpr f32 z = kFloatZero;
  for (u32 i = 0; i < count; ++i) {
    const UvTransformEntry& e = *Translate<UvTransformEntry>(entries + sizeof(UvTransformEntry) * i);
    const f32 a = e.offsetA, b = e.offsetB, u = e.scaleU, v = e.scaleV;
    const f32 c = std::cos(f32{e.angle});
    const f32 s = std::sin(f32{e.angle});
    // Scale affects the first two rows only; the offset is turned unscaled. With h = 0.5, offset
    // (0.5, 0) and a quarter turn (c = 0, s = 1), the third row starts 0.5 + 0 + 0.5 = 1 and 0.5 +
    // 0 + 0 = 0.5.
    const f32 m[12] = {u * c,
                       u * s,
                       z,
                       z,  //
                       -v * s,
                       v * c,
                       z,
                       z,  //
                       h + (a - h) * c - (b - h) * s,
                       h + (a - h) * s + (b - h) * c,
                       kVectorParamFill,
                       z};
    for (u32 k = 0; k < 12; ++k) {
      Store<f32>(matrices + 48 * i + 4 * k, m[k]);
    }
  }
}
