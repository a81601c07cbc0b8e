#pragma once

// The per-cell records a node set embeds: its route fields (per-cell route
// values and link masks), the route solver's state with its queue, and the
// settings pair block of the world file.

#include <array>
#include <cstddef>
#include <type_traits>

#include "port/game/world/nodes/cell_grid.h"
#include "port/generated/default/orvendrake_pch.h"

// Bits of a map's cell flag byte.
namespace cell_flag {
inline constexpr u8 kModeMask = 0x03;  // 0 free; 1, 2 and 3 taken
inline constexpr u8 kLocked = 0x10;    // the mode never changes
inline constexpr u8 kBlocked = 0x13;   // cannot be entered: modes 1 to 3 and locked cells
inline constexpr u8 kRaised = 0x20;    // not reached from a cell without it
}  // namespace cell_flag

// Per-cell arrays owned by the set: one f32 per cell, one byte per cell, and
// one block of two bytes per cell split into the exit and entry masks.
struct RouteField {
  be<u32> owner;       // +0: the set; never exchanged
  be<u32> distance;    // +4: f32 per cell
  be<u32> routeState;  // +8: u8 per cell
  be<u32> exitMask;    // +12: u8 per cell, the first half of the mask block
  be<u32> entryMask;   // +16: u8 per cell, the second half; never freed by itself
  be<s32> cellCount;   // +20

  // All six words 0; answers the field.
  static u32 Construct(u32 field);
  // Exchanges the distance and state arrays of two fields and, unless
  // `results_only` is set, their masks and counts too.
  static void Swap(u32 a, u32 b, u8 results_only);
  // Arrays for the set's cell count. Distances and states are cleared only
  // on request; the masks always are. False when any allocation failed (an
  // array that failed stays 0 and is not cleared).
  static bool Allocate(u32 field, u32 set, u8 clear);
  // Frees the three arrays that are set and clears their words.
  static void Free(u32 field);
  // Fills the exit masks, entry masks, states (one byte per cell each, as
  // they stand) and distances (reversed) from a world file's stream;
  // whether the stream still holds (world_file_sections.cpp).
  static bool ReadCells(u32 reader, u32 field);
  // Relinks the cells first .. end - 1 against `flags` (the map's cell
  // flags): each gets an exit towards each enterable neighbour it may reach
  // (none from a low cell into a raised one), mirrored in that neighbour's
  // entry mask; a cell that cannot be entered gets none and loses its own
  // entry mask. Neighbours outside the map are skipped. The exits of the
  // neighbours change only when they are relinked too.
  static void RecomputeLinks(u32 field, u32 flags, s32 first, s32 end);
};
static_assert(sizeof(RouteField) == 24);
static_assert(offsetof(RouteField, exitMask) == 12 && offsetof(RouteField, cellCount) == 20);
static_assert(std::is_trivially_copyable_v<RouteField>);

// The incremental route search. Its queue part is the containers' ring of
// cell indices.
struct RouteSolver {
  be<s32> phase;       // +0
  be<u32> field;       // +4: the field being solved, 0 for none
  be<s32> capacity;    // +8
  be<u32> queue;       // +12: one word per cell, owned by the set
  be<s32> head;        // +16
  be<s32> count;       // +20
  be<u32> goals;       // +24
  be<s32> goalCount;   // +28
  be<u32> extraCells;  // +32
  be<s32> extraCount;  // +36
  be<s32> reserved;    // +40

  // No queue yet; answers the solver.
  static u32 Construct(u32 solver);
  // A queue of `count` words; false when it could not be allocated.
  static bool AllocateQueue(u32 solver, s32 count);
  static void FreeQueue(u32 solver);

  // Begins a solve of `field` towards the goal cells (route_solver.cpp).
  static void Start(u32 solver, u32 field, u32 goals, s32 goal_count, u32 extra_cells, s32 extra_count);
  // Spends the budget at `budget` on the solve and writes back what is
  // left (below zero once exhausted): one unit per cell expanded and per
  // goal counted or turned; true once the solve is finished (at once
  // without a field). Results go to the field's distances and states:
  // distance from the nearest goal along entry links, the direction back
  // along them, and each goal turned towards its most surrounded goal
  // neighbour.
  static bool Step(u32 solver, u32 budget);
};
static_assert(sizeof(RouteSolver) == 44);
static_assert(offsetof(RouteSolver, capacity) == offsetof(IndexQueue, capacity));
static_assert(offsetof(RouteSolver, queue) == offsetof(IndexQueue, data));
static_assert(offsetof(RouteSolver, head) == offsetof(IndexQueue, head));
static_assert(offsetof(RouteSolver, count) == offsetof(IndexQueue, count));
static_assert(std::is_trivially_copyable_v<RouteSolver>);

// Tables of the game image the solve reads (route_solver.cpp): the state a
// cell reached through entry bit k gets (it leads on, towards direction
// (k + 3) mod 6, and is queued), and the exit mask that keeps every exit of
// a neighbour in direction d but the one back towards a sealed cell.
std::array<u8, 6>& RouteCodeTable();
std::array<u8, 6>& SealMaskTable();

// Six words the world loader fills; nothing of the family reads them.
struct PairBlock {
  be<u32> words[6];

  // Answers the block unchanged.
  static u32 Construct(u32 block);
};
static_assert(sizeof(PairBlock) == 24);
