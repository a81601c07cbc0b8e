// The text kind's construction, measuring, drawing and destruction; its
// owned text and text selection are with the base class in ui_widget.cpp.

#include <algorithm>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/text/text_layout.h"
#include "port/game/core/text/ui_text.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/ui_data_set.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget_kinds.h"

namespace {

UiWidget& W(u32 widget) { return *Translate<UiWidget>(widget); }
UiTextWidget& T(u32 widget) { return *Translate<UiTextWidget>(widget); }

// Kind record words.
constexpr u32 kFontKey = 0;
constexpr u32 kTextKey = 4;
constexpr u32 kTrackKey = 8;
constexpr u32 kLinkAKey = 12;
constexpr u32 kLinkBKey = 16;
constexpr u32 kTrack = 28;
constexpr u32 kLinkA = 32;
constexpr u32 kLinkB = 36;
// The font record's line height factors.
constexpr u32 kFontLineUnits = 20;  // s32
constexpr u32 kFontLineScale = 28;  // f32

// The UTF-8 text decoded into 16-bit characters at `destination`, which
// holds kTextLineBufferCharacters: at most that many bytes less one are
// decoded, and each byte gives at most one character.
void DecodeBounded(u32 destination, u32 text) {
  GuestStackFrame copy(kTextLineBufferCharacters);
  u32 length = 0;
  while (length + 1 < kTextLineBufferCharacters && Load<u8>(text + length) != 0) {
    ++length;
  }
  tol::memory::Copy(copy.address(), text, length);
  Store<u8>(copy.address() + length, 0);
  Utf8ToUtf16(destination, copy.address());
}

// The characters of a 16-bit text before its terminator, counting no
// further than `limit`.
u32 TextLength(u32 text, u32 limit) {
  u32 n = 0;
  while (n < limit && Load<u16>(text + 2 * n) != 0) {
    ++n;
  }
  return n;
}

// The 16-bit characters the UTF-8 decoder makes of `text`, counting no
// further than `limit`; the walk follows the decoder's, which ends a
// sequence cut short by the terminator there.
u32 CountDecodedCharacters(u32 text, u32 limit) {
  u32 n = 0;
  u32 at = text;
  while (n < limit) {
    const u8 lead = Load<u8>(at);
    if (lead == 0) {
      break;
    }
    const u32 continuation = lead < 0x80 ? 0u : (lead & 0xE0) == 0xC0 ? 1u : 2u;
    u32 i = 1;
    while (i <= continuation && Load<u8>(at + i) != 0) {
      ++i;
    }
    if (i <= continuation) {
      break;
    }
    at += continuation + 1;
    ++n;
  }
  return n;
}

f32 LayoutHeight(u32 widget) {
  const u32 layout = W(widget).layout;
  // A widget not yet given its layout measures at scale 0.
  return layout != 0 ? f32{Translate<UiLayout>(layout)->designHeight} : 0.0f;
}

UiClassEntries TextEntries() {
  UiClassEntries e = UiWidgetBaseEntries(GUEST_CLASS_ADDRESS(0x82427F30, "UiTextWidget::Destroy"));
  e[ui_slot::kDraw / 4] = GUEST_CLASS_ADDRESS(0x82428250, "UiTextWidget::Draw");
  e[ui_slot::kStart / 4] = GUEST_CLASS_ADDRESS(0x82427DE8, "UiTextWidget::ResolveLinks");
  return e;
}

const UiClassTable kTextClass(0x820012A0, TextEntries());

}  // namespace

// guest 0x82428360
u32 UiTextWidget::Construct(u32 memory, u32 definition) {
  UiWidget::Construct(memory);
  UiTextWidget& t = T(memory);
  UiWidget& w = t.base;
  w.classTable = kTextClass.address();
  const u32 set = Load<u32>(definition + 12);
  w.definitionSet = set;
  t.ownedText = 0;
  t.ownsText = 0;
  w.definitionEntry = definition;
  const u32 kind = Load<u32>(definition + 8);
  t.kindRecord = kind;
  if (kind != 0) {
    const u32 track = FindHeldTrack(set, Load<u32>(kind + kTrackKey), sizeof(UiKey40));
    Store<u32>(kind + kTrack, track);
    w.keyTrack = track;
    Store<u32>(kind + kTextKindFont, KeyedRegistry::FindResource(Load<u32>(kind + kFontKey)));
    Store<u32>(kind + kTextKindSelectedRecord,
               set != 0 ? BinarySearchTableChain(set + kDefinitionSetTextChain, Load<u32>(kind + kTextKey)) : 0u);
    Store<u32>(kind + kLinkB, KeyedRegistry::Find(Load<u32>(kind + kLinkBKey)));
    Store<u32>(kind + kLinkA, KeyedRegistry::Find(Load<u32>(kind + kLinkAKey)));
    w.kindObject = Load<u32>(kind + kLinkA);
    w.linkedWidget = Load<u32>(kind + kLinkB);
  }
  UiWidget::InitCommon(memory, 0);
  return memory;
}
GUEST_FUNCTION(0x82428360, UiTextWidget::Construct);

