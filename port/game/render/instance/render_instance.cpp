#include "port/game/render/instance/render_instance.h"

#include <algorithm>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/draw_node_children.h"
#include "port/game/render/instance/model_record.h"
#include "port/game/render/instance/node_stack.h"
#include "port/game/render/instance/parent_matrices.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/lighting/instance_lighting.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/resources/node_hierarchy.h"
#include "port/game/render/resources/render_resource.h"
#include "port/generated/default/port_addresses.h"

namespace {

GuestGlobal<be<u32>> g_current_draw_object(0x8267D6E4);

}  // namespace

be<u32>& CurrentDrawObject() { return g_current_draw_object.get(); }

namespace {
GuestGlobal<u8> g_drawing_switch("DrawingSwitch", u8{1});
}  // namespace

u8& DrawingSwitch() { return *g_drawing_switch; }

namespace {
GuestGlobal<GuestVector4> g_particle_step_vector("ParticleStepVector");
GuestGlobal<be<u32>> g_render_frame_counter("RenderFrameCounter");
GuestGlobal<u8> g_vector_kernel_switch("VectorKernelSwitch");
GuestGlobal<be<u32>> g_vector_kernel_argument("VectorKernelArgument");
}  // namespace

GuestGlobal<be<u32>>& RenderFrameCounter() { return g_render_frame_counter; }
GuestGlobal<u8>& VectorKernelSwitch() { return g_vector_kernel_switch; }
GuestGlobal<be<u32>>& VectorKernelArgument() { return g_vector_kernel_argument; }

GuestVector4& ParticleStepVector() { return *g_particle_step_vector; }

GUEST_FUNCTION(orv::addr::kRenderInstanceUpdateTransformsAlt, RenderInstance::UpdateTransformsUnscaled);

namespace {
GuestGlobal<ActiveInstanceList> g_active_instances("ActiveInstanceList");
// More instances than the guest's memory could hold.
constexpr u32 kMaxActiveInstances = 0xFFFFFFFFu / kRenderInstanceSize;
}  // namespace

ActiveInstanceList& ActiveInstances() { return *g_active_instances; }

namespace {

// The definition's count of emitters and the instance's table, skipping
// null entries.
template <typename Visit>
void ForEachEmitter(u32 instance, Visit visit) {
  const RenderInstance& r = RenderInstance::At(instance);
  if (r.definition == 0u || r.parts == 0u) {
    return;
  }
  // Read again after every emitter: an emitter's update may change it.
  for (u32 i = 0; i < Translate<RenderResource>(r.definition)->emitterCount; ++i) {
    if (const u32 emitter = Load<u32>(r.parts + 4 * i); emitter != 0) {
      visit(emitter);
    }
  }
}

void FoldParticleCounters() {
  ParticlePool& pool = GlobalParticlePool();
  pool.freeCount = static_cast<s32>(static_cast<u32>(s32{pool.freeCount}) + static_cast<u32>(s32{pool.returnedCount}));
  pool.returnedCount = 0;
}

}  // namespace

void RenderInstance::UpdateEmitters(u32 instance) {
  tol::system::CallLog::Record("RenderInstance::UpdateEmitters");
  const GuestVector4 step = ParticleTimeStep();
  ForEachEmitter(instance, [&step](u32 emitter) { ParticleEmitter::Update(emitter, step); });
  FoldParticleCounters();
}
GUEST_FUNCTION(orv::addr::kRenderInstanceUpdateEmitters, RenderInstance::UpdateEmitters);

void RenderInstance::UpdateAllEmitters() {
  // A list that loops back on itself ends after as many steps as could
  // possibly be distinct instances.
  u32 steps = 0;
  for (u32 instance = ActiveInstances().head; instance != 0; instance = At(instance).nextActive) {
    if (!GuestCheck(++steps < kMaxActiveInstances)) {
      return;
    }
    UpdateEmitters(instance);
  }
}

void RenderInstance::ShowEmitters(u32 instance) {
  ForEachEmitter(instance, [](u32 emitter) { ParticleEmitter::At(emitter).emitting = 1; });
}

void EmitterInstanceList::Remove(u32 instance) {
  using R = RenderInstance;
  R& r = R::At(instance);
  ActiveInstanceList& list = ActiveInstances();
  const u32 next = r.nextActive;
  const u32 previous = r.previousActive;
  if (next == 0 && previous == 0 && list.head != instance) {
    return;
  }
  if (previous != 0) {
    R::At(previous).nextActive = next;
  } else {
    list.head = next;
  }
  if (next != 0) {
    R::At(next).previousActive = previous;
  } else {
    list.tail = previous;
  }
  r.nextActive = 0;
  r.previousActive = 0;
}

namespace {}  // namespace

void EmitterInstanceList::Append(u32 instance) {
  ActiveInstanceList& list = ActiveInstances();
  RenderInstance& r = RenderInstance::At(instance);
  r.nextActive = 0;
  r.previousActive = list.tail;
  if (list.tail != 0u) {
    RenderInstance::At(list.tail).nextActive = instance;
  } else {
    list.head = instance;
  }
  list.tail = instance;
}

namespace {

u64 Align16(u64 n) { return (n + 15) & ~u64{15}; }

HierarchyNode& NodeAt(u32 table, u32 index) { return *Translate<HierarchyNode>(Load<u32>(table + 4 * index)); }

}  // namespace

