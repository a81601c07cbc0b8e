/*
 * Prints a render instance's hierarchy as indented text, starting at node 0 and following child
 * and sibling indices. Under a node come its mesh items with their batches, then the definition's
 * parts attached to it, then its children. The viewer's command chooses the instances: the
 * selected one if there is one, otherwise those of the selected group. Records are read through
 * guest addresses, where 0 means absent and ends that branch of the work.
 */
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/crt/crt_stdio.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/debug_viewer/viewer_dump.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/objects/model_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

constexpr u32 kNodeNameOffset = 12;
constexpr u32 kPartKindOffset = 100;
constexpr u32 kPartNodeOffset = 102;
constexpr u32 kIndentStep = 3;
// Deepest nesting printed; a deeper or looping hierarchy is cut there.
constexpr u32 kMaxDumpDepth = 64;
// Names are printed up to this many characters.
constexpr size_t kMaxNameLength = 255;

// The dump's texts: the port's.
constexpr std::string_view kEmptyText = "";
constexpr std::string_view kItemLabel = "item ";
constexpr std::string_view kMeshItemLabel = "mesh ";
constexpr const char* kKindLabels[] = {"other", "sphere", "box", "second box"};

// The view points into guest memory and copies nothing. strnlen bounds the scan, so a text with no
// terminator in range gives its first 255 characters.
std::string_view TextAt(u32 text) {
  if (text == 0) {
    return {};
  }
  const char* t = Translate<const char>(text);
  return std::string_view(t, strnlen(t, kMaxNameLength));
}

void Line(u32 depth, std::string_view label, std::string_view name) {
  // The padding comes from formatting an empty string to a width of depth, so depth 0 adds no
  // space and depth 6 adds six.
  crt::printf(fmt::format("{:{}}{}{}{}\n", "", depth, kEmptyText, label, name));
}

struct Dump {
  u32 nodeCount;
  u32 nodeTable;
  u32 definition;
  // One flag per node index, shared by the whole recursion. It must be sized to nodeCount before
  // the walk, which indexes it without growing it.
  std::vector<bool> visited;
};

void DumpItemLine(u32 item, u32 depth) {
  if (item == 0) {
    return;
  }
  const u32 material = Translate<MeshBatch>(item)->materialPart;
  // A batch without a material part still gets its line, with nothing after the label.
  Line(depth, kItemLabel, TextAt(material != 0 ? Load<u32>(material + kMeshPartNameOffset) : 0u));
}

void DumpMeshItem(u32 mesh_item, u32 depth, std::string_view label) {
  if (mesh_item == 0) {
    return;
  }
  Line(depth, label, TextAt(Load<u32>(mesh_item + kMeshNodeNameOffset)));
  for (u32 i = 0; i < Translate<MeshNode>(mesh_item)->batchCount; ++i) {
    const MeshNode& node = *Translate<MeshNode>(mesh_item);
    if (node.batchTable == 0) {
      return;
    }
    DumpItemLine(Load<u32>(node.batchTable + i * 4), depth + kIndentStep);
  }
}

