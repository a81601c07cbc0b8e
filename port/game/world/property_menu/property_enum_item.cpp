/*
 * Keeps a global script value and a doubly linked list of options in step, in both directions.
 * Construct must come first, as it acquires the global value that the later calls write through.
 * Adding the first option, removing the chosen one, and stepping left or right push an option's
 * value out through WriteChosen. Describe works the other way and moves currentOption to match the
 * global value, so drawing an item can change its state. Destroy gives back the global value and
 * the options before the base finishes.
 */
#include "port/game/world/property_menu/property_enum_item.h"

#include "port/game/core/classes/debug_text.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/world/property_menu/property_menu_text.h"

namespace {

namespace a = orv::addr;

const GuestGlobal<PropertyItemSlots> g_class_table("PropertyEnumItem class table",
                                                   MakePropertyItemClassTable({.destroy = a::kPropertyEnumItemDestroy,
                                                                               .describe = a::kPropertyEnumItemDescribe,
                                                                               .left = a::kPropertyEnumItemLeft,
                                                                               .right = a::kPropertyEnumItemRight}));

const PropertyMenuText g_line_format("PropertyEnumItem line format", "%s: %s");
const PropertyMenuText g_no_options("PropertyEnumItem no-options text", "-");

PropertyEnumItem& E(u32 item) { return *Translate<PropertyEnumItem>(item); }
PropertyOption& O(u32 option) { return *Translate<PropertyOption>(option); }
// Points into the global value tree, so it is good only while the item holds its reference;
// Destroy does not use it after ReleaseByName.
ScriptValue* Slot(const PropertyEnumItem& e) { return Translate<ScriptValue>(e.valueSlot); }

// The chosen option's value becomes the global value's.
void WriteChosen(PropertyEnumItem& e) { Slot(e)->Assign(&O(e.currentOption).optionValue); }

}  // namespace

u32 PropertyEnumItemClassTable() { return g_class_table.address(); }

u32 PropertyOption::Construct(u32 option) {
  O(option) = PropertyOption{};
  return option;
}

u32 PropertyEnumItem::Construct(u32 item, u32 name, u32 name_id, const ScriptValue* initial) {
  PropertyItem::Construct(item);
  PropertyEnumItem& e = E(item);
  // Replaces the base table that PropertyItem::Construct has just written, so this has to come
  // after that call.
  e.item.table = PropertyEnumItemClassTable();
  e.name = name;
  e.firstOption = 0;
  e.currentOption = 0;
  e.reservedWord = 0;
  if (name_id == 0) {
    name_id = HashNameLookup2(name, static_cast<u32>(GuestTextAt(name).size()), kNameSeed);
  }
  // Kept because Destroy releases the global value by this identifier, not through valueSlot.
  e.nameId = name_id;
  ScriptValue* slot = GlobalValue::Acquire(name_id);
  e.valueSlot = tol::memory::HostToGuest(slot);
  // Written even if the global value already existed, so its earlier content is replaced. The
  // first AddOption then replaces this initial value in turn.
  slot->Assign(initial);
  return item;
}

void PropertyEnumItem::AddOption(u32 item, u32 option_name, const ScriptValue* value) {
  u32 option = AllocateMemory(sizeof(PropertyOption));
  if (option == 0) {
    return;
  }
  PropertyOption::Construct(option);
  PropertyOption& o = O(option);
  o.optionName = option_name;
  // The new option holds no earlier value, so this one is copy constructed, while WriteChosen
  // assigns over a value that is already there.
  o.optionValue.CopyConstruct(value);
  PropertyEnumItem& e = E(item);
  // No tail is stored, so each append walks the whole list. The first option keeps the null
  // optionPrev that Construct gave it, which Left and Right rely on to find the ends.
  u32 last = e.firstOption;
  if (last == 0) {
    e.firstOption = option;
  } else {
    while (O(last).optionNext != 0) {
      last = O(last).optionNext;
    }
    O(last).optionNext = option;
    o.optionPrev = last;
  }
  // True for the first option, and again for the next one added after all have been removed.
  // Adding A, B and C writes only A's value.
  if (e.currentOption == 0) {
    e.currentOption = e.firstOption.value();
    WriteChosen(e);
  }
}

