#include "port/game/render/resources/node_hierarchy.h"

#include <algorithm>
#include <array>

#include "port/game/core/containers/hierarchy_draw.h"
#include "port/game/core/containers/hierarchy_walk.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/particles/mesh_node.h"
#include "port/game/render/renderer/scene_node_view.h"
#include "port/game/render/resources/render_resource.h"

namespace {

constexpr u32 kNodeMatrixSize = 64;

// A fixed stack of pending node indices that refuses, with one log line per
// walk, what does not fit or what the table does not hold.
class PendingNodes {
 public:
  PendingNodes(u32 resource, u32 node_count) : resource_(resource), node_count_(node_count) {}
  bool Push(u32 index) {
    if (index >= node_count_) {
      Report("node {} of a table of {}", index);
      return false;
    }
    if (count_ == NodeHierarchy::kPendingLimit) {
      Report("more than 128 pending nodes at node {} of {}", index);
      return false;
    }
    entries_[count_++] = static_cast<u16>(index);
    return true;
  }
  bool Empty() const { return count_ == 0; }
  u32 Pop() { return entries_[--count_]; }

 private:
  void Report(const char* what, u32 index) {
    if (!reported_) {
      reported_ = true;
      TOL_LOG_WARN(GetCoreLogCategory(), "Node walk of resource {:08X}: left out {}", resource_,
                   fmt::format(fmt::runtime(what), index, node_count_));
    }
  }

  u32 resource_;
  u32 node_count_;
  std::array<u16, NodeHierarchy::kPendingLimit> entries_{};
  u32 count_ = 0;
  bool reported_ = false;
};

}  // namespace

void NodeHierarchy::WalkDrawing(u32 resource, u32 node_matrices, u32 visibility, MeshDraw draw) {
  if (resource == 0 || RenderResource::Failed(resource)) {
    return;
  }
  const RenderResource& r = *Translate<RenderResource>(resource);
  const u32 node_count = r.nodeCount;
  const u32 table = r.nodeTable;
  if (node_count == 0 || table == 0) {
    return;
  }
  PendingNodes pending(resource, node_count);
  pending.Push(0);
  // A table whose links loop (only one the fix-up never saw) still ends:
  // a tree visits each node once.
  for (u32 visits = 0; !pending.Empty() && visits < node_count; ++visits) {
    const u32 index = pending.Pop();
    CurrentHierarchyNodeIndex() = index;
    const u32 node = Load<u32>(table + 4 * index);
    if (node == 0) {
      continue;
    }
    const HierarchyNode& n = *Translate<HierarchyNode>(node);
    const u32 node_matrix = node_matrices + kNodeMatrixSize * index;
    u32 extra = 0;
    if (!n.HasBranches()) {
      for (u32 child = n.firstChild; child != kNoHierarchyNode;) {
        if (!pending.Push(child)) {
          break;
        }
        const u32 child_node = Load<u32>(table + 4 * child);
        child = child_node != 0 ? u32{Translate<HierarchyNode>(child_node)->nextSibling} : kNoHierarchyNode;
      }
    } else if (const u32 entry = SceneNode::SelectLevelOfDetail(node, node_matrix); entry != 0) {
      const RenderLevelEntry& level = *Translate<RenderLevelEntry>(entry);
      if (level.child != kNoHierarchyNode) {
        pending.Push(level.child);
      }
      extra = level.object;
    }
    if (!IsHierarchyNodeAdmitted(Load<u8>(visibility + index))) {
      continue;
    }
    if (n.HasSingleObject()) {
      draw(n.objectOrCount, node_matrices, node_matrix);
    }
    if (extra != 0) {
      draw(extra, node_matrices, node_matrix);
    }
  }
  CurrentHierarchyNodeIndex() = kNoHierarchyNode;
}

void NodeHierarchy::Walk(u32 resource, u32 node_matrices, u32 visibility) {
  WalkDrawing(resource, node_matrices, visibility, &MeshNode::Draw);
}

