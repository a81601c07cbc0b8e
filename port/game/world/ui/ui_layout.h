#pragma once

// UI layouts as the widget family sees them: the layout registry's tree,
// the lookup by identifier and deactivation. Layouts are registered and
// activated by the layout registry's code.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct UiLayout {
  be<s32> treeHeight;     // +0
  be<u32> treeLeft;       // +4: smaller identifiers
  be<u32> treeRight;      // +8: larger identifiers
  be<u32> treeParent;     // +12
  be<u32> instanceBlock;  // +16: the widgets' block while active, else 0
  be<u32> unused20;       // +20
  be<u32> instanceSize;   // +24
  be<u32> placement;      // +28
  be<u32> identifier;     // +32: the tree key
  be<u32> entryCount;     // +36: address of the u32 count of widget entries
  be<u32> entries;        // +40: {address of the widget key word, widget or 0}
  u8 active;              // +44
  u8 hold;                // +45
  u8 padding[2];          // +46
  be<u32> definitionSet;  // +48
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

  // guest 0x8242A020
  static void Deactivate(UiLayout* layout);
};
static_assert(sizeof(UiLayout) == 92);
static_assert(offsetof(UiLayout, identifier) == 32 && offsetof(UiLayout, active) == 44);
static_assert(offsetof(UiLayout, definitionSet) == 48);
static_assert(std::is_trivially_copyable_v<UiLayout>);

// Where a definition set keeps the chain of its keyed text tables.
inline constexpr u32 kDefinitionSetTextChain = 0x2D8;

// The root word of the layout tree, the first word of the UI layout registry.
be<u32>& UiLayoutTreeRoot();

// guest 0x82114528: the layout with the identifier at `identifier`, or 0.
u32 FindUiLayoutById(const be<u32>* identifier);
