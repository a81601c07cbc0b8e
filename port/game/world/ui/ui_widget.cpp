#include "port/game/world/ui/ui_widget.h"

#include <array>

#include "kit/system/call_log.h"
#include "port/game/core/containers/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/ui/ui_canvas.h"
#include "port/game/core/ui/ui_data_set.h"
#include "port/game/core/ui/ui_tables.h"
#include "port/game/core/util/keyed_registry.h"
#include "port/game/world/ui/ui_layout.h"

namespace {

UiWidget& W(u32 widget) { return *Translate<UiWidget>(widget); }

// The frame fields' starting value, a constant of the game image; the
// value is the port's.
constexpr f32 kWidgetFrameStart = 0.0f;

// Where a text widget's kind record keeps a keyed resource; the port's
// placement in the words the text kind does not read.
constexpr u32 kTextKindResourceKey = 16;
constexpr u32 kTextKindResource = 20;

// The base behaviour of the slots the least kinds leave alone.
void NoOperation(u32 /*widget*/) {}
void NoOperationFlag(u32 /*widget*/, u32 /*flag*/) {}
u32 AnswerZero(u32 /*widget*/) { return 0; }
f32 AnswerDepthZero(u32 /*widget*/) { return 0.0f; }

void AddToCanvas(u32 widget, u32 flag) { UiWidget::InsertIntoDrawList(widget, static_cast<u8>(flag)); }
void LeaveCanvas(u32 widget, u32 flag) { UiWidget::LeaveDrawList(widget, static_cast<u8>(flag)); }
void JoinTickList(u32 widget) { UiWidget::LinkIntoUpdateList(widget); }
void LeaveTickList(u32 widget) { UiWidget::UnlinkFromLayout(widget); }
void AttachToLayout(u32 widget, u32 layout) { W(widget).layout = layout; }
// Activation starts every new widget; the least kinds start their
// per-frame steps.
void Start(u32 widget) { UiWidget::LinkIntoUpdateList(widget); }
// Without key tracks the state is the shown, opaque default.
void Evaluate(u32 widget) {
  Store<u8>(widget + kWidgetOpacity, 0xFF);
  Store<u16>(widget + kWidgetShownWord, 1);
  W(widget).shownCopy = 1;
}

u32 GroupDeletingDestructor(u32 widget, u32 flags) { return UiWidget::DeletingDestructor(widget, flags); }
u32 PartDeletingDestructor(u32 widget, u32 flags) { return UiWidget::DeletingDestructor(widget, flags); }
u32 TextureDeletingDestructor(u32 widget, u32 flags) { return UiWidget::DeletingDestructor(widget, flags); }

using Entries = std::array<GuestClassEntry, ui_slot::kCount>;

Entries BaseEntries(GuestClassEntry destroy) {
  Entries e;
  e.fill(GUEST_CLASS_ENTRY(NoOperation));
  e[ui_slot::kDestroy / 4] = destroy;
  e[ui_slot::kInvoke / 4] = GUEST_CLASS_ENTRY(AnswerZero);
  e[ui_slot::kQuery / 4] = GUEST_CLASS_ENTRY(AnswerZero);
  e[ui_slot::kDraw / 4] = GUEST_CLASS_ENTRY(AnswerZero);
  e[ui_slot::kAddToCanvas / 4] = GUEST_CLASS_ENTRY(AddToCanvas);
  e[ui_slot::kEnterCanvas / 4] = GUEST_CLASS_ENTRY(AddToCanvas);
  e[ui_slot::kLeaveCanvas / 4] = GUEST_CLASS_ENTRY(LeaveCanvas);
  e[ui_slot::kJoinTickList / 4] = GUEST_CLASS_ENTRY(JoinTickList);
  e[ui_slot::kLeaveTickList / 4] = GUEST_CLASS_ENTRY(LeaveTickList);
  e[ui_slot::kLinksResolved / 4] = GUEST_CLASS_ENTRY(NoOperationFlag);
  e[ui_slot::kLinksResolvedQuiet / 4] = GUEST_CLASS_ENTRY(NoOperationFlag);
  e[ui_slot::kFrameOffsets / 4] = GUEST_CLASS_ENTRY(AnswerZero);
  e[ui_slot::kMoveTo / 4] = GUEST_CLASS_ENTRY(AnswerZero);
  e[ui_slot::kPriority / 4] = GUEST_CLASS_ENTRY(AnswerZero);
  e[ui_slot::kStart / 4] = GUEST_CLASS_ENTRY(Start);
  e[ui_slot::kAttachToLayout / 4] = GUEST_CLASS_ENTRY(AttachToLayout);
  e[ui_slot::kDepth / 4] = GUEST_CLASS_ENTRY(AnswerDepthZero);
  e[ui_slot::kEvaluate / 4] = GUEST_CLASS_ENTRY(Evaluate);
  return e;
}

const GuestClassTable<ui_slot::kCount> kBaseClass("UiWidget class table",
                                                  BaseEntries(GUEST_CLASS_ENTRY(UiWidget::DeletingDestructor)));
const GuestClassTable<ui_slot::kCount> kTextClass("UiTextWidget class table",
                                                  BaseEntries(GUEST_CLASS_ENTRY(UiTextWidget::DeletingDestructor)));
const GuestClassTable<ui_slot::kCount> kGroupClass("UiGroupWidget class table",
                                                   BaseEntries(GUEST_CLASS_ENTRY(GroupDeletingDestructor)));
const GuestClassTable<ui_slot::kCount> kPartClass("UiPartWidget class table",
                                                  BaseEntries(GUEST_CLASS_ENTRY(PartDeletingDestructor)));

Entries TextureEntries() {
  Entries e = BaseEntries(GUEST_CLASS_ENTRY(TextureDeletingDestructor));
  e[ui_slot::kDraw / 4] = GUEST_CLASS_ENTRY(UiTextureWidget::Draw);
  return e;
}
const GuestClassTable<ui_slot::kCount> kTextureClass("UiTextureWidget class table", TextureEntries());

// A least kind: the base construction, its table, its definition and kind
// record, then the common initialisation when the kind runs it.
template <u32 KindRecordOffset, int InitFlag>
u32 ConstructKind(u32 memory, u32 definition, u32 table) {
  UiWidget::Construct(memory);
  UiWidget& w = W(memory);
  w.classTable = table;
  w.definitionEntry = definition;
  w.definitionSet = Load<u32>(definition + 12);
  Store<u32>(memory + KindRecordOffset, Load<u32>(definition + 8));
  if constexpr (InitFlag >= 0) {
    UiWidget::InitCommon(memory, static_cast<u8>(InitFlag));
  }
  return memory;
}

u32 ConstructGroup(u32 m, u32 d) { return ConstructKind<260, -1>(m, d, kGroupClass.address()); }
u32 ConstructText(u32 m, u32 d) {
  UiTextWidget& t = *Translate<UiTextWidget>(m);
  ConstructKind<260, -1>(m, d, kTextClass.address());
  t.ownedText = 0;
  t.ownsText = 0;
  UiWidget::InitCommon(m, 0);
  return m;
}
u32 ConstructScissor(u32 m, u32 d) { return ConstructKind<260, 0>(m, d, kBaseClass.address()); }
u32 ConstructMessage(u32 m, u32 d) { return ConstructKind<260, -1>(m, d, kBaseClass.address()); }
u32 ConstructParticle(u32 m, u32 d) { return ConstructKind<360, 1>(m, d, kPartClass.address()); }
u32 ConstructGord(u32 m, u32 d) { return ConstructKind<316, 0>(m, d, kBaseClass.address()); }
u32 ConstructHelp(u32 m, u32 d) { return ConstructKind<260, -1>(m, d, kBaseClass.address()); }
u32 ConstructGeneric(u32 m, u32 d) { return ConstructKind<316, 1>(m, d, kBaseClass.address()); }
u32 ConstructPointer(u32 m, u32 d) { return ConstructKind<324, 1>(m, d, kBaseClass.address()); }

// In the factory's order of tags.
constexpr std::array<UiWidgetKind, 10> kKinds{{
    {kTagGroup, 400, 260, &ConstructGroup},
    {kTagText, 272, 260, &ConstructText},
    {kTagTexture, 264, 260, &UiTextureWidget::Construct},
    {kTagScissor, 264, 260, &ConstructScissor},
    {kTagMessage, 264, 260, &ConstructMessage},
    {kTagParticle, 372, 360, &ConstructParticle},
    {kTagGord, 320, 316, &ConstructGord},
    {kTagHelp, 264, 260, &ConstructHelp},
    {kTagGeneric, 468, 316, &ConstructGeneric},
    {kTagPointer, 328, 324, &ConstructPointer},
}};

}  // namespace

