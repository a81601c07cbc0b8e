/*
 * Carries out script calls on a UI widget that argument 0 names by identifier. The setters for
 * position, scale, colour and alpha first send a change notice through the widget's class table
 * and then write the element record that FindObjectForNative answers. The action and slot natives
 * shape their arguments and hand them to CallById, which calls one class operation. The text and
 * texture natives either check the widget's kind through Tagged or pass the identifiers to a
 * layout helper. The helpers look the widget up again by identifier at each step, so no widget
 * address is kept across a class operation.
 */
#include "port/game/script/natives/widget_natives.h"

#include <bit>

#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/texture_lookup.h"
#include "port/game/world/ui/ui_operations.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/widget_access.h"

namespace {

// Class-table byte offsets these natives call.
constexpr u32 kChangeNotice = 124;
constexpr u32 kAction = 20;

// Change masks.
constexpr u32 kPositionChanged = 2;
constexpr u32 kScaleChanged = 8;
// Used for the whole colour and for alpha alone, so the notice does not tell the two apart.
constexpr u32 kColourChanged = 0xF0;

// Element record fields.
constexpr u32 kElementRed = 8;
constexpr u32 kElementGreen = 9;
constexpr u32 kElementBlue = 10;
// Stored last of the four bytes, although the script passes alpha first.
constexpr u32 kElementAlpha = 11;
constexpr u32 kElementX = 12;
constexpr u32 kElementY = 16;
constexpr u32 kElementScaleX = 20;
constexpr u32 kElementScaleY = 24;
constexpr u32 kElementAngle = 32;
// The pairs are stored together: y right after x.
static_assert(kElementY == kElementX + 4 && kElementScaleY == kElementScaleX + 4);

// As a run count this means no end; adding 1 to it would wrap to 0.
constexpr u32 kEndless = 0xFFFFFFFF;

// An argument past the record's count reads as 0, so natives whose default is not 0 must look at
// the count themselves.
u32 Arg(const NativeCallRecord* record, u32 i) { return record->ArgumentPayload(i); }
// Reinterprets the bits and converts nothing: an integer 1 passed by the script would be read as a
// tiny denormal, not as 1.0.
f32 FloatArg(const NativeCallRecord* record, u32 i) { return std::bit_cast<f32>(Arg(record, i)); }

// Answers 0 both for an unknown identifier and for a widget of another kind, so callers need a
// single test before they cast.
u32 Tagged(u32 id, u32 tag) {
  const u32 widget = KeyedRegistry::Find(id);
  return widget != 0 && Translate<UiWidget>(widget)->Tag() == tag ? widget : 0u;
}

void ChangeNotice(u32 id, u32 mask) {
  if (const u32 widget = KeyedRegistry::Find(id); widget != 0) {
    GuestVirtualCall<void>(widget, kChangeNotice, mask);
  }
}

// Two words of the element record, stored as the bits the script gave.
void StorePair(u32 id, u32 field, u32 first, u32 second) {
  // This lookup also marks the widget as changed and calls its operation at byte 52, so it belongs
  // only where a write follows.
  if (const u32 element = FindObjectForNative(id); element != 0) {
    Store<u32>(element + field, first);
    Store<u32>(element + field + 4, second);
  }
}

// The product is truncated to a signed 64-bit value first and only then cut to its low byte. With
// a factor of 255, 1.5 gives 382.5, then 382 or 0x17E, and the byte 0x7E.
u8 ChannelByte(f32 value) {
  const f32 scaled = value * Load<f32>(kWidgetChannelFactor);
  return static_cast<u8>(static_cast<u64>(TruncateToS64(scaled)));
}

// The widget's operation at `slot` with the given arguments.
template <typename... Args>
void CallById(u32 id, u32 slot, Args... args) {
  // A u32 reaches the operation as an integer argument and an f32 as a float one, so callers must
  // pass exactly typed values such as 0u and 1u.
  if (const u32 widget = KeyedRegistry::Find(id); widget != 0) {
    GuestVirtualCall<void>(widget, slot, args...);
  }
}

// Operations get exactly 0 or 1, whatever nonzero word the script gave.
u32 Flag(u32 value) { return value != 0 ? 1u : 0u; }

}  // namespace

// guest 0x824404F8
void NativeSetWidgetPosition(ScriptVm*, NativeCallRecord* record) {
  // The class operation must run while the element still holds the old position; after the write
  // it could no longer see it.
  ChangeNotice(Arg(record, 0), kPositionChanged);
  StorePair(Arg(record, 0), kElementX, Arg(record, 1), Arg(record, 2));
}
GUEST_FUNCTION(0x824404F8, NativeSetWidgetPosition);

// guest 0x82440480
void NativeSetWidgetScale(ScriptVm*, NativeCallRecord* record) {
  ChangeNotice(Arg(record, 0), kScaleChanged);
  StorePair(Arg(record, 0), kElementScaleX, Arg(record, 1), Arg(record, 2));
}
GUEST_FUNCTION(0x82440480, NativeSetWidgetScale);