u64 RenderInstance::DataBlockSize(u64 h, u64 o, u64 m, u64 g, u64 c) {
  return Align16(128 * h + 4 * c + Align16(h) + 4 * g + 4 * m + 4 * ((m + 31) / 32) + 48 * o);
}

namespace {

// Where the records of a definition must lie: each counted list present,
// on its boundary and inside the allocation that holds it; of a loaded
// definition (one in an allocation) every record lies in an allocation,
// while one of the image's or a test's may name records outside them.
class DefinitionExtents {
 public:
  explicit DefinitionExtents(u32 definition) {
    HoldingAllocation block;
    loaded_ = FindHoldingAllocation(definition, &block);
  }

  bool Fits(u32 address, u64 count, u64 size, u32 alignment) const {
    if (count == 0) {
      return true;
    }
    if (address == 0 || address % alignment != 0) {
      return false;
    }
    HoldingAllocation block;
    if (!FindHoldingAllocation(address, &block)) {
      return !loaded_;
    }
    return count * size <= block.end() - address;
  }
  // What the instance's lighting walks read of a mesh node.
  std::string MeshNodeFault(u32 node) const {
    return MeshNode::RelocatedFault(
        node, [this](u32 address, u64 length, u32 alignment) { return Fits(address, 1, length, alignment); });
  }

 private:
  bool loaded_ = false;
};

// The lists an instance reads of its definition besides the nodes:
// texture-coordinate transforms, parameter defaults, emitter and camera
// definitions; nullptr when they fit.
const char* ListsFault(u32 definition, const DefinitionExtents& extents) {
  const RenderResource& d = *Translate<RenderResource>(definition);
  if (!extents.Fits(d.uvTransforms, d.uvTransformCount, sizeof(UvTransformEntry), 4) ||
      !extents.Fits(d.parameterDefaults, d.parameterCount, 4, 4)) {
    return "its transforms or parameter defaults lie outside its block";
  }
  if (!extents.Fits(d.emitters, d.emitterCount, 4, 4) || !extents.Fits(d.cameras, d.cameraCount, 4, 4)) {
    return "its emitter or camera list lies outside its block";
  }
  for (u32 i = 0; i < d.emitterCount; ++i) {
    if (!extents.Fits(Load<u32>(d.emitters + 4 * i), 1, kParticleEmitterDefSize, alignof(ParticleEmitterDef))) {
      return "an emitter definition lies outside its block";
    }
  }
  for (u32 i = 0; i < d.cameraCount; ++i) {
    if (!extents.Fits(Load<u32>(d.cameras + 4 * i), 1, kCameraDefinitionSize, 4)) {
      return "a camera definition lies outside its block";
    }
  }
  return nullptr;
}

}  // namespace

bool RenderInstance::ValidateDefinition(u32 definition) {
  if (definition == 0 || RenderResource::Failed(definition)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "No render instance of definition {:08X}: it is missing or was refused",
                 definition);
    return false;
  }
  const DefinitionExtents extents(definition);
  if (!extents.Fits(definition, 1, kRenderResourceSize, 4)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "No render instance of definition {:08X}: it is cut short", definition);
    return false;
  }
  const RenderResource& d = *Translate<RenderResource>(definition);
  const u32 h = d.nodeCount;
  if (h > kMaxDefinitionNodes) {
    TOL_LOG_WARN(GetCoreLogCategory(), "No render instance of definition {:08X}: {} nodes", definition, h);
    return false;
  }
  if (const char* fault = ListsFault(definition, extents); fault != nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "No render instance of definition {:08X}: {}", definition, fault);
    return false;
  }
  if (h == 0) {
    return true;
  }
  const u32 table = d.nodeTable;
  if (HoldingAllocation block;
      !extents.Fits(table, h, 4, 4) || (FindHoldingAllocation(table, &block) && 4 * u64{h} > block.end() - table)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "No render instance of definition {:08X}: its node table does not hold {} nodes",
                 definition, h);
    return false;
  }
  // The local matrices are built from the three bind-pose arrays.
  for (const u32 pose : {u32{d.bindTranslations}, u32{d.bindRotations}, u32{d.bindScales}}) {
    if (HoldingAllocation block; !extents.Fits(pose, h, 16, 16) ||
                                 (FindHoldingAllocation(table, &block) && !FindHoldingAllocation(pose, &block)) ||
                                 (FindHoldingAllocation(pose, &block) && 16 * u64{h} > block.end() - pose)) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "No render instance of definition {:08X}: its bind pose does not hold {} nodes", definition, h);
      return false;
    }
  }
  auto fits = [h](u16 index) { return index == kNoHierarchyNode || index < h; };
  for (u32 i = 0; i < h; ++i) {
    // A loaded table may hold null entries; the passes read every node.
    const u32 address = Load<u32>(table + 4 * i);
    if (HoldingAllocation block;
        !extents.Fits(address, 1, sizeof(HierarchyNode), 4) ||
        (FindHoldingAllocation(address, &block) && !block.Holds(address, sizeof(HierarchyNode)))) {
      TOL_LOG_WARN(GetCoreLogCategory(), "No render instance of definition {:08X}: node {} is missing or cut short",
                   definition, i);
      return false;
    }
    const HierarchyNode& node = NodeAt(table, i);
    const char* fault = nullptr;
    if (i > 0 && node.owner >= i) {
      fault = "its parent does not precede it";
    } else if (!fits(node.firstChild) || !fits(node.nextSibling)) {
      fault = "a child or sibling index past the nodes";
    } else if (node.HasSingleObject() && node.objectOrCount != 0u) {
      if (!extents.MeshNodeFault(node.objectOrCount).empty()) {
        fault = "its mesh node or what it names lies outside its block";
      }
    } else if (node.HasBranches()) {
      if (node.objectOrCount > kMaxDefinitionNodes) {
        fault = "too many links";
      } else if (!extents.Fits(node.branches, node.objectOrCount, sizeof(HierarchyBranch), 4)) {
        fault = "its links lie outside its block";
      }
      for (u32 k = 0; fault == nullptr && k < node.objectOrCount; ++k) {
        if (!fits(node.Branch(k).child)) {
          fault = "a link index past the nodes";
        } else if (const u32 object = node.Branch(k).object; object != 0 && !extents.MeshNodeFault(object).empty()) {
          fault = "the mesh node of a link or what it names lies outside its block";
        }
      }
    }
    if (fault != nullptr) {
      TOL_LOG_WARN(GetCoreLogCategory(), "No render instance of definition {:08X}: node {}: {}", definition, i, fault);
      return false;
    }
  }
  return true;
}