u32 UiWidgetClassTable() { return kBaseClass.address(); }
u32 UiTextureWidgetClassTable() { return kTextureClass.address(); }

// The two-dimensional draw queue and its elements come with the draw code;
// until then queuing is only recorded.
void UiWidget::DrawElement(u32 /*widget*/) { tol::system::CallLog::Record("UiWidget::DrawElement"); }

const UiWidgetKind* FindWidgetKind(u32 tag) {
  for (const UiWidgetKind& kind : kKinds) {
    if (kind.tag == tag) {
      return &kind;
    }
  }
  return nullptr;
}

u32 UiWidget::Tag() const {
  const u32 entry = definitionEntry;
  return entry != 0 ? Load<u32>(entry + 4) : 0u;
}

void UiWidget::Construct(u32 widget) {
  UiWidget& w = W(widget);
  w.classTable = kBaseClass.address();
  w.registryNode.height = 0;
  w.registryNode.left = 0;
  w.registryNode.right = 0;
  w.registryNode.parent = 0;
  w.drawNode = UiLayoutListNode{widget, 0, 0};
  w.tickNode = UiLayoutListNode{widget, 0, 0};
  w.passes = 0;
  w.keyTrack = 0;
  w.definitionSet = 0;
  w.nextSibling = 0;
  w.playing = 0;
  w.changed = 0;
  w.startFrame = kWidgetFrameStart;
  w.endFrame = kWidgetFrameStart;
  w.loopFrame = kWidgetFrameStart;
  w.currentFrame = kWidgetFrameStart;
  w.shownCopy = 1;
  w.notifyCount = 0;
  w.phase = 0;
  w.definitionEntry = 0;
  w.parent = 0;
  w.linkedWidget = 0;
  w.layout = 0;
  w.notifyOnFinish = 0;
  w.inDrawList = 0;
  w.inTickList = 0;
  w.disabled = 0;
  w.channelMask = 0;
  for (u32 i = 0; i < 3; ++i) {
    w.notifyA[i] = 0;
    w.notifyB[i] = 0;
    w.notifyC[i] = 0;
    w.notifyD[i] = 0;
    w.notifyKey[i] = 0;
    w.notifyE[i] = 0;
  }
  w.shown = 1;
  w.canvasKey = CurrentCanvasKey().get();
  w.canvas = UiCanvas::FindCurrent();
}

