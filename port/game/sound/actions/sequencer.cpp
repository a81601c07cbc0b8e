/*
 * Queues the sounds of triggers on an ObjectList and works out which sound an identifier stands
 * for. Sequencer::Update advances a list the sequencer made itself and then its member triggers; a
 * trigger that is armed, pending and past its interval rolls its chance and calls back into
 * PlayTrigger. PlayTrigger resolves each identifier through the owner registry and passes the
 * result to ObjectList::PlayDefinition, giving a batch of several sounds one shared group.
 * Sequencer and list each hold a run state, and the third-list switches move the two together.
 */
#include "port/game/sound/actions/sequencer.h"

#include <algorithm>
#include <array>

#include "platform/crt/crt_random.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/sound/actions/object_list.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/random_container.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;
namespace slot = framework_slot;

// The slot constants are byte offsets into a table of four-byte entries. There are two entries, so
// both offsets must lie within its first eight bytes.
std::array<be<u32>, 2> MakeTable(u32 destroy, u32 update) {
  std::array<be<u32>, 2> slots{};
  slots[slot::kDestroy / 4] = destroy;
  slots[slot::kUpdate / 4] = update;
  return slots;
}
const GuestGlobal<std::array<be<u32>, 2>> g_sequencer_table("Sequencer class table",
                                                            MakeTable(a::kSequencerDestroy, a::kSequencerUpdate));
const GuestGlobal<std::array<be<u32>, 2>> g_trigger_table("RandomTrigger class table",
                                                          MakeTable(a::kRandomTriggerDestroy, a::kRandomTriggerUpdate));
// One counter serves all sequencers, so batches from different sequencers on a shared list get
// different groups too.
GuestGlobal<be<u16>> g_batch_counter("Trigger batch counter");

constexpr char kOwnListName[] = "SequencerList";
// ObjectList::Construct takes its name as a guest address, so the text is copied into guest
// memory, terminating zero included.
GuestGlobal<std::array<char, sizeof(kOwnListName)>> g_own_list_name("Sequencer list name", [] {
  std::array<char, sizeof(kOwnListName)> text{};
  for (u32 i = 0; i < text.size(); ++i) {
    text[i] = kOwnListName[i];
  }
  return text;
}());

Sequencer& S(u32 sequencer) { return *Translate<Sequencer>(sequencer); }
RandomTrigger& T(u32 trigger) { return *Translate<RandomTrigger>(trigger); }

// Every non-null element of an indexed list, walked with its own cursor.
template <typename F>
void Walk(IndexedList& list, F&& f) {
  // The cursor is a field of the list itself, so f must not walk the same list again: that would
  // move this loop's position.
  for (list.cursor = 0; list.cursor < list.size; list.cursor = list.cursor + 1) {
    if (list.data == 0u) {
      break;
    }
    if (const u32 element = Load<u32>(list.data + static_cast<u32>(s32{list.cursor}) * 4); element != 0) {
      f(element);
    }
  }
}

}  // namespace

be<u16>& TriggerBatchCounter() { return g_batch_counter.get(); }
u32 Sequencer::ClassTable() { return g_sequencer_table.address(); }
u32 RandomTrigger::ClassTable() { return g_trigger_table.address(); }

// guest 0x823DB0A8
u32 Sequencer::Construct(u32 sequencer, u32 name, u32 owner, u32 capacity, u32 list) {
  NamedObject::ConstructBase(sequencer, name);
  Sequencer& s = S(sequencer);
  s.classTable = ClassTable();
  s.members = IndexedList{};
  Init(sequencer, owner, static_cast<u16>(capacity), list);
  return sequencer;
}
GUEST_FUNCTION(0x823DB0A8, Sequencer::Construct);

