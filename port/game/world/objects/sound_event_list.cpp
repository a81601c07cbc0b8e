/*
 * Starts an animation's sounds as playback passes their times and moves attached ones along. A
 * list is constructed empty; its entries and count are filled in from outside, its position is
 * copied from a source object, and each update then walks the entries of one animation. An entry's
 * time is scaled, tested against the step just played and, if crossed, handed to the sound
 * placement calls with the list's own two vectors. Destruction forgets the table without freeing
 * it.
 */
#include "port/game/world/objects/sound_event_list.h"

#include <array>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/world/objects/sound_placement.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

constexpr f32 kPoolZero = 0.0f;
// The image's values are not known: entry times as stored, and a second
// vector pointing up.
GuestGlobal<be<f32>> g_time_scale("SoundEventList time scale", be<f32>(1.0f));
constexpr f32 kSecondVectorY = 1.0f;

const GuestClassTable<1> kSoundEventClass("SoundEventList class",
                                          std::array<GuestClassEntry, 1>{
                                              GUEST_CLASS_ADDRESS(a::kSoundEventListDeletingDestructor,
                                                                  "SoundEventList::DeletingDestructor")});

// Inclusive bounds; a NaN on any side is not crossed.
bool Within(f32 low, f32 t, f32 high) { return low <= t && t <= high; }

}  // namespace

// Answers a reference into guest memory, so a write here changes the scale for all lists.
be<f32>& SoundEventList::TimeScale() { return *g_time_scale; }
f32 SoundEventList::SecondVectorY() { return kSecondVectorY; }
u32 SoundEventList::ClassTableAddress() { return kSoundEventClass.address(); }

void SoundEventList::Construct(u32 list) {
  SoundEventList& l = At(list);
  l.classTable = ClassTableAddress();
  l.entries = 0;
  l.count = 0;
  for (be<f32>& p : l.position) {
    p = 0.0f;
  }
  // The fourth lane is left as it was.
  l.second[0] = kPoolZero;
  l.second[1] = kSecondVectorY;
  l.second[2] = kPoolZero;
  l.word64 = 0;
}

void SoundEventList::Destruct(u32 list) {
  SoundEventList& l = At(list);
  // Sets the class table again, then empties the list; an update after this returns at once.
  l.classTable = ClassTableAddress();
  l.entries = 0;
  l.count = 0;
}

// guest: slot 0 of the SoundEventList class
u32 SoundEventList::DeletingDestructor(u32 list, u32 flags) {
  Destruct(list);
  if ((flags & 1) != 0) {
    FreeMemory(list);
  }
  // After a free this is only the old address as a number, not a list to use.
  return list;
}
GUEST_FUNCTION(orv::addr::kSoundEventListDeletingDestructor, SoundEventList::DeletingDestructor);

void SoundEventList::CopyVectors(u32 list, u32 source) {
  SoundEventList& l = At(list);
  for (u32 i = 0; i < 4; ++i) {
    l.position[i] = Load<f32>(source + 48 + 4 * i);
  }
  // Clears three lanes and keeps the fourth. The y that the constructor set to 1 is 0 from here
  // on.
  for (u32 i = 0; i < 3; ++i) {
    l.second[i] = kPoolZero;
  }
}

void SoundEventList::Update(u32 list, u32 key, f32 previous, f32 current, f32 loop_end) {
  SoundEventList& l = At(list);
  // Either a zero count or a zero table address means there is nothing to do.
  if (l.count == 0 || l.entries == 0u) {
    return;
  }
  // The sound calls take guest addresses, so they read the vectors straight from the list.
  const u32 position = list + offsetof(SoundEventList, position);
  const u32 second = list + offsetof(SoundEventList, second);
  // The count is read again before every step: a started sound may change it.
  for (u32 i = 0; i < l.count; ++i) {
    const SoundEventEntry& e = *Translate<SoundEventEntry>(l.entries + i * sizeof(SoundEventEntry));
    if (e.key != key) {
      continue;
    }
    // The product is formed in double precision and rounded once to single before it is compared.
    const f32 t = static_cast<f32>(f64{e.time} * f64{TimeScale()});
    bool crossed = false;
    if (previous <= current) {
      // Both ends count, so a step from 0.5 to 0.5 still crosses an entry at 0.5.
      crossed = Within(previous, t, current);
    } else if (previous > current) {  // looped; unordered times fall through, not crossed
      // A wrapped step has two parts. From 0.9 to 0.1 with the loop ending at 1.0, 0.95 falls in
      // the first and 0.05 in the second, while 0.5 is in neither.
      crossed = Within(previous, t, loop_end) || Within(kPoolZero, t, current);
    }
    // Read once, so starting the sound cannot alter the choice made below for the same entry.
    const u32 flags = e.flags;
    if (crossed && (flags & SoundEventFlag::kNeverStart) == 0) {
      TriggerSoundEvent(e.sound, (flags & SoundEventFlag::kAttached) != 0 ? 1 : 0,
                        (flags & SoundEventFlag::kStartFlag) != 0 ? 1 : 0, 0, position, second);
    }
    // Outside the crossing test on purpose of following: an attached entry of this animation is
    // updated on each call, after its start if it has just begun, and even if it may never start.
    if ((flags & SoundEventFlag::kAttached) != 0) {
      UpdateSoundEvent(e.sound, position, second);
    }
  }
}