void UiWidget::InitCommon(u32 widget, u8 flag) {
  UiWidget& w = W(widget);
  w.phase = 0;
  w.playing = 0;
  w.currentFrame = kWidgetFrameStart;
  GuestVirtualCall<void>(widget, ui_slot::kEvaluate);
  w.channelMask = 0;
  w.changed = 1;
  GuestVirtualCall<void>(widget, flag != 0 ? ui_slot::kAddToCanvas : ui_slot::kEnterCanvas, 0u);
  GuestVirtualCall<void>(widget, ui_slot::kLeaveTickList);
}

void UiWidget::DestroyBase(u32 widget) {
  UiWidget& w = W(widget);
  w.classTable = kBaseClass.address();
  UnlinkFromLayout(widget);
  if (w.inDrawList == 1) {
    UiCanvas::RemoveWidget(w.canvas, widget);
    w.inDrawList = 0;
  }
}

u32 UiWidget::DeletingDestructor(u32 widget, u32 flags) {
  DestroyBase(widget);
  if ((flags & 1) != 0) {
    FreeMemory(widget);
  }
  return widget;
}

void UiWidget::UnlinkFromLayout(u32 widget) {
  UiWidget& w = W(widget);
  if (w.inTickList != 1) {
    return;
  }
  const u32 link = widget + offsetof(UiWidget, tickNode);
  UiLayoutListNode& n = w.tickNode;
  if (n.next == 0 && n.previous == 0 && Load<u32>(kUiTickListFirst) != link) {
    w.inTickList = 0;
    return;
  }
  if (n.previous != 0) {
    Translate<UiLayoutListNode>(n.previous)->next = n.next;
  } else {
    Store<u32>(kUiTickListFirst, n.next);
  }
  if (n.next != 0) {
    Translate<UiLayoutListNode>(n.next)->previous = n.previous;
  } else {
    Store<u32>(kUiTickListLast, n.previous);
  }
  n.next = 0;
  n.previous = 0;
  w.inTickList = 0;
}

void UiWidget::LinkIntoUpdateList(u32 widget) {
  UiWidget& w = W(widget);
  if (w.inTickList != 0 || w.disabled != 0) {
    return;
  }
  const u32 link = widget + offsetof(UiWidget, tickNode);
  const u32 last = Load<u32>(kUiTickListLast);
  w.tickNode.next = 0;
  w.tickNode.previous = last;
  if (last != 0) {
    Translate<UiLayoutListNode>(last)->next = link;
  } else {
    Store<u32>(kUiTickListFirst, link);
  }
  Store<u32>(kUiTickListLast, link);
  w.inTickList = 1;
}

