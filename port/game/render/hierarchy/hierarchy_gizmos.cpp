/*
 * Walks a hierarchy with an explicit work stack, refreshing world-view matrices at branch nodes,
 * and queues debug shapes for the nodes whose display byte admits them. For such a node the walk
 * passes the node's matrix and the object of its selected branch to DrawDebugGizmo, which draws a
 * sphere per object and then has SceneNode::VisitItems call GizmoBoxVisitor::Visit to box the
 * batches. The visitor carries the matrix and the selection from one step to the other.
 * CurrentHierarchyNodeIndex is shared global state: it names the node in progress and is reset
 * when the walk ends.
 */
#include "port/game/render/hierarchy/hierarchy_gizmos.h"

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/hierarchy/hierarchy_draw.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/renderer/scene_node_view.h"

namespace {

// A visitor owns nothing: its first class operation hands it back as it is.
u32 KeepVisitor(u32 visitor, u32 /*flags*/) { return visitor; }

// VisitItems receives only the visitor's address, so the class is found through the table address
// in its first field, and the order of these entries matters.
const GuestClassTable<2> kGizmoBoxVisitorTable("GizmoBoxVisitor class table",
                                               {GUEST_CLASS_ENTRY(KeepVisitor),
                                                GUEST_CLASS_ENTRY(GizmoBoxVisitor::Visit)});

// The sphere of an attached object (its first 16 bytes) placed by the node's
// matrix, then a box around every batch it holds.
void DrawObjectGizmo(u32 object, u32 matrix, u32 selection, bool sphere_selected, bool object_selected) {
  const be<f32>* sphere = Translate<be<f32>>(object);
  const be<f32>* m = Translate<be<f32>>(matrix);
  f32 centre[3];
  // The point is a row vector: its coordinates weight rows 0 to 2 and row 3 is added as the
  // translation. A centre of (7, 1, 2) under an identity matrix moved by 100 in x gives (107, 1,
  // 2). The radius is passed on unscaled.
  for (int k = 0; k < 3; ++k) {
    f32 c = sphere[0] * m[k];
    c = c + sphere[1] * m[4 + k];
    c = c + sphere[2] * m[8 + k];
    centre[k] = c + m[12 + k];
  }
  DebugDraw::AddSphere(centre[0], centre[1], centre[2], sphere[3],
                       sphere_selected ? kGizmoSphereSelected : kGizmoSphere);

  // The visitor needs a guest address, so it lives in a guest stack frame, which must stay open
  // until VisitItems returns.
  GuestStackFrame frame(sizeof(GizmoBoxVisitor));
  GizmoBoxVisitor& visitor = *Translate<GizmoBoxVisitor>(frame.address());
  visitor.table = GizmoBoxVisitor::ClassTable();
  visitor.matrix = matrix;
  visitor.selection = selection;
  visitor.selected = object_selected ? 1 : 0;
  SceneNode::VisitItems(object, frame.address());
}

}  // namespace

u32 GizmoBoxVisitor::ClassTable() { return kGizmoBoxVisitorTable.address(); }

u32 GizmoBoxVisitor::Visit(u32 visitor_address, u32 batch) {
  const GizmoBoxVisitor& visitor = *Translate<GizmoBoxVisitor>(visitor_address);
  // A selected object lights all its boxes; otherwise only the batch whose own address is the
  // selection is lit.
  bool selected = visitor.selected != 0 || batch == visitor.selection;
  const MeshBatch& mesh_batch = *Translate<MeshBatch>(batch);
  DebugVector extent{mesh_batch.boxVector[0], mesh_batch.boxVector[1], mesh_batch.boxVector[2],
                     mesh_batch.boxVector[3]};
  // The batch address doubles as the address of its box matrix, so that matrix has to stay at the
  // front of MeshBatch.
  DebugDraw::AddBox(visitor.matrix, batch, selected ? kGizmoBoxSelected : kGizmoBox, extent);
  return 1;
}

