#include "port/game/sound/service/memory_arena.h"

#include "port/game/core/memory/allocation_wrappers.h"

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

u32 AllocateFrameworkMemory(u32 size) {
  if (ArenaSwitch() == 0) {
    return AllocateMemoryAlt(size);
  }
  u32 arena = CurrentArena();
  return arena == 0 ? 0 : MemoryArena::Allocate(arena, size, 4);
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
