/*
 * Builds the action node, starts a kind on the root, and advances it update by update until its
 * steps run out. An update first passes the time to the node's object list and sequencer, even
 * when the node is idle, and then either polls the target the node waits for or runs the kind's
 * handler. Handlers move the sub-state on, and the node goes idle once it is one past the last
 * step in the kind's row of the step table. Skipping uses the same path, by jumping to the last
 * step and updating with no time.
 */
#include "port/game/sound/actions/action_node.h"

#include <array>

#include "port/game/sound/actions/object_list.h"
#include "port/game/sound/actions/sequencer.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace slot = framework_slot;

// The record calls none of its own operations; its table has the base
// destroy only.
const GuestGlobal<std::array<be<u32>, 1>> g_class_table("ActionNode class table",
                                                        std::array<be<u32>, 1>{be<u32>{orv::addr::kActionNodeDestroy}});

// N counts the terminating zero, so the array sizes below must be the text's length plus one: 17
// for the sixteen letters of ActionObjectList.
template <size_t N>
std::array<char, N> Text(const char (&text)[N]) {
  std::array<char, N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = text[i];
  }
  return out;
}
const GuestGlobal<std::array<char, 17>> g_list_name("ActionNode list name", Text("ActionObjectList"));
const GuestGlobal<std::array<char, 16>> g_sequencer_name("ActionNode sequencer name", Text("ActionSequencer"));

// The image's step table: every kind starts at sub-state 0.
struct StepTable {
  // Each row is two bytes, the first step and then the last, so kind k is found at k * 2 and k * 2
  // + 1.
  StepTable() {
    for (u32 kind = 0; kind < kActionStepRows; ++kind) {
      rows[kind * 2] = 0;
      rows[kind * 2 + 1] = kActionLastSubStates[kind];
    }
    tol::memory::RegisterGlobalInitializer(kActionStepTable, rows.data(), static_cast<u32>(rows.size()));
  }
  std::array<u8, kActionStepRows * 2> rows{};
};
const StepTable g_step_table;

// The table is created on first use, so a handler can be set during static initialization,
// whichever file is initialized first.
std::array<ActionNode::KindHandler, kActionStepRows>& Handlers() {
  static std::array<ActionNode::KindHandler, kActionStepRows> handlers{};
  return handlers;
}

ActionNode& N(u32 node) { return *Translate<ActionNode>(node); }

u8 LastSubState(u32 kind) { return Load<u8>(kActionStepTable + kind * 2 + 1); }

u32 DestroyNode(u32 node, u32 /*flags*/) {
  NamedObject::DestructBase(node);
  return node;
}
GUEST_FUNCTION(orv::addr::kActionNodeDestroy, DestroyNode);

}  // namespace

u32 ActionNode::ClassTable() { return g_class_table.address(); }

ActionNode::KindHandler ActionNode::SetKindHandler(u32 kind, KindHandler handler) {
  // The inline kind is refused because UpdateKind never looks up a handler for it. A null answer
  // can mean a refusal or that no handler was set before.
  if (kind < kFirstActionKind || kind > kLastActionKind || kind == kInlineActionKind) {
    return nullptr;
  }
  const KindHandler previous = Handlers()[kind];
  Handlers()[kind] = handler;
  return previous;
}

// guest 0x823D8440
u32 ActionNode::Construct(u32 node) {
  ActionNode& n = N(node);
  n.classTable = ClassTable();
  n.waiting = 0;
  n.target = 0;
  n.reserved16 = 0;
  n.reserved20 = 0;
  n.reserved24 = 0;
  n.reserved28 = 0;
  n.clock = 0;
  n.kind = 0;
  n.state = ActionState::kIdle;
  n.subState = 0;
  n.reserved52[0] = n.reserved52[1] = n.reserved52[2] = 0;
  n.reserved56 = 0;
  const u32 registry = ObjectRegistryInstance();
  // Either allocation may fail and leave a zero, which Update and the list steps check for. The
  // list is built first because the sequencer is given its address, which may then be zero.
  u32 list = AllocateFrameworkMemory(sizeof(ObjectListRecord));
  if (list != 0) {
    list = ObjectList::Construct(list, g_list_name.address(), registry, kListCapacity);
  }
  n.objectList = list;
  u32 sequencer = AllocateFrameworkMemory(sizeof(Sequencer));
  if (sequencer != 0) {
    sequencer = Sequencer::Construct(sequencer, g_sequencer_name.address(), registry, kSequencerCapacity, list);
  }
  N(node).sequencer = sequencer;
  return node;
}
GUEST_FUNCTION(0x823D8440, ActionNode::Construct);