void PropertyEnumItem::RemoveOption(u32 item, u32 option_name) {
  PropertyEnumItem& e = E(item);
  const std::string_view wanted = GuestTextAt(option_name);
  u32 option = e.firstOption;
  // Options are matched by their text, so the caller's string may lie at another address than the
  // one given to AddOption.
  while (option != 0 && GuestTextAt(O(option).optionName) != wanted) {
    option = O(option).optionNext;
  }
  if (option == 0) {
    return;
  }
  PropertyOption& o = O(option);
  const u32 before = o.optionPrev;
  const u32 after = o.optionNext;
  if (before != 0) {
    O(before).optionNext = after;
  } else {
    e.firstOption = after;
  }
  if (after != 0) {
    O(after).optionPrev = before;
  }
  // Runs after the unlinking, so firstOption is already the new head. With A, B, C, removing a
  // chosen C picks B, and removing a chosen A picks B too. Removing the only option leaves null,
  // and the global value keeps what was last written.
  if (e.currentOption == option) {
    e.currentOption = before != 0 ? before : e.firstOption.value();
    if (e.currentOption != 0) {
      WriteChosen(e);
    }
  }
  o.optionValue.Release();
  FreeMemory(option);
}

// Lets go of the global value, then of every option. A value of a type
// outside the registered range raises the assertion and is skipped; its
// option is freed all the same.
u32 PropertyEnumItem::Destroy(u32 item, u32 flag) {
  PropertyEnumItem& e = E(item);
  GlobalValue::ReleaseByName(e.nameId);
  for (u32 option = e.firstOption; option != 0;) {
    // Read before the option is freed, since the link lies inside its block.
    u32 next = O(option).optionNext;
    O(option).optionValue.Release();
    FreeMemory(option);
    option = next;
  }
  return FinishPropertyItemDestroy(item, flag);
}
GUEST_FUNCTION(a::kPropertyEnumItemDestroy, PropertyEnumItem::Destroy);

// The last option equal to the global value is the chosen one; with none
// equal the choice stays.
void PropertyEnumItem::Describe(u32 item, u32 column, u32 line, u32 colour) {
  PropertyEnumItem& e = E(item);
  const ScriptValue* value = Slot(e);
  for (u32 option = e.firstOption; option != 0; option = O(option).optionNext) {
    // The loop does not stop at a match: with values 1, 2, 2 and a global value of 2, the third
    // option is chosen even if the second was before.
    if (ScriptValue::EqualsExact(&O(option).optionValue, value) != 0) {
      e.currentOption = option;
    }
  }
  u32 chosen =
      e.firstOption != 0 && e.currentOption != 0 ? O(e.currentOption).optionName.value() : g_no_options.address();
  SpillVarArgRegisters(g_line_format.address(), column, line, colour, e.name.value(), chosen);
}
GUEST_FUNCTION(a::kPropertyEnumItemDescribe, PropertyEnumItem::Describe);

// From the first option to the last.
void PropertyEnumItem::Left(u32 item) {
  PropertyEnumItem& e = E(item);
  u32 option = e.currentOption;
  if (option == 0) {
    return;
  }
  // With A, B, C, a step left from B gives A, and from A the walk along optionNext ends at C. A
  // single option stays chosen and its value is written again.
  if (O(option).optionPrev != 0) {
    option = O(option).optionPrev;
  } else {
    while (O(option).optionNext != 0) {
      option = O(option).optionNext;
    }
  }
  e.currentOption = option;
  WriteChosen(e);
}
GUEST_FUNCTION(a::kPropertyEnumItemLeft, PropertyEnumItem::Left);

// From the last option to the first.
void PropertyEnumItem::Right(u32 item) {
  PropertyEnumItem& e = E(item);
  u32 option = e.currentOption;
  if (option == 0) {
    return;
  }
  if (O(option).optionNext != 0) {
    option = O(option).optionNext;
  } else {
    // Walks back to the option without a predecessor, which is the same one firstOption names.
    while (O(option).optionPrev != 0) {
      option = O(option).optionPrev;
    }
  }
  e.currentOption = option;
  WriteChosen(e);
}
GUEST_FUNCTION(a::kPropertyEnumItemRight, PropertyEnumItem::Right);
