/*
 * Lets a menu line step a named global script value up and down within bounds. Construct takes
 * hold of the global's slot, and drawing and stepping work directly on that slot, so the line
 * shows changes made elsewhere and other readers see the steps. Destroy gives up the global and
 * the copied bounds and step.
 */
#include "port/game/world/property_menu/property_number_item.h"

#include "port/game/core/classes/debug_text.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/world/property_menu/property_menu_text.h"

namespace {

namespace a = orv::addr;

const GuestGlobal<PropertyItemSlots> g_class_table(
    "PropertyNumberItem class table", MakePropertyItemClassTable({.destroy = a::kPropertyNumberItemDestroy,
                                                                  .describe = a::kPropertyNumberItemDescribe,
                                                                  .left = a::kPropertyNumberItemLeft,
                                                                  .right = a::kPropertyNumberItemRight}));

const PropertyMenuText g_line_format("PropertyNumberItem line format", "%s: %s");

PropertyNumberItem& N(u32 item) { return *Translate<PropertyNumberItem>(item); }
// Relies on the slot address stored by Construct staying valid for as long as the item holds its
// reference.
ScriptValue* Slot(const PropertyNumberItem& n) { return Translate<ScriptValue>(n.valueSlot); }

// Values of different type words are neither less nor greater than each
// other, so a bound of another type never clamps.
bool SameType(const ScriptValue* a, const ScriptValue* b) { return a->type == b->type; }

}  // namespace

u32 PropertyNumberItemClassTable() { return g_class_table.address(); }

u32 PropertyNumberItem::Construct(u32 item, u32 name, u32 name_id, const ScriptValue* minimum,
                                  const ScriptValue* maximum, const ScriptValue* step, const ScriptValue* initial) {
  PropertyItem::Construct(item);
  PropertyNumberItem& n = N(item);
  n.item.table = PropertyNumberItemClassTable();
  n.name = name;
  n.nameId = name_id;
  n.minValue.CopyConstruct(minimum);
  n.maxValue.CopyConstruct(maximum);
  n.stepValue.CopyConstruct(step);
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue& existing = *Translate<ScriptValue>(frame.address());
  // Cleared first because it is released at the end even when no value was found.
  existing = ScriptValue{};
  // This has to be asked before Acquire, which creates a missing value and would make every
  // identifier look as if it had existed.
  const bool existed = GlobalValue::TryGet(name_id, &existing) != 0;
  ScriptValue* slot = GlobalValue::Acquire(name_id);
  n.valueSlot = tol::memory::HostToGuest(slot);
  // A global that already holds 7 stays 7 when the default is 3; only a newly created one takes
  // the default.
  if (!existed) {
    slot->Assign(initial);
  }
  existing.Release();
  return item;
}

u32 PropertyNumberItem::Destroy(u32 item, u32 flag) {
  PropertyNumberItem& n = N(item);
  // The global is given up by identifier, not by slot. The base part comes last because it may
  // free the block these fields lie in.
  GlobalValue::ReleaseByName(n.nameId);
  n.stepValue.Release();
  n.maxValue.Release();
  n.minValue.Release();
  return FinishPropertyItemDestroy(item, flag);
}
GUEST_FUNCTION(a::kPropertyNumberItemDestroy, PropertyNumberItem::Destroy);

void PropertyNumberItem::Describe(u32 item, u32 column, u32 line, u32 colour) {
  PropertyNumberItem& n = N(item);
  // The name is read through the caller's pointer at each call, so that text must outlive the
  // item.
  SpillVarArgRegisters(g_line_format.address(), column, line, colour, n.name.value(),
                       ScriptValue::ToDisplayText(Slot(n)));
}
GUEST_FUNCTION(a::kPropertyNumberItemDescribe, PropertyNumberItem::Describe);

// In-place subtraction steps only values of the step's type word: floats in
// single precision, integers and identifiers wrapping.
void PropertyNumberItem::Left(u32 item) {
  PropertyNumberItem& n = N(item);
  ScriptValue* value = Slot(n);
  ScriptValue::SubtractInPlace(value, &n.stepValue);
  // Only the minimum is checked on the way down: 1 with step 3 and minimum 0 becomes -2 and is set
  // to 0.
  if (SameType(value, &n.minValue) && ScriptValue::Less(value, &n.minValue) != 0) {
    value->Assign(&n.minValue);
  }
}
GUEST_FUNCTION(a::kPropertyNumberItemLeft, PropertyNumberItem::Left);

void PropertyNumberItem::Right(u32 item) {
  PropertyNumberItem& n = N(item);
  ScriptValue* value = Slot(n);
  ScriptValue::AddInPlace(value, &n.stepValue);
  // The upper counterpart: 9 with step 2 and maximum 10 becomes 11 and is set to 10. A value equal
  // to the bound stays as it is.
  if (SameType(value, &n.maxValue) && ScriptValue::Greater(value, &n.maxValue) != 0) {
    value->Assign(&n.maxValue);
  }
}
GUEST_FUNCTION(a::kPropertyNumberItemRight, PropertyNumberItem::Right);
