/*
 * Fades a group of level controls together, each list entry carrying an integer level ramp and a
 * float ramp for the control that shares its identifier. Apply picks the direction and then either
 * writes levels to the controls at once or rewinds the ramps, depending on restartOnly. In the
 * rewinding case, later Update calls advance the ramps and add the results to the controls as
 * modifiers until no ramp is running. Sets and entries are guest objects passed around as u32
 * addresses, and entry lookups go through the class tables built here.
 */
#include "port/game/sound/objects/fade_set.h"

#include <array>
#include <cmath>

#include "kit/core/guest_globals.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/maths/parameter_readers.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/objects/list_walk.h"
#include "port/game/sound/service/object_registry.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Slot constants are byte offsets into a table of 4-byte addresses, so offset / 4 is the index and
// one more is the size. The slot named here must stay the highest one filled, or the writes below
// run past the array.
constexpr u32 kSetSlots = fade_set_slot::kEntryAt / 4 + 1;
constexpr u32 kEntrySlots = fade_set_slot::kAssignFrom / 4 + 1;

FadeSet& S(u32 set) { return *Translate<FadeSet>(set); }
FadeSetEntry& E(u32 entry) { return *Translate<FadeSetEntry>(entry); }
u32 Entries(u32 set) { return set + offsetof(FadeSet, entries); }
u32 LevelRampOf(u32 entry) { return entry + offsetof(FadeSetEntry, levelRamp); }

template <size_t N>
void PutBaseSlots(std::array<be<u32>, N>& slots) {
  slots[framework_slot::kReverseByteOrder / 4] = orv::addr::kNamedObjectReverseByteOrder;
  slots[framework_slot::kCopyIdentity / 4] = orv::addr::kNamedObjectCopyIdentity;
  slots[framework_slot::kSetId / 4] = orv::addr::kNamedObjectSetId;
  slots[framework_slot::kGetSharedText / 4] = orv::addr::kNamedObjectGetSharedText;
}
std::array<be<u32>, kSetSlots> SetSlots() {
  // Value initialisation zeroes the table, so a slot that is not assigned below holds 0.
  std::array<be<u32>, kSetSlots> slots{};
  PutBaseSlots(slots);
  slots[framework_slot::kDestroy / 4] = orv::addr::kFadeSetDestroy;
  slots[framework_slot::kUpdate / 4] = orv::addr::kFadeSetUpdate;
  slots[fade_set_slot::kFindEntry / 4] = orv::addr::kFadeSetFindEntry;
  slots[fade_set_slot::kEntryAt / 4] = orv::addr::kFadeSetEntryAt;
  return slots;
}
std::array<be<u32>, kEntrySlots> EntrySlots() {
  std::array<be<u32>, kEntrySlots> slots{};
  PutBaseSlots(slots);
  slots[framework_slot::kDestroy / 4] = orv::addr::kFadeSetEntryDestroy;
  slots[fade_set_slot::kAssignFrom / 4] = orv::addr::kFadeSetEntryAssignFrom;
  return slots;
}
const tol::GuestGlobal<std::array<be<u32>, kSetSlots>> g_set_table("FadeSet class table", SetSlots());
const tol::GuestGlobal<std::array<be<u32>, kEntrySlots>> g_entry_table("FadeSetEntry class table", EntrySlots());

// The current value of a float ramp, by ReadNumericField's rule: a ramp
// without duration stands at its end (direction 0) or its start.
f32 ReadFloatRamp(const FadeFloatRamp& ramp, u8 direction) {
  const f32 start = ramp.start;
  const f32 end = ramp.end;
  if (ramp.duration == 0u) {
    return direction == 0 ? end : start;
  }
  const f32 progress = static_cast<f32>(u32{ramp.elapsed}) / static_cast<f32>(u32{ramp.duration});
  const f32 span = end - start;
  // With start 1.0, end 0.0, duration 200 and elapsed 50, progress is 0.25: direction 0 gives
  // 0.75, any other direction runs from end back to start and gives 0.25.
  return direction == 0 ? std::fmaf(span, progress, start) : std::fmaf(-span, progress, end);
}

// Moves a ramp on by delta when it still runs, capped at its duration.
template <typename Ramp>
void AdvanceRamp(Ramp& ramp, u32 delta) {
  if (ramp.elapsed < ramp.duration) {
    ramp.elapsed = ramp.elapsed + delta;
    // The cap keeps progress from passing 1: elapsed 90 plus delta 25 with duration 100 becomes
    // 115, then 100.
    if (ramp.duration < ramp.elapsed) {
      ramp.elapsed = ramp.duration;
    }
  }
}