u32 BoundsAccumulator::AddNodeBox(u32 accumulator, u32 box) {
  BoundsAccumulator& a = *Translate<BoundsAccumulator>(accumulator);
  const auto* in = Translate<be<f32>>(box);
  f32 b[4][4];
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      f32 sum = 0.0f;
      for (u32 k = 0; k < 4; ++k) {
        sum += f32{in[4 * r + k]} * f32{a.transform[k][c]};
      }
      b[r][c] = sum;
    }
  }
  const f32 e[3] = {in[16], in[17], in[18]};
  for (u32 corner = 0; corner < 8; ++corner) {
    for (u32 lane = 0; lane < 4; ++lane) {
      f32 v = b[3][lane];
      for (u32 k = 0; k < 3; ++k) {
        v += ((corner >> k) & 1) != 0 ? e[k] * b[k][lane] : -e[k] * b[k][lane];
      }
      a.minimum[lane] = std::min(f32{a.minimum[lane]}, v);
      a.maximum[lane] = std::max(f32{a.maximum[lane]}, v);
    }
  }
  return 1;
}

void RenderResource::BuildBindPoseMatrices(u32 resource, u32 node_matrices) {
  const RenderResource& r = *Translate<RenderResource>(resource);
  const u32 n = r.nodeCount;
  const auto* t = Translate<be<f32>>(r.bindTranslations);
  const auto* q = Translate<be<f32>>(r.bindRotations);
  const auto* s = Translate<be<f32>>(r.bindScales);
  auto* out = Translate<be<f32>>(node_matrices);
  for (u32 i = 0; i < n; ++i, t += 4, q += 4, s += 4, out += 16) {
    const f32 x = q[0], y = q[1], z = q[2], w = q[3];
    const f32 sx = s[0], sy = s[1], sz = s[2];
    const f32 m[16] = {sx * (1 - 2 * y * y - 2 * z * z), sx * (2 * x * y + 2 * z * w), sx * (2 * x * z - 2 * y * w), 0,
                       sy * (2 * x * y - 2 * z * w), sy * (1 - 2 * x * x - 2 * z * z), sy * (2 * y * z + 2 * x * w), 0,
                       sz * (2 * x * z + 2 * y * w), sz * (2 * y * z - 2 * x * w), sz * (1 - 2 * x * x - 2 * y * y), 0,
                       t[0], t[1], t[2], 1};
    for (u32 k = 0; k < 16; ++k) {
      out[k] = m[k];
    }
  }
}

void RenderResource::BuildUvTransforms(u32 resource, u32 output) {
  BuildRotationScaleMatrices(resource, output, Translate<RenderResource>(resource)->uvTransforms);
}

namespace {

// The walk over the node table with its work stack and, when asked, the
// argument's copy; 0 for a resource that is not walked.
template <typename Walk>
u32 WalkNodes(u32 resource, Walk walk) {
  if (resource == 0 || RenderResource::Failed(resource)) {
    return 0;
  }
  const RenderResource& r = *Translate<RenderResource>(resource);
  if (r.nodeCount == 0u || r.nodeTable == 0u) {
    return 1;
  }
  ScopedHierarchyWalkStack stack(NodeHierarchy::kPendingLimit, r.nodeCount);
  walk(stack.address(), u32{r.nodeTable});
  return 1;
}

template <void (*Tree)(u32, u32, u32)>
u32 WalkNodesWith(u32 resource, u32 argument) {
  GuestStackFrame copy(4);
  Store<u32>(copy.address(), argument);
  return WalkNodes(resource, [&](u32 stack, u32 table) { Tree(stack, table, copy.address()); });
}

}  // namespace

u32 RenderResource::WalkNodesA(u32 resource, u32 argument) { return WalkNodesWith<WalkItemTreeA>(resource, argument); }
u32 RenderResource::WalkNodesB(u32 resource, u32 argument) { return WalkNodesWith<WalkItemTreeB>(resource, argument); }
u32 RenderResource::WalkNodesD(u32 resource, u32 argument) { return WalkNodesWith<WalkItemTreeD>(resource, argument); }
u32 RenderResource::WalkNodesE(u32 resource, u32 argument) { return WalkNodesWith<WalkItemTreeE>(resource, argument); }
u32 RenderResource::WalkNodesC(u32 resource) {
  return WalkNodes(resource, [](u32 stack, u32 table) { WalkItemTreeC(stack, table); });
}
