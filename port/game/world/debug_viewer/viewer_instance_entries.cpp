/*
 * Builds the debug viewer's entries for render instances and carries out what those entries do
 * when activated. Adding an instance creates its name entry and short summary lists right away;
 * the long parts below them are built only when a list is first activated. Each expanding action
 * clears its own callback first, so a list fills once. Data is read from guest memory through u32
 * addresses, where 0 stands for absent, and counts read from a definition are cut before its
 * tables are listed. Channel amounts are stored both in the entry and in the instance, while
 * channel record tables live in a map keyed by definition address.
 */
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/hierarchy/hierarchy_visitors.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/debug_viewer/batch_property_tree.h"
#include "port/game/world/debug_viewer/callback_entry.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/debug_viewer/viewer_instance_entries.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

// The node record's name text.
constexpr u32 kNodeNameOffset = 12;
// A part record's kind and node index.
constexpr u32 kPartKindOffset = 100;
constexpr u32 kPartNodeOffset = 102;
// The work stack of the counting walks.
constexpr u32 kCountWalkCapacity = 256;
// Deepest nesting of node entries the browser builds; a deeper or looping
// hierarchy is cut there.
constexpr u32 kMaxEntryDepth = 64;

// The browser's labels: texts of the port.
constexpr std::string_view kBelowTopPrefix = "  ";
// Indexed by the part's kind for 1 to 3; index 0 serves every other kind.
constexpr const char* kPartLabels[] = {"part", "part: mesh", "part: skin", "part: particles"};
// Not indexed by kind directly: kind 3 takes two slots, so later kinds sit one slot higher.
// BuildChain does the mapping.
constexpr const char* kAttachmentLabels[] = {"light", "camera",  "emitter", "sound (looped)",
                                             "sound", "locator", "trigger", "attachment"};

// The fields of an instance's definition that the builders need, read once. All three stay 0 when
// the instance has no definition, so a node count of 0 also covers that case.
struct Definition {
  u32 address = 0;
  u32 nodeCount = 0;
  u32 nodeTable = 0;
};

Definition DefinitionOf(u32 instance) {
  Definition d;
  d.address = Load<u32>(instance + kRenderInstanceDefinitionOffset);
  if (d.address != 0) {
    const RenderResource& r = *Translate<RenderResource>(d.address);
    d.nodeCount = r.nodeCount;
    d.nodeTable = r.nodeTable;
  }
  return d;
}

// Returns 0 for an index past the table, a missing table or an empty slot, so callers need one
// test before they use the node.
u32 NodeAt(const Definition& d, u32 index) {
  return index < d.nodeCount && d.nodeTable != 0 ? Load<u32>(d.nodeTable + index * 4) : 0u;
}

// Address 0 gives an empty view instead of being translated; a string_view must not be built from
// a null pointer.
std::string_view TextAt(u32 text) {
  return text != 0 ? std::string_view(Translate<const char>(text)) : std::string_view();
}

// A label formatted bounded into the guest stack, cut to the label size.
class Label {
 public:
  template <typename... Args>
  explicit Label(fmt::format_string<Args...> format, Args&&... args) : frame_(kViewerLabelSize) {
    char* out = Translate<char>(frame_.address());
    // At most kViewerLabelSize - 1 characters are written, which leaves a byte for the terminator;
    // r.out points just past the last character stored, so longer text is cut and still ends
    // properly.
    const auto r = fmt::format_to_n(out, kViewerLabelSize - 1, format, std::forward<Args>(args)...);
    *r.out = '\0';
  }
  // Valid only while the Label lives, since the text sits in its stack frame. Keep the Label in a
  // named variable until the call that takes the address has returned.
  u32 address() const { return frame_.address(); }

 private:
  GuestStackFrame frame_;
};

// Appends the child after the parent's last one, one level deeper.
void Append(u32 parent, u32 child) { PropertyNode::AppendChild(parent, child); }

// Returns 0 when the allocation fails, and callers must check before appending. The new node
// belongs to no parent until Append is called.
u32 NewNode(u32 name, u32 data, u32 colour) {
  const u32 node = AllocateMemory(sizeof(PropertyNode));
  if (node == 0) {
    return 0;
  }
  PropertyNode::Construct(node, name, colour);
  Translate<PropertyNode>(node)->item.userWord = data;
  return node;
}

// An action is called with the entry's node.context first and node.data second. Here `argument`
// ends up in node.context and `context` in node.data, so the parameter names do not match the
// fields they fill.
u32 NewCallbackEntry(u32 name, u32 action, u32 argument, u32 context) {
  const u32 entry = AllocateMemory(sizeof(CallbackEntry));
  return entry != 0 ? CallbackEntry::Construct(entry, name, 0, action, argument, context) : 0u;
}