bool RenderInstance::InitFromDefinition(u32 instance, u32 definition, u32 identifier, u32 join_active_list) {
  if (!ValidateDefinition(definition)) {
    return false;
  }
  const RenderResource& d = *Translate<RenderResource>(definition);
  const u32 h = d.nodeCount;
  const u32 o = d.uvTransformCount;
  const u32 m = d.parameterCount;
  const u32 g = d.emitterCount;
  const u32 c = d.cameraCount;
  const u64 size = DataBlockSize(h, o, m, g, c);
  GetGlobalAllocatorA();
  const u32 block = size <= 0xFFFFFFF0u ? AllocateAligned(16, static_cast<u32>(size)) : 0u;
  if (block == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "No render instance of definition {:08X}: no data block of {} bytes", definition,
                 size);
    return false;
  }

  RenderInstance& r = At(instance);
  r.nextActive = 0;
  r.previousActive = 0;
  InstanceLighting::Create(MeshBatchPart(instance), definition, instance);
  r.definition = definition;
  r.next = 0;
  r.parent = 0;
  r.rotationScale = 0;
  r.parts = 0;
  r.cameras = 0;
  r.parameterValues = 0;
  r.lockMask = 0;
  r.orientedNodes = 0;
  r.orientationOff = 0;
  r.reserved = 0;
  r.mark = 1;
  r.flags = static_cast<u8>((r.flags & kRenderInstanceCreatorFlags) | kRenderInstanceRebuiltFlag);
  r.id = identifier != 0 ? identifier : (h > 0 ? Load<u32>(Load<u32>(d.nodeTable) + kNodeIdOffset) : 0u);

  u32 at = block;
  r.localMatrices = at;
  at += 64 * h;
  r.worldMatrices = at;
  at += 64 * h;
  r.nodeStates = at;
  at += static_cast<u32>(Align16(h));
  if (o > 0) {
    r.rotationScale = at;
    at += 48 * o;
  }
  if (m > 0) {
    r.parameterValues = at;
    at += 4 * m;
    r.lockMask = at;
    const u32 words = (m + 31) / 32;
    for (u32 i = 0; i < m; ++i) {
      Store<u32>(r.parameterValues + 4 * i, Load<u32>(d.parameterDefaults + 4 * i));
    }
    for (u32 w = 0; w < words; ++w) {
      Store<u32>(at + 4 * w, 0);
    }
    at += 4 * words;
  }
  const u32 emitters = g > 0 ? at : 0u;
  at += 4 * g;
  const u32 cameras = c > 0 ? at : 0u;

  RenderResource::BuildNodeLocalMatrices(definition, r.localMatrices);
  UpdateTransforms(instance);
  if (o > 0) {
    BuildRotationScaleMatrices(definition, r.rotationScale, d.uvTransforms);
  }
  for (u32 i = 0; i < h; ++i) {
    Store<u8>(r.nodeStates + i, 1);
  }
  if (g > 0) {
    r.parts = emitters;
    for (u32 i = 0; i < g; ++i) {
      const u32 emitter = AllocateAligned(16, kParticleEmitterSize);
      if (emitter != 0) {
        ParticleEmitter::Init(emitter, definition, Load<u32>(d.emitters + 4 * i), instance);
      }
      Store<u32>(emitters + 4 * i, emitter);
    }
  }
  if (c > 0) {
    r.cameras = cameras;
    for (u32 i = 0; i < c; ++i) {
      const u32 camera = AllocateAligned(16, kInstanceCameraSize);
      if (camera != 0) {
        InstanceCamera::Init(camera, Load<u32>(d.cameras + 4 * i), instance);
        CameraList::Add(camera);
      }
      Store<u32>(cameras + 4 * i, camera);
    }
  }
  CollectOrientedNodes(instance);
  if (join_active_list != 0 && (g > 0 || r.orientedCount != 0u)) {
    EmitterInstanceList::Append(instance);
  }
  // Without a current view there is nowhere to register the lights.
  if (DrawingSwitch() != 0 && d.drawableCount != 0u && CurrentRenderView() != 0) {
    RenderView::AddInstance(CurrentRenderView(), instance);
    r.flags = static_cast<u8>(r.flags | kRenderInstanceLightsFlag);
  }
  UpdateTransforms(instance);
  ComputeMatrixCofactorsBatch(MeshBatchPart(instance), instance);
  return true;
}

