/*
 * Runs a stack of guest state objects, linked through their next words, by calling the states'
 * operations through their class tables. A request is only a bit in the flags word; ProcessFlags
 * turns it into leave, suspend, enter and resume calls, and the finish variants unwind several
 * states at once. Each call into a state goes through CallState, which counts nesting in one
 * global record shared by all components, so that DeleteState can hold a removed state back until
 * the outermost call has returned. EnterState, ReplaceState and RequestPop process what is already
 * posted before they post their own bit, because the pending word holds a single state.
 */
#include "port/game/render/components/state_machine_component.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/core/classes/engine_destructors.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/layers/frame_step.h"

namespace {

StateMachineComponent& C(u32 component) { return *Translate<StateMachineComponent>(component); }

// Longest chain the unlink follows before it calls the list broken.
constexpr u32 kMaxListLength = 1u << 16;

// The busy bit and the two finish modifiers are left out on purpose: a modifier without
// kFinishRequest starts nothing, and one that survives an unwind can't keep ProcessFlags looping.
constexpr u32 kRequestBits = StateMachineComponent::kPopRequest | StateMachineComponent::kReplaceRequest |
                             StateMachineComponent::kPushRequest | StateMachineComponent::kFinishRequest;

// A state's operation can process its own component's flags again (a state
// that ends itself through its game object's root), and that processing
// may remove the very state whose operation still runs. States removed
// while any state operation runs are therefore deleted only once the
// outermost one has returned.
struct StateCalls {
  static constexpr u32 kMaxDeferred = 64;
  // Number of state operations running at the moment, nested ones included, whichever component
  // they belong to.
  be<u32> depth;
  be<u32> deferredCount;
  // Guest addresses of removed states; only the first deferredCount entries mean anything.
  be<u32> deferred[kMaxDeferred];
};
GuestGlobal<StateCalls> g_state_calls("StateMachineStateCalls");
GuestGlobal<u8> g_vector_operation_logged("StateMachineVectorOperationLogged");

void DeleteNow(u32 state) { GuestVirtualCall<u32>(state, state_slot::kDeletingDestructor, 1u); }

void DeleteDeferred() {
  StateCalls& calls = g_state_calls.get();
  // In removal order; a deleting destructor calls no state operation, so
  // nothing is added meanwhile.
  for (u32 i = 0; i < calls.deferredCount; ++i) {
    DeleteNow(calls.deferred[i]);
  }
  calls.deferredCount = 0;
}

// With no state operation running the state goes at once; otherwise it is queued and CallState
// deletes it later. The caller must have unlinked it first and must not read it afterwards.
void DeleteState(u32 state) {
  StateCalls& calls = g_state_calls.get();
  if (calls.depth == 0u) {
    DeleteNow(state);
    return;
  }
  const u32 count = calls.deferredCount;
  for (u32 i = 0; i < count; ++i) {
    // A state removed twice by nested processing is deleted once.
    if (calls.deferred[i] == state) {
      return;
    }
  }
  // More removals within one state call than any game sequence makes: the
  // state is kept rather than deleted under its running operation.
  if (!GuestCheck(count < StateCalls::kMaxDeferred)) {
    return;
  }
  calls.deferred[count] = state;
  calls.deferredCount = count + 1;
}

// Each state operation must be called through here, or a state removed during the call would be
// deleted while its code still runs. Example: an update (depth 1) that triggers a leave (depth 2)
// comes back to depth 1, so the removed state stays queued until the update itself returns.
void CallState(u32 state, u32 slot) {
  StateCalls& calls = g_state_calls.get();
  calls.depth = calls.depth + 1;
  GuestVirtualCall<void>(state, slot);
  calls.depth = calls.depth - 1;
  if (calls.depth == 0u && calls.deferredCount != 0u) {
    DeleteDeferred();
  }
}

void SetBusy(StateMachineComponent& c) { c.flags = c.flags | StateMachineComponent::kBusy; }
void ClearBusy(StateMachineComponent& c) { c.flags = c.flags & ~StateMachineComponent::kBusy; }

// Busy covers only the state's own call; it is down again before the caller changes the top or
// deletes the state.
void CallStateBusy(StateMachineComponent& c, u32 state, u32 slot) {
  SetBusy(c);
  CallState(state, slot);
  ClearBusy(c);
}

// Leaves the top state, deletes it and makes the one below the top.
void LeaveAndDropTop(StateMachineComponent& c) {
  const u32 state = c.top;
  CallState(state, state_slot::kLeave);
  // Read after the leave has run and before DeleteState, which may release the memory that holds
  // the link.
  c.top = Load<u32>(state + offsetof(PlayfieldState, next));
  c.depth = c.depth - 1;
  DeleteState(state);
}

void DeletePending(StateMachineComponent& c) {
  if (const u32 pending = c.pending; pending != 0) {
    // The word is emptied before the delete, so the component no longer names the state while its
    // destructor runs.
    c.pending = 0;
    DeleteState(pending);
  }
}

// The request argument is the bit to clear, kPushRequest or kReplaceRequest. With no pending state
// that is all that happens.
void EnterPending(StateMachineComponent& c, u32 request) {
  const u32 state = c.pending;
  if (state == 0) {
    c.flags = c.flags & ~request;
    return;
  }
  Store<u32>(state + offsetof(PlayfieldState, next), c.top);
  c.depth = c.depth + 1;
  // Pending word, request bit and top are all settled before the enter call. The enter operation
  // may post or process requests itself, and with the old values still in place it would bring in
  // the same state a second time.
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
  // Cleared before the resume, so that processing started from the resumed state does not pop
  // again. On an empty stack clearing the bit is the whole effect.
  c.flags = c.flags & ~StateMachineComponent::kPopRequest;
  if (const u32 state = c.top; state != 0) {
    CallStateBusy(c, state, state_slot::kResume);
  }
}

// Removes states from the top until one of the wanted kind is on top; that state stays and gets no
// resume. With kinds 3, 2, 1 from the top, kind 2 removes only 3, while kind 9 matches nothing and
// empties the stack.
void UnwindToKind(StateMachineComponent& c, u32 kind) {
  SetBusy(c);
  c.targetKind = kind;
  while (c.top != 0u && Load<u32>(c.top + offsetof(PlayfieldState, kind)) != c.targetKind) {
    LeaveAndDropTop(c);
  }
  // Drops busy and the four request bits, so a push posted along with the finish is forgotten; its
  // state is deleted just below.
  c.flags = c.flags & 0x07FFFFFF;
  c.targetKind = 0;
  DeletePending(c);
}

void UnwindToDepth(StateMachineComponent& c, u32 depth) {
  SetBusy(c);
  c.targetDepth = depth;
  // The comparison is signed: a target of 0xFFFFFFFF counts as -1 and empties the stack. From
  // depth 3 with target 1 two states go. The target is read again on each pass, so a leave
  // operation can move it.
  while (c.top != 0u && static_cast<s32>(c.depth.value()) > static_cast<s32>(c.targetDepth.value())) {
    LeaveAndDropTop(c);
  }
  // Drops kFinishToDepth as well as busy and the requests, but keeps kFinishCount.
  c.flags = c.flags & 0x03FFFFFF;
  c.targetDepth = 0;
  DeletePending(c);
}

// Here targetDepth is a countdown, not a depth: 2 on a stack of three leaves one state. A count of
// 5 on the same stack ends at the empty stack with 2 left in the word.
void PopCount(StateMachineComponent& c, u32 count) {
  SetBusy(c);
  c.targetDepth = count;
  while (c.top != 0u && c.targetDepth != 0u) {
    LeaveAndDropTop(c);
    c.targetDepth = c.targetDepth - 1;
  }
  // Drops busy, the four requests and kFinishCount, but keeps kFinishToDepth.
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

// Passes an event to the top state and does not process the flags: a request the state posts here
// waits for the next processing.
void ForwardEvent(u32 component, u32 slot) {
  StateMachineComponent& c = C(component);
  SetBusy(c);
  if (const u32 state = c.top; state != 0) {
    CallState(state, slot);
  }
  ClearBusy(c);
}

// The base class's third operation takes a 16-byte vector from the game
// object's relay; nothing is known of what it does with it, so it does
// nothing and says so once.
void Operation8(u32 /*component*/, u32 /*vector*/) {
  tol::system::CallLog::Record("StateMachineComponent::Operation8");
  // The call log gets every call, the core log only the first one over all components.
  if (u8& logged = g_vector_operation_logged.get(); logged == 0) {
    logged = 1;
    TOL_LOG_INFO(GetCoreLogCategory(), "The state-machine component's vector operation does nothing");
  }
}

}  // namespace

u32 StateMachineComponentDeletingDestructor(u32 object, u32 flags) {
  StateMachineComponent::Destroy(object);
  return FinishDeletingDestructor(object, flags);
}

namespace {

// The image keeps its base table at 0x82000A5C; the port's lies in its
// globals, away from the image data placed around it.
const GuestClassTable<component_slot::kCount> g_base_table(
    "StateMachineComponent base table",
    {GUEST_CLASS_ENTRY(StateMachineComponentDeletingDestructor), GUEST_CLASS_ENTRY(StateMachineComponent::Update),
     GUEST_CLASS_ENTRY(Operation8), GUEST_CLASS_ENTRY(StateMachineComponent::Tick),
     GUEST_CLASS_ENTRY(StateMachineComponent::ForwardEvent1), GUEST_CLASS_ENTRY(StateMachineComponent::ForwardEvent2),
     GUEST_CLASS_ENTRY(StateMachineComponent::ForwardEvent3), GUEST_CLASS_ENTRY(StateMachineComponent::ForwardEvent4)});

}  // namespace

// The entries follow the byte offsets in component_slot, four bytes each: Tick is the fourth entry
// and so lies at 12, the four events at 16 to 28.
u32 StateMachineComponent::BaseTable() { return g_base_table.address(); }

void StateMachineComponent::Construct(u32 component) {
  StateMachineComponent& c = C(component);
  c.classTable = BaseTable();
  c.name[0] = 0;
  c.owner = 0;
  c.top = 0;
  c.depth = 0;
  c.flags = 0;
  c.reserved = 0;
  c.pending = 0;
  c.targetKind = 0;
  c.targetDepth = 0;
  c.stamp = 0;
  Link(component);
}

void StateMachineComponent::SetName(u32 component, u32 text) {
  StateMachineComponent& c = C(component);
  u32 i = 0;
  for (; text != 0 && i < sizeof(c.name) - 1; ++i) {
    const u8 ch = Load<u8>(text + i);
    if (ch == 0) {
      break;
    }
    c.name[i] = static_cast<char>(ch);
  }
  // Fills the whole rest of the field, not just one terminator, so nothing of a longer earlier
  // name remains. For "Play" that is 28 bytes, for a text of 31 or more characters the last one.
  std::memset(c.name + i, 0, sizeof(c.name) - i);
}

void StateMachineComponent::PushPending(u32 component) {
  StateMachineComponent& c = C(component);
  if (const u32 state = c.pending; state != 0) {
    Store<u32>(state + offsetof(PlayfieldState, next), c.top);
    c.top = state;
    c.depth = c.depth + 1;
  }
}

void StateMachineComponent::ProcessFlags(u32 component) {
  StateMachineComponent& c = C(component);
  for (;;) {
    // Read anew on each pass, since the operations just called may have posted further requests.
    const u32 flags = c.flags;
    if ((flags & kRequestBits) == 0) {
      return;
    }
    if ((flags & kFinishRequest) != 0) {
      // The depth modifier wins when both are set. Without either, a target kind of 0 means the
      // entire stack.
      if ((flags & kFinishToDepth) != 0) {
        UnwindToDepth(c, c.targetDepth);
      } else if ((flags & kFinishCount) != 0) {
        PopCount(c, c.targetDepth);
      } else if (c.targetKind != 0u) {
        UnwindToKind(c, c.targetKind);
      } else {
        Clear(c);
      }
      // The unwind's mask has dropped the other requests too, so a pop or push posted together
      // with a finish is not carried out.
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
      EnterPending(c, kReplaceRequest);
    } else {
      // The suspend comes before the pending word is looked at, so the top is suspended even when
      // no state was made.
      if (const u32 state = c.top; state != 0) {
        CallStateBusy(c, state, state_slot::kSuspend);
      }
      EnterPending(c, kPushRequest);
    }
  }
}
GUEST_FUNCTION(0x82484908, StateMachineComponent::ProcessFlags);

u32 StateMachineComponent::EnterState(u32 component, u32 kind) {
  // An earlier pending state must enter first, or the new one would overwrite it in the pending
  // word. It also decides the choice below, which depends on whether a top exists now.
  ProcessFlags(component);
  StateMachineComponent& c = C(component);
  if (c.top != 0u) {
    c.flags = c.flags | kPushRequest;
  } else {
    ProcessFlags(component);
    c.flags = c.flags | kReplaceRequest;
  }
  c.pending = CreateStateObject(kind, component);
  return c.pending;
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
  // The answer is read before the pop is carried out; the current state stays on top until the
  // flags are processed.
  return top != 0 ? Load<u32>(top + offsetof(PlayfieldState, next)) : 0u;
}

void StateMachineComponent::DestroyChildren(u32 component) { Clear(C(component)); }
GUEST_FUNCTION(0x82484080, StateMachineComponent::DestroyChildren);

// The component must not be on the list yet: linking the head a second time would make it its own
// successor.
void StateMachineComponent::Link(u32 component) {
  Store<u32>(component + kListLinkOffset, Load<u32>(kListHead));
  Store<u32>(kListHead, component);
}

void StateMachineComponent::Destroy(u32 component) {
  // Done before the states go, so a call through the component's table during their leave
  // operations reaches the base operations.
  Store<u32>(component, BaseTable());
  DestroyChildren(component);
  // Holds the address of the word that points at the current component, so the head and a middle
  // entry are unlinked by the same store. A component that is not on the list ends the walk at the
  // 0 link, which makes a second Destroy harmless to the list.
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
  // An empty stack is not processed here: a first state posted by EnterState waits for Tick or a
  // direct ProcessFlags.
  if (const u32 state = C(component).top; state != 0) {
    CallState(state, state_slot::kUpdate);
    ProcessFlags(component);
  }
}

void StateMachineComponent::Tick(u32 component) {
  C(component).stamp = GetFrameCounters().frameCounter;
  // Processed before the tick so that a waiting state enters before its first tick, and again
  // afterwards for what the tick posted. The top is read in between because the first processing
  // may change it.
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
