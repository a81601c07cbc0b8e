#include "port/game/core/sound_control/sound_control_services.h"

#include <cmath>

#include "kit/system/call_log.h"
#include "port/game/core/containers/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {

GuestGlobal<be<u32>> g_clock("ClockElapsed");

}  // namespace

void ObjectSystem::PostToSecondList(u32 /*object*/) {
  if (const u32 list = SecondList(); list != 0) {
    auto& l = *Translate<FrameworkObjectList>(list);
    l.count = l.count + 1;
  }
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
  return kind < kKindLimit ? Load<u8>(kActionKindSubStates + kind * 2 + which) : u8{0};
}
}  // namespace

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

u32 ActionSystem::StartKind(u32 kind) { return ActionRoot::StartKind(kind); }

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