// Runs one hierarchy walk with a counting visitor laid out by hand in guest memory: class table at
// word 0, first count at word 4, second count at word 8. The walk gets the address of a holder
// word that points to the visitor, hence the 4 extra bytes in the frame. Pass `second` only for a
// visitor that has a word at offset 8.
template <typename Visitor>
u32 CountWalk(void (*walk)(u32, u32, u32), const Definition& d, u32 table, u32* second = nullptr) {
  GuestStackFrame frame(sizeof(Visitor) + 4);
  const u32 visitor = frame.address();
  const u32 holder = visitor + sizeof(Visitor);
  // The counts start from this zero fill, so it must come before the class table is stored.
  std::memset(Translate<u8>(visitor), 0, sizeof(Visitor));
  Store<u32>(visitor, table);
  Store<u32>(holder, visitor);
  ScopedHierarchyWalkStack stack(kCountWalkCapacity, d.nodeCount);
  walk(stack.address(), d.nodeTable, holder);
  if (second != nullptr) {
    *second = Load<u32>(visitor + 8);
  }
  return Load<u32>(visitor + 4);
}

// Gives the walk the plain three-word signature that CountWalk's function pointer takes.
void WalkD(u32 stack, u32 table, u32 holder) { WalkItemTreeD(stack, table, holder); }

}  // namespace

// Adds an entry for one mesh item, then lets a visitor run over the item's contents with that
// entry as its parent. An item of 0 adds nothing, which lets callers pass empty branch slots.
// `matrix` is handed on as an address.
void AddMeshItemEntry(u32 parent, u32 item, u32 name, u32 matrix) {
  if (item == 0) {
    return;
  }
  // A mesh node carries no name of its own: the entry takes the caller's.
  const u32 entry = NewNode(name, item, 0xFFFFFFFFu);
  if (entry == 0) {
    return;
  }
  Append(parent, entry);
  GuestStackFrame frame(sizeof(PropertyTreeVisitor));
  PropertyTreeVisitor& visitor = *Translate<PropertyTreeVisitor>(frame.address());
  visitor.table = PropertyTreeVisitor::ClassTable();
  visitor.parent = entry;
  visitor.value = matrix;
  SceneNode::VisitItems(item, frame.address());
}