// guest 0x82440120
void NativeSetWidgetAngle(ScriptVm*, NativeCallRecord* record) {
  // No notice is sent for the angle; the mark set by FindObjectForNative is the only sign of the
  // change.
  if (const u32 element = FindObjectForNative(Arg(record, 0)); element != 0) {
    Store<u32>(element + kElementAngle, Arg(record, 1));
  }
}
GUEST_FUNCTION(0x82440120, NativeSetWidgetAngle);

// guest 0x82440570
void NativeSetWidgetColour(ScriptVm*, NativeCallRecord* record) {
  // One notice covers all four channels, and it goes out before the first byte is stored.
  ChangeNotice(Arg(record, 0), kColourChanged);
  if (const u32 element = FindObjectForNative(Arg(record, 0)); element != 0) {
    Store<u8>(element + kElementAlpha, ChannelByte(FloatArg(record, 1)));
    Store<u8>(element + kElementRed, ChannelByte(FloatArg(record, 2)));
    Store<u8>(element + kElementGreen, ChannelByte(FloatArg(record, 3)));
    Store<u8>(element + kElementBlue, ChannelByte(FloatArg(record, 4)));
  }
}
GUEST_FUNCTION(0x82440570, NativeSetWidgetColour);

// guest 0x82440650
void NativeSetWidgetAlpha(ScriptVm*, NativeCallRecord* record) {
  // Announces the full colour mask although only the alpha byte is written; red, green and blue
  // keep their values.
  ChangeNotice(Arg(record, 0), kColourChanged);
  if (const u32 element = FindObjectForNative(Arg(record, 0)); element != 0) {
    Store<u8>(element + kElementAlpha, ChannelByte(FloatArg(record, 1)));
  }
}
GUEST_FUNCTION(0x82440650, NativeSetWidgetAlpha);

// guest 0x82440168
void NativePlaceWidget(ScriptVm*, NativeCallRecord* record) {
  // Argument 1 is passed on as a plain word, the mode, and only the point is read as floats. The
  // element is not written here; the move goes through the widget's own operation.
  MoveWidgetToScreenPositionById(Arg(record, 0), Arg(record, 1), FloatArg(record, 2), FloatArg(record, 3));
}
GUEST_FUNCTION(0x82440168, NativePlaceWidget);

// guest 0x82440860
void NativeRunWidgetActionCounted(ScriptVm*, NativeCallRecord* record) {
  // The script counts the runs after the first.
  const u32 repeats = Arg(record, 5);
  // Repeats of 0 give one run and 2 give three. 0xFFFFFFFF is kept as it is, and 0xFFFFFFFE
  // becomes endless too, since adding 1 reaches the same word.
  const u32 count = repeats == kEndless ? kEndless : repeats + 1;
  CallById(Arg(record, 0), kAction, Arg(record, 1), Arg(record, 2), Arg(record, 3), Arg(record, 4), count,
           Flag(Arg(record, 6)));
}
GUEST_FUNCTION(0x82440860, NativeRunWidgetActionCounted);

// guest 0x824408D0
void NativeRunWidgetActionEndless(ScriptVm*, NativeCallRecord* record) {
  // The count includes the identifier, so the flag is the sixth argument. Without this test a
  // missing flag would read as 0, while the default is 1.
  const u32 flag = record->argumentCount > 5 ? Flag(Arg(record, 5)) : 1u;
  CallById(Arg(record, 0), kAction, Arg(record, 1), Arg(record, 2), Arg(record, 3), Arg(record, 4), kEndless, flag);
}
GUEST_FUNCTION(0x824408D0, NativeRunWidgetActionEndless);

// guest 0x82440968
void NativeRunWidgetActionOnce(ScriptVm*, NativeCallRecord* record) {
  const u32 flag = record->argumentCount > 4 ? Flag(Arg(record, 4)) : 1u;
  // Argument 2 is passed twice: a script's 1, 2, 3 after the identifier arrives as 1, 2, 2, 3,
  // followed by a count of 1 and the flag.
  CallById(Arg(record, 0), kAction, Arg(record, 1), Arg(record, 2), Arg(record, 2), Arg(record, 3), 1u, flag);
}
GUEST_FUNCTION(0x82440968, NativeRunWidgetActionOnce);

// guest 0x82440818
void NativeCallWidgetSlot24(ScriptVm*, NativeCallRecord* record) {
  CallById(Arg(record, 0), ui_slot::kQuery, Arg(record, 1), Arg(record, 2));
}
GUEST_FUNCTION(0x82440818, NativeCallWidgetSlot24);

// guest 0x82440730
void NativeCallWidgetSlot28(ScriptVm*, NativeCallRecord* record) {
  // The game left the fourth integer argument as it was; here it is 0.
  CallById(Arg(record, 0), 28, Arg(record, 1), Arg(record, 2), 0u, 1u, FloatArg(record, 3));
}
GUEST_FUNCTION(0x82440730, NativeCallWidgetSlot28);