void RenderInstance::CollectOrientedNodes(u32 instance) {
  RenderInstance& r = At(instance);
  r.orientedNodes = 0;
  r.orientedCount = 0;
  u32 h = 0;
  const u32 table = NodeTable(instance, &h);
  if (table == 0) {
    return;
  }
  std::vector<u32> found;
  std::vector<u16> pending;
  const HierarchyNode& root = NodeAt(table, 0);
  if ((root.flags & kNodeKindMask) == kNodeKindOriented) {
    found.push_back(0);
  }
  if (root.firstChild != kNoHierarchyNode) {
    pending.push_back(root.firstChild);
  }
  // Valid hierarchies visit each node once; a sibling chain that loops
  // ends at the bound.
  for (u32 visits = 0; !pending.empty(); ++visits) {
    if (visits >= h) {
      TOL_LOG_WARN(GetCoreLogCategory(), "definition {:08X}: its child and sibling links loop", u32{r.definition});
      break;
    }
    const u16 index = pending.back();
    pending.pop_back();
    const HierarchyNode& node = NodeAt(table, index);
    // A facing node re-derives its own subtree: nothing below it is listed.
    if ((node.flags & kNodeKindMask) == kNodeKindOriented) {
      found.push_back(index);
    } else if (node.firstChild != kNoHierarchyNode) {
      pending.push_back(node.firstChild);
    }
    if (node.nextSibling != kNoHierarchyNode) {
      pending.push_back(node.nextSibling);
    }
  }
  if (found.empty()) {
    return;
  }
  const u32 array = AllocateAligned(16, 4 * static_cast<u32>(found.size()));
  if (array == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "instance {:08X}: no memory for its {} oriented nodes", instance, found.size());
    return;
  }
  for (size_t i = 0; i < found.size(); ++i) {
    Store<u32>(array + 4 * static_cast<u32>(i), found[i]);
  }
  r.orientedNodes = array;
  r.orientedCount = static_cast<u32>(found.size());
}

void RenderInstance::ApplyParameterValues(u32 instance, u32 values, u32 count) {
  const RenderInstance& r = At(instance);
  if (r.definition == 0u || r.parameterValues == 0u) {
    return;
  }
  const u32 m = std::min<u32>(count, Translate<RenderResource>(r.definition)->parameterCount);
  for (u32 w = 0; 32 * w < m; ++w) {
    u32 copy = ~Load<u32>(r.lockMask + 4 * w);
    if (const u32 left = m - 32 * w; left < 32) {
      copy &= (1u << left) - 1;
    }
    for (u32 k = 0; k < 32; ++k) {
      if ((copy & (1u << k)) != 0) {
        const u32 p = 4 * (32 * w + k);
        Store<u32>(r.parameterValues + p, Load<u32>(values + p));
      }
    }
  }
}

u8 RenderInstance::QueryGeometry(u32 instance, const GuestVector4* start, const GuestVector4* end,
                                 GeometryQueryResult* result) {
  const RenderInstance& r = At(instance);
  return MeshGeometryQuery(r.definition, r.worldMatrices, start, end, result);
}

u32 InstanceEntries::First(u32 instance) {
  if (instance == 0) {
    return 0;
  }
  const RenderInstance& r = RenderInstance::At(instance);
  if (r.definition == 0u || r.cameras == 0u || Translate<RenderResource>(r.definition)->cameraCount == 0u) {
    return 0;
  }
  return Load<u32>(r.cameras);
}

namespace {

// The walks' work area: 560 bytes, a count and 139 pending node indices.
constexpr u32 kWalkStackEntries = (560 - 4) / 4;
// Entries one loaded instance list may hold, and nodes one resource.
constexpr u32 kMaxInstanceListEntries = 4096;
constexpr u32 kMaxResourceNodes = 0x10000;

// Runs `walk` over the node table of every entry of a {count, array} list
// with the visitor behind a reference. A count past the limits is the data's
// fault: the trap is raised and the list (or that entry) is left alone.
void WalkEveryEntry(u32 list, u32 visitor, void (*walk)(u32 stack, u32 node_table, u32 visitor_holder)) {
  if (list == 0) {
    return;
  }
  const u32 count = Load<u32>(list);
  if (count == 0 || !GuestCheck(count <= kMaxInstanceListEntries)) {
    return;
  }
  const u32 entries = Load<u32>(list + 4);
  GuestStackFrame holder(4);
  Store<u32>(holder.address(), visitor);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = Load<u32>(entries + 4 * i);
    if (entry == 0) {
      continue;
    }
    const RenderResource& resource = *Translate<RenderResource>(entry);
    const u32 node_count = resource.nodeCount;
    if (node_count == 0 || resource.nodeTable == 0u || !GuestCheck(node_count <= kMaxResourceNodes)) {
      continue;
    }
    // The stack knows the table's size, so no index past it is read.
    ScopedHierarchyWalkStack stack(kWalkStackEntries, node_count);
    walk(stack.address(), resource.nodeTable, holder.address());
  }
}

}  // namespace

// guest 0x82407888
u32 InstanceList::ApplyWalkA(u32 list, u32 visitor) {
  WalkEveryEntry(list, visitor, WalkItemTreeA);
  return 1;
}
GUEST_FUNCTION(0x82407888, InstanceList::ApplyWalkA);

