#pragma once

// The viewer's menu entries with actions: the property menu's action node
// with the two words the instance browser's entries add.

#include <type_traits>

#include "port/game/world/property_menu/property_node.h"

struct CallbackEntry {
  PropertyActionNode node;  // +0: action (argument, context) and action2 (command, argument, context)
  be<u32> index;            // +52
  be<f32> amount;           // +56

  // An action node named by the text, with both actions, their arguments
  // and the two words; `colour` is the node's value word.
  static u32 Construct(u32 entry, u32 name, u32 colour, u32 action, u32 argument, u32 context);
  static CallbackEntry& At(u32 entry) { return *Translate<CallbackEntry>(entry); }
};
static_assert(sizeof(CallbackEntry) == 60);
static_assert(offsetof(CallbackEntry, index) == 52 && offsetof(CallbackEntry, amount) == 56);
static_assert(std::is_trivially_copyable_v<CallbackEntry>);

// The viewer's label texts: formatted bounded into a buffer of this size
// on the guest stack, cut when longer.
inline constexpr u32 kViewerLabelSize = 256;
