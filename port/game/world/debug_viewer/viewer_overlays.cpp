/*
 * Turns render instances and viewer settings into lines, spheres and boxes queued through
 * DebugDraw. The group functions take the address of an ObjectLists and run the matching
 * per-instance function over its loose instances and then over each object's chain, so bounds and
 * hierarchy drawing share one traversal. An instance leads to its definition, which holds the node
 * table and the parts, and to its own matrices; one node index serves both tables. The grid
 * setting and the selected node come from the current DebugViewer, and without a viewer there is
 * no grid and no selection.
 */
#include "port/game/world/debug_viewer/viewer_overlays.h"
#include "port/game/render/matrix/matrix_math.h"

#include "port/game/core/names/name_hash.h"
#include "port/game/render/camera/camera.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/hierarchy/hierarchy_gizmos.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/property_menu/property_page.h"

namespace {

namespace ov = viewer_overlay;

// Byte offset of the hashed name that FindNodeById compares.
constexpr u32 kNodeIdOffset = 8;
// The work stack of the hierarchy's own drawing.
constexpr u32 kGizmoWalkCapacity = 256;
// No grid draws more lines than this in one family.
constexpr u32 kMaxGridLines = 4096;

u32 DefinitionOf(u32 instance) { return Load<u32>(instance + kRenderInstanceDefinitionOffset); }
// May be 0; the callers test for that before they index by node.
u32 NodeMatrices(u32 instance) { return Load<u32>(instance + kRenderInstanceBoneMatricesOffset); }

// Two points in a guest scratch frame for the line queue.
void AddLine(const ViewerVector& a, const ViewerVector& b, u32 colour) {
  // The queue takes guest addresses, so both points need guest memory: 16 bytes of four floats
  // each, the end right behind the start.
  GuestStackFrame frame(32);
  const u32 start = frame.address();
  const u32 end = start + 16;
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(start + i * 4, a[i]);
    Store<f32>(end + i * 4, b[i]);
  }
  DebugDraw::AddLine(start, end, colour, colour);
}

DebugVector HalfExtents(u32 address) {
  return {Load<f32>(address), Load<f32>(address + 4), Load<f32>(address + 8), Load<f32>(address + 12)};
}

// Calls f(instance) for the loose instances of the lists, then for every
// instance of every object's chain.
template <typename F>
void ForEachGroupInstance(u32 lists, F&& f) {
  const ObjectLists& l = *Translate<ObjectLists>(lists);
  u32 walked = 0;
  // The cap ends the walk even if a chain links back to itself. It counts separately for the loose
  // instances, the objects and each object's chain.
  for (u32 r = l.instances; r != 0 && walked < kViewerMaxListObjects; ++walked) {
    f(r);
    // The link is read after f returns, so f must leave the instance's memory readable.
    r = Load<u32>(r + kRenderInstanceNextOffset);
  }
  walked = 0;
  for (u32 o = Translate<ObjectLists>(lists)->models; o != 0 && walked < kViewerMaxListObjects; ++walked) {
    u32 chained = 0;
    for (u32 r = ModelObject::At(o).firstInstance; r != 0 && chained < kViewerMaxListObjects; ++chained) {
      f(r);
      r = Load<u32>(r + kRenderInstanceNextOffset);
    }
    o = ModelObject::At(o).next;
  }
}

// Answers the index rather than the node, because the same index picks the node's matrix. Null
// entries are skipped, the first of several equal ids wins, and -1 means no match or no node
// table.
s32 FindNodeById(u32 definition, u32 id) {
  const RenderResource& r = *Translate<RenderResource>(definition);
  for (u32 i = 0; i < r.nodeCount && r.nodeTable != 0; ++i) {
    const u32 node = Load<u32>(r.nodeTable + i * 4);
    if (node != 0 && Load<u32>(node + kNodeIdOffset) == id) {
      return static_cast<s32>(i);
    }
  }
  return -1;
}

// The current menu item's user word, which DrawInstanceHierarchy compares with node addresses. It
// is 0, meaning nothing selected, without a viewer, a menu or a current item, or while the menu is
// closed.
u32 SelectedMenuData() {
  const DebugViewer* v = CurrentDebugViewer();
  if (v == nullptr || v->objectMenu == 0 || Translate<PropertyPage>(v->objectMenu)->isOpen == 0) {
    return 0;
  }
  const u32 child = Translate<PropertyPage>(v->objectMenu)->currentItem;
  return child != 0 ? Translate<PropertyItem>(child)->userWord.value() : 0u;
}

}  // namespace