// guest 0x82427BE0
u32 UiTextWidget::GetInstanceSize(u32 /*widget*/) { return sizeof(UiTextWidget); }
GUEST_FUNCTION(0x82427BE0, UiTextWidget::GetInstanceSize);

// guest 0x82427D88
void UiTextWidget::ClearTextAndLeaveLists(u32 widget) {
  StopAttachment(&T(widget), 0);
  GuestVirtualCall<void>(widget, ui_slot::kLeaveCanvas, 0u);
  GuestVirtualCall<void>(widget, ui_slot::kLeaveTickList);
}
GUEST_FUNCTION(0x82427D88, UiTextWidget::ClearTextAndLeaveLists);

// guest 0x82427DE8
void UiTextWidget::ResolveLinks(u32 widget) {
  UiTextWidget& t = T(widget);
  const u32 kind = t.kindRecord;
  if (kind == 0) {
    return;
  }
  if (const u32 key = Load<u32>(kind + kLinkBKey); key != 0) {
    const u32 b = KeyedRegistry::Find(key);
    Store<u32>(kind + kLinkB, b);
    t.base.linkedWidget = b;
  }
  if (const u32 key = Load<u32>(kind + kLinkAKey); key != 0) {
    const u32 a = KeyedRegistry::Find(key);
    Store<u32>(kind + kLinkA, a);
    t.base.kindObject = a;
  }
}
GUEST_FUNCTION(0x82427DE8, UiTextWidget::ResolveLinks);

// guest 0x82427C58
u8 UiTextWidget::GetTextBoxSize(u32 widget, u32 key_id, u32 width, u32 height) {
  const u32 kind = T(widget).kindRecord;
  const u32 frame = kind != 0 ? Load<u32>(kind + kLinkB) : 0u;
  const u32 layout = W(widget).layout;
  // Without its layout the widget has no display size to measure in (the
  // game read one through a null address).
  if (frame == 0 || layout == 0) {
    return 0;
  }
  const u32 image = RenderParamsOf(frame);
  const u32 size = image != 0 ? u32{Translate<UiRenderParams>(image)->baseSize} : 0u;
  if (size == 0) {
    return 0;
  }
  const u32 key = UiKeyTrack::FindKey40ById(W(frame).keyTrack, key_id);
  if (key == 0) {
    return 0;
  }
  const UiKey40& k = *Translate<UiKey40>(key);
  const UiLayout& l = *Translate<UiLayout>(layout);
  const f32 display_w = l.designWidth;
  const f32 display_h = l.designHeight;
  const f32 a = f32{k.scaleY} * display_h;
  const f32 b = f32{k.scaleX} * display_w;
  const f32 c = f32{Translate<UiBaseSize>(size)->height} * display_h;
  const f32 d = f32{Translate<UiBaseSize>(size)->width} * display_w;
  const f32 e = display_h * f32{k.y};
  // A frame image of no width or height would give a NaN box, which every
  // fit test passes; the box is left unresolved instead.
  if (c == 0.0f || d == 0.0f) {
    return 0;
  }
  const f32 ry = a / c;
  const f32 rx = b / d;
  Store<f32>(width, d * rx);
  Store<f32>(height, std::fmaf(ry, c, e));
  return 1;
}
GUEST_FUNCTION(0x82427C58, UiTextWidget::GetTextBoxSize);

// guest 0x82427FA0
f32 UiTextWidget::MeasureTextHeight(u32 widget, u32 key_id, u32 text, u32 font, f32 width) {
  const f32 start = UiZeroConstant().get();
  const u32 key = UiKeyTrack::FindKey40ById(W(widget).keyTrack, key_id);
  if (key == 0) {
    return start;
  }
  const f32 layout_height = LayoutHeight(widget);
  GuestStackFrame buffer(kTextLineBufferCharacters * 2);
  u32 measured = text;
  const u32 kind = T(widget).kindRecord;
  // The breaker writes as many characters as it reads: a text longer than
  // the buffer is measured as it stands.
  if (kind != 0 && Load<u8>(kind + kTextKindWrap) != 0 && font != 0 &&
      TextLength(text, kTextLineBufferCharacters) < kTextLineBufferCharacters) {
    TextLayout::BreakLines(font, text, buffer.address(), width, UiOneConstant().get());
    measured = buffer.address();
  }
  const f32 line = font != 0 ? static_cast<f32>(Load<s32>(font + kFontLineUnits)) *
                                   (Load<f32>(font + kFontLineScale) * layout_height)
                             : 0.0f;
  f32 total = start;
  u32 at = measured;
  while (Load<u16>(at) != 0) {
    while (Load<u16>(at) != 0 && Load<u16>(at) != kLineFeed) {
      at += 2;
    }
    if (Load<u16>(at) == kLineFeed) {
      at += 2;
    }
    total = total + line;
  }
  return std::fmaf(Load<f32>(key + offsetof(UiKey40, y)), layout_height, total);
}
GUEST_FUNCTION(0x82427FA0, UiTextWidget::MeasureTextHeight);

