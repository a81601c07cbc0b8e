// The service's arena phases: the two configured blocks cut into named
// arenas at start-up (phase 1), their free rest handed to two level arenas
// (phase 2), the level memory released in one step after the streams went
// idle, and the pairs of arenas the level memory can be split into.

#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/generated/default/orvendrake_pch.h"

#include <utility>

namespace {

ServiceObject& Record(u32 service) { return *Translate<ServiceObject>(service); }
MemoryArena& Arena(u32 arena) { return *Translate<MemoryArena>(arena); }

// The state goes from 0 to this value in SetupArenas and on to kLevelPhase in EnterLevelArenas.
// Each step checks the value left by the one before, so the phases cannot be entered twice or out
// of order.
constexpr u32 kStartPhase = 1;
// The arena names of the image and the words of their identifiers.
constexpr u32 kPrimaryStartName = 0x820F0834;
constexpr u32 kSecondaryStartName = 0x820F0804;
constexpr u32 kPrimaryLevelName = 0x820F0824;
constexpr u32 kSecondaryLevelName = 0x820F07F4;
constexpr u32 kPairNameFormat = 0x820F0914;
constexpr u32 kFirstPairName = 0x820F0814;
constexpr u32 kSecondPairName = 0x820F07E4;
// These are addresses of words, not identifiers: each use loads the word first and passes its
// value to a select or reset by id.
constexpr u32 kPrimaryStartIdWord = 0x8315D8C0;
constexpr u32 kSecondaryStartIdWord = 0x8315D8BC;
constexpr u32 kPrimaryLevelIdWord = 0x8315D8B8;
constexpr u32 kSecondaryLevelIdWord = 0x8315D8B4;
// The bounded formatter of the framework's texts.
constexpr u32 kFormatBounded = 0x823EBAB8;
constexpr u32 kPairNameSize = 128;
// The largest count that reads the same as s8 and as u8; 128 would turn into -128 pairs in the
// set-up.
constexpr u32 kMostPairs = 127;
// The release's wait for idle streams: steps of 20 up to 4000.
constexpr u32 kWaitStep = 20;
// At 20 a step the wait makes at most 200 passes before the objects are stopped by force.
constexpr u32 kWaitLimit = 4000;
// The service's release of what lives in two arenas.
constexpr u32 kReleaseArenaObjectsSlot = service_slot::kReleaseArenaObjects;

// The primary start arena stands for the whole set-up: while it is 0 the arenas count as not made.
u32 StartArena(ServiceObject& s) { return s.levelArenas[ServiceObject::kPrimaryStartArena]; }
u32 Field(ServiceObject& s, u32 index) { return s.levelArenas[index]; }

// An arena record from the allocation switch (still off during the set-up).
u32 NewArena(u32 base, u32 size, u32 name, bool with_region) {
  const u32 memory = AllocateFrameworkMemory(sizeof(MemoryArena));
  if (memory == 0) {
    return 0;
  }
  return with_region ? MemoryArena::ConstructWithRegion(memory, base, size, name)
                     : MemoryArena::Construct(memory, name);
}

// An arena that finds no table, or a full one, is left out without a message. The capacity given
// to ArenaTable::Create must therefore cover all arenas entered.
void Enter(u32 arena) {
  ArenaTable& t = *Translate<ArenaTable>(ArenaTable::kAddress);
  if (t.arenas == 0u || t.count >= t.capacity) {
    return;
  }
  Store<u32>(t.arenas + t.count * 4, arena);
  t.count = t.count + 1;
}

// The current mark is an address, not an offset: base 0x1000, size 0x100 and current 0x1040 leave
// 0xC0 bytes. An arena with all three at 0 has none free.
u32 FreeBytes(u32 arena) {
  const MemoryArena& a = Arena(arena);
  return a.base + a.size - a.current;
}
// Changes the lock only from 0 to 1, as its counterpart does only from 1 to 0; any other value in
// the field is left as it is.
void LockIfOpen(u32 arena) {
  if (Arena(arena).locked == 0) {
    Arena(arena).locked = 1;
  }
}
void UnlockIfLocked(u32 arena) {
  if (Arena(arena).locked == 1) {
    Arena(arena).locked = 0;
  }
}
// A missing table reads as a missing arena, so callers need one test for both. The index is not
// checked here: callers keep it below levelCount.
u32 PairArena(u32 array, u32 index) { return array == 0 ? 0 : Load<u32>(array + index * 4); }

// A pair arena named from the image's format; 0 when its name or its
// memory could not be had.
u32 NewPairArena(u32 text, u32 index) {
  // The formatter is guest code, so its buffer must have a guest address. The arena gets no region
  // yet; that comes from SplitLevelArenas or PreparePair.
  GuestStackFrame frame(kPairNameSize);
  const u32 name = frame.address();
  GuestCall<u32>(kFormatBounded, name, kPairNameSize, kPairNameFormat, text, index);
  return NewArena(0, 0, name, false);
}

}  // namespace

