/*
 * Runs a queue of sound objects held in guest memory, starting the head entry, or the first two
 * when they share a group, and removing the head once its object is no longer busy. Add and
 * PlayDefinition append at the tail. Update ages the waiting entries, then either starts the head
 * or checks on its progress, with current telling the two cases apart. Its removals go through
 * RemoveAt, which shifts later records down so that the head stays at index 0. A new list is idle,
 * so Run has to be called before Update starts anything.
 */
#include "port/game/sound/actions/object_list.h"

#include <array>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/record_links.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;
namespace slot = framework_slot;

constexpr std::string_view kClassName = "ObjectList";

std::array<be<u32>, 2> MakeClassTable() {
  std::array<be<u32>, 2> slots{};
  slots[slot::kDestroy / 4] = a::kObjectListDestroy;
  slots[slot::kUpdate / 4] = a::kObjectListUpdate;
  return slots;
}
const GuestGlobal<std::array<be<u32>, 2>> g_class_table("ObjectList class table", MakeClassTable());

ObjectListRecord& L(u32 list) { return *Translate<ObjectListRecord>(list); }

u32 Call(u32 object, u32 offset) { return GuestVirtualCall<u32>(object, offset); }
bool Busy(u32 object) { return (Call(object, slot::kIsBusy) & 0xFF) != 0; }
bool Held(u32 object) { return (Call(object, slot::kIsHeld) & 0xFF) == 1; }

// Without a completion target this does nothing. Callers send completionValue for a held head, a
// signalled start or a reset, and 0 when a chain ends.
void Signal(const ObjectListRecord& l, u16 value) {
  if (l.completionTarget != 0u) {
    ObjectList::ResetEntryStates(l.completionTarget, l.completionWord, value);
  }
}

// The removed entry's object, stopped while it still plays.
void Retire(const PlayEntry& entry) {
  if (entry.object != 0u && Busy(entry.object)) {
    Call(entry.object, slot::kStop);
  }
}

// Copies the later records down over the one at the index.
void CloseGap(u32 list, u32 index) {
  // Whole records are copied while the pointers in the entries array stay put, so a reference from
  // Entry names a position, not an entry. With count 4 and index 1, records 2 and 3 move to 1 and
  // 2, and record 1 then holds what followed it. The count must be above 0 on entry.
  const u32 count = L(list).count;
  for (u32 p = index + 1; p < count; ++p) {
    ObjectList::Entry(list, p - 1) = ObjectList::Entry(list, p);
  }
  L(list).count = static_cast<u16>(count - 1);
}

// The voices' name format, taking the voice's index (the image's text is
// not known; the port's gives "PlayListVoice00" and on).
constexpr char kVoiceNameFormat[] = "PlayListVoice%02u";
const GuestGlobal<std::array<char, sizeof(kVoiceNameFormat)>> g_voice_name_format("PlayList voice name format", [] {
  std::array<char, sizeof(kVoiceNameFormat)> text{};
  std::memcpy(text.data(), kVoiceNameFormat, sizeof(kVoiceNameFormat));
  return text;
}());

// guest 0x823EBB00: the framework's unbounded formatter.
constexpr u32 kFormatStringVUnbounded = 0x823EBB00;

void NameVoice(u32 buffer, u32 index) {
  GuestCall<s32>(kFormatStringVUnbounded, buffer, g_voice_name_format.address(), index);
}

}  // namespace

// Must give the same text as the guest format above: index 7 is PlayListVoice07, index 100 is
// PlayListVoice100.
std::string PlayListVoiceName(u32 index) { return fmt::format("PlayListVoice{:02}", index); }

u32 ObjectList::ClassTable() { return g_class_table.address(); }
u32 ObjectList::TypeNameId() { return NameId(kClassName); }

PlayEntry& ObjectList::Entry(u32 list, u32 index) {
  return *Translate<PlayEntry>(Load<u32>(L(list).entries + index * 4));
}

void PlayEntry::Clear(u32 entry) { *Translate<PlayEntry>(entry) = PlayEntry{}; }

