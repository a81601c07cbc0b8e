#include "port/game/render/components/state_machine_component.h"

#include "kit/system/call_log.h"
#include "port/game/core/containers/engine_destructors.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/layers/frame_step.h"

namespace {

StateMachineComponent& C(u32 component) { return *Translate<StateMachineComponent>(component); }

// Longest chain the unlink follows before it calls the list broken.
constexpr u32 kMaxListLength = 1u << 16;

constexpr u32 kRequestBits = StateMachineComponent::kPopRequest | StateMachineComponent::kReplaceRequest |
                             StateMachineComponent::kPushRequest | StateMachineComponent::kFinishRequest;

void SetBusy(StateMachineComponent& c) { c.flags = c.flags | StateMachineComponent::kBusy; }
void ClearBusy(StateMachineComponent& c) { c.flags = c.flags & ~StateMachineComponent::kBusy; }

void CallState(u32 state, u32 slot) { GuestVirtualCall<void>(state, slot); }
void CallStateBusy(StateMachineComponent& c, u32 state, u32 slot) {
  SetBusy(c);
  CallState(state, slot);
  ClearBusy(c);
}
void DeleteState(u32 state) { GuestVirtualCall<u32>(state, state_slot::kDeletingDestructor, 1u); }

// Leaves the top state, deletes it and makes the one below the top.
void LeaveAndDropTop(StateMachineComponent& c) {
  const u32 state = c.top;
  CallState(state, state_slot::kLeave);
  c.top = Load<u32>(state + offsetof(PlayfieldState, next));
  c.depth = c.depth - 1;
  DeleteState(state);
}

void DeletePending(StateMachineComponent& c) {
  if (const u32 pending = c.pending; pending != 0) {
    c.pending = 0;
    DeleteState(pending);
  }
}

void PushPending(StateMachineComponent& c, u32 request) {
  const u32 state = c.pending;
  if (state == 0) {
    c.flags = c.flags & ~request;
    return;
  }
  Store<u32>(state + offsetof(PlayfieldState, next), c.top);
  c.depth = c.depth + 1;
  c.pending = 0;
  c.flags = c.flags & ~request;
  c.top = state;
  CallState(state, state_slot::kEnter);
}

void Pop(StateMachineComponent& c) {
  if (const u32 state = c.top; state != 0) {
    CallStateBusy(c, state, state_slot::kLeave);
    c.top = Load<u32>(state + offsetof(PlayfieldState, next));
    c.depth = c.depth - 1;
    DeleteState(state);
  }
  c.flags = c.flags & ~StateMachineComponent::kPopRequest;
  if (const u32 state = c.top; state != 0) {
    CallStateBusy(c, state, state_slot::kResume);
  }
}

void UnwindToKind(StateMachineComponent& c, u32 kind) {
  SetBusy(c);
  c.targetKind = kind;
  while (c.top != 0u && Load<u32>(c.top + offsetof(PlayfieldState, kind)) != c.targetKind) {
    LeaveAndDropTop(c);
  }
  c.flags = c.flags & 0x07FFFFFF;
  c.targetKind = 0;
  DeletePending(c);
}

void UnwindToDepth(StateMachineComponent& c, u32 depth) {
  SetBusy(c);
  c.targetDepth = depth;
  while (c.top != 0u && static_cast<s32>(c.depth.value()) > static_cast<s32>(c.targetDepth.value())) {
    LeaveAndDropTop(c);
  }
  c.flags = c.flags & 0x03FFFFFF;
  c.targetDepth = 0;
  DeletePending(c);
}

void PopCount(StateMachineComponent& c, u32 count) {
  SetBusy(c);
  c.targetDepth = count;
  while (c.top != 0u && c.targetDepth != 0u) {
    LeaveAndDropTop(c);
    c.targetDepth = c.targetDepth - 1;
  }
  c.flags = c.flags & 0x05FFFFFF;
  DeletePending(c);
}

void Clear(StateMachineComponent& c) {
  SetBusy(c);
  while (c.top != 0u) {
    LeaveAndDropTop(c);
  }
  c.flags = c.flags & 0x07FFFFFF;
  DeletePending(c);
}

void ForwardEvent(u32 component, u32 slot) {
  StateMachineComponent& c = C(component);
  SetBusy(c);
  if (const u32 state = c.top; state != 0) {
    CallState(state, slot);
  }
  ClearBusy(c);
}

// The base class's third operation; what it does is not known yet.
void Operation8(u32 /*component*/) { tol::system::CallLog::Record("StateMachineComponent::Operation8"); }

// The image keeps its base table at 0x82000A5C; the port's lies in its
// globals, away from the image data placed around it.
const GuestClassTable<component_slot::kCount> g_base_table(
    "StateMachineComponent base table",
    {GUEST_CLASS_ENTRY(StateMachineComponentDeletingDestructor), GUEST_CLASS_ENTRY(StateMachineComponent::Update),
     GUEST_CLASS_ENTRY(Operation8), GUEST_CLASS_ENTRY(StateMachineComponent::Tick),
     GUEST_CLASS_ENTRY(StateMachineComponent::ForwardEvent1), GUEST_CLASS_ENTRY(StateMachineComponent::ForwardEvent2),
     GUEST_CLASS_ENTRY(StateMachineComponent::ForwardEvent3), GUEST_CLASS_ENTRY(StateMachineComponent::ForwardEvent4)});

}  // namespace

