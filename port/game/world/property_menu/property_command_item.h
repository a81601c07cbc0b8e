#pragma once

// The command item: a label whose activate button runs a game function
// with the item's fixed argument.

#include <type_traits>

#include "port/game/world/property_menu/property_item.h"

struct PropertyCommandItem {
  PropertyItem item;        // +0
  be<u32> label;            // +20: text, not copied
  be<u32> command;          // +24: guest code address, called with (commandArgument)
  be<u32> commandArgument;  // +28

  static u32 Construct(u32 item, u32 label, u32 command);

  static void Describe(u32 item, u32 column, u32 line, u32 colour);
  static void Activate(u32 item);
};
static_assert(sizeof(PropertyCommandItem) == 32);
static_assert(offsetof(PropertyCommandItem, command) == 24 && offsetof(PropertyCommandItem, commandArgument) == 28);
static_assert(std::is_trivially_copyable_v<PropertyCommandItem>);

u32 PropertyCommandItemClassTable();
// The fixed argument every command item passes: an address of the image's
// data, here a word of the port's globals block.
u32 PropertyCommandArgument();
