/*
 * Runs a small agent that starts at a creator node, wanders or steers around an optional home
 * ellipse, and pursues targets until it touches one, ages out or leaves the grid. Create allocates
 * and constructs it, has it placed and attaches it to the creator's node set; Update then moves it
 * step by step. Each step picks a target, adjusts fades, age and speed, moves along the heading
 * shown by the previous step, and finally steers for the next. The end of an agent's life is
 * marked by latching it, and the counted link to its creator is dropped on the way out.
 */
#include "port/game/world/match/attached_component.h"

#include <array>
#include <cmath>
#include <optional>

#include "platform/crt/crt_random.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/maths/float_routines.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/game/world/nodes/type_node_set.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

// The component's class as far as the node family needs it: the level
// with behaviour's links and retirement, its own update, release and
// destructor; seekers cannot find it.
std::array<GuestClassEntry, node_slot::kCount> ComponentEntries() {
  std::array<GuestClassEntry, node_slot::kCount> e;
  // Filling the whole table first gives each slot a callable entry; the assignments below then
  // replace the ones this class needs.
  e.fill(GUEST_CLASS_ADDRESS(a::kNodeEmptyOperation, "TypeNode::EmptyOperation"));
  e[node_slot::kNeedsVisitOnRetire] = GUEST_CLASS_ADDRESS(a::kNodeAnswerZero, "TypeNode::AnswerZero");
  e[node_slot::kReadFromStream] = GUEST_CLASS_ADDRESS(a::kNodeAnswerOne, "TypeNode::AnswerOne");
  e[node_slot::kUpdate] = GUEST_CLASS_ADDRESS(a::kAttachedComponentUpdate, "AttachedComponent::Update");
  e[node_slot::kReleaseResources] = GUEST_CLASS_ADDRESS(a::kAttachedComponentTeardown, "AttachedComponent::Teardown");
  e[node_slot::kDeletingDestructor] =
      GUEST_CLASS_ADDRESS(a::kAttachedComponentDeletingDestructor, "AttachedComponent::DeletingDestructor");
  e[node_slot::kOnDetached] = GUEST_CLASS_ADDRESS(a::kAttachedComponentDetach, "AttachedComponent::Detach");
  e[node_slot::kOnPlaced] = GUEST_CLASS_ADDRESS(a::kNodeDoNothing, "TypeNode::DoNothing");
  e[node_slot::kRetire] = GUEST_CLASS_ADDRESS(a::kTypeNodeMidRetire, "TypeNodeMid::Retire");
  e[node_slot::kAcceptsSeeker] = GUEST_CLASS_ADDRESS(a::kNodeAnswerZero, "TypeNode::AnswerZero");
  e[node_slot::kSetSource] = GUEST_CLASS_ADDRESS(a::kTypeNodeMidSetSource, "TypeNodeMid::SetSource");
  return e;
}

const GuestClassTable<node_slot::kCount> kComponentClass(AttachedComponent::kClassTable, ComponentEntries());

AttachedComponent& A(u32 component) { return *Translate<AttachedComponent>(component); }

// The link both classes of this code keep at +176.
void HoldNode(u32 holder, u32 node) {
  // The new node is counted before the old one is released. Holding the same node again therefore
  // goes from one reference to two and back to one, and does not pass through zero. The word at
  // this offset is a count in the held node but the link itself in the holder.
  if (node != 0) {
    Store<s32>(node + AttachedComponent::kHolderCount, Load<s32>(node + AttachedComponent::kHolderCount) + 1);
    RefCountedObject::AddRef(node);
  }
  const u32 old = Load<u32>(holder + AttachedComponent::kHolderCount);
  if (old != 0) {
    // The link is cleared before the release, so code run by that release finds no stale address
    // in the holder.
    Store<u32>(holder + AttachedComponent::kHolderCount, 0);
    Store<s32>(old + AttachedComponent::kHolderCount, Load<s32>(old + AttachedComponent::kHolderCount) - 1);
    RefCountedObject::Release(old);
  }
  Store<u32>(holder + AttachedComponent::kHolderCount, node);
}

}  // namespace

