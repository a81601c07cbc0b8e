#include "port/game/sound/service/memory_arena.h"

#include <cstring>

#include "platform/crt/crt_string.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/service/service_object.h"

// guest 0x823E49C8
u32 MemoryArena::Allocate(u32 arena_address, u32 size, u16 alignment) {
  MemoryArena& arena = *Translate<MemoryArena>(arena_address);
  if (arena.locked == 1) {
    return 0;
  }
  if (!GuestCheck(alignment != 0)) {
    return 0;
  }
  u32 current = arena.current;
  u32 floor = current / alignment * alignment;
  if (current != floor) {
    current = floor + alignment;
    arena.current = current;
  }
  // The game compared current + size with the end after the addition, so a
  // size that wrapped past 2^32 passed as a small block and handed out memory
  // outside the arena; the room left is compared instead.
  u32 end = arena.base + arena.size;
  if (current >= end || size >= end - current) {
    return 0;
  }
  arena.current = current + size;
  return current;
}
GUEST_FUNCTION(0x823E49C8, MemoryArena::Allocate);

namespace {

MemoryArena& Of(u32 arena) { return *Translate<MemoryArena>(arena); }
ArenaTable& Table() { return *Translate<ArenaTable>(ArenaTable::kAddress); }

// The name copied with the limit of the field; a longer name is cut so
// that the copy stays terminated and the identifier hashes what is kept.
void NameArena(MemoryArena& a, u32 arena, u32 name) {
  const u32 field = arena + offsetof(MemoryArena, name);
  if (name == 0) {
    std::memset(a.name, 0, sizeof(a.name));
  } else {
    crt::strncpy(field, name, MemoryArena::kNameSize);
    if (a.name[MemoryArena::kNameSize - 1] != 0) {
      a.name[MemoryArena::kNameSize - 1] = 0;
      TOL_LOG_WARN(GetCoreLogCategory(), "Arena name longer than {} characters cut to \"{}\"",
                   MemoryArena::kNameSize - 1, a.name);
    }
  }
  a.identifier = HashNameLookup2(field, crt::strlen(field), kNameSeed);
}

}  // namespace

// guest 0x823E4EC0
u32 MemoryArena::Construct(u32 arena, u32 name) { return ConstructWithRegion(arena, 0, 0, name); }
GUEST_FUNCTION(0x823E4EC0, MemoryArena::Construct);

// guest 0x823E4F58
u32 MemoryArena::ConstructWithRegion(u32 arena, u32 base, u32 size, u32 name) {
  MemoryArena& a = Of(arena);
  a.table = kClassTable;
  a.base = base;
  a.size = size;
  a.current = base;
  a.locked = 0;
  NameArena(a, arena, name);
  return arena;
}
GUEST_FUNCTION(0x823E4F58, MemoryArena::ConstructWithRegion);

// guest 0x823E44F8
void MemoryArena::Destruct(u32 arena) { Of(arena).table = kClassTable; }
GUEST_FUNCTION(0x823E44F8, MemoryArena::Destruct);

// guest 0x823E4B10
u32 MemoryArena::SetRegion(u32 arena, u32 base, u32 size) {
  MemoryArena& a = Of(arena);
  a.base = base;
  a.size = size;
  if (a.locked == 0) {
    a.current = base;
  }
  return 0;
}
GUEST_FUNCTION(0x823E4B10, MemoryArena::SetRegion);

// guest 0x823E4970
u32 MemoryArena::Reset(u32 arena) {
  MemoryArena& a = Of(arena);
  if (a.locked == 1) {
    return 1;
  }
  a.current = a.base;
  return 0;
}
GUEST_FUNCTION(0x823E4970, MemoryArena::Reset);

// guest 0x823E44C8
u32 MemoryArena::Lock(u32 arena) {
  MemoryArena& a = Of(arena);
  if (a.locked != 0) {
    return 1;
  }
  a.locked = 1;
  return 0;
}
GUEST_FUNCTION(0x823E44C8, MemoryArena::Lock);

// guest 0x823E44A0
u32 MemoryArena::Unlock(u32 arena) {
  MemoryArena& a = Of(arena);
  if (a.locked != 1) {
    return 1;
  }
  a.locked = 0;
  return 0;
}
GUEST_FUNCTION(0x823E44A0, MemoryArena::Unlock);