namespace {

// State shared by all the recursive BuildChain calls of one build.
struct HierarchyBuild {
  u32 instance;
  Definition definition;
  u32 matrices;
  // One mark per node index, shared by all chains, so a node gets at most one entry in the whole
  // build even when several links lead to it.
  std::vector<bool> visited;
};

// Adds an entry for the node at `index` and each following sibling, looping over siblings and
// recursing into children and branches. Under an entry come its attachments, branches, single
// mesh, parts and then children. For node 0 with first child 1, whose sibling is 2, the result is
// n0 with n1 and n2 below it. `prefix` is put before every name of this chain.
void BuildChain(HierarchyBuild& b, u32 parent, u32 index, std::string_view prefix, u32 depth) {
  u32 walked = 0;
  while (index != kNoHierarchyNode && walked < b.definition.nodeCount) {
    ++walked;
    // Indices past the table and nodes met before end the chain.
    const u32 node_address = NodeAt(b.definition, index);
    // The order of the two tests matters: NodeAt gives 0 for an index past the count, so visited
    // is only indexed within its size. Getting past this line also means the definition address is
    // not 0, which the loads below rely on.
    if (node_address == 0 || b.visited[index]) {
      return;
    }
    // Marked before any recursion, so a child link back to this node ends there.
    b.visited[index] = true;
    const HierarchyNode& node = *Translate<HierarchyNode>(node_address);
    const Label name("{}{}", prefix, TextAt(Load<u32>(node_address + kNodeNameOffset)));
    const u32 entry = NewNode(name.address(), node_address, 0);
    if (entry == 0) {
      return;
    }
    Append(parent, entry);
    // Matrices are 64 bytes apart, so node 3 has its matrix 192 bytes into the array.
    const u32 matrix = b.matrices + index * 64;
    // Attachments of this node, in table order.
    const u32 attachment_count =
        std::min(Load<u32>(b.definition.address + kViewerDefinitionAttachmentCountOffset), kViewerMaxListedRecords);
    const u32 attachments = Load<u32>(b.definition.address + kViewerDefinitionAttachmentTableOffset);
    // The table covers the whole definition, so it is scanned for each node and only records
    // naming this index are kept.
    for (u32 k = 0; k < attachment_count && attachments != 0; ++k) {
      const u32 record = Load<u32>(attachments + k * 4);
      if (record == 0 || Load<u32>(record + kViewerAttachmentNodeOffset) != index) {
        continue;
      }
      const u32 kind = Load<u32>(record + kViewerAttachmentKindOffset);
      // Kind 3 by its variant word; kinds past 5 (unsigned) share the last label.
      const u32 label_index = kind == 3  ? (Load<u32>(record + kViewerAttachmentVariantOffset) != 0 ? 3u : 4u)
                              : kind < 3 ? kind
                                         : (kind <= 5 ? kind + 1 : 7u);
      const Label label("{}", kAttachmentLabels[label_index]);
      if (const u32 attachment_entry = NewNode(label.address(), 0, 0); attachment_entry != 0) {
        Append(entry, attachment_entry);
      }
    }
    if (node.HasBranches() && node.branches != 0u) {
      // The branch count comes from the loaded file: cut like the tables.
      const u32 branch_count = std::min(u32{node.objectOrCount}, kViewerMaxListedRecords);
      for (u32 k = 0; k < branch_count; ++k) {
        const HierarchyBranch& branch = node.Branch(k);
        const Label item_label("item {}", k);
        AddMeshItemEntry(entry, branch.object, item_label.address(), matrix);
        // An empty object adds no item entry, but the branch's child chain is still built. Its
        // names carry the branch number: under branch 2 a node n5 shows as "2. n5".
        if (depth + 1 < kMaxEntryDepth) {
          const std::string sub = fmt::format("{}. ", k);
          BuildChain(b, entry, branch.child, sub, depth + 1);
        }
      }
    }
    if (node.HasSingleObject()) {
      const Label mesh_label("mesh");
      AddMeshItemEntry(entry, node.objectOrCount, mesh_label.address(), matrix);
    }
    // Parts of this node, the last part first.
    const u32 part_count =
        std::min(Load<u32>(b.definition.address + kViewerDefinitionPartCountOffset), kViewerMaxListedRecords);
    const u32 parts = Load<u32>(b.definition.address + kViewerDefinitionPartTableOffset);
    // Counts p down from part_count to 1 and reads slot p - 1, so the unsigned counter stops at 0
    // without wrapping.
    for (u32 p = part_count; p > 0 && parts != 0; --p) {
      const u32 part = Load<u32>(parts + (p - 1) * 4);
      if (part == 0 || Load<u16>(part + kPartNodeOffset) != index) {
        continue;
      }
      const u16 kind = Load<u16>(part + kPartKindOffset);
      const Label part_label("{}", kPartLabels[kind >= 1 && kind <= 3 ? kind : 0]);
      if (const u32 part_entry = NewNode(part_label.address(), part, 0); part_entry != 0) {
        Append(entry, part_entry);
      }
    }
    // The starting chain has depth 0, so entries nest at most 64 levels, depths 0 to 63, which
    // also bounds the recursion.
    if (depth + 1 < kMaxEntryDepth) {
      BuildChain(b, entry, node.firstChild, kBelowTopPrefix, depth + 1);
    }
    index = node.nextSibling;
  }
}

}  // namespace

void BuildNodeHierarchyEntries(u32 parent, u32 instance, u32 node_index, std::string_view prefix) {
  // The instance's per-node matrices are its bone matrices, one per node.
  HierarchyBuild b{instance, DefinitionOf(instance), Load<u32>(instance + kRenderInstanceBoneMatricesOffset), {}};
  // Must be sized before BuildChain runs, which indexes it by node. Without a definition the count
  // is 0 and the build adds nothing.
  b.visited.assign(b.definition.nodeCount, false);
  BuildChain(b, parent, node_index, prefix, 0);
}

// Cleared before building, so activating the entry again does not add a second copy of the tree.
void ExpandNodeHierarchy(u32 instance, u32 entry) {
  CallbackEntry::At(entry).node.activateCallback = 0;
  BuildNodeHierarchyEntries(entry, instance, 0, kBelowTopPrefix);
}
GUEST_FUNCTION(a::kDebugViewerExpandNodeHierarchy, ExpandNodeHierarchy);