void UiWidget::InsertIntoDrawList(u32 widget, u8 /*flag*/) {
  UiWidget& w = W(widget);
  if (Load<u16>(widget + kWidgetShownWord) == 0 || w.inDrawList != 0 || w.disabled != 0 || w.canvas == 0) {
    return;
  }
  UiCanvas::InsertWidget(w.canvas, widget);
  w.inDrawList = 1;
}

void UiWidget::LeaveDrawList(u32 widget, u8 /*flag*/) {
  UiWidget& w = W(widget);
  if (w.inDrawList != 0) {
    UiCanvas::RemoveWidget(w.canvas, widget);
    w.inDrawList = 0;
  }
}

u32 UiPointerWidget::Update(u32 /*widget*/, u32 /*a*/, u32 /*b*/) { return 0; }

UiTextWidget* AsTextWidget(u32 widget) {
  if (widget == 0 || Translate<UiWidget>(widget)->Tag() != kWidgetTagText) {
    return nullptr;
  }
  return Translate<UiTextWidget>(widget);
}

// guest 0x82427BE8
void UiTextWidget::StopAttachment(UiTextWidget* widget, u32 text) {
  if (widget->ownsText) {
    widget->ownsText = 0;
    if (widget->ownedText != 0u) {
      GuestVirtualCall<void>(widget->ownedText, 4, 1u);
    }
  }
  widget->ownedText = text;
}
GUEST_FUNCTION(0x82427BE8, UiTextWidget::StopAttachment);

// guest 0x82428448
void UiTextWidget::SetAttachment(UiTextWidget* widget, u32 source) {
  u32 text = 0;
  if (source != 0) {
    GuestStackFrame buffer(kAttachmentTextBuffer);
    Store<u8>(buffer.address(), 0);
    GuestVirtualCall<void>(source, 0, buffer.address());
    // The source's text is taken only as far as the buffer reaches.
    u32 length = 0;
    while (length + 1 < kAttachmentTextBuffer && Load<u8>(buffer.address() + length) != 0) {
      ++length;
    }
    text = AllocateMemory(sizeof(TextBuffer));
    if (text != 0) {
      AllocateAttachmentRecord(text, length + 1);
      const u32 characters = Translate<TextBuffer>(text)->buffer;
      if (characters != 0) {
        tol::memory::Copy(characters, buffer.address(), length);
        Store<u8>(characters + length, 0);
      }
    }
  }
  StopAttachment(widget, text);
  widget->ownsText = text != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x82428448, UiTextWidget::SetAttachment);

// guest 0x82427EC0
u32 UiTextWidget::SelectTextByKey(UiTextWidget* widget, u32 key) {
  const u32 set = widget->base.definitionSet;
  const u32 record = set != 0 ? BinarySearchTableChain(set + kDefinitionSetTextChain, key) : 0u;
  if (record == 0) {
    return 0;
  }
  widget->base.changed = 1;
  StopAttachment(widget, 0);
  if (widget->kindRecord != 0u) {
    Store<u32>(widget->kindRecord + kTextKindSelectedRecord, record);
  }
  return 1;
}
GUEST_FUNCTION(0x82427EC0, UiTextWidget::SelectTextByKey);

u32 UiTextWidget::DeletingDestructor(u32 widget, u32 flags) {
  StopAttachment(Translate<UiTextWidget>(widget), 0);
  return UiWidget::DeletingDestructor(widget, flags);
}

// Keyed resources and texts reached by key or identifier; the formatted
// text is shown as it is until the text formatter comes.
u32 UiWidget::SetResourceByKey(u32 widget, u32 key) {
  const u32 record = KeyedRegistry::FindResource(key);
  if (record == 0) {
    return 0;
  }
  const u32 kind = Load<u32>(widget + 260);
  if (kind != 0) {
    Store<u32>(kind + kTextKindResource, record);
    Store<u32>(kind + kTextKindResourceKey, key);
  }
  return 1;
}

u32 UiTextWidget::SetString(u32 widget, u32 text) {
  UiTextWidget* w = Translate<UiTextWidget>(widget);
  StopAttachment(w, text);
  w->base.changed = 1;
  return 1;
}

u32 UiTextWidget::SetFormatted(u32 widget, u32 format) { return SetString(widget, format); }

u32 UiTextWidget::SetTextByKey(u32 widget, u32 key, u32 data_set) {
  const u32 record = data_set != 0 ? BinarySearchTableChain(data_set + offsetof(UiDataSet, valueTables), key) : 0u;
  if (record == 0) {
    return 0;
  }
  UiTextWidget* w = Translate<UiTextWidget>(widget);
  w->base.changed = 1;
  StopAttachment(w, 0);
  if (w->kindRecord != 0u) {
    Store<u32>(w->kindRecord + kTextKindSelectedRecord, record);
  }
  return 1;
}