// A list passed in is borrowed and marked shared, so it is neither updated nor destroyed by this
// sequencer. Otherwise the sequencer makes its own; if there is no memory for it, list stays 0,
// which Update, PlayTrigger and Destruct all test for.
void Sequencer::Init(u32 sequencer, u32 owner, u16 capacity, u32 list) {
  Sequencer& s = S(sequencer);
  s.owner = owner;
  s.capacity = capacity;
  PooledArray::Reserve(sequencer + offsetof(Sequencer, members), capacity);
  s.runState = ObjectList::kIdle;
  s.triggerClock = kNoPlayYet;
  if (list != 0) {
    s.list = list;
    s.sharedList = 1;
    return;
  }
  u32 own = AllocateFrameworkMemory(sizeof(ObjectListRecord));
  if (own != 0) {
    own = ObjectList::Construct(own, g_own_list_name.address(), owner, kOwnListCapacity);
  }
  s.list = own;
  s.sharedList = 0;
}

u32 Sequencer::Update(u32 sequencer, u32 elapsed) {
  Sequencer& s = S(sequencer);
  if (s.runState == ObjectList::kIdle || s.runState == ObjectList::kPaused) {
    return 0;
  }
  // kNoPlayYet marks a sequencer that has not played. Adding time to it would turn the mark into
  // an ordinary clock value; PlayTrigger starts the clock at 0.
  if (s.triggerClock != kNoPlayYet) {
    s.triggerClock = s.triggerClock + elapsed;
  }
  // The own list goes before the members, so sounds that a trigger queues below first meet the
  // list's update on the next call.
  if (s.sharedList == 0 && s.list != 0u) {
    GuestVirtualCall<u32>(s.list, slot::kUpdate, elapsed);
  }
  Walk(s.members, [&](u32 member) { GuestVirtualCall<u32>(member, slot::kUpdate, elapsed); });
  return 0;
}
GUEST_FUNCTION(a::kSequencerUpdate, Sequencer::Update);

// Answers 1 when every sound of the trigger got into the queue and 0 otherwise. The clock restarts
// in either case, even when nothing is queued.
u32 Sequencer::PlayTrigger(u32 sequencer, u32 trigger) {
  Sequencer& s = S(sequencer);
  s.triggerClock = 0;
  if (s.list == 0u || trigger == 0) {
    return 0;
  }
  RandomTrigger& t = T(trigger);
  const ObjectListRecord& list = *Translate<ObjectListRecord>(s.list);
  const u32 n = static_cast<u32>(s32{t.identifiers.size});
  const u32 room = u32{list.capacity} - u32{list.count};
  // One place has to stay free: with room for 4, a trigger of 3 sounds is queued and one of 4 is
  // refused whole. A negative size becomes a huge unsigned number and is refused as well.
  if (n == 0 || n >= room) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Trigger {:08X}: {} sounds, room for {}; nothing queued", u32{t.identifier}, n,
                  room);
    return 0;
  }
  u16 group = 0;
  // A single sound keeps group 0, which the list treats as no group. Several sounds get a fresh
  // number so that the list handles them as belonging together.
  if (n > 1) {
    TriggerBatchCounter() = static_cast<u16>(TriggerBatchCounter() + 1);
    group = TriggerBatchCounter();
  }
  const u32 before = list.count;
  for (u32 i = 0; i < n; ++i) {
    if (t.identifiers.data == 0u || static_cast<s32>(i) >= t.identifiers.capacity) {
      continue;
    }
    const u32 identifier = Load<u32>(t.identifiers.data + i * 4);
    if (identifier == 0) {
      continue;
    }
    const u32 resolved = ObjectRegistry::ResolveChoice(identifier, s.owner);
    // The extra delay is the same for every later sound and does not add up: the third waits as
    // long as the second. It goes by position, so a second sound gets it even when the first was
    // skipped. The sum is unsigned because signed overflow would be undefined.
    const s32 delay = static_cast<s32>(static_cast<u32>(s32{t.delay}) + (i == 0 ? 0u : u32{kLaterSoundDelay}));
    ObjectList::PlayDefinition(s.list, resolved, delay, t.tag, t.hold, group, t.chain, t.callbackArgument);
    // The first sound queued carries the chain; the rest of the batch, and later plays until it is
    // set again, have chain 0.
    t.chain = 0;
  }
  // list refers to the live record, so its count now includes what was added. A skipped identifier
  // or a refused definition leaves it short and gives 0, though the other sounds stay queued.
  return list.count == before + n ? 1 : 0;
}