// guest 0x823E4E70
u32 MemoryArena::GiveRemainder(u32 arena, u32 other) {
  if (other == 0 || other == arena) {
    return 1;
  }
  const MemoryArena& a = Of(arena);
  if (a.locked == 0 || Of(other).size != 0u) {
    return 1;
  }
  return SetRegion(other, a.current, GetFreeBytes(arena));
}
GUEST_FUNCTION(0x823E4E70, MemoryArena::GiveRemainder);

// guest 0x823E4478
u32 MemoryArena::GetBase(u32 arena) { return Of(arena).base; }
GUEST_FUNCTION(0x823E4478, MemoryArena::GetBase);
// guest 0x823E4480
u32 MemoryArena::GetSize(u32 arena) { return Of(arena).size; }
GUEST_FUNCTION(0x823E4480, MemoryArena::GetSize);
// guest 0x823E4488
u32 MemoryArena::GetFreeBytes(u32 arena) {
  const MemoryArena& a = Of(arena);
  return a.base + a.size - a.current;
}
GUEST_FUNCTION(0x823E4488, MemoryArena::GetFreeBytes);
// guest 0x823E44F0
u32 MemoryArena::GetId(u32 arena) { return Of(arena).identifier; }
GUEST_FUNCTION(0x823E44F0, MemoryArena::GetId);

// guest 0x823E4430
u32 MemoryArena::Register(u32 arena) {
  ArenaTable& t = Table();
  if (t.arenas == 0u || t.count >= t.capacity) {
    return 1;
  }
  Store<u32>(t.arenas + t.count * 4, arena);
  t.count = t.count + 1;
  return 0;
}
GUEST_FUNCTION(0x823E4430, MemoryArena::Register);

// guest 0x823E4408
u32 MemoryArena::SelectPrimary(u32 arena) {
  if (arena == 0) {
    return 1;
  }
  CurrentArena() = arena;
  return 0;
}
GUEST_FUNCTION(0x823E4408, MemoryArena::SelectPrimary);

// guest 0x823E43E0
u32 MemoryArena::SelectSecondary(u32 arena) {
  if (arena == 0) {
    return 1;
  }
  CurrentTemporaryArena() = arena;
  return 0;
}
GUEST_FUNCTION(0x823E43E0, MemoryArena::SelectSecondary);

// guest 0x823E4578
u32 MemoryArena::SelectPrimaryById(u32 identifier) {
  CurrentArena() = ArenaTable::FindById(identifier);
  return CurrentArena() == 0u ? 1 : 0;
}
GUEST_FUNCTION(0x823E4578, MemoryArena::SelectPrimaryById);

// guest 0x823E4508
u32 MemoryArena::SelectSecondaryById(u32 identifier) {
  CurrentTemporaryArena() = ArenaTable::FindById(identifier);
  return CurrentTemporaryArena() == 0u ? 1 : 0;
}
GUEST_FUNCTION(0x823E4508, MemoryArena::SelectSecondaryById);

// guest 0x823E43A0
u32 MemoryArena::IsSelected(u32 arena) {
  return arena != 0 && (arena == CurrentArena() || arena == CurrentTemporaryArena()) ? 1 : 0;
}
GUEST_FUNCTION(0x823E43A0, MemoryArena::IsSelected);

// guest 0x823E4768
// The game locked both without looking; a missing arena is left alone and
// counts as one that did not change.
u32 MemoryArena::LockSelected() {
  const u32 primary = CurrentArena();
  const u32 secondary = CurrentTemporaryArena();
  const u32 a = primary != 0 ? Lock(primary) : 1;
  const u32 b = secondary != 0 ? Lock(secondary) : 1;
  return a == 0 && b == 0 ? 0 : 1;
}
GUEST_FUNCTION(0x823E4768, MemoryArena::LockSelected);