// Siblings are handled by the loop and children by recursion, so a long sibling chain uses no
// extra stack and only nesting counts against kMaxDumpDepth. The prefix stays the same along the
// chain: every sibling reached from branch 2 starts with "2. ".
void DumpNodeTree(Dump& d, u32 index, u32 depth, std::string_view prefix, u32 level) {
  while (index != kNoHierarchyNode) {
    // Indices past the table and nodes printed before end the chain.
    if (index >= d.nodeCount || d.visited[index]) {
      return;
    }
    // Set before descending, so a child or sibling index that leads back here stops at the check
    // above.
    d.visited[index] = true;
    const u32 node_address = Load<u32>(d.nodeTable + index * 4);
    if (node_address == 0) {
      return;
    }
    const HierarchyNode& node = *Translate<HierarchyNode>(node_address);
    Line(depth, prefix, TextAt(Load<u32>(node_address + kNodeNameOffset)));
    if (node.HasBranches()) {
      // With branches, objectOrCount is a count; with a single object, the same field is that
      // object's address. Branch 1 prints its object after "1: " and its subtree after "1. ".
      for (u32 k = 0; k < node.objectOrCount; ++k) {
        DumpMeshItem(node.Branch(k).object, depth + kIndentStep, fmt::format("{}: ", k));
        if (level + 1 < kMaxDumpDepth) {
          DumpNodeTree(d, node.Branch(k).child, depth + kIndentStep, fmt::format("{}. ", k), level + 1);
        }
      }
    }
    if (node.HasSingleObject()) {
      DumpMeshItem(node.objectOrCount, depth + kIndentStep, kMeshItemLabel);
    }
    const u32 part_count = Load<u32>(d.definition + kViewerDefinitionPartCountOffset);
    const u32 parts = Load<u32>(d.definition + kViewerDefinitionPartTableOffset);
    // The table is scanned from its last part to its first, so parts of one node print in reverse
    // table order.
    for (u32 j = part_count; j > 0 && parts != 0; --j) {
      const u32 part = Load<u32>(parts + (j - 1) * 4);
      if (part == 0 || Load<u16>(part + kPartNodeOffset) != index) {
        continue;
      }
      const u16 kind = Load<u16>(part + kPartKindOffset);
      // A kind above 3 falls back to label 0, which keeps the index inside the four labels.
      crt::printf(fmt::format("{:{}}{}{}\n", "", depth + kIndentStep, prefix, kKindLabels[kind <= 3 ? kind : 0]));
    }
    if (level + 1 < kMaxDumpDepth) {
      DumpNodeTree(d, node.firstChild, depth + kIndentStep, kEmptyText, level + 1);
    }
    index = node.nextSibling;
  }
}

}  // namespace

void DumpInstanceHierarchy(u32 instance) {
  if (instance == 0) {
    return;
  }
  const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
  // An instance without a definition has nothing to print.
  if (definition == 0) {
    return;
  }
  const RenderResource& r = *Translate<RenderResource>(definition);
  Dump d{r.nodeCount, r.nodeTable, definition, {}};
  if (d.nodeTable == 0) {
    return;
  }
  d.visited.assign(d.nodeCount, false);
  DumpNodeTree(d, 0, 0, kEmptyText, 0);
}

void DebugViewer::DumpHierarchy() {
  const DebugViewer* v = CurrentDebugViewer();
  if (v == nullptr) {
    return;
  }
  // A selected instance takes precedence, and the group is then not looked at.
  if (v->selectedInstance != 0) {
    DumpInstanceHierarchy(v->selectedInstance);
    return;
  }
  if (v->selectedGroup < 0 || v->selectedGroup >= v->groupCount || v->groups == 0) {
    return;
  }
  const ViewerObjectGroup& g =
      *Translate<ViewerObjectGroup>(v->groups + static_cast<u32>(v->selectedGroup) * sizeof(ViewerObjectGroup));
  u32 walked = 0;
  // The counter ends a list that loops back on itself.
  for (u32 r = g.lists.instances; r != 0 && walked < kViewerMaxListObjects; ++walked) {
    DumpInstanceHierarchy(r);
    r = Load<u32>(r + kRenderInstanceNextOffset);
  }
  walked = 0;
  for (u32 o = g.lists.models; o != 0 && walked < kViewerMaxListObjects; ++walked) {
    u32 chained = 0;
    // Each model has its own counter, so a long instance chain on one model does not shorten the
    // next one's.
    for (u32 r = ModelObject::At(o).firstInstance; r != 0 && chained < kViewerMaxListObjects; ++chained) {
      DumpInstanceHierarchy(r);
      r = Load<u32>(r + kRenderInstanceNextOffset);
    }
    o = ModelObject::At(o).next;
  }
}
GUEST_FUNCTION(a::kDebugViewerDumpHierarchy, DebugViewer::DumpHierarchy);
