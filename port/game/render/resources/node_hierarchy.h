#pragma once

// The renderer's walk over one render instance's node hierarchy: node 0
// first, then the last pushed pending node; a plain node pushes its whole
// chain of children, a level-of-detail node only the node of the level the
// camera's distance chooses. Each node whose visibility byte admits it draws
// its mesh batch and the chosen level's batch with its node matrix.
//
// The pending stack is a fixed 128 entries; a push past it, or of a node
// index the table does not hold, is left out with a log line. Resources
// their fix-up refused are not walked.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

namespace NodeHierarchy {

inline constexpr u32 kPendingLimit = 128;

// A mesh-node draw routine: (batch, node matrices, node matrix).
using MeshDraw = void (*)(u32 batch, u32 node_matrices, u32 node_matrix);

// The walk with the given draw routine.
void WalkDrawing(u32 resource, u32 node_matrices, u32 visibility, MeshDraw draw);
// The walk with the full material path (MeshNode::Draw).
void Walk(u32 resource, u32 node_matrices, u32 visibility);

}  // namespace NodeHierarchy

// Non-zero: every level-of-detail node uses its first level.
u8& LodDisable();
// The coarsest level every level-of-detail node uses at least.
be<u32>& LodMinimumLevel();

// The game image's field-of-view correction of the level distance.
struct LodImageConstants {
  f32 distanceFactor;  // LodDistanceFactor
  f32 referenceFov;    // LodReferenceFov
  f32 fovWeight;       // LodFovWeight
};
LodImageConstants& LodConstants();

// The constants of the texture-coordinate transforms.
inline constexpr f32 kFloatZero = 0.0f;
inline constexpr f32 kHalfFactor = 0.5f;
inline constexpr f32 kVectorParamFill = 1.0f;

// A box accumulation: the corners seen so far and the transform that
// places the boxes.
struct BoundsAccumulator {
  be<f32> minimum[4];       // +0
  be<f32> maximum[4];       // +16
  be<f32> transform[4][4];  // +32

  // Widens the corners by the eight corners of a node's box (its 4 x 4
  // matrix and then its half extents, as a node holds them at +0x20)
  // placed by the transform; answers 1.
  static u32 AddNodeBox(u32 accumulator, u32 box);
};
static_assert(sizeof(BoundsAccumulator) == 96);
static_assert(offsetof(BoundsAccumulator, maximum) == 16 && offsetof(BoundsAccumulator, transform) == 32);
static_assert(std::is_trivially_copyable_v<BoundsAccumulator>);