u32 InstanceList::ApplyWalkB(u32 list, u32 visitor) {
  WalkEveryEntry(list, visitor, WalkItemTreeB);
  return 1;
}

// guest 0x82407948
void InstanceList::ApplyWalkC(u32 list) {
  tol::system::CallLog::Record("InstanceList::ApplyWalkC");
  WalkEveryEntry(list, 0, [](u32 stack, u32 node_table, u32) { WalkItemTreeC(stack, node_table); });
}
GUEST_FUNCTION(0x82407948, InstanceList::ApplyWalkC);

// guest 0x8246FFD0
void DrawNodeChildren(u32 model) { DrawNodeChildrenInline(model); }
GUEST_FUNCTION(0x8246FFD0, DrawNodeChildren);

void DrawNodeChildrenSimple(u32 model) {
  const ModelRecord& m = ModelRecord::At(model);
  if (!draw_node_children::ModelDrawsItsInstances(m)) {
    return;
  }
  for (u32 instance = m.firstInstance; instance != 0; instance = RenderInstance::At(instance).next) {
    RenderInstance::DrawSimple(instance);
  }
}

namespace {

// The named record of an item, with whether its words lie on their
// alignment: items, bindings and records are bound as records, so a loaded
// pointer off a word boundary is refused.
u32 NamedRecordOf(u32 item, bool* aligned) {
  *aligned = (item & 3u) == 0;
  if (!*aligned || Load<u32>(item + NodeList::kItemBoundOffset) == 0) {
    return 0;
  }
  const u32 binding = Load<u32>(item + NodeList::kItemBindingOffset);
  const u32 record = (binding & 3u) == 0 && binding != 0 ? Load<u32>(binding) : 0u;
  *aligned = (binding & 3u) == 0 && (record & 3u) == 0;
  return *aligned ? record : 0u;
}

// Where a record a walk follows from a loaded list fails: off its word
// boundary, or not whole inside the allocation that holds it.
// `last` is the allocation the search met last: a loaded list's records
// mostly share their file's block, which is then asked for once.
enum class RecordPlace : u8 { kFits, kOffItsWord, kOutsideItsBlock };
RecordPlace PlaceOf(u32 address, u32 length, HoldingAllocation& last) {
  if ((address & 3u) != 0) {
    return RecordPlace::kOffItsWord;
  }
  if (last.size != 0 && last.Holds(address, length)) {
    return RecordPlace::kFits;
  }
  HoldingAllocation block;
  if (!FindHoldingAllocation(address, &block) || !block.Holds(address, length)) {
    return RecordPlace::kOutsideItsBlock;
  }
  last = block;
  return RecordPlace::kFits;
}

// What a loaded list's item leads to, each checked against its block before
// a word of it is read: the item's bound and binding words, the binding's
// record word, the record's name. The named record (0 for an unbound item
// or one without a binding or record) when all fit; else what did not and
// where.
struct ItemRecords {
  u32 record = 0;
  RecordPlace place = RecordPlace::kFits;
  const char* what = nullptr;
};
ItemRecords FollowItem(u32 item, HoldingAllocation& last) {
  auto fails = [](RecordPlace place, const char* what) { return ItemRecords{0, place, what}; };
  if (const RecordPlace p = PlaceOf(item, NodeList::kItemBindingOffset + 4, last); p != RecordPlace::kFits) {
    return fails(p, "the item");
  }
  if (Load<u32>(item + NodeList::kItemBoundOffset) == 0) {
    return {};
  }
  const u32 binding = Load<u32>(item + NodeList::kItemBindingOffset);
  if (binding == 0) {
    return {};
  }
  if (const RecordPlace p = PlaceOf(binding, 4, last); p != RecordPlace::kFits) {
    return fails(p, "its binding");
  }
  const u32 record = Load<u32>(binding);
  if (record == 0) {
    return {};
  }
  if (const RecordPlace p = PlaceOf(record, NodeList::kRecordNameOffset + 4, last); p != RecordPlace::kFits) {
    return fails(p, "its named record");
  }
  return {record};
}

}  // namespace

u32 NodeList::NamedRecord(u32 item) {
  bool aligned = false;
  return item != 0 ? NamedRecordOf(item, &aligned) : 0u;
}

