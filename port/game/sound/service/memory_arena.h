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

  static constexpr u32 kClassTable = 0x820F0A04;
  static constexpr u32 kNameSize = 32;

  // A block of `size` bytes at the next multiple of `alignment` (of the
  // absolute address), or 0 when the arena is locked or the block would not
  // end strictly before the arena's end.
  static u32 Allocate(u32 arena, u32 size, u16 alignment);

  // An empty open arena (base, size and current 0) or one over
  // [base, base + size), named by the text; answers the arena.
  static u32 Construct(u32 arena, u32 name);
  static u32 ConstructWithRegion(u32 arena, u32 base, u32 size, u32 name);
  // Restores the class table; nothing is freed.
  static void Destruct(u32 arena);
  // Stores base and size, and rewinds current unless the arena is locked.
  // Answers 0.
  static u32 SetRegion(u32 arena, u32 base, u32 size);
  // Rewinds current to base: 0, or 1 while the arena is locked.
  static u32 Reset(u32 arena);
  // Lock answers 1 when the arena was locked already, Unlock 1 when it was
  // open; otherwise they flip the byte and answer 0.
  static u32 Lock(u32 arena);
  static u32 Unlock(u32 arena);
  // Gives a locked arena's free rest to an empty other arena: the answer
  // of SetRegion, or 1 when other is 0 or the arena itself, the arena is
  // open, or other has a size already.
  static u32 GiveRemainder(u32 arena, u32 other);

  static u32 GetBase(u32 arena);
  static u32 GetSize(u32 arena);
  // base + size - current, wrapping as unsigned.
  static u32 GetFreeBytes(u32 arena);
  static u32 GetId(u32 arena);

  // Enters the arena in the table: 0, or 1 when the table is full.
  static u32 Register(u32 arena);
  // The selections: 1 for a null arena (selection kept), else 0.
  static u32 SelectPrimary(u32 arena);
  static u32 SelectSecondary(u32 arena);
  // The table's first arena with the identifier becomes the selection (0);
  // without one the selection becomes 0 and the answer is 1.
  static u32 SelectPrimaryById(u32 identifier);
  static u32 SelectSecondaryById(u32 identifier);
  // 1 when the arena is the primary or the secondary one; 0 for a null one.
  static u32 IsSelected(u32 arena);
  // Locks (unlocks) the primary and then the secondary arena: 0 only when
  // both changed, else 1. A missing one counts as unchanged.
  static u32 LockSelected();
  static u32 UnlockSelected();
  // Rewinds the table's first arena with the identifier: 0, or 1 when it is
  // locked or none has the identifier.
  static u32 ResetById(u32 identifier);
  // Base and size of the well-known arena (the level arena whose
  // identifier start-up stores), or 0.
  static u32 GetWellKnownBase();
  static u32 GetWellKnownSize();
  // Allocate on the primary arena with the given alignment, or on the
  // secondary one with the default alignment; 0 without that arena.
  static u32 AllocateFromPrimary(u32 size, u16 alignment);
  static u32 AllocateFromSecondary(u32 size);
  // Usage reports for the debug print, which prints nothing. Answer 0.
  static u32 ReportUsage(u32 arena);
  static u32 ReportAll();
  // The frame's report of every arena and one arena's usage text, for the
  // same print.
  static void ReportAllScaled();
  static void FormatUsage(u32 arena);

  // What the reports pass on: kilobytes used (current - base, signed,
  // rounded towards zero), of the size and free, and the two marks.
  struct Usage {
    s32 usedKilobytes = 0;
    s32 sizeKilobytes = 0;
    s32 freeKilobytes = 0;
    bool locked = false;
    bool selected = false;
  };
  static Usage UsageOf(u32 arena);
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
  // The table's first arena with the identifier, or 0.
  static u32 FindById(u32 identifier);
  // The table's array of `capacity` pointers (from the primary arena while
  // the switch is on, else allocator A) with count 0: 0, or 1 without
  // memory.
  static u32 Create(u32 capacity);
  // Closes both current arenas: 1 when either was closed already, or when
  // either is missing, else 0.
  static u32 CloseCurrent();
  // A block from the current temporary arena with the arena alignment, or
  // 0.
  static u32 AllocateTemporary(u32 size);
};
static_assert(sizeof(ArenaTable) == 12);

inline constexpr u32 kArenaSwitchAddress = 0x8267D705;
inline constexpr u32 kArenaReportAddress = 0x8267D706;
inline constexpr u32 kPrimaryArenaAddress = 0x8267D738;
inline constexpr u32 kSecondaryArenaAddress = 0x8267D73C;
inline constexpr u32 kArenaAlignmentAddress = 0x82527028;
// The identifier of the well-known (primary level) arena, stored at
// start-up.
inline constexpr u32 kWellKnownArenaIdWord = 0x8315D8B8;

// Non-zero once the framework's arenas are set up: its allocations then come
// from the primary arena.
inline u8& ArenaSwitch() { return *Translate<u8>(kArenaSwitchAddress); }
// The primary arena, 0 when none is selected.
inline be<u32>& CurrentArena() { return *Translate<be<u32>>(kPrimaryArenaAddress); }
// The secondary (temporary) arena, 0 when none is selected.
inline be<u32>& CurrentTemporaryArena() { return *Translate<be<u32>>(kSecondaryArenaAddress); }
// The alignment of secondary-arena requests (8 once the framework's globals
// are set up).
inline be<u16>& ArenaAlignment() { return *Translate<be<u16>>(kArenaAlignmentAddress); }

// The allocation switch every framework allocation site shares: the primary
// arena with alignment 4 while the switch is on (0 without a primary arena,
// never the global allocator), else AllocateMemoryAlt.
u32 AllocateFrameworkMemory(u32 size);
// The same at a site with an alignment of its own.
u32 AllocateFrameworkMemoryAligned(u32 size, u16 alignment);
// The switch at the stream-buffer and data-file sites: the secondary arena
// with the default arena alignment while the switch is on (0 without one).
u32 AllocateFrameworkBuffer(u32 size);
