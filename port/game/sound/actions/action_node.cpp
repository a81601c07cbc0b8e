#include "port/game/sound/actions/action_node.h"

#include "port/game/sound/framework/framework_globals.h"

// guest 0x823EAE30
u32 ActionRoot::StartKind(u32 kind) {
  const u32 root = ActionRootInstance();
  // A kind past the table would read another table's bytes as its steps.
  if (root == 0 || kind < kFirstActionKind || kind > kLastActionKind) {
    return 1;
  }
  ActionNode& node = *Translate<ActionNode>(root);
  if (node.state != 0u) {
    return 1;
  }
  node.kind = kind;
  node.clock = 0;
  node.subState = Load<u8>(kActionStepTable + kind * 2);
  node.state = ActionNode::kRunning;
  node.step = 0;
  return 0;
}
GUEST_FUNCTION(0x823EAE30, ActionRoot::StartKind);
