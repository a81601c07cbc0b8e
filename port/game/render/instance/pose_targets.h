#pragma once

// What pose evaluation reads of a render instance's definition (a render
// resource) and writes into the instance: bones with their rest pose,
// two-dimensional transforms, animated values, the clip table, and the
// instance's arrays that receive the evaluated pose. The definition's
// fields are the render resource's: the bones are its nodes (named by the
// node records' identifiers), the rest pose its bind pose. The instance's
// are the render instance's own arrays.

#include <cstddef>

#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/render_resource.h"
#include "port/generated/default/orvendrake_pch.h"

// Of a definition (its clip table is the resource's ResourceTable).
inline constexpr u32 kDefinitionBoneCountOffset = offsetof(RenderResource, nodeCount);
inline constexpr u32 kDefinitionRestTranslationsOffset = offsetof(RenderResource, bindTranslations);
inline constexpr u32 kDefinitionRestRotationsOffset = offsetof(RenderResource, bindRotations);
inline constexpr u32 kDefinitionRestScalesOffset = offsetof(RenderResource, bindScales);
inline constexpr u32 kDefinitionTransform2dCountOffset = offsetof(RenderResource, uvTransformCount);
inline constexpr u32 kDefinitionValueCountOffset = offsetof(RenderResource, parameterCount);
inline constexpr u32 kDefinitionPoseFieldsEnd = kRenderResourceSize;

// Of a render instance: the bone matrices pose evaluation writes (its local
// matrices, which the transform update then carries into world space), the
// bone transforms a listener follows (its world matrices),
// the 2-D transform matrices (its rotation/scale matrices), the value slots
// (its parameter values, which its lock mask guards) and one flag byte per
// bone (its node states). Each may be 0.
inline constexpr u32 kRenderInstanceBoneMatricesOffset = offsetof(RenderInstance, localMatrices);
inline constexpr u32 kRenderInstanceBoneTransformsOffset = offsetof(RenderInstance, worldMatrices);
inline constexpr u32 kRenderInstanceTransform2dOffset = offsetof(RenderInstance, rotationScale);
inline constexpr u32 kRenderInstanceValueSlotsOffset = offsetof(RenderInstance, parameterValues);
inline constexpr u32 kRenderInstanceBoneFlagsOffset = offsetof(RenderInstance, nodeStates);

namespace pose_fields {
u32 Definition(u32 instance);
u32 BoneCount(u32 definition);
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

// The texture-coordinate transforms: for each of the definition's
// transforms (+0x1C) one 20-byte entry {offset a, offset b, angle, scale
// u, scale v} becomes three rows of four floats (48 bytes): the scaled
// rotation and the offset rotated about (0.5, 0.5).
void BuildRotationScaleMatrices(u32 definition, u32 matrices, u32 entries);
