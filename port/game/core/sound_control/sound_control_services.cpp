/*
 * Keeps small working forms of the sound framework's lists, action nodes and clock in guest
 * memory, and turns a gain into an attenuation. Lists are zeroed, given a shared class table and
 * then only count what is added, so no object is stored in them. The calls with nothing to do
 * record themselves in the call log, where they can be observed. Several functions are also bound
 * to guest addresses, so guest code and the class table reach the same bodies as native callers.
 */
#include "port/game/core/sound_control/sound_control_services.h"

#include <array>
#include <cmath>

#include "kit/system/call_log.h"
#include "platform/crt/crt_math.h"
#include "port/game/core/containers/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/sound_system.h"
#include "port/generated/default/port_addresses.h"

namespace {

GuestGlobal<be<u32>> g_clock("ClockElapsed");

}  // namespace

namespace {

u32 AnswerZero(u32 /*object*/, u32 /*elapsed*/) { return 0; }
GUEST_FUNCTION(orv::addr::kObjectListUpdate, AnswerZero);

// The least tables: the base destroy and an update that does nothing.
std::array<be<u32>, 2> Table(u32 update) {
  std::array<be<u32>, 2> slots{};
  // The slot constants are byte offsets into the table, so dividing by 4 gives the word index.
  slots[framework_slot::kDestroy / 4] = 0x82148C50;
  slots[framework_slot::kUpdate / 4] = update;
  return slots;
}
const GuestGlobal<std::array<be<u32>, 2>> g_list_table("ObjectList class table", Table(orv::addr::kObjectListUpdate));

// The fill has to come first, since it would wipe the name that the base constructor writes; the
// class table is set after that constructor so that this one stands. The capacity is cut to 16
// bits, so 0x10001 becomes 1.
void MakeList(u32 list, u32 size, u32 name, u32 registry, u32 capacity) {
  tol::memory::Fill(list, 0, size);
  NamedObject::ConstructBase(list, name);
  auto& l = *Translate<FrameworkObjectList>(list);
  l.classTable = g_list_table.address();
  l.owner = registry;
  l.capacity = static_cast<u16>(capacity);
}

}  // namespace

// guest 0x823DA588
u32 ObjectList::Construct(u32 list, u32 name, u32 registry, u32 capacity) {
  MakeList(list, kObjectListSize, name, registry, capacity);
  return list;
}
GUEST_FUNCTION(0x823DA588, ObjectList::Construct);

// guest 0x823DB0A8
u32 ObjectList::ConstructLinked(u32 list, u32 name, u32 registry, u32 capacity, u32 bound) {
  MakeList(list, kLinkedListSize, name, registry, capacity);
  Store<u32>(list + kBoundListOffset, bound);
  return list;
}
GUEST_FUNCTION(0x823DB0A8, ObjectList::ConstructLinked);

// guest 0x823D99A0
u32 ObjectList::Add(u32 list, u32 /*object*/) {
  auto& l = *Translate<FrameworkObjectList>(list);
  // With a capacity of 2, two calls answer 0 and the third answers 1 with the count still 2. A
  // capacity of 0 is full from the start.
  if (l.count >= l.capacity) {
    return 1;
  }
  l.count = l.count + 1;
  return 0;
}


void ObjectList::Reset(u32 list, u32 /*flag*/) {
  auto& l = *Translate<FrameworkObjectList>(list);
  l.count = 0;
  l.current = 0;
  l.state = 0;
  l.resets = l.resets + 1;
}

void ObjectList::StopAll(u32 /*list*/) { tol::system::CallLog::Record("ObjectList::StopAll"); }

void ObjectSystem::ResetThirdList(u32 stop) {
  const u32 sequencer = ThirdList();
  const u8 state = Load<u8>(sequencer + kSequencerRunStateOffset);
  // Any other state leaves both the list and the state byte alone. In state 1 or 2 the byte
  // returns to 0 even when the sequencer has no list.
  if (state == 1 || state == 2) {
    if (const u32 list = Load<u32>(sequencer + kSequencerListOffset); list != 0) {
      ObjectList::Reset(list, stop);
    }
    Store<u8>(sequencer + kSequencerRunStateOffset, 0);
  }
}

namespace {
// A kind's sub-state byte; a kind past any real one (a script's stray
// value) reads no table and takes 0.
u8 KindSubState(u32 kind, u32 which) {
  constexpr u32 kKindLimit = 0x10000;
  // Two bytes are kept per kind, so kind 3 with which 1 reads byte 7 of the table.
  return kind < kKindLimit ? Load<u8>(kActionKindSubStates + kind * 2 + which) : u8{0};
}
}  // namespace

// guest 0x823D8440
u32 ActionNode::Construct(u32 node) {
  tol::memory::Fill(node, 0, ActionNode::kSize);
  return node;
}
GUEST_FUNCTION(0x823D8440, ActionNode::Construct);

// guest 0x823D8318
u32 ActionNode::Update(u32 /*node*/, s32 /*elapsed*/) {
  tol::system::CallLog::Record("ActionNode::Update");
  return 0;
}
GUEST_FUNCTION(0x823D8318, ActionNode::Update);

u32 ActionSystem::StartKind(u32 kind) { return ActionRoot::StartKind(kind); }

// guest 0x823D83C8
u32 ActionNode::Start(u32 node) {
  ActionNode& n = *Translate<ActionNode>(node);
  // A node in state 0 is refused with 1 and not touched. Otherwise both state fields are written
  // before the update, which runs with no time elapsed.
  if (n.state == 0u) {
    return 1;
  }
  n.state = kEndState;
  n.subState = KindSubState(n.kind, 1);
  Update(node, 0);
  return 0;
}
GUEST_FUNCTION(0x823D83C8, ActionNode::Start);

// The sum wraps at 2^32; an unsigned difference of two readings stays right across the wrap.
void Clock::Update(u32 value) { g_clock.get() = g_clock.get() + value; }
u32 Clock::Elapsed() { return g_clock.get(); }

// guest 0x823E3050
u32 GainToAttenuationU16(f32 level) {
  // A NaN level fails neither test and truncates to 0.
  if (static_cast<f64>(level) < Load<f64>(kAttenuationFloorDouble)) {
    return 10000;
  }
  // The logarithm and the product are each rounded to single precision.
  const f32 logarithm = static_cast<f32>(crt::log10(static_cast<f64>(level)));
  const f32 value = logarithm * Load<f32>(kAttenuationFactorFloat);
  if (value > Load<f32>(kAttenuationLimitFloat)) {
    return 10000;
  }
  return static_cast<u32>(TruncateToS32(static_cast<f64>(value))) & 0xFFFF;
}
GUEST_FUNCTION(0x823E3050, GainToAttenuationU16);