namespace {
GuestGlobal<be<f32>> g_channel_limit("DebugViewer channel limit", be<f32>(1.0f));

u32 ChannelCount(u32 definition) { return Load<u32>(definition + kDefinitionValueCountOffset); }
// Gives 0 while no record table has been set for the definition; the label then reads "channel
// 00000000".
u32 ChannelName(u32 definition, u32 i) {
  const u32 table = ViewerChannelRecords(definition);
  return table != 0 ? Load<u32>(table + i * kViewerChannelRecordSize) : 0u;
}
// The instance's channel amounts are its parameter values and its channel
// mask their lock mask: a channel set here is kept against the clips.
void SetChannel(u32 instance, u32 i, f32 amount) { RenderInstance::SetParameter(instance, i, amount); }
}  // namespace

GuestGlobal<be<f32>>& ViewerChannelLimit() { return g_channel_limit; }

namespace {
// Held in a function so that the map is constructed on first use, whatever the order of static
// initialisation. It is emptied on a state reset, because its keys are guest addresses that may
// stand for something else afterwards.
std::unordered_map<u32, u32>& ChannelRecordTables() {
  static std::unordered_map<u32, u32> tables;
  return tables;
}
const tol::StateResetRegistrar kChannelRecordsReset("viewer channel records", [] { ChannelRecordTables().clear(); });
}  // namespace

u32 ViewerChannelRecords(u32 definition) {
  const auto it = ChannelRecordTables().find(definition);
  return it != ChannelRecordTables().end() ? it->second : 0u;
}

// Replaces an earlier table for the same definition; storing 0 reads back the same as never having
// set one.
void SetViewerChannelRecords(u32 definition, u32 records) { ChannelRecordTables()[definition] = records; }

// Expanding the list changes the instance: each listed channel is set to the initial amount,
// whatever value it had before.
void ExpandChannelEntries(u32 instance, u32 entry) {
  CallbackEntry::At(entry).node.activateCallback = 0;
  const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
  if (definition == 0) {
    return;
  }
  const u32 count = std::min(ChannelCount(definition), kViewerMaxListedRecords);
  for (u32 i = 0; i < count; ++i) {
    const Label name("channel {:08X}", ChannelName(definition, i));
    SetChannel(instance, i, kChannelInitialAmount);
    const u32 channel = NewCallbackEntry(name.address(), a::kDebugViewerStepChannelAmount, 0, instance);
    if (channel == 0) {
      continue;
    }
    CallbackEntry& c = CallbackEntry::At(channel);
    // The entry passes itself as the action's first argument. Its address is known only after
    // allocation, so the field is filled in here.
    c.node.context = channel;
    c.index = i;
    c.amount = kChannelInitialAmount;
    Append(entry, channel);
  }
}
GUEST_FUNCTION(a::kDebugViewerExpandChannelEntries, ExpandChannelEntries);

// Advances one channel by a step and wraps past the limit. With the default limit of 1.0 the
// amounts run 0.25, 0.50, 0.75, 1.00 and then 0.00, since 1.25 is the first value greater than the
// limit; 1.00 itself is kept.
void StepChannelAmount(u32 channel_entry, u32 instance) {
  CallbackEntry& c = CallbackEntry::At(channel_entry);
  f32 v = c.amount + kChannelStep;
  if (v > ViewerChannelLimit().get()) {
    v = kChannelResetAmount;
  }
  SetChannel(instance, c.index, v);
  const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
  const Label name("channel {:08X} {:.2f}", definition != 0 ? ChannelName(definition, c.index) : 0u,
                   static_cast<f64>(v));
  PropertyNode::SetName(channel_entry, name.address());
  c.amount = v;
}
GUEST_FUNCTION(a::kDebugViewerStepChannelAmount, StepChannelAmount);

// Lists the definition's named records as entries that play them. The list's index field does not
// hold a position here: it carries the owner that AddInstanceEntry put there, and each record
// entry takes it as the first argument of its action.
void ExpandNamedRecordEntries(u32 definition, u32 entry) {
  CallbackEntry& list = CallbackEntry::At(entry);
  list.node.activateCallback = 0;
  const u32 count = std::min(Load<u32>(definition + ResourceTable::kCountOffset), kViewerMaxListedRecords);
  const u32 records = Load<u32>(definition + ResourceTable::kEntriesOffset);
  for (u32 i = 0; i < count && records != 0; ++i) {
    const u32 record = records + i * ResourceTable::kEntrySize;
    const Label name("{}", TextAt(Load<u32>(record + 4)));
    const u32 clip = NewCallbackEntry(name.address(), a::kDebugViewerPlayRecordAction, list.index,
                                      Load<u32>(record + ResourceTable::kEntryIdOffset));
    if (clip != 0) {
      Append(entry, clip);
    }
  }
}
GUEST_FUNCTION(a::kDebugViewerExpandNamedRecordEntries, ExpandNamedRecordEntries);

