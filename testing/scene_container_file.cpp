#include "testing/scene_container_file.h"

#include "port/generated/default/orvendrake_pch.h"

namespace orv::testing {

void ForEachContainerPointer(tol::u32 container, tol::u32 limit, const std::function<bool(tol::u32, tol::u32)>& holds,
                             const std::function<tol::u32(tol::u32, tol::u32)>& visit) {
  // The visit answers the word's value as the walk is to follow it.
  auto follow = [&](tol::u32 word, tol::u32 bytes) -> tol::u32 { return holds(word, 4) ? visit(word, bytes) : 0u; };
  if (!holds(container, 24)) {
    return;
  }
  const tol::u32 nodes = follow(container + 4, 1);
  const tol::u32 node_count = Load<tol::u32>(container);
  for (tol::u32 i = 0; i < node_count && i < limit && nodes != 0; ++i) {
    // An item is bound when its node count is not 0; its node table leads
    // to the root node, whose +12 is the name text.
    const tol::u32 node = follow(nodes + 4 * i, 16);
    if (node == 0 || !holds(node, 16) || Load<tol::u32>(node + 8) == 0) {
      continue;
    }
    const tol::u32 table = follow(node + 12, 4);
    if (table == 0 || !holds(table, 4)) {
      continue;
    }
    const tol::u32 root = follow(table, 16);
    if (root != 0 && holds(root, 16)) {
      follow(root + 12, 1);
    }
  }
  const tol::u32 groups = follow(container + 20, 1);
  const tol::u32 group_count = Load<tol::u32>(container + 16);
  for (tol::u32 g = 0; g < group_count && g < limit && groups != 0; ++g) {
    follow(groups + 12 * g + 8, 1);
  }
}

}  // namespace orv::testing
