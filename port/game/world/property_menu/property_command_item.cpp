/*
 * Builds a menu line that calls a guest function when it is activated. Construct lays this kind's
 * class table over the base item's, and that table routes describe and activate to the two
 * functions here while the other operations stay the base's. The argument handed to the command is
 * the address of one word that all command items share.
 */
#include "port/game/world/property_menu/property_command_item.h"

#include "port/game/core/classes/debug_text.h"
#include "port/game/world/property_menu/property_menu_text.h"

namespace {

namespace a = orv::addr;

const GuestGlobal<PropertyItemSlots> g_class_table(
    "PropertyCommandItem class table", MakePropertyItemClassTable({.describe = a::kPropertyCommandItemDescribe,
                                                                   .activate = a::kPropertyCommandItemActivate}));
const GuestGlobal<be<u32>> g_argument("PropertyCommandItem argument");

const PropertyMenuText g_line_format("PropertyCommandItem line format", "[%s]");

PropertyCommandItem& C(u32 item) { return *Translate<PropertyCommandItem>(item); }

}  // namespace

u32 PropertyCommandItemClassTable() { return g_class_table.address(); }
u32 PropertyCommandArgument() { return g_argument.address(); }

u32 PropertyCommandItem::Construct(u32 item, u32 label, u32 command) {
  PropertyItem::Construct(item);
  PropertyCommandItem& c = C(item);
  // Must follow the base constructor, which writes the base class table into the same word; in the
  // other order the item would draw nothing and ignore the activate button.
  c.item.table = PropertyCommandItemClassTable();
  c.label = label;
  c.command = command;
  c.commandArgument = PropertyCommandArgument();
  return item;
}

void PropertyCommandItem::Describe(u32 item, u32 column, u32 line, u32 colour) {
  SpillVarArgRegisters(g_line_format.address(), column, line, colour, C(item).label.value());
}
GUEST_FUNCTION(a::kPropertyCommandItemDescribe, PropertyCommandItem::Describe);

void PropertyCommandItem::Activate(u32 item) {
  const PropertyCommandItem& c = C(item);
  // An item made without a command does nothing, where the game would
  // branch to address 0.
  if (c.command != 0) {
    // Both words are read before the command is entered, and nothing of the item is touched
    // afterwards.
    GuestCall(c.command, c.commandArgument.value());
  }
}
GUEST_FUNCTION(a::kPropertyCommandItemActivate, PropertyCommandItem::Activate);
