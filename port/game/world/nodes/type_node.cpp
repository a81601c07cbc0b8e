/*
 * Sets a node's root record to its unowned starting state, and puts the root class table back when
 * a node is destroyed.
 */
#include "port/game/world/nodes/type_node.h"

u32 TypeNode::Construct(u32 node) {
  TypeNodeRoot& n = NodeRoot(node);
  n.classTable = TypeNodeClassTableWords().root;
  n.refCount = 1;
  n.owner = 0;
  n.ownerIndex = -1;
  n.kind = kRootKind;
  n.name = 0;
  n.posX = FamilyZero;
  n.posY = FamilyZero;
  n.posZ = FamilyZero;
  n.angle = FamilyZero;
  n.angleSin = FamilyZero;
  // One, to match an angle and sine of zero.
  n.angleCos = FamilyOne;
  n.radius = NodeDefaultRadius();
  n.cellIndex = -1;
  n.cellColumn = -1;
  n.cellRow = -1;
  n.retired = 0;
  n.userWord = 0;
  return node;
}

u32 TypeNode::ResetVtable(u32 node) {
  NodeRoot(node).classTable = TypeNodeClassTableWords().root;
  return node;
}