void ObjectList::Init(u32 list, u32 owner, u16 capacity) {
  ObjectListRecord& l = L(list);
  l.owner = owner;
  // A list whose construction stops half way keeps no room, so nothing
  // reads the slots it does not have.
  l.capacity = 0;
  l.count = 0;
  l.voiceCount = 0;
  l.runState = kIdle;
  l.current = 0;
  l.completionTarget = 0;
  auto fail = [&](const char* what) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Object list {:08X}: no memory for its {}; the list stays empty",
                  u32{l.identifier}, what);
  };
  const u32 entries = AllocateFrameworkMemory(u32{capacity} * 4);
  l.entries = entries;
  if (entries == 0) {
    return fail("entries");
  }
  tol::memory::Fill(entries, 0, u32{capacity} * 4);
  for (u32 i = 0; i < capacity; ++i) {
    const u32 entry = AllocateFrameworkMemory(sizeof(PlayEntry));
    if (entry == 0) {
      return fail("entry records");
    }
    PlayEntry::Clear(entry);
    Store<u32>(entries + i * 4, entry);
  }
  const u32 voices = AllocateFrameworkMemory(u32{capacity} * 4);
  l.voices = voices;
  if (voices == 0) {
    return fail("voices");
  }
  tol::memory::Fill(voices, 0, u32{capacity} * 4);
  // The formatter has no length limit, so the buffer must fit the longest name. A 16-bit index
  // prints at most five digits, which makes 13 + 5 characters and the terminator, 19 bytes.
  GuestStackFrame name(32);
  for (u32 i = 0; i < capacity; ++i) {
    NameVoice(name.address(), i);
    const u32 memory = AllocateFrameworkMemory(sizeof(AttenuatedObject));
    if (memory == 0) {
      return fail("voices");
    }
    const u32 voice = AttenuatedObject::Construct(memory, name.address(), owner);
    CommonParameters& p = Translate<CommonObject>(voice)->params;
    p.pitchBase = Load<f32>(kFrameworkUnit);
    p.positioningMode = 0;
    GuestVirtualCall<u32>(voice, slot::kSetLooping, 0u);
    if (p.attenuationB != 0u) {
      p.attenuationB = 0;
      p.attenuationChanged = 1;
    }
    Store<u32>(voices + i * 4, voice);
    ObjectRegistry::InsertSorted(owner, voice);
  }
  l.capacity = capacity;
  l.voiceCount = capacity;
  l.count = 0;
  l.runState = kIdle;
  l.current = 0;
  l.completionTarget = 0;
  l.completionValue = 0;
  l.completionWord = 0;
  l.linkIdentifier = 0;
  l.debugTrace = 0;
  l.startCallback = 0;
  l.holdGap = kDefaultHoldGap;
  l.holdTime = 0;
  l.typeNameId = TypeNameId();
}

// guest 0x823DA588
u32 ObjectList::Construct(u32 list, u32 name, u32 registry, u32 capacity) {
  NamedObject::ConstructBase(list, name);
  L(list).classTable = ClassTable();
  Init(list, registry, static_cast<u16>(capacity));
  return list;
}
GUEST_FUNCTION(0x823DA588, ObjectList::Construct);

// guest 0x823D99A0
u32 ObjectList::Add(u32 list, u32 object, s32 delay, u8 tag, u8 hold, u16 group, u16 chain, u32 callback_argument) {
  ObjectListRecord& l = L(list);
  if (object == 0 || l.count >= l.capacity) {
    return 0;
  }
  // Records are reused after removals, so each field in use is written afresh, signalOnStart
  // included. The same object may be queued twice; nothing here looks for duplicates.
  PlayEntry& e = Entry(list, l.count);
  e.object = object;
  e.delay = delay;
  e.tag = tag;
  e.hold = hold;
  e.group = group;
  e.chain = chain;
  e.signalOnStart = 0;
  e.callbackArgument = callback_argument;
  l.count = static_cast<u16>(l.count + 1);
  return 1;
}
GUEST_FUNCTION(0x823D99A0, ObjectList::Add);

u32 ObjectList::Contains(u32 list, u32 object) {
  const ObjectListRecord& l = L(list);
  for (u32 i = 0; i < l.count; ++i) {
    if (Entry(list, i).object == object) {
      return 1;
    }
  }
  return 0;
}