u32 StateMachineComponent::BaseTable() { return g_base_table.address(); }

void StateMachineComponent::ProcessFlags(u32 component) {
  StateMachineComponent& c = C(component);
  for (;;) {
    const u32 flags = c.flags;
    if ((flags & kRequestBits) == 0) {
      return;
    }
    if ((flags & kFinishRequest) != 0) {
      if ((flags & kFinishToDepth) != 0) {
        UnwindToDepth(c, c.targetDepth);
      } else if ((flags & kFinishCount) != 0) {
        PopCount(c, c.targetDepth);
      } else if (c.targetKind != 0u) {
        UnwindToKind(c, c.targetKind);
      } else {
        Clear(c);
      }
      return;
    }
    if ((flags & kPopRequest) != 0) {
      Pop(c);
    } else if ((flags & kReplaceRequest) != 0) {
      if (const u32 state = c.top; state != 0) {
        CallStateBusy(c, state, state_slot::kLeave);
        c.top = Load<u32>(state + offsetof(PlayfieldState, next));
        c.depth = c.depth - 1;
        DeleteState(state);
      }
      PushPending(c, kReplaceRequest);
    } else {
      if (const u32 state = c.top; state != 0) {
        CallStateBusy(c, state, state_slot::kSuspend);
      }
      PushPending(c, kPushRequest);
    }
  }
}
GUEST_FUNCTION(0x82484908, StateMachineComponent::ProcessFlags);

void StateMachineComponent::EnterState(u32 component, u32 kind) {
  ProcessFlags(component);
  StateMachineComponent& c = C(component);
  if (c.top != 0u) {
    c.flags = c.flags | kPushRequest;
  } else {
    ProcessFlags(component);
    c.flags = c.flags | kReplaceRequest;
  }
  c.pending = CreateStateObject(kind, component);
}
GUEST_FUNCTION(0x82485050, StateMachineComponent::EnterState);

u32 StateMachineComponent::ReplaceState(u32 component, u32 kind) {
  ProcessFlags(component);
  StateMachineComponent& c = C(component);
  c.flags = c.flags | kReplaceRequest;
  c.pending = CreateStateObject(kind, component);
  return c.pending;
}

u32 StateMachineComponent::RequestPop(u32 component) {
  ProcessFlags(component);
  StateMachineComponent& c = C(component);
  c.flags = c.flags | kPopRequest;
  const u32 top = c.top;
  return top != 0 ? Load<u32>(top + offsetof(PlayfieldState, next)) : 0u;
}

void StateMachineComponent::DestroyChildren(u32 component) { Clear(C(component)); }
GUEST_FUNCTION(0x82484080, StateMachineComponent::DestroyChildren);

void StateMachineComponent::Link(u32 component) {
  Store<u32>(component + kListLinkOffset, Load<u32>(kListHead));
  Store<u32>(kListHead, component);
}

void StateMachineComponent::Destroy(u32 component) {
  Store<u32>(component, BaseTable());
  DestroyChildren(component);
  u32 link = kListHead;
  for (u32 steps = 0; steps < kMaxListLength; ++steps) {
    const u32 current = Load<u32>(link);
    if (current == 0) {
      return;
    }
    if (current == component) {
      Store<u32>(link, Load<u32>(component + kListLinkOffset));
      Store<u32>(component + kListLinkOffset, 0);
      return;
    }
    link = current + kListLinkOffset;
  }
  GuestCheck(false);
}
GUEST_FUNCTION(0x82484320, StateMachineComponent::Destroy);

void StateMachineComponent::Update(u32 component) {
  if (const u32 state = C(component).top; state != 0) {
    CallState(state, state_slot::kUpdate);
    ProcessFlags(component);
  }
}

void StateMachineComponent::Tick(u32 component) {
  C(component).stamp = GetFrameCounters().frameCounter;
  ProcessFlags(component);
  if (const u32 state = C(component).top; state != 0) {
    CallState(state, state_slot::kTick);
  }
  ProcessFlags(component);
}

void StateMachineComponent::ForwardEvent1(u32 component) { ForwardEvent(component, state_slot::kEvent1); }
void StateMachineComponent::ForwardEvent2(u32 component) { ForwardEvent(component, state_slot::kEvent2); }
void StateMachineComponent::ForwardEvent3(u32 component) { ForwardEvent(component, state_slot::kEvent3); }
void StateMachineComponent::ForwardEvent4(u32 component) { ForwardEvent(component, state_slot::kEvent4); }
