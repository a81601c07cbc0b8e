#pragma once

// UI layouts: one screen of widgets, described by a record of a loaded
// layout chunk and kept in the layout registry's tree by identifier. The
// registry's code (the layout chunk's load and unload, activation by
// identifier, the per-frame update) drives them; here are the layout record
// and all of its operations.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// A layout chunk's record (24 bytes, after the chunk's u32 record count).
struct UiLayoutRecord {
  be<u32> identifier;    // +0
  be<u32> widgetCount;   // +4
  be<u32> fitMode;       // +8
  be<u32> widgetIds;     // +12: address of widgetCount u32 widget identifiers
  be<f32> designWidth;   // +16
  be<f32> designHeight;  // +20
};
static_assert(sizeof(UiLayoutRecord) == 24);

struct UiLayout {
  be<s32> treeHeight;     // +0
  be<u32> treeLeft;       // +4: smaller identifiers
  be<u32> treeRight;      // +8: larger identifiers
  be<u32> treeParent;     // +12
  be<u32> instanceBlock;  // +16: the widgets' block while active, else 0
  be<u32> unused20;       // +20
  be<u32> instanceSize;   // +24
  be<u32> placement;      // +28: the layout's record in its chunk (+8 fit mode, +16/+20 design size)
  be<u32> identifier;     // +32: the tree key
  be<u32> entryCount;     // +36: address of the u32 count of widget entries (read afresh)
  be<u32> entries;        // +40: {address of the widget key word, widget or 0}
  u8 active;              // +44
  u8 hold;                // +45: the marked byte; its playing widgets skip a step while set
  u8 padding[2];          // +46
  be<u32> definitionSet;  // +48: the UI data set current when it was built
  be<f32> designWidth;    // +52
  be<f32> designHeight;   // +56
  be<f32> scaleX;         // +60
  be<f32> scaleY;         // +64
  be<f32> offsetX;        // +68
  be<f32> offsetY;        // +72
  be<f32> clipLeft;       // +76
  be<f32> clipTop;        // +80
  be<f32> clipRight;      // +84
  be<f32> clipBottom;     // +88

  // The layout's widget entries: their count (0 without an entry array) and
  // the entry's two words.
  u32 EntryCount() const;
  u32 EntryKeyWord(u32 i) const { return Load<u32>(entries + i * 8); }
  u32 EntryWidget(u32 i) const { return Load<u32>(entries + i * 8 + 4); }

  // guest 0x8242A110: builds the layout of a chunk record.
  static void Construct(u32 layout, u32 record);
  // guest 0x8242A210: creates the widgets in one block on the current canvas.
  static void Activate(u32 layout);
  // guest 0x8242A020: destroys and unregisters the widgets and frees the
  // instance block; an inactive layout is left alone.
  static void Deactivate(UiLayout* layout);
  // guest 0x824299D8: the sum of the widgets' instance sizes into +24.
  static void ComputeInstanceSize(u32 layout);
  // guest 0x82429BA0: the design size, scale, offsets and clip rectangle
  // that fit the layout to the current draw group by its fit mode (0 to 5;
  // higher modes, or no draw group, change nothing).
  static void FitToGroup(u32 layout);
  // guest 0x82429FC8: the instance block of +24 plus 16 bytes into +16.
  static void AllocateInstanceBlock(u32 layout);
  // guest 0x824298D8: the record under `key` in the definition set's chain
  // of keyed tables, or 0.
  static u32 FindRecordByKey(u32 layout, u32 key);
  // guest 0x82429858: every widget's 12th operation; answers 1.
  static u32 BroadcastSlot11(u32 layout);
  // guest 0x824298E8: finds every entry's widget again and tells it.
  static void ResolveWidgetLinks(u32 layout, u32 flag);
  // guest 0x824297D8: pauses every bound widget (its 13th operation);
  // answers 1. No binding is done.
  static u32 PauseWidgets(u32 layout);
  // Frees the widget entry array and the instance block, clearing both.
  static void ReleaseBuffers(u32 layout);
};
static_assert(sizeof(UiLayout) == 92);
static_assert(offsetof(UiLayout, identifier) == 32 && offsetof(UiLayout, active) == 44);
static_assert(offsetof(UiLayout, hold) == 45 && offsetof(UiLayout, definitionSet) == 48);
static_assert(offsetof(UiLayout, designWidth) == 52 && offsetof(UiLayout, clipBottom) == 88);
static_assert(std::is_trivially_copyable_v<UiLayout>);

// Where a definition set keeps the chain of its keyed text tables.
inline constexpr u32 kDefinitionSetTextChain = 0x2D8;

// The fit modes past the last one change nothing.
inline constexpr u32 kLastFitMode = 5;

// The root word of the layout tree, the first word of the UI layout registry.
be<u32>& UiLayoutTreeRoot();

// guest 0x82114528: the layout with the identifier at `identifier`, or 0.
u32 FindUiLayoutById(const be<u32>* identifier);
// The same search by value.
u32 FindUiLayout(u32 identifier);