u32 NodeList::FindByNameHash(u32 list, u32 name_hash) {
  if (list == 0) {
    return 0;
  }
  const u32 count = Load<u32>(list);
  if (count == 0) {
    return 0;
  }
  const u32 items = Load<u32>(list + 4);
  HoldingAllocation block;
  if (!FindHoldingAllocation(items, &block) || 4 * u64{count} > block.end() - items) {
    TOL_LOG_WARN(GetCoreLogCategory(), "node list {:08X} of {} items reaches outside its allocation", list, count);
    return 0;
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 item = Load<u32>(items + 4 * i);
    if (item == 0) {
      continue;
    }
    const ItemRecords followed = FollowItem(item, block);
    if (followed.place == RecordPlace::kOffItsWord) {
      TOL_LOG_WARN(GetCoreLogCategory(), "node list {:08X}: {} of item {} is not on a word boundary", list,
                   followed.what, i);
      return 0;
    }
    if (followed.place == RecordPlace::kOutsideItsBlock) {
      TOL_LOG_WARN(GetCoreLogCategory(), "node list {:08X}: {} of item {} lies outside its block", list, followed.what,
                   i);
      return 0;
    }
    const u32 record = followed.record;
    const u32 id = record != 0 ? Load<u32>(record + kRecordNameOffset) : 0u;
    if (id == name_hash) {
      return item;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x82407820, NodeList::FindByNameHash);

namespace {

// A zeroed 108-byte record from allocator A built from the definition, or 0
// (the record given back) when there is no memory or the definition is
// refused.
u32 NewInstance(u32 definition, u32 identifier, u32 join_active_list) {
  GetGlobalAllocatorA();
  const u32 instance = AllocateAligned(16, kRenderInstanceSize);
  if (instance == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "No render instance of definition {:08X}: no memory for its record", definition);
    return 0;
  }
  // The creator's flag bits survive the initialisation: a new record has none.
  for (u32 b = 0; b < kRenderInstanceSize; b += 4) {
    Store<u32>(instance + b, 0);
  }
  if (!RenderInstance::InitFromDefinition(instance, definition, identifier, join_active_list)) {
    FreeMemory(instance);
    return 0;
  }
  return instance;
}

}  // namespace

u32 RenderInstance::Create(u32 resource, u32 name_hash, u32 join_active_list) {
  tol::system::CallLog::Record("RenderInstance::Create");
  return resource != 0 ? NewInstance(resource, name_hash, join_active_list) : 0u;
}

// guest 0x824079A0
u32 InstanceList::CreateInstances(u32 list) {
  tol::system::CallLog::Record("InstanceList::CreateInstances");
  if (list == 0) {
    return 0;
  }
  const u32 count = Load<u32>(list);
  if (HoldingAllocation block;
      count != 0 && (!FindHoldingAllocation(list, &block) || 8 + 4 * u64{count} > block.end() - list)) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "definition list {:08X} of {} entries reaches outside its allocation; no instances", list, count);
    return 0;
  }
  const u32 entries = Load<u32>(list + 4);
  u32 last = 0;
  for (u32 i = 0; i < count; ++i) {
    // An entry without an instance ends the chain: the next starts again.
    const u32 instance = NewInstance(Load<u32>(entries + 4 * i), 0, 1);
    if (instance != 0) {
      RenderInstance::At(instance).next = last;
    }
    last = instance;
  }
  return last;
}
GUEST_FUNCTION(0x824079A0, InstanceList::CreateInstances);

namespace {

void RenderObjectDestroy(u32 object, u32 flags) {
  tol::system::CallLog::Record("RenderObject::Destroy");
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
}
void RenderObjectSlot4(u32) { tol::system::CallLog::Record("RenderObject::Slot4"); }
void RenderObjectUpdate(u32) { tol::system::CallLog::Record("RenderObject::Update"); }
void RenderObjectSlot12(u32) { tol::system::CallLog::Record("RenderObject::Slot12"); }
void RenderObjectInit(u32) { tol::system::CallLog::Record("RenderObject::Init"); }

const GuestClassTable<5> kRenderObjectTable(kRenderObjectClassTable, {GUEST_CLASS_ENTRY(RenderObjectDestroy),
                                                                      GUEST_CLASS_ENTRY(RenderObjectSlot4),
                                                                      GUEST_CLASS_ENTRY(RenderObjectUpdate),
                                                                      GUEST_CLASS_ENTRY(RenderObjectSlot12),
                                                                      GUEST_CLASS_ENTRY(RenderObjectInit)});

}  // namespace

// guest 0x82400260
u32 RenderInstance::Construct(u32 block) {
  tol::system::CallLog::Record("RenderInstance::Construct");
  for (u32 b = 0; b < kRenderObjectSize; b += 4) {
    Store<u32>(block + b, 0);
  }
  Store<u32>(block, kRenderObjectTable.address());
  return block;
}
GUEST_FUNCTION(0x82400260, RenderInstance::Construct);

// guest 0x82402098
void RenderInstance::ReleaseResources(u32 instance) {
  tol::system::CallLog::Record("RenderInstance::ReleaseResources");
  // A parent matrix a script gave it goes, and instances hung on its node
  // matrices let go of them.
  ParentMatrixTable::Release(instance);
  RenderInstance& r = At(instance);
  const u32 definition = r.definition;
  const u32 g = definition != 0 ? u32{Translate<RenderResource>(definition)->emitterCount} : 0u;
  const u32 c = definition != 0 ? u32{Translate<RenderResource>(definition)->cameraCount} : 0u;
  if (g > 0 || r.orientedCount != 0u) {
    EmitterInstanceList::Remove(instance);
  }
  if (r.parts != 0u) {
    for (u32 i = 0; i < g; ++i) {
      const u32 emitter = Load<u32>(r.parts + 4 * i);
      if (emitter == 0) {
        continue;
      }
      ParticleEmitter::Destroy(emitter);
      FreeMemory(emitter);
    }
  }
  if (r.cameras != 0u) {
    for (u32 i = 0; i < c; ++i) {
      if (const u32 camera = Load<u32>(r.cameras + 4 * i); camera != 0) {
        ObjectList::Unlink(camera);
        FreeMemory(camera);
      }
    }
  }
  if ((r.flags & kRenderInstanceLightsFlag) != 0) {
    RenderViewList::RemoveInstanceFromAll(instance);
  }
  if (r.orientedNodes != 0u) {
    FreeMemory(r.orientedNodes);
  }
  if (r.localMatrices != 0u) {
    FreeMemory(r.localMatrices);
  }
  InstanceLighting::Destroy(MeshBatchPart(instance));
}
GUEST_FUNCTION(0x82402098, RenderInstance::ReleaseResources);

