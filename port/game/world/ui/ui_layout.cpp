#include "port/game/world/ui/ui_layout.h"

#include "port/game/core/memory/allocation_wrappers.h"

namespace {
const GuestGlobal<be<u32>> g_layout_registry(0x83082BD0);
constexpr u32 kMaxLayoutTreeDepth = 64;
}  // namespace

be<u32>& UiLayoutTreeRoot() { return g_layout_registry.get(); }

// guest 0x82114528
u32 FindUiLayoutById(const be<u32>* identifier) {
  if (identifier == nullptr) {
    return 0;
  }
  const u32 id = *identifier;
  u32 node = UiLayoutTreeRoot();
  for (u32 depth = 0; node != 0 && depth < kMaxLayoutTreeDepth; ++depth) {
    const auto& layout = *Translate<UiLayout>(node);
    const u32 key = layout.identifier;
    if (key == id) {
      return node;
    }
    node = id > key ? u32{layout.treeRight} : u32{layout.treeLeft};
  }
  return 0;
}
GUEST_FUNCTION(0x82114528, FindUiLayoutById);

// guest 0x8242A020
// Destroying the widget instances registered under the entries' keys comes
// with the registry's destroy operation; here the entries are emptied and
// the instance block freed.
void UiLayout::Deactivate(UiLayout* layout) {
  if (layout == nullptr || !layout->active) {
    return;
  }
  layout->active = 0;
  const u32 count = layout->entryCount != 0u ? Load<u32>(layout->entryCount) : 0u;
  const u32 entries = layout->entries;
  for (u32 i = 0; entries != 0 && i < count; ++i) {
    Store<u32>(entries + i * 8 + 4, 0);
  }
  if (layout->instanceBlock != 0u) {
    crt::free(layout->instanceBlock);
    layout->instanceBlock = 0u;
  }
}
GUEST_FUNCTION(0x8242A020, UiLayout::Deactivate);