u32 Sequencer::AddMember(u32 sequencer, u32 trigger) {
  if (trigger == 0) {
    return 1;
  }
  GuestStackFrame frame(4);
  // AddToFreeSlot reads the new element from a guest address, so the trigger's address is first
  // stored in a stack frame.
  Store<u32>(frame.address(), trigger);
  return PooledArray::AddToFreeSlot(sequencer + offsetof(Sequencer, members), frame.address());
}

void Sequencer::Destruct(u32 sequencer) {
  Sequencer& s = S(sequencer);
  s.classTable = ClassTable();
  // A sequencer whose list could not be made has nothing to stop.
  if (s.list != 0u) {
    // Stops the sounds of a shared list too, but only an own list is destroyed after that.
    ObjectList::Reset(s.list, 1);
    if (s.sharedList == 0) {
      GuestVirtualCall<u32>(s.list, slot::kDestroy, 0u);
    }
  }
  s.list = 0;
  s.members = IndexedList{};
  NamedObject::DestructBase(sequencer);
}

u32 Sequencer::Destroy(u32 sequencer, u32 /*flags*/) {
  Destruct(sequencer);
  return sequencer;
}
GUEST_FUNCTION(a::kSequencerDestroy, Sequencer::Destroy);

void RandomTrigger::Roll(u32 trigger) {
  RandomTrigger& t = T(trigger);
  const u32 r = static_cast<u32>(crt::rand());
  // Compares the low byte of the random number: chance 255 passes each time, 127 passes for 128 of
  // the 256 values, and 0 still passes when the byte is 0. A failed roll leaves armed and clock as
  // they were.
  if ((r & 0xFF) > t.chance) {
    return;
  }
  // A play that did not queue everything disarms the trigger, and Update then ignores it until it
  // is armed again.
  t.armed = static_cast<u8>(t.sequencer != 0u ? Sequencer::PlayTrigger(t.sequencer, trigger) : 0u);
  t.clock = 0;
}

u32 RandomTrigger::Update(u32 trigger, u32 elapsed) {
  RandomTrigger& t = T(trigger);
  if (t.armed != 1) {
    return 0;
  }
  const u32 clock = t.clock + elapsed;
  // Holding the clock at kClockCap keeps a trigger that waits for long from counting up without
  // limit.
  t.clock = clock > kClockCap ? kClockCap : clock;
  if (t.pending == 1 && t.clock >= t.interval) {
    Roll(trigger);
    // Cleared whether or not the roll passed, so one pending request gives one roll.
    t.pending = 0;
  }
  return 0;
}
GUEST_FUNCTION(a::kRandomTriggerUpdate, RandomTrigger::Update);

void RandomTrigger::ResetState(u32 trigger) {
  RandomTrigger& t = T(trigger);
  t.chain = 0;
  t.clock = 0;
  t.pending = 0;
  t.armed = 0;
}

u32 RandomTrigger::JoinSequencer(u32 trigger) {
  const u32 sequencer = T(trigger).sequencer;
  return sequencer == 0 ? 1 : Sequencer::AddMember(sequencer, trigger);
}

void RandomTrigger::Destruct(u32 trigger) {
  RandomTrigger& t = T(trigger);
  t.classTable = ClassTable();
  t.sequencer = 0;
  t.identifiers = IndexedList{};
  NamedObject::DestructBase(trigger);
}

