#pragma once

// The number item: binds a global named script value to a number that left
// and right decrease and increase by a step, then clamp to a minimum and a
// maximum. The item holds one reference to the global value and one to
// each bound. A value that existed before the item keeps its value.

#include <type_traits>

#include "port/game/script/vm/script_value.h"
#include "port/game/world/property_menu/property_item.h"

struct PropertyNumberItem {
  PropertyItem item;      // +0
  be<u32> name;           // +20: text, not copied
  be<u32> nameId;         // +24
  be<u32> valueSlot;      // +28: the global value
  ScriptValue minValue;   // +32
  ScriptValue maxValue;   // +40
  ScriptValue stepValue;  // +48

  // Binds the global value of the identifier, creating it when missing; a
  // new value starts as the default.
  static u32 Construct(u32 item, u32 name, u32 name_id, const ScriptValue* minimum, const ScriptValue* maximum,
                       const ScriptValue* step, const ScriptValue* initial);

  static u32 Destroy(u32 item, u32 flag);
  static void Describe(u32 item, u32 column, u32 line, u32 colour);
  // Steps when the value and the step have the same type, then clamps.
  static void Left(u32 item);
  static void Right(u32 item);
};
static_assert(sizeof(PropertyNumberItem) == 56);
static_assert(offsetof(PropertyNumberItem, nameId) == 24 && offsetof(PropertyNumberItem, valueSlot) == 28 &&
              offsetof(PropertyNumberItem, minValue) == 32 && offsetof(PropertyNumberItem, stepValue) == 48);
static_assert(std::is_trivially_copyable_v<PropertyNumberItem>);

u32 PropertyNumberItemClassTable();
