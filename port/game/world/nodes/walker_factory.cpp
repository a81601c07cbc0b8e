// Making walkers at run time: the factory that builds one on a spawn marker,
// the walkers' reset when they are placed, the child a node makes from its
// source, and whether a placed node may act on another.
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_link.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr u32 kSpawned = 8;
constexpr u8 kNoDirection = 0xFF;

// A node's cell flags; a cell outside the map, or no map, reads none.
u8 FlagsOfCell(u32 set, s32 cell) {
  if (set == 0) {
    return 0;
  }
  const TypeNodeSet& s = NodeSet(set);
  if (cell < 0 || cell >= s.grid.cellCount || s.cellFlags == 0) {
    return 0;
  }
  return Load<u8>(s.cellFlags + static_cast<u32>(cell));
}

// Builds the walker of `kind` in a new block; 0 when the block cannot be
// had.
u32 BuildWalker(u32 kind, u8 variant, u8 mirror) {
  switch (kind) {
    case 0:
      if (u32 p = AllocateNodeMemory(sizeof(VariantObjectKind0))) {
        return VariantObjectKind0::Construct(p, variant, mirror);
      }
      return 0;
    case 1:
      if (u32 p = AllocateNodeMemory(sizeof(VariantObjectKind1))) {
        return VariantObjectKind1::Construct(p, variant, mirror);
      }
      return 0;
    case 2:
      if (u32 p = AllocateNodeMemory(sizeof(VariantObjectKind2))) {
        return VariantObjectKind2::Construct(p, variant);
      }
      return 0;
    case 3:
      if (u32 p = AllocateNodeMemory(sizeof(VariantObjectKind3))) {
        return VariantObjectKind3::Construct(p, variant, mirror);
      }
      return 0;
    default:
      if (u32 p = AllocateNodeMemory(sizeof(TypeNodeVariant))) {
        return TypeNodeVariant::Construct(p, kind, variant);
      }
      return 0;
  }
}

}  // namespace

u32 TypeNodeSet::SpawnWalker(u32 set, s32 kind, u8 variant, u32 marker) {
  if (marker == 0) {
    marker = PickMarker(set, -1);
    if (marker == 0) {
      return 0;
    }
  }
  const u8 mirror = MarkerFacing(marker, set);
  // Kinds are compared unsigned: a negative kind is a plain walker.
  const u32 k = static_cast<u32>(kind);
  // The leaf classes hold two records; a walker bound to none would read
  // its speeds through a null record.
  if (k < 4 && variant >= kRecordsPerClass) {
    return 0;
  }
  const u32 walker = BuildWalker(k, variant, mirror);
  if (walker == 0) {
    return 0;
  }
  if (!AttachNode(set, walker)) {
    // The walker was never announced: it goes with its only reference.
    RefCountedObject::Release(walker);
    return 0;
  }
  TypeNode::PlaceAtMarker(walker, marker);
  // The set's reference keeps the walker.
  RefCountedObject::Release(walker);
  NodeEventSink::Notify(NodeSet(set).eventSink, kSpawned, walker);
  return walker;
}

// Slot 7 of the walkers' tables: a placed walker starts its move afresh.
void TypeNodeVariant::OnPlaced(u32 node) {
  TypeNodeMid::ApplyParams(node);
  TypeNodeVariant& n = NodeAs<TypeNodeVariant>(node);
  const u8 flags = FlagsOfCell(n.mid.root.owner, n.mid.root.cellIndex);
  const bool raised = (flags & cell_flag::kRaised) != 0;
  if (raised) {
    n.fadeIn = PoolFloatB;
  }
  n.sheltered = raised ? 1 : 0;
  n.cellChanged = 0;
  n.currentMove.toCell = -1;
  n.turnLeft = 0;
  n.turnRate = PoolFloatA;
  n.route.routeMark = kNoDirection;
  n.route.cellA = -1;
  n.route.cellB = -1;
  n.route.routeWord = -1;
  n.pendingDirection = 0xFF;
  n.aimX = n.mid.root.posX;
  n.aimY = n.mid.root.posY;
}
GUEST_FUNCTION(orv::addr::kTypeNodeVariantOnPlaced, TypeNodeVariant::OnPlaced);

// guest 0x82417C18
void TypeNodeMid::CreateChild(u32 node, u32 spec) {
  TypeNodeMid& n = NodeAs<TypeNodeMid>(node);
  const u32 child_link = node + offsetof(TypeNodeMid, childLink);
  const u32 source = RefPtr::Get(node + offsetof(TypeNodeMid, sourceLink));
  const u32 set = n.root.owner;
  if (RefPtr::Get(child_link) != 0 || source == 0 || set == 0) {
    return;
  }
  const u32 p = AllocateNodeMemory(sizeof(TypeNodeLink));
  if (p == 0) {
    return;
  }
  const u32 child = TypeNodeLink::Construct(p, node, source, spec);
  RefPtr::Reset(child_link, child);
  RefCountedObject::Release(child);
  TypeNodeSet::AttachNode(set, child);
  NodeEventSink::Notify(NodeSet(set).eventSink, Load<u32>(spec + offsetof(LinkRecord, createEvent)), child);
}
GUEST_FUNCTION(0x82417C18, TypeNodeMid::CreateChild);

// Slot 9 of the placed leaves' tables.
u32 TypeNodeBase::CanAffect(u32 node, u32 other) {
  const TypeNodeBase& n = NodeAs<TypeNodeBase>(node);
  if (n.mid.root.retired != 0 || n.mid.passive != 0 || n.gate < PoolFloatB) {
    return 0;
  }
  const TypeNodeMid& o = NodeAs<TypeNodeMid>(other);
  switch (o.root.kind) {
    case TypeNodeVariant::kKind:
      return ((n.mid.active != 0 && o.guarded == 0) || o.active == 0) ? 1 : 0;
    case TypeNodeBase::kKind:
      return (o.active != 0 && o.guarded == 0) ? 1 : 0;
    case 4:
      return n.mid.active != 0 ? 1 : 0;
    default:
      return 0;
  }
}
GUEST_FUNCTION(orv::addr::kTypeNodeBaseCanAffect, TypeNodeBase::CanAffect);