// Each pass draws two lines: one offset by t along axis_u and running parallel to axis_v in
// colour_u, and one the other way round in colour_v. With half extent 10 and step 1, t takes the
// 21 values from -10 to 10, which makes 42 lines.
void DrawGridPlane(u32 colour_u, u32 colour_v, const ViewerVector& axis_u, const ViewerVector& axis_v,
                   const ViewerVector& half_extent, const ViewerVector& step) {
  ViewerVector span_v{};
  ViewerVector span_u{};
  ViewerVector t{};
  for (u32 i = 0; i < 4; ++i) {
    span_v[i] = axis_v[i] * half_extent[i];
    span_u[i] = half_extent[i] * axis_u[i];
    t[i] = -half_extent[i];
  }
  auto any_past = [&] {
    for (u32 i = 0; i < 4; ++i) {
      // Strictly greater, so a t that lands exactly on the half extent still gets its lines. One
      // lane past its limit ends the loop for all four.
      if (t[i] > half_extent[i]) {
        return true;
      }
    }
    return false;
  };
  // The cap also ends the loop when a caller's step does not move t forward.
  for (u32 lines = 0; !any_past() && lines < kMaxGridLines; ++lines) {
    ViewerVector p{}, q{}, a{}, b{};
    for (u32 i = 0; i < 4; ++i) {
      p[i] = t[i] * axis_u[i];
      q[i] = t[i] * axis_v[i];
    }
    for (u32 i = 0; i < 4; ++i) {
      a[i] = p[i] - span_v[i];
      b[i] = p[i] + span_v[i];
    }
    AddLine(a, b, colour_u);
    for (u32 i = 0; i < 4; ++i) {
      a[i] = q[i] - span_u[i];
      b[i] = q[i] + span_u[i];
    }
    AddLine(a, b, colour_v);
    for (u32 i = 0; i < 4; ++i) {
      t[i] = t[i] + step[i];
    }
  }
}

// The setting is a bit mask: 1 draws x-z, 2 draws x-y and 4 draws y-z, so 3 draws the first two.
// Higher bits are ignored.
void DebugViewer::DrawGrid() {
  const DebugViewer* v = CurrentDebugViewer();
  if (v == nullptr || v->gridPlanes == 0) {
    return;
  }
  const s32 mode = Translate<ScriptValue>(v->gridPlanes)->ToInt();
  constexpr ViewerVector kX = {1.0f, 0.0f, 0.0f, 0.0f};
  constexpr ViewerVector kY = {0.0f, 1.0f, 0.0f, 0.0f};
  constexpr ViewerVector kZ = {0.0f, 0.0f, 1.0f, 0.0f};
  if ((mode & 1) != 0) {
    DrawGridPlane(0xFF0000FF, 0x0000FFFF, kX, kZ, ov::kGridHalfExtent, ov::kGridStep);
  }
  if ((mode & 2) != 0) {
    DrawGridPlane(0xFF0000FF, 0x00FF00FF, kX, kY, ov::kGridHalfExtent, ov::kGridStep);
  }
  if ((mode & 4) != 0) {
    DrawGridPlane(0x00FF00FF, 0x0000FFFF, kY, kZ, ov::kGridHalfExtent, ov::kGridStep);
  }
}