// guest 0x82440780
void NativeCallWidgetSlot28Default(ScriptVm*, NativeCallRecord* record) {
  // The script's one value fills both of the first two arguments, so 9 arrives as 9, 9, 0, 1. The
  // float is the image's constant, read at the time of the call.
  CallById(Arg(record, 0), 28, Arg(record, 1), Arg(record, 1), 0u, 1u, UiZeroConstant().get());
}
GUEST_FUNCTION(0x82440780, NativeCallWidgetSlot28Default);

// guest 0x824407D8
void NativeCallWidgetSlot32(ScriptVm*, NativeCallRecord* record) { CallById(Arg(record, 0), ui_slot::kNotify); }
GUEST_FUNCTION(0x824407D8, NativeCallWidgetSlot32);

// guest 0x824401C0
void NativeCallWidgetSlot44(ScriptVm*, NativeCallRecord* record) { CallById(Arg(record, 0), ui_slot::kBroadcast11); }
GUEST_FUNCTION(0x824401C0, NativeCallWidgetSlot44);

// guest 0x82440180
void NativeCallWidgetSlot48(ScriptVm*, NativeCallRecord* record) { CallById(Arg(record, 0), ui_slot::kBroadcast12); }
GUEST_FUNCTION(0x82440180, NativeCallWidgetSlot48);

// guest 0x82440248
void NativeCallWidgetSlot76(ScriptVm*, NativeCallRecord* record) {
  CallById(Arg(record, 0), ui_slot::kForwarded76, 1u);
}
GUEST_FUNCTION(0x82440248, NativeCallWidgetSlot76);

// guest 0x82440200
void NativeCallWidgetSlot84(ScriptVm*, NativeCallRecord* record) {
  CallById(Arg(record, 0), ui_slot::kForwarded84, 1u);
}
GUEST_FUNCTION(0x82440200, NativeCallWidgetSlot84);

// guest 0x82440B40
void NativeSelectTextWidgetEntry(ScriptVm*, NativeCallRecord* record) {
  if (const u32 widget = Tagged(Arg(record, 0), kTagText); widget != 0) {
    UiTextWidget::SelectTextByKey(Translate<UiTextWidget>(widget), Arg(record, 1));
  }
}
GUEST_FUNCTION(0x82440B40, NativeSelectTextWidgetEntry);

// guest 0x82440B28
void NativeSelectTextWidgetEntryInLayout(ScriptVm*, NativeCallRecord* record) {
  // No kind check is made here; the helper looks up both the widget and the layout and leaves
  // other kinds of widget alone.
  UiWidgets::SetTextByKeyInLayout(Arg(record, 0), Arg(record, 1), Arg(record, 2));
}
GUEST_FUNCTION(0x82440B28, NativeSelectTextWidgetEntryInLayout);

// guest 0x824403A0
void NativeSetTextWidgetResource(ScriptVm*, NativeCallRecord* record) {
  // The setter belongs to the general widget class, so this check is what limits the native to
  // text widgets.
  if (const u32 widget = Tagged(Arg(record, 0), kTagText); widget != 0) {
    UiWidget::SetResourceByKey(widget, Arg(record, 1));
  }
}
GUEST_FUNCTION(0x824403A0, NativeSetTextWidgetResource);

// guest 0x824406E0
void NativeReplaceTextWidgetAttachment(ScriptVm*, NativeCallRecord* record) {
  const u32 widget = Tagged(Arg(record, 0), kTagText);
  // Tested before the object, so an unknown widget returns without the warning below.
  if (widget == 0) {
    return;
  }
  const u32 object = Arg(record, 1);
  // The game took any word as the object; one the game cannot call is
  // refused.
  if (object != 0 && !HasKnownClassTable(object)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Text widget {:08X}: {:08X} is no object; nothing is attached", Arg(record, 0),
                 object);
    return;
  }
  // Zero gets this far and detaches. An attachment the widget owns is destroyed, and the new
  // object is stored as not owned.
  UiTextWidget::StopAttachment(Translate<UiTextWidget>(widget), object);
}
GUEST_FUNCTION(0x824406E0, NativeReplaceTextWidgetAttachment);

// guest 0x82440AB0
void NativeSetTextureWidgetResource(ScriptVm*, NativeCallRecord* record) {
  if (record->argumentCount == 3) {
    UiWidgets::SetSpriteByKeyInLayout(Arg(record, 0), Arg(record, 1), Arg(record, 2));
    return;
  }
  // Reached with two arguments but also with four, where the layout argument is ignored.
  if (const u32 widget = Tagged(Arg(record, 0), kTagTexture); widget != 0) {
    TextureWidget::SelectImage(widget, Arg(record, 1));
  }
}
GUEST_FUNCTION(0x82440AB0, NativeSetTextureWidgetResource);
