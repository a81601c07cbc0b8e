/*
 * Finds a registered layout by identifier, to mark it active or to fetch a text from its
 * definition set; an unknown identifier gives 0.
 */
#include "port/game/core/ui/ui_layout_registry.h"

#include "port/game/core/util/keyed_registry.h"

namespace {
UiLayout* FindLayout(u32 identifier) {
  // The lookup reads its key through a pointer to a big-endian word.
  be<u32> key = identifier;
  const u32 layout = FindUiLayoutById(&key);
  return layout != 0 ? Translate<UiLayout>(layout) : nullptr;
}
}  // namespace

void ActivateUiLayout(UiLayout* layout) {
  if (layout->active) {
    return;
  }
  layout->active = 1;
}

// guest 0x82430E18
u32 ActivateUiLayoutById(u32 identifier, u32, u32) {
  UiLayout* layout = FindLayout(identifier);
  if (layout == nullptr) {
    return 0;
  }
  if (layout->active) {
    return 1;
  }
  ActivateUiLayout(layout);
  return 1;
}
GUEST_FUNCTION(0x82430E18, ActivateUiLayoutById);

u32 FindUiLayoutText(u32 identifier, u32 key) {
  const UiLayout* layout = FindLayout(identifier);
  // A zero definitionSet plus the offset would pass for a valid chain head.
  if (layout == nullptr || layout->definitionSet == 0u) {
    return 0;
  }
  return BinarySearchTableChain(layout->definitionSet + kDefinitionSetTextChain, key);
}