// guest 0x823E94C8
u32 ObjectRegistry::SetupArenas(u32 service, u32 block1, u32 size1, u32 block2, u32 size2, u8 n) {
  ServiceObject& s = Record(service);
  // Refuses before anything is changed once a primary start arena exists or a phase has been
  // entered.
  if (StartArena(s) != 0 || s.levelState != 0u) {
    return 1;
  }
  // The count is read signed here and unsigned by the release: they agree
  // only up to 127.
  if (n > kMostPairs) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound arena pairs: {} asked, at most {}; no arenas made", u32{n}, kMostPairs);
    return 1;
  }
  using SO = ServiceObject;
  // The start arenas take the two blocks whole. The level arenas are made without a region and
  // receive what is left in EnterLevelArenas.
  s.levelArenas[SO::kPrimaryStartArena] = NewArena(block1, size1, kPrimaryStartName, true);
  s.levelArenas[SO::kSecondaryStartArena] = NewArena(block2, size2, kSecondaryStartName, true);
  s.levelArenas[SO::kPrimaryLevelArena] = NewArena(0, 0, kPrimaryLevelName, false);
  s.levelArenas[SO::kSecondaryLevelArena] = NewArena(0, 0, kSecondaryLevelName, false);
  const s32 pairs = static_cast<s8>(n);
  s.levelCount = n;
  // Two arenas for each pair and four fixed ones: 3 pairs need 2 * (3 + 2) = 10 places.
  ArenaTable::Create(static_cast<u32>(2 * (pairs + 2)));
  for (u32 index :
       {SO::kPrimaryStartArena, SO::kSecondaryStartArena, SO::kPrimaryLevelArena, SO::kSecondaryLevelArena}) {
    Enter(Field(s, index));
  }
  if (pairs > 0) {
    const u32 bytes = static_cast<u32>(pairs) * 4;
    s.temporaryArenaTable = AllocateFrameworkMemory(bytes);
    if (s.temporaryArenaTable == 0u) {
      return 1;
    }
    s.objectArenaTable = AllocateFrameworkMemory(bytes);
    if (s.objectArenaTable == 0u) {
      return 1;
    }
    for (u32 i = 0; i < static_cast<u32>(pairs); ++i) {
      // Entry i of the object table and entry i of the temporary table together form pair i, the
      // first cut from the primary and the second from the secondary level arena.
      if (const u32 first = NewPairArena(kFirstPairName, i); first != 0) {
        Store<u32>(s.objectArenaTable + i * 4, first);
        Enter(first);
      }
      if (const u32 second = NewPairArena(kSecondPairName, i); second != 0) {
        Store<u32>(s.temporaryArenaTable + i * 4, second);
        Enter(second);
      }
    }
  }
  MemoryArena::SelectPrimaryById(Load<u32>(kPrimaryStartIdWord));
  MemoryArena::SelectSecondaryById(Load<u32>(kSecondaryStartIdWord));
  s.levelState = kStartPhase;
  // Turned on last, so that the records and tables above do not come out of the arenas being set
  // up. The start arenas must already be selected by then, since allocations turn to the selected
  // arena from here on.
  ArenaSwitch() = 1;
  return 0;
}
GUEST_FUNCTION(0x823E94C8, ObjectRegistry::SetupArenas);