// guest 0x82428100
void UiTextWidget::MeasureOverflow(u32 widget, u32 text, u32 key_id, u32 result) {
  const u32 kind = T(widget).kindRecord;
  const u32 font = kind != 0 ? Load<u32>(kind + kTextKindFont) : 0u;
  if (text == 0 || font == 0 || result == 0) {
    return;
  }
  GuestStackFrame frame(kTextLineBufferCharacters * 2 + 8);
  const u32 decoded = frame.address();
  const u32 box = decoded + kTextLineBufferCharacters * 2;
  DecodeBounded(decoded, text);
  Store<f32>(box, UiZeroConstant().get());
  Store<f32>(box + 4, UiZeroConstant().get());
  if (GetTextBoxSize(widget, key_id, box, box + 4) == 0) {
    return;
  }
  const f32 height = MeasureTextHeight(widget, key_id, decoded, font, Load<f32>(box));
  Store<s32>(result, TruncateToS32(height - Load<f32>(box + 4)));
}
GUEST_FUNCTION(0x82428100, UiTextWidget::MeasureOverflow);

// guest 0x824281A0
u32 UiTextWidget::TextFits(u32 widget, u32 text, u32 key_id) {
  if (text == 0) {
    return 0;
  }
  // The decoder has no bound of its own: a text of more characters than
  // the buffer holds is refused before it is decoded.
  if (CountDecodedCharacters(text, kTextLineBufferCharacters) >= kTextLineBufferCharacters) {
    return 0;
  }
  GuestStackFrame frame(kTextLineBufferCharacters * 2 + 8);
  const u32 decoded = frame.address();
  const u32 box = decoded + kTextLineBufferCharacters * 2;
  Utf8ToUtf16(decoded, text);
  const u32 kind = T(widget).kindRecord;
  const u32 font = kind != 0 ? Load<u32>(kind + kTextKindFont) : 0u;
  if (font == 0) {
    return 0;
  }
  Store<f32>(box, UiZeroConstant().get());
  Store<f32>(box + 4, UiZeroConstant().get());
  if (GetTextBoxSize(widget, key_id, box, box + 4) == 0) {
    return 0;
  }
  const f32 height = MeasureTextHeight(widget, key_id, decoded, font, Load<f32>(box));
  return height > Load<f32>(box + 4) ? 0u : 1u;
}
GUEST_FUNCTION(0x824281A0, UiTextWidget::TextFits);

u32 CountFirstLineCharacters(u32 text) {
  u32 n = 0;
  for (u32 at = text; Load<u16>(at) != 0 && Load<u16>(at) != kLineFeed; at += 2) {
    ++n;
  }
  return n;
}

// guest 0x82428250
u32 UiTextWidget::Draw(u32 widget) {
  UiTextWidget& t = T(widget);
  const UiWidget& w = t.base;
  const u32 parent = w.parent;
  if (parent != 0 && W(parent).shown == 0) {
    return 0;
  }
  if (w.shown == 0 || w.shownCopy == 0) {
    return 0;
  }
  // No clamping: 128 and 2 give 256.
  const s32 opacity = parent != 0 ? static_cast<s32>(w.state.opacity) * static_cast<s32>(W(parent).state.opacity)
                                  : static_cast<s32>(w.state.opacity);
  if (!(static_cast<f32>(opacity) > UiDrawThresholdConstant().get())) {
    return 0;
  }
  if (parent != 0 && W(parent).state.shown == 0) {
    return 0;
  }
  const u32 kind = t.kindRecord;
  if (t.ownedText == 0 && (kind == 0 || Load<u32>(kind + kTextKindSelectedRecord) == 0)) {
    return 0;
  }
  UiWidget::DrawText(widget + offsetof(UiWidget, state), parent, kind, t.ownedText, widget);
  t.base.changed = 0;
  return 1;
}
GUEST_FUNCTION(0x82428250, UiTextWidget::Draw);

// guest 0x82427F30
void UiTextWidget::Destroy(u32 widget, u32 flags) {
  W(widget).classTable = kTextClass.address();
  StopAttachment(&T(widget), 0);
  UiWidget::DeletingDestructor(widget, flags);
}
GUEST_FUNCTION(0x82427F30, UiTextWidget::Destroy);