// guest 0x823D8318
u32 ActionNode::Update(u32 node, u32 elapsed) {
  if (const u32 list = N(node).objectList; list != 0) {
    GuestVirtualCall<u32>(list, slot::kUpdate, elapsed);
  }
  if (const u32 sequencer = N(node).sequencer; sequencer != 0) {
    GuestVirtualCall<u32>(sequencer, slot::kUpdate, elapsed);
  }
  switch (N(node).state.value()) {
    case ActionState::kRunning:
    case ActionState::kAlsoRunning:
    case ActionState::kFinishing:
      return UpdateKind(node, elapsed);
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x823D8318, ActionNode::Update);

u32 ActionNode::UpdateKind(u32 node, u32 elapsed) {
  ActionNode& n = N(node);
  n.clock = n.clock + elapsed;
  if (n.waiting == 1) {
    const u32 target = n.target;
    // No time-out: a target that never goes idle holds the action.
    if (target == 0 || (GuestVirtualCall<u32>(target, slot::kIsBusy) & 0xFF) == 0) {
      // Leaving the wait uses up this update: the next step runs in the following one, and the end
      // test below is not reached. If the wait was on the last step, the node therefore ends one
      // update later.
      n.waiting = 0;
      n.subState = n.subState + 1;
    }
    return 0;
  }
  const u32 kind = n.kind;
  if (kind > kLastActionKind) {
    // Only a damaged record gets here: there is no row to end it by.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Action kind {} has no steps; the action is ended", kind);
    n.state = ActionState::kIdle;
    n.kind = 0;
    n.subState = 0;
    n.step = 0;
    return 0;
  }
  u32 answer = 0;
  if (kind == kInlineActionKind) {
    RunKind14(node, elapsed);
  } else if (const KindHandler handler = Handlers()[kind]; handler != nullptr) {
    answer = handler(node, elapsed);
  }
  ActionNode& after = N(node);
  // An exact match with one past the last step. A kind whose last step is 13 ends when its handler
  // sets 14, in that same update.
  if (after.subState == u32{LastSubState(kind)} + 1) {
    after.state = ActionState::kIdle;
    after.kind = 0;
    after.subState = 0;
    after.step = 0;
  }
  return answer != 0 ? 1 : 0;
}

u32 ActionNode::RunKind14(u32 node, u32 /*elapsed*/) {
  ActionNode& n = N(node);
  if (n.subState == 0u || n.subState == 1u) {
    n.subState = 2;
  }
  return 0;
}

// guest 0x823D83C8
u32 ActionNode::SkipToEnd(u32 node) {
  ActionNode& n = N(node);
  if (n.state == ActionState::kIdle) {
    return 1;
  }
  n.state = ActionState::kFinishing;
  // A kind past the table has no last step; its update ends it.
  if (n.kind <= kLastActionKind) {
    // While the node waits on its target, the update below runs no step. The last step is then
    // passed over when the wait ends, because the wait itself adds one to it.
    n.subState = LastSubState(n.kind);
  }
  Update(node, 0);
  return 0;
}
GUEST_FUNCTION(0x823D83C8, ActionNode::SkipToEnd);

u32 ActionRoot::SkipToEnd() { return ActionNode::SkipToEnd(ActionRootInstance()); }

// guest 0x823EAE30
u32 ActionRoot::StartKind(u32 kind) {
  const u32 root = ActionRootInstance();
  // A kind past the table would read another table's bytes as its steps,
  // and kind 0 never ends.
  if (root == 0 || kind < kFirstActionKind || kind > kLastActionKind) {
    return 1;
  }
  ActionNode& node = N(root);
  // A running action is never replaced. The caller gets 1 and has to skip it or let it end first.
  if (node.state != ActionState::kIdle) {
    return 1;
  }
  node.kind = kind;
  node.clock = 0;
  node.subState = Load<u8>(kActionStepTable + kind * 2);
  node.state = ActionState::kRunning;
  node.step = 0;
  return 0;
}
GUEST_FUNCTION(0x823EAE30, ActionRoot::StartKind);