// guest 0x823E9150
u32 ObjectRegistry::EnterLevelArenas(u32 service) {
  ServiceObject& s = Record(service);
  if (StartArena(s) == 0 || s.levelState != kStartPhase) {
    return 1;
  }
  using SO = ServiceObject;
  for (auto [start, level] : {std::pair{SO::kPrimaryStartArena, SO::kPrimaryLevelArena},
                              std::pair{SO::kSecondaryStartArena, SO::kSecondaryLevelArena}}) {
    if (const u32 from = Field(s, start); from != 0) {
      // The lock stays on after this phase: SplitLevelArenas and PreparePair read a locked primary
      // start arena as the sign that level memory has been handed out.
      LockIfOpen(from);
      MemoryArena::GiveRemainder(from, Field(s, level));
    }
  }
  MemoryArena::SelectPrimaryById(Load<u32>(kPrimaryLevelIdWord));
  MemoryArena::SelectSecondaryById(Load<u32>(kSecondaryLevelIdWord));
  s.levelState = ServiceObject::kLevelPhase;
  return 0;
}
GUEST_FUNCTION(0x823E9150, ObjectRegistry::EnterLevelArenas);

// guest 0x823E8F28
u32 ObjectRegistry::ReleaseLevelArenas(u32 service) {
  // Each pass updates the service and the clock, since without them the streams could not come to
  // their end while this loop holds the caller. After the limit, arena identifier 0 is passed to
  // the stop.
  for (u32 elapsed = 0; AllStreamsIdle(service) == 0;) {
    GuestVirtualCall<u32>(service, service_slot::kUpdate, kWaitStep);
    Clock::Update(kWaitStep);
    elapsed += kWaitStep;
    if (elapsed >= kWaitLimit) {
      StopObjectsInArena(service, 0);
      break;
    }
  }
  ServiceObject& s = Record(service);
  using SO = ServiceObject;
  const u32 primary = Field(s, SO::kPrimaryLevelArena), secondary = Field(s, SO::kSecondaryLevelArena);
  // The wait has already happened at this point, so a call refused here may still have run updates
  // or stopped objects.
  if (s.levelState != SO::kLevelPhase || primary == 0 || secondary == 0) {
    return 1;
  }
  // Pairs go before the level arenas because their regions are cut out of them. Within a pair the
  // objects are released first, while the arena still describes the memory they live in.
  for (u32 i = 0; i < s.levelCount; ++i) {
    const u32 first = PairArena(s.objectArenaTable, i), second = PairArena(s.temporaryArenaTable, i);
    GuestVirtualCall<u32>(service, kReleaseArenaObjectsSlot, first, second);
    for (u32 arena : {second, first}) {
      if (arena == 0) {
        continue;
      }
      UnlockIfLocked(arena);
      // An empty region marks the pair as free, which PreparePair demands before it gives out a
      // new one. The lock keeps the empty record closed meanwhile.
      Arena(arena).base = 0;
      Arena(arena).size = 0;
      Arena(arena).current = 0;
      Arena(arena).locked = 1;
    }
  }
  UnlockIfLocked(primary);
  UnlockIfLocked(secondary);
  GuestVirtualCall<u32>(service, kReleaseArenaObjectsSlot, primary, secondary);
  // The phase is left at kLevelPhase, so the level memory can be filled or split again without
  // another EnterLevelArenas.
  MemoryArena::ResetById(Load<u32>(kPrimaryLevelIdWord));
  MemoryArena::ResetById(Load<u32>(kSecondaryLevelIdWord));
  return 0;
}
GUEST_FUNCTION(0x823E8F28, ObjectRegistry::ReleaseLevelArenas);

