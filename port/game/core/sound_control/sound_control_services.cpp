#include "port/game/core/sound_control/sound_control_services.h"

#include <cmath>

#include "kit/system/call_log.h"
#include "port/game/core/containers/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {

GuestGlobal<be<u32>> g_first_list("ObjectSystemFirstList");
GuestGlobal<be<u32>> g_second_list("ObjectSystemSecondList");
GuestGlobal<be<u32>> g_third_list(0x8267D71C);
GuestGlobal<be<u32>> g_clock("ClockElapsed");
GuestGlobal<be<u32>> g_action_root(0x8267D6EC);

}  // namespace

u32 ObjectSystem::FirstList() { return g_first_list.get(); }
u32 ObjectSystem::SecondList() { return g_second_list.get(); }
u32 ObjectSystem::ThirdList() { return g_third_list.get(); }
void ObjectSystem::SetLists(u32 first, u32 second, u32 third) {
  g_first_list.get() = first;
  g_second_list.get() = second;
  g_third_list.get() = third;
}

void ObjectSystem::PostToSecondList(u32 /*object*/) {
  if (const u32 list = SecondList(); list != 0) {
    auto& l = *Translate<FrameworkObjectList>(list);
    l.count = l.count + 1;
  }
}

void ObjectList::Reset(u32 list, u32 /*flag*/) {
  auto& l = *Translate<FrameworkObjectList>(list);
  l.count = 0;
  l.state = 0;
  l.resets = l.resets + 1;
}

namespace {
// A kind's sub-state byte; a kind past any real one (a script's stray
// value) reads no table and takes 0.
u8 KindSubState(u32 kind, u32 which) {
  constexpr u32 kKindLimit = 0x10000;
  return kind < kKindLimit ? Load<u8>(kActionKindSubStates + kind * 2 + which) : u8{0};
}
}  // namespace

be<u32>& ActionRootInstance() { return g_action_root.get(); }

// guest 0x823EB468
u32 ActionSystem::EnsureRoot() {
  if (ActionRootInstance() == 0u) {
    if (const u32 root = AllocateMemory(ActionNode::kSize); root != 0) {
      tol::memory::Fill(root, 0, ActionNode::kSize);
      ActionRootInstance() = root;
    }
  }
  return ActionRootInstance() == 0u ? 1u : 0u;
}
GUEST_FUNCTION(0x823EB468, ActionSystem::EnsureRoot);

// guest 0x823EAE30
void ActionSystem::StartKind(u32 kind) {
  const u32 root = ActionRootInstance();
  if (root == 0) {
    return;
  }
  ActionNode& node = *Translate<ActionNode>(root);
  if (node.state != 0u) {
    return;
  }
  node.kind = kind;
  node.clock = 0;
  node.subState = KindSubState(kind, 0);
  node.state = 1;
  node.word48 = 0;
}
GUEST_FUNCTION(0x823EAE30, ActionSystem::StartKind);

// guest 0x823D83C8
void ActionNode::Start(u32 node) {
  ActionNode& n = *Translate<ActionNode>(node);
  if (n.state == 0u) {
    return;
  }
  n.state = kEndState;
  n.subState = KindSubState(n.kind, 1);
  tol::system::CallLog::Record("ActionNode::Update");
}
GUEST_FUNCTION(0x823D83C8, ActionNode::Start);

void Clock::Update(u32 value) { g_clock.get() = g_clock.get() + value; }
u32 Clock::Elapsed() { return g_clock.get(); }

void ActionSystem::Run(u32 /*value*/) {
  if (const u32 queue = CommandQueue::Instance(); queue != 0) {
    auto& q = *Translate<CommandQueueRecord>(queue);
    if (q.readIndex != q.writeIndex) {
      q.readIndex = q.readIndex + 1;
    }
  }
}

// guest 0x823E3050
u32 GainToAttenuationU16(f32 level) {
  const f64 floor = Load<f64>(kAttenuationFloorDouble);
  if (!(static_cast<f64>(level) >= floor)) {
    return 10000;
  }
  const f64 product = std::log10(static_cast<f64>(level)) * static_cast<f64>(Load<f32>(kAttenuationFactorFloat));
  if (product > static_cast<f64>(Load<f32>(kAttenuationLimitFloat))) {
    return 10000;
  }
  return static_cast<u32>(TruncateToS32(product)) & 0xFFFF;
}
GUEST_FUNCTION(0x823E3050, GainToAttenuationU16);
