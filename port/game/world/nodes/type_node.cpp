#include "port/game/world/nodes/type_node.h"

#include <cmath>

namespace {

const GuestGlobal<TypeNodeClassTables> g_class_tables("TypeNodeClassTables");

// The grid record that opens every node set: columns, cells in an odd
// column, cells in an even column, cells in a column pair, cell count.
struct GridHead {
  be<s32> columns;
  be<s32> oddColumnRows;
  be<s32> rows;
  be<s32> pairStride;
  be<s32> cellCount;
};

}  // namespace

TypeNodeClassTables& TypeNodeClassTableWords() { return g_class_tables.get(); }

u32 TypeNode::Construct(u32 node) {
  Store<u32>(node, TypeNodeClassTableWords().root);
  Store<u8>(node + kKindOffset, kRootKind);
  Store<s32>(node + kRefCountOffset, 1);
  return node;
}

u32 TypeNode::ResetVtable(u32 node) {
  Store<u32>(node, TypeNodeClassTableWords().root);
  return node;
}

void TypeNode::Refresh(u32 node_set, s32 cell, u32 x_address, u32 y_address) {
  const GridHead& grid = *Translate<GridHead>(node_set);
  s32 stride = grid.pairStride;
  if (!GuestCheck(cell >= 0 && cell < grid.cellCount && stride > 0)) {
    return;
  }
  s32 pair = cell / stride;
  s32 rest = cell - pair * stride;
  s32 column = 2 * pair;
  s32 row = rest;
  if (rest >= grid.rows) {
    column += 1;
    row -= grid.rows;
  }
  f32 x = std::fmaf(static_cast<f32>(column), kGridColumnStep, kGridOriginX);
  f32 y = static_cast<f32>(row) + ((column & 1) != 0 ? kGridOddColumnOffsetY : kGridEvenColumnOffsetY);
  Store<f32>(x_address, x);
  Store<f32>(y_address, y);
}
