#pragma once

// The widget record as far as other subsystems reach into it, and the text
// widget's owned text and text selection.

#include <type_traits>

#include "port/game/core/util/keyed_registry.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kWidgetTagText = 0x54455854;  // "TEXT"

// The base record every widget kind starts with (the kinds add from +260).
struct UiWidget {
  be<u32> classTable;              // +0
  KeyedRegistryNode registryNode;  // +4
  u8 familyState[191];             // +24: lists, evaluated state and animation
  u8 changed;                      // +215: changed since last drawn
  u8 disabled;                     // +216
  u8 channelMask;                  // +217
  u8 padding[2];                   // +218
  be<u32> definitionEntry;         // +220: {+0 widget key, +4 four-character tag, ...}
  be<u32> keyTrack;                // +224
  be<u32> parent;                  // +228
  be<u32> definitionSet;           // +232
  u8 familyLinks[24];              // +236

  u32 address() const { return tol::memory::HostToGuest(this); }
  // The tag of the widget's definition, 0 without one.
  u32 Tag() const;
};
static_assert(sizeof(UiWidget) == 260);
static_assert(offsetof(UiWidget, changed) == 215 && offsetof(UiWidget, definitionEntry) == 220);
static_assert(offsetof(UiWidget, definitionSet) == 232);
static_assert(std::is_trivially_copyable_v<UiWidget>);

// The widget at `widget` when it carries the TEXT tag, else null.
struct UiTextWidget* AsTextWidget(u32 widget);

struct UiTextWidget {
  UiWidget base;       // +0
  be<u32> kindRecord;  // +260: +24 the selected text record
  be<u32> ownedText;   // +264: a text object (its slot +4 destroys it)
  u8 ownsText;         // +268
  u8 padding[3];       // +269

  // guest 0x82427BE8: destroys the owned text when the widget owns it, then
  // keeps `text` (which the widget does not own).
  static void StopAttachment(UiTextWidget* widget, u32 text);
  // guest 0x82427EC0: selects the text record under `key` in the widget's
  // definition set; 1 when found, else 0 and nothing changes.
  static u32 SelectTextByKey(UiTextWidget* widget, u32 key);
};
static_assert(sizeof(UiTextWidget) == 272);
static_assert(offsetof(UiTextWidget, ownedText) == 264 && offsetof(UiTextWidget, ownsText) == 268);
static_assert(std::is_trivially_copyable_v<UiTextWidget>);

inline constexpr u32 kTextKindSelectedRecord = 24;
