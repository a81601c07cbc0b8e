/*
 * Keeps the table in guest memory that maps script type codes to descriptors, and supplies the
 * operations a descriptor starts out with. Constructing a descriptor points it at the base class
 * table and registers it, either under the next free code or under a fixed one. A fixed
 * registration may move an unpinned occupant to the end of the table. The count of codes lives in
 * guest memory beside the entries and has to start above the built-in codes before anything
 * registers.
 */
#include "port/game/script/vm/script_type.h"

#include <array>

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/text/guest_text.h"

namespace {

// The operations of the base descriptor class, in slot order.
u32 BasePlaceholder(u32) { return 0; }
void BaseAddRef(u32, u32) {}
void BaseRelease(u32, u32) {}
// Zero means the conversion was refused. A type that keeps this operation therefore pops as 0 or
// as an empty string.
u32 BaseConvertTo(u32, u32, s32, u32) { return 0; }
u32 BaseBinaryOperator(u32, u32, s32, u32, u32, u32) { return 0; }
u32 BaseReverseBinaryOperator(u32, u32, s32, u32, u32, u32) { return 0; }
u32 BaseUnaryOperator(u32, u32, s32, u32, u32) { return 0; }
// Values of a descriptor type count as true unless the type says otherwise.
u32 BaseIsTrue(u32, u32) { return 1; }
void BaseGetCount(u32, u32, u32) {}
void BaseDeriveValue(u32, u32, u32) {}
u32 BaseGetElement(u32, u32, u32, u32) { return 0; }
u32 BaseSetElement(u32, u32, u32, u32) { return 0; }
void BaseRemoveElement(u32, u32, u32) {}
void BaseFixUpLoadedValue(u32, u32) {}
u32 BaseCreate(u32, u32) { return 0; }

// Fills the slots that have no operation of their own here, so that those after them keep their
// positions.
#define ORV_PLACEHOLDER GUEST_CLASS_ENTRY(BasePlaceholder)

// The order is binding, because callers choose an operation by its slot offset and not by name.
const GuestClassTable<ScriptTypeSlot::Count> kBaseClassTable("ScriptTypeDescriptor base class table",
                                                             {ORV_PLACEHOLDER,
                                                              ORV_PLACEHOLDER,
                                                              ORV_PLACEHOLDER,
                                                              GUEST_CLASS_ENTRY(BaseAddRef),
                                                              GUEST_CLASS_ENTRY(BaseRelease),
                                                              ORV_PLACEHOLDER,
                                                              GUEST_CLASS_ENTRY(BaseConvertTo),
                                                              GUEST_CLASS_ENTRY(BaseBinaryOperator),
                                                              GUEST_CLASS_ENTRY(BaseReverseBinaryOperator),
                                                              GUEST_CLASS_ENTRY(BaseUnaryOperator),
                                                              GUEST_CLASS_ENTRY(BaseIsTrue),
                                                              GUEST_CLASS_ENTRY(BaseGetCount),
                                                              GUEST_CLASS_ENTRY(BaseDeriveValue),
                                                              ORV_PLACEHOLDER,
                                                              ORV_PLACEHOLDER,
                                                              ORV_PLACEHOLDER,
                                                              ORV_PLACEHOLDER,
                                                              ORV_PLACEHOLDER,
                                                              ORV_PLACEHOLDER,
                                                              ORV_PLACEHOLDER,
                                                              GUEST_CLASS_ENTRY(BaseGetElement),
                                                              GUEST_CLASS_ENTRY(BaseSetElement),
                                                              GUEST_CLASS_ENTRY(BaseRemoveElement),
                                                              GUEST_CLASS_ENTRY(BaseFixUpLoadedValue),
                                                              GUEST_CLASS_ENTRY(BaseCreate)});

#undef ORV_PLACEHOLDER

// Slot constants are byte offsets of four-byte entries, so the seventh entry, ConvertTo, must be
// at 6 * 4 = 24. A shifted constant stops the build here instead of calling the wrong operation.
static_assert(ScriptTypeSlot::AddRef == 3 * 4 && ScriptTypeSlot::ConvertTo == 6 * 4 &&
              ScriptTypeSlot::DeriveValue == 12 * 4 && ScriptTypeSlot::GetElement == 20 * 4 &&
              ScriptTypeSlot::Create == 24 * 4);

// The count starts at the first code that registration by name hands out.
struct InitialTypeCount {
  // Hands the start value over as initial contents of guest memory, stored in the guest's byte
  // order.
  InitialTypeCount() {
    be<s32> count = ScriptType::FirstNamed;
    tol::memory::RegisterGlobalInitializer(kScriptTypeCountAddress, &count, sizeof(count));
  }
} const g_initial_type_count;

const GuestText g_name_nil("nil");
const GuestText g_name_float("float");
const GuestText g_name_int("int");
const GuestText g_name_uint("uint");
const GuestText g_name_handle("handle");
const GuestText g_name_string("string");
const GuestText g_name_static_string("static string");
const GuestText g_name_object("object");
const GuestText g_name_array("array");
const GuestText g_name_table("table");
const GuestText g_name_unknown("?");

using BuiltInNames = std::array<be<u32>, ScriptType::FirstNamed>;
// Indexed by type code, so the names must stay in code order: nil is 0, float 1, int 2.
const GuestGlobal<BuiltInNames> g_built_in_names("ScriptTypeRegistry built-in names",
                                                 BuiltInNames{g_name_nil.address(), g_name_float.address(),
                                                              g_name_int.address(), g_name_uint.address(),
                                                              g_name_handle.address(), g_name_string.address(),
                                                              g_name_static_string.address(), g_name_object.address(),
                                                              g_name_array.address(), g_name_table.address()});

void SetCount(s32 count) { Store<s32>(kScriptTypeCountAddress, count); }
void SetEntry(s32 code, u32 descriptor) {
  // Entries are four bytes wide, so code 12 lies 48 bytes into the table.
  Store<u32>(kScriptTypeTableAddress + static_cast<u32>(code) * 4, descriptor);
}

bool IsRegistered(u32 descriptor) {
  s32 count = ScriptTypeRegistry::Count();
  // The second bound keeps the scan inside the table even if the count in guest memory is too
  // large.
  for (s32 code = 0; code < count && code < ScriptType::Limit; ++code) {
    if (ScriptTypeRegistry::Entry(code) == descriptor) {
      return true;
    }
  }
  return false;
}

ScriptTypeDescriptor& D(u32 descriptor) { return *Translate<ScriptTypeDescriptor>(descriptor); }

}  // namespace

