#include "port/game/core/ui/ui_global_block.h"

#include <array>

#include "port/game/world/ui/ui_layout.h"

namespace {
GuestGlobal<UiGlobalBlock> g_ui_block("UiGlobalBlock");
// Deeper than the layout tree's balance lets it grow, and more layouts than
// any game data registers.
constexpr u32 kMaxLayoutTreeDepth = 64;
constexpr u32 kMaxLayouts = 1u << 16;
}  // namespace

UiGlobalBlock& GetUiGlobalBlock() { return g_ui_block.get(); }
u32 UiGlobalBlockAddress() { return g_ui_block.address(); }

void DeactivateAllUiLayouts() {
  std::array<u32, kMaxLayoutTreeDepth * 2> pending{};
  u32 count = 0;
  if (u32 root = UiLayoutTreeRoot()) {
    pending[count++] = root;
  }
  // Damaged links could make the walk endless; it stops at the bounds.
  for (u32 visits = 0; count > 0 && GuestCheck(visits < kMaxLayouts); ++visits) {
    u32 node = pending[--count];
    auto* layout = Translate<UiLayout>(node);
    for (u32 child : {u32{layout->treeLeft}, u32{layout->treeRight}}) {
      if (child != 0 && GuestCheck(count < pending.size())) {
        pending[count++] = child;
      }
    }
    UiLayout::Deactivate(layout);
  }
}