// guest 0x824D7198
void AttachedComponent::Create(u32 owner, u8 variant) {
  const u32 set = NodeRoot(owner).owner;
  const u32 block = AllocateMemory(sizeof(AttachedComponent));
  // Without memory there is no component to place, release or announce.
  if (block == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Attached component: no memory for {} bytes", sizeof(AttachedComponent));
    return;
  }
  const u32 component = Construct(block, owner, variant);
  // Only a component that passes the placement test joins the set. The release below gives up
  // Create's own reference, so from then on it is the set's that keeps an attached component
  // alive.
  if (GuestCall<u8>(kPlacementTest, component, owner, set) != 0) {
    TypeNodeSet::AttachNode(set, component);
  }
  RefCountedObject::Release(component);
  NodeEventSink::Notify(set != 0 ? u32{NodeSet(set).eventSink} : 0u, kCreatedEvent, component);
}
GUEST_FUNCTION(0x824D7198, AttachedComponent::Create);

// guest 0x824C74D0
u32 AttachedComponent::Construct(u32 component, u32 owner, u32 variant) {
  // The base constructor runs first; the class table and kind are written over its result. Only
  // the low byte of the variant counts, so 0x102 selects variant 2.
  TypeNodeMid::Construct(component, 0, static_cast<u8>(variant & 0xFF));
  AttachedComponent& c = A(component);
  c.mid.root.classTable = kComponentClass.address();
  c.mid.root.kind = kKind;

  c.hasHomeArea = Load<u8>(owner + kOwnerSettingsFlag);
  if (c.hasHomeArea == 0) {
    for (auto& f : c.homeArea) f = 0.0f;
    for (auto& f : c.inverseHalfAxes) f = 0.0f;
  } else {
    // Copied as words, whatever they hold.
    for (u32 i = 0; i < 4; ++i) {
      Store<u32>(component + offsetof(AttachedComponent, homeArea) + 4 * i, Load<u32>(owner + kOwnerSettings + 4 * i));
    }
    // Ordered comparisons: a NaN half-axis leaves the area unused.
    const f32 limit = Load<f32>(kHalfAxisLimitAddress);
    const f32 a = c.homeArea[2];
    const f32 b = c.homeArea[3];
    // Half-axes of 4 and 2, if under the limit, are stored as 0.25 and 0.5 so that SteerHome can
    // multiply. When the area is refused the inverses stay unwritten, and the cleared hasHomeArea
    // keeps Update from steering by them.
    if (a < limit && b < limit) {
      c.inverseHalfAxes[0] = FamilyOne / a;
      c.inverseHalfAxes[1] = FamilyOne / b;
    } else {
      c.hasHomeArea = 0;
    }
  }

  // The variant indexes a table of fixed-size records. The address is kept twice: FindTarget reads
  // its reach through variantRecord, while Row goes through the base's record field.
  const u32 record = kVariantRecords + kVariantRecordSize * c.mid.variant;
  c.variantRecord = record;
  c.mid.record = record;
  Store<u32>(component + offsetof(TypeNodeRoot, radius), Load<u32>(record + offsetof(AgentParamRow, radius)));
  Store<u32>(component + offsetof(AttachedComponent, speed),
             Load<u32>(record + offsetof(AgentParamRow, speedEntering)));
  // State 0 is entering, 1 returning home or leaving, 2 inside the home area, and 3 pursuing a
  // target.
  c.state = 0;
  c.fadeIn = FamilyZero;
  c.fadeOut = FamilyOne;
  c.age = FamilyZero;
  // A plain store and not SetOwner, which would treat whatever the fresh block held as an old node
  // and release it.
  c.heldNode = 0;
  return component;
}
GUEST_FUNCTION(0x824C74D0, AttachedComponent::Construct);

// guest 0x824C71C0
void AttachedComponent::SetOwner(u32 component, u32 node) { HoldNode(component, node); }
GUEST_FUNCTION(0x824C71C0, AttachedComponent::SetOwner);

// guest 0x824C7118
u32 AttachedComponent::IsEligibleTarget(u32 component, u32 candidate) {
  // A latched component accepts nobody. Otherwise the candidate must pass every test, the last of
  // which wants its mode byte to be 0.
  if (TypeNode::IsLatched(component) != 0) return 0;
  if (IsByte8EqualTo2(candidate) == 0) return 0;
  if (TypeNode::GetByteA(candidate) == 0) return 0;
  return TypeNode::GetModeByte(candidate) == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x824C7118, AttachedComponent::IsEligibleTarget);

// guest 0x824C7498
void AttachedComponent::Destruct(u32 component) {
  // The held node goes back first, while the component is still whole; the shared base teardown
  // follows.
  SetOwner(component, 0);
  TypeNodeDestructors::TwoReferencesBody(component);
}
GUEST_FUNCTION(0x824C7498, AttachedComponent::Destruct);