u32 ScriptTypeDescriptor::BaseClassTable() { return kBaseClassTable.address(); }

u32 ScriptTypeRegistry::BuiltInName(s32 code) {
  // Negative codes and those from FirstNamed up get the "?" text, so the answer is always the
  // address of a name.
  return code >= 0 && code < ScriptType::FirstNamed ? g_built_in_names.get()[static_cast<size_t>(code)].value()
                                                    : UnknownName();
}

u32 ScriptTypeRegistry::UnknownName() { return g_name_unknown.address(); }

// guest 0x823EC548
s32 ScriptTypeRegistry::Register(u32 descriptor) {
  s32 count = Count();
  // A null descriptor, a full table or a second registration ends here with -1, before the table
  // or the count has changed. The count is checked ahead of the duplicate scan, which runs up to
  // it.
  if (!GuestCheck(descriptor != 0) || !GuestCheck(count >= 0 && count < ScriptType::Limit) ||
      !GuestCheck(!IsRegistered(descriptor))) {
    return -1;
  }
  SetEntry(count, descriptor);
  SetCount(count + 1);
  // The new code is the old count: with a count of 12, the descriptor gets code 12 and the count
  // becomes 13.
  return count;
}
GUEST_FUNCTION(0x823EC548, ScriptTypeRegistry::Register);

void ScriptTypeRegistry::RegisterAt(u32 descriptor, s32 code) {
  s32 count = Count();
  // All checks come before the first write, so a refused call leaves the table as it was. The
  // count must be below the limit because an occupant may need the slot at the end.
  if (!GuestCheck(descriptor != 0) || !GuestCheck(count >= 0 && count < ScriptType::Limit) ||
      !GuestCheck(code >= 0 && code < ScriptType::Limit) || !GuestCheck(!IsRegistered(descriptor))) {
    return;
  }
  u32 occupant = Entry(code);
  if (occupant != 0) {
    // A descriptor marked as registered keeps its code and cannot be pushed aside; the newcomer is
    // refused instead.
    if (!GuestCheck(D(occupant).registered == 0)) {
      return;
    }
    // The occupant moves to the next free code and is told its new number. With a count of 12 and
    // code 10 taken, it goes to 12, the count becomes 13 and the newcomer gets 10.
    SetEntry(count, occupant);
    D(occupant).code = count;
    SetCount(count + 1);
  }
  SetEntry(code, descriptor);
}

// A code that fails the check and a code with an empty entry both answer 0.
u32 ScriptTypeRegistry::Find(s32 code) { return CheckCode(code) ? Entry(code) : 0; }

void ScriptTypeDescriptor::Construct(u32 name_text) {
  classTable = BaseClassTable();
  code = ScriptTypeRegistry::Register(address());
  name = name_text;
  // Pins the code: from now on a fixed registration can no longer move this descriptor.
  registered = 1;
}

void ScriptTypeDescriptor::ConstructAt(u32 name_text, s32 fixed_code) {
  classTable = BaseClassTable();
  ScriptTypeRegistry::RegisterAt(address(), fixed_code);
  code = fixed_code;
  name = name_text;
  registered = 1;
}

// Puts the base operations back, so later calls through this descriptor no longer reach those of a
// derived type.
void ScriptTypeDescriptor::Destroy() { classTable = BaseClassTable(); }

u32 ScriptTypeDescriptor::GetName() { return name; }

// Notes the code that the next registration would hand out, without reserving it. The count stays
// the same, so another descriptor registered first takes that code.
void ScriptTypeDescriptor::PresetCode() { code = ScriptTypeRegistry::Count(); }