// guest 0x823E4700
u32 MemoryArena::UnlockSelected() {
  const u32 primary = CurrentArena();
  const u32 secondary = CurrentTemporaryArena();
  const u32 a = primary != 0 ? Unlock(primary) : 1;
  const u32 b = secondary != 0 ? Unlock(secondary) : 1;
  return a == 0 && b == 0 ? 0 : 1;
}
GUEST_FUNCTION(0x823E4700, MemoryArena::UnlockSelected);

// guest 0x823E4D68
u32 MemoryArena::ResetById(u32 identifier) {
  const u32 arena = ArenaTable::FindById(identifier);
  return arena == 0 ? 1 : Reset(arena);
}
GUEST_FUNCTION(0x823E4D68, MemoryArena::ResetById);

// guest 0x823E4640
u32 MemoryArena::GetWellKnownBase() {
  const u32 arena = ArenaTable::FindById(Load<u32>(kWellKnownArenaIdWord));
  return arena == 0 ? 0 : GetBase(arena);
}
GUEST_FUNCTION(0x823E4640, MemoryArena::GetWellKnownBase);

// guest 0x823E46A0
u32 MemoryArena::GetWellKnownSize() {
  const u32 arena = ArenaTable::FindById(Load<u32>(kWellKnownArenaIdWord));
  return arena == 0 ? 0 : GetSize(arena);
}
GUEST_FUNCTION(0x823E46A0, MemoryArena::GetWellKnownSize);

// guest 0x823E4E48
u32 MemoryArena::AllocateFromPrimary(u32 size, u16 alignment) {
  const u32 arena = CurrentArena();
  return arena == 0 ? 0 : Allocate(arena, size, alignment);
}
GUEST_FUNCTION(0x823E4E48, MemoryArena::AllocateFromPrimary);

// guest 0x823E4E18
u32 MemoryArena::AllocateFromSecondary(u32 size) {
  const u32 arena = CurrentTemporaryArena();
  return arena == 0 ? 0 : Allocate(arena, size, ArenaAlignment());
}
GUEST_FUNCTION(0x823E4E18, MemoryArena::AllocateFromSecondary);

// The figures are worked out as the game works them out, for the debug
// print, which prints nothing: the reports change no state.
MemoryArena::Usage MemoryArena::UsageOf(u32 arena) {
  const MemoryArena& a = Of(arena);
  Usage u;
  u.usedKilobytes = static_cast<s32>(a.current - a.base) / 1024;
  u.sizeKilobytes = static_cast<s32>(a.size >> 10);
  u.freeKilobytes = u.sizeKilobytes - u.usedKilobytes;
  u.locked = a.locked != 0;
  u.selected = IsSelected(arena) != 0;
  return u;
}

namespace {

// Every registered arena in table order.
template <typename Visit>
void ForEachRegistered(Visit visit) {
  const ArenaTable& t = Table();
  if (t.arenas == 0u) {
    return;
  }
  const u32 count = t.count <= t.capacity ? u32{t.count} : u32{t.capacity};
  for (u32 i = 0; i < count; ++i) {
    if (const u32 arena = Load<u32>(t.arenas + i * 4); arena != 0) {
      visit(arena);
    }
  }
}

}  // namespace

// guest 0x823E48B8
u32 MemoryArena::ReportUsage(u32 arena) {
  static_cast<void>(UsageOf(arena));
  return 0;
}
GUEST_FUNCTION(0x823E48B8, MemoryArena::ReportUsage);
// guest 0x823E4C80
u32 MemoryArena::ReportAll() {
  ForEachRegistered([](u32 arena) { ReportUsage(arena); });
  return 0;
}
GUEST_FUNCTION(0x823E4C80, MemoryArena::ReportAll);
// guest 0x823E4B68
void MemoryArena::ReportAllScaled() {
  ForEachRegistered([](u32 arena) { static_cast<void>(UsageOf(arena)); });
}
GUEST_FUNCTION(0x823E4B68, MemoryArena::ReportAllScaled);
// guest 0x823E47D8
void MemoryArena::FormatUsage(u32 arena) { static_cast<void>(UsageOf(arena)); }
GUEST_FUNCTION(0x823E47D8, MemoryArena::FormatUsage);