// guest 0x823E8548
u32 ObjectRegistry::SplitLevelArenas(u32 service, u32 k) {
  ServiceObject& s = Record(service);
  using SO = ServiceObject;
  const u32 primary = Field(s, SO::kPrimaryLevelArena), secondary = Field(s, SO::kSecondaryLevelArena);
  const u32 start = StartArena(s);
  // The test for k being 0 must come before the divisions below. A k within levelCount also keeps
  // the table reads in the loop in range.
  if (k > s.levelCount || start == 0 || Arena(start).locked == 0 || primary == 0 || secondary == 0 ||
      FreeBytes(primary) == 0 || FreeBytes(secondary) == 0 || k == 0) {
    return 1;
  }
  const u32 align = ArenaAlignment();
  // Holds back 8 bytes and rounds each part down to a multiple of 4: 1000 free bytes in 3 parts
  // give 992 / 3 = 330, so 328 each. The subtraction may wrap, but the part is not used until the
  // check below has passed.
  const u32 part1 = ((FreeBytes(primary) - 8) / k) & ~3u;
  // The same with twice the alignment held back: 1000 bytes, alignment 32 and 3 parts give 936 / 3
  // = 312, so 288 each. An alignment of 0 gives a part of 0, which is refused below instead of
  // dividing by zero.
  const u32 part2 = align == 0 ? 0 : (((FreeBytes(secondary) - 2 * align) / k) / align) * align;
  // Less free memory than the reserve would wrap the parts round to a
  // region over address 0.
  if (FreeBytes(primary) < 8 || FreeBytes(secondary) < 2 * align || part1 == 0 || part2 == 0) {
    return 1;
  }
  for (u32 i = 0; i < k; ++i) {
    // The part is taken even when the pair has no arena to receive it, so the other pairs get the
    // same regions either way.
    const u32 region1 = MemoryArena::Allocate(primary, part1, 4);
    if (const u32 first = PairArena(s.objectArenaTable, i); i < s.levelCount && first != 0) {
      MemoryArena::SetRegion(first, region1, part1);
      LockIfOpen(first);
    }
    const u32 region2 = MemoryArena::Allocate(secondary, part2, static_cast<u16>(align));
    if (const u32 second = PairArena(s.temporaryArenaTable, i); i < s.levelCount && second != 0) {
      MemoryArena::SetRegion(second, region2, part2);
      LockIfOpen(second);
    }
  }
  // Locked only after the loop has cut all parts from them; from now on the memory is meant to be
  // used through the pairs.
  LockIfOpen(primary);
  LockIfOpen(secondary);
  // Pair 0 becomes the current one and is opened; the other pairs stay locked.
  if (const u32 first = PairArena(s.objectArenaTable, 0); first != 0 && Arena(first).size != 0u) {
    CurrentArena() = first;
    UnlockIfLocked(first);
  }
  if (const u32 second = PairArena(s.temporaryArenaTable, 0); second != 0 && Arena(second).size != 0u) {
    CurrentTemporaryArena() = second;
    UnlockIfLocked(second);
  }
  return 0;
}
GUEST_FUNCTION(0x823E8548, ObjectRegistry::SplitLevelArenas);

// guest 0x823E8388
u32 ObjectRegistry::PreparePair(u32 service, u32 i, u32 size1, u32 size2) {
  ServiceObject& s = Record(service);
  using SO = ServiceObject;
  const u32 start = StartArena(s);
  if (i >= s.levelCount || start == 0 || Arena(start).locked == 0) {
    return 1;
  }
  const u32 first = PairArena(s.objectArenaTable, i), second = PairArena(s.temporaryArenaTable, i);
  const u32 primary = Field(s, SO::kPrimaryLevelArena), secondary = Field(s, SO::kSecondaryLevelArena);
  const u32 align = ArenaAlignment();
  // Sizes are rounded up in 64 bits, because a size near the 32-bit limit would wrap: 0xFFFFFFFE
  // becomes 0x100000000 and fails the comparison with the free bytes, where 32 bits would give 0.
  const u64 rounded1 = (u64{size1} + 3) & ~u64{3};
  // Rounds up to whole alignment units: 100 bytes at alignment 32 become 131 / 32 * 32 = 128.
  const u64 rounded2 = align == 0 ? 0 : (u64{size2} + align - 1) / align * align;
  // Both halves are tested before either is allocated, so a refusal leaves the level arenas and
  // the pair as they were. A pair that still has a region is refused, as is a size of 0.
  if (first == 0 || second == 0 || Arena(first).size != 0u || Arena(second).size != 0u || primary == 0 ||
      secondary == 0 || rounded1 == 0 || rounded1 > FreeBytes(primary) || rounded2 == 0 ||
      rounded2 > FreeBytes(secondary)) {
    return 1;
  }
  MemoryArena::SetRegion(first, MemoryArena::Allocate(primary, static_cast<u32>(rounded1), 4),
                         static_cast<u32>(rounded1));
  LockIfOpen(first);
  MemoryArena::SetRegion(second, MemoryArena::Allocate(secondary, static_cast<u32>(rounded2), static_cast<u16>(align)),
                         static_cast<u32>(rounded2));
  LockIfOpen(second);
  LockIfOpen(primary);
  LockIfOpen(secondary);
  // The pair is made current while still locked, unlike pair 0 in SplitLevelArenas, which is
  // opened there.
  CurrentArena() = first;
  CurrentTemporaryArena() = second;
  return 0;
}
GUEST_FUNCTION(0x823E8388, ObjectRegistry::PreparePair);