u32 AttachedComponent::DeletingDestructor(u32 component, u32 flags) {
  Destruct(component);
  return FinishDeletingDestructor(component, flags);
}
GUEST_FUNCTION(a::kAttachedComponentDeletingDestructor, AttachedComponent::DeletingDestructor);

// guest 0x824C7900
void OwnedTypeNode::Destruct(u32 node) {
  HoldNode(node, 0);
  TypeNodeDestructors::TwoReferencesBody(node);
}
GUEST_FUNCTION(0x824C7900, OwnedTypeNode::Destruct);

// ---------------------------------------------------------------------------
// The wandering agent

namespace {

// Starting values only: they are copied into a guest global, and the agent code reads that global
// at each use, so a change there affects running agents.
constexpr AgentTuning kInitialTuning = {1.0f, 1.0f, 4.0f, 2.0f, 0.125f, 0.5f, 1.0f, 0.5f};
const GuestGlobal<AgentTuning> g_tuning("AgentTuning", kInitialTuning);

constexpr f32 kHalfTurn = FullTurn * 0.5f;
// The fade-in an agent rises to.
constexpr f32 kFadeInCeiling = FamilyOne;
// A contact copy of this many neighbour entries stays on the guest stack.
constexpr u32 kStackEntries = 16;

const AgentParamRow& Row(const AttachedComponent& c) { return *Translate<AgentParamRow>(c.mid.record); }

f32 Wrap(f32 angle) { return WrapByPeriodWith(angle, FullTurn, FamilyZero); }
// Every call advances the shared rand sequence, so adding, dropping or reordering draws changes
// all later ones.
f32 Draw() { return static_cast<f32>(crt::rand()) * RandomUnitScale; }

bool WindingDown(u32 set) { return set != 0 && NodeSet(set).runState == 2; }

// The set's flag byte of a cell; 0 for a cell outside its table.
u8 CellFlag(u32 set, s32 cell) {
  if (set == 0) return 0;
  const TypeNodeSet& s = NodeSet(set);
  if (s.cellFlags == 0 || cell < 0 || cell >= s.grid.cellCount) return 0;
  return Load<u8>(s.cellFlags + static_cast<u32>(cell));
}

// The shown heading from the heading and the gait.
void ShowHeading(AttachedComponent& c) {
  // The wobble is added to the shown angle only and leaves c.heading untouched. Update moves along
  // the sine and cosine stored here, so this must run again after a change of heading or gait.
  TypeNodeRoot& r = c.mid.root;
  const f32 yaw = c.heading + Row(c).wobbleAmplitude * std::sin(f32{c.gaitPhase});
  r.angle = yaw;
  r.angleSin = std::sin(yaw);
  r.angleCos = std::cos(yaw);
}

void Turn(AttachedComponent& c, f32 t) { c.heading = Wrap(c.heading + t); }

// The turn towards an aim point (ax, az) from the agent's shown heading:
// positive when the aim lies on the positive side.
f32 Toward(const TypeNodeRoot& r, f32 ax, f32 az, f32 t) {
  // The sign of the cross product decides. Facing along +x, an aim of (0, 1) gives side 1 and a
  // positive turn; an aim straight ahead gives 0, which also counts as positive.
  const f32 side = az * r.angleCos - ax * r.angleSin;
  return side < 0.0f ? -t : t;
}

// Steering inside or towards the home ellipse, at the agent's new point.
void SteerHome(AttachedComponent& c, f32 x, f32 z, f32 dt) {
  const AgentParamRow& p = Row(c);
  const TypeNodeRoot& r = c.mid.root;
  const f32 cx = c.homeArea[0], cz = c.homeArea[1];
  // Dividing by the half-axes turns the ellipse into a unit circle, so q is below 1 inside and
  // above 1 outside. With half-axes 4 and 2, a point 2 along x from the centre has u 0.5 and q
  // 0.25.
  const f32 u = (x - cx) * c.inverseHalfAxes[0];
  const f32 v = (z - cz) * c.inverseHalfAxes[1];
  const f32 q = u * u + v * v;
  // Turns are scaled by distance covered, not by time alone, so the path curves alike at different
  // speeds.
  const f32 pace = c.speed * dt;
  if (q > FamilyOne) {
    c.state = 1;
    // Aim at the rim point across the centre.
    const f32 k = FamilyOne / SquareRoot(q);
    // The factor k brings (u, v) onto the unit circle and the minus sign takes the opposite side.
    // Around the origin with half-axes 4 and 2, an agent at (8, 0) has u 2, q 4 and k 0.5, and
    // aims at (-4, 0).
    const f32 px = cx - c.homeArea[2] * u * k;
    const f32 pz = cz - c.homeArea[3] * v * k;
    const f32 t = p.returnTurnBase + p.turnSpread * Draw();
    Turn(c, Toward(r, px - x, pz - z, t) * pace);
    return;
  }
  c.state = 2;
  const f32 inner = p.innerRatio;
  // Near the centre the agent turns at random. If wanderSpread is 2, draws of 0 and 0.5 give -1
  // and 0 times turnSpread.
  if (q <= inner * inner) {
    Turn(c, p.turnSpread * (Draw() * AgentTuningValues().wanderSpread - FamilyOne) * pace);
    return;
  }
  // Between the inner zone and the rim the turn points at the centre and strengthens as q
  // approaches 1.
  const f32 t = q * p.ringTurnGain + p.ringTurnSpread * Draw();
  Turn(c, Toward(r, cx - x, cz - z, t) * pace);
}

}  // namespace