// guest 0x823E4FF8
u32 ArenaTable::Create(u32 capacity) {
  // A capacity whose array would not fit 32 bits gets no memory.
  const u64 bytes = u64{capacity} * 4;
  const u32 array = bytes > 0xFFFFFFFFull ? 0 : AllocateFrameworkMemory(static_cast<u32>(bytes));
  if (array == 0) {
    return 1;
  }
  ArenaTable& t = Table();
  t.arenas = array;
  t.capacity = capacity;
  t.count = 0;
  return 0;
}
GUEST_FUNCTION(0x823E4FF8, ArenaTable::Create);

u32 ArenaTable::CloseCurrent() {
  // The game read both closed bytes without looking for the arenas; a
  // missing one now counts as a refusal.
  const u32 object = CurrentArena();
  const u32 temporary = CurrentTemporaryArena();
  if (object == 0 || temporary == 0) {
    return 1;
  }
  return MemoryArena::LockSelected();
}

u32 ArenaTable::AllocateTemporary(u32 size) { return MemoryArena::AllocateFromSecondary(size); }

u32 ServiceObject::GetLevelArena(u32 service, u8 level, u32 object) {
  const ServiceObject& s = *Translate<ServiceObject>(service);
  if (level >= s.levelCount) {
    return 0;
  }
  const u32 table = object != 0 ? u32{s.objectArenaTable} : u32{s.temporaryArenaTable};
  return table == 0 ? 0 : Load<u32>(table + level * 4u);
}

u32 ServiceObject::ReopenLevel(u32 service, u8 level) {
  const u32 object = GetLevelArena(service, level, 1);
  const u32 temporary = GetLevelArena(service, level, 0);
  if (object == 0 || temporary == 0) {
    return 1;
  }
  Of(object).locked = 0;
  Of(temporary).locked = 0;
  return 0;
}

u32 ServiceObject::SelectLevel(u32 service, u8 level) {
  const u32 object = GetLevelArena(service, level, 1);
  if (object == 0) {
    return 1;
  }
  CurrentArena() = object;
  const u32 temporary = GetLevelArena(service, level, 0);
  if (temporary == 0) {
    return 1;
  }
  CurrentTemporaryArena() = temporary;
  return 0;
}

u32 ServiceObject::CloseLevelArenas(u32 service) {
  const ServiceObject& s = *Translate<ServiceObject>(service);
  const u32 first = s.levelArenas[kSecondaryLevelArena];
  const u32 second = s.levelArenas[kPrimaryStartArena];
  const u32 third = s.levelArenas[kPrimaryLevelArena];
  // The first level arena is needed as well: without it nothing is closed.
  if (s.levelState != kLevelPhase || second == 0 || Of(second).locked == 0 || third == 0 || Of(third).locked != 0 ||
      first == 0) {
    return 1;
  }
  Of(third).locked = 1;
  if (Of(first).locked == 0) {
    Of(first).locked = 1;
  }
  return 0;
}

u32 AllocateFrameworkMemory(u32 size) {
  if (ArenaSwitch() == 0) {
    return AllocateMemoryAlt(size);
  }
  u32 arena = CurrentArena();
  return arena == 0 ? 0 : MemoryArena::Allocate(arena, size, 4);
}

u32 AllocateFrameworkMemoryAligned(u32 size, u16 alignment) {
  if (ArenaSwitch() == 0) {
    return AllocateMemoryAlt(size);
  }
  return MemoryArena::AllocateFromPrimary(size, alignment);
}

u32 AllocateFrameworkBuffer(u32 size) {
  if (ArenaSwitch() == 0) {
    return AllocateMemoryAlt(size);
  }
  return MemoryArena::AllocateFromSecondary(size);
}

u32 ArenaTable::FindById(u32 identifier) {
  const ArenaTable& table = *Translate<ArenaTable>(kAddress);
  if (table.arenas == 0) {
    return 0;
  }
  // The count is the table's own; past its capacity nothing is read.
  const u32 count = table.count <= table.capacity ? u32{table.count} : u32{table.capacity};
  for (u32 i = 0; i < count; ++i) {
    const u32 arena = Load<u32>(table.arenas + i * 4);
    if (arena != 0 && Translate<MemoryArena>(arena)->identifier == identifier) {
      return arena;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x823E45E8, ArenaTable::FindById);