namespace {
GuestGlobal<be<u32>> g_emitter_hook_list("EmitterHookList");
// An emitter's live particle count (the word the release also reads as the
// bytes it holds in the shared buffer).
constexpr u32 kEmitterParticleCountOffset = 52;
// More hook entries than guest memory could hold.
constexpr u32 kMaxHookEntries = 0xFFFFFFFFu / 8;

void UpdateFacingIfChanged(u32 instance) {
  const RenderInstance& r = RenderInstance::At(instance);
  if (r.orientedCount != 0u && (r.flags & kRenderInstanceRebuiltFlag) != 0) {
    RenderInstance::UpdateFacingNodes(instance);
  }
}

// Every hook of the list, from the head, with (entry, emitter, 0).
void CallEmitterHooks(u32 emitter) {
  u32 steps = 0;
  for (u32 entry = EmitterHookList().get(); entry != 0; entry = Load<u32>(entry + 4)) {
    if (++steps > kMaxHookEntries) {
      TOL_LOG_WARN(GetCoreLogCategory(), "the emitter hook list loops; its walk ends");
      return;
    }
    const u32 hook = Load<u32>(entry);
    if (hook != 0) {
      GuestCall<void>(Load<u32>(hook + 4), entry, emitter, 0u);
    }
  }
}

}  // namespace

GuestGlobal<be<u32>>& EmitterHookList() { return g_emitter_hook_list; }

// guest 0x82402718
void RenderInstance::PrepareFrame(u32 instance) {
  tol::system::CallLog::Record("RenderInstance::PrepareFrame");
  CurrentDrawObject() = instance;
  InstanceLighting::Refresh(MeshBatchPart(instance));
  if (const u32 linked = At(instance).reserved; linked != 0) {
    UpdateFacingIfChanged(linked);
  }
  UpdateFacingIfChanged(instance);
  ForEachEmitter(instance, [](u32 emitter) {
    if (Load<u32>(emitter + kEmitterParticleCountOffset) != 0) {
      CallEmitterHooks(emitter);
    }
  });
  MaterialStateCache() = MaterialStateWords{3, 5, 0xFFFFFFFFu};
  RenderInstance& r = At(instance);
  // Only a node table that lies inside its allocation is walked.
  if (u32 count = 0; NodeTable(instance, &count) != 0 && r.worldMatrices != 0u && r.nodeStates != 0u) {
    NodeHierarchy::Walk(r.definition, r.worldMatrices, r.nodeStates);
  }
  r.flags = static_cast<u8>(r.flags | kRenderInstanceRebuiltFlag);
  CurrentDrawObject() = 0;
}

void RenderInstance::DrawSimple(u32 instance) {
  const RenderInstance& r = At(instance);
  CurrentDrawObject() = instance;
  SceneNode::DrawSimple(r.definition, r.worldMatrices, r.nodeStates);
  CurrentDrawObject() = 0;
}
GUEST_FUNCTION(0x82402718, RenderInstance::PrepareFrame);

// guest 0x8240CE70
void SceneNode::DrawSimple(u32 resource, u32 node_matrices, u32 visibility) {
  tol::system::CallLog::Record("SceneNode::DrawSimple");
  NodeHierarchy::WalkDrawing(resource, node_matrices, visibility, &MeshNode::DrawSimple);
}
GUEST_FUNCTION(0x8240CE70, SceneNode::DrawSimple);

namespace {

// The parts of one instance, as its definition counts them.
template <typename Visit>
void ForEachInstancePart(u32 instance, Visit visit) {
  // The table first: most instances have none, and it lies beside the
  // words their hides and broadcasts read next, away from the definition.
  const u32 table = Load<u32>(instance + kRenderInstancePartTableOffset);
  if (table == 0) {
    return;
  }
  const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
  if (definition == 0) {
    return;
  }
  const u32 count = Load<u32>(definition + kDefinitionPartCountOffset);
  if (!GuestCheck(count <= kMaxDefinitionNodes)) {
    return;
  }
  for (u32 i = 0; i < count; ++i) {
    if (const u32 part = Load<u32>(table + 4 * i); part != 0) {
      visit(part);
    }
  }
}

}  // namespace

u32 RenderInstance::NodeTable(u32 instance, u32* count) {
  *count = 0;
  const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
  if (definition == 0) {
    return 0;
  }
  const RenderResource& resource = *Translate<RenderResource>(definition);
  const u32 n = resource.nodeCount;
  const u32 table = resource.nodeTable;
  if (n == 0 || table == 0) {
    return 0;
  }
  if (HoldingAllocation block;
      n > kMaxDefinitionNodes || !FindHoldingAllocation(table, &block) || 4 * u64{n} > block.end() - table) {
    TOL_LOG_WARN(GetCoreLogCategory(), "definition {:08X}: its {} nodes reach outside their allocation", definition, n);
    return 0;
  }
  *count = n;
  return table;
}

namespace {

// The walk's own stack: no path of a valid hierarchy is deeper than its
// node count, and each visit pushes at most one entry more than it pops
// except through link entries.
constexpr u32 kMaxWalkVisits = 4 * kMaxDefinitionNodes;

}  // namespace