u32 ObjectList::PlayDefinition(u32 list, u32 identifier, s32 delay, u8 tag, u8 hold, u16 group, u16 chain,
                               u32 callback_argument) {
  const ObjectListRecord& l = L(list);
  if (identifier == 0) {
    return 0;
  }
  if (l.count >= l.capacity) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Object list {:08X} full; {:08X} not queued", u32{l.identifier}, identifier);
    return 0;
  }
  u32 voice = 0;
  // A voice is free when no queued entry holds it. voiceCount equals capacity, so a list with room
  // has at least one: 3 entries in a list of 4 can hold at most 3 of its 4 voices.
  for (u32 i = 0; i < l.voiceCount && voice == 0; ++i) {
    const u32 candidate = Load<u32>(l.voices + i * 4);
    if (Contains(list, candidate) == 0) {
      voice = candidate;
    }
  }
  if (voice == 0) {
    return 0;
  }
  const u32 record = ObjectRegistry::FindDataRecord(l.owner, identifier);
  if (record == 0) {
    return 0;
  }
  if (Translate<NamedObject>(record)->typeNameId != WaveData::ClassId()) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Object list {:08X}: {:08X} is not sound data", u32{l.identifier}, identifier);
    return 0;
  }
  // The voice is changed only after the record has passed both checks, so a refused request leaves
  // it as it was.
  CommonParameters& p = Translate<CommonObject>(voice)->params;
  p.dataRecord = record;
  p.reservedWord = ObjectRegistry::FindByIdLocked(l.owner, l.linkIdentifier);
  // Its lines go to the empty debug print; the answer is not used.
  GuestVirtualCall<u32>(voice, slot::kDescribe, NamedObject::GetSharedText(voice), 0u);
  return Add(list, voice, delay, tag, hold, group, chain, callback_argument);
}

void ObjectList::StopAll(u32 list) {
  const ObjectListRecord& l = L(list);
  for (u32 i = 0; i < l.count; ++i) {
    if (const u32 object = Entry(list, i).object; object != 0) {
      Call(object, slot::kStop);
    }
  }
}

void ObjectList::Reset(u32 list, u32 stop) {
  if (stop == 1) {
    StopAll(list);
  }
  ObjectListRecord& l = L(list);
  // The queue and current stay, so after a later Run a head that was playing and has since stopped
  // counts as finished and is removed. The signal below goes out even when the list was already
  // idle.
  if (l.runState == kRunning || l.runState == kPaused) {
    l.runState = kIdle;
  }
  Signal(l, l.completionValue);
}

void ObjectList::Run(u32 list) {
  if (L(list).runState == kIdle || L(list).runState == kPaused) {
    L(list).runState = kRunning;
  }
}
// Only the state changes: Update stops handling the queue, but a sound already playing is not told
// to pause.
void ObjectList::Pause(u32 list) {
  if (L(list).runState == kRunning) {
    L(list).runState = kPaused;
  }
}
void ObjectList::Resume(u32 list) {
  if (L(list).runState == kPaused) {
    L(list).runState = kRunning;
  }
}

