/*
 * Looks up global state variables in the tree under the fixed root slot. Find answers the address
 * of the value inside the node, or the shared nil value on a miss, so its answer is never 0.
 */
#include "port/game/script/state/state_variable_tree.h"

// guest 0x824A26E0
u32 StateVariableTree::Find(u32 key) {
  u32 node = Find(kStateVariableRootSlot, key);
  // The value lies 4 bytes into the node, so a node at 0x1000 answers 0x1004.
  return node ? node + static_cast<u32>(offsetof(StateVariableNode, value)) : kStateTreeNilValue;
}
static const tol::runtime::GuestFunctionRegistrar kFindEntry(
    0x824A26E0, ::GuestEntry<static_cast<u32 (*)(u32)>(&StateVariableTree::Find)>, "StateVariableTree::Find");

// guest 0x824A2730
u8 StateVariableTree::Contains(u32 key) { return Find(kStateVariableRootSlot, key) != 0 ? 1 : 0; }
GUEST_FUNCTION(0x824A2730, StateVariableTree::Contains);