AgentTuning& AgentTuningValues() { return g_tuning.get(); }

// guest 0x824C7260
u32 AttachedComponent::PlaceAtCreator(u32 component, u32 creator, u32 set) {
  AttachedComponent& c = A(component);
  TypeNodeRoot& r = c.mid.root;
  const TypeNodeRoot& from = NodeRoot(creator);
  // One draw serves both the sideways offset and the heading change, so the two stay tied
  // together: with both spreads positive, an agent set off to the positive side also turns that
  // way.
  const f32 spread = Draw() - AgentTuningValues().randomOffset;
  const f32 lateral = Load<f32>(creator + kCreatorLateralSpread) * spread;
  // The offset runs at right angles to the creator's facing: at angle 0 a lateral value of 0.5
  // changes only posY.
  r.posX = from.posX + lateral * -f32{from.angleSin};
  r.posY = from.posY + lateral * from.angleCos;
  r.posZ = FamilyZero;
  c.gaitPhase = FullTurn * Draw();
  c.heading = Wrap(from.angle + Load<f32>(creator + kCreatorHeadingSpread) * spread);
  ShowHeading(c);
  // The cell is taken over from the creator, not worked out for the offset point; the first Update
  // that moves the agent computes its own.
  r.cellIndex = from.cellIndex;
  r.cellColumn = from.cellColumn;
  r.cellRow = from.cellRow;
  // An agent starting in an entry cell skips the fade-in.
  if ((CellFlag(set, r.cellIndex) & kEntryCell) != 0) {
    c.fadeIn = kFadeInCeiling;
  }
  SetOwner(component, creator);
  return 1;
}
GUEST_FUNCTION(0x824C7260, AttachedComponent::PlaceAtCreator);

u32 AttachedComponent::FindTarget(u32 component) {
  const AttachedComponent& c = A(component);
  const u32 set = c.mid.root.owner;
  if (set == 0 || WindingDown(set)) {
    return 0;
  }
  GuestStackFrame out(4);
  // The first float of the variant record is the search reach.
  const f32 reach = Load<f32>(c.variantRecord);
  const s32 n = TypeNodeSet::QueryNeighbours(set, component, reach, 0, out.address(), kTargetKinds);
  const u32 entries = Load<u32>(out.address());
  u32 best = 0;
  f32 best_d2 = 0.0f;
  for (s32 i = 0; i < n; ++i) {
    const NeighbourEntry& e = *Translate<NeighbourEntry>(entries + 12 * static_cast<u32>(i));
    // The first entry seeds the search and later ones must be strictly nearer, so a tie keeps the
    // earlier node. An empty result leaves best at 0.
    if (i == 0 || e.d2 < best_d2) {
      best = e.node;
      best_d2 = e.d2;
    }
  }
  return best;
}

