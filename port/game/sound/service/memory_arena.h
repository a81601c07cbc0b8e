#pragma once

// Named linear arenas: windows of guest memory from which blocks are cut by
// moving a current pointer forward. The sound-object framework and the
// containers around it take their memory from the primary arena while the
// arena switch is on.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct MemoryArena {
  be<u32> table;       // +0
  be<u32> base;        // +4
  be<u32> size;        // +8
  be<u32> current;     // +12: the next free byte
  char name[32];       // +16
  be<u32> identifier;  // +48
  u8 locked;           // +52
  u8 unused[3];

  // A block of `size` bytes at the next multiple of `alignment` (of the
  // absolute address), or 0 when the arena is locked or the block would not
  // end strictly before the arena's end.
  static u32 Allocate(u32 arena, u32 size, u16 alignment);
};
static_assert(sizeof(MemoryArena) == 56);
static_assert(offsetof(MemoryArena, current) == 12 && offsetof(MemoryArena, identifier) == 48);
static_assert(offsetof(MemoryArena, locked) == 52);
static_assert(std::is_trivially_copyable_v<MemoryArena>);

// Every arena the framework knows.
struct ArenaTable {
  be<u32> arenas;    // +0: an array of arena pointers
  be<u32> capacity;  // +4
  be<u32> count;     // +8

  static constexpr u32 kAddress = 0x8267D72C;
  // The table's arena with the identifier, or 0.
  static u32 FindById(u32 identifier);
};
static_assert(sizeof(ArenaTable) == 12);

inline constexpr u32 kArenaSwitchAddress = 0x8267D705;
inline constexpr u32 kPrimaryArenaAddress = 0x8267D738;

// Non-zero once the framework's arenas are set up: its allocations then come
// from the primary arena.
inline u8& ArenaSwitch() { return *Translate<u8>(kArenaSwitchAddress); }
// The primary arena, 0 when none is selected.
inline be<u32>& CurrentArena() { return *Translate<be<u32>>(kPrimaryArenaAddress); }

// The allocation switch every framework allocation site shares: the primary
// arena with alignment 4 while the switch is on (0 without a primary arena,
// never the global allocator), else AllocateMemoryAlt.
u32 AllocateFrameworkMemory(u32 size);
