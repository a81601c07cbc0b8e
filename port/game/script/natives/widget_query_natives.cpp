#include "port/game/script/natives/widget_query_natives.h"

#include <bit>

#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/system/system_services.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

// The widget's operation that writes its position (two f32) to a buffer.
constexpr u32 kWritePosition = 88;

u32 Arg(const NativeCallRecord* record, u32 i) { return record->ArgumentPayload(i); }

UiWidget* WidgetOf(const NativeCallRecord* record, u32 argument) {
  const u32 widget = KeyedRegistry::Find(Arg(record, argument));
  return widget != 0 ? Translate<UiWidget>(widget) : nullptr;
}

struct Position {
  f32 x = 0.0f;
  f32 y = 0.0f;
};

// The widget's position as its operation writes it; (0, 0) without a
// widget, where the game read a buffer nothing had written.
Position PositionOf(const NativeCallRecord* record) {
  const u32 widget = KeyedRegistry::Find(Arg(record, 0));
  if (widget == 0) {
    return {};
  }
  GuestStackFrame buffer(8);
  Store<f32>(buffer.address(), 0.0f);
  Store<f32>(buffer.address() + 4, 0.0f);
  GuestVirtualCall<void>(widget, kWritePosition, buffer.address());
  return {Load<f32>(buffer.address()), Load<f32>(buffer.address() + 4)};
}

struct ScreenPosition {
  s32 x = 0;
  s32 y = 0;
};

ScreenPosition ScreenPositionOf(const NativeCallRecord* record) {
  if (KeyedRegistry::Find(Arg(record, 0)) == 0) {
    return {};
  }
  const Position p = PositionOf(record);
  GuestStackFrame out(8);
  SystemServices::ScaledTimeQuery(0, 0, out.address(), out.address() + 4, p.x, p.y);
  return {Load<s32>(out.address()), Load<s32>(out.address() + 4)};
}

// A pointer widget's hit test; 0 for any other widget. The test reads the
// pointer kind's corner cache, which other kinds do not have.
u32 HitTestIfPointer(u32 widget, u32 x, u32 y) {
  if (widget == 0 || Translate<UiWidget>(widget)->Tag() != kTagPointer) {
    return 0;
  }
  return UiPointerWidget::HitTest(widget, static_cast<s32>(x), static_cast<s32>(y));
}

}  // namespace

// guest 0x82441C20
void NativeIsWidgetShown(ScriptVm*, NativeCallRecord* record) {
  const UiWidget* w = WidgetOf(record, 0);
  record->SetResultInt(w != nullptr ? w->shown : 0);
}
GUEST_FUNCTION(0x82441C20, NativeIsWidgetShown);

// guest 0x82441C88
void NativeGetWidgetWord204(ScriptVm*, NativeCallRecord* record) {
  const UiWidget* w = WidgetOf(record, 0);
  record->SetResultInt(w != nullptr ? w->passes.value() : 0);
}
GUEST_FUNCTION(0x82441C88, NativeGetWidgetWord204);

// guest 0x82441CF0
void NativeIsWidgetIdle(ScriptVm*, NativeCallRecord* record) {
  const UiWidget* w = WidgetOf(record, 0);
  record->SetResultId(w != nullptr && w->playing == 0 ? 1u : 0u);
}
GUEST_FUNCTION(0x82441CF0, NativeIsWidgetIdle);

// guest 0x82441D80
void NativeRunWidgetActionAndWait(ScriptVm* vm, NativeCallRecord* record) {
  bool waiting = false;
  if (record->firstCall != 0) {
    const u32 flag = record->argumentCount > 4 ? (Arg(record, 4) != 0 ? 1u : 0u) : 1u;
    waiting = FindRegisteredObjectById(Arg(record, 0), Arg(record, 1), Arg(record, 2), Arg(record, 3), flag) != 0;
  } else {
    const UiWidget* w = WidgetOf(record, 0);
    waiting = w != nullptr && w->playing != 0;
  }
  if (waiting) {
    NativeWait(vm);
    record->SetResultInt(0);
  } else {
    record->SetResultInt(1);
  }
}
GUEST_FUNCTION(0x82441D80, NativeRunWidgetActionAndWait);

// guest 0x824414E0
void NativeHitTestPointerWidget(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(
      static_cast<s32>(HitTestIfPointer(KeyedRegistry::Find(Arg(record, 2)), Arg(record, 0), Arg(record, 1))));
}
GUEST_FUNCTION(0x824414E0, NativeHitTestPointerWidget);

// guest 0x82441570
void NativeHitTestLinkedWidget(ScriptVm*, NativeCallRecord* record) {
  const UiWidget* w = WidgetOf(record, 2);
  // The game tested whatever the link held; only a pointer widget has the
  // corners the test reads.
  const u32 linked = w != nullptr ? u32{w->kindObject} : 0u;
  record->SetResultInt(static_cast<s32>(HitTestIfPointer(linked, Arg(record, 0), Arg(record, 1))));
}
GUEST_FUNCTION(0x82441570, NativeHitTestLinkedWidget);

// guest 0x82441AC0
void NativeGetWidgetScreenX(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(ScreenPositionOf(record).x); }
GUEST_FUNCTION(0x82441AC0, NativeGetWidgetScreenX);

// guest 0x82441A40
void NativeGetWidgetScreenY(ScriptVm*, NativeCallRecord* record) { record->SetResultInt(ScreenPositionOf(record).y); }
GUEST_FUNCTION(0x82441A40, NativeGetWidgetScreenY);

// guest 0x82441B40
void NativeGetWidgetPositionY(ScriptVm*, NativeCallRecord* record) {
  record->SetResultFloatBits(std::bit_cast<u32>(PositionOf(record).y));
}
GUEST_FUNCTION(0x82441B40, NativeGetWidgetPositionY);

// guest 0x82441BB0
void NativeGetWidgetPositionY2(ScriptVm*, NativeCallRecord* record) {
  record->SetResultFloatBits(std::bit_cast<u32>(PositionOf(record).y));
}
GUEST_FUNCTION(0x82441BB0, NativeGetWidgetPositionY2);
