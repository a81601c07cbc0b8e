/*
 * Walks a hierarchy of nodes to serve a draw request, and grows a bounding box by the objects met
 * on such a walk. DrawSubtree takes nodes from a work stack, pushes their children and considers
 * the objects of admitted nodes. Both jobs hand a visitor built in a guest stack frame to
 * SceneNode::VisitItems and read the answer back from it. The current hierarchy node index links
 * them: the walk sets it for each node, and AddObjectWithMatrices uses it to pick the node's
 * matrix.
 */
#include "port/game/render/hierarchy/hierarchy_draw.h"

#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/scene_node_view.h"

namespace {

const GuestGlobal<HierarchyVisitorClasses> g_visitor_classes("HierarchyVisitorClasses");

// Smaller and Larger keep the first argument when the two are equal or when either is NaN, so a
// NaN passed second leaves a running bound as it was.
f32 Smaller(f32 a, f32 b) { return b < a ? b : a; }
f32 Larger(f32 a, f32 b) { return b > a ? b : a; }

// Asks a request visitor about one candidate and answers its result byte.
u8 AskRequestVisitor(u32 candidate, const DrawRequest& request, u32 node_matrices, u32 node_matrix) {
  GuestStackFrame frame(sizeof(DrawRequestVisitor));
  DrawRequestVisitor& visitor = *Translate<DrawRequestVisitor>(frame.address());
  visitor.table = HierarchyVisitorClassTables().requestVisitor;
  visitor.target = request.target;
  visitor.nodeMatrices = node_matrices;
  visitor.nodeMatrix = node_matrix;
  // Cleared first, so a visit that sets nothing answers 0.
  visitor.result = 0;
  // The scene node is current only during the visit and is reset right after it.
  CurrentSceneNode() = candidate;
  SceneNode::VisitItems(candidate, frame.address());
  visitor.table = HierarchyVisitorClassTables().requestVisitorBase;
  CurrentSceneNode() = 0;
  return visitor.result;
}

}  // namespace

HierarchyVisitorClasses& HierarchyVisitorClassTables() { return g_visitor_classes.get(); }

void SceneNode::DrawSubtree(u32 work_stack, u32 node_matrices, u32 node_table, u32 visibility, u32 request_address) {
  DrawRequest& request = *Translate<DrawRequest>(request_address);
  HierarchyWalkCursor cursor(work_stack, node_table);
  cursor.Start();
  HierarchyVisitedNodes visited(work_stack);
  while (!cursor.Empty()) {
    u32 index = 0;
    u32 node_address = cursor.Pop(&index);
    // Set before anything is visited, because code reached from the walk finds its matrix through
    // this index.
    CurrentHierarchyNodeIndex() = index;
    // The visited check stops a node that is reachable twice, or a cycle, from being processed
    // again.
    if (node_address == 0 || !visited.FirstVisit(index)) {
      continue;
    }
    const HierarchyNode& node = *Translate<HierarchyNode>(node_address);
    u32 node_matrix = node_matrices + index * kMatrixSize;
    u32 candidate = 0;
    if (node.HasBranches()) {
      // A node with branches follows just the selected one: its child is pushed and its object
      // becomes the candidate. An answer of 0 leaves the node with neither.
      u32 branch = SceneNode::UpdateWorldViewMatrix(node_address, node_matrix);
      if (branch != 0) {
        const HierarchyBranch& selected = *Translate<HierarchyBranch>(branch);
        if (selected.child != kNoHierarchyNode) {
          cursor.Push(selected.child);
        }
        candidate = selected.object;
      }
    } else {
      // Every child at once, the first child first; a refused push ends the
      // chain, so a sibling loop in broken data cannot run forever.
      for (u16 child = node.firstChild; child != kNoHierarchyNode;) {
        if (!cursor.Push(child)) {
          break;
        }
        u32 child_node = cursor.NodeAt(child);
        if (child_node == 0) {
          break;
        }
        child = Translate<HierarchyNode>(child_node)->nextSibling;
      }
    }
    // Tested only after the children are pushed, so a node that is not admitted still has its
    // subtree walked.
    if (!IsHierarchyNodeAdmitted(Load<u8>(visibility + index))) {
      continue;
    }
    if (node.HasSingleObject()) {
      candidate = node.objectOrCount;
    }
    // Once a result is set no further object is considered, but the walk goes on and still updates
    // the matrices of the remaining branch nodes.
    if (candidate == 0 || request.result != 0) {
      continue;
    }
    if (candidate == request.target) {
      MeshNode::Draw(candidate, node_matrices, node_matrix);
      request.result = 1;
    }
    request.result = AskRequestVisitor(candidate, request, node_matrices, node_matrix);
  }
  // Leaves no stale index behind for code that runs between walks.
  CurrentHierarchyNodeIndex() = kNoHierarchyNode;
}

// Collects the object's bounds with a visitor, then widens the accumulator by a cube around the
// transformed centre. The answer is always 1.
u32 HierarchyBounds::AddObjectWithMatrices(u32 accumulator, u32 object, u32 node_matrices) {
  f32 lo[3];
  f32 hi[3];
  {
    // The inner scope ends the guest frame once the bounds are copied to the host.
    GuestStackFrame frame(sizeof(ItemBoundsVisitor));
    ItemBoundsVisitor& visitor = *Translate<ItemBoundsVisitor>(frame.address());
    visitor.table = HierarchyVisitorClassTables().boundsVisitor;
    for (int k = 0; k < 3; ++k) {
      visitor.minimum[k] = kBoundsStartMinimum;
      visitor.maximum[k] = kBoundsStartMaximum;
    }
    SceneNode::VisitItems(object, frame.address());
    for (int k = 0; k < 3; ++k) {
      lo[k] = visitor.minimum[k];
      hi[k] = visitor.maximum[k];
    }
  }

  f32 centre[3];
  f32 side[3];
  for (int k = 0; k < 3; ++k) {
    centre[k] = (lo[k] + hi[k]) * 0.5f;
    side[k] = hi[k] - lo[k];
  }
  // Half the longest side serves for all three axes: sides of 2, 4 and 6 give 3.
  f32 radius = 0.5f * Larger(Larger(side[0], side[1]), side[2]);

  // Valid only while a walk has a current node; the index is not checked here.
  const be<f32>* m = Translate<be<f32>>(node_matrices + CurrentHierarchyNodeIndex() * kMatrixSize);
  HierarchyBounds& box = *Translate<HierarchyBounds>(accumulator);
  for (int k = 0; k < 3; ++k) {
    // row3 + c.x·row0 + c.y·row1 + c.z·row2, one rounding per step.
    f32 placed = m[12 + k];
    placed = placed + centre[0] * m[k];
    placed = placed + centre[1] * m[4 + k];
    placed = placed + centre[2] * m[8 + k];
    box.minimum[k] = Smaller(box.minimum[k], placed - radius);
    box.maximum[k] = Larger(box.maximum[k], placed + radius);
  }
  // The fourth lane tracks size instead of position: its minimum is held at 0 or below, and its
  // maximum keeps the largest cube side seen, 6 for a radius of 3.
  box.minimum[3] = Smaller(box.minimum[3], 0.0f);
  box.maximum[3] = Larger(box.maximum[3], 2.0f * radius);
  return 1;
}