void AttachedComponent::TouchTarget(u32 component, u32 target) {
  const AgentParamRow& p = Row(A(component));
  const f32 contact = p.contactAmount;
  const f32 splash = p.splashAmount;
  const f32 splash_radius = p.splashRadius;
  const u32 set = A(component).mid.root.owner;
  s32 n = 0;
  u32 copy = 0;
  u32 heap_copy = 0;
  std::optional<GuestStackFrame> out;
  std::optional<GuestStackFrame> stack_copy;
  if (set != 0) {
    NodeEventSink::Notify(NodeSet(set).eventSink, kTouchedEvent, component);
    out.emplace(4);
    n = TypeNodeSet::QueryNeighbours(set, component, splash_radius, target, out->address(), kTargetKinds);
    // The set's buffer serves its next query, which the target's or a
    // neighbour's call may run: the neighbours are told from a copy.
    if (n > 0) {
      const u32 bytes = 12 * static_cast<u32>(n);
      // Entries take 12 bytes: 16 of them make 192 bytes on the guest stack, and a 17th moves the
      // copy to the heap.
      if (static_cast<u32>(n) <= kStackEntries) {
        stack_copy.emplace(bytes);
        copy = stack_copy->address();
      } else {
        heap_copy = AllocateMemory(bytes);
        copy = heap_copy;
      }
      if (copy == 0) {
        TOL_LOG_WARN(GetCoreLogCategory(), "Agent {:08X}: no memory to copy {} neighbours; they are not told",
                     component, n);
        n = 0;
      } else {
        tol::memory::Copy(copy, Load<u32>(out->address()), bytes);
      }
    }
  }
  // Latched before anyone is told, so during the calls below IsEligibleTarget already refuses on
  // behalf of this agent.
  TypeNode::Latch(component);
  GuestVirtualCall<void>(target, node_slot::Offset(node_slot::kOnAreaValue), component, contact);
  for (s32 i = 0; i < n; ++i) {
    const u32 entry = copy + 12 * static_cast<u32>(i);
    // Neighbours receive the address of their entry in the copy, whereas the target receives the
    // component; the copy must therefore live until the loop is done.
    GuestVirtualCall<void>(Load<u32>(entry), node_slot::Offset(node_slot::kOnAreaValue), entry, splash);
  }
  SetOwner(component, 0);
  if (heap_copy != 0) {
    FreeMemory(heap_copy);
  }
}

