// Kinds 9, 10, 11, 15, 16 and 18: one fixed object started in a fixed
// pattern, waiting between the steps until it is idle.

#include "port/game/sound/actions/action_kind_steps.h"
#include "port/generated/default/port_addresses.h"

namespace {

using namespace action_steps;
namespace k = action_constants;

// Found: the sequence begins; not found: its last step ends it next update.
void BeginOrEnd(ActionNode& n, u32 target, u32 last) {
  n.target = target;
  if (target != 0) {
    n.waiting = 0;
    n.counter = 0;
    n.subState = 1;
  } else {
    n.subState = last;
  }
}

// Kinds 11 and 18's first step: start when idle, and once more when idle
// after the first start, then wait.
void StartTwice(ActionNode& n, bool count_second) {
  const u32 target = n.target;
  if (IsIdle(target) && n.counter == 1u) {
    Start(target);
    if (count_second) {
      n.counter = 2;
    }
    n.waiting = 1;
  } else if (IsIdle(target)) {
    Start(target);
    n.counter = 1;
  }
}

}  // namespace

u32 ActionNode::RunPlayOnce(u32 node, u32 /*elapsed*/) {
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0:
      BeginOrEnd(n, FindFixed(k::kPlayOnceName, AttenuatedObjectTypeId()), 2);
      break;
    case 1:
      if (n.target != 0u) {
        Start(n.target);
        n.waiting = 1;
      }
      break;
    case 2:
      n.subState = 3;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunPlayOnce, ActionNode::RunPlayOnce);

u32 ActionNode::RunPlayTwice(u32 node, u32 /*elapsed*/) {
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0:
      BeginOrEnd(n, FindFixed(k::kPlayTwiceName, OwnedObjectGroupTypeId()), 2);
      break;
    case 1:
      StartTwice(n, true);
      break;
    case 2:
      n.subState = 3;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunPlayTwice, ActionNode::RunPlayTwice);

u32 ActionNode::RunPlayTwiceSpaced(u32 node, u32 /*elapsed*/) {
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0:
      BeginOrEnd(n, FindFixed(k::kPlayTwiceSpacedName, OwnedObjectGroupTypeId()), 2);
      break;
    case 1: {
      const u32 target = n.target;
      if (IsIdle(target) && n.counter == 2u) {
        Start(target);
        n.counter = 3;
        n.waiting = 1;
      } else if (IsIdle(target) && n.counter == 0u) {
        Start(target);
        n.counter = 1;
      } else if (IsIdle(target) && n.counter == 1u) {
        // The update that sees the first play end only counts it.
        n.counter = 2;
      }
      break;
    }
    case 2:
      n.subState = 3;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunPlayTwiceSpaced, ActionNode::RunPlayTwiceSpaced);

u32 ActionNode::RunRepeatStart(u32 node, u32 /*elapsed*/) {
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0: {
      const u32 target = FindFixed(k::kRepeatStartName, OwnedObjectGroupTypeId());
      BeginOrEnd(n, target, 2);
      if (target != 0) {
        n.stepTime = 0;
      }
      break;
    }
    case 1:
      // stepTime counts updates here: a start every 81, playing or not.
      if (n.counter >= 15u) {
        n.waiting = 1;
        n.stepTime = 0;
        break;
      }
      if (n.stepTime > 80u) {
        n.counter = n.counter + 1;
        n.stepTime = 0;
      }
      if (n.stepTime == 0u) {
        Start(n.target);
        n.waiting = 0;
      }
      n.stepTime = n.stepTime + 1;
      break;
    case 2:
      n.subState = 3;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunRepeatStart, ActionNode::RunRepeatStart);

u32 ActionNode::RunPlayTimed(u32 node, u32 /*elapsed*/) {
  // The node's clock counts from its beginning, look-up included.
  constexpr u32 kPlayTime = 90000;
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0:
      BeginOrEnd(n, FindFixed(k::kPlayTimedName, AttenuatedObjectTypeId()), 3);
      break;
    case 1:
      if (n.target != 0u) {
        Start(n.target);
        n.subState = 2;
      }
      break;
    case 2:
      if (n.clock > kPlayTime) {
        Stop(n.target);
        n.subState = 3;
      }
      break;
    case 3:
      n.subState = 4;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunPlayTimed, ActionNode::RunPlayTimed);

u32 ActionNode::RunGroupAndInstancePlay(u32 node, u32 /*elapsed*/) {
  ActionNode& n = Node(node);
  switch (u32{n.subState}) {
    case 0:
      n.instance = 0;
      BeginOrEnd(n, FindFixed(k::kPlayTwiceName, OwnedObjectGroupTypeId()), 4);
      break;
    case 1:
      StartTwice(n, false);
      break;
    case 2: {
      const u32 instance = GetInstance(n.target);
      n.instance = instance;
      if (instance != 0) {
        n.counter = 0;
        n.subState = 3;
      } else {
        n.subState = 4;
      }
      break;
    }
    case 3: {
      // The wait that follows is on target, whose plays are over by now.
      const u32 instance = n.instance;
      if (IsIdle(instance) && n.counter == 1u) {
        Start(instance);
        n.counter = 2;
      } else if (IsIdle(instance) && n.counter == 2u) {
        n.waiting = 1;
      } else if (IsIdle(instance)) {
        Start(instance);
        n.counter = 1;
      }
      break;
    }
    case 4:
      n.counter = 0;
      n.subState = 5;
      break;
    default:
      break;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kActionNodeRunGroupAndInstancePlay, ActionNode::RunGroupAndInstancePlay);