// guest 0x823E82C0
u32 ObjectRegistry::ResetPair(u32 service, u32 i) {
  ServiceObject& s = Record(service);
  if (i >= s.levelCount) {
    return 1;
  }
  const u32 first = PairArena(s.objectArenaTable, i), second = PairArena(s.temporaryArenaTable, i);
  // One missing half refuses the whole pair before either lock is touched.
  if (first == 0 || second == 0) {
    return 1;
  }
  // The pair is opened and its objects are released before the reset, since after it their memory
  // may be handed out again.
  UnlockIfLocked(first);
  UnlockIfLocked(second);
  GuestVirtualCall<u32>(service, kReleaseArenaObjectsSlot, first, second);
  MemoryArena::Reset(first);
  MemoryArena::Reset(second);
  return 0;
}
GUEST_FUNCTION(0x823E82C0, ObjectRegistry::ResetPair);

// guest 0x823E8280
u32 ObjectRegistry::StopPairObjects(u32 service, u32 i) {
  ServiceObject& s = Record(service);
  // An index out of range and a missing arena both end as 0 and answer 1. Only the identifier of
  // the pair's first arena is passed to the stop.
  const u32 first = i < s.levelCount ? PairArena(s.objectArenaTable, i) : 0;
  return first == 0 ? 1 : StopObjectsInArena(service, Arena(first).identifier);
}
GUEST_FUNCTION(0x823E8280, ObjectRegistry::StopPairObjects);

// guest 0x823E8778
u32 ObjectRegistry::UnlockLevelArenas(u32 service) {
  ServiceObject& s = Record(service);
  using SO = ServiceObject;
  const u32 primary = Field(s, SO::kPrimaryLevelArena), secondary = Field(s, SO::kSecondaryLevelArena);
  // The primary arena alone decides: if it is already open the answer is 1 and the secondary is
  // not looked at. A missing secondary is no failure.
  if (s.levelState != SO::kLevelPhase || StartArena(s) == 0 || primary == 0 || Arena(primary).locked == 0) {
    return 1;
  }
  UnlockIfLocked(primary);
  if (secondary != 0) {
    UnlockIfLocked(secondary);
  }
  return 0;
}
GUEST_FUNCTION(0x823E8778, ObjectRegistry::UnlockLevelArenas);

// guest 0x823E8768
u32 ObjectRegistry::UnlockSelectedArenas(u32 /*service*/) { return MemoryArena::UnlockSelected(); }
// The service is taken but not used: the selection is global, so the answer does not depend on
// which service is passed.
GUEST_FUNCTION(0x823E8768, ObjectRegistry::UnlockSelectedArenas);

// guest 0x823E8770
u32 ObjectRegistry::LockSelectedArenas(u32 /*service*/) { return MemoryArena::LockSelected(); }
GUEST_FUNCTION(0x823E8770, ObjectRegistry::LockSelectedArenas);
