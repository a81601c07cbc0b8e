#pragma once

// What pose evaluation reads of a render instance's definition and writes
// into the instance: bones with their rest pose, two-dimensional
// transforms, animated values, the clip table, and the instance's arrays
// that receive the evaluated pose. The render objects are not built yet,
// so the fields sit at the port's own places in the two records.

#include "port/generated/default/orvendrake_pch.h"

// Of a definition (its clip table is the ResourceTable of render_instance.h).
inline constexpr u32 kDefinitionBoneCountOffset = 96;
inline constexpr u32 kDefinitionBoneTableOffset = 100;        // bone count name identifiers
inline constexpr u32 kDefinitionRestTranslationsOffset = 104; // bone count 16-byte vectors each
inline constexpr u32 kDefinitionRestRotationsOffset = 108;
inline constexpr u32 kDefinitionRestScalesOffset = 112;
inline constexpr u32 kDefinitionTransform2dCountOffset = 116;
inline constexpr u32 kDefinitionValueCountOffset = 120;
inline constexpr u32 kDefinitionPoseFieldsEnd = 124;

// Of a render instance: the bone matrices pose evaluation writes, the bone
// transforms a listener follows, the 2-D transform matrices, the value
// slots with their dirty mask and one flag byte per bone. Each may be 0.
inline constexpr u32 kRenderInstanceBoneMatricesOffset = 68;
inline constexpr u32 kRenderInstanceBoneTransformsOffset = 72;
inline constexpr u32 kRenderInstanceTransform2dOffset = 76;
inline constexpr u32 kRenderInstanceValueSlotsOffset = 80;
inline constexpr u32 kRenderInstanceValueDirtyOffset = 84;
inline constexpr u32 kRenderInstanceBoneFlagsOffset = 88;

namespace pose_fields {
u32 Definition(u32 instance);
u32 BoneCount(u32 definition);
u32 BoneTable(u32 definition);
u32 RestTranslations(u32 definition);
u32 RestRotations(u32 definition);
u32 RestScales(u32 definition);
u32 Transform2dCount(u32 definition);
u32 ValueCount(u32 definition);
// The clip the definition's table holds under `id`, or 0.
u32 FindClip(u32 definition, u32 id);
// The definition's table has entries.
bool HasClips(u32 definition);
u32 BoneMatrices(u32 instance);
u32 BoneTransforms(u32 instance);
u32 Transform2dMatrices(u32 instance);
u32 ValueSlots(u32 instance);
u32 BoneFlags(u32 instance);
// The index of the bone named `bone_id`, or -1.
s32 FindBone(u32 definition, u32 bone_id);
}  // namespace pose_fields

// One matrix per 2-D transform slot of the definition, from the 20-byte
// entries {word, offset x, offset y, angle, scale}.
void BuildRotationScaleMatrices(u32 definition, u32 matrices, u32 entries);