// The entry's target when it is a level control, else 0.
u32 TargetControl(u32 owner, u32 entry) {
  // The entry's own identifier doubles as the registry key of its control. The type check matters
  // because callers use the result as a LevelControl.
  const u32 target = ObjectRegistry::FindByIdLocked(owner, E(entry).base.identifier);
  if (target == 0 || Translate<NamedObject>(target)->typeNameId != LevelControlTypeId()) {
    return 0;
  }
  return target;
}

// Reads with the direction stored by the last Apply that reached the entries, or 0 after
// construction. A missing entry counts as silent.
s32 ValueOf(u32 set, u32 entry) {
  if (entry == 0) {
    return kSilentLevel;
  }
  return static_cast<s32>(ReadNumericField(LevelRampOf(entry), S(set).direction));
}

}  // namespace

u32 FadeSetTypeId() { return NameId(FadeSet::kClassName); }
u32 FadeSetClassTable() { return g_set_table.address(); }
u32 FadeSetEntryTypeId() { return NameId(FadeSetEntry::kClassName); }
u32 FadeSetEntryClassTable() { return g_entry_table.address(); }

u32 FadeSetEntry::Construct(u32 entry) {
  FadeSetEntry& e = E(entry);
  e.base.identifier = 0;
  e.base.classTable = FadeSetEntryClassTable();
  e.base.typeNameId = FadeSetEntryTypeId();
  e.levelRamp = {};
  const f32 unit = Load<f32>(kFrameworkUnit);
  // Equal ends and no duration make this ramp read as the unit value in both directions.
  e.floatRamp = {be<f32>{unit}, be<f32>{unit}, be<u32>{0}, be<u32>{0}};
  return entry;
}

u32 FadeSetEntry::Destroy(u32 entry, u32 flags) { return DeletingDestructor<&NamedObject::DestructBase>(entry, flags); }
GUEST_FUNCTION(orv::addr::kFadeSetEntryDestroy, FadeSetEntry::Destroy);

// Moves both ramps before testing either, and returns 1 while at least one is still short of its
// duration. The step that completes the last ramp therefore returns 0.
u32 FadeSetEntry::Advance(u32 entry, u32 delta) {
  FadeSetEntry& e = E(entry);
  AdvanceRamp(e.levelRamp, delta);
  AdvanceRamp(e.floatRamp, delta);
  if (e.levelRamp.elapsed < e.levelRamp.duration) {
    return 1;
  }
  return e.floatRamp.elapsed < e.floatRamp.duration ? 1u : 0u;
}

// Copies the whole entry, identifier included, so it then drives the same control as the source.
// The class table is saved and put back because it belongs to the destination object.
u32 FadeSetEntry::AssignFrom(u32 entry, u32 source) {
  if (entry != source) {
    FadeSetEntry& e = E(entry);
    const u32 table = e.base.classTable;
    e = E(source);
    e.base.classTable = table;
  }
  return entry;
}
GUEST_FUNCTION(orv::addr::kFadeSetEntryAssignFrom, FadeSetEntry::AssignFrom);

u32 FadeSet::Construct(u32 set, u32 owner) {
  FadeSet& s = S(set);
  s.base.classTable = FadeSetClassTable();
  s.base.typeNameId = FadeSetTypeId();
  s.base.identifier = 0;
  s.owner = owner;
  PooledList::Init(Entries(set));
  s.fadeTime = kNoFadeTime;
  s.applied = 0;
  s.restartOnly = 0;
  s.direction = 0;
  return set;
}

u32 FadeSet::Destroy(u32 set, u32 flags) { return DeletingDestructor<&NamedObject::DestructBase>(set, flags); }
GUEST_FUNCTION(orv::addr::kFadeSetDestroy, FadeSet::Destroy);

void FadeSet::Apply(u32 set, u8 direction) {
  FadeSet& s = S(set);
  const u32 owner = s.owner;
  if (owner != 0 && s.entries.count != 0) {
    s.direction = direction;
    // Returning false from the callback continues the walk, so an entry without a usable control
    // is skipped and the rest are still handled.
    WalkPooledList(Entries(set), [&](u32 entry) {
      if (entry == 0) {
        return false;
      }
      const u32 target = TargetControl(owner, entry);
      if (target == 0) {
        return false;
      }
      FadeSetEntry& e = E(entry);
      if (s.restartOnly == 0) {
        LevelControl& t = *Translate<LevelControl>(target);
        // The control's present level must be stored as the ramp's start before the ramp is read,
        // since the read result then overwrites that level.
        e.levelRamp.start = t.level;
        e.floatRamp.start = t.value;
        t.level = static_cast<u16>(ReadNumericField(LevelRampOf(entry), direction));
      } else {
        // Only the ramps are rewound here; the control is left alone until Update adds its
        // modifiers.
        e.levelRamp.elapsed = 0;
        e.floatRamp.elapsed = 0;
      }
      return false;
    });
  }
  // Set even when no entry was handled; for an empty set the next Update clears it again.
  s.applied = 1;
}