u32 RandomTrigger::Destroy(u32 trigger, u32 /*flags*/) {
  Destruct(trigger);
  return trigger;
}
GUEST_FUNCTION(a::kRandomTriggerDestroy, RandomTrigger::Destroy);

// The global trigger sequencer's switches; the callers test that it
// exists, and a sequencer without a list switches alone.
void ObjectSystem::PauseThirdList() {
  Sequencer& s = S(ThirdList());
  if (s.runState != ObjectList::kRunning) {
    return;
  }
  if (s.list != 0u) {
    ObjectList::Pause(s.list);
  }
  s.runState = ObjectList::kPaused;
}

void ObjectSystem::ResumeThirdList() {
  Sequencer& s = S(ThirdList());
  if (s.runState != ObjectList::kPaused) {
    return;
  }
  if (s.list != 0u) {
    ObjectList::Resume(s.list);
  }
  s.runState = ObjectList::kRunning;
}

void ObjectSystem::ResetThirdList(u32 stop) {
  const u32 sequencer = ThirdList();
  Sequencer& s = S(sequencer);
  if (s.runState == ObjectList::kRunning || s.runState == ObjectList::kPaused) {
    if (s.list != 0u) {
      ObjectList::Reset(s.list, stop);
    }
    s.runState = ObjectList::kIdle;
  }
  // Runs even when the sequencer was idle already, so the triggers are disarmed and cleared in
  // every case.
  Walk(s.members, [](u32 member) { RandomTrigger::ResetState(member); });
}

// Follows selectors until an identifier names none of them. If 10 names a selector that picks 20
// and no selector is called 20, the answer is 20. A pick of 0 ends the search with 0.
u32 ResolveSelectorChain(u32 entry, u32 registry) {
  const SelectorEntry& e = *Translate<SelectorEntry>(entry);
  u32 id = e.target;
  if (id == 0) {
    return 0;
  }
  IndexedList& table = Translate<ServiceObject>(registry)->classEight;
  // An acyclic chain visits each selector at most once.
  const u32 most_passes = static_cast<u32>(std::max<s32>(table.size, 0)) + 1;
  for (u32 pass = 0; pass < most_passes; ++pass) {
    u32 found = 0;
    {
      // The search moves the cursor stored in the shared table, so it needs the lock. The block
      // ends before kPick is called, so the selector runs without it.
      ServiceClassLock lock(registry, ServiceObject::kClassEightLock);
      for (table.cursor = 0; table.cursor < table.size; table.cursor = table.cursor + 1) {
        const u32 object = Load<u32>(table.data + static_cast<u32>(s32{table.cursor}) * 4);
        if (object != 0 && Translate<NamedObject>(object)->identifier == id) {
          found = object;
          break;
        }
      }
    }
    if (found == 0) {
      return id;
    }
    s32 argument = 0;
    if (Translate<NamedObject>(found)->typeNameId == RandomContainerTypeId()) {
      argument = TruncateToS32(static_cast<f64>(f32{e.parameter}));
    }
    id = GuestVirtualCall<u32>(found, random_container_slot::kPick, static_cast<u32>(argument));
    if (id == 0) {
      return 0;
    }
  }
  TOL_LOG_ERROR(GetCoreLogCategory(), "Sound selector {:08X} names itself through its chain; nothing chosen",
                u32{e.target});
  return 0;
}

u32 ObjectRegistry::ResolveChoice(u32 identifier, u32 owner) {
  if (owner == 0) {
    return identifier;
  }
  // ResolveSelectorChain takes a guest address, so the entry is built in a stack frame. Its
  // parameter of 0 means that random containers are asked with argument 0.
  GuestStackFrame frame(sizeof(SelectorEntry));
  SelectorEntry& e = *Translate<SelectorEntry>(frame.address());
  e.target = identifier;
  e.parameter = 0.0f;
  return ResolveSelectorChain(frame.address(), owner);
}
