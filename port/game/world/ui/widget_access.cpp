/*
 * Turns identifiers into widgets through the keyed registry and forwards the request to the widget
 * found. Simple requests read a byte or call a UiWidget or UiTextWidget method, others go through
 * the widget's class table, so a derived class can answer in its own way. Moving a widget also
 * walks its parent links to convert the position.
 */
#include "port/game/world/ui/widget_access.h"

#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/generated/default/port_addresses.h"

namespace {

UiWidget& W(u32 widget) { return *Translate<UiWidget>(widget); }

// A widget of another kind gives the same 0 as an unknown identifier, so callers can't tell the
// two apart.
u32 FindTagged(u32 id, u32 tag) {
  const u32 w = KeyedRegistry::Find(id);
  return w != 0 && W(w).Tag() == tag ? w : 0;
}

// The frame record the 25th operation fills: two offsets in its fourth and
// fifth words.
struct FrameOffsets {
  be<u32> words[3];
  be<f32> second;  // +12
  be<f32> first;   // +16
  be<u32> spare[3];
};
static_assert(sizeof(FrameOffsets) == 32);

// Longest parent chain followed; a longer one is a loop of broken links.
constexpr u32 kMaxWidgetAncestors = 64;

const StaticInitialiserRegistrar kRootInit(orv::addr::kKeyedRegistryRootEntry, &InitKeyedRegistryRoot);

}  // namespace

// Zeroing the root forgets whatever was registered, so this has to run before the first widget is
// inserted.
void InitKeyedRegistryRoot() { KeyedRegistryRoot() = 0; }
GUEST_FUNCTION(orv::addr::kKeyedRegistryRootEntry, InitKeyedRegistryRoot);

u32 FindWidgetById(u32 id) { return KeyedRegistry::Find(id); }
u32 FindPointerWidgetById(u32 id) { return FindTagged(id, kTagPointer); }
u32 FindTextureWidgetById(u32 id) { return FindTagged(id, kTagTexture); }
u32 FindTextWidgetById(u32 id) { return FindTagged(id, kTagText); }

u32 IsWidgetStateSetById(u32 id) {
  const u32 w = KeyedRegistry::Find(id);
  return w != 0 && W(w).playing != 0 ? 1 : 0;
}

// Not the inverse of IsWidgetStateSetById: for an unknown identifier both answer 0.
u32 IsWidgetStateClearById(u32 id) {
  const u32 w = KeyedRegistry::Find(id);
  return w != 0 && W(w).playing == 0 ? 1 : 0;
}

u32 StopTextWidgetAttachmentById(u32 id) {
  const u32 w = FindTagged(id, kTagText);
  if (w == 0) {
    return 0;
  }
  // A source of 0 leaves the widget without a text and destroys the old one if the widget owned
  // it.
  UiTextWidget::StopAttachment(Translate<UiTextWidget>(w), 0);
  return 1;
}

u32 SetTextWidgetAttachmentById(u32 id, u32 source) {
  const u32 w = FindTagged(id, kTagText);
  if (w == 0) {
    return 0;
  }
  UiTextWidget::SetAttachment(Translate<UiTextWidget>(w), source);
  return 1;
}

void NotifyWidgetById(u32 id) {
  if (const u32 w = KeyedRegistry::Find(id); w != 0) {
    GuestVirtualCall<void>(w, ui_slot::kNotify);
  }
}

u32 QueryWidgetById(u32 id) {
  const u32 w = KeyedRegistry::Find(id);
  return w != 0 ? GuestVirtualCall<u32>(w, ui_slot::kQuery) : 0;
}

u32 InvokeWidgetById(u32 id, u32 a, u32 b, u32 c, u32 d, f32 f) {
  const u32 w = KeyedRegistry::Find(id);
  return w != 0 ? GuestVirtualCall<u32>(w, ui_slot::kInvoke, a, f, b, c, 1u, d) : 0;
}

u32 EditWidgetPropertiesById(u32 id) {
  const u32 w = KeyedRegistry::Find(id);
  if (w == 0) {
    return 0;
  }
  // The answer is the guest address of the widget's state, for the caller to write through; the
  // widget is marked changed already.
  return UiWidget::BeginStateEdit(w);
}

u32 UpdatePointerWidgetById(u32 a, u32 b, u32 id) {
  const u32 w = KeyedRegistry::Find(id);
  if (w == 0 || Load<u32>(w + kPointerStateWord) == 0) {
    return 0;
  }
  return UiPointerWidget::Update(w, a, b);
}

// guest 0x8242FD98
u32 MoveWidgetToScreenPositionById(u32 id, u32 mode, f32 x, f32 y) {
  const u32 w = KeyedRegistry::Find(id);
  if (w == 0) {
    return 0;
  }
  // One record in guest memory serves all the calls below. It is read only after a nonzero answer,
  // so values left by an earlier call are never used.
  GuestStackFrame frame(sizeof(FrameOffsets));
  const FrameOffsets& offsets = *Translate<FrameOffsets>(frame.address());
  // The fifth word pairs with the first coordinate, the fourth with the second.
  if (GuestVirtualCall<u8>(w, ui_slot::kFrameOffsets, frame.address(), 0u) != 0) {
    x = x + offsets.first;
    y = y + offsets.second;
  }
  u32 ancestor = W(w).parent;
  // Each ancestor's offsets are taken off to get from the outermost parent's coordinates to the
  // widget's own. With x = 100, an own offset of 5 and ancestors at 30 and 10, the widget moves to
  // 100 + 5 - 30 - 10 = 65.
  for (u32 depth = 0; ancestor != 0 && GuestCheck(depth < kMaxWidgetAncestors); ++depth) {
    if (GuestVirtualCall<u8>(ancestor, ui_slot::kFrameOffsets, frame.address(), 0u) != 0) {
      x = x - offsets.first;
      y = y - offsets.second;
    }
    ancestor = W(ancestor).parent;
  }
  return GuestVirtualCall<u32>(w, ui_slot::kMoveTo, mode, x, y);
}
GUEST_FUNCTION(0x8242FD98, MoveWidgetToScreenPositionById);