s32 FadeSet::ValueById(u32 set, u32 key) {
  return ValueOf(set, GuestVirtualCall<u32>(set, fade_set_slot::kFindEntry, key));
}

s32 FadeSet::ValueAt(u32 set, s32 index) {
  return ValueOf(set, GuestVirtualCall<u32>(set, fade_set_slot::kEntryAt, index));
}

void FadeSet::AddEntry(u32 set, u32 entry) {
  if (entry == 0) {
    return;
  }
  tol::cpu::GuestStackFrame frame(4);
  // PushBack takes the guest address of the element, so the entry's address is first stored in a
  // guest stack frame.
  Store<u32>(frame.address(), entry);
  PooledList::PushBack(Entries(set), frame.address());
  const s32 fade_time = S(set).fadeTime;
  if (fade_time == kNoFadeTime) {
    return;
  }
  // A fade time on the set replaces the durations of both ramps. Elapsed is then capped to match:
  // 300 elapsed with a fade time of 200 becomes 200, a finished ramp.
  const u32 duration = static_cast<u32>(fade_time);
  FadeSetEntry& e = E(entry);
  e.levelRamp.duration = duration;
  e.floatRamp.duration = duration;
  if (e.levelRamp.elapsed > duration) {
    e.levelRamp.elapsed = duration;
  }
  if (e.floatRamp.elapsed > duration) {
    e.floatRamp.elapsed = duration;
  }
}

void FadeSet::CopyFrom(u32 set, u32 source) {
  // The source goes by value: its copy's cursors move, not its own.
  tol::cpu::GuestStackFrame copy(sizeof(FadeSet));
  *copy.as<FadeSet>() = S(source);
  // Entries are paired by position, not by identifier, and none are added: the set's own count
  // bounds the loop.
  for (s32 i = 0; i < S(set).entries.count; ++i) {
    const u32 to = GuestVirtualCall<u32>(set, fade_set_slot::kEntryAt, i);
    const u32 from = GuestVirtualCall<u32>(copy.address(), fade_set_slot::kEntryAt, i);
    // A source with fewer entries than the set leaves the rest as they are.
    if (to == 0 || from == 0) {
      continue;
    }
    GuestVirtualCall<u32>(to, fade_set_slot::kAssignFrom, from);
  }
}

// Returns the first entry in list order with this identifier, so a later duplicate is not reached,
// or 0 if none matches.
u32 FadeSet::FindEntry(u32 set, u32 key) {
  u32 found = 0;
  WalkPooledList(Entries(set), [&](u32 entry) {
    if (entry != 0 && E(entry).base.identifier == key) {
      found = entry;
      return true;
    }
    return false;
  });
  return found;
}
GUEST_FUNCTION(orv::addr::kFadeSetFindEntry, FadeSet::FindEntry);

u32 FadeSet::EntryAt(u32 set, s32 index) { return PooledList::SeekAt(Entries(set), index); }
GUEST_FUNCTION(orv::addr::kFadeSetEntryAt, FadeSet::EntryAt);

// Does work only for a set in restartOnly mode that has been applied; otherwise it just clears the
// applied flag.
u32 FadeSet::Update(u32 set, u32 elapsed) {
  FadeSet& s = S(set);
  if (s.restartOnly == 0 || s.applied == 0) {
    s.applied = 0;
    return 0;
  }
  const u32 owner = s.owner;
  const u8 direction = s.direction;
  bool running = false;
  WalkPooledList(Entries(set), [&](u32 entry) {
    if (entry == 0) {
      return false;
    }
    // An entry whose target is missing still advances.
    if (FadeSetEntry::Advance(entry, elapsed) == 1u) {
      running = true;
    }
    const u32 target = TargetControl(owner, entry);
    if (target == 0) {
      return false;
    }
    // Both ramps are read after Advance, so the modifier reflects this step, including the one
    // that finishes the fade.
    const f32 factor = ReadFloatRamp(E(entry).floatRamp, direction);
    const s32 level = static_cast<s32>(ReadNumericField(LevelRampOf(entry), direction));
    LevelControl::AddModifier(target, level, factor);
    return false;
  });
  // One running entry keeps the whole set active, and finished entries go on adding their final
  // values meanwhile. Once none runs, later updates add nothing until Apply is called again.
  s.applied = running ? 1 : 0;
  return 0;
}
GUEST_FUNCTION(orv::addr::kFadeSetUpdate, FadeSet::Update);
