#pragma once

// The choice item: binds a global named script value to a list of named
// options. Left and right step through the options, wrapping at both ends,
// and write the chosen option's value into the global value at once; the
// chosen option follows the global value whenever the item is described.
// The item holds one reference to its global value and every option one to
// its own value.

#include <type_traits>

#include "port/game/script/vm/script_value.h"
#include "port/game/world/property_menu/property_item.h"

struct PropertyOption {
  be<u32> optionName;       // +0: text, not copied
  ScriptValue optionValue;  // +4: holds one reference
  be<u32> optionPrev;       // +12
  be<u32> optionNext;       // +16

  // Clears the five words.
  static u32 Construct(u32 option);
};
static_assert(sizeof(PropertyOption) == 20);
static_assert(offsetof(PropertyOption, optionValue) == 4 && offsetof(PropertyOption, optionNext) == 16);
static_assert(std::is_trivially_copyable_v<PropertyOption>);

struct PropertyEnumItem {
  PropertyItem item;      // +0
  be<u32> nameId;         // +20: the global value's name identifier
  be<u32> valueSlot;      // +24: the global value, inside the global value tree
  be<u32> firstOption;    // +28
  be<u32> currentOption;  // +32: null until the first option is added
  be<u32> reservedWord;   // +36
  be<u32> name;           // +40: text, not copied

  // Binds the global value (identifier 0: the name's identifier), creating
  // it when missing, and writes the initial value into it.
  static u32 Construct(u32 item, u32 name, u32 name_id, const ScriptValue* initial);
  // Appends an option; the first option is chosen and written into the
  // global value. Without memory nothing is added.
  static void AddOption(u32 item, u32 option_name, const ScriptValue* value);
  // Removes the first option of that name; when it was chosen, its
  // predecessor (or the new first option) is chosen and written.
  static void RemoveOption(u32 item, u32 option_name);

  static u32 Destroy(u32 item, u32 flag);
  static void Describe(u32 item, u32 column, u32 line, u32 colour);
  static void Left(u32 item);
  static void Right(u32 item);
};
static_assert(sizeof(PropertyEnumItem) == 44);
static_assert(offsetof(PropertyEnumItem, nameId) == 20 && offsetof(PropertyEnumItem, currentOption) == 32 &&
              offsetof(PropertyEnumItem, name) == 40);
static_assert(std::is_trivially_copyable_v<PropertyEnumItem>);

u32 PropertyEnumItemClassTable();