void SceneNode::DrawDebugGizmo(u32 gizmo_context, u32 node_address, u32 node_matrix, u32 branch_attachment) {
  u32 selection = Translate<GizmoContext>(gizmo_context)->selection;
  u32 node_or_zero = 0;
  if (node_address != 0 && Translate<HierarchyNode>(node_address)->HasSingleObject()) {
    node_or_zero = node_address;
    // A node without an object has nothing to outline.
    u32 object = Translate<HierarchyNode>(node_address)->objectOrCount;
    if (object != 0) {
      bool selected = selection == node_address;
      DrawObjectGizmo(object, node_matrix, selection, selected, selected);
    }
  }
  if (branch_attachment != 0) {
    DrawObjectGizmo(branch_attachment, node_matrix, selection, selection == node_or_zero,
                    selection == branch_attachment);
  }
}

void SceneNode::UpdateSubtreeTransforms(u32 work_stack, u32 matrices, u32 node_table, u32 display_bytes,
                                        u32 gizmo_context) {
  HierarchyWalkCursor cursor(work_stack, node_table);
  cursor.Start();
  HierarchyVisitedNodes visited(work_stack);
  while (!cursor.Empty()) {
    u32 index = 0;
    u32 node_address = cursor.Pop(&index);
    // Set before the node is handled because code called from here may read the index to find the
    // node's matrix.
    CurrentHierarchyNodeIndex() = index;
    // Rejecting a repeated node before its children are pushed is what ends a loop such as 0 -> 1
    // -> 2 -> 0.
    if (node_address == 0 || !visited.FirstVisit(index)) {
      continue;
    }
    const HierarchyNode& node = *Translate<HierarchyNode>(node_address);
    u32 node_matrix = matrices + index * kMatrixSize;
    u32 attachment = 0;
    if (!node.HasBranches()) {
      // A refused push ends the chain, so a sibling loop in broken data
      // cannot run forever.
      for (u16 child = node.firstChild; child != kNoHierarchyNode;) {
        u32 child_node = cursor.NodeAt(child);
        // An empty table entry also ends the chain, since there is no record to read the next
        // sibling from.
        if (child_node == 0 || !cursor.Push(child)) {
          break;
        }
        child = Translate<HierarchyNode>(child_node)->nextSibling;
      }
    } else {
      // Runs whatever the display byte says, so a hidden branch node still gets its matrix
      // refreshed and its child walked.
      u32 branch = SceneNode::UpdateWorldViewMatrix(node_address, node_matrix);
      if (branch != 0) {
        const HierarchyBranch& selected = *Translate<HierarchyBranch>(branch);
        if (selected.child != kNoHierarchyNode) {
          cursor.Push(selected.child);
        }
        attachment = selected.object;
      }
    }
    // Gates only the gizmo; the children are already on the stack.
    if (IsHierarchyNodeAdmitted(Load<u8>(display_bytes + index))) {
      SceneNode::DrawDebugGizmo(gizmo_context, node_address, node_matrix, attachment);
    }
  }
  CurrentHierarchyNodeIndex() = kNoHierarchyNode;
}

void DrawMatrixAxes(u32 matrix, f32 length) {
  const be<f32>* m = Translate<be<f32>>(matrix);
  // Two four-float points: the origin in the first 16 bytes, the line's end in the rest.
  GuestStackFrame frame(32);
  u32 origin = frame.address();
  u32 end = origin + 16;
  for (int lane = 0; lane < 4; ++lane) {
    Store<f32>(origin + lane * 4, m[12 + lane]);
  }
  const u32 colours[3] = {kAxisColourX, kAxisColourY, kAxisColourZ};
  for (int k = 0; k < 3; ++k) {
    for (int lane = 0; lane < 4; ++lane) {
      // With length 2, row 1 as (0, 2, 0) and origin (10, 20, 30), the end is (10, 24, 30).
      Store<f32>(end + lane * 4, length * m[k * 4 + lane] + m[12 + lane]);
    }
    DebugDraw::AddLine(origin, end, colours[k], colours[k]);
  }
}