// Draws a shape for each part, then one marker box if the keyed table has an entry. Parts are
// skipped without node matrices, while the marker then falls back to the default item matrix.
void DrawInstanceBounds(u32 instance) {
  const u32 def = DefinitionOf(instance);
  if (def == 0) {
    return;
  }
  const u32 node_count = Translate<RenderResource>(def)->nodeCount;
  const u32 matrices = NodeMatrices(instance);
  const u32 part_count = Load<u32>(def + kViewerDefinitionPartCountOffset);
  const u32 parts = Load<u32>(def + kViewerDefinitionPartTableOffset);
  for (u32 i = 0; i < part_count && parts != 0; ++i) {
    const u32 part = Load<u32>(parts + i * 4);
    if (part == 0) {
      continue;
    }
    const u16 node = Load<u16>(part + kViewerPartNodeOffset);
    // A part on a node the instance does not have is left out.
    if (node >= node_count || matrices == 0) {
      continue;
    }
    const u32 m = matrices + node * kMatrixSize;
    switch (Load<u16>(part + kViewerPartKindOffset)) {
      case 1: {
        const u32 s = part + kViewerPartSphereOffset;
        f32 c[3];
        // Row-vector transform: the three centre coordinates weight the first three rows, and the
        // translation row at byte 48 is added whole.
        for (u32 lane = 0; lane < 3; ++lane) {
          c[lane] = Load<f32>(s) * Load<f32>(m + lane * 4) + Load<f32>(s + 4) * Load<f32>(m + 16 + lane * 4) +
                    Load<f32>(s + 8) * Load<f32>(m + 32 + lane * 4) + Load<f32>(m + 48 + lane * 4);
        }
        // The radius goes in as stored, so a scaling node matrix moves the centre without resizing
        // the sphere.
        DebugDraw::AddSphere(c[0], c[1], c[2], Load<f32>(s + 12), ov::kSphereColour);
        break;
      }
      case 2:
        // The part record begins with the box's own matrix, so its address serves as the second
        // matrix.
        DebugDraw::AddBox(m, part, ov::kBoxColour, HalfExtents(part + kViewerPartHalfExtentsOffset));
        break;
      case 3:
        DebugDraw::AddBox(m, part, ov::kSecondBoxColour, HalfExtents(part + kViewerPartHalfExtentsOffset));
        break;
      default:
        break;
    }
  }
  const u32 table = Load<u32>(def + kViewerDefinitionKeyedTableOffset);
  if (table == 0 || Load<u32>(table) == 0) {
    return;
  }
  // Steps over the count word and 8 bytes into the first entry; later entries are not looked at.
  const u32 marker = Load<u32>(table + 4 + 8);
  if (marker == 0) {
    return;
  }
  // All nodes are searched for the first name before the second is tried. The explicit lengths
  // leave out the terminating zero.
  s32 index = FindNodeById(def, NameId(std::string_view(ov::kMarkerNodeNameA, 12)));
  if (index < 0) {
    index = FindNodeById(def, NameId(std::string_view(ov::kMarkerNodeNameB, 4)));
  }
  const u32 m = index >= 0 && matrices != 0 ? matrices + static_cast<u32>(index) * kMatrixSize : DefaultItemMatrix();
  DebugDraw::AddBox(m, marker, ov::kMarkerColour, HalfExtents(marker + kViewerPartHalfExtentsOffset));
}

void DrawGroupBounds(u32 lists) { ForEachGroupInstance(lists, DrawInstanceBounds); }

void DrawInstanceHierarchy(u32 instance) {
  const u32 selected = SelectedMenuData();
  const u32 def = DefinitionOf(instance);
  if (def == 0) {
    return;
  }
  const RenderResource& r = *Translate<RenderResource>(def);
  const u32 matrices = NodeMatrices(instance);
  if (matrices == 0 || r.nodeTable == 0) {
    return;
  }
  for (u32 i = 0; i < r.nodeCount; ++i) {
    // The test against 0 keeps a null table entry from passing as selected when nothing is.
    const bool is_selected = selected != 0 && Load<u32>(r.nodeTable + i * 4) == selected;
    DrawMatrixAxes(matrices + i * kMatrixSize, is_selected ? ov::kSelectedAxisLength : ov::kAxisLength);
  }
  // Without its per-node bytes the instance has no node drawing to do.
  const u32 node_states = Load<u32>(instance + kRenderInstanceNodeStatesOffset);
  if (node_states == 0) {
    return;
  }
  // The selection is handed over by guest address, so the scratch word has to stay alive through
  // the call below.
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), selected);
  ScopedHierarchyWalkStack stack(kGizmoWalkCapacity, r.nodeCount);
  SceneNode::UpdateSubtreeTransforms(stack.address(), matrices, r.nodeTable, node_states, frame.address());
}

void DrawGroupHierarchy(u32 lists) { ForEachGroupInstance(lists, DrawInstanceHierarchy); }

// Leaves the groups alone only when switchF is non-zero and an instance is selected as well.
void DebugViewer::WalkGroupObjects() {
  const DebugViewer* v = CurrentDebugViewer();
  if (v == nullptr) {
    return;
  }
  if (v->switchF != 0 && Translate<ScriptValue>(v->switchF)->ToInt() != 0 && v->selectedInstance != 0) {
    return;
  }
  // The walk visits and does nothing, as the game's does.
  for (s32 i = 0; i < v->groupCount && v->groups != 0; ++i) {
    const ViewerObjectGroup& g =
        *Translate<ViewerObjectGroup>(v->groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
    u32 walked = 0;
    for (u32 o = g.lists.models; o != 0 && walked < kViewerMaxListObjects; ++walked) {
      o = ModelObject::At(o).next;
    }
  }
}
