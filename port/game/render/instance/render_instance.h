#pragma once

// What other subsystems use of the render objects that do not exist yet:
// the loaded render resource's node table, the mesh's parameter count, the
// instance being drawn, the two transform passes a render instance runs
// before its batches draw, and the relocation and the walk of a loaded
// instance list that the identifier registries run when a table is
// registered or unregistered. The passes, the relocation and the walk are
// least forms: they record their names in the call log (so call orders can
// be checked) and do none of the render objects' work.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The leading words of a loaded render resource (a model definition).
struct RenderResource {
  be<u32> fixupTable;  // +0x00
  be<u32> word04;      // +0x04
  be<u32> nodeCount;   // +0x08
  be<u32> nodeTable;   // +0x0C: nodeCount addresses of HierarchyNode records; node 0 is the root
};
static_assert(sizeof(RenderResource) == 16);
static_assert(offsetof(RenderResource, nodeCount) == 8 && offsetof(RenderResource, nodeTable) == 12);
static_assert(std::is_trivially_copyable_v<RenderResource>);

// A mesh's number of per-instance parameters, which the per-instance vertex
// pass computes for each instance that draws it.
inline constexpr u32 kMeshParameterCountOffset = 20;

// The render instance being drawn or built, 0 when none.
be<u32>& CurrentRenderInstance();

struct RenderInstance {
  // Marks the instance updated and rebuilds its world and node matrices.
  static u32 UpdateTransforms(u32 instance);
  static void RefreshTransformsAndCofactors(u32 target, u32 instance);
};

// One inverse (cofactor) matrix per node of the instance into the target's
// item block.
void ComputeMatrixCofactorsBatch(u32 target, u32 instance);

// A loaded instance list (a definition list of render instances).
namespace InstanceList {
// guest 0x82407A48
// Relocates the list's stored offsets in place and answers the list (the
// least form: only the answer).
u32 Relocate(u32 list, u32 first_base, u32 second_base);
// guest 0x82407948
// Runs the item-tree walker C over every entry of the list.
void ApplyWalkC(u32 list);
}  // namespace InstanceList

// guest 0x8246FFD0: draws a model's render instances. Least form: the render
// instances are not built yet; the call is recorded in the call log.
void DrawNodeChildren(u32 model);