// Selecting an instance drops any group selection. An instance of 0 clears the selection without
// moving the focus.
void SelectInstanceEntry(u32 instance, u32 /*context*/) {
  DebugViewer* v = CurrentDebugViewer();
  if (v == nullptr) {
    return;
  }
  v->selectedInstance = instance;
  v->selectedGroup = -1;
  if (instance != 0) {
    DebugViewer::FocusInstance(instance, 0);
  }
}
GUEST_FUNCTION(a::kDebugViewerSelectInstanceEntry, SelectInstanceEntry);

// Adds the instance's entry, named after its root node, and below it a summary, a channel list and
// a clip list; the last two appear only when their counts are not 0. An instance without a
// definition keeps a bare entry and is left out of the statistics.
void DebugViewer::AddInstanceEntry(u32 parent, u32 instance, u32 owner) {
  if (instance == 0) {
    return;
  }
  const Definition d = DefinitionOf(instance);
  const u32 root = NodeAt(d, 0);
  const Label name("{}", TextAt(d.nodeCount != 0 && root != 0 ? Load<u32>(root + kNodeNameOffset) : 0u));
  const u32 entry = NewCallbackEntry(name.address(), a::kDebugViewerSelectInstanceEntry, instance, 0);
  if (entry == 0) {
    return;
  }
  Append(parent, entry);
  if (d.address == 0) {
    return;
  }
  DebugViewer& v = *CurrentDebugViewer();
  u32 b_second = 0;
  u32 b_first = 0;
  u32 d_count = 0;
  u32 a_count = 0;
  if (d.nodeCount != 0 && d.nodeTable != 0) {
    b_first = CountWalk<FlaggedBatchCounter>(WalkItemTreeB, d, FlaggedBatchCounter::ClassTable(), &b_second);
    d_count = CountWalk<BatchCounter>(WalkD, d, BatchCounter::ClassTable());
    a_count = CountWalk<BatchCounter>(WalkItemTreeA, d, BatchCounter::ClassTable());
  }
  // Added to, not assigned: the totals grow over all instances listed. Slot 4 counts instances
  // with a definition and slot 5 their nodes.
  v.statistics[4] = v.statistics[4] + 1;
  v.statistics[5] = v.statistics[5] + d.nodeCount;
  v.statistics[0] = v.statistics[0] + b_first;
  v.statistics[1] = v.statistics[1] + b_second;
  v.statistics[2] = v.statistics[2] + d_count;
  v.statistics[3] = v.statistics[3] + a_count;

  // Zero counts are left out, so an instance with 3 nodes and 2 meshes and nothing else reads
  // "nodes 3, meshes 2 >".
  std::string summary = fmt::format("nodes {}", d.nodeCount);
  if (d_count != 0) {
    summary += fmt::format(", meshes {}", d_count);
  }
  if (b_first != 0) {
    summary += fmt::format(", batches {}/{}", b_first, b_second);
  }
  if (const u32 attachments = Load<u32>(d.address + kViewerDefinitionAttachmentCountOffset); attachments != 0) {
    summary += fmt::format(", attachments {}", attachments);
  }
  if (const u32 parts = Load<u32>(d.address + kDefinitionPartCountOffset); parts != 0) {
    summary += fmt::format(", parts {}", parts);
  }
  summary += " >";
  const Label summary_label("{}", summary);
  const u32 summary_entry = NewCallbackEntry(summary_label.address(), a::kDebugViewerExpandNodeHierarchy, instance, 0);
  if (summary_entry != 0) {
    // The expanding action gets the instance and this entry's own address, under which it then
    // appends.
    CallbackEntry::At(summary_entry).node.data = summary_entry;
    Append(entry, summary_entry);
  }
  if (const u32 channels = ChannelCount(d.address); channels != 0) {
    const Label label("channels {}", channels);
    if (const u32 list = NewCallbackEntry(label.address(), a::kDebugViewerExpandChannelEntries, instance, 0);
        list != 0) {
      CallbackEntry::At(list).node.data = list;
      Append(entry, list);
    }
  }
  if (const u32 records = Load<u32>(d.address + ResourceTable::kCountOffset); records != 0) {
    const Label label("clips {}", records);
    if (const u32 list = NewCallbackEntry(label.address(), a::kDebugViewerExpandNamedRecordEntries, d.address, 0);
        list != 0) {
      CallbackEntry::At(list).node.data = list;
      // Kept for ExpandNamedRecordEntries, which has no other way to learn the owner.
      CallbackEntry::At(list).index = owner;
      Append(entry, list);
    }
  }
}
