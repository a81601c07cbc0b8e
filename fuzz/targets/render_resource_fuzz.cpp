// Render resources: the main block and the physical block, each in a guarded
// block of its own, fixed up in place, then walked for drawing (identity
// node matrices, every node admitted) and queried along a segment. The
// physical block is never written; a refused resource leaves the main block
// byte for byte as it was, is marked failed and is neither walked nor
// queried; an accepted one with nodes is refused when fixed up a second time
// and left as the first fix-up left it.
//
// Input: a big-endian u32 size of the main block, the main block (the
// resource at its start), then the physical block.

#include <vector>

#include "fuzz/fuzz_support.h"
#include "port/game/render/resources/mesh_geometry_query.h"
#include "port/game/render/resources/node_hierarchy.h"
#include "port/game/render/resources/render_resource.h"
#include "testing/guest_guards.h"

namespace {

// Nodes a walk is run for: the matrices take 64 bytes a node.
constexpr u32 kMaxWalkedNodes = 4096;

std::vector<u8> Read(const orv::testing::GuardedInput& in) {
  std::vector<u8> out(in.size());
  tol::memory::Read(out.data(), in.address(), in.size());
  return out;
}

u32 g_draws = 0;
void CountDraw(u32 /*batch*/, u32 /*node_matrices*/, u32 /*node_matrix*/) { ++g_draws; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope;
  orv::fuzz::InputReader in(data, size);
  const u32 main_size = in.U32();
  orv::testing::GuardedInput main(in.Bytes(main_size));
  orv::testing::GuardedInput physical(in.Rest());
  const std::vector<u8> main_before = Read(main);
  const std::vector<u8> physical_before = Read(physical);
  const HoldingAllocation main_block{main.address(), main.size()};
  const HoldingAllocation physical_block{physical.address(), physical.size()};

  const u32 resource = main.address();
  const u32 answer =
      RenderResource::FixupWithin(resource, main.address(), physical.address(), main_block, physical_block);
  if (Read(physical) != physical_before) {
    orv::fuzz::Fail("the fix-up wrote into the physical block");
  }
  if (answer == 0) {
    if (Read(main) != main_before || !RenderResource::Failed(resource)) {
      orv::fuzz::Fail("a refused resource was written or not marked failed");
    }
    g_draws = 0;
    NodeHierarchy::WalkDrawing(resource, 0, 0, CountDraw);
    GeometryQueryResult result{};
    const GuestVector4 a{0, 0, 5, 1};
    const GuestVector4 b{0, 0, -5, 1};
    if (g_draws != 0 || MeshGeometryQuery(resource, 0, &a, &b, &result) != 0) {
      orv::fuzz::Fail("a refused resource was walked or queried");
    }
    return 0;
  }
  if (answer != resource || RenderResource::Failed(resource)) {
    orv::fuzz::Fail("an accepted resource answered something else or stayed failed");
  }

  const u32 node_count = Translate<RenderResource>(resource)->nodeCount;
  if (node_count != 0 && node_count <= kMaxWalkedNodes) {
    std::vector<u8> matrices(64 * size_t{node_count}, 0);
    for (u32 i = 0; i < node_count; ++i) {
      for (u32 k = 0; k < 4; ++k) {
        matrices[64 * size_t{i} + 20 * k] = 0x3F;  // 1.0f on the diagonal
        matrices[64 * size_t{i} + 20 * k + 1] = 0x80;
      }
    }
    orv::testing::GuardedInput node_matrices(matrices);
    orv::testing::GuardedInput visibility(std::vector<u8>(node_count, 7));
    g_draws = 0;
    NodeHierarchy::WalkDrawing(resource, node_matrices.address(), visibility.address(), CountDraw);
    if (g_draws > 2 * node_count) {
      orv::fuzz::Fail("the walk drew more than each node's batch and level once");
    }
    GeometryQueryResult result{};
    const GuestVector4 a{0, 0, 5, 1};
    const GuestVector4 b{0, 0, -5, 1};
    MeshGeometryQuery(resource, node_matrices.address(), &a, &b, &result);
  }
  if (node_count != 0) {
    const std::vector<u8> fixed = Read(main);
    if (RenderResource::FixupWithin(resource, main.address(), physical.address(), main_block, physical_block) != 0 ||
        Read(main) != fixed) {
      orv::fuzz::Fail("a resource fixed up twice was relocated again");
    }
  }
  return 0;
}