u32 ObjectList::Update(u32 list, u32 elapsed) {
  ObjectListRecord& l = L(list);
  // Runs down even while the list is idle or paused, and stops at 0: with 10 left, an elapsed time
  // of 16 gives 0 rather than an unsigned wrap.
  if (l.holdTime != 0u) {
    l.holdTime = elapsed > l.holdTime ? 0u : u32{l.holdTime} - elapsed;
  }
  if (l.runState == kIdle || l.runState == kPaused || l.count == 0u) {
    return 0;
  }
  // Entries that start with the head, or stay with it, do not count down.
  u32 first = 1;
  {
    const PlayEntry& head = Entry(list, 0);
    while (first < l.count) {
      const PlayEntry& e = Entry(list, first);
      if (head.group != 0u && e.group == head.group) {
        ++first;
        continue;
      }
      if (head.chain == 0u || e.chain == head.chain) {
        break;
      }
      ++first;
    }
  }
  // Advances only past an entry that stays, because RemoveAt moves the next one into position j.
  for (u32 j = first; j < l.count;) {
    PlayEntry& e = Entry(list, j);
    if (e.delay < 0) {
      ++j;
      continue;
    }
    // Subtracted as unsigned to keep clear of signed overflow. With elapsed 16, a delay of 20
    // becomes 4 and the entry stays; a delay of 16 reaches 0 and the entry is dropped.
    const s32 d = static_cast<s32>(static_cast<u32>(s32{e.delay}) - elapsed);
    if (d > 0) {
      e.delay = d;
      ++j;
    } else {
      RemoveAt(list, static_cast<u16>(j), 1);
    }
  }
  if (l.holdTime != 0u) {
    return 0;
  }
  const PlayEntry& head = Entry(list, 0);
  const u32 object = head.object;
  if (object == 0) {
    RemoveAt(list, 0, 1);
    return 0;
  }
  if (l.runState != kRunning) {
    return 0;
  }
  // Only the entry right after the head can be its partner; a third one with the same group is not
  // started with them.
  const bool paired = head.group != 0u && l.count >= 2u && Entry(list, 1).group == head.group;
  const u32 second = paired ? u32{Entry(list, 1).object} : 0u;
  if (l.current == object) {
    if (Held(object) && (!paired || (second != 0 && Held(second)))) {
      // An unpaired head with signalOnStart 1 already sent this signal when it was started.
      if (head.signalOnStart == 0) {
        Signal(l, l.completionValue);
      }
      Call(object, slot::kResume);
      return 0;
    }
    if (Busy(object)) {
      return 0;
    }
    if (!paired) {
      // Decides whether to send the value 0. With chains 5, 5, 7 and no signalOnStart, the first
      // entry's end sends nothing and the second's sends 0. The count is tested first so that
      // record 1 is not read when only the head is queued.
      const bool ends_chain =
          l.count == 1u || head.chain == 0u || Entry(list, 1).chain != head.chain || Entry(list, 1).signalOnStart == 1;
      if (ends_chain) {
        Signal(l, 0);
      }
      if (head.hold != 0) {
        l.holdTime = l.holdGap;
      }
    }
    // Has to come after the last use of head, which refers to record 0 and names the next entry
    // once the records shift. current is then cleared so that the next entry is started even if it
    // holds the same object.
    RemoveAt(list, 0, 0);
    l.current = 0;
    return 0;
  }
  auto start = [](u32 o) {
    // The stream start byte is the sounds' and the sound groups' (one place
    // in both); an object of another class has other bytes there, or none.
    if (const u32 type = Translate<NamedObject>(o)->typeNameId;
        type == AttenuatedObjectTypeId() || type == OwnedObjectGroupTypeId()) {
      static_assert(offsetof(AttenuatedObject, streamStart) == offsetof(OwnedObjectGroup, streamStart));
      Store<u8>(o + offsetof(AttenuatedObject, streamStart), 1);
    }
    return Call(o, slot::kStart);
  };
  if (paired) {
    const u32 answer = Busy(object) ? 1u : start(object);
    if (answer != 0 || second == 0) {
      RemoveAt(list, 0, 1);
      return 0;
    }
    if (!Busy(second) && start(second) != 0) {
      RemoveAt(list, 0, 1);
      return 0;
    }
  } else {
    const u32 answer = start(object);
    if (head.signalOnStart == 1) {
      Signal(l, l.completionValue);
    }
    if (answer != 0) {
      RemoveAt(list, 0, 1);
      return 0;
    }
  }
  // current is set only when the object reports busy; until then an unpaired head is started again
  // on the next update.
  if (!Busy(object)) {
    return 0;
  }
  if (paired && (second == 0 || !Busy(second))) {
    return 0;
  }
  l.current = object;
  // Called after current is set, so the next update finds the head playing and neither starts it
  // nor calls back again.
  if (l.startCallback != 0u) {
    GuestCall<void>(l.startCallback, u32{Entry(list, 0).callbackArgument});
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kObjectListUpdate, ObjectList::Update);

u32 ObjectList::RemoveAt(u32 list, u16 index, u8 with_group) {
  ObjectListRecord& l = L(list);
  if (index >= l.count) {
    return 0;
  }
  if (l.count == 1u) {
    l.count = 0;
    return 1;
  }
  // A copy, since CloseGap overwrites the record while its values are still needed.
  const PlayEntry removed = Entry(list, index);
  const u16 group = with_group != 0 ? u16{removed.group} : u16{0};
  const u16 chain = with_group != 0 ? u16{removed.chain} : u16{0};
  Retire(removed);
  CloseGap(list, index);
  u32 count = 1;
  if (with_group == 0) {
    return 1;
  }
  // The index stays put as records slide into it, and the first entry that shares neither key ends
  // the loop. Removing index 0 from groups 3, 3, 0, 3 without chains takes two entries and leaves
  // the last 3 queued.
  while (index < l.count) {
    const PlayEntry e = Entry(list, index);
    const bool member = (group != 0 && e.group == group) || (chain != 0 && e.chain == chain);
    if (!member) {
      break;
    }
    Retire(e);
    CloseGap(list, index);
    ++count;
  }
  return count;
}

void ObjectList::Clear(u32 list) {
  StopAll(list);
  L(list).count = 0;
  L(list).current = 0;
}

void ObjectList::Destruct(u32 list) {
  L(list).classTable = ClassTable();
  StopAll(list);
  L(list).count = 0;
  L(list).current = 0;
  // Comes last because it puts back the base table and clears the identifier.
  NamedObject::DestructBase(list);
}

u32 ObjectList::Destroy(u32 list, u32 /*flags*/) {
  // The memory belongs to the arena or the framework.
  Destruct(list);
  return list;
}
GUEST_FUNCTION(orv::addr::kObjectListDestroy, ObjectList::Destroy);
