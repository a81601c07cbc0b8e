/*
 * Builds the lines of a property menu in guest memory. Each maker allocates an item, constructs it
 * from its name and the name's hash, then links it into the parent page if there is one. Starting
 * and option values travel as script values on the guest stack that are released once the call is
 * over. The switch and choice makers extend the integer entry with options. What they answer is
 * the entry's bound value, while the vector maker answers an address inside the entry itself.
 */
#include "port/game/world/debug_viewer/viewer_menu_entries.h"

#include "port/game/core/classes/debug_text.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/property_menu/property_colour_item.h"
#include "port/game/world/property_menu/property_enum_item.h"
#include "port/game/world/property_menu/property_menu_text.h"
#include "port/game/world/property_menu/property_number_item.h"
#include "port/game/world/property_menu/property_page.h"

namespace {

const PropertyMenuText g_third_choice("DebugViewer third choice label", "both");

u32 NameIdOf(u32 name) { return HashNameLookup2(name, static_cast<u32>(GuestTextAt(name).size()), kNameSeed); }

// Temporary script values live on the guest stack, as the entries' copies
// may keep their addresses for the length of a call.
class TemporaryValues {
 public:
  // Every slot is cleared up front because the destructor releases all count_ slots, including
  // those never given a value.
  explicit TemporaryValues(u32 count) : frame_(count * sizeof(ScriptValue)), count_(count) {
    for (u32 i = 0; i < count_; ++i) {
      *At(i) = ScriptValue{};
    }
  }
  ~TemporaryValues() {
    for (u32 i = 0; i < count_; ++i) {
      At(i)->Release();
    }
  }
  TemporaryValues(const TemporaryValues&) = delete;
  TemporaryValues& operator=(const TemporaryValues&) = delete;

  ScriptValue* At(u32 i) { return Translate<ScriptValue>(frame_.address() + i * sizeof(ScriptValue)); }
  ScriptValue* Int(u32 i, s32 value) { return At(i)->Construct(static_cast<u32>(value), ScriptType::Int); }
  // The bits are stored, not a converted number: 1.0f goes in as 0x3F800000 and the type tag tells
  // how to read it.
  ScriptValue* Float(u32 i, f32 value) { return At(i)->Construct(std::bit_cast<u32>(value), ScriptType::Float); }

 private:
  GuestStackFrame frame_;
  u32 count_;
};

void AddTo(u32 parent, u32 entry) {
  // A parent of 0 leaves the entry outside any page.
  if (parent != 0) {
    PropertyPage::AddItem(parent, entry);
  }
}

void AddIntChoice(u32 entry, u32 label, s32 value) {
  TemporaryValues temp(1);
  PropertyEnumItem::AddOption(entry, label, temp.Int(0, value));
}

u32 BoundValueOf(u32 entry) { return entry != 0 ? Translate<PropertyEnumItem>(entry)->valueSlot.value() : 0u; }

}  // namespace

u32 ViewerThirdChoiceLabel() { return g_third_choice.address(); }

u32 AddIntMenuEntry(u32 parent, u32 name) {
  const u32 entry = AllocateMemory(sizeof(PropertyEnumItem));
  if (entry == 0) {
    return 0;
  }
  {
    // The inner scope ends the temporary's life, releasing the value and the stack frame, before
    // the entry is linked.
    TemporaryValues temp(1);
    PropertyEnumItem::Construct(entry, name, NameIdOf(name), temp.Int(0, 0));
  }
  AddTo(parent, entry);
  return entry;
}

u32 AddSwitchMenuEntry(u32 parent, u32 name, u32 label0, u32 label1) {
  const u32 entry = AddIntMenuEntry(parent, name);
  if (entry == 0) {
    return 0;
  }
  AddIntChoice(entry, label0, 0);
  AddIntChoice(entry, label1, 1);
  return BoundValueOf(entry);
}

u32 AddChoiceMenuEntry(u32 parent, u32 name, u32 label0, u32 label1) {
  const u32 entry = AddIntMenuEntry(parent, name);
  if (entry == 0) {
    return 0;
  }
  AddIntChoice(entry, label0, 0);
  AddIntChoice(entry, label1, 1);
  AddIntChoice(entry, ViewerThirdChoiceLabel(), 2);
  return BoundValueOf(entry);
}

u32 AddFloatMenuEntry(u32 parent, u32 name, f32 value, f32 first_bound, f32 second_bound) {
  const u32 entry = AllocateMemory(sizeof(PropertyNumberItem));
  if (entry == 0) {
    return 0;
  }
  {
    TemporaryValues temp(4);
    // The slot order is free, but the constructor takes lower, upper, step, initial; first_bound
    // is the lower end and second_bound the upper.
    ScriptValue* step = temp.Float(0, viewer_constants::kFloatStep);
    ScriptValue* initial = temp.Float(1, value);
    ScriptValue* upper = temp.Float(2, second_bound);
    ScriptValue* lower = temp.Float(3, first_bound);
    PropertyNumberItem::Construct(entry, name, NameIdOf(name), lower, upper, step, initial);
  }
  AddTo(parent, entry);
  return Translate<PropertyNumberItem>(entry)->valueSlot;
}

u32 AddVectorMenuEntry(u32 parent, u32 name, u32 floats) {
  const u32 entry = AllocateMemory(sizeof(PropertyColourItem));
  if (entry == 0) {
    return 0;
  }
  PropertyColourItem::Construct(entry, name, {Load<f32>(floats), Load<f32>(floats + 4), Load<f32>(floats + 8), 0.0f});
  AddTo(parent, entry);
  // The answer points into the entry, so it is valid only while the entry lives.
  return entry + static_cast<u32>(offsetof(PropertyColourItem, rgb));
}