void AttachedComponent::Update(u32 component, f32 dt) {
  TypeNodeMid::UpdateParams(component, dt);
  AttachedComponent& c = A(component);
  TypeNodeRoot& r = c.mid.root;
  // A creator that has been latched is let go here, so the agent does not keep it alive.
  if (c.heldNode != 0 && TypeNode::IsLatched(c.heldNode) != 0) {
    SetOwner(component, 0);
  }
  const u32 target = FindTarget(component);
  const AgentParamRow& p = Row(c);
  const AgentTuning& tuning = AgentTuningValues();
  const u32 set = r.owner;
  const bool winding_down = WindingDown(set);

  if (c.fadeIn < kFadeInCeiling) {
    c.fadeIn = c.fadeIn + dt / tuning.fadeInTime;
    if (c.fadeIn > kFadeInCeiling) c.fadeIn = kFadeInCeiling;
  }
  // The gait advances only without a target; pursuit damps the phase further down instead.
  if (target == 0) {
    c.gaitPhase = Wrap(c.gaitPhase + p.gaitRate * c.speed * dt);
  }

  const f32 lifetime = p.lifetime;
  // Normally an agent ages only after entering, with a positive lifetime and no target. A set that
  // is winding down ages all its agents, so even one with lifetime 0 begins to fade.
  const bool ages = (c.state != 0 && lifetime > FamilyZero && target == 0) || winding_down;
  if (ages) {
    c.age = c.age + (winding_down ? dt * tuning.windDownAgeing : dt);
    if (c.age > lifetime) {
      c.fadeOut = c.fadeOut - dt / tuning.fadeOutTime;
    }
    // Past its lifetime the agent fades by dt / fadeOutTime per step, and it is latched only when
    // the fade reaches 0, ending this update before any movement.
    if (!(c.age <= lifetime) && !(c.fadeOut > FamilyZero)) {
      c.fadeOut = FamilyZero;
      TypeNode::Latch(component);
      return;
    }
  }

  if (target == 0) {
    // A lost target leads to state 1, not back to entering; SteerHome sets 2 again once the agent
    // is inside its area.
    if (c.state == 3) c.state = 1;
  } else {
    c.state = 3;
  }
  f32 wanted = c.speed;
  switch (c.state) {
    case 0:
      wanted = p.speedEntering;
      break;
    case 1:
      wanted = c.hasHomeArea != 0 ? p.speedReturning : p.speedLeaving;
      break;
    case 2:
      wanted = p.speedInside;
      break;
    case 3:
      wanted = p.speedPursuing;
      break;
    default:
      break;
  }
  // Speed approaches the wanted value by a limited step and is clamped there, so it cannot swing
  // around it.
  if (wanted > c.speed) {
    const f32 gain = c.state == 3 ? p.accelerationPursuing : p.acceleration;
    c.speed = c.speed + gain * dt;
    if (c.speed > wanted) c.speed = wanted;
  } else if (wanted < c.speed) {
    c.speed = c.speed - p.deceleration * dt;
    if (c.speed < wanted) c.speed = wanted;
  }

  const f32 d = c.speed * dt;
  // Uses the angle shown by the previous step, wobble included; the steering below takes effect on
  // the next move.
  const f32 x = r.posX + r.angleCos * d;
  const f32 z = r.posY + r.angleSin * d;
  GuestStackFrame out(8);
  // A point off the grid, or a missing set, ends the agent with its old position and cell
  // unchanged.
  if (set == 0 || !TypeNodeSet::PointToColumnRow(set, out.address(), out.address() + 4, x, z)) {
    c.state = 0;
    TypeNode::Latch(component);
    return;
  }
  const s32 column = Load<s32>(out.address());
  const s32 row = Load<s32>(out.address() + 4);
  r.posX = x;
  r.posY = z;
  r.cellIndex = TypeNodeSet::CellIndex(set, column, row);
  r.cellColumn = column;
  r.cellRow = row;

  if (target == 0) {
    // Entering lasts until the agent reaches a cell without the entry flag. Without a home area it
    // then simply keeps its heading.
    if (c.state == 0) {
      if ((CellFlag(set, r.cellIndex) & kEntryCell) == 0) c.state = 1;
    } else if (c.hasHomeArea != 0) {
      SteerHome(c, x, z, dt);
    }
  } else {
    // Phases beyond half a turn become negative, 0.75 turn turning into -0.25, so the damping
    // shrinks the wobble to zero by the shorter way.
    if (c.gaitPhase > kHalfTurn) c.gaitPhase = c.gaitPhase - FullTurn;
    c.gaitPhase = c.gaitPhase * tuning.pursuitWobbleDamping;
    const TypeNodeRoot& t = NodeRoot(target);
    const f32 dx = t.posX - x;
    const f32 dz = t.posY - z;
    const f32 q = dx * dx + dz * dz;
    f32 reach = r.radius + t.radius;
    if (reach < tuning.minContactDistance) reach = tuning.minContactDistance;
    // Squared distances are compared, which leaves the root to the case without contact.
    // TouchTarget latches the agent, so nothing may follow it here.
    if (q <= reach * reach) {
      TouchTarget(component, target);
      return;
    }
    const f32 n = FamilyOne / SquareRoot(q);
    const f32 ux = dx * n;
    const f32 uz = dz * n;
    const f32 dot = uz * r.angleSin + ux * r.angleCos;
    // The turn grows with the error: 1 - dot is 0 facing the target, 1 at a right angle and 2
    // facing away.
    const f32 turn = tuning.pursuitTurnGain * (FamilyOne - dot) * p.pursuitTurnRate * dt;
    const bool positive = !(r.angleCos * uz - r.angleSin * ux < 0.0f);
    Turn(c, positive ? turn : -turn);
    // A turn past the target's direction ends on it.
    const f32 h = c.heading;
    const f32 side = std::cos(h) * uz - std::sin(h) * ux;
    // The side is taken again with the new heading; a changed sign means the turn overshot, and
    // the heading is set to the exact direction.
    if (positive ? side < 0.0f : side >= 0.0f) {
      c.heading = AngleOfVector2(uz, ux);
    }
  }
  ShowHeading(c);
}
GUEST_FUNCTION(a::kAttachedComponentUpdate, AttachedComponent::Update);

void AttachedComponent::Detach(u32 component) {
  // Dropping the link is harmless to repeat: with no node held, HoldNode releases nothing, so
  // Detach, Teardown and Destruct can each do it in turn.
  SetOwner(component, 0);
  TypeNodeBase::ReleaseLinks(component);
}
GUEST_FUNCTION(a::kAttachedComponentDetach, AttachedComponent::Detach);

void AttachedComponent::Teardown(u32 component) {
  SetOwner(component, 0);
  TypeNodeMid::ResetLinks(component);
}
GUEST_FUNCTION(a::kAttachedComponentTeardown, AttachedComponent::Teardown);