// guest 0x82401FE0
void RenderInstance::Show(u32 instance) {
  tol::system::CallLog::Record("RenderInstance::Show");
  ForEachInstancePart(instance, [](u32 part) { Store<u8>(part + kPartShownOffset, 1); });
  RenderInstance& r = At(instance);
  // Without a current view there is nowhere to put it.
  if (DrawingSwitch() != 0 && r.definition != 0u && Translate<RenderResource>(r.definition)->drawableCount != 0u &&
      (r.flags & kRenderInstanceLightsFlag) == 0 && CurrentRenderView() != 0) {
    RenderView::AddInstance(CurrentRenderView(), instance);
    r.flags = static_cast<u8>(r.flags | kRenderInstanceLightsFlag);
  }
}
GUEST_FUNCTION(0x82401FE0, RenderInstance::Show);

void RenderInstance::HideEmitters(u32 instance) {
  // The shown and visible bytes are neighbours from an even offset: one
  // halfword clears both (such a pair never straddles the high range).
  static_assert(kPartVisibleOffset == kPartShownOffset + 1 && kPartShownOffset % 2 == 0);
  ForEachInstancePart(instance, [](u32 part) { Store<u16>(part + kPartShownOffset, 0); });
}

// guest 0x82400CA8
void RenderInstance::Hide(u32 instance) {
  tol::system::CallLog::Record("RenderInstance::Hide");
  HideEmitters(instance);
  RenderInstance& r = At(instance);
  if ((r.flags & kRenderInstanceLightsFlag) != 0) {
    RenderViewList::RemoveInstanceFromAll(instance);
    r.flags = static_cast<u8>(r.flags & ~kRenderInstanceLightsFlag);
  }
}
GUEST_FUNCTION(0x82400CA8, RenderInstance::Hide);

void RenderInstance::SetParameter(u32 instance, u32 index, f32 value) {
  const RenderInstance& r = At(instance);
  const u32 count = r.definition != 0u ? u32{Translate<RenderResource>(r.definition)->parameterCount} : 0u;
  // Scripts choose the index.
  if (index >= count || r.parameterValues == 0u || r.lockMask == 0u) {
    TOL_LOG_WARN(GetCoreLogCategory(), "instance {:08X}: no parameter {} of {}; the value is ignored", instance, index,
                 count);
    return;
  }
  Store<f32>(r.parameterValues + 4 * index, value);
  const u32 word = r.lockMask + 4 * (index / 32);
  Store<u32>(word, Load<u32>(word) | (1u << (index % 32)));
}

// guest 0x824006F0
void RenderInstance::SetNodeState(u32 instance, u32 index, u32 mode) {
  const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
  if (definition == 0 || index >= Translate<RenderResource>(definition)->nodeCount) {
    return;
  }
  const u32 states = Load<u32>(instance + kRenderInstanceNodeStatesOffset);
  if (states == 0) {
    return;  // an instance without its state bytes yet; never the bytes at address 0
  }
  const u32 state = states + index;
  const u8 old = Load<u8>(state);
  switch (mode) {
    case render_node_mode::kEnable:
      Store<u8>(state, static_cast<u8>((old & 0xF9) | 0x02));
      break;
    case render_node_mode::kBoth:
      Store<u8>(state, static_cast<u8>(old | 0x06));
      break;
    case render_node_mode::kDisable:
      Store<u8>(state, static_cast<u8>(old & 0xF9));
      break;
    default:
      break;
  }
}
GUEST_FUNCTION(0x824006F0, RenderInstance::SetNodeState);

// guest 0x82400A48
void RenderInstance::WalkNodes(u32 instance, u32 start, u32 mode) {
  SetNodeState(instance, start, mode);
  u32 count = 0;
  const u32 table = NodeTable(instance, &count);
  if (table == 0 || start >= count) {
    return;
  }
  // The shared node stack, as every tree walk of the renderer uses it; a
  // full stack drops the node with a log line.
  NodeStack::Clear();
  auto push = [count](u16 index) {
    if (index != kNoHierarchyNode && GuestCheck(index < count)) {
      NodeStack::Push(index);
    }
  };
  auto expand = [&](u32 index) {
    const HierarchyNode& node = *Translate<HierarchyNode>(Load<u32>(table + 4 * index));
    if (node.HasBranches()) {
      const u32 links = node.objectOrCount;
      for (u32 i = 0; i < links && i < kMaxDefinitionNodes; ++i) {
        push(node.Branch(i).child);
      }
    } else {
      push(node.firstChild);
    }
  };
  expand(start);
  for (u32 visits = 0; NodeStack::IsEmpty() == 0; ++visits) {
    if (!GuestCheck(visits < kMaxWalkVisits)) {
      break;  // links that lead back up the tree
    }
    const u16 index = NodeStack::Pop();
    SetNodeState(instance, index, mode);
    expand(index);
    push(Translate<HierarchyNode>(Load<u32>(table + 4 * index))->nextSibling);
  }
  NodeStack::Clear();
}
GUEST_FUNCTION(0x82400A48, RenderInstance::WalkNodes);

s32 RenderInstance::FindNodeById(u32 instance, u32 id) {
  u32 count = 0;
  const u32 table = NodeTable(instance, &count);
  for (u32 i = 0; i < count; ++i) {
    if (const u32 node = Load<u32>(table + 4 * i); node != 0 && Load<u32>(node + kNodeIdOffset) == id) {
      return static_cast<s32>(i);
    }
  }
  return -1;
}
